/*
 * Tests how hal::StorageApiExtension, layered over the scripted storage API, turns scripted
 * command replies into external attributes of controllers and drives. The replies come from
 * IDENTIFY, INQUIRY, VPD pages, mode pages and ATA logs. Each test scripts replies with SetReply
 * or FailCommand, reads through GetAttribute, and checks the recorded calls to see how often each
 * command was sent. RefreshDevice makes the next read issue its commands again, and ClearCalls
 * empties the call record. The fixture gives every test the same tree: controller c0 with drive
 * d0, and HBA h0 with drive n0 and enclosure e0.
 */
#include "fixtures/collectingSink.h"
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/storageApiExtension.h"

#include <gtest/gtest.h>

#include <cstring>

using hal::StorageApiInterface;
using VelaTest::ScriptedStorageApi;
typedef ScriptedStorageApi::Command Command;
typedef hal::StorageApiExtension<ScriptedStorageApi> Cache;
// Attribute names and value constants are both members of StorageApiInterface, so one
// pointer-to-member type names either; Get dereferences it on the cache to obtain the attribute
// name string.
typedef std::string StorageApiInterface::*Identifier;

namespace {

// Returns a zero-filled buffer of size bytes with each listed offset set to its value; every
// offset must be below size.
std::vector<unsigned char> Bytes(std::size_t size, std::initializer_list<std::pair<std::size_t, unsigned char>> set)
{
    std::vector<unsigned char> data(size, 0);
    for (const auto& byte : set) {
        data[byte.first] = byte.second;
    }
    return data;
}

// A vendor page D0h of the given page length.
std::vector<unsigned char> PageD0(unsigned length, unsigned char byte41, unsigned char byte53, unsigned kib)
{
    // Byte 1 carries the page code and byte 3 the page length, so length must fit one byte; kib is
    // split big-endian across bytes 10 and 11 (0x0102 gives 0x01, 0x02). The buffer is 60 bytes
    // whatever length says, so a small length leaves body bytes present that the decoder must
    // ignore.
    return Bytes(60, {{1, 0xD0}, {2, 0}, {3, static_cast<unsigned char>(length)}, {10, (kib >> 8) & 0xFF},
                      {11, kib & 0xFF}, {41, byte41}, {53, byte53}});
}

// The name-type member passed to AddDevice decides each node's kind, and the second argument its
// parent; an empty parent makes a root.
class ExternalAttributesTest : public ::testing::Test {
protected:
    ExternalAttributesTest()
    {
        cache.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
        cache.AddDevice("d0", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
        cache.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
        cache.AddDevice("n0", "h0", &StorageApiInterface::NonVelaDriveAttrNameType);
        cache.AddDevice("e0", "h0", &StorageApiInterface::EnclosureAttrNameType);
    }
    // Sets the drive's interface attribute to the given value constant, which selects the decoding
    // paths the extension takes.
    void Interface(const std::string& id, Identifier value)
    {
        cache.SetValue(id, &StorageApiInterface::PhysicalDriveAttrInterface, value);
    }
    std::string Get(const std::string& id, Identifier identifier) { return cache.GetAttribute(id, cache.*identifier); }

    Cache cache{true};
};

// Three rows set bytes 271 and 287 of a 1024-byte IDENTIFY CONTROLLER reply. In every row the
// immediate flag follows bit 1 of byte 271 (0x00 gives "0", 0x02 gives "1"). The 4KiB flag follows
// bit 0 of byte 287 (0x03 and 0x01 give "1", 0x02 gives "0").
TEST_F(ExternalAttributesTest, ControllerFlagsComeFromOneIdentifyCommand)
{
    const struct {
        unsigned char byte271;
        unsigned char byte287;
        const char* immediate;
        const char* direct;
        const char* muvra;
    } rows[] = {{0x00, 0x03, "0", "0", "1"}, {0x02, 0x02, "1", "1", "0"}, {0x02, 0x01, "1", "0", "1"}};
    for (const auto& row : rows) {
        cache.SetReply("c0", Command::IdentifyController, Bytes(1024, {{271, row.byte271}, {287, row.byte287}}));
        cache.RefreshDevice("c0");
        // Clearing after the refresh makes the count below cover only the three reads, which must
        // share one command.
        cache.ClearCalls();
        EXPECT_EQ(Get("c0", &StorageApiInterface::CtrlAttrFlashDirect), row.direct);
        EXPECT_EQ(Get("c0", &StorageApiInterface::CtrlAttrImmediate), row.immediate);
        EXPECT_EQ(Get("c0", &StorageApiInterface::CtrlAttr4KiBMuvra), row.muvra);
        EXPECT_EQ(cache.CountCalls(Command::IdentifyController), 1u);
    }
    // A failing command stores nothing and is tried again.
    cache.RefreshDevice("c0");
    // Only the next two IDENTIFY CONTROLLER commands fail. Each failed read returns "" and stores
    // nothing. The third read succeeds with the last scripted reply (row three, byte 271 = 0x02),
    // giving "1".
    cache.FailCommand("c0", Command::IdentifyController, 2);
    EXPECT_EQ(Get("c0", &StorageApiInterface::CtrlAttrImmediate), "");
    EXPECT_EQ(Get("c0", &StorageApiInterface::CtrlAttrImmediate), "");
    EXPECT_EQ(Get("c0", &StorageApiInterface::CtrlAttrImmediate), "1");
    // Drive identifiers mean nothing for a controller.
    EXPECT_EQ(Get("c0", &StorageApiInterface::PhysicalDriveAttrSPCRev), "");
}

TEST_F(ExternalAttributesTest, DriveImmediateAndDeferredFirmware)
{
    // Bit 7 of byte 1223 in a 3072-byte reply sets the drive's immediate flag.
    cache.SetReply("d0", Command::IdentifyPhysicalDrive, Bytes(3072, {{1223, 0x80}}));
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrImmediate), "1");
    // Only drives behind an array controller have them.
    cache.SetReply("n0", Command::IdentifyPhysicalDrive, Bytes(3072, {{1223, 0x80}}));
    // n0 sits behind the HBA, so the attribute is empty and the command is never sent.
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrImmediate), "");
    EXPECT_EQ(cache.CountCalls(Command::IdentifyPhysicalDrive, "n0"), 0u);

    // Builds a reply with a four-byte signature at 0, a state byte at 8 and the revision "ZD07" at
    // 88..91; bytes past length are not written.
    auto block = [](const char* signature, unsigned char state, std::size_t length) {
        std::vector<unsigned char> data(length, 0);
        std::memcpy(data.data(), signature, 4);
        data[8] = state;
        const char* revision = "ZD07";
        for (std::size_t i = 0; i < 4 && 88 + i < length; ++i) {
            data[88 + i] = static_cast<unsigned char>(revision[i]);
        }
        return data;
    };
    // Only signature "DUPS" with state 0x01 or 0x02 and at least 92 bytes yields the revision. A
    // wrong signature, state 0x04, or a 91-byte reply that holds only three revision bytes yields
    // "".
    const struct {
        std::vector<unsigned char> reply;
        const char* expected;
    } rows[] = {{block("DUPS", 0x01, 156), "ZD07"},
                {block("rBlC", 0x01, 156), ""},
                {block("DUPS", 0x04, 156), ""},
                {block("DUPS", 0x02, 91), ""},
                {block("DUPS", 0x02, 92), "ZD07"}};
    for (const auto& row : rows) {
        cache.SetReply("d0", Command::SenseDeferredUpdateStatus, row.reply);
        // Refreshing before each row forces the new reply to be read instead of the previous row's
        // cached value.
        cache.RefreshDevice("d0");
        EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrDeferredFirmware), row.expected);
    }
}

