// The surface-analysis step of the logical-drive read over crafted surface
// status records, in the legacy (32 logical drives) and the extended
// layouts: parity-initialisation state and percentage, uncorrected errors
// and the pass counters.
#include "logicalDriveTree.h"

#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"

namespace ldtest {
namespace {

using Operations::ReadLogicalDriveInfo;

// Record length; the extended arrays end at 3008, well inside it.
constexpr std::size_t kSurfaceLength = 7168;
// Entries in each extended array, written as the count word at 1426, so drives 0 to 63 have an
// entry.
constexpr uint16_t kCount = 64;
// The extended arrays lie back to back. Flags start at 2048 (2 bytes each). Pass times start at
// 2176, pass counts at 2432 and reassigned counts at 2688 (4 bytes each). Percentages start at
// 2944 (1 byte each).
constexpr std::size_t kFlagsAt = 2048;
constexpr std::size_t kTimesAt = kFlagsAt + 2 * kCount;
constexpr std::size_t kCountsAt = kTimesAt + 4 * kCount;
constexpr std::size_t kReassignedAt = kCountsAt + 4 * kCount;
constexpr std::size_t kPercentAt = kReassignedAt + 4 * kCount;

// One drive's values. Surface writes each field where the layout puts it; percent is written only
// in the extended layout.
struct Entry {
    uint16_t flags = 0;
    uint32_t passTime = 0;
    uint32_t passCount = 0;
    uint32_t reassigned = 0;
    uint8_t percent = 0;
};

enum class Layout {
    Legacy,          // 32 drives, byte flags
    WordFlags,       // u16 flags behind 1394, legacy counters and percentage
    Extended,        // every extended array
};

// A surface record holding one drive's entry in the layout.
Record Surface(Layout layout, uint16_t number, const Entry& e, uint16_t legacyParityDrive = 0xFFFF,
               uint8_t legacyPercent = 0)
{
    Record r(kSurfaceLength);
    // The legacy parity drive word at 1390 and its percentage at 1392 go into every layout; the
    // default FFFFh matches no drive number used here.
    r.le(1390, legacyParityDrive, 2).u8(1392, legacyPercent);
    if (layout == Layout::Legacy) {
        // The legacy layout has slots only for drives 0 to 31: byte flags at 1230 and 4-byte
        // counters at 270, 398 and 590. A higher number leaves every field zero.
        if (number < 32) {
            r.u8(1230 + number, static_cast<uint8_t>(e.flags))
                .le(270 + 4 * number, e.passTime, 4)
                .le(398 + 4 * number, e.passCount, 4)
                .le(590 + 4 * number, e.reassigned, 4);
        }
        return r;
    }
    // Both word-flag layouts store the entry count at 1426 and the 32-bit offset of the flags
    // array at 1394. The drive's flags word goes at its index in that array.
    r.le(1426, kCount, 2).le(1394, kFlagsAt, 4).le(kFlagsAt + 2 * number, e.flags, 2);
    if (layout == Layout::WordFlags) {
        // The value at 1430 is 1398 here and 1446 for Extended, the end of the last offset field
        // at 1442. The WordFlags cases expect the legacy counters and percentage.
        r.le(1430, 1398, 4);
        if (number < 32) {
            r.le(270 + 4 * number, e.passTime, 4)
                .le(398 + 4 * number, e.passCount, 4)
                .le(590 + 4 * number, e.reassigned, 4);
        }
        return r;
    }
    r.le(1430, 1446, 4)
        .le(1398, kTimesAt, 4)
        .le(1402, kCountsAt, 4)
        .le(1410, kReassignedAt, 4)
        .le(1442, kPercentAt, 4)
        .le(kTimesAt + 4 * number, e.passTime, 4)
        .le(kCountsAt + 4 * number, e.passCount, 4)
        .le(kReassignedAt + 4 * number, e.reassigned, 4)
        .u8(kPercentAt + number, e.percent);
    return r;
}

class SurfaceAnalysis : public LogicalDriveTree {
protected:
    void Publish(const Record& surface)
    {
        ReadLogicalDriveInfo::publishSurfaceAnalysisAttributes(*driveDevice_, surface.view());
    }
};

// Every attribute the step may publish; tests set each to stale first, to see that it is rewritten
// or removed.
const char* const kSurfaceNames[] = {
    ATTR_NAME_PARITY_INITIALIZATION_STATUS,       ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME,
    ATTR_NAME_SURFACE_ANALYSIS_PASS_COUNT,        ATTR_NAME_SURFACE_ANALYSIS_BLOCKS_REASSIGNED,
    ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR, ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE};

// With the 0x08 bit set, 0x08 alone reads as completed, 0x0C as not started and 0x0B as failed.
// 0x0208 and 0x88 read as in progress, but only 0x0208 gives a percentage. Bit 0x10 is an error in
// the previous pass, 0x20 in the current one, and both give both passes. Without 0x08, no parity
// state or percentage is published.
TEST_F(SurfaceAnalysis, FlagsCountersAndPercentageInEveryLayout)
{
    struct Case {
        const char* name;
        Layout layout;
        uint16_t number;
        Entry entry;
        uint16_t legacyParityDrive;
        Expected expected;
    };
    // Flags 0x08 with a pass time of 3600, a pass count of 7 and 12 reassigned blocks, used for
    // drives that must get none of them.
    const Entry counters{0x08, 3600, 7, 12, 0};
    const Case cases[] = {
        {"failure wins over completion", Layout::Extended, 2, {0x0B, 1, 2, 3, 0}, 0xFFFF,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, ATTR_VALUE_PARITY_INITIALIZATION_STATUS_FAILED},
          {ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR, ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_NONE},
          {ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME, "1"},
          {ATTR_NAME_SURFACE_ANALYSIS_PASS_COUNT, "2"},
          {ATTR_NAME_SURFACE_ANALYSIS_BLOCKS_REASSIGNED, "3"}}},
        {"in progress with the extended percentage", Layout::Extended, 40, {0x0208, 0, 0, 0, 37}, 40,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, ATTR_VALUE_PARITY_INITIALIZATION_STATUS_IN_PROGRESS},
          {ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE, "37"}}},
        {"in progress without a percentage", Layout::Extended, 2, {0x88, 0, 0, 0, 37}, 2,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, ATTR_VALUE_PARITY_INITIALIZATION_STATUS_IN_PROGRESS},
          {ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE, nullptr}}},
        {"valid bits alone read as completed", Layout::Extended, 2, {0x08, 0, 0, 0, 0}, 0xFFFF,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, ATTR_VALUE_PARITY_INITIALIZATION_STATUS_COMPLETED}}},
        {"not started", Layout::Extended, 2, {0x0C, 0, 0, 0, 0}, 0xFFFF,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, ATTR_VALUE_PARITY_INITIALIZATION_STATUS_NOT_STARTED}}},
        {"no valid bit: errors and counters only", Layout::Extended, 2, {0x0231, 5, 6, 7, 50}, 0xFFFF,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, nullptr},
          {ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE, nullptr},
          {ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR, ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_BOTH_PASSES},
          {ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME, "5"}}},
        {"error in the current pass", Layout::Extended, 2, {0x20, 0, 0, 0, 0}, 0xFFFF,
         {{ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR, ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_CURRENT_PASS}}},
        {"legacy: byte flags and counters", Layout::Legacy, 2, {0x18, 3600, 7, 12, 0}, 0xFFFF,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, ATTR_VALUE_PARITY_INITIALIZATION_STATUS_COMPLETED},
          {ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR, ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_PREVIOUS_PASS},
          {ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME, "3600"},
          {ATTR_NAME_SURFACE_ANALYSIS_PASS_COUNT, "7"},
          {ATTR_NAME_SURFACE_ANALYSIS_BLOCKS_REASSIGNED, "12"}}},
        {"legacy percentage of the drive named", Layout::WordFlags, 2, {0x0208, 0, 0, 0, 0}, 2,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, ATTR_VALUE_PARITY_INITIALIZATION_STATUS_IN_PROGRESS},
          {ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE, "40"}}},
        {"legacy percentage of another drive", Layout::WordFlags, 2, {0x0208, 0, 0, 0, 0}, 5,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, ATTR_VALUE_PARITY_INITIALIZATION_STATUS_IN_PROGRESS},
          {ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE, nullptr}}},
        {"legacy: a drive beyond 32 has no entries", Layout::Legacy, 40, counters, 0xFFFF,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, nullptr},
          {ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR, nullptr},
          {ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME, nullptr}}},
        {"extended: a drive beyond the count has no entries", Layout::Extended, kCount, counters, 0xFFFF,
         {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, nullptr}, {ATTR_NAME_SURFACE_ANALYSIS_PASS_COUNT, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(64, 128, c.number);
        OnDrive(ATTR_NAME_RAID, "ATTR_VALUE_RAID_5");
        for (const char* name : kSurfaceNames) OnDrive(name, "stale");
        // For drive number kCount, the entry goes to slot 0, so drive 64, past the 64 entries, has
        // nothing of its own. The legacy percentage 40 shows up only in the WordFlags case whose
        // legacy parity drive is the drive itself.
        Publish(Surface(c.layout, c.number == kCount ? 0 : c.number, c.entry, c.legacyParityDrive, 40));
        // Whatever the case, no attribute keeps its stale value.
        for (const char* name : kSurfaceNames) {
            EXPECT_NE(Attr(name), "stale") << name;
        }
        ExpectAttributes(*drive_, c.expected);
    }
}

