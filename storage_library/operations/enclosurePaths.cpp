/*
 * Turns a bus-parameters reply into an enclosure's multi-domain status, port and list of paths,
 * and sets them as attributes on the enclosure device. The status and port are passed to
 * setAttributeIfNotEmpty even when empty. The path list is published only for a controller with
 * dual domain enabled, and only when it holds a path. Path bits come from the present, failed and
 * active-path fields, widened with extra bytes when the reply's path data is long enough.
 * Connector names come from long names or from fixed-width text, depending on whether the
 * controller supports long names.
 */
#include "storage_library/operations/enclosurePaths.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/schema/arrayControllerFunctions.h"

namespace Operations {

namespace {

constexpr uint16_t CABLING_NOT_RECOMMENDED = 0x6000;
// Bytes 1274 and 1275 hold more path bits only in a record longer than 1275.
constexpr uint32_t EXTENSION_LENGTH = 1275;

bool longNamesSupported(const Core::Device& controller)
{
    return controller.isAttributeTrue(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
}

} // namespace

std::string EnclosureMultiDomainStatus(Schema::ReplyBytes reply)
{
    const uint8_t present = Schema::replyByte(reply, BusParametersField::PRESENT_PATHS);
    const uint8_t failed = Schema::replyByte(reply, BusParametersField::FAILED_PATHS);
    // With no path present and none failed, the status is empty. A failed path outranks the
    // cabling flags, which outrank OK.
    if (present == 0 && failed == 0) return std::string();
    if (failed != 0) return ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE;
    // Either bit of 0x6000 in the flags word is enough.
    if ((Schema::replyWord16(reply, BusParametersField::FLAGS) & CABLING_NOT_RECOMMENDED) != 0) {
        return ATTR_VALUE_MULTI_DOMAIN_STATUS_CABLING_NOT_RECOMMENDED;
    }
    return ATTR_VALUE_MULTI_DOMAIN_STATUS_OK;
}

std::string EnclosurePort(const Core::Device& controller, Schema::ReplyBytes reply)
{
    return Common::trim(BoxPortName(&controller, reply));
}

Core::AttributeValue::List EnclosureMultiDomainPaths(const Core::Device& controller, Schema::ReplyBytes reply)
{
    const uint8_t activePath = Schema::replyByte(reply, BusParametersField::ACTIVE_PATH);
    const uint8_t failed = Schema::replyByte(reply, BusParametersField::FAILED_PATHS);
    // An active-path index of PATH_COUNT or more marks no path as active.
    uint8_t active = activePath < PATH_COUNT ? static_cast<uint8_t>(1u << activePath) : 0;
    // Failed and active paths are listed even when the present byte omits them. Example: present
    // 0x01, failed 0x04 and active index 1 give present 0x07 and active 0x02.
    uint8_t present = static_cast<uint8_t>(Schema::replyByte(reply, BusParametersField::PRESENT_PATHS) | failed | active);
    // The extra active and present bytes are read only when the path data length exceeds 1275.
    if (Schema::replyWord32(reply, BusParametersField::PATH_DATA_LENGTH) > EXTENSION_LENGTH) {
        active = static_cast<uint8_t>(active | Schema::replyByte(reply, BusParametersField::MORE_ACTIVE_PATHS));
        present = static_cast<uint8_t>(present | Schema::replyByte(reply, BusParametersField::MORE_PRESENT_PATHS));
    }
    const bool longNames = longNamesSupported(controller);
    Core::AttributeValue::List activePaths;
    Core::AttributeValue::List otherPaths;
    for (unsigned p = 0; p < PATH_COUNT; ++p) {
        const uint8_t bit = static_cast<uint8_t>(1u << p);
        if ((present & bit) == 0) continue;
        const std::string port =
            Common::trim(longNames ? LongConnectorName(reply, BusParametersField::LONG_CONNECTOR_NAMES, p)
                                   : ReplyText(reply, BusParametersField::PATH_CONNECTORS + CONNECTOR_WIDTH * p,
                                               CONNECTOR_WIDTH));
        Core::AttributeValue::Map entry;
        entry[ATTR_NAME_PORT] = Core::AttributeValue(port);
        // The box number is the byte at PATH_BOXES + p, written in decimal.
        entry[ATTR_NAME_BOX] =
            Core::AttributeValue(Common::toDecimalString(Schema::replyByte(reply, BusParametersField::PATH_BOXES + p)));
        entry[ATTR_NAME_MULTI_DOMAIN_STATUS] = Core::AttributeValue(
            (failed & bit) != 0 ? ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE : ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
        entry[ATTR_NAME_IS_PATH_ACTIVE] =
            Core::AttributeValue((active & bit) != 0 ? ATTR_VALUE_IS_PATH_ACTIVE_TRUE : ATTR_VALUE_IS_PATH_ACTIVE_FALSE);
        ((active & bit) != 0 ? activePaths : otherPaths).push_back(Core::AttributeValue(entry));
    }
    // Active paths come first, then the others, each group in path order.
    for (auto it = otherPaths.begin(); it != otherPaths.end(); ++it) activePaths.push_back(*it);
    return activePaths;
}

void PublishEnclosurePortAndStatus(Core::Device& enclosure, const Core::Device& controller,
                                   Schema::ReplyBytes reply)
{
    enclosure.setAttributeIfNotEmpty(
        Core::AttributePair(ATTR_NAME_MULTI_DOMAIN_STATUS, Core::AttributeValue(EnclosureMultiDomainStatus(reply))));
    enclosure.setAttributeIfNotEmpty(
        Core::AttributePair(ATTR_NAME_PORT, Core::AttributeValue(EnclosurePort(controller, reply))));
}

void PublishEnclosureMultiDomainPaths(Core::Device& enclosure, const Core::Device& controller,
                                      Schema::ReplyBytes reply)
{
    // Nothing is set for a controller without dual domain enabled, or when no path bit is set.
    if (!controller.isAttributeTrue(ATTR_NAME_DUAL_DOMAIN_ENABLED)) return;
    const Core::AttributeValue::List paths = EnclosureMultiDomainPaths(controller, reply);
    if (paths.empty()) return;
    enclosure.setAttribute(Core::AttributePair(ATTR_NAME_MULTI_DOMAIN_PATHS, Core::AttributeValue(paths)));
}

} // namespace Operations
