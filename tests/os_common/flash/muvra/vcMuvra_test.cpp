/*
 * Unit tests for VCMuvra, which builds a byte image in stages: a fixed part of 204 bytes with a
 * header at offset 0, request fields from 48 and version flags near 92, then one 40-byte slot per
 * queued instruction, then the firmware data, all covered by CRCs. The tests follow the call order
 * the builder needs: allocate (Allocate or Reinitialise), InitHeader, set request fields, Queue
 * instructions, ReserveInstructionSpace, SerialiseInstructions, CopyImage, then ComputeCrcs.
 * Results are read back through an ImageView over the buffer, and failures are checked by
 * exception type and detail text.
 */
#include "os_common/flash/muvra/vcMuvra.h"

#include "muvraTestSupport.h"
#include "os_common/flash/muvra/muvraCtrlInstruction.h"
#include "os_common/flash/muvra/muvraScsiInstruction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using MuvraTest::FixedLocalTime;
using MuvraTest::ImageView;
using MuvraTest::MemoryImage;
using VelaComponent::VCMuvra;

// Runs the call and returns the detail text of the expected exception; if nothing is thrown it
// records a test failure and returns an empty string, and an exception of any other type is not
// caught here.
template <typename Exception, typename Call>
std::string DetailOf(Call call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.GetDetail();
    }
    ADD_FAILURE() << "no exception";
    return "";
}

ImageView ViewOf(const VCMuvra& muvra)
{
    return ImageView(muvra.GetBuffer(), static_cast<std::size_t>(muvra.GetAllocatedSize()));
}

// A builder with header and the request fields the instruction table needs.
void Prepare(VCMuvra& muvra)
{
    // Reinitialise must leave a buffer, since InitHeader on the next line throws without one; the
    // 40-byte instruction size matches the per-instruction slot counted in the allocation checks
    // below.
    muvra.Reinitialise();
    muvra.InitHeader();
    muvra.Set32(DDFF_REQUEST_AT(dwFixedSize), 112);
    muvra.Set32(DDFF_REQUEST_AT(dwInstructionOff), 112);
    muvra.Set32(DDFF_REQUEST_AT(dwInstructionSize), 40);
}

TEST(VCMuvra, AllocateOnceUntilReset)
{
    VCMuvra muvra;
    EXPECT_EQ(muvra.GetBuffer(), nullptr);
    EXPECT_EQ(muvra.GetAllocatedSize(), 0);
    muvra.Allocate();
    // The fixed part alone is 204 bytes, so any offset whose four bytes end past 204 is out of
    // range.
    EXPECT_EQ(muvra.GetAllocatedSize(), 204);
    EXPECT_EQ(DetailOf<VCMuvra::FailedAllocMemoryException>([&] { muvra.Allocate(); }),
              "Invalid allocate of already allocated memory");
    EXPECT_NO_THROW(muvra.Reinitialise());
    EXPECT_NO_THROW(muvra.Reinitialise());
    // Queue is handed an instruction made with new, and the test never deletes it.
    muvra.Queue(new VCMuvra::TestUnitReadyInstruction);
    muvra.Reset();
    EXPECT_EQ(muvra.GetQueueLength(), 0u);
    EXPECT_EQ(muvra.GetBuffer(), nullptr);
    EXPECT_EQ(muvra.GetAllocatedSize(), 0);
}

TEST(VCMuvra, WritersNeedABuffer)
{
    VCMuvra muvra;
    EXPECT_THROW(muvra.InitHeader(), VCMuvra::InvalidNullPointerException);
    EXPECT_THROW(muvra.SetOldRomVersion("AB"), VCMuvra::InvalidNullPointerException);
    muvra.Allocate();
    // Offset 202 needs bytes 202 to 205, which is two bytes past the 204-byte buffer.
    EXPECT_THROW(muvra.Set32(202, 1), VCMuvra::MuvraOverflowException);
    EXPECT_THROW(muvra.Get32(1000), VCMuvra::MuvraOverflowException);
}

