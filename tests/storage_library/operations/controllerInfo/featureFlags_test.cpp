// The feature publishers that decode single bits: paths and connectors,
// firmware feature flags, drive support, RAID features and surface analysis,
// each from feature pages (present, absent, too short, cut off by the end of
// the reply) and from the identify reply at its extended-length gates.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

#include "controllerReplies.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace controller_replies;
using Operations::ReadArrayControllerInfo;
using Expected = std::vector<std::pair<std::string, std::string>>;
using Publisher = void (*)(Core::DevicePtr, Schema::ReplyBytes, Schema::ReplyBytes, bool);

// pagesReceived defaults to 512, the size featurePages always builds. A smaller count shortens the
// view the publisher gets, so pages past it are cut off. A case with no pages sets the last
// publisher argument to false.
struct Case {
    const char* name;
    Bytes identify;
    std::optional<Bytes> pages; // none: feature pages were not read
    Expected expected;
    std::function<void(Core::Device&)> setup = nullptr;
    std::size_t pagesReceived = 512;
};

// Every publisher shares one signature, so one helper drives them all. The setup runs on the fresh
// controller before publishing.
void run(Publisher publish, const Case& c)
{
    SCOPED_TRACE(c.name);
    Core::DevicePtr controller = newController();
    if (c.setup) {
        c.setup(*controller);
    }
    // Without pages a zero-filled 512-byte buffer still backs the view, so the pointer stays valid
    // even though the flag says no pages were read.
    const Bytes pages = c.pages.value_or(Bytes(512, 0));
    publish(controller, c.identify, Schema::ReplyBytes(pages.data(), c.pagesReceived), c.pages.has_value());
    for (const auto& [name, value] : c.expected) {
        EXPECT_EQ(attribute(controller, name), value) << name;
    }
}

// Returns a changed copy, so one base record can feed several cases. .at throws on an offset past
// the record.
Bytes with(Bytes bytes, std::initializer_list<std::pair<std::size_t, uint8_t>> values)
{
    for (const auto& [offset, value] : values) bytes.at(offset) = value;
    return bytes;
}

Bytes withWord(Bytes bytes, std::size_t offset, uint32_t value)
{
    put32(bytes, offset, value);
    return bytes;
}

// Pairs a boolean attribute with the text flag builds for the expected value.
std::pair<std::string, std::string> is(const char* name, bool value)
{
    return {name, flag(name, value)};
}

// Turns the extended feature flag off through SetRaidSupportFlags, the same way the erase and
// settings tests do, before the publisher runs.
void extendedFeaturesOff(Core::Device& controller)
{
    Bytes identify = controller_replies::identify(300);
    identify[292] = 0x04;
    static_cast<Schema::ArrayController&>(controller).SetRaidSupportFlags(identify, Schema::ReplyBytes(), false);
}

