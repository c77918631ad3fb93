// The expand and rebuild progress read over crafted status records: the
// states that publish progress, 32- and 64-bit blocks-left fields, the
// fault-tolerance share of a rebuild, a failed read and the filter.
#include "recordController.h"

#include "storage_library/operations/arrayInfo/readExpandRebuildInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace array_info_test {
namespace {

using Operations::ReadExpandRebuildInfo;

// The five progress attributes. Every case checks all five, so any of them missing from a case's
// expected list must end up absent, not merely unchanged.
constexpr const char* kProgress[] = {
    ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, ATTR_NAME_EXPAND_PERCENT_COMPLETE,
    ATTR_NAME_REBUILD_PERCENT_COMPLETE, ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE};

struct ProgressCase {
    const char* name;
    // Served as the sense-logical-drive-status reply for logical drive 300, the drive each case
    // reads.
    Record status;
    std::vector<std::pair<const char*, const char*>> drive; // attributes the logical-drive read left
    std::vector<std::pair<const char*, const char*>> expected; // published; the other progress attributes absent
};

// The status texts of the codes these cases use.
const std::map<uint8_t, std::string> kStatusTexts = {
    {0, "ATTR_VALUE_STATUS_OK"},
    {4, "ATTR_VALUE_STATUS_READY_FOR_RECOVERY"},
    {5, "ATTR_VALUE_STATUS_RECOVERING"},
    {10, "ATTR_VALUE_STATUS_EXPANDING"},
    {12, "ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION"},
    {22, "ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION"},
    {23, "ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING"},
};

// Builds a status reply with the 32-bit blocks-left count at 421 and the 64-bit one at 988, and
// sets one bit per rebuilding drive index in the bitmap that starts at byte 811.
Record Progress(uint8_t code, uint64_t left32, uint64_t left64 = 0, std::vector<uint16_t> rebuilding = {})
{
    Record r = Status(code);
    r.le(421, left32, 4).le(988, left64, 8);
    // ORs into the byte already there, so indices that share a byte all stay set. For example, {1,
    // 2, 3} gives byte 811 the value 0x0E, and index 9 sets bit 1 of byte 812.
    for (uint16_t i : rebuilding) r.u8(811 + i / 8, static_cast<uint8_t>(r.bytes[811 + i / 8] | (1u << (i % 8))));
    return r;
}

TEST(ExpandRebuildProgress, StatesPublishTheirProgress)
{
    // Rebuild percent is (blocks per drive − left) / blocks per drive: 250 left of 1000 gives 75%.
    // The fault-tolerance share fits (fault-tolerance drives − rebuilding drives + fraction done)
    // / fault-tolerance drives: (2 − 1 + 0.75) / 2 = 87.5% and (2 − 2 + 0.4) / 2 = 20%. Expand
    // percent uses useable blocks instead: 500 left of 2000 gives 75%. A saturated 32-bit count
    // with a zero 64-bit field stays 4294967295, half of 8589934590. More left than the drive has
    // gives 0%, not a negative value.
    const ProgressCase cases[] = {
        {"rebuild",
         Progress(5, 250, 0, {3}),
         {{ATTR_NAME_BLOCKS_PER_DRIVE, "1000"}, {ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE, "2"}},
         {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "75.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "250"},
          {ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE, "87.500000"}}},
        {"rebuild with two drives to go",
         Progress(5, 600, 0, {3, 9}),
         {{ATTR_NAME_BLOCKS_PER_DRIVE, "1000"}, {ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE, "2"}},
         {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "40.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "600"},
          {ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE, "20.000000"}}},
        {"no fault-tolerance drives",
         Progress(5, 250, 0, {3}),
         {{ATTR_NAME_BLOCKS_PER_DRIVE, "1000"}},
         {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "75.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "250"}}},
        {"more drives rebuilding than the fault tolerance",
         Progress(5, 250, 0, {1, 2, 3}),
         {{ATTR_NAME_BLOCKS_PER_DRIVE, "1000"}, {ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE, "2"}},
         {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "75.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "250"}}},
        {"saturated 32-bit field without a 64-bit one",
         Progress(5, 0xFFFFFFFFu, 0),
         {{ATTR_NAME_BLOCKS_PER_DRIVE, "8589934590"}},
         {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "50.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "4294967295"}}},
        {"64-bit blocks left",
         Progress(5, 0xFFFFFFFFu, 6000000000ull),
         {{ATTR_NAME_BLOCKS_PER_DRIVE, "8000000000"}},
         {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "25.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "6000000000"}}},
        {"64-bit field ignored below saturation",
         Progress(5, 500, 6000000000ull),
         {{ATTR_NAME_BLOCKS_PER_DRIVE, "1000"}},
         {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "50.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "500"}}},
        {"rebuild of a drive without a size",
         Progress(5, 250),
         {},
         {{ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "250"}}},
        {"more blocks left than the drive has",
         Progress(5, 2000),
         {{ATTR_NAME_BLOCKS_PER_DRIVE, "1000"}},
         {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "0.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "2000"}}},
        {"ready for recovery", Progress(4, 250), {{ATTR_NAME_BLOCKS_PER_DRIVE, "1000"}},
         {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "0.000000"}}},
        {"expanding", Progress(10, 500), {{ATTR_NAME_USEABLE_BLOCKS, "2000"}, {ATTR_NAME_BLOCKS_PER_DRIVE, "1000"}},
         {{ATTR_NAME_EXPAND_PERCENT_COMPLETE, "75.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, "500"}}},
        {"encryption migration", Progress(22, 1500), {{ATTR_NAME_USEABLE_BLOCKS, "2000"}},
         {{ATTR_NAME_EXPAND_PERCENT_COMPLETE, "25.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, "1500"}}},
        {"rekeying", Progress(23, 0), {{ATTR_NAME_USEABLE_BLOCKS, "2000"}},
         {{ATTR_NAME_EXPAND_PERCENT_COMPLETE, "100.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, "0"}}},
        {"queued for expansion", Progress(12, 500), {{ATTR_NAME_USEABLE_BLOCKS, "2000"}},
         {{ATTR_NAME_EXPAND_PERCENT_COMPLETE, "0.000000"}}},
        {"ok", Progress(0, 500), {{ATTR_NAME_USEABLE_BLOCKS, "2000"}, {ATTR_NAME_BLOCKS_PER_DRIVE, "1000"}}, {}},
    };
    // Each case gets a fresh controller and drive, so sends and attributes don't carry over
    // between cases.
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordController controller;
        controller.status[300] = c.status.bytes;
        Schema::LogicalDrive drive(300, "");
        for (const auto& [name, value] : c.drive) drive.setAttribute(Core::AttributePair(name, value));
        // Left from an earlier read: deleted unless published again.
        for (const char* name : kProgress) drive.setAttribute(Core::AttributePair(name, "stale"));

        // Reads through the controller passed in, not through a device tree, so no tree is built
        // here.
        const Core::OperationReturn result = ReadExpandRebuildInfo::readProgress(drive, controller);
        EXPECT_TRUE(result.isSuccess());
        // Exactly one command is sent: sense logical drive status (12h) for drive number 300.
        ASSERT_EQ(controller.sent.size(), 1u);
        EXPECT_EQ(controller.sent[0], std::make_pair(uint8_t{0x12}, uint16_t{300}));
        // The status text comes from the code in byte 0 of the reply, whatever progress is
        // published.
        EXPECT_EQ(drive.getAttributeString(ATTR_NAME_STATUS), kStatusTexts.at(c.status.bytes[0]));
        // The drive and the returned result must agree on every progress attribute, including
        // which ones are absent.
        for (const char* name : kProgress) {
            std::string expected = "(absent)";
            for (const auto& [n, v] : c.expected) {
                if (std::string(n) == name) expected = v;
            }
            EXPECT_EQ(drive.hasAttribute(name) ? drive.getAttributeString(name) : "(absent)", expected) << name;
            EXPECT_EQ(result.hasAttribute(name) ? result.getAttributeString(name) : "(absent)", expected) << name;
        }
    }
}

// The controller copies no more than the record holds and reports that count back, so a cut record
// reaches readProgress as a short reply.
TEST(ExpandRebuildProgress, OnlyTheBytesReceivedAreRead)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> reply;
        const char* status; // the drive's status afterwards (FAILED before)
        std::vector<std::pair<const char*, const char*>> expected;
    };
    // Keeps the first length bytes; the length must not exceed the record's size.
    auto cut = [](const Record& record, std::size_t length) {
        return std::vector<uint8_t>(record.bytes.begin(), record.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    };
    // The 32-bit count fills bytes 421 to 424, so a reply needs 425 bytes to publish it; 424 stops
    // one byte short. With 992 bytes the 64-bit field (988 to 995) is incomplete, so the saturated
    // 32-bit value is used: 4294967295 left of 2000 useable blocks gives 0%.
    const Case cases[] = {
        {"no byte", {}, "ATTR_VALUE_STATUS_FAILED", {}},
        {"the status byte only", cut(Progress(5, 0), 1), "ATTR_VALUE_STATUS_RECOVERING", {}},
        {"ends before the blocks-left count", cut(Progress(5, 0), 400), "ATTR_VALUE_STATUS_RECOVERING", {}},
        {"ends inside the blocks-left count", cut(Progress(10, 0), 424), "ATTR_VALUE_STATUS_EXPANDING", {}},
        {"ends after the 32-bit count", cut(Progress(5, 250), 425), "ATTR_VALUE_STATUS_RECOVERING",
         {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "75.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "250"}}},
        {"saturated count without the 64-bit field", cut(Progress(10, 0xFFFFFFFFu, 0), 992),
         "ATTR_VALUE_STATUS_EXPANDING",
         {{ATTR_NAME_EXPAND_PERCENT_COMPLETE, "0.000000"}, {ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, "4294967295"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordController controller;
        // An empty vector is still a record, so the send succeeds with zero bytes instead of
        // failing.
        controller.status[300] = c.reply;
        Schema::LogicalDrive drive(300, "");
        // FAILED is preset so the cases show when the status byte was read: with no byte it stays
        // FAILED.
        drive.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_FAILED"));
        drive.setAttribute(Core::AttributePair(ATTR_NAME_BLOCKS_PER_DRIVE, "1000"));
        drive.setAttribute(Core::AttributePair(ATTR_NAME_USEABLE_BLOCKS, "2000"));
        const Core::OperationReturn result = ReadExpandRebuildInfo::readProgress(drive, controller);
        EXPECT_TRUE(result.isSuccess());
        EXPECT_EQ(drive.getAttributeString(ATTR_NAME_STATUS), c.status);
        for (const char* name : kProgress) {
            std::string expected = "(absent)";
            for (const auto& [n, v] : c.expected) {
                if (std::string(n) == name) expected = v;
            }
            EXPECT_EQ(drive.hasAttribute(name) ? drive.getAttributeString(name) : "(absent)", expected) << name;
        }
    }
}

// With no record for drive 1, send sets low-level status 5 and returns false.
TEST(ExpandRebuildProgress, AFailedReadLeavesTheProgressDeletedAndTheStatusAsItWas)
{
    RecordController controller; // no record: the command fails
    Schema::LogicalDrive drive(1, "");
    // RECOVERING is set as the status and a blocks-left value is planted, to show that the status
    // is kept and the progress is deleted.
    drive.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_RECOVERING));
    drive.setAttribute(Core::AttributePair(ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "10"));
    const Core::OperationReturn result = ReadExpandRebuildInfo::readProgress(drive, controller);
    // The failure's low-level status is passed back on the result.
    EXPECT_FALSE(result.isSuccess());
    EXPECT_TRUE(result.hasAttribute(ATTR_NAME_LOW_LEVEL_STATUS));
    EXPECT_EQ(drive.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_RECOVERING);
    EXPECT_FALSE(drive.hasAttribute(ATTR_NAME_BLOCKS_LEFT_TO_REBUILD));
}

// Checks the operation's name, its phase flags and its filter.
TEST(ExpandRebuildProgress, OfferedOnlyOnDrivesMarkedExpandingOrRebuilding)
{
    struct Case {
        std::vector<const char*> attributes;
        bool available;
    };
    const char* S = ATTR_NAME_STATUS;
    const char* B = ATTR_NAME_BLOCKS_PER_DRIVE;
    const char* U = ATTR_NAME_USEABLE_BLOCKS;
    // Availability needs status, blocks per drive, useable blocks and a blocks-left attribute.
    // Each unavailable case lacks exactly one of these.
    const Case cases[] = {
        {{S, B, U, ATTR_NAME_BLOCKS_LEFT_TO_REBUILD}, true},
        {{S, B, U, ATTR_NAME_BLOCKS_LEFT_TO_EXPAND}, true},
        {{S, B, U}, false},
        {{B, U, ATTR_NAME_BLOCKS_LEFT_TO_EXPAND}, false},
        {{S, U, ATTR_NAME_BLOCKS_LEFT_TO_EXPAND}, false},
        {{S, B, ATTR_NAME_BLOCKS_LEFT_TO_REBUILD}, false},
    };
    ReadExpandRebuildInfo operation;
    EXPECT_EQ(operation.getName(), OPERATION_READ_EXPAND_REBUILD_INFO);
    EXPECT_EQ(operation.getPhaseFlags(), 0);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        Core::DevicePtr drive(new Schema::LogicalDrive(0, ""));
        // Every value is "1", so the cases differ only in which attributes exist.
        for (const char* name : cases[k].attributes) drive->setAttribute(Core::AttributePair(name, "1"));
        const Core::FilterReturn verdict = operation.getFilter()->filter(drive);
        EXPECT_EQ(verdict.isAvailable(), cases[k].available) << k;
        if (!cases[k].available) {
            // Each unavailable drive is reported as not applicable, whichever attribute it lacks.
            EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
                      ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        }
    }
}

} // namespace
} // namespace array_info_test
