// The array controller's deferred drive updates: which images it refuses,
// how it runs a pending image against the drive at a reboot and records the
// outcome, and what a saved description keeps of them.
#include "storageRequests.h"

#include "sim/composition.h"
#include "sim/storage/controller_model.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"

#include <zlib.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

namespace simtest {
namespace {

using sim::storage::ScsiExchange;

// Checks the array controller's deferred drive updates by building update images byte by byte and
// driving the controller with BMIC commands. Image lays out a header, a status block, a request
// block of 40-byte instruction records and a data area, and Seal fills in their CRCs. DriveImage
// wraps a drive firmware image in the program the tests expect the drive to receive. The fixture's
// Write hands an image over in 32 KiB segments, SetStatus marks it pending and StatusRecord reads
// back the 156-byte record. Storage().Reboot() is what runs a pending program, and every helper
// addresses the drive named by drive_.
uint32_t Crc(const std::vector<uint8_t>& bytes, size_t offset, size_t size)
{
    // zlib CRC-32 starting from 0 over bytes [offset, offset + size); the caller keeps that range
    // inside the vector.
    return static_cast<uint32_t>(crc32(0, bytes.data() + offset, static_cast<uInt>(size)));
}

// Recomputes the four CRCs of an image, the header's last.
void Seal(std::vector<uint8_t>& image)
{
    // The status, request and data CRCs sit at 20, 32 and 44, all inside the range 12..48 that the
    // header CRC at 8 covers, so they must be final before it. The request and data ranges come
    // from the image's own size and offset fields, so a test that edits those fields and reseals
    // gets CRCs that match the edited layout.
    PutLe(image, 20, Crc(image, 48, 44), 4);
    PutLe(image, 32, Crc(image, 92, GetLe(image, 28, 4)), 4);
    PutLe(image, 44, Crc(image, GetLe(image, 36, 4), GetLe(image, 40, 4)), 4);
    PutLe(image, 8, Crc(image, 12, 36), 4);
}

using Record = std::array<uint8_t, 40>;

Record ScsiInstruction(const std::vector<uint8_t>& cdb, uint32_t dataOffset, uint32_t dataLength, uint16_t repeat = 0)
{
    // Built in a vector so PutLe can write the fields, then copied into the fixed-size Record.
    // Layout: tag 'S' at 0, a flag word at 4 that is 04h only when the instruction carries data,
    // data offset and length at 8 and 12, a 16-bit repeat count at 16, the CDB length at 23 and
    // the CDB from 24, which leaves room for at most 16 CDB bytes.
    std::vector<uint8_t> r(40, 0);
    r[0] = 'S';
    r[1] = 60;
    PutLe(r, 4, dataLength > 0 ? 0x04 : 0, 4);
    PutLe(r, 8, dataOffset, 4);
    PutLe(r, 12, dataLength, 4);
    PutLe(r, 16, repeat, 2);
    r[23] = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), r.begin() + 24);
    Record out;
    std::copy(r.begin(), r.end(), out.begin());
    return out;
}

Record BusDeviceReset()
{
    // A control record rather than a SCSI one: tag 'C', a one-byte body whose length is at 23 and
    // whose value 2 is at 24.
    Record r{};
    r[0] = 'C';
    r[23] = 1;
    r[24] = 2;
    return r;
}