TEST_F(ExternalAttributesTest, InquiryVendorVersionAndRevision)
{
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    const struct {
        std::string vendor;
        bool maker;
    } rows[] = {{"ATA", true}, {"ZV", true}, {"ZVQ", true}, {"NVME", true}, {"BRELLIX", false}, {"ATAX", false}};
    for (const auto& row : rows) {
        // The last argument, 6, is what reads back as SPCRev "6".
        cache.SetReply("d0", Command::Inquiry, ScriptedStorageApi::InquiryData(row.vendor, "P", "ZVS3", 6));
        cache.RefreshDevice("d0");
        std::string padded = row.vendor;
        padded.resize(8, ' ');
        EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrVendor),
                  row.maker ? cache.PhysicalDriveAttrVendorValueZV : padded);
        EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrSPCRev), "6");
        EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrFirmware), "ZVS3");
    }
    // A vendor field cut by a zero byte.
    auto inquiry = ScriptedStorageApi::InquiryData("ZV", "P", "ZVS3");
    // The INQUIRY vendor field starts at byte 8, so a zero at byte 10 ends "ZV" after two
    // characters. The 'X' behind the zero is ignored, and the vendor still maps to the constant.
    inquiry[10] = 0;
    inquiry[11] = 'X';
    cache.SetReply("d0", Command::Inquiry, inquiry);
    cache.RefreshDevice("d0");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrVendor), cache.PhysicalDriveAttrVendorValueZV);
}

