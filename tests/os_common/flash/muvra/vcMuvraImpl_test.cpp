/*
 * Tests VCMuvra::BuildDiskImage against a scripted storage API that presents one drive under a
 * controller. The fixture sets the drive's attributes. Build then runs the builder over a pattern
 * image, checks its CRCs, data offset, size and data copy, and returns a view for the test to
 * read. Chunks walks the WRITE BUFFER records of a mode and checks that their slices are
 * contiguous and match their CDBs. The tests trace how activation support, SPC revision,
 * interface, mode, the immediate flag and the size limit change the program and the status and
 * request fields, and which inputs make the builder throw.
 */
#include "os_common/flash/muvra/vcMuvra.h"

#include "fixtures/scriptedStorageApi.h"
#include "muvraTestSupport.h"
#include "os_common/hal/command/cdbInterface.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/xml/file/componentXmlHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hal::StorageApiInterface;
using MuvraTest::FixedLocalTime;
using MuvraTest::ImageView;
using MuvraTest::MemoryImage;
using VelaComponent::VCMuvra;
using VelaTest::ScriptedStorageApi;
using Command = ScriptedStorageApi::Command;

const char* kDrive = "ctrl/pd1";

// A SAS drive behind an array controller, SPC revision 6, ACTIVATE
// MICROCODE 0, no VPD serial page. The interface speaks its own vocabulary
// so that the builder must use the interface's texts.
class DiskImageTest : public testing::Test {
protected:
    // Members are built in declaration order: the fixed clock first, then api, then drive, which
    // is given api's address.
    DiskImageTest() : api(true), drive(kDrive, &api)
    {
        api.AddDevice("ctrl", "", &StorageApiInterface::CtrlAttrNameType);
        api.AddDevice(kDrive, "ctrl", &StorageApiInterface::PhysicalDriveAttrNameType);
        Set(&StorageApiInterface::PhysicalDriveAttrFirmware, "ZVS3");
        api.SetValue(kDrive, &StorageApiInterface::PhysicalDriveAttrInterface,
                     &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
        Set(&StorageApiInterface::PhysicalDriveAttrModel, "ZV      TOVRIN2000SAS");
        Set(&StorageApiInterface::PhysicalDriveAttrSerialNumber, "SER123");
        Set(&StorageApiInterface::PhysicalDriveAttrSPCRev, "6");
        Set(&StorageApiInterface::PhysicalDriveAttrTFWDL, "0");
        Set(&StorageApiInterface::PhysicalDriveAttrActivateUcode, "0");
    }

    void Set(ScriptedStorageApi::Identifier identifier, const std::string& value)
    {
        api.SetAttribute(kDrive, identifier, value);
    }

    // Empties TFWDL and ACTIVATE MICROCODE, so the SATA cases must not depend on those attributes.
    void MakeSata(const std::string& revision)
    {
        api.SetValue(kDrive, &StorageApiInterface::PhysicalDriveAttrInterface,
                     &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
        Set(&StorageApiInterface::PhysicalDriveAttrFirmware, revision);
        Set(&StorageApiInterface::PhysicalDriveAttrTFWDL, "");
        Set(&StorageApiInterface::PhysicalDriveAttrActivateUcode, "");
    }

    ImageView Build(std::size_t imageSize, uint8_t mode, bool immediate = false, uint32_t limit = 4096,
                    const std::string& version = "ZVS4")
    {
        // The image is kept as a member so that the last build's data stays available for the
        // checks and for the caller.
        image = MemoryImage::Pattern(imageSize);
        muvra.BuildDiskImage(&drive, "cp012345", image, version, mode, immediate, limit);
        ImageView view(muvra.GetBuffer(), static_cast<std::size_t>(muvra.GetAllocatedSize()));
        view.ExpectCrcsMatchZlib();
        // The data area begins right after the 204-byte fixed part and the 40-byte records, and
        // the image ends with the copied firmware bytes.
        EXPECT_EQ(view.DataOffset(), 204 + 40 * view.InstructionCount());
        EXPECT_EQ(view.Size(), view.DataOffset() + imageSize);
        if (imageSize != 0) {
            EXPECT_EQ(view.Slice(view.DataOffset(), imageSize), image.Bytes());
        }
        return view;
    }

    // The data slices of the WRITE BUFFER records, checked for order,
    // contiguity and CDB consistency.
    std::vector<uint32_t> Chunks(const ImageView& view, uint8_t mode)
    {
        std::vector<uint32_t> lengths;
        uint32_t expectedOffset = 0;
        for (std::size_t i = 0; i < view.InstructionCount(); ++i) {
            // Skips every other record, including a mode 0Fh activation, so that only
            // data-carrying chunks are counted.
            if (view.Tag(i) != 'S' || view.CdbByte(i, 0) != 0x3B || view.CdbByte(i, 1) != mode) {
                continue;
            }
            const uint32_t offset = view.SliceOffset(i);
            const uint32_t length = view.SliceLength(i);
            EXPECT_EQ(offset, expectedOffset);
            EXPECT_EQ(view.U8(view.Record(i) + 23), 10);
            // The CDB carries a 24-bit big-endian offset in bytes 3 to 5 and a length in bytes 6
            // to 8. For example, offset 32768 is 00 80 00.
            const uint32_t cdbOffset = (view.CdbByte(i, 3) << 16) | (view.CdbByte(i, 4) << 8) | view.CdbByte(i, 5);
            const uint32_t cdbLength = (view.CdbByte(i, 6) << 16) | (view.CdbByte(i, 7) << 8) | view.CdbByte(i, 8);
            EXPECT_EQ(cdbOffset, offset);
            EXPECT_EQ(cdbLength, length);
            EXPECT_EQ(view.ParameterFlags(i), 0x04u);
            EXPECT_EQ(view.U8(view.Record(i) + 1), 60);
            expectedOffset += length;
            lengths.push_back(length);
        }
        return lengths;
    }

    FixedLocalTime time;
    ScriptedStorageApi api;
    hal::DeviceBase drive;
    MemoryImage image{{}};
    VCMuvra muvra;
};

TEST_F(DiskImageTest, SasModeSevenProgram)
{
    const ImageView view = Build(100000, 7);
    // 100000 bytes split into three 32768-byte chunks plus 1696, which with six other steps gives
    // 10 records. The data offset is 204 + 400 = 604.
    EXPECT_EQ(view.InstructionCount(), 10u);
    EXPECT_EQ(view.Program(), "S03 S3B S3B S3B S3B C01 C02 C01 S1B S00");
    EXPECT_EQ(Chunks(view, 7), (std::vector<uint32_t>{32768, 32768, 32768, 1696}));
    // Header offset 28 holds the request size: 112 for the request block plus 400 for the records.
    EXPECT_EQ(view.U32(28), 512u);
    EXPECT_EQ(view.DataOffset(), 604u);
    EXPECT_EQ(view.Size(), 100604u);
    EXPECT_EQ(view.DataSize(), 100000u);
    // The two pauses: 10000 ms then 2000 ms.
    EXPECT_EQ(view.U16(view.Record(5) + 25), 10000);
    EXPECT_EQ(view.U8(view.Record(5) + 23), 3);
    EXPECT_EQ(view.U16(view.Record(7) + 25), 2000);
    // START STOP UNIT and TEST UNIT READY repeat 120 times 500 apart.
    for (std::size_t i : {8u, 9u}) {
        EXPECT_EQ(view.U16(view.Record(i) + 16), 120);
        EXPECT_EQ(view.U16(view.Record(i) + 18), 500);
        EXPECT_EQ(view.Flags(i), 1);
    }
    // CDB byte 4 set to 1 asks START STOP UNIT to start the unit.
    EXPECT_EQ(view.CdbByte(8, 4), 1);  // START
    // The REQUEST SENSE moves no data; the image starts the data area.
    EXPECT_EQ(view.SliceLength(0), 0u);
    EXPECT_EQ(view.Flags(0), 1);
}

TEST_F(DiskImageTest, StatusAndRequestBlocks)
{
    const ImageView view = Build(1000, 7);
    // Status.
    EXPECT_EQ(view.U32(48), 44u);
    EXPECT_EQ(view.U32(48 + 4), 0u);
    EXPECT_EQ(view.U32(48 + 8), 1u);
    EXPECT_EQ(view.U32(48 + 12), FixedLocalTime::kDate);
    EXPECT_EQ(view.U32(48 + 16), FixedLocalTime::kTime);
    EXPECT_EQ(view.Text(48 + 28, 4), "ZVS3");
    // Request.
    EXPECT_EQ(view.U32(92), 112u);
    EXPECT_EQ(view.U32(92 + 4), 0u);  // ZVS3 is older than ZVS4
    // The component name is padded with spaces to 32 bytes.
    EXPECT_EQ(view.Text(92 + 8, 32), "cp012345" + std::string(24, ' '));
    EXPECT_EQ(view.Text(92 + 40, 4), "ZVS4");
    EXPECT_EQ(view.Text(92 + 44, 4), "ZVS4");
    // The engine version is "0101" for SAS; the SATA test expects "0102".
    EXPECT_EQ(view.Text(92 + 48, 4), "0101");
    // The model splits into an 8-character vendor field and a product field padded with spaces to
    // 16.
    EXPECT_EQ(view.Text(92 + 52, 8), "ZV      ");
    EXPECT_EQ(view.Text(92 + 60, 16), "TOVRIN2000SAS   ");
    EXPECT_EQ(view.Text(92 + 76, 4), "ZVS3");
    // The serial attribute lands right-aligned in 16 bytes, followed by four zero bytes.
    EXPECT_EQ(view.Text(92 + 80, 20), std::string("          SER123\0\0\0\0", 20));
    EXPECT_EQ(view.U32(92 + 100), 112u);
    // 1000 bytes fit in one chunk, which with six fixed steps makes 7 records of 40 bytes.
    EXPECT_EQ(view.U32(92 + 104), 7u);
    EXPECT_EQ(view.U32(92 + 108), 40u);
}

TEST_F(DiskImageTest, ActivationSteps)
{
    struct Case {
        const char* activate;
        const char* spc;
        const char* program;
    };
    // 40000 bytes make two chunks. ACTIVATE MICROCODE 0 or 3 with SPC 6 gives sleep, reset and
    // sleep; 2 drops the first sleep; 1, or SPC 5 with any value, leaves a single sleep.
    const Case cases[] = {
        {"0", "6", "S03 S3B S3B C01 C02 C01 S1B S00"},
        {"3", "6", "S03 S3B S3B C01 C02 C01 S1B S00"},
        {"2", "6", "S03 S3B S3B C02 C01 S1B S00"},
        {"1", "6", "S03 S3B S3B C01 S1B S00"},
        {"0", "5", "S03 S3B S3B C01 S1B S00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ACTIVATE MICROCODE ") + c.activate + ", SPC " + c.spc);
        Set(&StorageApiInterface::PhysicalDriveAttrActivateUcode, c.activate);
        Set(&StorageApiInterface::PhysicalDriveAttrSPCRev, c.spc);
        EXPECT_EQ(Build(40000, 7).Program(), c.program);
    }
}

TEST_F(DiskImageTest, LastChunkFlagsOnImmediateUpdates)
{
    struct Case {
        const char* activate;
        const char* tfwdl;
        bool immediate;
        uint16_t lastFlags;
    };
    const Case cases[] = {
        {"0", "0", true, 0x60}, {"1", "0", true, 0x60}, {"2", "0", true, 0},
        {"0", "1", true, 0},    {"0", "0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("activate ") + c.activate + " tfwdl " + c.tfwdl +
                     (c.immediate ? " immediate" : " deferred"));
        Set(&StorageApiInterface::PhysicalDriveAttrActivateUcode, c.activate);
        Set(&StorageApiInterface::PhysicalDriveAttrTFWDL, c.tfwdl);
        const ImageView view = Build(100000, 7, c.immediate);
        EXPECT_EQ(view.Flags(1), 0);
        EXPECT_EQ(view.Flags(3), 0);
        // Record 4 is the last chunk. It gets flags 0x60 only when the update is immediate,
        // activation is 0 or 1 and TFWDL is 0; earlier chunks keep 0.
        EXPECT_EQ(view.Flags(4), c.lastFlags);
        // Bit 0x10 of the request flags follows the immediate argument, whatever the activation or
        // TFWDL values are.
        EXPECT_EQ(view.U32(92 + 4) & 0x10u, c.immediate ? 0x10u : 0u);
    }
}

TEST_F(DiskImageTest, DeferredModesEndWithActivation)
{
    for (uint8_t mode : {0x0D, 0x0E}) {
        for (bool immediate : {false, true}) {
            for (const char* tfwdl : {"0", "1"}) {
                SCOPED_TRACE(testing::Message() << "mode " << int(mode) << (immediate ? " immediate" : "")
                                                << " tfwdl " << tfwdl);
                Set(&StorageApiInterface::PhysicalDriveAttrTFWDL, tfwdl);
                const ImageView view = Build(70000, mode, immediate);
                // For modes 0Dh and 0Eh the program is the same in every case: chunks, a mode 0Fh
                // WRITE BUFFER, one sleep and the two SCSI checks, with no reset.
                EXPECT_EQ(view.Program(), "S03 S3B S3B S3B S3B C01 S1B S00");
                // 70000 = 2 × 32768 + 4464.
                EXPECT_EQ(Chunks(view, mode), (std::vector<uint32_t>{32768, 32768, 4464}));
                // Mode 0Fh, no data.
                EXPECT_EQ(view.CdbByte(4, 1), 0x0F);
                for (int n = 2; n < 10; ++n) {
                    EXPECT_EQ(view.CdbByte(4, n), 0);
                }
                EXPECT_EQ(view.SliceLength(4), 0u);
                EXPECT_EQ(view.SliceOffset(4), 0u);
                const bool activateNow = immediate && std::string(tfwdl) == "0";
                // The activation's parameter flags become 0x64 only when the update is immediate
                // and TFWDL is 0; otherwise they keep the WRITE BUFFER default 0x04.
                EXPECT_EQ(view.ParameterFlags(4), activateNow ? 0x64u : 0x04u);
                EXPECT_EQ(view.Flags(3), 0);
            }
        }
    }
}

TEST_F(DiskImageTest, ModeFiveSendsTheWholeImageAtOnce)
{
    // Even far over the fixed-size limit's chunk count: one command.
    const ImageView view = Build(3145728, 5, false, 1024);
    EXPECT_EQ(view.Program(), "S03 S3B C01 C02 C01 S1B S00");
    EXPECT_EQ(Chunks(view, 5), (std::vector<uint32_t>{3145728}));
}

TEST_F(DiskImageTest, RechunksToFitTheControllersLimit)
{
    // 96 chunks of 32 KiB would need a 4284-byte fixed part.
    const ImageView view = Build(3145728, 7, false, 1024);
    EXPECT_EQ(view.InstructionCount(), 20u);
    EXPECT_EQ(view.DataOffset(), 1004u);
    const std::vector<uint32_t> chunks = Chunks(view, 7);
    ASSERT_EQ(chunks.size(), 14u);
    // 3145728 / 14 is about 224694.9, and 224768 = 439 × 512 is the smallest multiple of 512 not
    // below it. The last chunk takes the rest, 223744 bytes.
    EXPECT_EQ(chunks.front(), 224768u);
    EXPECT_EQ(chunks.back(), 3145728u - 13u * 224768u);
    std::string program = "S03";
    for (int i = 0; i < 14; ++i) {
        program += " S3B";
    }
    EXPECT_EQ(view.Program(), program + " C01 C02 C01 S1B S00");

    // 4096 bytes leave 97 slots: 91 chunks.
    EXPECT_EQ(Build(3145728, 7, false, 4096).InstructionCount(), 97u);
    // A limit the first program fits keeps the 32 KiB chunks.
    EXPECT_EQ(Build(3145728, 7, false, 4284).InstructionCount(), 102u);
}

TEST_F(DiskImageTest, RechunkingInTheDeferredModesKeepsTheActivationOutOfTheChunkCount)
{
    // The mode-0Fh activation carries no data: it is one of the five fixed
    // steps, so 15 chunks remain within a 1024-byte limit. Counted as a
    // chunk, 16 would be planned and 16 chunks of 31232 bytes plus the five
    // steps would need 1044 bytes.
    for (const uint32_t size : {491521u, 491520u, 3145728u, 65537u * 15u}) {
        for (const uint8_t mode : {0x0D, 0x0E}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", " << size << " bytes");
            const ImageView view = Build(size, mode, false, 1024);
            EXPECT_LE(view.DataOffset(), 1024u);
            const std::vector<uint32_t> chunks = Chunks(view, mode);
            // The five non-chunk records are REQUEST SENSE, the mode 0Fh activation, the sleep,
            // START STOP UNIT and TEST UNIT READY.
            EXPECT_EQ(chunks.size(), view.InstructionCount() - 5);
            EXPECT_LE(chunks.size(), 15u);
            std::string program = "S03";
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                program += " S3B";
            }
            EXPECT_EQ(view.Program(), program + " S3B C01 S1B S00");
            // The activation sits right after the last chunk and moves no data.
            EXPECT_EQ(view.CdbByte(chunks.size() + 1, 1), 0x0F);
            EXPECT_EQ(view.SliceLength(chunks.size() + 1), 0u);
        }
    }
}