// A sealed image: the blocks with the values the component writes, the
// instructions and the data area.
std::vector<uint8_t> Image(const std::vector<Record>& program, const std::vector<uint8_t>& data)
{
    // The request block is 112 bytes of its own fields plus 40 per instruction. With DriveImage's
    // six instructions that is 112 + 240 = 352, so the data area starts at 92 + 352 = 444.
    const size_t requestSize = 112 + 40 * program.size();
    // Header at 0..48 and status block at 48..92 come before the request block; any byte not
    // written below stays zero.
    std::vector<uint8_t> image(92 + requestSize, 0);
    // The header gives the offsets and sizes of the status block (48, 44), the request block (92,
    // requestSize) and the data area, each matching where the bytes really go, which the layout
    // cases of the refusal test depend on.
    PutLe(image, 0, 0x436C4272, 4);
    PutLe(image, 4, 48, 4);
    PutLe(image, 12, 48, 4);
    PutLe(image, 16, 44, 4);
    PutLe(image, 24, 92, 4);
    PutLe(image, 28, requestSize, 4);
    PutLe(image, 36, 92 + requestSize, 4);
    PutLe(image, 40, data.size(), 4);
    // Status block fields at 48: its own size, and at 56 (record offset 8) the starting value of
    // the field the other tests read as 0 once applied and 3 once failed.
    PutLe(image, 48, 44, 4);
    PutLe(image, 56, 1, 4);
    std::memcpy(image.data() + 76, "ZVS4", 4);
    // Request block fields at 92: its size, a version string at 92 + 40, then the table's offset
    // within the block (112), the instruction count and the record size (40).
    PutLe(image, 92, 112, 4);
    std::memcpy(image.data() + 92 + 40, "ZVS5", 4);
    PutLe(image, 92 + 100, 112, 4);
    PutLe(image, 92 + 104, program.size(), 4);
    PutLe(image, 92 + 108, 40, 4);
    for (size_t i = 0; i < program.size(); ++i) {
        // Instruction i lands at 92 + 112 + 40i, so the first record starts at 204, the offset the
        // refusal cases spoil.
        std::copy(program[i].begin(), program[i].end(), image.begin() + static_cast<std::ptrdiff_t>(204 + 40 * i));
    }
    // The data is appended right after the table, where the offset at 36 points, and before
    // sealing so the data CRC covers it.
    image.insert(image.end(), data.begin(), data.end());
    Seal(image);
    return image;
}

std::vector<uint8_t> WriteBuffer(uint8_t mode, uint32_t offset, uint32_t length)
{
    // Ten-byte WRITE BUFFER CDB with buffer ID 0, then offset and length as 24-bit big-endian
    // numbers in bytes 3-5 and 6-8. Offset 32768 gives 00 80 00; bits above 24 are dropped.
    return {0x3B, mode, 0, static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset), static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length), 0};
}

// The drive program the component builds for a download in mode 0Eh and an
// activation in mode 0Fh.
std::vector<uint8_t> DriveImage(const std::vector<uint8_t>& firmware)
{
    // A six-byte CDB with opcode 03h and no data, the first command the reboot test expects the
    // drive to see.
    std::vector<Record> program = {ScsiInstruction({0x03, 0, 0, 0, 0, 0}, 0, 0)};
    // One download per 32 KiB of firmware, whose data offset equals its buffer offset so each
    // sends the matching slice of the data area. A 50,000-byte firmware gives offsets 0 and 32768
    // with lengths 32768 and 17232; an empty one gives no downloads.
    for (uint32_t offset = 0; offset < firmware.size(); offset += 32768) {
        const uint32_t length = std::min<uint32_t>(32768, static_cast<uint32_t>(firmware.size()) - offset);
        program.push_back(ScsiInstruction(WriteBuffer(0x0E, offset, length), offset, length));
    }
    // After the downloads comes an activation without data, then two commands each with a repeat
    // count of 120.
    program.push_back(ScsiInstruction(WriteBuffer(0x0F, 0, 0), 0, 0));
    program.push_back(ScsiInstruction({0x1B, 0, 0, 0, 1, 0}, 0, 0, 120));
    program.push_back(ScsiInstruction({0x00, 0, 0, 0, 0, 0}, 0, 0, 120));
    return Image(program, firmware);
}

class ControllerDeferred : public MachineTest {
protected:
    void SetUp() override
    {
        // Each test applies an empty overlay first; tests that need faults or another storage
        // layout replace it with UseOverlay or Machine::Use.
        MachineTest::SetUp();
        UseOverlay(nlohmann::json::object());
    }

    sim::storage::StorageMachine& Storage() { return sim::Machine::Current().Storage(); }
    // Find's result is dereferenced without a check, so these helpers need the named device to
    // exist in the current machine.
    sim::storage::DeviceModel& Controller() { return *Storage().Find("ctrl0"); }
    sim::storage::DeviceModel& Drive() { return *Storage().Find(drive_); }
    // The drive's number from the storage description; the helpers put its low byte in CDB byte 2
    // and its high byte in byte 9.
    uint16_t Number() { return static_cast<uint16_t>(Storage().Description().Find(drive_)->number); }

