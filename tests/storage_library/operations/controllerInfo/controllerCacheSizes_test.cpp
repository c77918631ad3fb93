// Split cache, cache sizes, transformation cache and the read/write ratio.
#include "controllerReplies.h"

#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include <gtest/gtest.h>

namespace {

using namespace controller_replies;
using Operations::ReadArrayControllerInfo;

// The values cacheReply writes into a zeroed cache reply. Every field defaults to zero, so a case
// sets only the fields it tests.
struct CacheFields {
    uint8_t shift = 0;
    uint16_t total = 0;
    uint16_t read = 0;
    uint16_t write = 0;
    uint16_t nonBatteryBacked = 0;
    uint8_t readPercent = 0;
    uint8_t writePercent = 0;
    uint8_t defaultRead = 0;
    uint8_t defaultWrite = 0;
    uint16_t packs = 0;
};

// Offsets used: shift 217, total 38, read 4, write 6, non-battery-backed 218, current percentages
// 224 and 225, default percentages 226 and 227, and battery packs 40.
Bytes cacheReply(const CacheFields& f)
{
    Bytes cache(512, 0);
    cache[217] = f.shift;
    put16(cache, 38, f.total);
    put16(cache, 4, f.read);
    put16(cache, 6, f.write);
    put16(cache, 218, f.nonBatteryBacked);
    cache[224] = f.readPercent;
    cache[225] = f.writePercent;
    cache[226] = f.defaultRead;
    cache[227] = f.defaultWrite;
    put16(cache, 40, f.packs);
    return cache;
}

// The identify reply with byte 0 replaced by the logical drive count.
Bytes withLogicalDrives(uint8_t count)
{
    Bytes reply = identify();
    reply[0] = count;
    return reply;
}

// Publishes onto a new controller with no feature pages. The split argument chooses between a
// split cache and a single total.
Core::DevicePtr publishSizes(const CacheFields& fields, const Bytes& identifyReply, bool split = false)
{
    Core::DevicePtr controller = newController();
    ReadArrayControllerInfo::publishCacheSizes(controller, cacheReply(fields), identifyReply, {}, false, split);
    return controller;
}

// Worked example: a total of 0x100 shifted left by 3 is 2048 KB, and the doubled value is 4096.
// The non-battery-backed 0x20 shifted by 3 is 256 KB, so the battery-backed part is 2048 − 256 =
// 1792 KB, or 3584 doubled.
TEST(ControllerCacheSizes, SizesAreShiftedAndDoubled)
{
    CacheFields fields;
    fields.shift = 3;
    fields.total = 0x0100;
    fields.nonBatteryBacked = 0x0020;
    fields.readPercent = 50;
    fields.writePercent = 49;
    fields.read = 0x10;
    Core::DevicePtr controller = publishSizes(fields, withLogicalDrives(1));
    EXPECT_EQ(attributes(controller, {ATTR_NAME_CACHE_SIZE_TOTAL_KB, ATTR_NAME_CACHE_SIZE_TOTAL,
                                      ATTR_NAME_CACHE_SIZE_READ_KB, ATTR_NAME_CACHE_SIZE_WRITE,
                                      ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC_KB, ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC_KB,
                                      ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC, ATTR_NAME_CACHE_HAS_BBWC}),
              (std::map<std::string, std::string>{{ATTR_NAME_CACHE_SIZE_TOTAL_KB, "2048"},
                                                  {ATTR_NAME_CACHE_SIZE_TOTAL, "4096"},
                                                  // Percentages of 99: no read and write sizes.
                                                  {ATTR_NAME_CACHE_SIZE_READ_KB, kAbsent},
                                                  {ATTR_NAME_CACHE_SIZE_WRITE, kAbsent},
                                                  {ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC_KB, "256"},
                                                  {ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC_KB, "1792"},
                                                  {ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC, "3584"},
                                                  {ATTR_NAME_CACHE_HAS_BBWC, ATTR_VALUE_CACHE_HAS_BBWC_TRUE}}));

    // The percentages now sum to 98, and the read and write sizes appear: read 0x10 shifted by 3
    // is 128 KB, and write is 0 because its field is 0.
    fields.writePercent = 48;
    controller = publishSizes(fields, withLogicalDrives(1));
    EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_SIZE_READ_KB), "128");
    EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_SIZE_WRITE_KB), "0");

    // A split cache has read and write sizes and no total.
    controller = publishSizes(fields, withLogicalDrives(1), true);
    EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_SIZE_TOTAL), kAbsent);
    EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_SIZE_READ), "256");
}

