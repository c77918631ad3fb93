// How a controller is classified and which state it is in: each top-down
// visit starts the controller as OK with no state, and every rule that fires
// overwrites the state of an earlier one, so the last firing rule decides.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/sysmod/controllerIdentification.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace Operations {

namespace {

// Boards of three families that are sold as host bus adapters.
constexpr const char* kTroskelHbaNames[] = {
    ATTR_VALUE_CONTROLLER_NAME_K713QX,         ATTR_VALUE_CONTROLLER_NAME_K719WV,
    ATTR_VALUE_CONTROLLER_NAME_K713,           ATTR_VALUE_CONTROLLER_NAME_K714,
    ATTR_VALUE_CONTROLLER_NAME_K716,           ATTR_VALUE_CONTROLLER_NAME_K713ZT,
    ATTR_VALUE_CONTROLLER_NAME_BRUSKAVELIN_580, ATTR_VALUE_CONTROLLER_NAME_BRUSKAVELIN_581,
    ATTR_VALUE_CONTROLLER_NAME_BRUSKAVELIN_582, ATTR_VALUE_CONTROLLER_NAME_BRUSKAVELIN_583,
    ATTR_VALUE_CONTROLLER_NAME_BRUSKAVELIN_584, ATTR_VALUE_CONTROLLER_NAME_BRUSKAVELIN_585,
    ATTR_VALUE_CONTROLLER_NAME_JURN_1000_16E,  ATTR_VALUE_CONTROLLER_NAME_JURN_1000_16I,
    ATTR_VALUE_CONTROLLER_NAME_JURN_1000_8E,   ATTR_VALUE_CONTROLLER_NAME_JURN_1000_8I,
    ATTR_VALUE_CONTROLLER_NAME_JURN_1000_8I8E, ATTR_VALUE_CONTROLLER_NAME_JURN_1000_4I4E,
    ATTR_VALUE_CONTROLLER_NAME_JURN_OEM1,      ATTR_VALUE_CONTROLLER_NAME_JURN_OEM2,
};

// Pezra-family boards counted as host bus adapters; adapterTypeFor consults this list only when
// the family is Pezra.
constexpr const char* kPezraHbaNames[] = {
    ATTR_VALUE_CONTROLLER_NAME_DRUSK_PELAVINTO_PM8225_8I,
    ATTR_VALUE_CONTROLLER_NAME_DRUSK_PELAVINTO_PM8225_8E,
    ATTR_VALUE_CONTROLLER_NAME_DRUSK_PELAVINTO_PM8225_BROC_8I,
    ATTR_VALUE_CONTROLLER_NAME_DRUSK_PELAVINTO_PM8225_8I_2,
    ATTR_VALUE_CONTROLLER_NAME_DRUSK_PELAVINTO_PM8225_AROC_8I,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_2100_8I,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_2100_4I,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_1100_8I,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_1100_4I,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_2100_8E,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_1100_8E,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_1100_16I,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_2100_4I4E,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_2100_8I8E,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_2100_24I,
    ATTR_VALUE_CONTROLLER_NAME_FOXCONN_MURDEK_8238_16I,
    ATTR_VALUE_CONTROLLER_NAME_FOXCONN_MURDEK_8242_24I,
    ATTR_VALUE_CONTROLLER_NAME_INSPUR_PM8238_16I,
    ATTR_VALUE_CONTROLLER_NAME_INSPUR_PM8242_24I,
    ATTR_VALUE_CONTROLLER_NAME_DEVRASK_2100_16I,
    ATTR_VALUE_CONTROLLER_NAME_INSPUR_PM8222_SHBA,
    ATTR_VALUE_CONTROLLER_NAME_INSPUR_PM8222_HBA,
    ATTR_VALUE_CONTROLLER_NAME_ADVANTECH_MIC_8312_BRIDGEB,
    ATTR_VALUE_CONTROLLER_NAME_FIBERHOME_AIS_8238_16I,
    ATTR_VALUE_CONTROLLER_NAME_FIBERHOME_AIS_8222_8I,
};

// Gastruvo-family boards counted as host bus adapters, consulted only for that family.
constexpr const char* kGastruvoHbaNames[] = {
    ATTR_VALUE_CONTROLLER_NAME_ADAPTEC_HBA_ULTRA_1200P_16I,
    ATTR_VALUE_CONTROLLER_NAME_ADAPTEC_HBA_ULTRA_1200_16E,
    ATTR_VALUE_CONTROLLER_NAME_ADAPTEC_HBA_ULTRA_1200P_32I,
    ATTR_VALUE_CONTROLLER_NAME_ADAPTEC_HBA_ULTRA_1200P_32I_E,
};

// Models whose firmware 2.04 must be upgraded.
constexpr const char* kFirmware204Names[] = {
    ATTR_VALUE_CONTROLLER_NAME_ZUPRO,
    ATTR_VALUE_CONTROLLER_NAME_OKTRA,
    ATTR_VALUE_CONTROLLER_NAME_KOLMIR_Z,
};

// Exact, case-sensitive match of name against each entry; N is deduced from the array, so entries
// can be added without keeping a count.
template <std::size_t N>
bool listed(const char* const (&names)[N], const std::string& name)
{
    return std::any_of(std::begin(names), std::end(names), [&](const char* entry) { return name == entry; });
}

// Byte offsets into the identify reply, read through replyField.
constexpr std::size_t kIdentifyLockoutByte = 282;
constexpr std::size_t kIdentifyExtendedFlags = 268;
constexpr std::size_t kIdentifyExtendedFlags2 = 286;
// Bit 8 of the four-byte field at kIdentifyExtendedFlags.
constexpr uint32_t kZmrModeUnsupported = 0x100;
// Bit 28 of the four-byte field at kIdentifyExtendedFlags2.
constexpr uint32_t kDirtyCacheNeedsDowngrade = 0x10000000;

} // namespace

