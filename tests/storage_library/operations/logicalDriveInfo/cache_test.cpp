// The cache attributes of a logical drive: the controller-cache map in its
// legacy and extended layouts, the SSD-caching association on controllers
// with and without SSD caching, the cache pair's state, dirty lines and
// policies as the simulated controller reports them, and the summary
// accelerator.
#include "configTree.h"

namespace ldconfig {
namespace {

using Operations::ReadLogicalDriveInfo;

// A cache configuration status reply: the legacy map, the "none
// accelerated" byte, the header length and, with a position, the extended
// map of `count` drives there.
Reply CacheStatus(uint32_t headerLength, std::initializer_list<uint16_t> unaccelerated, uint16_t position = 0,
                  uint16_t count = 0, uint8_t noneAccelerated = 0)
{
    // The reply is 512 bytes with the header length as 4 little-endian bytes at 24, the
    // none-accelerated byte at 8, the extended map's position as 2 bytes at 9 and its drive count
    // as 2 bytes at 20; without a position the legacy map is bytes 0 to 3.
    Reply r(512);
    r.le(24, headerLength, 4).u8(8, noneAccelerated).le(9, position, 2).le(20, count, 2);
    for (const uint16_t n : unaccelerated) {
        // Drive n is bit n % 8 of byte n / 8 of its map: drive 3 sets 0x08 in byte 0, while drive
        // 40 with the extended map at 200 sets 0x01 in byte 205.
        const std::size_t at = position != 0 ? position + n / 8 : n / 8;
        // Without an extended map only drives 0 to 31 are marked, since the legacy map holds 32
        // bits; drive 64 would otherwise land on byte 8, the none-accelerated byte.
        if (position != 0 || n < 32) r.u8(at, static_cast<uint8_t>(r.bytes[at] | (1u << (n % 8))));
    }
    return r;
}

TEST(LogicalDriveCacheMap, ArrayAcceleratorFollowsTheMapOfTheLayoutTheReplyNames)
{
    // Each row asks whether `drive` is accelerated; `received` is how many of the reply's 512
    // bytes the view passes on, 0 standing for a read that returned nothing.
    struct Row {
        const char* name;
        bool permanentlyDisabled;
        uint16_t drive;
        Reply reply;
        std::size_t received;
        bool expected;
    };
    // The legacy rows give a header length of 8 and no position, the extended rows 10 and a map at
    // byte 200. In "extended, beyond its count" byte 208 bit 6 (0x40) marks drive 70, but a count
    // of 64 covers only drives 0 to 63; in "extended beyond the reply" a 256-drive map at 500
    // would run to byte 532, past the 512 received.
    const Row rows[] = {
        {"legacy, bit clear", false, 3, CacheStatus(8, {2, 4}), 512, true},
        {"legacy, bit set", false, 3, CacheStatus(8, {3}), 512, false},
        // Drive 40 is beyond the 4-byte legacy map: accelerated.
        {"legacy, beyond the map", false, 40, CacheStatus(8, {31}), 512, true},
        {"extended, bit set", false, 40, CacheStatus(10, {40}, 200, 64), 512, false},
        {"extended, other bit", false, 40, CacheStatus(10, {41}, 200, 64), 512, true},
        // The legacy bytes are not read once the extended map is named.
        {"extended ignores legacy", false, 3, CacheStatus(10, {}, 200, 64).u8(0, 0x08), 512, true},
        {"extended, beyond its count", false, 70, CacheStatus(10, {}, 200, 64).u8(208, 0x40), 512, true},
        // A map that lies beyond the bytes received is not read.
        {"extended beyond the reply", false, 40, CacheStatus(10, {40}, 500, 256), 512, true},
        {"nothing accelerated", false, 3, CacheStatus(8, {}, 0, 0, 1), 512, false},
        {"cache permanently disabled", true, 3, CacheStatus(8, {}), 512, false},
        {"failed read", false, 3, CacheStatus(8, {}), 0, false},
    };
    // The view is cut to `received` bytes while the buffer keeps its 512, so a short or failed
    // read shows only in the count.
    for (const Row& row : rows) {
        EXPECT_EQ(ReadLogicalDriveInfo::isArrayAcceleratorOn(row.permanentlyDisabled, row.drive,
                                                             Schema::ReplyBytes(row.reply.bytes.data(), row.received)),
                  row.expected)
            << row.name;
    }
}

// The caching fields of a configuration reply.
Reply Caching(uint32_t headerLength, uint8_t flags, uint16_t partner = 1, uint8_t policy = 3)
{
    // A 4-byte header length at 264 and the flags at 268, so a header length of 268 reaches no
    // further than the flags' offset; the partner drive number is 2 bytes at 271 and the write
    // policy byte at 274.
    Reply config;
    config.le(264, headerLength, 4).u8(268, flags).le(271, partner, 2).u8(273, 3).u8(274, policy).le(275, 128, 4);
    return config;
}

class LogicalDriveCache : public ConfigTree {
protected:
    void Publish(const Reply& config) { ReadLogicalDriveInfo::publishCacheAttributes(*driveDevice_, config.view()); }
};

// Rows run in order on the same drive, logical drive 0, so an expected nullptr also checks that
// the previous row's attribute was taken away. Flag 0x01 makes the drive the cache LUN "0" against
// partner 7 and policy 2 writethrough; 0x02 makes it the primary, and policy 9 an unknown write
// policy. Without SSD caching support no cache algorithm is published.
TEST_F(LogicalDriveCache, WithoutSsdCachingTheConfigurationAloneGivesTheAssociation)
{
    struct Row {
        const char* name;
        Reply config;
        Expected expected;
    };
    const Row rows[] = {
        {"old record", Caching(268, 0x01),
         {{ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_NONE}, {ATTR_NAME_PRIMARY_LUN, nullptr}}},
        {"no flags", Caching(300, 0), {{ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_NONE}}},
        {"other flags", Caching(300, 0x04), {{ATTR_NAME_CACHING_ASSOCIATION, nullptr}}},
        {"cache drive", Caching(300, 0x01, 7, 2),
         {{ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN},
          {ATTR_NAME_PRIMARY_LUN, "7"},
          {ATTR_NAME_CACHE_LUN, "0"},
          {ATTR_NAME_CACHE_WRITE_POLICY, ATTR_VALUE_CACHE_WRITE_POLICY_WRITETHROUGH},
          {ATTR_NAME_CACHE_ALGORITHM, nullptr},
          {ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR, ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_CONTROLLER_CACHE}}},
        {"primary drive", Caching(300, 0x02, 7, 9),
         {{ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN},
          {ATTR_NAME_PRIMARY_LUN, "0"},
          {ATTR_NAME_CACHE_LUN, "7"},
          {ATTR_NAME_CACHE_WRITE_POLICY, ATTR_VALUE_CACHE_WRITE_POLICY_UNKNOWN},
          {ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR, ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_SSD_CACHE}}},
    };
    for (const Row& row : rows) {
        Publish(row.config);
        ExpectAttributes(*drive_, row.expected, row.name);
    }
}

TEST_F(LogicalDriveCache, SummaryAcceleratorTakesTheFirstThatHolds)
{
    // The built-in controller's cache accelerates every drive.
    Publish(Caching(268, 0));
    EXPECT_EQ(Attr(ATTR_NAME_ARRAY_ACCELERATOR), ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED);
    EXPECT_EQ(Attr(ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR), ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_CONTROLLER_CACHE);

    // A permanently disabled cache turns off both the array accelerator and the logical drive's
    // accelerator.
    OnController(ATTR_NAME_CACHE_STATUS, ATTR_VALUE_CACHE_STATUS_PERMANENTLY_DISABLED);
    Publish(Caching(268, 0));
    EXPECT_EQ(Attr(ATTR_NAME_ARRAY_ACCELERATOR), ATTR_VALUE_ARRAY_ACCELERATOR_DISABLED);
    EXPECT_EQ(Attr(ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR), ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_ALL_DISABLED);

    // Byte 26 flag 0x08, with the permanently disabled status still on the controller, gives IO
    // bypass, so bypass is tried before the all-disabled value.
    Publish(Caching(268, 0).u8(26, 0x08));
    EXPECT_EQ(Attr(ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR), ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_IO_BYPASS);

    // A failed cache status read: no acceleration.
    controller_->removeAttribute(ATTR_NAME_CACHE_STATUS);
    // With the cache status attribute gone the status has to come from the simulated controller,
    // and this overlay makes its 0xC1 command end in a check condition.
    UseOverlay({{"faults", {{{"device", "ctrl0"}, {"bmic", 0xC1}, {"check_condition", {{"key", 5}, {"asc", 0x24}}}}}}});
    Publish(Caching(268, 0));
    EXPECT_EQ(Attr(ATTR_NAME_ARRAY_ACCELERATOR), ATTR_VALUE_ARRAY_ACCELERATOR_DISABLED);
}

// SSD caching on a controller that supports it: the pair's pages come from
// the simulated controller, whose logical drives 0 (cache) and 1 (primary)
// form a pair.
class SsdCachePair : public LogicalDriveCache {
protected:
    void UsePair(nlohmann::json cache)
    {
        // The copy is taken before role and partner are set, so both drives get the row's pair
        // fields but opposite roles, each naming the other as partner.
        nlohmann::json primary = cache;
        cache["role"] = "cache";
        cache["partner"] = 1;
        primary["role"] = "primary";
        primary["partner"] = 0;
        UseOverlay({{"storage",
                     {{"adapters",
                       {{{"id", "ctrl0"},
                         {"logical_drives",
                          {{{"id", "ctrl0.ld0"}, {"configuration", {{"ssd_cache", cache}}}},
                           {{"id", "ctrl0.ld1"}, {"configuration", {{"ssd_cache", primary}}}}}}}}}}}});
        OnController(ATTR_NAME_SSD_CACHING_SUPPORTED, ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE);
    }
    // The drive as the cache (0) or the primary (1) drive of the pair.
    void PublishAs(uint16_t number)
    {
        Build(number, 2);
        // Set again after Build so the rebuilt tree's controller carries it.
        OnController(ATTR_NAME_SSD_CACHING_SUPPORTED, ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE);
        // Flags 0x01 mark the cache drive with drive 1 as partner and 0x02 the primary with drive
        // 0, matching the roles UsePair gave the simulated drives.
        Publish(Caching(300, number == 0 ? 0x01 : 0x02, number == 0 ? 1 : 0));
    }
};

// Flush progress is the share of the starting dirty lines already written: (1000 - 250) / 1000 =
// 0.75 for the flushing cache drive, (10 - 5) / 10 = 0.5 for the destroyed one. A destroyed pair
// hides state, dirty lines and partner on the primary drive, yet the cache drive still reports its
// state and dirty lines.
TEST_F(SsdCachePair, PairStateDirtyLinesAndPolicies)
{
    struct Row {
        const char* name;
        uint16_t drive;
        nlohmann::json pair;
        Expected expected;
    };
    const Row rows[] = {
        {"cache drive, flushing", 0,
         {{"state", 32}, {"dirty_lines", 250}, {"starting_dirty_lines", 1000}, {"requested_policy", 2},
          {"policy_status", 5}},
         {{ATTR_NAME_LU_CACHE_STATE, ATTR_VALUE_LU_CACHE_STATE_FLUSHING},
          {ATTR_NAME_DIRTY_CACHE_LINES, "250"},
          {ATTR_NAME_STARTING_DIRTY_CACHE_LINES, "1000"},
          {ATTR_NAME_CACHE_FLUSH_PROGRESS_PERCENT, "0.750000"},
          {ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN},
          {ATTR_NAME_CACHE_LUN, "0"},
          {ATTR_NAME_PRIMARY_LUN, "1"},
          {ATTR_NAME_CACHE_ALGORITHM, ATTR_VALUE_CACHE_ALGORITHM_REGIONAL},
          {ATTR_NAME_CACHE_WRITE_POLICY, ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK},
          {ATTR_NAME_CACHE_WRITE_POLICY_STATUS, ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_DDR_UNSAFE_AND_LUN_DEGRADED},
          {ATTR_NAME_CACHE_WRITE_POLICY_REQUESTED, ATTR_VALUE_CACHE_WRITE_POLICY_REQUESTED_WRITETHROUGH},
          {ATTR_NAME_SSD_CACHING_CACHE_LINE_SIZE_KB, "64"},
          {ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR, ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_CONTROLLER_CACHE}}},
        {"primary drive, good", 1,
         {{"state", 1}, {"dirty_lines", 5}},
         {{ATTR_NAME_LU_CACHE_STATE, ATTR_VALUE_LU_CACHE_STATE_GOOD},
          {ATTR_NAME_DIRTY_CACHE_LINES, "5"},
          {ATTR_NAME_STARTING_DIRTY_CACHE_LINES, nullptr},
          {ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN},
          {ATTR_NAME_PRIMARY_LUN, "1"},
          {ATTR_NAME_CACHE_LUN, "0"},
          {ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR, ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_SSD_CACHE}}},
        // A destroyed pair: the primary drive shows no state, no pair and
        // falls through to the controller cache.
        {"primary drive, destroyed", 1,
         {{"state", 16}, {"dirty_lines", 5}, {"starting_dirty_lines", 10}},
         {{ATTR_NAME_LU_CACHE_STATE, nullptr},
          {ATTR_NAME_DIRTY_CACHE_LINES, nullptr},
          {ATTR_NAME_CACHE_FLUSH_PROGRESS_PERCENT, nullptr},
          {ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_NONE},
          {ATTR_NAME_CACHE_LUN, nullptr},
          {ATTR_NAME_CACHE_ALGORITHM, nullptr},
          {ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR, ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_CONTROLLER_CACHE}}},
        {"cache drive, destroyed", 0,
         {{"state", 16}, {"dirty_lines", 5}, {"starting_dirty_lines", 10}},
         {{ATTR_NAME_LU_CACHE_STATE, ATTR_VALUE_LU_CACHE_STATE_DESTROYED},
          {ATTR_NAME_DIRTY_CACHE_LINES, "5"},
          {ATTR_NAME_CACHE_FLUSH_PROGRESS_PERCENT, "0.500000"},
          {ATTR_NAME_CACHING_ASSOCIATION, nullptr},
          {ATTR_NAME_CACHE_ALGORITHM, nullptr}}},
        {"unknown state", 0, {{"state", 7}}, {{ATTR_NAME_LU_CACHE_STATE, ATTR_VALUE_LU_CACHE_STATE_UNKNOWN}}},
    };
    for (const Row& row : rows) {
        UsePair(row.pair);
        PublishAs(row.drive);
        ExpectAttributes(*drive_, row.expected, row.name);
    }
}

// Only a version of "1" drops the write policy status; version "2" and a controller with no
// version attribute both publish it, here policy status 1 as DDR unsafe.
TEST_F(SsdCachePair, FirstCachingVersionHasNoPolicyStatus)
{
    UsePair({{"policy_status", 1}, {"requested_policy", 1}});
    struct Row {
        const char* version;  // nullptr: absent
        const char* status;
    };
    const Row rows[] = {
        {"1", nullptr},
        {"2", ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_DDR_UNSAFE},
        {nullptr, ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_DDR_UNSAFE},
    };
    for (const Row& row : rows) {
        Build(0, 2);
        OnController(ATTR_NAME_SSD_CACHING_SUPPORTED, ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE);
        if (row.version != nullptr) OnController(ATTR_NAME_SSD_CACHING_VERSION, row.version);
        Publish(Caching(300, 0x01));
        // The regional algorithm is expected for every version, so only the policy status depends
        // on it.
        ExpectAttributes(*drive_, {{ATTR_NAME_CACHE_WRITE_POLICY_STATUS, row.status},
                                   {ATTR_NAME_CACHE_ALGORITHM, ATTR_VALUE_CACHE_ALGORITHM_REGIONAL}},
                         row.version != nullptr ? row.version : "absent");
    }
}

TEST_F(SsdCachePair, AFailedStatisticsReadStillGivesThePair)
{
    UsePair({{"state", 1}});
    // This second overlay keeps ld0 as the cache drive of ld1 and makes a 0xC1 command fail, as
    // its start and count select.
    UseOverlay({{"storage",
                 {{"adapters",
                   {{{"id", "ctrl0"},
                     {"logical_drives",
                      {{{"id", "ctrl0.ld0"}, {"configuration", {{"ssd_cache", {{"role", "cache"}, {"partner", 1}}}}}}}}}}}}},
                {"faults", {{{"device", "ctrl0"}, {"bmic", 0xC1}, {"start", 1}, {"count", 1},
                             {"check_condition", {{"key", 5}, {"asc", 0x24}}}}}}});
    // The state and dirty lines are missing once that read fails, yet the association and
    // algorithm still come from the configuration reply.
    PublishAs(0);
    ExpectAttributes(*drive_, {{ATTR_NAME_LU_CACHE_STATE, nullptr},
                               {ATTR_NAME_DIRTY_CACHE_LINES, nullptr},
                               {ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN},
                               {ATTR_NAME_CACHE_ALGORITHM, ATTR_VALUE_CACHE_ALGORITHM_REGIONAL}});

    // Caching flags of 0 on an SSD-caching controller: no pair at all.
    Build(0, 2);
    OnController(ATTR_NAME_SSD_CACHING_SUPPORTED, ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE);
    // Flags of 0 give no association even though the simulated controller still describes a pair,
    // and no cache state appears.
    Publish(Caching(300, 0));
    ExpectAttributes(*drive_, {{ATTR_NAME_CACHING_ASSOCIATION, ATTR_VALUE_CACHING_ASSOCIATION_NONE},
                               {ATTR_NAME_LU_CACHE_STATE, nullptr}});
}

} // namespace
} // namespace ldconfig