TEST_F(ExternalAttributesTest, SataFirmwareFromIdentifyWithSwappedBytes)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    // For n0, a SATA drive behind the HBA, firmware comes from IDENTIFY DEVICE ("1A2B") rather
    // than INQUIRY ("XXXX"), while SPCRev still comes from INQUIRY.
    cache.SetReply("n0", Command::IdentifyDevice, ScriptedStorageApi::IdentifyDeviceData("1A2B"));
    cache.SetReply("n0", Command::Inquiry, ScriptedStorageApi::InquiryData("ATA", "P", "XXXX"));
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrFirmware), "1A2B");
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSPCRev), "6");
    // A SATA drive behind an array controller takes the INQUIRY revision.
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    cache.SetReply("d0", Command::IdentifyDevice, ScriptedStorageApi::IdentifyDeviceData("1A2B"));
    cache.SetReply("d0", Command::Inquiry, ScriptedStorageApi::InquiryData("ATA", "P", "XXXX"));
    // Behind the array controller the INQUIRY revision is used, and IDENTIFY DEVICE is never sent
    // for d0.
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrFirmware), "XXXX");
    EXPECT_EQ(cache.CountCalls(Command::IdentifyDevice, "d0"), 0u);
}

TEST_F(ExternalAttributesTest, FirmwareFallsBackToTheImplementation)
{
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    // The value set on the underlying scripted API is what GetAttribute returns when no reply has
    // been decoded; the vendor has no such value and stays "".
    cache.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrFirmware, "LIB1");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrFirmware), "LIB1");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrVendor), "");
    // A reply shorter than the standard data is not decoded.
    auto inquiry = ScriptedStorageApi::InquiryData("ATA", "P", "ZVS3");
    // Cut to 40 bytes, the INQUIRY reply is not decoded at all: firmware keeps "LIB1" and SPCRev
    // stays empty.
    inquiry.resize(40);
    cache.SetReply("d0", Command::Inquiry, inquiry);
    cache.RefreshDevice("d0");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrFirmware), "LIB1");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrSPCRev), "");
}

TEST_F(ExternalAttributesTest, VendorPageD0OfSasDrives)
{
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    // Page length 56 with byte 41 = 0x40, byte 53 = 0 and size 0x0102. The test expects
    // FastWrBufModes "31", NDU "1", DevBufSize 0x102 * 1024 = 264192 and TFWDL "0".
    cache.SetReply("d0", Command::InquiryVPD, 0xD0, PageD0(56, 0x40, 0x00, 0x0102));
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes), "31");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrNDU), "1");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrDevBufSize), std::to_string(0x102 * 1024));
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrTFWDL), "0");
    // TFWDL and FFWDL are both 0: the mode page is asked once.
    EXPECT_EQ(cache.CountCalls(Command::ModeSense, "d0"), 1u);

    // With byte 41 = 0 and byte 53 = 0xC5, FastWrBufModes reads "5" and both download flags "1".
    // The mode page is then not needed, and one VPD read serves all three attributes.
    cache.SetReply("d0", Command::InquiryVPD, 0xD0, PageD0(56, 0x00, 0xC5, 4));
    cache.RefreshDevice("d0");
    cache.ClearCalls();
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes), "5");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrTFWDL), "1");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrFFWDL), "1");
    EXPECT_EQ(cache.CountCalls(Command::ModeSense), 0u);
    EXPECT_EQ(cache.CountCalls(Command::InquiryVPD), 1u);
}