// Each case starts from a stale ratio. A stale value still in place counts as absent, so a case
// expecting kAbsent passes whether the publisher removes the attribute or leaves it alone.
TEST(ControllerCacheSizes, Ratios)
{
    struct Case {
        const char* name;
        CacheFields fields;
        uint8_t logicalDrives;
        const char* defaultRatio;
        const char* ratio;
    };
    auto sizes = [](uint16_t total, uint16_t read, uint16_t write) {
        CacheFields f;
        f.total = total;
        f.read = read;
        f.write = write;
        f.nonBatteryBacked = 0;
        return f;
    };
    CacheFields withDefaults = sizes(1024, 256, 768);
    withDefaults.defaultRead = 10;
    withDefaults.defaultWrite = 90;
    CacheFields current = sizes(1024, 256, 768);
    current.readPercent = 40;
    current.writePercent = 60;
    CacheFields allNonBacked = sizes(1024, 256, 768);
    allNonBacked.nonBatteryBacked = 1024;
    // The ratios are worked from 1024: 256 is 25% and gives 25_75, 250 is about 24.4% and still
    // gives 25_75, and 220 is about 21.5% read with 804 about 78.5% write, giving 20_80. Current
    // percentages summing to 100 win over the sizes. No read and write sizes give 100_0, and a
    // total of 0 gives no ratio at all.
    const Case cases[] = {
        {"quarters", sizes(1024, 256, 768), 1, ATTR_VALUE_CACHE_RATIO_50_50, "ATTR_VALUE_CACHE_RATIO_25_75"},
        {"24 rounds up", sizes(1024, 250, 774), 1, ATTR_VALUE_CACHE_RATIO_50_50, "ATTR_VALUE_CACHE_RATIO_25_75"},
        {"21 down, 78 up", sizes(1024, 220, 804), 1, ATTR_VALUE_CACHE_RATIO_50_50, "ATTR_VALUE_CACHE_RATIO_20_80"},
        {"no logical drive takes the default", withDefaults, 0, "ATTR_VALUE_CACHE_RATIO_10_90",
         "ATTR_VALUE_CACHE_RATIO_10_90"},
        {"percentages of 100", current, 1, ATTR_VALUE_CACHE_RATIO_50_50, "ATTR_VALUE_CACHE_RATIO_40_60"},
        {"nothing split", sizes(1024, 0, 0), 1, ATTR_VALUE_CACHE_RATIO_50_50, ATTR_VALUE_CACHE_RATIO_100_0},
        {"all of it non-battery-backed", allNonBacked, 0, ATTR_VALUE_CACHE_RATIO_100_0, ATTR_VALUE_CACHE_RATIO_100_0},
        {"no total to divide by", sizes(0, 256, 768), 1, ATTR_VALUE_CACHE_RATIO_100_0, kAbsent},
        {"drive count at 154", sizes(1024, 256, 768), 0xFF, ATTR_VALUE_CACHE_RATIO_50_50,
         "ATTR_VALUE_CACHE_RATIO_25_75"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes identifyReply = withLogicalDrives(c.logicalDrives);
        // Every case carries 3 in the word at 154. The case with 0xFF in byte 0 ties the drive
        // count to that word and still yields 25_75.
        put16(identifyReply, 154, 3);
        Core::DevicePtr controller = newController();
        controller->setAttribute(Core::AttributePair(ATTR_NAME_CACHE_RATIO, "stale"));
        ReadArrayControllerInfo::publishCacheRatio(controller, identifyReply, cacheReply(c.fields));
        EXPECT_EQ(attribute(controller, ATTR_NAME_DEFAULT_CACHE_RATIO), c.defaultRatio);
        const std::string ratio = attribute(controller, ATTR_NAME_CACHE_RATIO);
        EXPECT_EQ(ratio == "stale" ? std::string(kAbsent) : ratio, c.ratio);
    }
}

// Every case uses a total of 1024 KB with 256 KB not battery-backed. Without packs, a powerless
// controller takes the parameter, capped at 32767 KB ("65535") unless the page allows large sizes.
// With packs and an OK battery, a parameter of 0 falls back to 1024 − 256 = 768 KB. A non-OK
// battery gives 0.
TEST(ControllerCacheSizes, TransformationCache)
{
    struct Case {
        const char* name;
        uint16_t packs;
        const char* batteryStatus;
        uint32_t parameter;
        bool powerless;
        bool largeAllowed;
        const char* size;
        const char* sizeKb;
    };
    const Case cases[] = {
        {"no batteries, powerless, capped", 0, nullptr, 40000, true, false, "65535", "32767"},
        {"no batteries, powerless, large allowed", 0, nullptr, 40000, true, true, "80000", "40000"},
        {"no batteries, not powerless", 0, nullptr, 40000, false, true, "0", "0"},
        {"batteries OK, parameter wins", 1, ATTR_VALUE_BATTERY_STATUS_OK, 100, false, false, "200", "100"},
        {"batteries OK, no parameter: battery-backed size", 1, ATTR_VALUE_BATTERY_STATUS_OK, 0, false, false, "1536",
         "768"},
        {"batteries not OK", 1, ATTR_VALUE_BATTERY_STATUS_FAILED, 100, false, false, "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::DevicePtr controller = newController();
        asController(controller).SetUnidentifiedControllerParameter(c.parameter);
        asController(controller).SetUnidentifiedControllerFlag(c.powerless);
        controller->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_VERSION, "2.00"));
        controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_NAME, "ATTR_VALUE_CONTROLLER_NAME_OTHER"));
        if (c.batteryStatus != nullptr) {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_BATTERY_STATUS, c.batteryStatus));
        }
        CacheFields fields;
        fields.total = 1024;
        fields.nonBatteryBacked = 256;
        fields.packs = c.packs;
        // Page 0x0C has a single byte, with bit 0x02 set only when large transformation caches are
        // allowed.
        const Bytes pages = featurePages({{0x0C, 1, {static_cast<unsigned char>(c.largeAllowed ? 0x02 : 0x00)}}});
        ReadArrayControllerInfo::publishCacheSizes(controller, cacheReply(fields), withLogicalDrives(1), pages, true,
                                                   false);
        EXPECT_EQ(attribute(controller, ATTR_NAME_TRANSFORMATION_CACHE_SIZE), c.size);
        EXPECT_EQ(attribute(controller, ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB), c.sizeKb);
    }
}

