// Which of the RAID, HBA and mixed modes the controller supports, which one
// it runs in, whether a change waits for the next reboot, and its large-write
// cache-bypass threshold.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/schema/arrayControllerFunctions.h"

namespace Operations {

namespace {

// Identify-controller reply.
constexpr std::size_t kIdentifyFlags = 184;
// Bit 25 of the 32-bit flags field at identify offset 184 marks HBA mode support.
constexpr uint32_t kHbaModeSupported = 1u << 25;
// This second extended flags field is used only when isIdentifyControllerExtended2 accepts the
// reply, and both bits below depend on that.
constexpr std::size_t kIdentifyExtendedFlags2 = 286;
constexpr uint32_t kVelaHbaModeSupported = 1u << 5;
constexpr uint32_t kMixedModeSupported = 1u << 12;
// The mode byte of a valid extended identify: 0 selects the array mode value, 1 selects HBA, and
// anything else selects unknown.
constexpr std::size_t kControllerModeByte = 292;
constexpr std::size_t kIdentifyModeByte = 237;

// Controller parameters reply.
constexpr std::size_t kConfiguredModeBits = 123;
// These are bits of the configured-mode byte at parameters offset 123; both clear means array
// mode.
constexpr uint32_t kHbaModeBit = 0x08;
constexpr uint32_t kMixedModeBit = 0x04;
constexpr std::size_t kBypassThreshold = 224;
// A stored threshold of 0 is published as this default.
constexpr uint32_t kDefaultBypassThreshold = 65;

// Feature page 1 sub-page 1, data byte 0.
constexpr uint32_t kBypassThresholdSupported = 0x08;

// Writes whichever of the two attribute value strings the bool selects.
void set(Core::DevicePtr& controller, const char* name, bool value, const char* whenTrue, const char* whenFalse)
{
    controller->setAttribute(Core::AttributePair(name, value ? whenTrue : whenFalse));
}

// FindFeaturePage gives the page's offset. The two-byte length at +2 must be non-zero for data
// byte 0 (at +4) to exist, and bit 0x08 of that byte decides. A field outside the reply reads as 0
// and so yields false.
bool bypassThresholdSupported(ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!hasFeaturePages) {
        return false;
    }
    const std::optional<std::size_t> page = Schema::FindFeaturePage(featurePages, 1, 1);
    if (!page || replyField(featurePages, *page + 2, 2).value_or(0) == 0) {
        return false;
    }
    return (replyField(featurePages, *page + 4, 1).value_or(0) & kBypassThresholdSupported) != 0;
}

} // namespace