TEST_F(ExternalAttributesTest, ShortPageKeepsOnlyItsHeaderAndAsksTheModePage)
{
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSSSAS);
    // Page length 0 leaves only the header valid. DevBufSize, NDU and FastWrBufModes all read "0"
    // despite byte 41 = 0x40 and byte 53 = 0xFF. TFWDL and FFWDL fall back to the mode-page reply,
    // where byte 22 = 0x80 gives TFWDL "1" and FFWDL "0".
    cache.SetReply("d0", Command::InquiryVPD, 0xD0, PageD0(0, 0x40, 0xFF, 9));
    cache.SetReply("d0", Command::ModeSense, 0x0900, Bytes(24, {{22, 0x80}}));
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrDevBufSize), "0");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrNDU), "0");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes), "0");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrTFWDL), "1");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrFFWDL), "0");
    // A page of another code is refused.
    cache.SetReply("d0", Command::InquiryVPD, 0xD0, Bytes(60, {{1, 0xD1}, {53, 0x1F}}));
    cache.RefreshDevice("d0");
    cache.ClearReply("d0", Command::ModeSense, 0x0900);
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes), "");
}

TEST_F(ExternalAttributesTest, VendorPageD0OfSataDrivesThroughTheLogs)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    // GPL directory lists log D0h (bit 16 of the C0 mask).
    std::vector<unsigned char> gpl = Bytes(512, {{0, 1}, {2 * 0xD0, 1}});
    cache.SetReply("n0", Command::ReadLogExt, ScriptedStorageApi::ReplyKey(0, 0), gpl);
    std::vector<unsigned char> log = PageD0(56, 0x40, 0, 1);
    // Padded to one 512-byte log page, the ATA log carries the same D0h layout as the SCSI page
    // and decodes to the same "31".
    log.resize(512);
    cache.SetReply("n0", Command::ReadLogExt, ScriptedStorageApi::ReplyKey(0xD0, 0), log);
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes), "31");
    EXPECT_EQ(cache.CountCalls(Command::SMARTReadLog, "n0"), 0u);
    EXPECT_EQ(cache.CountCalls(Command::ModeSense), 0u);

    // Neither directory lists the log: nothing is read, nothing stored.
    cache.AddDevice("n1", "h0", &StorageApiInterface::NonVelaDriveAttrNameType);
    Interface("n1", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSSSATA);
    EXPECT_EQ(Get("n1", &StorageApiInterface::PhysicalDriveAttrNDU), "");
    EXPECT_EQ(cache.CountCalls(Command::ReadLogExt, "n1"), 1u);    // the GPL directory
    EXPECT_EQ(cache.CountCalls(Command::SMARTReadLog, "n1"), 1u);  // the SMART directory
}

TEST_F(ExternalAttributesTest, ActivationSupport)
{
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueNVME);
    // For an NVMe drive, VPD page 86h with byte 4 = 0x80 gives ActivateUcode "2", and byte 12 =
    // 0xC0 sets both POA_SUP and HRA_SUP.
    cache.SetReply("d0", Command::InquiryVPD, 0x86, Bytes(64, {{4, 0x80}, {12, 0xC0}}));
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrActivateUcode), "2");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrPOA_SUP), "1");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrHRA_SUP), "1");
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    cache.SetReply("n0", Command::InquiryVPD, 0x86, Bytes(64, {{4, 0x80}}));
    // A SATA drive behind the HBA gets no activation attribute, and the page is never requested
    // for it.
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrActivateUcode), "");
    EXPECT_EQ(cache.CountCalls(Command::InquiryVPD, "n0"), 0u);
}

