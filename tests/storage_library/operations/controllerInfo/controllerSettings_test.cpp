// Controller settings: the controller mode from the port modes, drive
// write-cache policies, the settings that fall back without logical drives,
// sanitize lock, rebuild mode and the capability gates.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "controllerReplies.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using namespace controller_replies;
using Operations::ReadArrayControllerInfo;
using Expected = std::vector<std::pair<std::string, std::string>>;

// Holds the three replies handed to publishControllerSettings: a zero-filled identify record with
// the extended bit clear, a 512-byte parameters reply and a 2048-byte subsystem reply. Each case's
// setup writes only the bytes it cares about, so every other field reads as zero.
struct Replies {
    Bytes identify = controller_replies::identify();
    Bytes parameters = Bytes(512, 0);
    Bytes subsystem = Bytes(2048, 0);
};

// Pairs a name for the failure trace with an optional setup and the attribute texts expected
// afterwards. The setup runs before publishing, so it can both fill the replies and seed
// attributes or capabilities on the controller.
struct Case {
    const char* name;
    std::function<void(Replies& r, Schema::ArrayController& controller)> setup;
    Expected expected;
};

// Stores a boolean capability as its value text, built by flag. flag drops the first ten
// characters of the name, so the name must carry the ATTR_NAME_ prefix. Passing false lets a case
// switch off a capability that another helper already turned on.
void capability(Core::Device& controller, const std::string& name, bool value = true)
{
    controller.setAttribute(Core::AttributePair(name, flag(name, value)));
}

// Builds a fresh controller for every case, so attributes published by one case never reach the
// next.
void run(const Case& c)
{
    SCOPED_TRACE(c.name);
    Replies r;
    Core::DevicePtr controller = newController();
    if (c.setup) {
        // The static_cast holds because newController always builds a Schema::ArrayController.
        c.setup(r, static_cast<Schema::ArrayController&>(*controller));
    }
    // The last three arguments stay fixed for every case, so each case varies only the three
    // replies and the controller's own attributes.
    ReadArrayControllerInfo::publishControllerSettings(controller, r.identify, r.parameters, r.subsystem, "",
                                                       Schema::ReplyBytes(), false);
    // A missing attribute reads as kAbsent, so an expected kAbsent asserts that the publisher did
    // not write or kept erased that name. Streaming the name shows which pair failed inside a
    // case.
    for (const auto& [name, value] : c.expected) {
        EXPECT_EQ(attribute(controller, name), value) << name;
    }
}

// Port modes of the internal list, then of the external list.
std::function<void(Replies&, Schema::ArrayController&)> ports(std::vector<uint8_t> internal,
                                                               std::vector<uint8_t> external = {})
{
    // Captures both vectors by copy, so the returned setup still works after the call that built
    // it has returned. It turns on mixed-mode support first, because the last case of the mode
    // test shows that without it the publisher touches neither attribute.
    return [=](Replies& r, Schema::ArrayController& controller) {
        capability(controller, ATTR_NAME_HBA_MIXED_MODE_SUPPORTED);
        // Byte 492 holds the internal port count and byte 493 the external one.
        r.subsystem[492] = static_cast<unsigned char>(internal.size());
        r.subsystem[493] = static_cast<unsigned char>(external.size());
        // Entries are 32 bytes apart with the mode at offset 9 of each entry, so the second
        // internal port's mode lands at 708 + 32 + 9 = 749. The external list starts 256 bytes
        // later at 964, which leaves room for eight internal entries.
        for (std::size_t i = 0; i < internal.size(); ++i) r.subsystem[708 + 32 * i + 9] = internal[i];
        for (std::size_t i = 0; i < external.size(); ++i) r.subsystem[964 + 32 * i + 9] = external[i];
    };
}