TEST(FeatureFlags, PathsPortsAndConnectors)
{
    // Page 5 subpage 1 carries the path and port bits. The rate-limit page maps code 9 to 3G and
    // publishes byte 3 as the bitmap "15". Code 7 is unlisted and gives an empty text rather than
    // an absent one. A page of two bytes reports support but has no code to read.
    const Case cases[] = {
        {"dual domain page", identify(), featurePages({{5, 1, {0x01}}}),
         {is(ATTR_NAME_DUAL_DOMAIN_SUPPORTED, true), is(ATTR_NAME_DUAL_DOMAIN_ENABLED, true),
          is(ATTR_NAME_MULTI_PATH_SUPPORTED, true), is(ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED, false),
          is(ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED, false), is(ATTR_NAME_BOOT_CONNECTOR_SUPPORTED, false)}},
        {"dual domain from the identify byte", with(identify(), {{119, 0x40}}), std::nullopt,
         {is(ATTR_NAME_DUAL_DOMAIN_SUPPORTED, true), is(ATTR_NAME_DUAL_DOMAIN_ENABLED, false),
          is(ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED, false), is(ATTR_NAME_BOOT_CONNECTOR_SUPPORTED, false)}},
        {"rate limit 3G", identify(), featurePages({{5, 1, {0x00, 0x12, 9, 0x0F}}}),
         {{ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_DEFAULT, ATTR_VALUE_CONTROLLER_PORT_RATE_LIMIT_DEFAULT_3G},
          {ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_BITMAP, "15"}, is(ATTR_NAME_BOOT_CONNECTOR_SUPPORTED, true)}},
        {"rate limit with an unlisted code", identify(), featurePages({{5, 1, {0x00, 0x02, 7, 0}}}),
         {{ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_DEFAULT, ""}}},
        {"rate limit page too short for the code", identify(), featurePages({{5, 1, {0x00, 0x02}}}),
         {is(ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED, true), {ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_DEFAULT, kAbsent}}},
        {"identify not extended to 286", withWord(identify(286), 286, 0x02008010), std::nullopt,
         {is(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED, false), is(ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED, false),
          is(ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED, false)}},
        {"identify extended past 286", withWord(identify(287), 286, 0x02008010), std::nullopt,
         {is(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED, true), is(ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED, true),
          is(ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED, true)}},
        {"page cut off by the end of the reply", identify(), featurePages({{5, 1, {0x01}}}),
         {{ATTR_NAME_DUAL_DOMAIN_SUPPORTED, kAbsent}, is(ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED, false)}, nullptr, 8},
    };
    for (const Case& c : cases) {
        run(&ReadArrayControllerInfo::publishPathAndPortCapabilities, c);
    }
    // The first page declares length 0 even though data byte 0x03 is written, so neither bit is
    // read and both read false.
    const Case connectorCases[] = {
        {"connector mode page of length 0", identify(), featurePages({{0x0E, 5, {0x03}, 0}}),
         {is(ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED, false), is(ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED, false)}},
        {"connector mode page", identify(), featurePages({{0x0E, 5, {0x02}}}),
         {is(ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED, false), is(ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED, true)}},
    };
    for (const Case& c : connectorCases) {
        run(&ReadArrayControllerInfo::publishConnectorModeCapabilities, c);
    }
}

TEST(FeatureFlags, FirmwareFeatureFlags)
{
    // The returned setup copies the name pointer, so it must point at text that outlives the case,
    // as the attribute-value constants do.
    const auto named = [](const char* name) {
        return [=](Core::Device& d) { d.setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_NAME, name)); };
    };
    // One named controller reports VOD even with byte 118 zero. Page 0x0C subpage 1 otherwise
    // decides VOD and ACE. A page of length 2 leaves the flags from bytes 3 and 4 false. With
    // extended features off, byte 118 is ignored and VOD and move-LUN stay absent, while byte 41
    // still turns diagnostic mode on.
    const Case cases[] = {
        {"one controller always has VOD", with(identify(), {{118, 0x00}}), std::nullopt,
         {is(ATTR_NAME_VOD_SUPPORTED, true), is(ATTR_NAME_VOD_ENABLED, true), is(ATTR_NAME_ACE_SUPPORTED, false)},
         named(ATTR_VALUE_CONTROLLER_NAME_KOLMIR_Z)},
        {"VOD from the page", identify(), featurePages({{0x0C, 1, {0x00, 0x01}}}),
         {is(ATTR_NAME_VOD_SUPPORTED, true), is(ATTR_NAME_VOD_ENABLED, true), is(ATTR_NAME_ACE_SUPPORTED, false),
          is(ATTR_NAME_ACE_ENABLED, false)}},
        {"ACE from the page", identify(), featurePages({{0x0C, 1, {0x00, 0x02}}}),
         {is(ATTR_NAME_VOD_SUPPORTED, false), is(ATTR_NAME_ACE_SUPPORTED, true), is(ATTR_NAME_ACE_ENABLED, true)}},
        {"page of length 2", identify(), featurePages({{0x0C, 1, {0xFF, 0xFF}}}),
         {is(ATTR_NAME_MOVE_LUN_SUPPORTED, true), is(ATTR_NAME_MOVE_LUN_ENABLED, false),
          is(ATTR_NAME_LUN_PROFILING_ENABLED, false), is(ATTR_NAME_SIGNED_FIRMWARE_BYPASS, false),
          is(ATTR_NAME_SIGNED_FIRMWARE_REQUIRED, true), is(ATTR_NAME_CLEAR_NVRAM_SUPPORTED, false),
          is(ATTR_NAME_FAMILY_ID_SUPPORTED, false), is(ATTR_NAME_MISSING_DRIVE_COUNT_SUPPORTED, false)}},
        {"page of length 4", identify(), featurePages({{0x0C, 1, {0x11, 0x00, 0x07, 0x06}}}),
         {is(ATTR_NAME_DIAGNOSTIC_MODE_ENABLED, true),
          is(ATTR_NAME_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL, true),
          is(ATTR_NAME_SIGNED_FIRMWARE_BYPASS, true), is(ATTR_NAME_MOVE_LUN_ENABLED, true),
          is(ATTR_NAME_LUN_PROFILING_ENABLED, true), is(ATTR_NAME_CLEAR_NVRAM_SUPPORTED, false),
          is(ATTR_NAME_FAMILY_ID_SUPPORTED, true), is(ATTR_NAME_MISSING_DRIVE_COUNT_SUPPORTED, true)}},
        {"cache error handling needs the reply past 286", withWord(identify(286), 286, 0x00300000), std::nullopt,
         {is(ATTR_NAME_DCACHE_ERROR_HANDLING_SUPPORTED, false), is(ATTR_NAME_ICACHE_ERROR_HANDLING_SUPPORTED, false),
          {ATTR_NAME_SIGNED_FIRMWARE_BYPASS, kAbsent}}},
        {"extended features off: group A and the signatures untouched", with(identify(), {{118, 0xFF}, {41, 0x02}}),
         std::nullopt,
         {{ATTR_NAME_VOD_SUPPORTED, kAbsent}, {ATTR_NAME_MOVE_LUN_SUPPORTED, kAbsent}, is(ATTR_NAME_DIAGNOSTIC_MODE_ENABLED, true),
          is(ATTR_NAME_FAMILY_ID_SUPPORTED, false)},
         extendedFeaturesOff},
    };
    for (const Case& c : cases) {
        run(&ReadArrayControllerInfo::publishFirmwareFeatureFlags, c);
    }
}