TEST_F(DiskImageTest, RechunkingRoundsUpSoTheResultFits)
{
    // 716801 / 14 rounded down would be 51200 and need 15 chunks.
    const ImageView view = Build(716801, 7, false, 1024);
    EXPECT_EQ(view.InstructionCount(), 20u);
    const std::vector<uint32_t> chunks = Chunks(view, 7);
    ASSERT_EQ(chunks.size(), 14u);
    // 51712 = 101 × 512, which gives 14 chunks, each within the 1024-byte fixed part.
    EXPECT_EQ(chunks.front(), 51712u);
    EXPECT_LE(view.DataOffset(), 1024u);
}

TEST_F(DiskImageTest, LimitWithoutRoomForTheDownloadFails)
{
    image = MemoryImage::Pattern(100000);
    // A 400-byte limit leaves room for only four records, fewer than six fixed steps plus any
    // chunk, so the builder throws.
    EXPECT_THROW(muvra.BuildDiskImage(&drive, "cp012345", image, "ZVS4", 7, false, 400),
                 VCMuvra::MuvraOverflowException);
}

TEST_F(DiskImageTest, SataRevisionAndEngineVersion)
{
    MakeSata("ABCD1234");
    const ImageView view = Build(40000, 7, false, 4096, "ABCD");
    // For a SATA drive, the old ROM version takes the last four characters of the eight-character
    // revision. The requested version "ABCD" goes into the current firmware field.
    EXPECT_EQ(view.Text(48 + 28, 4), "1234");
    EXPECT_EQ(view.Text(92 + 76, 4), "ABCD");
    EXPECT_EQ(view.Text(92 + 48, 4), "0102");
    // Activation counts as 1 for SATA drives: no pause, no reset.
    EXPECT_EQ(view.Program(), "S03 S3B S3B C01 S1B S00");
}

