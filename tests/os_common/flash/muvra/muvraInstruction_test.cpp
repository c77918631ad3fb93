/*
 * Tests the SCSI and controller instruction records that the image builder queues. Each
 * instruction serialises into a 40-byte record, or into nothing while its command is not yet set.
 * RecordOf copies that record, and DetailOf catches an expected exception and returns its detail
 * text. The tests cover CDB length limits, the byte layout of every field, the preset SCSI
 * commands and the controller's command and parameter area.
 */
#include "os_common/flash/muvra/muvraCtrlInstruction.h"
#include "os_common/flash/muvra/muvraScsiInstruction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using VelaComponent::VCMuvra;

// A null Serialize, meaning no CDB or command yet, becomes an empty vector; otherwise the record
// is GetSize bytes long.
std::vector<unsigned char> RecordOf(VCMuvra::InstructionInterface& instruction)
{
    const unsigned char* record = instruction.Serialize();
    if (record == nullptr) {
        return {};
    }
    return std::vector<unsigned char>(record, record + instruction.GetSize());
}

// Exceptions of any other type propagate out of the test. If none is thrown at all, the test is
// marked failed and an empty string comes back.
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

TEST(MuvraScsiInstruction, WithoutCdbIsIncomplete)
{
    VCMuvra::ScsiInstruction instruction;
    // A bare ScsiInstruction has its 'S' tag but size 0 and no record until a CDB is set.
    EXPECT_EQ(instruction.GetTag(), 'S');
    EXPECT_EQ(instruction.GetSize(), 0u);
    EXPECT_EQ(instruction.Serialize(), nullptr);
}