    // One BMIC command to the controller: its SCSI status and sense key.
    std::pair<uint8_t, uint8_t> Bmic(std::vector<uint8_t> cdb, std::vector<uint8_t>& data, bool out)
    {
        ScsiExchange x;
        // data is taken by reference so that, for an In command, the caller reads the reply from
        // its own vector afterwards, as StatusRecord and ReadBack do.
        x.cdb = sim::wire::Bytes(cdb.data(), cdb.size());
        x.data = sim::wire::Bytes(data.data(), data.size());
        x.direction = out ? sim::storage::Direction::Out : sim::storage::Direction::In;
        Controller().Scsi(x, 0);
        // The sense key is the low nibble of sense byte 2.
        return {x.status, static_cast<uint8_t>(x.sense[2] & 0x0F)};
    }

    // Hands the image over in 32 KiB segments (the last one padded); the
    // outcome of the last.
    std::pair<uint8_t, uint8_t> Write(const std::vector<uint8_t>& image)
    {
        // Segments round up: a 70,000-byte image gives count 3, the last carrying 70000 - 65536 =
        // 4464 bytes and zero padding. The count and the index each take a single CDB byte.
        const size_t count = (image.size() + 32767) / 32768;
        std::pair<uint8_t, uint8_t> result{};
        for (size_t i = 0; i < count; ++i) {
            std::vector<uint8_t> chunk(32768, 0);
            std::copy(image.begin() + static_cast<std::ptrdiff_t>(i * 32768),
                      image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), (i + 1) * 32768)),
                      chunk.begin());
            // Opcode 27h with 36h at byte 6, bytes 7-8 = 80 00 for the 32768-byte length, byte 3
            // the count and byte 4 the 1-based index. Only the last segment's outcome is kept, and
            // that is what the refusal test checks.
            const uint16_t n = Number();
            result = Bmic({0x27, 0, static_cast<uint8_t>(n), static_cast<uint8_t>(count), static_cast<uint8_t>(i + 1),
                           0, 0x36, 0x80, 0x00, static_cast<uint8_t>(n >> 8)},
                          chunk, true);
        }
        return result;
    }

    std::pair<uint8_t, uint8_t> SetStatus(uint32_t status)
    {
        // The new status as a 4-byte little-endian value, sent with 37h at byte 6 and length 4 at
        // byte 8; the tests send 2 to mark the held image pending.
        std::vector<uint8_t> data(4, 0);
        PutLe(data, 0, status, 4);
        const uint16_t n = Number();
        return Bmic({0x27, 0, static_cast<uint8_t>(n), 0, 0, 0, 0x37, 0, 4, static_cast<uint8_t>(n >> 8)}, data, true);
    }

    std::vector<uint8_t> StatusRecord()
    {
        // 156 bytes: the 44-byte status block followed by the request block's first 112 bytes, as
        // the reboot test's comparisons against image offsets 48 and 92 show.
        std::vector<uint8_t> data(156, 0);
        const uint16_t n = Number();
        EXPECT_EQ(Bmic({0x26, 0, static_cast<uint8_t>(n), 0, 0, 0, 0x27, 0, 156, static_cast<uint8_t>(n >> 8)}, data,
                       false)
                      .first,
                  0);
        return data;
    }

    std::vector<uint8_t> ReadBack()
    {
        std::vector<uint8_t> data(32768, 0);
        // A full 32 KiB read; callers trim the result to the image's size before comparing.
        EXPECT_EQ(Bmic(BmicRead(0x26, 0x8000, Number()), data, false).first, 0);
        return data;
    }

    // The opcodes of the SCSI commands the drive received.
    std::vector<uint8_t> DriveOpcodes()
    {
        std::vector<uint8_t> opcodes;
        // at(0) throws on a command recorded with no bytes instead of reading past it.
        for (const sim::storage::CommandRecord& r : Drive().Commands()) opcodes.push_back(r.bytes.at(0));
        return opcodes;
    }

    // A firmware image for the drive's model, versioned ZVS5, with a 50,000-byte payload of 5Ah.
    const std::vector<uint8_t> firmware_ =
        sim::storage::BuildImage("TOVRIN600SAS", "ZVS5", std::vector<uint8_t>(50000, 0x5A));
    // The drive the helpers address.
    std::string drive_ = "ctrl0.d0";
};