TEST_F(DiskImageTest, OtherInterfacesLeaveTheEngineVersionEmpty)
{
    api.SetValue(kDrive, &StorageApiInterface::PhysicalDriveAttrInterface,
                 &StorageApiInterface::PhysicalDriveAttrInterfaceValueNVME);
    const ImageView view = Build(1000, 7);
    // An NVMe interface leaves the 4-byte engine version all zero.
    EXPECT_EQ(view.Text(92 + 48, 4), std::string(4, '\0'));
}

TEST_F(DiskImageTest, ModelLengthLimits)
{
    // Exactly 8 characters are refused: the model must be longer than the vendor field.
    Set(&StorageApiInterface::PhysicalDriveAttrModel, "ZV      ");
    image = MemoryImage::Pattern(1000);
    try {
        muvra.BuildDiskImage(&drive, "cp012345", image, "ZVS4", 7, false, 4096);
        FAIL();
    } catch (const VCMuvra::InvalidStringLengthException& e) {
        EXPECT_EQ(e.GetDetail(), "Invalid size of attribute model from disk: There needs to be more than 8 "
                                 "characters for vendor and product ID");
    }
    Set(&StorageApiInterface::PhysicalDriveAttrModel, "ZV      X");
    EXPECT_EQ(Build(1000, 7).Text(92 + 60, 16), "X" + std::string(15, ' '));
    Set(&StorageApiInterface::PhysicalDriveAttrModel, "VENDORXXPRODUCT-NAME-LONGER-THAN-16");
    // Past the 8-character vendor field, the product keeps its first 16 characters.
    EXPECT_EQ(Build(1000, 7).Text(92 + 60, 16), "PRODUCT-NAME-LON");
}

