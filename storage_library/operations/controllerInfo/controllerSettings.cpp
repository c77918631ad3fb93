/*
 * Turns the identify, parameters and subsystem replies, plus optional feature pages, into
 * controller setting attributes. publishControllerSettings is the entry point, and most steps
 * first check a "supported" attribute already published on the device. The controller mode comes
 * from the per-port mode bytes of both port lists. Drive write-cache policies are packed two bits
 * per state into one byte per drive class; GetDwcPolicyText recovers the class and state from the
 * attribute name built by publishDwcPolicies. Three attributes are erased before the extended
 * settings run, so they disappear whenever extended features are off or a step skips them.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/schema/arrayControllerFunctions.h"

#include <array>
#include <cstring>

namespace Operations {

namespace {

using namespace ReplyFields;

// Offsets of the one-byte port counts and of the two port-record lists in the subsystem reply.
// Each record is 32 bytes, and its mode byte is at offset 9 within it.
constexpr std::size_t kInternalPortCount = 492;
constexpr std::size_t kExternalPortCount = 493;
constexpr std::size_t kInternalPorts = 708;
constexpr std::size_t kExternalPorts = 964;
constexpr std::size_t kPortRecordSize = 32;
constexpr std::size_t kPortModeOffset = 9;
// A port mode of 0xFF takes no part in the all-match test.
constexpr uint8_t kNoPortMode = 0xFF;
// Drive write-cache policy bytes start at this offset in the parameters reply, one byte per drive
// class in kDwcStems order.
constexpr std::size_t kDwcPolicyBytes = 280;

// The order sets each class's byte index. The first four entries are SAS and SATA, which is why
// publishDwcPolicies uses 4 when NVMe is off.
const char* const kDwcStems[] = {ATTR_NAME_DWC_POLICY_SAS_HDD,  ATTR_NAME_DWC_POLICY_SAS_SSD,
                                 ATTR_NAME_DWC_POLICY_SATA_HDD, ATTR_NAME_DWC_POLICY_SATA_SSD,
                                 ATTR_NAME_DWC_POLICY_NVME_HDD, ATTR_NAME_DWC_POLICY_NVME_SSD};

bool isTrue(const Core::Device& device, const char* name)
{
    return device.isAttributeTrue(name);
}

// The controller mode that the port modes of both port lists give. A count
// that reaches past the reply is cut at the last whole record received.
void publishControllerMode(Core::Device& device, ReplyBytes subsystem)
{
    // Counts of ports in modes 0, 1 and 2. Larger modes other than 0xFF are not counted.
    std::array<unsigned, 3> counted{};
    std::optional<uint8_t> first;
    bool allMatch = true;
    const std::pair<std::size_t, std::size_t> lists[] = {{kInternalPortCount, kInternalPorts},
                                                         {kExternalPortCount, kExternalPorts}};
    for (const auto& [countOffset, start] : lists) {
        const unsigned count = byteAt(subsystem, countOffset).value_or(0);
        for (unsigned i = 0; i < count && allMatch; ++i) {
            const std::optional<uint8_t> mode = byteAt(subsystem, start + i * kPortRecordSize + kPortModeOffset);
            if (!mode) {
                break;
            }
            // The reference mode is the first one seen. While it is 0xFF it is replaced by the
            // next mode. For example, modes 0xFF, 0, 0xFF, 0 keep allMatch true and give
            // counted[0] = 2.
            if (!first || *first == kNoPortMode) {
                first = *mode;
            } else if (*mode != kNoPortMode && *mode != *first) {
                // A mismatch ends the inner loop at the next check. The rest of this list and all
                // of the next are not counted, apart from the mismatching port itself.
                allMatch = false;
            }
            if (*mode < counted.size()) {
                ++counted[*mode];
            }
        }
    }
    setFlag(device, ATTR_NAME_ALL_PORTS_MATCH, allMatch);
    const char* mode = ATTR_VALUE_CONTROLLER_MODE_MIXED;
    // Only mode 0 seen gives VELAARRAY, and only mode 1 gives HBA. Anything else, including no
    // ports at all, gives MIXED.
    if (counted[0] > 0 && counted[1] == 0 && counted[2] == 0) {
        mode = ATTR_VALUE_CONTROLLER_MODE_VELAARRAY;
    } else if (counted[1] > 0 && counted[0] == 0 && counted[2] == 0) {
        mode = ATTR_VALUE_CONTROLLER_MODE_HBA;
    }
    setText(device, ATTR_NAME_CONTROLLER_MODE, mode);
}

void publishBootVolumes(Core::Device& device, ReplyBytes parameters)
{
    const std::pair<const char*, std::size_t> volumes[] = {{ATTR_NAME_BOOT_VOLUME_PRIMARY, 156},
                                                           {ATTR_NAME_BOOT_VOLUME_SECONDARY, 172}};
    for (const auto& [name, offset] : volumes) {
        // Each boot volume is 16 bytes, at offsets 156 and 172, published as hex. A reply too
        // short for one skips it.
        if (offset + 16 <= parameters.size()) {
            publishText(device, name, Common::bytesToHex(parameters.data() + offset, 16));
        }
    }
}

void publishPortModeChange(Core::Device& device, ReplyBytes parameters)
{
    const std::optional<uint8_t> state = byteAt(parameters, 278);
    if (!state) {
        return;
    }
    // The low two bits of byte 278: 1 means changed without user input, and 2 means a conflict
    // needing input. 0 and 3 clear both flags.
    setFlag(device, ATTR_NAME_PORT_MODE_CHANGED_WITHOUT_USER_INPUT, (*state & 3u) == 1);
    setFlag(device, ATTR_NAME_PORT_MODE_CONFLICT_USER_INPUT_REQUIRED, (*state & 3u) == 2);
}

void publishSanitizeLock(Core::Device& device, ReplyBytes parameters)
{
    const std::optional<uint8_t> lock = byteAt(parameters, 279);
    if (!lock) {
        return;
    }
    // Bits 0–1 hold the current lock and bits 4–5 the pending one. For example, 0x21 gives current
    // freeze and pending antifreeze, so changed is true.
    const unsigned current = *lock & 3u;
    const unsigned pending = (*lock >> 4) & 3u;
    publishText(device, ATTR_NAME_SANITIZE_LOCK,
                      current == 1   ? ATTR_VALUE_SANITIZE_LOCK_FREEZE
                      : current == 2 ? ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE
                                     : ATTR_VALUE_SANITIZE_LOCK_NONE);
    publishText(device, ATTR_NAME_PENDING_SANITIZE_LOCK,
                      pending == 1   ? ATTR_VALUE_PENDING_SANITIZE_LOCK_FREEZE
                      : pending == 2 ? ATTR_VALUE_PENDING_SANITIZE_LOCK_ANTIFREEZE
                                     : ATTR_VALUE_PENDING_SANITIZE_LOCK_NONE);
    setFlag(device, ATTR_NAME_SANITIZE_LOCK_CHANGED, current != pending);
}

// The policies of one controller state: SAS and SATA, then NVMe when the
// controller configures NVMe drives.
void publishDwcPolicies(Core::Device& device, ReplyBytes policyBytes, const char* suffix, bool nvme)
{
    // NVMe adds the last two stems, so six policies instead of four.
    const std::size_t classes = nvme ? std::size(kDwcStems) : 4;
    for (std::size_t i = 0; i < classes; ++i) {
        // The suffix is what GetDwcPolicyStateIndex later searches for to choose the two-bit
        // field.
        const std::string name = std::string(kDwcStems[i]) + suffix;
        publishText(device, name.c_str(), ReadArrayControllerInfo::GetDwcPolicyText(name, policyBytes));
    }
}

void publishDriveWriteCachePolicies(Core::Device& device, ReplyBytes parameters)
{
    const bool raid = isTrue(device, ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID);
    const bool mixed = isTrue(device, ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED);
    const bool hba = isTrue(device, ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA);
    const bool nvme = isTrue(device, ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION);
    // SAS and SATA support are always reported. Unconfigured policies exist only in mixed mode.
    setFlag(device, ATTR_NAME_DWC_POLICY_SUPPORTS_CONFIGURED, raid || mixed);
    setFlag(device, ATTR_NAME_DWC_POLICY_SUPPORTS_UNCONFIGURED, mixed);
    setFlag(device, ATTR_NAME_DWC_POLICY_SUPPORTS_HBA, hba);
    setFlag(device, ATTR_NAME_DWC_POLICY_SUPPORTS_SAS, true);
    setFlag(device, ATTR_NAME_DWC_POLICY_SUPPORTS_SATA, true);
    setFlag(device, ATTR_NAME_DWC_POLICY_SUPPORTS_NVME, nvme);
    // A parameters reply no longer than 280 bytes gives an empty span, so every policy text comes
    // out empty.
    const ReplyBytes policyBytes = parameters.size() > kDwcPolicyBytes ? parameters.subspan(kDwcPolicyBytes)
                                                                       : ReplyBytes();
    if (raid || mixed) {
        publishDwcPolicies(device, policyBytes, "_CONFIGURED", nvme);
    }
    if (mixed) {
        publishDwcPolicies(device, policyBytes, "_UNCONFIGURED", nvme);
    }
    if (hba) {
        publishDwcPolicies(device, policyBytes, "_HBA", nvme);
    }
}

std::string queueDepthText(std::optional<uint16_t> logicalDrives, std::optional<uint16_t> depth)
{
    // Comparing an optional with 0 is true only when a count is present and zero. Zero logical
    // drives reads as automatic whatever the depth field holds.
    if (logicalDrives == 0) {
        return ATTR_VALUE_QUEUE_DEPTH_AUTOMATIC;
    }
    if (!logicalDrives || !depth) {
        return std::string();
    }
    // Only the listed depths map to text. For example, 16 gives QUEUE_DEPTH_16, 0xFFFF gives
    // automatic, and 12 gives empty.
    switch (*depth) {
    case 2: return ATTR_VALUE_QUEUE_DEPTH_2;
    case 4: return ATTR_VALUE_QUEUE_DEPTH_4;
    case 8: return ATTR_VALUE_QUEUE_DEPTH_8;
    case 16: return ATTR_VALUE_QUEUE_DEPTH_16;
    case 32: return ATTR_VALUE_QUEUE_DEPTH_32;
    case 0xFFFF: return ATTR_VALUE_QUEUE_DEPTH_AUTOMATIC;
    default: return std::string();
    }
}

// A policy that only applies with logical drives: enabled when there are
// some and the bit is set.
std::string policyText(std::optional<uint16_t> logicalDrives, std::optional<bool> bit, const char* enabled,
                       const char* disabled)
{
    // Zero logical drives always reads as disabled. An unknown count or bit gives empty text.
    if (logicalDrives == 0) {
        return disabled;
    }
    if (!logicalDrives || !bit) {
        return std::string();
    }
    return *bit ? enabled : disabled;
}

void publishVolumeSettings(Core::Device& device, ReplyBytes parameters, std::optional<uint16_t> logicalDrives)
{
    // The queue depth is the 16-bit word at offset 6. Bits 3 and 2 of byte 5 hold the two optional
    // policies.
    publishText(device, ATTR_NAME_QUEUE_DEPTH, queueDepthText(logicalDrives, word16At(parameters, 6)));
    if (isTrue(device, ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED)) {
        publishText(device, ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION,
                          policyText(logicalDrives, byteBit(parameters, 5, 3),
                                     ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_ENABLED,
                                     ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_DISABLED));
    }
    if (isTrue(device, ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED)) {
        publishText(device, ATTR_NAME_INCONSISTENCY_REPAIR_POLICY,
                          policyText(logicalDrives, byteBit(parameters, 5, 2),
                                     ATTR_VALUE_INCONSISTENCY_REPAIR_POLICY_ENABLED,
                                     ATTR_VALUE_INCONSISTENCY_REPAIR_POLICY_DISABLED));
    }
}

std::string enabledText(std::optional<bool> bit, const char* enabled, const char* disabled)
{
    // An unreadable bit gives empty text rather than the disabled value.
    return bit ? std::string(*bit ? enabled : disabled) : std::string();
}

// RAID1 write buffering, predictive spare rebuild and SMART failures.
void publishBufferingAndSpares(Core::Device& device, ReplyBytes identify, ReplyBytes parameters,
                               ReplyBytes featurePages, bool hasFeaturePages)
{
    std::optional<bool> writeBuffering;
    std::optional<bool> predictiveSpare;
    // With feature pages, both capabilities come from the page bits; otherwise from the identify
    // reply's extended flags. Configurability is always read from identify flag 6.
    if (hasFeaturePages) {
        const FeaturePage page(featurePages, hasFeaturePages, 2, 1);
        writeBuffering = page.bit(0, 3);
        predictiveSpare = page.bit(2, 2);
    } else {
        writeBuffering = extendedFlag(identify, 5);
        predictiveSpare = extendedFlag(identify, 15);
    }
    const std::optional<bool> configurable = extendedFlag(identify, 6);
    setFlag(device, ATTR_NAME_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING, writeBuffering);
    setFlag(device, ATTR_NAME_FIRMWARE_SUPPORTS_CONFIGURING_RAID1_WRITE_BUFFERING, configurable);
    // The buffering state, bit 6 of byte 5, is published only when buffering is supported.
    // Otherwise the value erased by publishControllerSettings stays absent.
    if (writeBuffering.value_or(false)) {
        setFlag(device, ATTR_NAME_RAID1_WRITE_BUFFERING, byteBit(parameters, 5, 6));
    }
    setFlag(device, ATTR_NAME_PREDICTIVE_SPARE_REBUILD_SUPPORTED, predictiveSpare);
    // Bit 6 of byte 125 is SMART failing, and bit 7 is predictive spare rebuild. Bit 7 is
    // published only when predictive spare is supported.
    publishText(device, ATTR_NAME_FAIL_DRIVES_WITH_SMART_ERRORS,
                      enabledText(byteBit(parameters, 125, 6), ATTR_VALUE_FAIL_DRIVES_WITH_SMART_ERRORS_ENABLED,
                                  ATTR_VALUE_FAIL_DRIVES_WITH_SMART_ERRORS_DISABLED));
    if (predictiveSpare.value_or(false)) {
        publishText(device, ATTR_NAME_PREDICTIVE_SPARE_REBUILD,
                          enabledText(byteBit(parameters, 125, 7), ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED,
                                      ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_DISABLED));
    }
}

const char* latencySchedulerText(uint16_t setting)
{
    static const char* const kSettings[] = {
        ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_DEFAULT,    ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_LOW_250,
        ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_MIDDLE_100, ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_MIDDLE_50,
        ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_AGGRESSIVE_30,
        ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_AGGRESSIVE_10};
    // The setting indexes the table, and values past its end fall back to default. For example, 3
    // gives MIDDLE_50 and 9 gives default.
    return setting < std::size(kSettings) ? kSettings[setting] : kSettings[0];
}

void publishOptionalPolicies(Core::Device& device, ReplyBytes parameters)
{
    if (isTrue(device, ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED)) {
        // Bits 5 and 14 of the 16-bit word at offset 200, the scheduler word at offset 204, and
        // the cache error bytes at 256 and 257.
        setFlag(device, ATTR_NAME_RIGHT_PHYS_ENABLED, wordBit(parameters, 200, 5));
    }
    if (isTrue(device, ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED)) {
        setFlag(device, ATTR_NAME_NOTIFY_DRIVER_ON_EVENT, wordBit(parameters, 200, 14));
    }
    if (isTrue(device, ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED)) {
        if (const std::optional<uint16_t> setting = word16At(parameters, 204)) {
            publishText(device, ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SETTING, latencySchedulerText(*setting));
        }
    }
    if (isTrue(device, ATTR_NAME_DCACHE_ERROR_HANDLING_SUPPORTED)) {
        setNumber(device, ATTR_NAME_DCACHE_ERROR_HANDLING_VALUE, byteAt(parameters, 256));
    }
    if (isTrue(device, ATTR_NAME_ICACHE_ERROR_HANDLING_SUPPORTED)) {
        setNumber(device, ATTR_NAME_ICACHE_ERROR_HANDLING_VALUE, byteAt(parameters, 257));
    }
}

// Priorities, ordering and the policies that need the extended features.
void publishExtendedSettings(Core::Device& device, ReplyBytes identify, ReplyBytes parameters,
                             ReplyBytes featurePages, bool hasFeaturePages, bool expansion,
                             std::optional<uint16_t> logicalDrives)
{
    const std::optional<uint8_t> rebuildPriority = byteAt(parameters, 14);
    const std::optional<uint8_t> expandPriority = byteAt(parameters, 15);
    // Priorities and elevator sort are published only when the logical drive count is known.
    if (logicalDrives) {
        if (expansion && expandPriority) {
            publishText(device, ATTR_NAME_EXPAND_PRIORITY, Schema::GetExpandPriorityText(*logicalDrives, *expandPriority));
        }
        if (rebuildPriority) {
            publishText(device, ATTR_NAME_REBUILD_PRIORITY,
                              Schema::GetRebuildPriorityText(isTrue(device, ATTR_NAME_RAPID_REBUILD_SUPPORTED),
                                                             *logicalDrives, *rebuildPriority));
        }
        const std::optional<uint8_t> elevatorOff = byteAt(parameters, 10);
        // Zero drives means enabled without reading byte 10. Otherwise byte 10 must be present: 0
        // means enabled, and any other value means disabled.
        if (*logicalDrives == 0 || elevatorOff) {
            publishText(device, ATTR_NAME_ELEVATOR_SORT,
                              *logicalDrives == 0 || *elevatorOff == 0 ? ATTR_VALUE_ELEVATOR_SORT_ENABLED
                                                                       : ATTR_VALUE_ELEVATOR_SORT_DISABLED);
        }
    }
    if (device.attributeEquals(ATTR_NAME_VOD_SUPPORTED, booleanValue(ATTR_NAME_VOD_SUPPORTED, true))) {
        publishVolumeSettings(device, parameters, logicalDrives);
    }
    if (isTrue(device, ATTR_NAME_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL)) {
        setFlag(device, ATTR_NAME_SURFACE_ANALYSIS_INCONSISTENCY_EVENT_NOTIFICATION, byteBit(parameters, 5, 4));
    }
    // The bit turns coalescing off.
    setFlag(device, ATTR_NAME_FIRMWARE_REQUEST_COALESCING, negated(byteBit(parameters, 5, 7)));
    publishBufferingAndSpares(device, identify, parameters, featurePages, hasFeaturePages);
    publishOptionalPolicies(device, parameters);
    if (expansion) {
        const std::optional<uint32_t> valid = word32At(parameters, 188);
        // Byte 196 is read only when the 32-bit value at offset 188 exceeds 196. Any failed check
        // gives automatic.
        const bool manual = valid && *valid > 196 && byteBit(parameters, 196, 2).value_or(false);
        publishText(device, ATTR_NAME_CURRENT_REBUILD_MODE,
                          manual ? ATTR_VALUE_CURRENT_REBUILD_MODE_MANUAL : ATTR_VALUE_CURRENT_REBUILD_MODE_AUTOMATIC);
    }
}

} // namespace

std::size_t ReadArrayControllerInfo::GetDwcPolicyDriveClassIndex(const std::string& name)
{
    for (std::size_t i = 0; i < std::size(kDwcStems); ++i) {
        // Prefix match in kDwcStems order. The first stem that matches wins, and an unmatched name
        // falls back to index 0.
        if (name.compare(0, std::strlen(kDwcStems[i]), kDwcStems[i]) == 0) {
            return i;
        }
    }
    return 0;
}

unsigned ReadArrayControllerInfo::GetDwcPolicyStateIndex(const std::string& name)
{
    // UNCONFIGURED must be checked before CONFIGURED, because "_UNCONFIGURED" contains
    // "CONFIGURED". Names with neither text and no HBA fall back to 0.
    if (name.find("UNCONFIGURED") != std::string::npos) {
        return 1;
    }
    if (name.find("CONFIGURED") != std::string::npos) {
        return 0;
    }
    return name.find("HBA") != std::string::npos ? 2 : 0;
}

std::string ReadArrayControllerInfo::GetDwcPolicyText(const std::string& name, ReplyBytes policyBytes)
{
    const std::optional<uint8_t> policy = ReplyFields::byteAt(policyBytes, GetDwcPolicyDriveClassIndex(name));
    if (!policy) {
        return std::string();
    }
    // Each state takes two bits of the class byte. For example, byte 0x24 gives default for
    // configured, enable for unconfigured and disable for HBA. The value 3 gives empty text.
    switch ((*policy >> (2 * GetDwcPolicyStateIndex(name))) & 3u) {
    case 0: return ATTR_VALUE_DWC_POLICY_DWC_DEFAULT;
    case 1: return ATTR_VALUE_DWC_POLICY_DWC_ENABLE;
    case 2: return ATTR_VALUE_DWC_POLICY_DWC_DISABLE;
    default: return std::string();
    }
}

void ReadArrayControllerInfo::publishControllerSettings(Core::DevicePtr controller, ReplyBytes identify,
                                                        ReplyBytes parameters, ReplyBytes subsystem,
                                                        const std::string&, ReplyBytes featurePages,
                                                        bool hasFeaturePages)
{
    // A null controller publishes nothing. The unnamed string parameter is never read.
    if (!controller) {
        return;
    }
    Core::Device& device = *controller;
    Schema::ArrayController* array = arrayController(controller);
    // expansion requires an ArrayController with either parameter or flag set. It gates the expand
    // priority and the rebuild mode.
    const bool expansion = array != nullptr && (array->HasUnidentifiedControllerParameter() ||
                                                array->GetUnidentifiedControllerFlag());
    if (isTrue(device, ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
        publishControllerMode(device, subsystem);
    }
    const std::optional<uint16_t> logicalDrives = logicalDriveCount(identify);
    if (const std::optional<uint8_t> timeout = byteAt(parameters, 120)) {
        publishText(device, ATTR_NAME_POST_PROMPT_TIMEOUT, Common::toString(static_cast<unsigned>(*timeout)));
    }
    if (device.attributeEquals(ATTR_NAME_BOOT_VOLUME_SUPPORTED, booleanValue(ATTR_NAME_BOOT_VOLUME_SUPPORTED, true))) {
        publishBootVolumes(device, parameters);
    }
    // These three are removed before any conditional step, so they stay absent when extended
    // features are off or unsupported.
    erase(device, {ATTR_NAME_SURFACE_ANALYSIS_INCONSISTENCY_EVENT_NOTIFICATION, ATTR_NAME_RAID1_WRITE_BUFFERING,
                   ATTR_NAME_FIRMWARE_REQUEST_COALESCING});
    if (isTrue(device, ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED)) {
        publishPortModeChange(device, parameters);
    }
    if (isTrue(device, ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED)) {
        publishSanitizeLock(device, parameters);
    }
    const bool policySupport = isTrue(device, ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT);
    if (policySupport) {
        publishDriveWriteCachePolicies(device, parameters);
    } else if (wordBit(identify, 184, 14) == false) {
        const std::optional<bool> cacheOn = byteBit(parameters, 125, 0);
        if (logicalDrives == 0 || (logicalDrives && cacheOn)) {
            publishText(device, ATTR_NAME_DRIVE_WRITE_CACHE,
                              logicalDrives != 0 && *cacheOn ? ATTR_VALUE_DRIVE_WRITE_CACHE_ENABLED
                                                             : ATTR_VALUE_DRIVE_WRITE_CACHE_DISABLED);
        }
    }
    // Everything after this point needs extended features. Without them, the erased attributes are
    // not republished.
    if (!extendedFeaturesOn(controller)) {
        return;
    }
    publishExtendedSettings(device, identify, parameters, featurePages, hasFeaturePages, expansion, logicalDrives);
}

} // namespace Operations