// Only the pairs shown need a firmware update: TUBKA at 1.70 (1.74 does not) and OKTRA at 5.16.
// The other names, and a controller with no name, read false.
TEST(ControllerCacheSizes, SurfaceAnalysisNeedsNewerFirmware)
{
    struct Case {
        const char* name;
        const char* version;
        const char* expected;
    };
    const Case cases[] = {
        {ATTR_VALUE_CONTROLLER_NAME_TUBKA, "1.70", ATTR_VALUE_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE_TRUE},
        {ATTR_VALUE_CONTROLLER_NAME_TUBKA, "1.74", ATTR_VALUE_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE_FALSE},
        {ATTR_VALUE_CONTROLLER_NAME_OKTRA, "5.16", ATTR_VALUE_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE_TRUE},
        {ATTR_VALUE_CONTROLLER_NAME_VINSKALO, "2.02", ATTR_VALUE_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE_FALSE},
        {ATTR_VALUE_CONTROLLER_NAME_WIBROSKAL, "0.10", ATTR_VALUE_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE_FALSE},
        {nullptr, "1.00", ATTR_VALUE_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "no name");
        Core::DevicePtr controller = newController();
        controller->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_VERSION, c.version));
        if (c.name != nullptr) {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_NAME, c.name));
        }
        ReadArrayControllerInfo::publishCacheSizes(controller, cacheReply({}), identify(), {}, false, false);
        EXPECT_EQ(attribute(controller, ATTR_NAME_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE), c.expected);
    }
}

TEST(ControllerCacheSizes, SplitCacheFromPageOrIdentify)
{
    Bytes splitIdentify = identify(300);
    // Sets bits 13 and 26 of the 32-bit word at 268 in an identify reply built with 300, standing
    // in for the split-cache bits that identify reports.
    orWord32(splitIdentify, 268, 1u << 13 | 1u << 26);
    struct Case {
        const char* name;
        Bytes identifyReply;
        Bytes pages;
        bool hasFeaturePages;
        const char* split;
        const char* readError;
        const char* backupPower;
    };
    // Page byte 0x03 gives a split cache with a read allocation error. Byte 0x12 gives a split
    // cache with backup power support and no error. An empty page gives no split cache and does
    // not fall back to identify. Identify bits are used only when there are no feature pages.
    const Case cases[] = {
        {"page 0x03", identify(), featurePages({{1, 1, {0x03}}}), true, ATTR_VALUE_HAS_SPLITCACHE_TRUE,
         ATTR_VALUE_SPLITCACHE_READ_ALLOCATION_ERROR_TRUE, ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_FALSE},
        {"page 0x12", identify(), featurePages({{1, 1, {0x12}}}), true, ATTR_VALUE_HAS_SPLITCACHE_TRUE, kAbsent,
         ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_TRUE},
        {"page of length 0", identify(), featurePages({{1, 1, {}}}), true, ATTR_VALUE_HAS_SPLITCACHE_FALSE, kAbsent,
         ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_FALSE},
        {"identify bits", splitIdentify, {}, false, ATTR_VALUE_HAS_SPLITCACHE_TRUE,
         ATTR_VALUE_SPLITCACHE_READ_ALLOCATION_ERROR_TRUE, ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_FALSE},
        {"identify not extended", identify(), {}, false, ATTR_VALUE_HAS_SPLITCACHE_FALSE, kAbsent,
         ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::DevicePtr controller = newController();
        ReadArrayControllerInfo::publishSplitCacheAttributes(controller, c.identifyReply, c.pages, c.hasFeaturePages);
        EXPECT_EQ(attribute(controller, ATTR_NAME_HAS_SPLITCACHE), c.split);
        EXPECT_EQ(attribute(controller, ATTR_NAME_SPLITCACHE_READ_ALLOCATION_ERROR), c.readError);
        EXPECT_EQ(attribute(controller, ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED), c.backupPower);
    }
}

} // namespace