TEST_F(DiskImageTest, SasRevisionLongerThanFourCharactersFails)
{
    // A SAS revision must fit the 4-byte field; five characters throw.
    Set(&StorageApiInterface::PhysicalDriveAttrFirmware, "ZVS10");
    image = MemoryImage::Pattern(1000);
    EXPECT_THROW(muvra.BuildDiskImage(&drive, "cp012345", image, "ZVS4", 7, false, 4096),
                 VCMuvra::InvalidStringLengthException);
}

TEST_F(DiskImageTest, SerialNumberFromTheVpdPage)
{
    std::vector<unsigned char> page(68, 0);
    // Byte 1 is the page code and byte 3 the serial length; the serial starts at byte 4.
    page[1] = 0x80;
    page[3] = 12;
    const std::string serial = "  WBN0ABCDEF";
    std::copy(serial.begin(), serial.end(), page.begin() + 4);
    api.SetReply(kDrive, Command::InquiryVPD, 0x80, page);
    // The VPD serial is copied as it stands, leading spaces included, and padded with zeros to 20
    // bytes.
    EXPECT_EQ(Build(1000, 7).Text(92 + 80, 20), serial + std::string(8, '\0'));

    // A serial longer than the field keeps its first 20 characters.
    const std::string longSerial(30, 'Q');
    std::copy(longSerial.begin(), longSerial.end(), page.begin() + 4);
    page[3] = 30;
    api.SetReply(kDrive, Command::InquiryVPD, 0x80, page);
    EXPECT_EQ(Build(1000, 7).Text(92 + 80, 20), std::string(20, 'Q'));

    // A page that claims 64 bytes or more, or another page: the attribute.
    page[3] = 64;
    api.SetReply(kDrive, Command::InquiryVPD, 0x80, page);
    EXPECT_EQ(Build(1000, 7).Text(92 + 80, 20), std::string("          SER123\0\0\0\0", 20));
    page[3] = 12;
    page[1] = 0x83;
    api.SetReply(kDrive, Command::InquiryVPD, 0x80, page);
    EXPECT_EQ(Build(1000, 7).Text(92 + 80, 20), std::string("          SER123\0\0\0\0", 20));

    // A page whose serial is empty fails.
    std::vector<unsigned char> empty(68, 0);
    empty[1] = 0x80;
    api.SetReply(kDrive, Command::InquiryVPD, 0x80, empty);
    // A page with the right code but an all-zero serial throws rather than falling back.
    EXPECT_THROW(Build(1000, 7), VCMuvra::EmptyStringException);
}