TEST(FeatureFlags, SchedulerBypassSmrBatteryAndRequery)
{
    // Length 269 covers the word at 268. The word at 184 includes the extended bit 0x00100000 plus
    // the bit that, with 0x40020000 at 268, makes the identify path report I/O bypass and latency
    // scheduler support.
    const Bytes bypassIdentify = withWord(withWord(identify(269), 268, 0x40020000), 184, 0x08100000);
    struct PathSwitch {
        // The destructor turns the global path switch back on when the test's scope ends, so the
        // false pass cannot affect later tests.
        ~PathSwitch() { Operations::SetVelaPathSupportEnabled(true); }
    } restore;
    // On the identify path I/O bypass follows the global switch, while the page bit reports it
    // true in both passes.
    for (bool pathSwitch : {true, false}) {
        Operations::SetVelaPathSupportEnabled(pathSwitch);
        run(&ReadArrayControllerInfo::publishSchedulerCapabilities,
            {"identify", bypassIdentify, std::nullopt,
             {is(ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED, true), is(ATTR_NAME_IO_BYPASS_SUPPORTED, pathSwitch)}});
        run(&ReadArrayControllerInfo::publishSchedulerCapabilities,
            {"page", identify(), featurePages({{8, 1, {0x02}}}),
             {is(ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED, false), is(ATTR_NAME_IO_BYPASS_SUPPORTED, true)}});
    }
    run(&ReadArrayControllerInfo::publishSchedulerCapabilities,
        {"extended features off", bypassIdentify, std::nullopt, {{ATTR_NAME_IO_BYPASS_SUPPORTED, kAbsent}}, extendedFeaturesOff});
    run(&ReadArrayControllerInfo::publishNoBatteryWriteCacheCapability,
        {"identify", bypassIdentify, std::nullopt, {is(ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE, true)}});
    // Empty pages with the flag set mean pages were read but none matched. The capability then
    // reads false even though the identify record would grant it.
    run(&ReadArrayControllerInfo::publishNoBatteryWriteCacheCapability,
        {"page missing", bypassIdentify, featurePages({}), {is(ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE, false)}});
    run(&ReadArrayControllerInfo::publishSmrCapability,
        {"SMR page", identify(), featurePages({{0x0B, 1, {0x01}}}), {is(ATTR_NAME_SMR_VIRTUALIZATION_SUPPORTED, true)}});
    run(&ReadArrayControllerInfo::publishSmrCapability,
        {"no pages", identify(), std::nullopt, {is(ATTR_NAME_SMR_VIRTUALIZATION_SUPPORTED, false)}});

    // A null argument skips that attribute, so each requery case seeds only what it tests.
    const auto controller = [](const char* name, const char* family, const char* version) {
        return [=](Core::Device& d) {
            if (name) d.setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_NAME, name));
            if (family) d.setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, family));
            if (version) d.setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_VERSION, version));
        };
    };
    const std::string jurnModel = std::string(ATTR_VALUE_CONTROLLER_NAME_JURN) + "_8I";
    // The named model qualifies by name alone. The firmware family needs version 4.50 or later,
    // and a family without any version reads false. With feature pages, bit 0 of the second byte
    // of page 0x0E subpage 2 decides.
    const Case requery[] = {
        {"named model", identify(), std::nullopt, {is(ATTR_NAME_REQUERY_COMMAND_SUPPORTED, true)},
         controller(jurnModel.c_str(), nullptr, nullptr)},
        {"family before 4.50", identify(), std::nullopt, {is(ATTR_NAME_REQUERY_COMMAND_SUPPORTED, false)},
         controller(nullptr, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, "4.48")},
        {"family from 4.50", identify(), std::nullopt, {is(ATTR_NAME_REQUERY_COMMAND_SUPPORTED, true)},
         controller(nullptr, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, "4.50")},
        {"family without version", identify(), std::nullopt, {is(ATTR_NAME_REQUERY_COMMAND_SUPPORTED, false)},
         controller(nullptr, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, nullptr)},
        {"page bit decides", identify(), featurePages({{0x0E, 2, {0x00, 0x01}}}),
         {is(ATTR_NAME_REQUERY_COMMAND_SUPPORTED, true)}},
    };
    for (const Case& c : requery) {
        run(&ReadArrayControllerInfo::publishRequeryCapability, c);
    }
}