TEST(VCMuvra, InitHeaderWritesTheConstantFields)
{
    VCMuvra muvra;
    muvra.Allocate();
    muvra.InitHeader();
    const ImageView view = ViewOf(muvra);
    EXPECT_EQ(view.Text(0, 4), "rBlC");
    // Checking both the text and the 32-bit value of the signature pins the little-endian byte
    // order that U32 reads.
    EXPECT_EQ(view.U32(0), 0x436C4272u);
    EXPECT_EQ(view.U32(4), 48u);
    EXPECT_EQ(view.U32(12), 48u);
    EXPECT_EQ(view.U32(16), 44u);
    EXPECT_EQ(view.U32(24), 92u);
    EXPECT_EQ(view.U32(28), 112u);
    for (std::size_t offset : {8u, 20u, 32u, 36u, 40u, 44u}) {
        EXPECT_EQ(view.U32(offset), 0u) << offset;
    }
}

TEST(VCMuvra, RequestDateAndTimeEncoding)
{
    // The date and time checked below are the constants FixedLocalTime provides while it is in
    // scope.
    FixedLocalTime time;
    VCMuvra muvra;
    muvra.Allocate();
    muvra.SetRequestDateTime();
    const ImageView view = ViewOf(muvra);
    EXPECT_EQ(view.U32(48 + 12), FixedLocalTime::kDate);
    EXPECT_EQ(view.U32(48 + 16), FixedLocalTime::kTime);
}

TEST(VCMuvra, OldRomVersion)
{
    VCMuvra muvra;
    muvra.Allocate();
    muvra.SetOldRomVersion("AB");
    // A shorter version is zero-padded to the full 4-byte field at 48 + 28.
    EXPECT_EQ(ViewOf(muvra).Text(48 + 28, 4), std::string("AB\0\0", 4));
    muvra.SetOldRomVersion("WXYZ");
    EXPECT_EQ(ViewOf(muvra).Text(48 + 28, 4), "WXYZ");
    // The detail reports the given length over the limit, 5 of 4.
    EXPECT_EQ(DetailOf<VCMuvra::InvalidStringLengthException>([&] { muvra.SetOldRomVersion("ABCDE"); }),
              "Expected valid string length for OldRomVersion (ABCDE): (5/4)");
    EXPECT_THROW(muvra.SetOldRomVersion(""), VCMuvra::EmptyStringException);
    // Neither rejected call changes the field, so it still holds the last valid value.
    EXPECT_EQ(ViewOf(muvra).Text(48 + 28, 4), "WXYZ");
}

TEST(VCMuvra, VersionFlags)
{
    struct Case {
        const char* current;
        const char* image;
        bool immediate;
        uint32_t flags;
    };
    // Traced from the table: equal versions give 0x04, a newer current version gives 0x02, an
    // older one gives 0x00, and immediate adds 0x10; ZVS10 against ZVS9 gives 0x02, so 10 is taken
    // as newer than 9 even though it sorts lower as text.
    const Case cases[] = {
        {"ZVS4", "ZVS4", true, 0x14},  {"ZVS4", "ZVS4", false, 0x04}, {"ZVS5", "ZVS4", false, 0x02},
        {"ZVS3", "ZVS4", false, 0x00}, {"ZVS3", "ZVS4", true, 0x10},  {"ZVA1", "A1", false, 0x04},
        {"ZVS10", "ZVS9", false, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " vs " + c.image);
        VCMuvra muvra;
        muvra.Allocate();
        muvra.SetVersionFlags(c.current, c.image, c.immediate);
        EXPECT_EQ(ViewOf(muvra).U32(92 + 4), c.flags);
    }

    // Bits are only ever added.
    VCMuvra muvra;
    muvra.Allocate();
    muvra.SetVersionFlags("ZVS5", "ZVS4", true);
    muvra.SetVersionFlags("ZVS4", "ZVS4", false);
    // The first call sets 0x02 | 0x10 = 0x12 and the second adds 0x04, giving 0x16.
    EXPECT_EQ(ViewOf(muvra).U32(92 + 4), 0x16u);

    EXPECT_EQ(DetailOf<VCMuvra::EmptyStringException>([&] { muvra.SetVersionFlags("", "ZVS4", false); }),
              "Expected non-empty strings for OldRomVersion:()and ComponentVersion:(ZVS4)");
    EXPECT_THROW(muvra.SetVersionFlags("ZVS4", "", false), VCMuvra::EmptyStringException);
}