TEST_F(ControllerDeferred, RefusesAnImageThatFailsItsChecksAndKeepsTheOneItHeld)
{
    // A valid image is held first so that each refusal can be shown to leave it untouched.
    ASSERT_EQ(Write(DriveImage(firmware_)).first, 0);
    const std::vector<uint8_t> held = StatusRecord();
    // reseal is set where the spoiled field is covered by a CRC, so the case tests the structure
    // and not a CRC. The other cases spoil a CRC-covered byte, the data size or the image's
    // length.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        bool reseal;
    };
    // 60 lies in the status block (48..92), 150 in the request block's fields (92..204) and the
    // last 100 bytes in the data. 204 + 23 is the first instruction's CDB length, and 17 is one
    // more than the 16 bytes the record has room for. 204 + 40 + 12 is the data length of the
    // second instruction, the first download.
    const std::vector<Case> cases = {
        {"signature", [](std::vector<uint8_t>& i) { i[0] ^= 1; }, true},
        {"header CRC", [](std::vector<uint8_t>& i) { i[8] ^= 1; }, false},
        {"status CRC", [](std::vector<uint8_t>& i) { i[60] ^= 1; }, false},
        {"request CRC", [](std::vector<uint8_t>& i) { i[150] ^= 1; }, false},
        {"data CRC", [](std::vector<uint8_t>& i) { i[i.size() - 100] ^= 1; }, false},
        {"status block size", [](std::vector<uint8_t>& i) { PutLe(i, 48, 40, 4); }, true},
        {"request block size", [](std::vector<uint8_t>& i) { PutLe(i, 92, 100, 4); }, true},
        {"request size against the instruction count",
         [](std::vector<uint8_t>& i) { PutLe(i, 92 + 104, GetLe(i, 92 + 104, 4) + 1, 4); }, true},
        {"data area not right after the table",
         [](std::vector<uint8_t>& i) { PutLe(i, 36, GetLe(i, 36, 4) + 4, 4); }, true},
        {"data size beyond what arrived", [](std::vector<uint8_t>& i) { PutLe(i, 40, 40 * 32768, 4); }, false},
        {"instruction tag", [](std::vector<uint8_t>& i) { i[204] = 'X'; }, true},
        {"CDB length", [](std::vector<uint8_t>& i) { i[204 + 23] = 17; }, true},
        {"instruction data outside the data area",
         [](std::vector<uint8_t>& i) { PutLe(i, 204 + 40 + 12, 60000, 4); }, true},
        {"truncated", [](std::vector<uint8_t>& i) { i.resize(i.size() - 40000); }, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = DriveImage(firmware_);
        c.spoil(image);
        if (c.reseal) Seal(image);
        // Status 2 with sense key 5 is the refusal every case must give.
        const auto [status, key] = Write(image);
        EXPECT_EQ(status, 2) << c.what;
        EXPECT_EQ(key, 5) << c.what;
        // The record read back must equal the one captured before the loop.
        EXPECT_EQ(StatusRecord(), held) << c.what;
    }
    // The image held before can still be marked pending.
    EXPECT_EQ(SetStatus(2).first, 0);
}

TEST_F(ControllerDeferred, RebootRunsThePendingProgramAndRecordsThatItApplied)
{
    const std::vector<uint8_t> image = DriveImage(firmware_);
    ASSERT_EQ(Write(image).first, 0);
    ASSERT_EQ(SetStatus(2).first, 0);
    // Marking the image pending sends the drive nothing; only the reboot runs the program.
    EXPECT_TRUE(DriveOpcodes().empty());

    Storage().Reboot();
    EXPECT_EQ(Drive().FirmwareState().running, "ZVS5");
    EXPECT_FALSE(Drive().FirmwareState().deferred);
    // One command per instruction: 03h, the two 32 KiB-segment downloads, the activation, then the
    // two repeated commands. That makes six, the count the record reports at offset 32.
    const std::vector<uint8_t> expected = {0x03, 0x3B, 0x3B, 0x3B, 0x1B, 0x00};
    EXPECT_EQ(DriveOpcodes(), expected);

    const std::vector<uint8_t> record = StatusRecord();
    EXPECT_EQ(GetLe(record, 4, 4), 0u) << "global status";
    EXPECT_EQ(GetLe(record, 8, 4), 0u) << "applied";
    EXPECT_NE(GetLe(record, 20, 4), 0u) << "update date";
    EXPECT_EQ(GetLe(record, 32, 4), 6u) << "every instruction ran";
    EXPECT_EQ(record[40], 1) << "done";
    // The request block stays as written.
    EXPECT_TRUE(std::equal(record.begin() + 44, record.end(), image.begin() + 92));
    // The held image carries the same status block, resealed.
    std::vector<uint8_t> back = ReadBack();
    // The controller rewrote the status block inside the held image and recomputed the status CRC
    // and then the header CRC, the same order Seal uses.
    back.resize(image.size());
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + 44, back.begin() + 48));
    EXPECT_EQ(GetLe(back, 20, 4), Crc(back, 48, 44));
    EXPECT_EQ(GetLe(back, 8, 4), Crc(back, 12, 36));

    // Nothing is pending any more: the next reboot sends the drive nothing.
    const size_t sent = Drive().Commands().size();
    Storage().Reboot();
    EXPECT_EQ(Drive().Commands().size(), sent);
}