TEST(FeatureFlags, DriveSupport)
{
    const auto oem = [](const char* id) {
        return [=](Core::Device& d) { d.setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OEM_ID, id)); };
    };
    // With pages read but page 6 subpage 1 missing, the seeded NCQ value is kept, two flags read
    // false and gas gauge stays absent. A page declaring length 1 is read only up to its first
    // byte, 0x0B, so the flags from bytes 2 and 3 read false. Authentication needs the ZVE OEM id,
    // whatever the bit says.
    const Case cases[] = {
        {"page missing: NCQ kept", identify(), featurePages({}),
         {{ATTR_NAME_NCQ_SUPPORTED, "kept"}, is(ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT, false),
          is(ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT, false), {ATTR_NAME_GASGAUGE_SUPPORTED, kAbsent}},
         [](Core::Device& d) { d.setAttribute(Core::AttributePair(ATTR_NAME_NCQ_SUPPORTED, "kept")); }},
        {"page of length 1", identify(), featurePages({{6, 1, {0x0B, 0xFF, 0xFF}, 1}}),
         {is(ATTR_NAME_NCQ_SUPPORTED, true), is(ATTR_NAME_GASGAUGE_SUPPORTED, true),
          is(ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED, true), is(ATTR_NAME_HBA_MODE_LED_SUPPORT, false),
          is(ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT, false), is(ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT, false),
          is(ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT, false)},
         oem(ATTR_VALUE_CONTROLLER_OEM_ID_ZVE)},
        {"authentication for our maker only", identify(), featurePages({{6, 1, {0x00, 0x0D, 0x01}}}),
         {is(ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT, false), is(ATTR_NAME_HBA_MODE_LED_SUPPORT, true),
          is(ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT, true), is(ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT, true)}},
        {"authentication", identify(), featurePages({{6, 1, {0x00, 0x00, 0x01}}}),
         {is(ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT, true)}, oem(ATTR_VALUE_CONTROLLER_OEM_ID_ZVE)},
        {"identify not extended", withWord(withWord(identify(), 268, 0xFFFFFFFF), 184, 0x200), std::nullopt,
         {is(ATTR_NAME_NCQ_SUPPORTED, true), is(ATTR_NAME_GASGAUGE_SUPPORTED, false),
          is(ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED, false), is(ATTR_NAME_HBA_MODE_LED_SUPPORT, false),
          is(ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT, false)},
         oem(ATTR_VALUE_CONTROLLER_OEM_ID_ZVE)},
        {"extended to 280 only", withWord(withWord(identify(280), 268, 0x5200), 286, 0x80000), std::nullopt,
         {is(ATTR_NAME_GASGAUGE_SUPPORTED, true), is(ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED, true),
          is(ATTR_NAME_HBA_MODE_LED_SUPPORT, false), is(ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT, true)},
         oem(ATTR_VALUE_CONTROLLER_OEM_ID_ZVE)},
    };
    for (const Case& c : cases) {
        run(&ReadArrayControllerInfo::publishDriveSupportFlags, c);
    }
}