void ReadArrayControllerInfo::publishHbaModeAttributes(Core::DevicePtr controller, ReplyBytes identify,
                                                       ReplyBytes featurePages, bool hasFeaturePages)
{
    // Support flags come only from identify; a field outside the reply reads as 0, so that support
    // is reported false.
    const bool hba = (replyField(identify, kIdentifyFlags, 4).value_or(0) & kHbaModeSupported) != 0;
    const bool extended2 = isIdentifyControllerExtended2(identify);
    const uint32_t flags2 = replyField(identify, kIdentifyExtendedFlags2, 4).value_or(0);
    const bool velaHba = extended2 && (flags2 & kVelaHbaModeSupported) != 0;
    const bool mixed = extended2 && (flags2 & kMixedModeSupported) != 0;

    set(controller, ATTR_NAME_HBA_MODE_SUPPORTED, hba, ATTR_VALUE_HBA_MODE_SUPPORTED_TRUE,
        ATTR_VALUE_HBA_MODE_SUPPORTED_FALSE);
    set(controller, ATTR_NAME_VELA_HBA_MODE_SUPPORTED, velaHba, ATTR_VALUE_VELA_HBA_MODE_SUPPORTED_TRUE,
        ATTR_VALUE_VELA_HBA_MODE_SUPPORTED_FALSE);
    set(controller, ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, mixed, ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE,
        ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_FALSE);

    // Mixed-mode support makes the controller mode mixed outright; otherwise the mode byte
    // decides. An unrecognised mode value ends the method before the parameters command is sent.
    // With no mode byte, no mode is set and publishing continues.
    if (mixed) {
        controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_MIXED));
    } else if (Schema::IsExtendedIdentifyValid(identify)) {
        const std::optional<uint32_t> mode = replyField(identify, kControllerModeByte, 1);
        if (mode && *mode == 0) {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_VELAARRAY));
        } else if (mode && *mode == 1) {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA));
        } else if (mode) {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_UNKNOWN));
            return;
        }
    }
    // Without any mode support, the sense controller parameters command is skipped.
    if (!hba && !velaHba && !mixed) {
        return;
    }

    // The parameters command runs only against an ArrayController.
    Schema::ArrayController* array = dynamic_cast<Schema::ArrayController*>(controller.get());
    if (array == nullptr) {
        return;
    }
    SenseControllerCommand<SenseControllerParametersTrait> sense(0, 0, 0);
    Core::OperationReturn local;
    // A false return from publishCommandFailure or an unsuccessful status stops here, leaving the
    // threshold and mode attributes untouched.
    if (!publishCommandFailure(sense, *array, local) || !local.isSuccess()) {
        return;
    }
    // Limiting the view to the reply length makes fields past the returned bytes read as absent.
    const ReplyBytes parameters(sense.getBuffer().bytes(), sense.replyLength());

    set(controller, ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED,
        bypassThresholdSupported(featurePages, hasFeaturePages),
        ATTR_VALUE_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED_TRUE,
        ATTR_VALUE_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED_FALSE);
    // The supported attribute just set is read back to gate the threshold. An absent threshold
    // field publishes nothing; 0 becomes 65, while 128 stays 128.
    if (controller->isAttributeTrue(ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED)) {
        if (const std::optional<uint32_t> threshold = replyField(parameters, kBypassThreshold, 4)) {
            controller->setAttribute(Core::AttributePair(
                ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SIZE,
                static_cast<unsigned int>(*threshold == 0 ? kDefaultBypassThreshold : *threshold)));
        }
    }
    // In mixed mode, the configured mode bits are not interpreted.
    if (mixed) {
        return;
    }

    const std::optional<uint32_t> configured = replyField(parameters, kConfiguredModeBits, 1);
    const std::optional<uint32_t> identifyMode = replyField(identify, kIdentifyModeByte, 1);
    if (!configured) {
        return;
    }
    // The identify mode byte and the configured byte are compared raw, so identify 0x00 against
    // configured 0x08 reports a change.
    if (identifyMode) {
        set(controller, ATTR_NAME_HBA_MODE_CHANGED, *identifyMode != *configured, ATTR_VALUE_HBA_MODE_CHANGED_TRUE,
            ATTR_VALUE_HBA_MODE_CHANGED_FALSE);
    }
    // With Vela HBA support, the two configured bits are published separately; without it, either
    // bit counts as HBA mode enabled.
    if (velaHba) {
        set(controller, ATTR_NAME_HBA_MODE_ENABLED, (*configured & kHbaModeBit) != 0, ATTR_VALUE_HBA_MODE_ENABLED_TRUE,
            ATTR_VALUE_HBA_MODE_ENABLED_FALSE);
        set(controller, ATTR_NAME_HBA_MIXED_MODE_ENABLED, (*configured & kMixedModeBit) != 0,
            ATTR_VALUE_HBA_MIXED_MODE_ENABLED_TRUE, ATTR_VALUE_HBA_MIXED_MODE_ENABLED_FALSE);
        // Only 0x08 alone means HBA, and neither bit means array; 0x04 alone or both bits (0x0C)
        // give the unknown pending mode.
        const uint32_t pending = *configured & (kHbaModeBit | kMixedModeBit);
        const char* pendingMode = pending == kHbaModeBit ? ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA
                                  : pending == 0         ? ATTR_VALUE_PENDING_CONTROLLER_MODE_VELAARRAY
                                                         : ATTR_VALUE_PENDING_CONTROLLER_MODE_UNKNOWN;
        controller->setAttribute(Core::AttributePair(ATTR_NAME_PENDING_CONTROLLER_MODE, pendingMode));
    } else {
        set(controller, ATTR_NAME_HBA_MODE_ENABLED, (*configured & (kHbaModeBit | kMixedModeBit)) != 0,
            ATTR_VALUE_HBA_MODE_ENABLED_TRUE, ATTR_VALUE_HBA_MODE_ENABLED_FALSE);
    }
}

} // namespace Operations