TEST_F(ControllerDeferred, ADriveThatRefusesTheImageAtTheRebootKeepsItsFirmwareAndTheRecordSaysWhy)
{
    // The fault hits the first 3Bh, the first download. The program therefore stops after only the
    // opcode 03h instruction has run, so record offset 32 reads 1 where a full run reads 6.
    const struct {
        const char* what;
        nlohmann::json fault;
        uint8_t cam;
        uint8_t key, asc, ascq;
    } cases[] = {
        {"check condition on the download",
         {{"device", "ctrl0.d0"}, {"scsi", 0x3B}, {"check_condition", {{"key", 5}, {"asc", 0x26}, {"ascq", 0}}}},
         4, 5, 0x26, 0},
        {"drive gone", {{"device", "ctrl0.d0"}, {"scsi", 0x3B}, {"error", 1167}, {"count", 0}}, 0x0A, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Each case applies its own fault overlay, then writes and marks a fresh image.
        UseOverlay({{"faults", nlohmann::json::array({c.fault})}});
        ASSERT_EQ(Write(DriveImage(firmware_)).first, 0);
        ASSERT_EQ(SetStatus(2).first, 0);
        Storage().Reboot();
        // After the refused download the drive keeps its old firmware, with nothing deferred or
        // staged.
        EXPECT_EQ(Drive().FirmwareState().running, "ZVS4") << c.what;
        EXPECT_FALSE(Drive().FirmwareState().deferred) << c.what;
        EXPECT_FALSE(Drive().FirmwareState().staged) << c.what;
        const std::vector<uint8_t> record = StatusRecord();
        // Global status 1 and state 3 mark the failure, against the zeros of the applied case.
        EXPECT_EQ(GetLe(record, 4, 4), 1u) << c.what;
        EXPECT_EQ(GetLe(record, 8, 4), 3u) << c.what << ": failed";
        EXPECT_EQ(GetLe(record, 32, 4), 1u) << c.what << ": the first download instruction";
        EXPECT_EQ(record[40], c.cam) << c.what;
        EXPECT_EQ(record[41], c.key) << c.what;
        EXPECT_EQ(record[42], c.asc) << c.what;
        EXPECT_EQ(record[43], c.ascq) << c.what;
        // The program stopped there.
        EXPECT_EQ(DriveOpcodes().back(), 0x3B) << c.what;
    }
}

TEST_F(ControllerDeferred, ABusDeviceResetActivatesWhatTheDriveStagedForAReset)
{
    // A drive described as activating firmware at a reset, in a machine built here instead of the
    // fixture's overlay.
    const nlohmann::json drive = {{"model", "TOVRIN600SAS"}, {"firmware", {{"activation", "reset"}}}};
    const nlohmann::json controller = {{"kind", "array_controller"}, {"model", "Tarvik72"}, {"drives", nlohmann::json::array({drive})}};
    sim::Machine::Use({{"storage", {{"adapters", nlohmann::json::array({controller})}}}});
    // Two instructions: one WRITE BUFFER in mode 07h carrying the whole firmware from data offset
    // 0, then the bus device reset record. Both run, so offset 32 reads 2, and ZVS5 runs after the
    // reboot only through the reset record.
    const std::vector<uint8_t> image =
        Image({ScsiInstruction(WriteBuffer(0x07, 0, static_cast<uint32_t>(firmware_.size())), 0,
                               static_cast<uint32_t>(firmware_.size())),
               BusDeviceReset()},
              firmware_);
    ASSERT_EQ(Write(image).first, 0);
    ASSERT_EQ(SetStatus(2).first, 0);
    Storage().Reboot();
    EXPECT_EQ(Drive().FirmwareState().running, "ZVS5");
    EXPECT_EQ(GetLe(StatusRecord(), 32, 4), 2u);
}

TEST_F(ControllerDeferred, ASavedMachineKeepsWhatTheControllerHolds)
{
    ASSERT_EQ(Write(DriveImage(firmware_)).first, 0);
    ASSERT_EQ(SetStatus(2).first, 0);
    const std::vector<uint8_t> pending = StatusRecord();
    // The pending update appears as one entry in the adapter's saved deferred_updates.
    const nlohmann::json saved = sim::Machine::Current().Save();
    EXPECT_EQ(saved["storage"]["adapters"][0]["deferred_updates"].size(), 1u);

    // A later run on the saved machine: the record is the same, and its
    // reboot applies the update.
    sim::Machine::Use(saved);
    EXPECT_EQ(StatusRecord(), pending);
    Storage().Reboot();
    EXPECT_EQ(Drive().FirmwareState().running, "ZVS5");
    EXPECT_EQ(GetLe(StatusRecord(), 8, 4), 0u);
    // Saving, loading that save into a new Machine and saving again gives the same description.
    EXPECT_EQ(sim::Machine::Current().Save(), sim::Machine(sim::Machine::Current().Save()).Save());

    // A held image that does not pass the checks is not held: the pending
    // mark fails at the reboot and the drive keeps its firmware.
    nlohmann::json spoiled = saved;
    nlohmann::json& held = spoiled["storage"]["adapters"][0]["deferred_updates"][0];
    std::string image = held["image"];
    // One character of the saved image text is swapped for another digit, so the held bytes no
    // longer pass the checks. The reboot then records state 3 and leaves ZVS4 running.
    image[300] = image[300] == '0' ? '1' : '0';
    held["image"] = image;
    sim::Machine::Use(spoiled);
    Storage().Reboot();
    EXPECT_EQ(Drive().FirmwareState().running, "ZVS4");
    EXPECT_EQ(GetLe(StatusRecord(), 8, 4), 3u);

    // A two-byte record instead of 156 is refused at load, and the error names its path in the
    // description.
    const nlohmann::json shortRecord = {{"drive", 0}, {"record", "0102"}};
    const nlohmann::json controller = {{"id", "ctrl0"}, {"deferred_updates", nlohmann::json::array({shortRecord})}};
    EXPECT_EQ(LoadError({{"base", "default"}, {"storage", {{"adapters", nlohmann::json::array({controller})}}}}),
              "storage/adapters/0/deferred_updates/0/record: expected 156 bytes");
}

// The firmware the deferred updates of many drives carry is written once
// in a saved machine: the description of a controller whose drives all hold
// it stays within the length a description may have, and the machine it
// loads holds each drive's update and firmware as they were, and saves the
// same again. A description with each image in full, as written before,
// loads as the same machine.
TEST_F(ControllerDeferred, ASavedMachineWritesTheFirmwareOfManyDrivesUpdatesOnce)
{
    // 48 drives generated from one template, each given its own image, so the saved description
    // has to share the common firmware among them.
    constexpr int kDrives = 48;
    const nlohmann::json drives =
        nlohmann::json::array({{{"generate", kDrives}, {"template", {{"model", "TOVRIN600SAS"}}}}});
    const nlohmann::json controller = {{"kind", "array_controller"}, {"model", "Tarvik72"}, {"drives", drives}};
    sim::Machine::Use({{"storage", {{"adapters", nlohmann::json::array({controller})}}}});
    // 48 images of 200,000 bytes each, written out in full, pass 16 MiB.
    const std::vector<uint8_t> firmware =
        sim::storage::BuildImage("TOVRIN600SAS", "ZVS5", std::vector<uint8_t>(200000, 0x5A));
    for (int i = 0; i < kDrives; ++i) {
        drive_ = "ctrl0.d" + std::to_string(i);
        // Each drive's image names the drive in its request block, as the
        // component's name its serial number.
        std::vector<uint8_t> image = DriveImage(firmware);
        // The drive name goes into the request block at offset 80 and the image is resealed. Each
        // image then differs from the others while the data area, the firmware, is the same for
        // all 48.
        std::copy(drive_.begin(), drive_.end(), image.begin() + 92 + 80);
        Seal(image);
        ASSERT_EQ(Write(image).first, 0) << drive_;
        // The last drive's image is held but not yet pending.
        if (i + 1 < kDrives) {
            ASSERT_EQ(SetStatus(2).first, 0) << drive_;
        }
    }
    // The process id in the name keeps parallel runs apart. The save goes through a file so that
    // ReadDescriptionFile reads it as any description would be read.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vela-deferred-saved-" + std::to_string(::getpid()) + ".json");
    std::ofstream(file) << sim::Machine::Current().Save().dump(2) << "\n";
    nlohmann::json saved;
    try {
        saved = sim::ReadDescriptionFile(file.string());
    } catch (const sim::MachineError& error) {
        // A description that is too long or otherwise unreadable comes back as a MachineError. It
        // is recorded as a failure so that the file is still removed below.
        ADD_FAILURE() << error.what();
    }
    std::filesystem::remove(file);
    // saved stays null only when reading failed.
    ASSERT_FALSE(saved.is_null());

    // What the controller holds for each drive, and each drive's firmware.
    using Update = std::tuple<uint16_t, std::vector<uint8_t>, std::vector<uint8_t>>;
    // Drive number, image bytes and record of each deferred update, in the order the controller
    // holds them.
    const auto updates = [](sim::Machine& machine) {
        std::vector<Update> out;
        for (const auto& update : machine.Storage().Find("ctrl0")->State().deferredUpdates) {
            out.emplace_back(update.drive, update.image, update.record);
        }
        return out;
    };
    const auto firmwareOf = [](sim::Machine& machine) {
        std::vector<std::string> out;
        for (int i = 0; i < kDrives; ++i) {
            const sim::storage::FirmwareDescription firmware =
                machine.Storage().Find("ctrl0.d" + std::to_string(i))->FirmwareState();
            // The running version, then the deferred one or '-'. The first drive shows ZVS4 ZVS5
            // and the last, never marked pending, ZVS4 -.
            out.push_back(firmware.running + " " + (firmware.deferred ? firmware.deferred->version : "-"));
        }
        return out;
    };
    const std::vector<Update> held = updates(sim::Machine::Current());
    const std::vector<std::string> firmwareHeld = firmwareOf(sim::Machine::Current());
    ASSERT_EQ(held.size(), static_cast<size_t>(kDrives));
    EXPECT_EQ(firmwareHeld.front(), "ZVS4 ZVS5");
    EXPECT_EQ(firmwareHeld.back(), "ZVS4 -");
    // Loading the save must reproduce every update and firmware state, and saving it again must
    // give back exactly the saved description.
    sim::Machine loaded(saved);
    EXPECT_TRUE(updates(loaded) == held);
    EXPECT_EQ(firmwareOf(loaded), firmwareHeld);
    EXPECT_TRUE(loaded.Save() == saved);

    nlohmann::json whole = saved;
    std::map<std::string, std::string> images;
    // The saved storage section holds one shared image entry. Each update keeps its own part as
    // image and names the shared entry in data.
    for (const nlohmann::json& entry : whole["storage"]["images"]) images[entry["id"]] = entry["bytes"];
    EXPECT_EQ(images.size(), 1u);
    whole["storage"].erase("images");
    for (nlohmann::json& update : whole["storage"]["adapters"][0]["deferred_updates"]) {
        // Joining each update's image text with the shared entry's text rebuilds the full image in
        // the older form. That form must load to the same machine and save in the shared form.
        update["image"] = update["image"].get<std::string>() + images[update["data"]];
        update.erase("data");
    }
    sim::Machine old(whole);
    EXPECT_TRUE(updates(old) == held);
    EXPECT_EQ(firmwareOf(old), firmwareHeld);
    EXPECT_TRUE(old.Save() == saved);

    // An update may name only an image the description has.
    nlohmann::json unknown = saved;
    // An update naming an id that images lacks is refused, and the error gives the path of its
    // data field.
    unknown["storage"]["adapters"][0]["deferred_updates"][0]["data"] = "image9";
    EXPECT_EQ(LoadError(unknown), "storage/adapters/0/deferred_updates/0/data: expected the id of an entry of the "
                                  "storage section's \"images\", not 'image9'");
}

} // namespace
} // namespace simtest