TEST(FeatureFlags, RaidFeatures)
{
    const auto softwareRaid = [](Core::Device& d) {
        d.setAttribute(Core::AttributePair(ATTR_NAME_IS_SOFTWARE_RAID, flag(ATTR_NAME_IS_SOFTWARE_RAID, true)));
    };
    // Page 2 subpage 1 drives the RAID flags. A declared length of 2 hides the bytes written after
    // it. A length of 6 ends inside the field that QRV and RAID 60 need, so both stay absent.
    const Case cases[] = {
        {"page missing", identify(), featurePages({}),
         {is(ATTR_NAME_MPG_SUPPORTED, false), is(ATTR_NAME_RAID_60_ENABLED, false), is(ATTR_NAME_4K_RAID_SUPPORTED, false),
          is(ATTR_NAME_CLEAR_CONTROLLER_CONFIG_SUPPORTED, false)}},
        {"page of length 2", identify(), featurePages({{2, 1, {0xFF, 0xFF, 0xFF, 0xFF}, 2}}),
         {is(ATTR_NAME_MPG_SUPPORTED, true), is(ATTR_NAME_ONLINE_SPLIT_MIRROR_SUPPORTED, true),
          is(ATTR_NAME_PARITY_RAID_SUPPORTED, true), is(ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED, true),
          is(ATTR_NAME_ROAMING_SPARES_SUPPORTED, false), is(ATTR_NAME_SPLIT_MIRROR_ENABLED, false),
          is(ATTR_NAME_IS_QRV_SUPPORTED, false), is(ATTR_NAME_RAID_50_SUPPORTED, false),
          is(ATTR_NAME_CLEAR_CONTROLLER_CONFIG_SUPPORTED, true)}},
        {"page of length 8", identify(), featurePages({{2, 1, {0, 0, 0, 0x1C, 0x90, 0x05, 0, 0}}}),
         {is(ATTR_NAME_IS_QRV_SUPPORTED, true), is(ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED, true),
          is(ATTR_NAME_RAID_50_SUPPORTED, true), is(ATTR_NAME_RAID_60_SUPPORTED, true),
          is(ATTR_NAME_NWAY_MIRRORING_SUPPORTED, true), is(ATTR_NAME_NWAY_MIRRORING_ENABLED, true),
          is(ATTR_NAME_RAID_50_ENABLED, true), is(ATTR_NAME_RAID_60_ENABLED, true)}},
        {"page of length 6 ends inside the field", identify(), featurePages({{2, 1, {0, 0, 0, 0, 0x90, 0x05}}}),
         {{ATTR_NAME_IS_QRV_SUPPORTED, kAbsent}, {ATTR_NAME_RAID_60_SUPPORTED, kAbsent}, is(ATTR_NAME_MPG_SUPPORTED, false)}},
        {"dual parity in range", with(identify(), {{117, 0xC5}}), std::nullopt,
         {is(ATTR_NAME_IS_QRV_SUPPORTED, true), is(ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED, true)}},
        {"dual parity above the range", with(identify(), {{117, 0xCA}}), std::nullopt,
         {is(ATTR_NAME_IS_QRV_SUPPORTED, false)}},
        {"dual parity below the range", with(identify(), {{117, 0xBF}}), std::nullopt,
         {is(ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED, false)}},
        {"split mirrors on hardware RAID", with(identify(), {{118, 0xC0}}), std::nullopt,
         {is(ATTR_NAME_SPLIT_MIRROR_SUPPORTED, true), is(ATTR_NAME_SPLIT_MIRROR_ENABLED, true)}},
        {"no split mirrors on software RAID", with(identify(), {{118, 0xC0}}), std::nullopt,
         {is(ATTR_NAME_SPLIT_MIRROR_SUPPORTED, false), is(ATTR_NAME_SPLIT_MIRROR_ENABLED, false)}, softwareRaid},
        {"no parity RAID", withWord(identify(), 184, 0x01), std::nullopt,
         {is(ATTR_NAME_PARITY_RAID_SUPPORTED, false), is(ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED, false)}},
        {"extended features off: only clearing the configuration", identify(), featurePages({{2, 1, {0xFF}}}),
         {{ATTR_NAME_MPG_SUPPORTED, kAbsent}, {ATTR_NAME_4K_RAID_SUPPORTED, kAbsent},
          is(ATTR_NAME_CLEAR_CONTROLLER_CONFIG_SUPPORTED, true)},
         [](Core::Device& d) {
             d.setAttribute(Core::AttributePair(ATTR_NAME_MPG_SUPPORTED, "old"));
             extendedFeaturesOff(d);
         }},
    };
    for (const Case& c : cases) {
        run(&ReadArrayControllerInfo::publishRaidFeatureSupport, c);
    }
    // Bit 26 of the word at 184 marks software RAID only on the identify path; with pages read but
    // absent, it reads false.
    run(&ReadArrayControllerInfo::publishSoftwareRaidFlag,
        {"software RAID from the identify", withWord(identify(), 184, 1u << 26), std::nullopt,
         {is(ATTR_NAME_IS_SOFTWARE_RAID, true)}});
    run(&ReadArrayControllerInfo::publishSoftwareRaidFlag,
        {"software RAID page missing", withWord(identify(), 184, 1u << 26), featurePages({}),
         {is(ATTR_NAME_IS_SOFTWARE_RAID, false)}});
}