TEST_F(DiskImageTest, MissingAttributeNamesTheIdentifier)
{
    Set(&StorageApiInterface::PhysicalDriveAttrSPCRev, "");
    image = MemoryImage::Pattern(1000);
    try {
        muvra.BuildDiskImage(&drive, "cp012345", image, "ZVS4", 7, false, 4096);
        FAIL();
    } catch (const VCMuvra::EmptyStringException& e) {
        // The detail ends with the api's text for the identifier, so the builder does not spell
        // the name itself.
        EXPECT_EQ(e.GetDetail(), "Empty value for attribute: " + api.PhysicalDriveAttrSPCRev);
    }
}

TEST_F(DiskImageTest, DriveWithoutInterface)
{
    // A device without an interface and a null device both throw InvalidNullPointerException.
    hal::DeviceBase orphan("x", nullptr);
    image = MemoryImage::Pattern(1000);
    try {
        muvra.BuildDiskImage(&orphan, "cp012345", image, "ZVS4", 7, false, 4096);
        FAIL();
    } catch (const VCMuvra::InvalidNullPointerException& e) {
        EXPECT_EQ(e.GetDetail(), "Null pointer to device interface");
    }
    EXPECT_THROW(muvra.BuildDiskImage(nullptr, "cp012345", image, "ZVS4", 7, false, 4096),
                 VCMuvra::InvalidNullPointerException);
}