TEST(VCMuvra, CopyField)
{
    unsigned char field[8];
    std::memset(field, 0xAA, sizeof(field));
    VCMuvra::CopyField(field, "abc", 6, ' ');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 8), std::string("abc   \xAA\xAA"));
    // Only 4 characters are copied and none padded, so bytes 4 and 5 keep the spaces from the
    // previous call.
    VCMuvra::CopyField(field, "0123456789", 4, ' ');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 6), "0123  ");
    // A length of 0 writes nothing, so the first byte keeps the '0' from before.
    VCMuvra::CopyField(field, "zz", 0, ' ');
    EXPECT_EQ(field[0], '0');
    EXPECT_THROW(VCMuvra::CopyField(field, "", 4, ' '), VCMuvra::EmptyStringException);
    EXPECT_THROW(VCMuvra::CopyField(nullptr, "abc", 4, ' '), VCMuvra::InvalidNullPointerException);
}

TEST(VCMuvra, QueueRefusesNull)
{
    VCMuvra muvra;
    EXPECT_EQ(DetailOf<VCMuvra::InvalidNullPointerException>([&] { muvra.Queue(nullptr); }),
              "Attempted to queue NULL pointer to instruction");
}

TEST(VCMuvra, EmptyImageIsTheFixedPartOnly)
{
    VCMuvra muvra;
    Prepare(muvra);
    muvra.ReserveInstructionSpace();
    muvra.SerialiseInstructions();
    // Nothing here writes the data offset, so the test sets it by hand to the end of the fixed
    // part.
    muvra.Set32(DDFF_HEADER_AT(dwDataOffset), 204);
    muvra.ComputeCrcs();
    const ImageView view = ViewOf(muvra);
    EXPECT_EQ(view.Size(), 204u);
    EXPECT_EQ(view.U32(28), 112u);
    EXPECT_EQ(view.DataOffset(), 204u);
    EXPECT_EQ(view.DataSize(), 0u);
    EXPECT_EQ(view.U32(44), 0u);  // CRC of no bytes
    view.ExpectCrcsMatchZlib();
}

TEST(VCMuvra, AssemblesInstructionsAndData)
{
    VCMuvra muvra;
    Prepare(muvra);
    MemoryImage image = MemoryImage::Pattern(1000);
    auto* writeBuffer = new VCMuvra::WriteBufferInstruction;
    // Bytes 7 and 8 hold 0x03E8, which is 1000, the same length given to dwDataLength.
    const unsigned char cdb[10] = {0x3B, 0x07, 0, 0, 0, 0, 0, 0x03, 0xE8, 0};
    writeBuffer->SetCdb(cdb, sizeof(cdb));
    writeBuffer->dwDataLength = 1000;
    muvra.Queue(new VCMuvra::RequestSenseInstruction);
    muvra.Queue(writeBuffer);
    muvra.Queue(new VCMuvra::CtrlSleepInstruction(2000));
    muvra.Set32(DDFF_HEADER_AT(dwDataSize), 1000);
    muvra.ReserveInstructionSpace();
    // 204 fixed bytes plus 3 slots of 40 plus 1000 data bytes gives 1324.
    EXPECT_EQ(muvra.GetAllocatedSize(), 204 + 3 * 40 + 1000);
    muvra.SerialiseInstructions();
    muvra.CopyImage(image);
    muvra.ComputeCrcs();

    const ImageView view = ViewOf(muvra);
    EXPECT_EQ(view.InstructionCount(), 3u);
    EXPECT_EQ(view.U32(28), 112u + 120u);
    // The data starts after the three instruction slots: 204 + 120 = 324.
    EXPECT_EQ(view.DataOffset(), 324u);
    // Each queued instruction appears in queue order in the view's program listing.
    EXPECT_EQ(view.Program(), "S03 S3B C01");
    EXPECT_EQ(view.Slice(324, 1000), image.Bytes());
    view.ExpectCrcsMatchZlib();
}