TEST_F(ExternalAttributesTest, SupportedWriteBufferModeDefaults)
{
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueNVME);
    // NVMe gets "19" with no command sent at all.
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes), "19");
    EXPECT_TRUE(cache.Calls().empty());
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    cache.RefreshDevice("d0");
    // For SAS without a ReportWriteBufferModes reply the value is "8"; a one-byte reply 0x13 gives
    // 19 decimal.
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes), "8");
    cache.SetReply("d0", Command::ReportWriteBufferModes, {0x13});
    cache.RefreshDevice("d0");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes), "19");
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    // SATA with no replies scripted reads "16".
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes), "16");
}

TEST_F(ExternalAttributesTest, AtaDownloadModesFromTheCapabilitiesPage)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    // GPL directory lists log 30h (bit 48 of the 00 mask).
    cache.SetReply("n0", Command::ReadLogExt, ScriptedStorageApi::ReplyKey(0, 0), Bytes(512, {{0, 1}, {2 * 0x30, 8}}));
    // Page 3 of log 30h, with byte 20 = 0x07 and byte 23 = 0x80, decodes to 0x03 | 0x10 | 0x08 =
    // 27, and IDENTIFY DEVICE is then not needed.
    cache.SetReply("n0", Command::ReadLogExt, ScriptedStorageApi::ReplyKey(0x30, 3),
                   Bytes(512, {{20, 0x07}, {23, 0x80}}));
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes), std::to_string(0x03 | 0x10 | 0x08));
    EXPECT_EQ(cache.CountCalls(Command::IdentifyDevice), 0u);
}

TEST_F(ExternalAttributesTest, AtaDownloadModesThroughSmartReadFourPages)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    // Only the SMART directory lists log 30h.
    cache.SetReply("n0", Command::SMARTReadLog, 0x00, Bytes(512, {{0, 1}, {2 * 0x30, 4}}));
    // The SMART read returns four 512-byte pages in one buffer, so page 3's bytes 20 and 23 sit at
    // offsets 1556 and 1559; 0x04 there gives "3".
    std::vector<unsigned char> pages(2048, 0);
    pages[3 * 512 + 20] = 0x04;
    pages[3 * 512 + 23] = 0x80;
    cache.SetReply("n0", Command::SMARTReadLog, 0x30, pages);
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes), "3");
    bool asked = false;
    // The read of log 30h must be one SMART READ LOG call with param2 3 and a 2048-byte buffer.
    for (const auto& call : cache.Calls()) {
        if (call.command == Command::SMARTReadLog && call.param == 0x30) {
            asked = true;
            EXPECT_EQ(call.param2, 3u);
            EXPECT_EQ(call.size, 2048u);
        }
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(cache.CountCalls(Command::IdentifyDevice), 0u);
}

TEST_F(ExternalAttributesTest, AtaDownloadModesFromIdentifyDevice)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    // With no log directory scripted, the modes come from IDENTIFY DEVICE: words 0x0001 and 0x0010
    // give "24", and with the second word 0 the result is "16".
    cache.SetReply("n0", Command::IdentifyDevice, ScriptedStorageApi::IdentifyDeviceData("R1", 0x0001, 0x0010));
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes), "24");
    // A capabilities page whose valid bit is clear also ends at IDENTIFY.
    cache.SetReply("n0", Command::ReadLogExt, ScriptedStorageApi::ReplyKey(0, 0), Bytes(512, {{0, 1}, {2 * 0x30, 8}}));
    // Page 3 has byte 20 = 0x07 but lacks byte 23 = 0x80, so the log is passed over and IDENTIFY
    // decides.
    cache.SetReply("n0", Command::ReadLogExt, ScriptedStorageApi::ReplyKey(0x30, 3), Bytes(512, {{20, 0x07}}));
    cache.SetReply("n0", Command::IdentifyDevice, ScriptedStorageApi::IdentifyDeviceData("R1", 0x0001, 0));
    cache.RefreshDevice("n0");
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes), "16");
}

