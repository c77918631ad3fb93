// The status steps of the logical-drive read over crafted status records:
// status, progress of a rebuild, an expansion or a parity initialisation in
// the 32- and 64-bit fields, the drives marked as rebuilding or waiting,
// encryption, path, media-exchange and spare flags, and replies cut short.
#include "logicalDriveTree.h"

#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

namespace ldtest {
namespace {

using Operations::ReadLogicalDriveInfo;

// Length of the fixed status record that Status builds; the rebuild test places the extended
// rebuild map and the per-drive array right behind it, at 3584 and 3648.
constexpr std::size_t kStatusLength = 3584;
// Status codes written to byte 0. In the cases, kReadyForRecovery and kRecovering report rebuild
// progress. kExpanding, kQueuedForExpansion, kEncryptionMigration and kRekeying report expansion
// progress. kRpiInProgress reports the parity-initialisation percentage, and kOk reports none of
// these.
constexpr uint8_t kOk = 0;
constexpr uint8_t kReadyForRecovery = 4;
constexpr uint8_t kRecovering = 5;
constexpr uint8_t kExpanding = 10;
constexpr uint8_t kQueuedForExpansion = 12;
constexpr uint8_t kRpiInProgress = 18;
constexpr uint8_t kEncryptionMigration = 22;
constexpr uint8_t kRekeying = 23;

// Fixture that feeds a crafted status reply to the logical drive built by LogicalDriveTree and
// reads back the attributes it publishes.
class LogicalDriveStatus : public LogicalDriveTree {
protected:
    void SetUp() override
    {
        LogicalDriveTree::SetUp();
        // Neither the SSD-caching rule nor the controller's options apply
        // unless a test asks for them.
        OnController(ATTR_NAME_SSD_CACHING_SUPPORTED, "ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE");
    }
    void TearDown() override
    {
        // Capability flags turned on through SetCapabilityEnabled are reset here, so the
        // experimental flag of one test does not carry into the next.
        Operations::ResetCapabilityFlags();
        LogicalDriveTree::TearDown();
    }
    void Publish(const Record& status) { Publish(status.view()); }
    // Runs both publishing steps over the same bytes, status first and spare flags second. One
    // record therefore drives the status, the progress, the drive marks and the spare flags at
    // byte 498.
    void Publish(Schema::ReplyBytes status)
    {
        ReadLogicalDriveInfo::publishStatusAttributes(*driveDevice_, status);
        ReadLogicalDriveInfo::publishSpareStatusAttributes(*driveDevice_, status);
    }
};

// Builds a zeroed record with the code at byte 0, a little-endian 32-bit blocks-left count at 421
// and a 64-bit one at 988. Byte 987 is set to FFh and the word at 1002 to FFFFh, so unless a test
// overwrites them no drive is named as the one being rebuilt.
Record Status(uint8_t code, uint32_t left32 = 0, uint64_t left64 = 0)
{
    Record r(kStatusLength);
    r.u8(0, code).le(421, left32, 4).le(988, left64, 8).u8(987, 0xFF).le(1002, 0xFFFF, 2);
    return r;
}

// Rebuild percent is 100 × (1 − left / blocks per drive), so 250 of 1000 gives 75. Expansion
// divides by usable blocks instead, so 5,000,000,000 of 20,000,000,000 gives 75. With the 32-bit
// field at FFFFFFFFh, a non-zero 64-bit count is used in its place: 2^32 left of 2^33 gives 50.
TEST_F(LogicalDriveStatus, ProgressFollowsTheStatus)
{
    // Every progress attribute the step may publish; each is set to stale before the case runs.
    const char* const progressNames[] = {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, ATTR_NAME_REBUILD_PERCENT_COMPLETE,
                                         ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE,
                                         ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, ATTR_NAME_EXPAND_PERCENT_COMPLETE,
                                         ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE_EXTENDED};
    struct Case {
        const char* name;
        Record status;
        // nullptr leaves the attribute unset, so there is nothing to divide by and no percentage
        // is published.
        const char* blocksPerDrive;
        const char* usableBlocks;
        Expected expected;
    };
    // A count above the divisor gives 0.000000, not a negative value (4294967295 of 1000). Queued
    // for expansion gives 0.000000 although only 7 of 400 are left. Parity initialisation divides
    // by blocks per drive: 400 of 1000 gives 60.
    const Case cases[] = {
        {"rebuild, 32-bit count", Status(kRecovering, 250), "1000", "4000",
         {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_RECOVERING},
          {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "250"},
          {ATTR_NAME_REBUILD_PERCENT_COMPLETE, "75.000000"}}},
        {"rebuild, 64-bit count", Status(kRecovering, 0xFFFFFFFF, 0x1'0000'0000ull), "8589934592", "0",
         {{ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "4294967296"}, {ATTR_NAME_REBUILD_PERCENT_COMPLETE, "50.000000"}}},
        {"rebuild, 64-bit count of zero keeps the 32-bit one", Status(kReadyForRecovery, 0xFFFFFFFF, 0), "1000", "0",
         {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_READY_FOR_RECOVERY},
          {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "4294967295"},
          {ATTR_NAME_REBUILD_PERCENT_COMPLETE, "0.000000"}}},
        {"rebuild, no blocks per drive: no percentage", Status(kRecovering, 250), nullptr, "4000",
         {{ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "250"}, {ATTR_NAME_REBUILD_PERCENT_COMPLETE, nullptr}}},
        {"expansion, 64-bit count", Status(kExpanding, 0xFFFFFFFF, 5'000'000'000ull), "1000", "20000000000",
         {{ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, "5000000000"}, {ATTR_NAME_EXPAND_PERCENT_COMPLETE, "75.000000"}}},
        {"rekeying counts as expansion", Status(kRekeying, 100), "1000", "400",
         {{ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, "100"}, {ATTR_NAME_EXPAND_PERCENT_COMPLETE, "75.000000"}}},
        {"encryption migration counts as expansion", Status(kEncryptionMigration, 400), "1000", "400",
         {{ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, "400"}, {ATTR_NAME_EXPAND_PERCENT_COMPLETE, "0.000000"}}},
        {"expansion, no usable blocks: no percentage", Status(kExpanding, 100), "1000", nullptr,
         {{ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, "100"}, {ATTR_NAME_EXPAND_PERCENT_COMPLETE, nullptr}}},
        {"queued for expansion", Status(kQueuedForExpansion, 7), "1000", "400",
         {{ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, "7"}, {ATTR_NAME_EXPAND_PERCENT_COMPLETE, "0.000000"}}},
        {"parity initialisation", Status(kRpiInProgress, 400), "1000", "4000",
         {{ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE_EXTENDED, "60.000000"}}},
        {"OK", Status(kOk, 400), "1000", "4000", {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Build runs for each case. The SSD-caching attribute is then set again, because SetUp set
        // it only on the tree built before.
        Build(32, 128);
        OnController(ATTR_NAME_SSD_CACHING_SUPPORTED, "ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE");
        // Stale progress of an earlier read goes.
        for (const char* name : progressNames) OnDrive(name, "stale");
        if (c.blocksPerDrive != nullptr) OnDrive(ATTR_NAME_BLOCKS_PER_DRIVE, c.blocksPerDrive);
        if (c.usableBlocks != nullptr) OnDrive(ATTR_NAME_USEABLE_BLOCKS, c.usableBlocks);
        Publish(c.status);
        // A progress attribute that the case does not list must be gone, so a stale value was
        // removed rather than left behind.
        for (const char* name : progressNames) {
            if (c.expected.count(name) == 0) {
                EXPECT_FALSE(Has(name)) << name << " = " << Attr(name);
            }
        }
        ExpectAttributes(*drive_, c.expected);
    }
}

// One block left of three per drive gives 100 × 2/3. The attribute holds a double, and its text
// form rounds to six decimals, 66.666667.
TEST_F(LogicalDriveStatus, ParityInitialisationPercentIsADouble)
{
    OnDrive(ATTR_NAME_BLOCKS_PER_DRIVE, "3");
    Publish(Status(kRpiInProgress, 1));
    const Core::AttributeValue value = drive_->getAttribute(ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE_EXTENDED);
    EXPECT_EQ(value.toString(), "66.666667");
    ASSERT_TRUE(value.holds<double>());
    EXPECT_DOUBLE_EQ(value.get<double>(), 200.0 / 3.0);
}

// The rebuild percent is 75 (250 of 1000) in every case. The fault-tolerance percent fits
// (tolerance − drives in the map) / tolerance × 100 + 75 / tolerance: map {3,5} with tolerance 2
// gives 37.5, map {3} with tolerance 2 gives 50 + 37.5 = 87.5, and three drives with tolerance 3
// give 25. The percent is absent when the tolerance is missing or smaller than the number of
// drives in the map.
TEST_F(LogicalDriveStatus, RebuildMarksTheDrivesAndTheFaultTolerance)
{
    struct Case {
        const char* name;
        uint16_t maxPhysicalDrives;
        std::vector<uint16_t> map;        // drives to be rebuilt
        int byteIndex;                    // byte 987; -1: FFh
        int wordIndex;                    // 16-bit at 1002; -1: FFFFh
        std::map<uint16_t, uint8_t> perDrive;  // per-drive rebuild array (large controllers)
        const char* tolerance;
        // Physical drives added before publishing, by index and status; indexes not listed have no
        // drive.
        std::map<uint16_t, const char*> before;
        // Status each drive must have afterwards. The named drive is rebuilding. Other map drives
        // that were OK wait. A drive that was not OK keeps its status, and drives outside the map
        // are untouched.
        std::map<uint16_t, const char*> after;
        const char* faultTolerancePercent;
    };
    const Case cases[] = {
        {"index byte, one drive waiting", 128, {3, 5}, 3, -1, {}, "2",
         {{3, ATTR_VALUE_STATUS_FAILED}, {5, ATTR_VALUE_STATUS_OK}, {6, ATTR_VALUE_STATUS_OK}},
         {{3, ATTR_VALUE_STATUS_REBUILDING}, {5, ATTR_VALUE_STATUS_REBUILD_WAIT}, {6, ATTR_VALUE_STATUS_OK}},
         "37.500000"},
        {"fewer drives for fault tolerance than drives in the map", 128, {3, 5}, 3, -1, {}, "1",
         {{3, ATTR_VALUE_STATUS_OK}, {5, ATTR_VALUE_STATUS_OK}},
         {{3, ATTR_VALUE_STATUS_REBUILDING}, {5, ATTR_VALUE_STATUS_REBUILD_WAIT}}, nullptr},
        {"no drives for fault tolerance", 128, {3}, 3, -1, {}, nullptr, {{3, ATTR_VALUE_STATUS_OK}},
         {{3, ATTR_VALUE_STATUS_REBUILDING}}, nullptr},
        {"a waiting drive that is not OK keeps its status", 128, {3, 5}, 3, -1, {}, "2",
         {{5, ATTR_VALUE_STATUS_FAILED}}, {{5, ATTR_VALUE_STATUS_FAILED}}, "37.500000"},
        {"one drive left of two: half the tolerance plus half the progress", 128, {3}, 3, -1, {}, "2",
         {{3, ATTR_VALUE_STATUS_OK}}, {{3, ATTR_VALUE_STATUS_REBUILDING}}, "87.500000"},
        {"index word on a large controller", 512, {300}, -1, 300, {}, "1",
         {{300, ATTR_VALUE_STATUS_OK}}, {{300, ATTR_VALUE_STATUS_REBUILDING}}, "75.000000"},
        {"per-drive rebuild array: 1 to 99 rebuild", 256, {130, 131, 132}, -1, -1,
         {{130, 1}, {131, 99}, {132, 100}}, "3",
         {{130, ATTR_VALUE_STATUS_OK}, {131, ATTR_VALUE_STATUS_OK}, {132, ATTR_VALUE_STATUS_OK}},
         {{130, ATTR_VALUE_STATUS_REBUILDING},
          {131, ATTR_VALUE_STATUS_REBUILDING},
          {132, ATTR_VALUE_STATUS_REBUILD_WAIT}},
         "25.000000"},
        {"no drive named, small controller: no per-drive array, nothing marked", 128, {3}, -1, -1, {{3, 50}}, "1",
         {{3, ATTR_VALUE_STATUS_OK}}, {{3, ATTR_VALUE_STATUS_OK}}, "75.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // maxPhysicalDrives goes to Build and also chooses, below, whether the map and the drive
        // index sit in the fixed part or behind it.
        Build(32, c.maxPhysicalDrives);
        OnController(ATTR_NAME_SSD_CACHING_SUPPORTED, "ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE");
        OnDrive(ATTR_NAME_BLOCKS_PER_DRIVE, "1000");
        if (c.tolerance != nullptr) OnDrive(ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE, c.tolerance);
        for (const auto& [index, status] : c.before) AddPhysicalDrive(index, status);
        Record r = Status(kRecovering, 250);
        // Grows the record by 1024 zero bytes. This fits the 64-byte (512-bit) extended map at
        // 3584 and the per-drive array at 3648, whose entries here reach 3648 + 132.
        r.bytes.resize(kStatusLength + 1024, 0);
        // Only a non-negative index replaces the FFh byte or FFFFh word that Status wrote.
        if (c.byteIndex >= 0) r.u8(987, static_cast<uint8_t>(c.byteIndex));
        if (c.wordIndex >= 0) r.le(1002, static_cast<uint16_t>(c.wordIndex), 2);
        // Large controllers: the extended rebuild map and the per-drive array behind the fixed part.
        const std::size_t mapAt = kStatusLength;
        const std::size_t perDriveAt = kStatusLength + 64;
        // Above 128 drives, the offsets of the extended map and of the per-drive array are written
        // as 16-bit values at 1006 and 1016. At 128 or fewer, neither offset is set.
        if (c.maxPhysicalDrives > 128) r.le(1006, mapAt, 2).le(1016, perDriveAt, 2);
        for (uint16_t n : c.map) {
            if (c.maxPhysicalDrives > 128) {
                r.bit(mapAt, n);
            } else {
                // Up to 128 drives, the map is the 128-bit field starting at byte 811 of the fixed
                // part.
                r.bit(811, n);
            }
        }
        // In the cases, per-drive values 1 and 99 mark a drive rebuilding and 100 marks it
        // waiting. On the 128-drive case these bytes are written, but no offset points at them, so
        // drive 3 stays OK.
        for (const auto& [index, value] : c.perDrive) r.u8(perDriveAt + index, value);
        Publish(r);
        for (const auto& [index, status] : c.after) {
            EXPECT_EQ(PhysicalStatus(index), status) << index;
        }
        // Entries given nullptr are the ones the case names say are not published.
        ExpectAttributes(*drive_, {{ATTR_NAME_REBUILD_PERCENT_COMPLETE, "75.000000"},
                                   {ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE, c.faultTolerancePercent}});
    }
}

// Drives 4 and 9 are in the map but were never added, and marking skips them. With drive 4 named
// as rebuilding, drive 5 only waits.
TEST_F(LogicalDriveStatus, MarkingSkipsDrivesThatAreNotThere)
{
    AddPhysicalDrive(5, ATTR_VALUE_STATUS_OK);
    DriveMap map(16);
    map.set(4);
    map.set(5);
    map.set(9);
    ReadLogicalDriveInfo::markRebuildingDrives(controller_, 4, map);
    EXPECT_EQ(PhysicalStatus(5), ATTR_VALUE_STATUS_REBUILD_WAIT);
    // A null controller device marks nothing, so drive 5 keeps the status from the first call.
    ReadLogicalDriveInfo::markRebuildingDrives(Core::DevicePtr(), 5, map);
    EXPECT_EQ(PhysicalStatus(5), ATTR_VALUE_STATUS_REBUILD_WAIT);
}

// The flags byte at 1026 is read only when the controller has encryption enabled. Bit 0 chooses on
// or off, and only an encrypted drive gets its five key flags from bits 1 to 5: 0x0B gives key
// wait and rekey running, 0x21 gives encode running. The data-key byte at 1051 is read only when
// the 32-bit header length at 1044 reaches past it: 1051 leaves the stale value, while 1052 reads
// it.
TEST_F(LogicalDriveStatus, EncryptionFlagsOnlyOnAControllerWithEncryption)
{
    const char* const keyFlags[] = {
        ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT,
        ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING,
        ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING};
    struct Case {
        const char* name;
        bool enabled;
        uint8_t flags;
        uint32_t headerLength;
        // Bit 0 is the volatile flag, bit 1 the backup flag, and the value shifted left by two is
        // the volatile status. So 0x05 gives volatile, no backup and status 1 (backup in
        // progress); status 4 reads as delete and 6 as no operation.
        uint8_t keys;
        Expected expected;
    };
    const Case cases[] = {
        {"encryption disabled: stale values stay", false, 0x3F, 1052, 0x07,
         {{ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, "stale"}, {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT, "stale"}}},
        {"plain drive", true, 0x3E, 1052, 0x07,
         {{ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_OFF},
          {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT, "stale"}}},
        {"encrypted, old record: no data keys", true, 0x0B, 1051, 0x07,
         {{ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON},
          {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT, "ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT_TRUE"},
          {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT, "ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT_FALSE"},
          {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING, "ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING_TRUE"},
          {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING,
           "ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING_FALSE"},
          {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING,
           "ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING_FALSE"},
          {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE, "stale"}}},
        {"encrypted, data keys backing up", true, 0x21, 1052, 0x05,
         {{ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING,
           "ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING_TRUE"},
          {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE,
           "ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_TRUE"},
          {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP,
           "ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP_FALSE"},
          {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS,
           ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_BACKUP_IN_PROGRESS}}},
        {"volatile status 4: delete", true, 0x01, 1052, 4 << 2,
         {{ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS,
           ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_DELETE_IN_PROGRESS}}},
        {"volatile status 6 reads as no operation", true, 0x01, 1052, 6 << 2,
         {{ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS,
           ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_NO_OP}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(32, 128);
        OnController(ATTR_NAME_SSD_CACHING_SUPPORTED, "ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE");
        if (c.enabled) OnController(ATTR_NAME_ENCRYPTION_ENABLED, ATTR_VALUE_ENCRYPTION_ENABLED_TRUE);
        OnDrive(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, "stale");
        for (const char* name : keyFlags) OnDrive(name, "stale");
        OnDrive(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE, "stale");
        Record r = Status(kOk);
        r.u8(1026, c.flags).le(1044, c.headerLength, 4).u8(1051, c.keys);
        Publish(r);
        ExpectAttributes(*drive_, c.expected);
    }
}

TEST_F(LogicalDriveStatus, ControllerOptionsAndFlags)
{
    // Controller options gate parts of the record. Multi-path support gates the path state in byte
    // 1027: 2 reads as path failure and FDh as OK. The missing-drive option gates the
    // little-endian word at 5: 02h, 01h give 258. Without either option, those bytes publish
    // nothing.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> controller;
        std::vector<std::pair<const char*, const char*>> drive;
        std::vector<std::pair<std::size_t, uint8_t>> bytes;
        bool experimental;
        Expected expected;
    };
    // Bytes 535 and 537 of 7 and 1 set media exchange and expand failure; zero removes both.
    // Without SSD caching, an OK drive with no caching association reads as unsupported, while
    // association NONE keeps it OK. Experimental 0x25 sets bits 0, 2 and 5 (designated, spare
    // rebuilt, available for activation) and clears the other three. With predictive rebuild, 80h
    // gives complete true and active false.
    const Case cases[] = {
        {"no options: no path state, no missing drives, no spare flags", {}, {}, {{1027, 2}, {5, 3}, {498, 0xFF}},
         false,
         {{ATTR_NAME_MULTI_DOMAIN_STATUS, nullptr},
          {ATTR_NAME_MISSING_DRIVE_COUNT, nullptr},
          {ATTR_NAME_VOLUME_SPARE_STATUS_DESIGNATED, nullptr},
          {ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE, nullptr}}},
        {"multi-path: path failure", {{ATTR_NAME_MULTI_PATH_SUPPORTED, ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE}}, {},
         {{1027, 0x02}}, false, {{ATTR_NAME_MULTI_DOMAIN_STATUS, ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE}}},
        {"multi-path: OK", {{ATTR_NAME_MULTI_PATH_SUPPORTED, ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE}}, {},
         {{1027, 0xFD}}, false, {{ATTR_NAME_MULTI_DOMAIN_STATUS, ATTR_VALUE_MULTI_DOMAIN_STATUS_OK}}},
        {"missing drive count",
         {{ATTR_NAME_MISSING_DRIVE_COUNT_SUPPORTED, "ATTR_VALUE_MISSING_DRIVE_COUNT_SUPPORTED_TRUE"}}, {},
         {{5, 0x02}, {6, 0x01}}, false, {{ATTR_NAME_MISSING_DRIVE_COUNT, "258"}}},
        {"media exchange and expand failure", {}, {}, {{535, 7}, {537, 1}}, false,
         {{ATTR_NAME_MEDIA_EXCHANGE_READY, ATTR_VALUE_MEDIA_EXCHANGE_READY_TRUE},
          {ATTR_NAME_EXPAND_FAILURE, ATTR_VALUE_EXPAND_FAILURE_TRUE}}},
        {"no media exchange, no expand failure: stale flags go", {},
         {{ATTR_NAME_MEDIA_EXCHANGE_READY, "stale"}, {ATTR_NAME_EXPAND_FAILURE, "stale"}}, {}, false,
         {{ATTR_NAME_MEDIA_EXCHANGE_READY, nullptr}, {ATTR_NAME_EXPAND_FAILURE, nullptr}}},
        {"no SSD caching, drive without caching association", {{ATTR_NAME_SSD_CACHING_SUPPORTED, "no"}}, {}, {}, false,
         {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_UNSUPPORTED_ON_THIS_CONTROLLER}}},
        {"no SSD caching, drive not cached", {{ATTR_NAME_SSD_CACHING_SUPPORTED, "no"}},
         {{ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_NONE}}, {}, false,
         {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK}}},
        {"experimental: six spare flags, one bit each", {}, {}, {{498, 0x25}}, true,
         {{ATTR_NAME_VOLUME_SPARE_STATUS_DESIGNATED, "ATTR_VALUE_VOLUME_SPARE_STATUS_DESIGNATED_TRUE"},
          {ATTR_NAME_VOLUME_SPARE_STATUS_REBUILDING, "ATTR_VALUE_VOLUME_SPARE_STATUS_REBUILDING_FALSE"},
          {ATTR_NAME_VOLUME_SPARE_STATUS_SPARE_REBUILT, "ATTR_VALUE_VOLUME_SPARE_STATUS_SPARE_REBUILT_TRUE"},
          {ATTR_NAME_VOLUME_SPARE_STATUS_ONLINE_SPARE_FAILED,
           "ATTR_VALUE_VOLUME_SPARE_STATUS_ONLINE_SPARE_FAILED_FALSE"},
          {ATTR_NAME_VOLUME_SPARE_STATUS_ACTIVATED, "ATTR_VALUE_VOLUME_SPARE_STATUS_ACTIVATED_FALSE"},
          {ATTR_NAME_VOLUME_SPARE_STATUS_AVAILABLE_FOR_ACTIVATION,
           "ATTR_VALUE_VOLUME_SPARE_STATUS_AVAILABLE_FOR_ACTIVATION_TRUE"},
          {ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE, nullptr}}},
        {"predictive spare rebuild",
         {{ATTR_NAME_PREDICTIVE_SPARE_REBUILD, ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED}},
         {}, {{498, 0x80}}, false,
         {{ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE,
           "ATTR_VALUE_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE_FALSE"},
          {ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE,
           "ATTR_VALUE_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE_TRUE"},
          {ATTR_NAME_VOLUME_SPARE_STATUS_DESIGNATED, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(32, 128);
        OnController(ATTR_NAME_SSD_CACHING_SUPPORTED, "ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE");
        for (const auto& [name, value] : c.controller) OnController(name, value);
        for (const auto& [name, value] : c.drive) OnDrive(name, value);
        // Set on every case, on or off, so one case's experimental flag does not reach the next.
        Operations::SetCapabilityEnabled(Operations::CapabilityFlag::Experimental, c.experimental);
        Record r = Status(kOk);
        // Each listed byte overwrites the zero that Status left at that offset.
        for (const auto& [offset, value] : c.bytes) r.u8(offset, value);
        Publish(r);
        ExpectAttributes(*drive_, c.expected);
    }
}

TEST_F(LogicalDriveStatus, RepliesCutShortPublishOnlyWhatArrived)
{
    OnDrive(ATTR_NAME_BLOCKS_PER_DRIVE, "1000");
    OnDrive(ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE, "1");
    OnController(ATTR_NAME_MULTI_PATH_SUPPORTED, ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE);
    AddPhysicalDrive(3, ATTR_VALUE_STATUS_OK);
    Record r = Status(kRecovering, 250);
    r.u8(987, 3).bit(811, 3).u8(1027, 2);
    // Ends inside the blocks-left count: status only.
    Publish(r.view(424));
    ExpectAttributes(*drive_, {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_RECOVERING},
                               {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, nullptr},
                               {ATTR_NAME_REBUILD_PERCENT_COMPLETE, nullptr},
                               {ATTR_NAME_MULTI_DOMAIN_STATUS, nullptr}});
    EXPECT_EQ(PhysicalStatus(3), ATTR_VALUE_STATUS_OK);
    // Ends before the drive index: counts, but no drive is marked.
    Publish(r.view(900));
    ExpectAttributes(*drive_, {{ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, "250"},
                               {ATTR_NAME_REBUILD_PERCENT_COMPLETE, "75.000000"},
                               {ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE, "75.000000"}});
    EXPECT_EQ(PhysicalStatus(3), ATTR_VALUE_STATUS_OK);
    // Nothing received: nothing changes.
    Publish(Schema::ReplyBytes());
    // The status from the first publish survives the empty reply.
    EXPECT_EQ(Attr(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_RECOVERING);
}

} // namespace
} // namespace ldtest