TEST(VCMuvra, CrcCoverage)
{
    VCMuvra muvra;
    Prepare(muvra);
    muvra.ReserveInstructionSpace();
    muvra.SerialiseInstructions();
    muvra.Set32(DDFF_HEADER_AT(dwDataOffset), 204);
    muvra.ComputeCrcs();
    const uint32_t statusCrc = muvra.Get32(DDFF_HEADER_AT(dwStatusCRC));
    const uint32_t headerCrc = muvra.Get32(DDFF_HEADER_AT(dwCRC));

    // The signature and the header size are not covered.
    muvra.Set32(DDFF_HEADER_AT(dwSignature), 0);
    muvra.Set32(DDFF_HEADER_AT(dwHeaderSize), 7);
    muvra.ComputeCrcs();
    EXPECT_EQ(muvra.Get32(DDFF_HEADER_AT(dwStatusCRC)), statusCrc);
    EXPECT_EQ(muvra.Get32(DDFF_HEADER_AT(dwCRC)), headerCrc);

    // Any status byte is.
    muvra.FieldAt(48 + 43, 1)[0] = 1;
    muvra.ComputeCrcs();
    EXPECT_NE(muvra.Get32(DDFF_HEADER_AT(dwStatusCRC)), statusCrc);
    EXPECT_NE(muvra.Get32(DDFF_HEADER_AT(dwCRC)), headerCrc);
    ViewOf(muvra).ExpectCrcsMatchZlib();

    const unsigned char abc[] = {'a', 'b', 'c'};
    // Anchors the test's own zlib helper to a known CRC before it is trusted in the comparisons
    // above.
    EXPECT_EQ(MuvraTest::ZlibCrc(abc, 3), 0x352441C2u);
}

TEST(VCMuvra, CrcRangesBeyondTheBufferAreRefused)
{
    VCMuvra muvra;
    Prepare(muvra);
    // Ten data bytes from offset 204 reach past the 204-byte buffer, and no space was reserved for
    // them.
    muvra.Set32(DDFF_HEADER_AT(dwDataSize), 10);
    muvra.Set32(DDFF_HEADER_AT(dwDataOffset), 204);
    EXPECT_THROW(muvra.ComputeCrcs(), VCMuvra::MuvraOverflowException);
}

TEST(VCMuvra, SerialiseFailures)
{
    {
        VCMuvra muvra;
        Prepare(muvra);
        // A bare SCSI instruction with no CDB set serialises as a null pointer failure.
        muvra.Queue(new VCMuvra::ScsiInstruction);  // no CDB
        muvra.ReserveInstructionSpace();
        EXPECT_EQ(DetailOf<VCMuvra::InvalidNullPointerException>([&] { muvra.SerialiseInstructions(); }),
                  "Unexpected NULL pointer to instruction");
    }
    {
        VCMuvra muvra;
        Prepare(muvra);
        muvra.Queue(new VCMuvra::TestUnitReadyInstruction);
        // A 20-byte slot is too small for a test-unit-ready instruction, so serialising it
        // overflows.
        muvra.Set32(DDFF_REQUEST_AT(dwInstructionSize), 20);
        muvra.ReserveInstructionSpace();
        EXPECT_EQ(DetailOf<VCMuvra::MuvraOverflowException>([&] { muvra.SerialiseInstructions(); }),
                  "Oversized instruction");
    }
    {
        VCMuvra muvra;
        Prepare(muvra);
        muvra.Queue(new VCMuvra::TestUnitReadyInstruction);  // no space reserved
        EXPECT_EQ(DetailOf<VCMuvra::MuvraOverflowException>([&] { muvra.SerialiseInstructions(); }),
                  "Not enough space allocated for instruction");
    }
}

TEST(VCMuvra, CopyImageFailures)
{
    VCMuvra muvra;
    Prepare(muvra);
    // An image with no bytes is reported as a null pointer, not as a size error.
    MemoryImage empty({});
    EXPECT_EQ(DetailOf<VCMuvra::InvalidNullPointerException>([&] { muvra.CopyImage(empty); }),
              "Null pointer to FW image");
    MemoryImage image = MemoryImage::Pattern(10);
    // Reserving for 9 data bytes leaves one byte too few for the 10-byte image.
    muvra.Set32(DDFF_HEADER_AT(dwDataSize), 9);
    muvra.ReserveInstructionSpace();
    EXPECT_EQ(DetailOf<VCMuvra::MuvraOverflowException>([&] { muvra.CopyImage(image); }),
              "Not enough memory allocated for FW image");
}

} // namespace