// The cases fit mode 0 as array and mode 1 as HBA, with 0xFF skipped as unset. Mode 3 ends the
// walk, so the HBA port after it is never counted and the result stays VELAARRAY even though the
// ports do not all match. With no ports, the ports still match but the mode reads MIXED. An
// external count of 255 would reach past the 2048-byte reply (964 + 32 * 255). The publisher stops
// at the reply's end instead of failing.
TEST(ControllerSettings, ControllerModeFromThePortModes)
{
    const std::string match = ATTR_NAME_ALL_PORTS_MATCH;
    const Case cases[] = {
        {"array ports with one unset", ports({0, 0, 0xFF}, {0}),
         {{match, flag(match, true)}, {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_VELAARRAY}}},
        {"HBA ports", ports({1, 1}), {{match, flag(match, true)}, {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA}}},
        {"array and HBA ports", ports({0}, {1}),
         {{match, flag(match, false)}, {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_MIXED}}},
        {"an unknown mode stops the walk", ports({0, 3, 1}),
         {{match, flag(match, false)}, {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_VELAARRAY}}},
        {"no ports", ports({}), {{match, flag(match, true)}, {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_MIXED}}},
        {"a count past the reply is cut at its end",
         [](Replies& r, Schema::ArrayController& c) { ports({}, {})(r, c); r.subsystem[493] = 255; },
         {{match, flag(match, true)}, {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_VELAARRAY}}},
        {"without mixed-mode support nothing is touched",
         [](Replies& r, Schema::ArrayController& c) {
             // Order matters here. ports turns mixed-mode support on, then the next line turns it
             // off, and the preset mode checks that the publisher leaves it alone.
             ports({1})(r, c);
             capability(c, ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, false);
             c.setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_VELAARRAY));
         },
         {{match, kAbsent}, {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_VELAARRAY}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(ControllerSettings, DriveWriteCachePolicies)
{
    // Every setup turns on the drive write-cache policy gate. The extra capabilities then decide
    // which port kinds get published. The policy bytes start at parameters offset 280, one byte
    // per drive class: class 0 SAS HDD, 3 SATA SSD and 5 NVMe SSD, as the policy-text test
    // confirms.
    const auto policies = [](std::vector<const char*> capabilities) {
        return [=](Replies& r, Schema::ArrayController& c) {
            capability(c, ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT);
            for (const char* name : capabilities) capability(c, name);
            // 0x24 is 00 10 01 00 in two-bit groups from the top. That gives state 0 (configured)
            // value 0, state 1 (unconfigured) value 1 and state 2 (HBA) value 2. These map to
            // default, enable and disable, as the expectations require.
            r.parameters[280 + 3] = 0x24; // SATA SSD: default, enable, disable
            // Value 3 maps to no policy text, which is why SAS HDD configured is expected to stay
            // absent.
            r.parameters[280 + 0] = 0x03; // SAS HDD configured: field value 3
            // 0x10 puts value 1 in state 2, so NVMe SSD HBA reads enable, but only when the
            // controller also supports NVMe configuration.
            r.parameters[280 + 5] = 0x10; // NVMe SSD HBA: enable
        };
    };
    // Mixed ports publish only the configured and unconfigured states, and HBA-only ports publish
    // only the HBA state. Without the policy gate, the single drive write-cache setting comes from
    // bit 0 of parameters byte 125. In those cases identify byte 0 is set to 2, the logical-drive
    // count. Setting 0x4000 in the identify word at 184 then suppresses that setting entirely.
    const Case cases[] = {
        {"mixed ports: configured and unconfigured",
         policies({ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED}),
         {{ATTR_NAME_DWC_POLICY_SUPPORTS_CONFIGURED, flag(ATTR_NAME_DWC_POLICY_SUPPORTS_CONFIGURED, true)},
          {ATTR_NAME_DWC_POLICY_SUPPORTS_UNCONFIGURED, flag(ATTR_NAME_DWC_POLICY_SUPPORTS_UNCONFIGURED, true)},
          {ATTR_NAME_DWC_POLICY_SUPPORTS_HBA, flag(ATTR_NAME_DWC_POLICY_SUPPORTS_HBA, false)},
          {ATTR_NAME_DWC_POLICY_SATA_SSD_CONFIGURED, ATTR_VALUE_DWC_POLICY_DWC_DEFAULT},
          {ATTR_NAME_DWC_POLICY_SATA_SSD_UNCONFIGURED, ATTR_VALUE_DWC_POLICY_DWC_ENABLE},
          {ATTR_NAME_DWC_POLICY_SATA_SSD_HBA, kAbsent},
          {ATTR_NAME_DWC_POLICY_SAS_HDD_CONFIGURED, kAbsent},
          {ATTR_NAME_DWC_POLICY_NVME_SSD_CONFIGURED, kAbsent},
          {ATTR_NAME_DRIVE_WRITE_CACHE, kAbsent}}},
        {"HBA ports only, with NVMe",
         policies({ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA, ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION}),
         {{ATTR_NAME_DWC_POLICY_SUPPORTS_CONFIGURED, flag(ATTR_NAME_DWC_POLICY_SUPPORTS_CONFIGURED, false)},
          {ATTR_NAME_DWC_POLICY_SUPPORTS_UNCONFIGURED, flag(ATTR_NAME_DWC_POLICY_SUPPORTS_UNCONFIGURED, false)},
          {ATTR_NAME_DWC_POLICY_SUPPORTS_HBA, flag(ATTR_NAME_DWC_POLICY_SUPPORTS_HBA, true)},
          {ATTR_NAME_DWC_POLICY_SUPPORTS_SAS, flag(ATTR_NAME_DWC_POLICY_SUPPORTS_SAS, true)},
          {ATTR_NAME_DWC_POLICY_SUPPORTS_SATA, flag(ATTR_NAME_DWC_POLICY_SUPPORTS_SATA, true)},
          {ATTR_NAME_DWC_POLICY_SUPPORTS_NVME, flag(ATTR_NAME_DWC_POLICY_SUPPORTS_NVME, true)},
          {ATTR_NAME_DWC_POLICY_SATA_SSD_HBA, ATTR_VALUE_DWC_POLICY_DWC_DISABLE},
          {ATTR_NAME_DWC_POLICY_NVME_SSD_HBA, ATTR_VALUE_DWC_POLICY_DWC_ENABLE},
          {ATTR_NAME_DWC_POLICY_SATA_SSD_CONFIGURED, kAbsent}}},
        {"HBA ports without NVMe", policies({ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA}),
         {{ATTR_NAME_DWC_POLICY_SATA_SSD_HBA, ATTR_VALUE_DWC_POLICY_DWC_DISABLE}, {ATTR_NAME_DWC_POLICY_NVME_SSD_HBA, kAbsent}}},
        {"no policy support: the drives' write cache",
         [](Replies& r, Schema::ArrayController&) { r.identify[0] = 2; r.parameters[125] = 0x01; },
         {{ATTR_NAME_DRIVE_WRITE_CACHE, ATTR_VALUE_DRIVE_WRITE_CACHE_ENABLED}, {ATTR_NAME_DWC_POLICY_SUPPORTS_SAS, kAbsent}}},
        {"no policy support and the identify bit set",
         [](Replies& r, Schema::ArrayController&) { r.identify[0] = 2; r.parameters[125] = 0x01; put32(r.identify, 184, 0x4000); },
         {{ATTR_NAME_DRIVE_WRITE_CACHE, kAbsent}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

// Checks the three static helpers directly. The attribute name alone picks the byte (drive class)
// and the field within it (state), and the text is read from the byte buffer given.
TEST(ControllerSettings, PolicyTextFromTheAttributeName)
{
    // Only the SATA SSD byte (index 3) is set, so any other class reads value 0, which is the
    // default text.
    const Bytes bytes = {0x00, 0x00, 0x00, 0x24, 0x00, 0x00};
    const struct {
        const char* name;
        std::size_t classIndex;
        unsigned state;
        const char* text;
    } cases[] = {
        {ATTR_NAME_DWC_POLICY_SATA_SSD_CONFIGURED, 3, 0, ATTR_VALUE_DWC_POLICY_DWC_DEFAULT},
        {ATTR_NAME_DWC_POLICY_SATA_SSD_UNCONFIGURED, 3, 1, ATTR_VALUE_DWC_POLICY_DWC_ENABLE},
        {ATTR_NAME_DWC_POLICY_SATA_SSD_HBA, 3, 2, ATTR_VALUE_DWC_POLICY_DWC_DISABLE},
        {ATTR_NAME_DWC_POLICY_NVME_SSD_HBA, 5, 2, ATTR_VALUE_DWC_POLICY_DWC_DEFAULT},
        {ATTR_NAME_DWC_POLICY_SAS_HDD_UNCONFIGURED, 0, 1, ATTR_VALUE_DWC_POLICY_DWC_DEFAULT},
    };
    // Each row cross-checks that the two indices and the decoded text agree for the same name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadArrayControllerInfo::GetDwcPolicyDriveClassIndex(c.name), c.classIndex);
        EXPECT_EQ(ReadArrayControllerInfo::GetDwcPolicyStateIndex(c.name), c.state);
        EXPECT_EQ(ReadArrayControllerInfo::GetDwcPolicyText(c.name, bytes), c.text);
    }
    // Policy bytes cut short: the NVMe classes have none.
    EXPECT_EQ(ReadArrayControllerInfo::GetDwcPolicyText(ATTR_NAME_DWC_POLICY_NVME_SSD_HBA, Schema::ReplyBytes(bytes.data(), 4)), "");
}

// Compares the same parameter bytes read with and without logical drives. With none, most settings
// fall back to fixed values whatever the bytes say.
TEST(ControllerSettings, SettingsWithAndWithoutLogicalDrives)
{
    // These capabilities gate the degraded-performance and inconsistency-repair settings. The last
    // case of this test sets the parameter below to 0, which drops expand priority and rebuild
    // mode, so a nonzero value is what lets those be published.
    const auto volumeCapabilities = [](Schema::ArrayController& c) {
        capability(c, ATTR_NAME_VOD_SUPPORTED);
        capability(c, ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED);
        capability(c, ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED);
        c.SetUnidentifiedControllerParameter(64);
    };
    const auto settings = [&](uint8_t logicalDrives, uint16_t queueDepth) {
        return [=](Replies& r, Schema::ArrayController& c) {
            volumeCapabilities(c);
            // Identify byte 0 is the logical-drive count; 0 selects the fallback values listed in
            // the first case.
            r.identify[0] = logicalDrives;
            // Queue depth is a little-endian 16-bit field at parameters offset 6. 8 maps to a
            // listed depth, 64 lies outside the table and stays absent, and 0xFFFF reads as
            // automatic.
            put16(r.parameters, 6, queueDepth);
            r.parameters[5] = 0x0C; // degraded optimization, inconsistency repair
            r.parameters[10] = 1;   // elevator sort off
            r.parameters[14] = 200; // rebuild priority
            r.parameters[15] = 0;   // expand priority
            // The post-prompt timeout is published as the plain number in byte 120 even with no
            // logical drives, so the first case expects "15".
            r.parameters[120] = 15;
        };
    };
    // With two drives the real bytes are read. Expand priority 0 reads low, rebuild priority 200
    // reads high, elevator byte 1 reads disabled, and bits 0x0C of byte 5 enable both degraded
    // optimization and inconsistency repair. With no drives the same bytes yield medium, enabled,
    // automatic and disabled instead.
    const Case cases[] = {
        {"no logical drive", settings(0, 8),
         {{ATTR_NAME_EXPAND_PRIORITY, ATTR_VALUE_EXPAND_PRIORITY_MEDIUM},
          {ATTR_NAME_ELEVATOR_SORT, ATTR_VALUE_ELEVATOR_SORT_ENABLED},
          {ATTR_NAME_QUEUE_DEPTH, ATTR_VALUE_QUEUE_DEPTH_AUTOMATIC},
          {ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION, ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_DISABLED},
          {ATTR_NAME_INCONSISTENCY_REPAIR_POLICY, ATTR_VALUE_INCONSISTENCY_REPAIR_POLICY_DISABLED},
          {ATTR_NAME_DRIVE_WRITE_CACHE, ATTR_VALUE_DRIVE_WRITE_CACHE_DISABLED},
          {ATTR_NAME_POST_PROMPT_TIMEOUT, "15"}}},
        {"two logical drives", settings(2, 8),
         {{ATTR_NAME_EXPAND_PRIORITY, ATTR_VALUE_EXPAND_PRIORITY_LOW},
          {ATTR_NAME_REBUILD_PRIORITY, ATTR_VALUE_REBUILD_PRIORITY_HIGH},
          {ATTR_NAME_ELEVATOR_SORT, ATTR_VALUE_ELEVATOR_SORT_DISABLED},
          {ATTR_NAME_QUEUE_DEPTH, ATTR_VALUE_QUEUE_DEPTH_8},
          {ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION, ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_ENABLED},
          {ATTR_NAME_INCONSISTENCY_REPAIR_POLICY, ATTR_VALUE_INCONSISTENCY_REPAIR_POLICY_ENABLED}}},
        {"a queue depth outside the table", settings(2, 64), {{ATTR_NAME_QUEUE_DEPTH, kAbsent}}},
        {"automatic queue depth", settings(2, 0xFFFF), {{ATTR_NAME_QUEUE_DEPTH, ATTR_VALUE_QUEUE_DEPTH_AUTOMATIC}}},
        {"no expansion ability: no expand priority or rebuild mode",
         [&](Replies& r, Schema::ArrayController& c) { settings(2, 8)(r, c); c.SetUnidentifiedControllerParameter(0); },
         {{ATTR_NAME_EXPAND_PRIORITY, kAbsent}, {ATTR_NAME_CURRENT_REBUILD_MODE, kAbsent}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(ControllerSettings, LocksRebuildModeAndOptionalPolicies)
{
    // Applies the capabilities and sets the controller flag before filling the replies. Every case
    // here therefore runs with that flag on, and differs only in the bytes and gates it passes.
    const auto parameters = [](std::function<void(Replies&)> fill, std::vector<const char*> capabilities) {
        return [=](Replies& r, Schema::ArrayController& c) {
            for (const char* name : capabilities) capability(c, name);
            c.SetUnidentifiedControllerFlag(true);
            fill(r);
        };
    };
    // In byte 279, 0x21 gives freeze now and antifreeze pending, while 0x11 reports no change.
    // This fits the low nibble being the current lock, the high nibble the pending lock, and
    // "changed" meaning they differ. Without the freeze capability the lock is not published.
    const Case cases[] = {
        {"freeze now, anti-freeze pending", parameters([](Replies& r) { r.parameters[279] = 0x21; }, {ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED}),
         {{ATTR_NAME_SANITIZE_LOCK, ATTR_VALUE_SANITIZE_LOCK_FREEZE},
          {ATTR_NAME_PENDING_SANITIZE_LOCK, ATTR_VALUE_PENDING_SANITIZE_LOCK_ANTIFREEZE},
          {ATTR_NAME_SANITIZE_LOCK_CHANGED, flag(ATTR_NAME_SANITIZE_LOCK_CHANGED, true)}}},
        {"lock unchanged", parameters([](Replies& r) { r.parameters[279] = 0x11; }, {ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED}),
         {{ATTR_NAME_SANITIZE_LOCK_CHANGED, flag(ATTR_NAME_SANITIZE_LOCK_CHANGED, false)}}},
        {"lock without support", parameters([](Replies& r) { r.parameters[279] = 0x21; }, {}), {{ATTR_NAME_SANITIZE_LOCK, kAbsent}}},
        {"rebuild mode needs the length past 196",
         parameters([](Replies& r) { put32(r.parameters, 188, 196); r.parameters[196] = 0x04; }, {}),
         {{ATTR_NAME_CURRENT_REBUILD_MODE, ATTR_VALUE_CURRENT_REBUILD_MODE_AUTOMATIC}}},
        {"manual rebuild mode", parameters([](Replies& r) { put32(r.parameters, 188, 197); r.parameters[196] = 0x04; }, {}),
         {{ATTR_NAME_CURRENT_REBUILD_MODE, ATTR_VALUE_CURRENT_REBUILD_MODE_MANUAL}}},
        {"latency setting out of range",
         parameters([](Replies& r) { put16(r.parameters, 204, 9); }, {ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED}),
         {{ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SETTING, ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_DEFAULT}}},
        {"latency setting and phys",
         parameters([](Replies& r) { put16(r.parameters, 204, 4); put32(r.parameters, 200, 0x4020); r.parameters[256] = 7; },
                    {ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED, ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED,
                     ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED, ATTR_NAME_DCACHE_ERROR_HANDLING_SUPPORTED}),
         {{ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SETTING, ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_AGGRESSIVE_30},
          {ATTR_NAME_RIGHT_PHYS_ENABLED, flag(ATTR_NAME_RIGHT_PHYS_ENABLED, true)},
          {ATTR_NAME_NOTIFY_DRIVER_ON_EVENT, flag(ATTR_NAME_NOTIFY_DRIVER_ON_EVENT, true)},
          {ATTR_NAME_DCACHE_ERROR_HANDLING_VALUE, "7"},
          {ATTR_NAME_ICACHE_ERROR_HANDLING_VALUE, kAbsent}}},
        {"port-mode change without user input",
         parameters([](Replies& r) { r.parameters[278] = 0x01; }, {ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED}),
         {{ATTR_NAME_PORT_MODE_CHANGED_WITHOUT_USER_INPUT, flag(ATTR_NAME_PORT_MODE_CHANGED_WITHOUT_USER_INPUT, true)},
          {ATTR_NAME_PORT_MODE_CONFLICT_USER_INPUT_REQUIRED, flag(ATTR_NAME_PORT_MODE_CONFLICT_USER_INPUT_REQUIRED, false)}}},
        {"write buffering and predictive spares from the extended identify",
         parameters([](Replies& r) {
             // Setting 0x100000 in the word at 184, with a length of 300 at 240, makes the
             // identify record extended, so the word at 268 is read. Its bits, together with
             // parameters bytes 5 and 125, drive the RAID1 write-buffering and predictive-spare
             // settings expected below.
             put32(r.identify, 184, 0x100000); put32(r.identify, 240, 300); put32(r.identify, 268, 0x8060);
             r.parameters[5] = 0xC0; r.parameters[125] = 0x80;
         }, {}),
         {{ATTR_NAME_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING, flag(ATTR_NAME_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING, true)},
          {ATTR_NAME_FIRMWARE_SUPPORTS_CONFIGURING_RAID1_WRITE_BUFFERING,
           flag(ATTR_NAME_FIRMWARE_SUPPORTS_CONFIGURING_RAID1_WRITE_BUFFERING, true)},
          {ATTR_NAME_RAID1_WRITE_BUFFERING, flag(ATTR_NAME_RAID1_WRITE_BUFFERING, true)},
          {ATTR_NAME_FIRMWARE_REQUEST_COALESCING, flag(ATTR_NAME_FIRMWARE_REQUEST_COALESCING, false)},
          {ATTR_NAME_PREDICTIVE_SPARE_REBUILD, ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED},
          {ATTR_NAME_FAIL_DRIVES_WITH_SMART_ERRORS, ATTR_VALUE_FAIL_DRIVES_WITH_SMART_ERRORS_DISABLED}}},
        {"extended features off: the erased settings stay absent",
         [](Replies& r, Schema::ArrayController& c) {
             // Seeds old values so the case can show the publisher erasing them rather than merely
             // not writing them.
             c.setAttribute(Core::AttributePair(ATTR_NAME_RAID1_WRITE_BUFFERING, "old"));
             c.setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REQUEST_COALESCING, "old"));
             // With an extended length of 300 and 0x04 in byte 292, SetRaidSupportFlags leaves the
             // extended feature flag off. The erase test asserts the same state with
             // GetExtendedFeatureFlag.
             put32(r.identify, 184, 0x100000); put32(r.identify, 240, 300); r.identify[292] = 0x04;
             c.SetRaidSupportFlags(r.identify, Schema::ReplyBytes(), false);
             c.SetUnidentifiedControllerFlag(true);
         },
         {{ATTR_NAME_RAID1_WRITE_BUFFERING, kAbsent},
          {ATTR_NAME_FIRMWARE_REQUEST_COALESCING, kAbsent},
          {ATTR_NAME_REBUILD_PRIORITY, kAbsent},
          {ATTR_NAME_CURRENT_REBUILD_MODE, kAbsent},
          {ATTR_NAME_POST_PROMPT_TIMEOUT, "0"}}},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

} // namespace