TEST(MuvraScsiInstruction, SetCdbLengthLimits)
{
    const unsigned char cdb[17] = {0x3B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    VCMuvra::ScsiInstruction instruction;
    // Only lengths 6 through 16 are accepted, and a null CDB is refused with its own exception.
    for (uint32_t length : {6u, 16u}) {
        EXPECT_NO_THROW(instruction.SetCdb(cdb, length));
        EXPECT_EQ(instruction.GetCdbLength(), length);
    }
    for (uint32_t length : {0u, 5u, 17u}) {
        EXPECT_EQ(DetailOf<VCMuvra::ScsiInstruction::InvalidScsiCdbSizeException>(
                      [&] { instruction.SetCdb(cdb, length); }),
                  "scsi cdb length should be between 6 and 16\n");
    }
    EXPECT_EQ(DetailOf<VCMuvra::ScsiInstruction::InvalidScsiCdbException>(
                  [&] { instruction.SetCdb(nullptr, 10); }),
              "Non-null scsi cdb expected\n");
    // A refused CDB leaves the last one in place.
    EXPECT_EQ(instruction.GetCdbLength(), 16u);

    // A shorter CDB clears the bytes after it.
    instruction.SetCdb(cdb, 10);
    for (int i = 10; i < 16; ++i) {
        EXPECT_EQ(instruction.GetCdb()[i], 0) << i;
    }
}

TEST(MuvraScsiInstruction, SerializesEveryField)
{
    VCMuvra::ScsiInstruction instruction;
    instruction.bTimeout = 0x3C;
    instruction.wFlags = 0x1234;
    instruction.dwSCSIParameterFlags = 0x89ABCDEF;
    instruction.dwDataOffset = 0x01020304;
    instruction.dwDataLength = 0x0A0B0C0D;
    instruction.wRepeatCount = 0x7788;
    instruction.wRepeatDelay = 0x99AA;
    instruction.bKey = 5;
    instruction.bASC = 0x24;
    instruction.bASCQ = 1;
    const unsigned char cdb[10] = {0x3B, 0x07, 0, 0x01, 0x02, 0x03, 0x00, 0x80, 0x00, 0};
    instruction.SetCdb(cdb, sizeof(cdb));

    // The layout, traced from the fields set above: tag, timeout, little-endian 16-bit flags,
    // 32-bit parameter flags, data offset and data length, then 16-bit repeat count and repeat
    // delay. After those come key, ASC, ASCQ and the CDB length 10 at byte 23, then the CDB at
    // byte 24, zero-padded to 16 bytes, for 40 bytes in all.
    const std::vector<unsigned char> expected = {
        'S',  0x3C, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C,
        0x0B, 0x0A, 0x88, 0x77, 0xAA, 0x99, 5,    0x24, 1,    10,   0x3B, 0x07, 0,    0x01,
        0x02, 0x03, 0x00, 0x80, 0x00, 0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(RecordOf(instruction), expected);
}

TEST(MuvraScsiInstruction, ClearKeepsTheTagAndDropsTheCdb)
{
    VCMuvra::StartStopUnitInstruction instruction;
    ASSERT_NE(instruction.Serialize(), nullptr);
    // Clear resets the preset's fields and its CDB but keeps the tag, so the instruction no longer
    // serialises.
    instruction.Clear();
    EXPECT_EQ(instruction.GetTag(), 'S');
    EXPECT_EQ(instruction.GetSize(), 0u);
    EXPECT_EQ(instruction.wRepeatCount, 0);
    EXPECT_EQ(instruction.bTimeout, 0);
    EXPECT_EQ(instruction.Serialize(), nullptr);
}

// The expected state of one preset SCSI instruction, made through the base-class pointer that make
// returns.
struct PresetCase {
    const char* name;
    VCMuvra::ScsiInstruction* (*make)();
    std::vector<unsigned char> cdb;
    uint16_t flags;
    uint32_t parameterFlags;
    uint16_t repeatCount;
    uint16_t repeatDelay;
};

TEST(MuvraScsiInstruction, Presets)
{
    const PresetCase cases[] = {
        {"RequestSense", [] { return static_cast<VCMuvra::ScsiInstruction*>(new VCMuvra::RequestSenseInstruction); },
         {0x03, 0, 0, 0, 0, 0}, 1, 0, 0, 0},
        {"StartStopUnit",
         [] { return static_cast<VCMuvra::ScsiInstruction*>(new VCMuvra::StartStopUnitInstruction); },
         {0x1B, 0, 0, 0, 1, 0}, 1, 0, 120, 500},
        {"TestUnitReady",
         [] { return static_cast<VCMuvra::ScsiInstruction*>(new VCMuvra::TestUnitReadyInstruction); },
         {0, 0, 0, 0, 0, 0}, 1, 0, 120, 500},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VCMuvra::ScsiInstruction> instruction(c.make());
        // Every preset has a 6-byte CDB, a timeout of 60 and a 40-byte record with no data. Only
        // REQUEST SENSE has no repeats.
        ASSERT_EQ(instruction->GetCdbLength(), 6u);
        EXPECT_EQ(std::vector<unsigned char>(instruction->GetCdb(), instruction->GetCdb() + 6), c.cdb);
        EXPECT_EQ(instruction->bTimeout, 60);
        EXPECT_EQ(instruction->wFlags, c.flags);
        EXPECT_EQ(instruction->dwSCSIParameterFlags, c.parameterFlags);
        EXPECT_EQ(instruction->wRepeatCount, c.repeatCount);
        EXPECT_EQ(instruction->wRepeatDelay, c.repeatDelay);
        EXPECT_EQ(instruction->dwDataLength, 0u);
        EXPECT_EQ(instruction->GetSize(), 40u);
    }

    VCMuvra::WriteBufferInstruction writeBuffer;
    EXPECT_EQ(writeBuffer.bTimeout, 60);
    EXPECT_EQ(writeBuffer.wFlags, 0);
    // WRITE BUFFER sets parameter flags 0x04 but leaves the CDB to the caller, since its mode,
    // offset and length vary.
    EXPECT_EQ(writeBuffer.dwSCSIParameterFlags, 0x04u);
    EXPECT_EQ(writeBuffer.GetSize(), 0u);  // until the caller sets the CDB
}

TEST(MuvraCtrlInstruction, CommandAndParameterLengths)
{
    VCMuvra::CtrlInstruction instruction;
    EXPECT_EQ(instruction.GetTag(), 'C');
    EXPECT_EQ(instruction.GetSize(), 0u);
    EXPECT_EQ(instruction.Serialize(), nullptr);

    // Setting a command gives a 40-byte record with command length 1 at byte 23 and the code at
    // byte 24.
    instruction.SetCommand(2);
    std::vector<unsigned char> record = RecordOf(instruction);
    ASSERT_EQ(record.size(), 40u);
    EXPECT_EQ(record[0], 'C');
    EXPECT_EQ(record[23], 1);
    EXPECT_EQ(record[24], 2);

    // A 16-bit parameter is stored little-endian after the command byte: 0x1234 becomes 34 12 at
    // bytes 25 and 26, and the length becomes 3.
    instruction.AddParameter(0x1234);
    record = RecordOf(instruction);
    EXPECT_EQ(record[23], 3);
    EXPECT_EQ(record[25], 0x34);
    EXPECT_EQ(record[26], 0x12);

    // The same command again does not count its byte twice.
    instruction.SetCommand(2);
    EXPECT_EQ(instruction.GetCommandLength(), 3);
    // Another command drops the parameters.
    instruction.SetCommand(1);
    EXPECT_EQ(instruction.GetCommandLength(), 1);
    EXPECT_EQ(instruction.GetParameterCount(), 0u);
    EXPECT_EQ(instruction.GetParameters()[0], 0);
    EXPECT_EQ(instruction.GetCommand(), 1);
}

TEST(MuvraCtrlInstruction, ParameterSpaceRunsOut)
{
    VCMuvra::CtrlInstruction instruction;
    instruction.SetCommand(1);
    // Seven 2-byte parameters use 14 of the 15 bytes after the command, so the length is 15. An
    // eighth needs 2 bytes with 1 left, and the refused add leaves the count unchanged.
    for (int i = 0; i < 7; ++i) {
        instruction.AddParameter(static_cast<uint16_t>(i + 1));
    }
    EXPECT_EQ(instruction.GetParameterCount(), 14u);
    EXPECT_EQ(instruction.GetCommandLength(), 15);
    EXPECT_EQ(DetailOf<VCMuvra::CtrlInstruction::MaxParametersException>([&] { instruction.AddParameter(8); }),
              "Cannot add 2bytes. Only1 bytes left\n");
    EXPECT_EQ(instruction.GetParameterCount(), 14u);

    // Clearing keeps the command byte, so the length returns to 1, and clearing again changes
    // nothing.
    instruction.ClearParameters();
    EXPECT_EQ(instruction.GetCommandLength(), 1);
    instruction.ClearParameters();
    EXPECT_EQ(instruction.GetCommandLength(), 1);
}

TEST(MuvraCtrlInstruction, ZeroCommandRefused)
{
    VCMuvra::CtrlInstruction instruction;
    try {
        instruction.SetCommand(0);
        FAIL();
    } catch (const VCMuvra::CtrlInstruction::InvalidCtrlCmdCodeException& e) {
        // what() joins the message and the detail, each followed by a newline, with a tab before
        // the detail.
        EXPECT_STREQ(e.what(), "Invalid Controller command code\n\tNonzero command code expected\n");
    }
}

TEST(MuvraCtrlInstruction, SleepAndBusDeviceReset)
{
    VCMuvra::CtrlSleepInstruction sleep(10000);
    // 10000 is 0x2710, stored as 10 27 after command 1, so the length is 3.
    std::vector<unsigned char> record = RecordOf(sleep);
    ASSERT_EQ(record.size(), 40u);
    EXPECT_EQ(record[1], 0);  // no time-out on controller instructions
    EXPECT_EQ(record[23], 3);
    EXPECT_EQ(record[24], 1);
    EXPECT_EQ(record[25], 0x10);
    EXPECT_EQ(record[26], 0x27);

    VCMuvra::CtrlBusDeviceResetInstruction reset;
    record = RecordOf(reset);
    ASSERT_EQ(record.size(), 40u);
    EXPECT_EQ(record[23], 1);
    EXPECT_EQ(record[24], 2);
    // A bus device reset is command 2 with no parameters, so bytes 25 to 39 stay zero.
    for (int i = 25; i < 40; ++i) {
        EXPECT_EQ(record[i], 0) << i;
    }

    // Clear drops the command too, so the length goes to 0 and the record is gone.
    sleep.Clear();
    EXPECT_EQ(sleep.GetSize(), 0u);
    EXPECT_EQ(sleep.GetCommandLength(), 0);
}

} // namespace
