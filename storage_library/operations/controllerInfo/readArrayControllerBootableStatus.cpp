/*
 * Decides whether an array controller is the first entry of the system's boot order and publishes
 * that as a true/false attribute. The filter first narrows the controllers, and the visit relies
 * on the attributes it checked. The visit takes a bus number from the controller's slot text and a
 * subsystem id from its attribute, and looks both up in the IPL table. If the table has not been
 * loaded, the operation reports failure and sets nothing.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerBootableStatus.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/filter.h"
#include "storage_library/sysmod/iplTable.h"

namespace Operations {

namespace {

class ReadArrayControllerBootableStatusFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        // A null device or anything other than an array controller is not applicable. This is
        // checked before the platform, so such devices never get the not-supported reason.
        if (!device || !device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
            return verdict;
        }
        // A platform whose IPL table is unsupported gets its own reason, which differs from not
        // applicable, for every array controller.
        if (!Core::SysMod::IPLTable::isSupported()) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_EV_NOT_SUPPORTED);
            return verdict;
        }
        // The visit parses the slot and the subsystem id, so both must exist and the slot must be
        // known. A controller that carries a cabinet attribute is also excluded. A verdict left
        // unset lets the device through.
        if (!device->hasAttribute(ATTR_NAME_SLOT) || !device->hasAttribute(ATTR_NAME_SUBSYSTEM_ID) ||
            device->attributeEquals(ATTR_NAME_SLOT, ATTR_VALUE_SLOT_UNKNOWN) || device->hasAttribute(ATTR_NAME_CABINET)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        }
        return verdict;
    }
};

} // namespace

ReadArrayControllerBootableStatus::ReadArrayControllerBootableStatus() : Core::DeviceOperation(7) {}

std::string ReadArrayControllerBootableStatus::nameImpl() const
{
    return OPERATION_READ_ARRAY_CONTROLLER_BOOTABLE_STATUS;
}

Common::shared_ptr<Core::Filter> ReadArrayControllerBootableStatus::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadArrayControllerBootableStatusFilter());
}

Core::OperationReturn ReadArrayControllerBootableStatus::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    std::string slot = controller.getAttributeString(ATTR_NAME_SLOT);
    // The subsystem id as a signed decimal; a negative one compares as its
    // 32-bit pattern.
    const uint32_t id = static_cast<uint32_t>(Common::toInt(controller.getAttributeString(ATTR_NAME_SUBSYSTEM_ID)));
    // This family's slot text carries one more character after the bus.
    if (controller.attributeEquals(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA) &&
        slot.size() > 1) {
        // Only this family drops the last character, and only from text of two or more characters,
        // so a one-character slot is parsed unchanged.
        slot.pop_back();
    }
    const uint8_t bus = Common::toUnsignedChar(slot);
    // This check comes after the parsing but before any lookup, so with no table nothing is
    // compared and the boot attribute is left as it was.
    if (!Core::SysMod::IPLTable::isLoaded()) {
        // An unread boot order is no answer: nothing is published.
        result.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE));
        return result;
    }
    controller.setAttributeIfNotEmpty(Core::AttributePair(
        ATTR_NAME_IS_BOOT_CONTROLLER, Core::SysMod::IPLTable::isFirstBootEntry(bus, id)
                                          ? ATTR_VALUE_IS_BOOT_CONTROLLER_TRUE
                                          : ATTR_VALUE_IS_BOOT_CONTROLLER_FALSE));
    return result;
}

} // namespace Operations