TEST_F(SurfaceAnalysis, NoneForStripedOrFailedDrives)
{
    const struct {
        const char* raid;
        const char* status;
    } cases[] = {{ATTR_VALUE_RAID_0, ATTR_VALUE_STATUS_OK}, {"ATTR_VALUE_RAID_1", ATTR_VALUE_STATUS_FAILED}};
    // RAID 0 with an OK status, and RAID 1 with a failed status, publish nothing even with every
    // flag set, and their stale values are removed.
    for (const auto& c : cases) {
        Build(32, 128, 1);
        OnDrive(ATTR_NAME_RAID, c.raid);
        OnDrive(ATTR_NAME_STATUS, c.status);
        for (const char* name : kSurfaceNames) OnDrive(name, "stale");
        Publish(Surface(Layout::Extended, 1, {0x3B, 1, 2, 3, 4}));
        for (const char* name : kSurfaceNames) {
            EXPECT_FALSE(Has(name)) << c.raid << " " << name;
        }
    }
}

TEST_F(SurfaceAnalysis, OffsetsOutsideTheReplyReadAsAbsent)
{
    Build(64, 128, 3);
    OnDrive(ATTR_NAME_RAID, "ATTR_VALUE_RAID_6");
    Record r = Surface(Layout::Extended, 3, {0x0208, 9, 9, 9, 50});
    // Pass counts and percentages behind the end of the reply; the flags' array
    // runs past it.
    r.le(1402, 0xFFFFFF00u, 4).le(1442, kSurfaceLength - 2, 4).le(1394, kSurfaceLength - 4, 4);
    Publish(r);
    // Pass counts at 0xFFFFFF00, the percentage at 7166 + 3 and the flags word at 7164 + 6 all lie
    // past the 7168 bytes, so they read as absent. The pass time at its own offset still reads 9.
    ExpectAttributes(*drive_, {{ATTR_NAME_PARITY_INITIALIZATION_STATUS, nullptr},
                               {ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE, nullptr},
                               {ATTR_NAME_SURFACE_ANALYSIS_PASS_COUNT, nullptr},
                               {ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME, "9"}});
    // A reply that ends inside the fixed part.
    Build(64, 128, 3);
    OnDrive(ATTR_NAME_RAID, "ATTR_VALUE_RAID_6");
    // 260 bytes end before the first counter at 270 and before every offset field, so nothing is
    // published.
    ReadLogicalDriveInfo::publishSurfaceAnalysisAttributes(*driveDevice_, r.view(260));
    for (const char* name : kSurfaceNames) {
        EXPECT_FALSE(Has(name)) << name;
    }
}

} // namespace
} // namespace ldtest
