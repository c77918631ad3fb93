// Progress of the simulated controller's logical drives: what the status
// record (BMIC 12h) and the surface status record (70h) report of a
// rebuild, an expansion, a parity initialisation and the surface analysis,
// how a test advances it, and how the description loads and saves.
#include "storageRequests.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/storage_machine.h"

namespace simtest {
namespace {

using ControllerProgress = MachineTest;

// Unlike the helper of the logical-drive tests, this one also takes the controller's own fields
// (info, for instance), then sets its id and replaces its logical drives with the one given.
// Overlaying base default keeps the base's other logical drives, so unit 1 below is a base drive.
nlohmann::json WithLogicalDrive(nlohmann::json fields, nlohmann::json controller = nlohmann::json::object())
{
    fields["id"] = "ctrl0.ld0";
    controller["id"] = "ctrl0";
    controller["logical_drives"] = nlohmann::json::array({fields});
    return {{"base", "default"}, {"storage", {{"adapters", nlohmann::json::array({controller})}}}};
}

// Reads one record with a BMIC read of the given opcode and length, sent through
// IOCTL_SCSI_MINIPORT. The unit number is split across the CDB, low byte in byte 1 and high byte
// in byte 9, so unit 0x0102 gives 0x02 and 0x01. Failures are EXPECTs, so the test goes on and
// still gets length bytes back.
std::vector<uint8_t> Sense(uint8_t opcode, uint16_t unit, size_t length)
{
    std::vector<uint8_t> cdb = BmicRead(opcode, static_cast<uint16_t>(length));
    cdb[1] = static_cast<uint8_t>(unit);
    cdb[9] = static_cast<uint8_t>(unit >> 8);
    Device controller(kControllerPath);
    Ciss request(ControllerLun(), cdb, 1, length);
    EXPECT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
    EXPECT_EQ(request.Status(), 0);
    return std::vector<uint8_t>(request.Data(), request.Data() + length);
}

// Requires ctrl0 to exist in the current machine and to be a ControllerModel; tests use it to
// advance work directly instead of through a request.
sim::storage::ControllerModel& Controller()
{
    return static_cast<sim::storage::ControllerModel&>(*sim::Machine::Current().Storage().Find("ctrl0"));
}

// Tests bit n of a bitmap that starts at byte at, least significant bit first in each byte: n = 11
// reads bit 3 of record[at + 1].
bool Bit(const std::vector<uint8_t>& record, size_t at, uint16_t n)
{
    return (record[at + n / 8] >> (n % 8) & 1) != 0;
}

TEST_F(ControllerProgress, StatusRecordCarriesTheRebuildInEveryLayout)
{
    // Two drives are listed for rebuild and d2 is the one in progress, so the byte index reads 2
    // and both drives' bits are expected set.
    const nlohmann::json rebuild = {{"rebuild", {"ctrl0.d2", "ctrl0.d3"}}, {"rebuilding", "ctrl0.d2"}};
    // The count cases straddle the 32-bit field: up to 0xFFFFFFFE the count fits, while 0xFFFFFFFF
    // and above saturate it and move the count to the 64-bit field. The per-drive-array case
    // expects byte index 0xFF even though d2 is rebuilding, and wordIndex is 0xFFFF in every case.
    const struct Case {
        const char* name;
        nlohmann::json progress;
        uint16_t maxDrives;  // 0: the model's 128
        uint64_t blocksLeft;
        uint8_t byteIndex;
        uint16_t wordIndex;
    } cases[] = {
        {"byte index, 32-bit count", rebuild, 0, 250, 2, 0xFFFF},
        {"64-bit count", rebuild, 0, 0x1'0000'0000ull, 2, 0xFFFF},
        {"one below the 64-bit count", rebuild, 0, 0xFFFF'FFFEull, 2, 0xFFFF},
        {"large controller, byte index", rebuild, 256, 250, 2, 0xFFFF},
        {"large controller, per-drive array", {{"rebuild", {"ctrl0.d2"}}, {"rebuilding", "ctrl0.d2"},
                                               {"rebuild_by_array", true}}, 256, 250, 0xFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json progress = c.progress;
        progress["blocks_left"] = c.blocksLeft;
        nlohmann::json controller = nlohmann::json::object();
        // Only the large cases describe info, raising the count to 256; otherwise the model's own
        // 128 holds.
        if (c.maxDrives != 0) controller["info"] = {{"max_physical_drives", c.maxDrives}};
        sim::Machine::Use(WithLogicalDrive({{"status", 5}, {"progress", progress}}, controller));
        // 8192 bytes is more than the 3584 of the 128-drive layout, so the larger layout's arrays
        // fit in the reply.
        const std::vector<uint8_t> r = Sense(0x12, 0, 8192);
        EXPECT_EQ(r[0], 5);
        // The field at 1020 reads 3584 for the 128-drive layout; at 256 drives it grows by 3*32 +
        // 2*256 + 256, to 4448.
        EXPECT_EQ(GetLe(r, 1020, 4), c.maxDrives > 128 ? 3584u + 3 * 32 + 2 * 256 + 256 : 3584u);
        // Worked example: 0x1'0000'0000 gives 0xFFFFFFFF at 421 and the full count at 988, while
        // 250 stays at 421 and 988 reads 0.
        if (c.blocksLeft >= 0xFFFF'FFFFull) {
            EXPECT_EQ(GetLe(r, 421, 4), 0xFFFF'FFFFull);
            EXPECT_EQ(GetLe(r, 988, 8), c.blocksLeft);
        } else {
            EXPECT_EQ(GetLe(r, 421, 4), c.blocksLeft);
            EXPECT_EQ(GetLe(r, 988, 8), 0u);
        }
        EXPECT_EQ(r[987], c.byteIndex);
        EXPECT_EQ(GetLe(r, 1002, 2), c.wordIndex);
        EXPECT_GE(GetLe(r, 1044, 4), 1052u);
        // The large layout's bitmap is a 32-byte area whose offset sits at 1006, and its per-drive
        // array is 256 bytes whose offset sits at 1016. Each ASSERT keeps the reads inside the
        // record.
        if (c.maxDrives > 128) {
            const size_t map = GetLe(r, 1006, 2);
            ASSERT_LE(map + 32, r.size());
            EXPECT_TRUE(Bit(r, map, 2));
            // Bit 3 is set only when d3 is in the rebuild list too, which it is not in the
            // per-drive-array case.
            EXPECT_EQ(Bit(r, map, 3), c.progress["rebuild"].size() == 2);
            const size_t perDrive = GetLe(r, 1016, 2);
            ASSERT_LE(perDrive + 256, r.size());
            EXPECT_EQ(r[perDrive + 2], c.progress.value("rebuild_by_array", false) ? 1 : 0);
        } else {
            // The small layout keeps its bitmaps at the fixed places 811 and 490 and leaves the
            // per-drive offset at 0.
            EXPECT_TRUE(Bit(r, 811, 2));
            EXPECT_TRUE(Bit(r, 811, 3));
            EXPECT_TRUE(Bit(r, 490, 3));
            EXPECT_EQ(GetLe(r, 1016, 2), 0u);
        }
    }
}

TEST_F(ControllerProgress, FlagsOfTheStatusRecord)
{
    // Each progress field lands at its own fixed byte: missing_drives as two bytes at 5,
    // spare_flags at 498, encryption at 1026 and data_keys at 1051. The three true flags show up
    // in the bytes checked at 535, 537 and 1027.
    sim::Machine::Use(WithLogicalDrive({{"progress",
                                  {{"missing_drives", 2}, {"spare_flags", 0xC1}, {"encryption", 0x2B},
                                   {"data_keys", 0x0B}, {"path_failure", true}, {"media_exchange_ready", true},
                                   {"expand_failed", true}}}}));
    // 3584 bytes is the whole of the 128-drive layout.
    const std::vector<uint8_t> r = Sense(0x12, 0, 3584);
    EXPECT_EQ(GetLe(r, 5, 2), 2u);
    EXPECT_EQ(r[498], 0xC1);
    EXPECT_EQ(r[535], 1);
    EXPECT_EQ(r[537], 1);
    EXPECT_EQ(r[1026], 0x2B);
    EXPECT_EQ(r[1027], 0x02);
    EXPECT_EQ(r[1051], 0x0B);
    // An idle drive of the built-in machine names no drive under rebuild.
    const std::vector<uint8_t> idle = Sense(0x12, 1, 3584);
    EXPECT_EQ(idle[0], 0);
    EXPECT_EQ(idle[987], 0xFF);
    EXPECT_EQ(GetLe(idle, 1002, 2), 0xFFFFu);
}

TEST_F(ControllerProgress, AdvancingFinishesTheWork)
{
    // surfaceFlags seeds the surface record, and finishedFlags is what its first flags entry must
    // read once the work is done: 0x0208 becomes 0x0009 for parity initialisation, and 0 stays 0
    // otherwise.
    struct Case {
        uint8_t status;
        uint16_t surfaceFlags;
        uint16_t finishedFlags;
    } const cases[] = {
        {5, 0, 0},            // rebuild
        {10, 0, 0},           // expansion
        {18, 0x0208, 0x0009}, // parity initialisation: completed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        sim::Machine::Use(WithLogicalDrive({{"status", c.status},
                                     {"progress", {{"blocks_left", 1000},
                                                   {"rebuild", {"ctrl0.d1"}},
                                                   {"rebuilding", "ctrl0.d1"},
                                                   {"surface", {{"flags", c.surfaceFlags}}}}}}));
        // 400 of the 1000 blocks leaves 600, with the status unchanged.
        Controller().Progress().Advance(0, 400);
        std::vector<uint8_t> r = Sense(0x12, 0, 3584);
        EXPECT_EQ(r[0], c.status);
        EXPECT_EQ(GetLe(r, 421, 4), 600u);
        // 4000 is more than the 600 left, so the count stops at 0. The status clears to 0, bit 1
        // of the bitmap at 811 clears, and the byte index goes back to 0xFF.
        Controller().Progress().Advance(0, 4000);
        r = Sense(0x12, 0, 3584);
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(GetLe(r, 421, 4), 0u);
        EXPECT_FALSE(Bit(r, 811, 1));
        EXPECT_EQ(r[987], 0xFF);
        // In the surface record the field at 1394 holds the offset of a 2-byte-per-drive flags
        // array, and entry 0 is this drive.
        const std::vector<uint8_t> surface = Sense(0x70, 0, 7168);
        EXPECT_EQ(GetLe(surface, GetLe(surface, 1394, 4), 2), c.finishedFlags);
    }
    // A drive with no work left keeps its status; an unknown number is ignored.
    sim::Machine::Use(WithLogicalDrive({{"status", 1}}));
    Controller().Progress().Advance(0, 1);
    Controller().Progress().Advance(77, 1);
    EXPECT_EQ(Sense(0x12, 0, 3584)[0], 1);
}

TEST_F(ControllerProgress, SurfaceRecordHoldsLegacyAndExtendedArrays)
{
    nlohmann::json overlay = WithLogicalDrive({{"progress", {{"surface", {{"flags", 0x0238},
                                                                         {"pass_time", 3600},
                                                                         {"pass_count", 7},
                                                                         {"blocks_reassigned", 12},
                                                                         {"parity_percent", 40}}}}}});
    // A second logical drive, numbered 40, shows that the extended arrays are indexed by drive
    // number.
    overlay["storage"]["adapters"][0]["logical_drives"].push_back(
        {{"id", "ctrl0.ld1"}, {"number", 40}, {"progress", {{"surface", {{"flags", 0x10}, {"pass_count", 9}}}}}});
    sim::Machine::Use(overlay);
    const std::vector<uint8_t> r = Sense(0x70, 0, 7168);
    EXPECT_GT(GetLe(r, 1430, 4), 1442u);
    // The field at 1426 reads 64, and the value at 1430 exceeds 1442, the last offset field read
    // below.
    EXPECT_EQ(GetLe(r, 1426, 2), 64u);
    // The 32-drive forms hold drive 0 only.
    EXPECT_EQ(GetLe(r, 270, 4), 3600u);
    EXPECT_EQ(GetLe(r, 398, 4), 7u);
    EXPECT_EQ(GetLe(r, 590, 4), 12u);
    // 0x38 is the low byte of drive 0's flags, 0x0238.
    EXPECT_EQ(r[1230], 0x38);
    EXPECT_EQ(GetLe(r, 1390, 2), 0u);
    // The byte at 1392 holds drive 0's parity_percent of 40, while the field at 1390 reads 0.
    EXPECT_EQ(r[1392], 40);
    // entry(field, n, width) reads the 4-byte offset held at field, then width bytes at offset +
    // width * n. For example, entry(1394, 40, 2) reads two bytes at offset + 80.
    const auto entry = [&](size_t field, size_t n, size_t width) {
        return GetLe(r, GetLe(r, field, 4) + width * n, width);
    };
    EXPECT_EQ(entry(1394, 0, 2), 0x0238u);
    EXPECT_EQ(entry(1398, 0, 4), 3600u);
    EXPECT_EQ(entry(1442, 0, 1), 40u);
    // Drive 40's flags and pass count land at index 40, and its blocks_reassigned, which is never
    // given, reads 0.
    EXPECT_EQ(entry(1394, 40, 2), 0x10u);
    EXPECT_EQ(entry(1402, 40, 4), 9u);
    EXPECT_EQ(entry(1410, 40, 4), 0u);
    // The surface scan's running flag stays where it was.
    EXPECT_EQ(GetLe(r, 100, 2), 0u);
}

TEST_F(ControllerProgress, DescriptionLoadsStrictlyAndSaves)
{
    // 5000000000 is above 32 bits, so the 64-bit count takes part in the round trip. Every field
    // is given, so the saved progress must equal this object exactly.
    const nlohmann::json progress = {{"blocks_left", 5000000000ull},
                                     {"rebuilding", "ctrl0.d1"},
                                     {"rebuild", {"ctrl0.d1"}},
                                     {"rebuild_by_array", true},
                                     {"missing_drives", 1},
                                     {"spare_flags", 64},
                                     {"encryption", 1},
                                     {"data_keys", 3},
                                     {"path_failure", true},
                                     {"media_exchange_ready", false},
                                     {"expand_failed", true},
                                     {"surface",
                                      {{"flags", 8}, {"pass_time", 1}, {"pass_count", 2},
                                       {"blocks_reassigned", 3}, {"parity_percent", 4}}}};
    sim::Machine::Use(WithLogicalDrive({{"status", 5}, {"progress", progress}}));
    const nlohmann::json saved = sim::Machine::Current().Save();
    EXPECT_EQ(saved["storage"]["adapters"][0]["logical_drives"][0]["progress"], progress);
    // A base drive with no progress writes no progress key.
    EXPECT_FALSE(saved["storage"]["adapters"][0]["logical_drives"][1].contains("progress"));
    sim::Machine::Use(saved);
    EXPECT_EQ(sim::Machine::Current().Save(), saved);

    // rebuilding must name a drive of this controller, and a rebuild entry must be a drive rather
    // than a logical drive (index 1 fails while index 0 passes). Surface flags must fit in 16
    // bits, and a misspelt key is refused by name.
    const struct {
        nlohmann::json progress;
        const char* error;
    } cases[] = {
        {{{"rebuilding", "hba0.d0"}}, "progress/rebuilding: expected the id of a drive"},
        {{{"rebuild", {"ctrl0.d0", "ctrl0.ld1"}}}, "progress/rebuild/1: expected the id of a drive"},
        {{{"surface", {{"flags", 65536}}}}, "flags: expected a whole number from 0 to 65535"},
        {{{"spare_flag", 1}}, "spare_flag"},
    };
    for (const auto& c : cases) {
        // LoadError returns the load's message, which is matched here with find.
        const std::string error = LoadError(WithLogicalDrive({{"progress", c.progress}}));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
} // namespace simtest
