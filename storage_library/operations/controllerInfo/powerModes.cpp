/*
 * Publishes a controller's power mode and survival mode attributes. Capabilities come from feature
 * page 9 sub-page 1 when feature pages exist, else from identify byte 128, and are gathered into a
 * PowerCapabilities value. When any power mode is supported and the device is an ArrayController,
 * commands follow for board power, the current power mode and, optionally, the default power mode.
 * The current-mode reply can replace the survival-enabled flag, so the survival flags are written
 * only after that step.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/commands/controllerCommands.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/operations/controllerInfo/replyFields.h"

namespace Operations {

namespace {

using namespace ReplyFields;

// A board power reply with this value is published as 0 rather than as the raw number.
constexpr uint32_t kBoardPowerUnknown = 0xFFFFFFFFu;

// What the controller says of its power modes and survival mode.
struct PowerCapabilities {
    // The false defaults cover what a source does not report; the identify path never sets
    // survivalConfigurable or defaultReadable.
    std::optional<bool> performant = false, low = false, lowAutomated = false;
    std::optional<bool> survival = false, survivalConfigurable = false, survivalEnabled = false;
    bool defaultReadable = false;
};

PowerCapabilities fromPage(const FeaturePage& page)
{
    PowerCapabilities c;
    c.performant = page.bit(0, 0);
    c.low = page.bit(0, 1);
    c.lowAutomated = page.bit(0, 2);
    c.survival = page.bit(1, 0);
    // Survival mode counts as configurable only while it is not yet enabled: byte 1 bit 1 set with
    // bit 2 clear.
    c.survivalConfigurable = allOf({page.bit(1, 1), negated(page.bit(1, 2))});
    c.survivalEnabled = page.bit(1, 2);
    c.defaultReadable = page.bit(2, 3).value_or(false);
    return c;
}

PowerCapabilities fromIdentify(ReplyBytes identify)
{
    PowerCapabilities c;
    c.performant = byteBit(identify, 128, 0);
    c.low = byteBit(identify, 128, 1);
    c.lowAutomated = byteBit(identify, 128, 2);
    // Any set bit of byte 128 marks survival as both supported and enabled. A byte of 0x01
    // (performant only) therefore makes survival true as well.
    c.survival = c.survivalEnabled = nonZero(byteAt(identify, 128));
    return c;
}

// The first supported mode in the order low-automated, performant, low.
std::string fallbackDefaultMode(const PowerCapabilities& c)
{
    if (c.lowAutomated.value_or(false)) {
        return ATTR_VALUE_POWER_MODE_LOW_AUTOMATED;
    }
    if (c.performant.value_or(false)) {
        return ATTR_VALUE_POWER_MODE_PERFORMANT;
    }
    if (c.low.value_or(false)) {
        return ATTR_VALUE_POWER_MODE_LOW;
    }
    return std::string();
}

void publishDefaultMode(Core::Device& device, Schema::ArrayController& controller, const PowerCapabilities& c)
{
    // Without the readable bit, no command is sent and performant is published as the default.
    if (!c.defaultReadable) {
        setText(device, ATTR_NAME_POWER_MODE_DEFAULT, ATTR_VALUE_POWER_MODE_PERFORMANT);
        return;
    }
    GetDefaultPowerMode command;
    Core::OperationReturn local;
    std::string text;
    if (sendSilently(command, controller, local)) {
        if (const std::optional<uint8_t> mode = byteAt(receivedReply(command), 0)) {
            text = ReadArrayControllerInfo::GetPowerModeText(*mode);
        }
    }
    // A failed command, a reply too short for byte 0, or an unmapped code such as 3 leaves the
    // text empty and falls back. If no mode is supported at all, nothing is written.
    if (text.empty()) {
        text = fallbackDefaultMode(c);
    }
    if (!text.empty()) {
        setText(device, ATTR_NAME_POWER_MODE_DEFAULT, text);
    }
}

// Modes, default mode and warnings; the survival-enabled flag may follow the
// controller's current answer.
void publishPowerModes(Core::Device& device, Schema::ArrayController& controller, PowerCapabilities& c,
                       bool hasFeaturePages)
{
    setFlag(device, ATTR_NAME_POWER_MODE_PERFORMANT_SUPPORTED, c.performant);
    setFlag(device, ATTR_NAME_POWER_MODE_LOW_SUPPORTED, c.low);
    setFlag(device, ATTR_NAME_POWER_MODE_LOW_AUTOMATED_SUPPORTED, c.lowAutomated);
    {
        GetTotalBoardPower command;
        Core::OperationReturn local;
        if (sendSilently(command, controller, local)) {
            if (const std::optional<uint32_t> power = word32At(receivedReply(command), 0)) {
                // The all-ones value is replaced by 0; any other 32-bit value from offset 0 is
                // published as it stands.
                setNumber(device, ATTR_NAME_POWER_CONSUMPTION,
                          std::optional<unsigned int>(*power == kBoardPowerUnknown ? 0u : *power));
            }
        }
    }
    // If this command fails, the configured mode, operational mode, default mode and warnings all
    // stay unwritten, and survival-enabled keeps its capability value.
    GetPowerMode command;
    Core::OperationReturn local;
    if (!sendSilently(command, controller, local)) {
        return;
    }
    const ReplyBytes reply = receivedReply(command);
    if (const std::optional<uint32_t> configured = word32At(reply, 4)) {
        publishText(device, ATTR_NAME_POWER_MODE_CONFIGURED, ReadArrayControllerInfo::GetPowerModeText(*configured));
    }
    if (const std::optional<uint32_t> operational = word32At(reply, 0)) {
        publishText(device, ATTR_NAME_POWER_MODE_OPERATIONAL, ReadArrayControllerInfo::GetPowerModeText(*operational));
    }
    if (c.survival.value_or(false) && hasFeaturePages) {
        // Byte 12 bit 1 of the current reply overrides the page's enabled bit, but only on the
        // feature-page path and only when survival is supported.
        c.survivalEnabled = byteBit(reply, 12, 1);
    }
    publishDefaultMode(device, controller, c);
    // Warning word at offset 8: bits 0x02, 0x04 and 0x08 become flags, and the reboot text is
    // derived from bits 0x01, 0x10, 0x20 and 0x40.
    if (const std::optional<uint32_t> warnings = word32At(reply, 8)) {
        setFlag(device, ATTR_NAME_POWER_MODE_WARNING_TEMPERATURE, (*warnings & 0x02u) != 0);
        setFlag(device, ATTR_NAME_POWER_MODE_WARNING_CHANGED_MODE, (*warnings & 0x04u) != 0);
        setFlag(device, ATTR_NAME_POWER_MODE_WARNING_CHANGED_DRIVE, (*warnings & 0x08u) != 0);
        setText(device, ATTR_NAME_POWER_MODE_WARNING_REBOOT, ReadArrayControllerInfo::GetPowerModeRebootWarningText(*warnings));
    }
}

} // namespace

std::string ReadArrayControllerInfo::GetPowerModeText(uint32_t code)
{
    switch (code) {
    // Code 3 and every code above 4 map to empty text, which publishDefaultMode treats as no
    // answer.
    case 0: return ATTR_VALUE_POWER_MODE_INVALID;
    case 1: return ATTR_VALUE_POWER_MODE_LOW;
    case 2: return ATTR_VALUE_POWER_MODE_LOW_AUTOMATED;
    case 4: return ATTR_VALUE_POWER_MODE_PERFORMANT;
    default: return std::string();
    }
}

std::string ReadArrayControllerInfo::GetPowerModeRebootWarningText(uint32_t warnings)
{
    const bool reboot = (warnings & 0x01u) != 0;
    const bool powerSavings = (warnings & 0x10u) != 0;
    const bool performance = (warnings & 0x20u) != 0;
    const bool cold = (warnings & 0x40u) != 0;
    // A cold bit (0x40) on its own also counts as a needed reboot. Power savings (0x10) outranks
    // performance (0x20): 0x31 gives reboot required for power savings, and 0x41 gives cold reboot
    // required with no reason.
    if (!reboot && !cold) {
        return ATTR_VALUE_POWER_MODE_WARNING_REBOOT_NOT_REQUIRED;
    }
    if (powerSavings) {
        return cold ? ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_POWER_SAVINGS
                    : ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_POWER_SAVINGS;
    }
    if (performance) {
        return cold ? ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_PERFORMANCE
                    : ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_PERFORMANCE;
    }
    return cold ? ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_NO_REASON
                : ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_NO_REASON;
}

void ReadArrayControllerInfo::publishPowerAttributes(Core::DevicePtr controller, ReplyBytes identify,
                                                     ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    Core::Device& device = *controller;
    PowerCapabilities c = hasFeaturePages ? fromPage(FeaturePage(featurePages, hasFeaturePages, 9, 1))
                                          : fromIdentify(identify);
    // Power mode support means any of the three mode bits is set.
    const std::optional<bool> supported = anyOf({c.performant, c.low, c.lowAutomated});
    setFlag(device, ATTR_NAME_POWER_MODE_SUPPORTED, supported);
    Schema::ArrayController* array = arrayController(controller);
    if (supported.value_or(false) && array != nullptr) {
        // c is passed by reference, so a survival-enabled value updated from the current-mode
        // reply is the one written below.
        publishPowerModes(device, *array, c, hasFeaturePages);
    }
    setFlag(device, ATTR_NAME_SURVIVAL_MODE_SUPPORTED, c.survival);
    if (c.survival.value_or(false)) {
        setFlag(device, ATTR_NAME_SURVIVAL_MODE_CONFIGURABLE, c.survivalConfigurable);
        setFlag(device, ATTR_NAME_SURVIVAL_MODE_ENABLED, c.survivalEnabled);
    }
}

} // namespace Operations