TEST_F(DiskImageTest, UnknownModeIsRefusedByTheCdbBuilder)
{
    image = MemoryImage::Pattern(1000);
    // Mode 3 reaches the CDB builder, whose exception passes through BuildDiskImage unchanged.
    EXPECT_THROW(muvra.BuildDiskImage(&drive, "cp012345", image, "ZVS4", 3, false, 4096),
                 hal::CDBInterface::InvalidCDBParametersException);
}

TEST_F(DiskImageTest, ComponentNameFromTheComponentXml)
{
    VelaComponent::ComponentXmlHandler componentXml;
    // Only the file name element matters here: no validation.
    componentXml.Xml::XmlHandlerBase::Parse("<mvk_package><filename>\n  cp045678.zip  \n</filename><version value=\"ZVS4\"/>"
                       "</mvk_package>");
    image = MemoryImage::Pattern(1000);
    // The XML overload takes the file name trimmed of surrounding whitespace and newlines, padded
    // with spaces to 32.
    muvra.BuildDiskImage(&drive, &componentXml, image, "ZVS4", 7, false, 4096);
    const ImageView view(muvra.GetBuffer(), static_cast<std::size_t>(muvra.GetAllocatedSize()));
    EXPECT_EQ(view.Text(92 + 8, 32), "cp045678.zip" + std::string(20, ' '));
    view.ExpectCrcsMatchZlib();
    // A null XML handler throws just like a null device.
    EXPECT_THROW(muvra.BuildDiskImage(&drive, static_cast<VelaComponent::ComponentXmlHandler*>(nullptr), image,
                                      "ZVS4", 7, false, 4096),
                 VCMuvra::InvalidNullPointerException);
}

TEST_F(DiskImageTest, RebuildStartsOver)
{
    Build(100000, 7);
    // The second build replaces the first. 1000 bytes in mode 0Eh give one chunk plus five fixed
    // steps, so 6 records and 204 + 240 + 1000 bytes.
    const ImageView second = Build(1000, 0x0E);
    EXPECT_EQ(second.InstructionCount(), 6u);
    EXPECT_EQ(second.Size(), 204u + 6 * 40 + 1000);
}

} // namespace