// The family decides which list is consulted: a name on another family's list does not count, so a
// kPezraHbaNames board reported under the Troskel family comes out as an array, not an HBA.
std::string ReadArrayControllerInfo::adapterTypeFor(const std::string& family, const std::string& controllerName)
{
    // An unknown family skips the lists and gets the generic type.
    if (family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN) {
        return ATTR_VALUE_ADAPTER_TYPE_GENERIC_ARRAY_CONTROLLER;
    }
    const bool hba = (family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL && listed(kTroskelHbaNames, controllerName)) ||
                     (family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA && listed(kPezraHbaNames, controllerName)) ||
                     (family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO &&
                      listed(kGastruvoHbaNames, controllerName));
    return hba ? ATTR_VALUE_ADAPTER_TYPE_VELA_HBA : ATTR_VALUE_ADAPTER_TYPE_VELA_ARRAY;
}

// Resets status and state before the later rules build on them; family, OEM id and adapter type
// are recomputed from the name on each call.
void ReadArrayControllerInfo::applyClassificationRules(Schema::ArrayController& controller,
                                                       const std::string& controllerName, ReplyBytes identify)
{
    controller.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK));
    // Dropping the state here clears whatever an earlier visit left, so a condition that has since
    // cleared no longer shows.
    controller.removeAttribute(constantText(ATTR_NAME_CONTROLLER_STATE));

    const std::string family = GetControllerFirmwareFamily(controllerName);
    controller.setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, family));
    controller.setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OEM_ID, GetControllerOemId(controllerName)));
    controller.setAttribute(Core::AttributePair(ATTR_NAME_ADAPTER_TYPE, adapterTypeFor(family, controllerName)));

    // Exact text match, so a version such as "2.04.1" does not fire this rule. Because of the
    // else, a listed board on 2.04 never also gets the not-recognized state from this block.
    if (listed(kFirmware204Names, controllerName) &&
        controller.getAttributeString(ATTR_NAME_FIRMWARE_VERSION) == "2.04") {
        controller.SetStateNotOk(ATTR_VALUE_CONTROLLER_STATE_BALDROVASKE_204_FIRMWARE_NEEDS_UPGRADE);
    } else if (controllerName == ATTR_VALUE_CONTROLLER_NAME_GENERIC) {
        controller.SetStateNotOk(ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_NOT_RECOGNIZED);
    }

    // Four bytes at offset 286; a reply too short to hold them gives nullopt and sets no state.
    const std::optional<uint32_t> flags2 = replyField(identify, kIdentifyExtendedFlags2, 4);
    if (flags2 && (*flags2 & kDirtyCacheNeedsDowngrade) != 0) {
        controller.SetStateNotOk(ATTR_VALUE_CONTROLLER_STATE_DIRTY_CACHE_NEEDS_FIRMWARE_DOWNGRADE);
    }
}

// Only the Tizmore controller carries the lockout attribute; for any other name the attribute is
// left untouched.
void ReadArrayControllerInfo::applyEncryptionLockoutRule(Schema::ArrayController& controller,
                                                         const std::string& controllerName, ReplyBytes identify)
{
    if (controllerName != ATTR_VALUE_CONTROLLER_NAME_TIZMORE) {
        return;
    }
    // Removed first so a lockout seen on an earlier visit does not survive; the attribute is only
    // ever set to true, never to false, so its absence means no lockout.
    controller.removeAttribute(constantText(ATTR_NAME_ENCRYPTION_CONFIG_LOCKOUT));
    // A reply too short for the byte says nothing about the lockout.
    const std::optional<uint32_t> lockout = replyField(identify, kIdentifyLockoutByte, 1);
    // Lockout is reported when bit 0 is clear: a byte of 0x00 gives true, a byte of 0x01 gives no
    // attribute.
    if (lockout && (*lockout & 0x01) == 0) {
        controller.setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_ENCRYPTION_CONFIG_LOCKOUT, ATTR_VALUE_ENCRYPTION_CONFIG_LOCKOUT_TRUE));
    }
}

// Fires only for extended identify replies; value_or(0) makes a reply too short for the field read
// as all bits clear, so no state is set.
void ReadArrayControllerInfo::applyZmrModeRule(Schema::ArrayController& controller, ReplyBytes identify)
{
    if (isIdentifyControllerExtended(identify) &&
        (replyField(identify, kIdentifyExtendedFlags, 4).value_or(0) & kZmrModeUnsupported) != 0) {
        controller.SetStateNotOk(ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_ZMR_MODE);
    }
}

// Returns true only when it set the unsupported-mode state: an absent mode attribute, or any mode
// other than unknown, returns false and leaves the state alone.
bool ReadArrayControllerInfo::applyControllerModeRule(Schema::ArrayController& controller)
{
    if (!controller.hasAttribute(ATTR_NAME_CONTROLLER_MODE) ||
        controller.getAttributeString(ATTR_NAME_CONTROLLER_MODE) != ATTR_VALUE_CONTROLLER_MODE_UNKNOWN) {
        return false;
    }
    controller.SetStateNotOk(ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_CONTROLLER_MODE);
    return true;
}

// Any unsuccessful result marks a communication error; a success changes nothing, so it cannot
// clear a state set by another rule.
void ReadArrayControllerInfo::applyCommunicationRule(Schema::ArrayController& controller,
                                                     const Core::OperationReturn& result)
{
    if (!result.isSuccess()) {
        controller.SetStateNotOk(ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR);
    }
}

} // namespace Operations