TEST_F(ExternalAttributesTest, LogDirectories)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    // GPL version 1: logs 01h, 02h, 06h and 09h are dropped.
    cache.SetReply("n0", Command::ReadLogExt, ScriptedStorageApi::ReplyKey(0, 0),
                   Bytes(512, {{0, 1}, {2 * 1, 1}, {2 * 2, 1}, {2 * 3, 1}, {2 * 9, 1}, {2 * 0x41 + 1, 1},
                               {2 * 0xD0, 1}}));
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMask00), std::to_string(1 | 8));
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMask40), "2");
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMask80), "0");
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMaskC0), std::to_string(1ULL << 16));
    // All four masks come from a single directory read.
    EXPECT_EQ(cache.CountCalls(Command::ReadLogExt), 1u);
    // Version 2 is not understood: every mask reads 0.
    cache.SetReply("n0", Command::ReadLogExt, ScriptedStorageApi::ReplyKey(0, 0), Bytes(512, {{0, 2}, {2 * 3, 1}}));
    cache.RefreshDevice("n0");
    for (Identifier mask : {&StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMask00,
                            &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMask40,
                            &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMask80,
                            &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMaskC0}) {
        EXPECT_EQ(Get("n0", mask), "0");
    }
    // SMART: log 00h counts as supported, the GPL-only logs are dropped,
    // only the low byte of each word counts.
    cache.SetReply("n0", Command::SMARTReadLog, 0x00,
                   Bytes(512, {{0, 1}, {2 * 1, 1}, {2 * 3, 1}, {2 * 0x13, 1}, {2 * 4 + 1, 1}, {2 * 0x80, 1}}));
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppSMARTLogQWMask00), "3");
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppSMARTLogQWMask80), "1");
    // A failed read gives zero masks, which count as cached.
    cache.FailCommand("n0", Command::SMARTReadLog);
    cache.RefreshDevice("n0");
    cache.ClearCalls();
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppSMARTLogQWMask00), "0");
    EXPECT_EQ(Get("n0", &StorageApiInterface::PhysicalDriveAttrSuppSMARTLogQWMaskC0), "0");
    EXPECT_EQ(cache.CountCalls(Command::SMARTReadLog), 1u);
}

TEST_F(ExternalAttributesTest, OtherKindsGetNothing)
{
    // An enclosure has no drive attributes, and passing a value constant as if it were an
    // attribute name yields ""; none of these reads sends a command.
    EXPECT_EQ(Get("e0", &StorageApiInterface::PhysicalDriveAttrSPCRev), "");
    EXPECT_EQ(Get("e0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes), "");
    EXPECT_EQ(Get("d0", &StorageApiInterface::PhysicalDriveAttrVendorValueZV), "");
    EXPECT_TRUE(cache.Calls().empty());
}

} // namespace

namespace {

using VelaTest::CollectingSink;

TEST_F(ExternalAttributesTest, EngineeringLogLines)
{
    // The sink is installed only around the first read, so the later read checks that nothing is
    // printed without it.
    CollectingSink sink;
    VelaComponent::SetEngineeringLogSink(&sink);
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    // n0 has no directories scripted, so fetching NDU logs the fetch line and then drops log D0h
    // for both GPL and SMART.
    Get("n0", &StorageApiInterface::PhysicalDriveAttrNDU);
    VelaComponent::SetEngineeringLogSink(nullptr);
    EXPECT_NE(sink.text_.find("\nFetching external attribute " + cache.PhysicalDriveAttrNDU + "\n"),
              std::string::npos);
    EXPECT_NE(sink.text_.find("\nRequest for unsupported GPL log D0/00 dropped\n"), std::string::npos);
    EXPECT_NE(sink.text_.find("\nRequest for unsupported SMART log D0/00 dropped\n"), std::string::npos);
    // Without a sink nothing is printed.
    cache.RefreshDevice("n0");
    Get("n0", &StorageApiInterface::PhysicalDriveAttrNDU);
    // Searching from the last "dropped" line finds no later "Fetching", so the read after the sink
    // was removed printed nothing.
    EXPECT_EQ(sink.text_.find("Fetching", sink.text_.rfind("dropped")), std::string::npos);
}

} // namespace