TEST(FeatureFlags, SurfaceAnalysis)
{
    // Each case sets the delay, the valid length, and the maximum and current scan counts in a
    // surface-analysis reply, plus flags for the identify word at 184.
    struct SurfaceCase {
        const char* name;
        uint16_t delay;
        uint32_t valid;
        uint8_t maximum;
        uint8_t current;
        uint32_t identifyFlags;
        Expected expected;
    };
    const std::string parallel = ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED;
    const std::string aggressive = ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE;
    // The delay texts fit integer tenths, with 35 giving "3" and 1 giving "0"; a delay of 1 also
    // turns aggressive mode on. Parallel scans need a valid length past 1447, so the current count
    // at byte 1447 is covered, and a maximum above 1. Identify flag 0x800 selects another delay
    // algorithm: the seeded delay and maximum are erased, and aggressive keeps its seeded text.
    const SurfaceCase cases[] = {
        {"delay 35", 35, 0, 0, 0, 0,
         {{ATTR_NAME_SURFACE_ANALYSIS_DELAY, "3"}, {ATTR_NAME_SURFACE_ANALYSIS_DELAY_EXTENDED, "35"},
          {aggressive, flag(aggressive, false)}, {parallel, flag(parallel, false)}}},
        {"aggressive", 1, 0, 0, 0, 0,
         {{ATTR_NAME_SURFACE_ANALYSIS_DELAY, "0"}, {ATTR_NAME_SURFACE_ANALYSIS_DELAY_EXTENDED, "1"},
          {aggressive, flag(aggressive, true)}}},
        {"valid length not past 1447", 0, 1447, 4, 2, 0,
         {{parallel, flag(parallel, false)}, {ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT, kAbsent}}},
        {"one scan at most", 0, 1448, 1, 1, 0,
         {{parallel, flag(parallel, false)}, {ATTR_NAME_CURRENT_PARALLEL_SURFACE_SCAN_COUNT, kAbsent}}},
        {"parallel scans", 0, 1448, 4, 2, 0,
         {{parallel, flag(parallel, true)}, {ATTR_NAME_CURRENT_PARALLEL_SURFACE_SCAN_COUNT, "2"},
          {ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT, "4"}}},
        {"alternate delay algorithm", 35, 1448, 4, 2, 0x800,
         {{ATTR_NAME_SURFACE_ANALYSIS_DELAY, kAbsent}, {parallel, kAbsent}, {ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT, kAbsent},
          {aggressive, "kept"}}},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Core::DevicePtr controller = newController();
        // Seeds old values so the alternate-algorithm case can tell erasing ("old" turned absent)
        // from leaving alone ("kept").
        controller->setAttribute(Core::AttributePair(ATTR_NAME_SURFACE_ANALYSIS_DELAY, "old"));
        controller->setAttribute(Core::AttributePair(ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT, "old"));
        controller->setAttribute(Core::AttributePair(aggressive, "kept"));
        // Offsets 100, 1430 and 1446..1447 all sit well inside the 7168-byte buffer, so put16,
        // put32 and the byte stores never go out of range.
        Bytes surface(7168, 0);
        put16(surface, 100, c.delay);
        put32(surface, 1430, c.valid);
        surface[1446] = c.maximum;
        surface[1447] = c.current;
        ReadArrayControllerInfo::publishSurfaceAnalysisSettings(controller, withWord(identify(), 184, c.identifyFlags),
                                                                surface);
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(attribute(controller, name), value) << name;
        }
    }
}

} // namespace
