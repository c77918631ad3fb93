/*
 * Represents a controller in an external enclosure that has its own SCSI address and forwards BMIC
 * commands through its base. Its device index comes from the transport address and is stored as
 * the device number attribute at construction. Equality compares transport addresses, and the
 * unique id joins the parent controller's id, that index and the remote box index attribute.
 */
#include "storage_library/schema/externalArrayController.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Schema {

ExternalArrayController::ExternalArrayController(const std::string& address) : ConcreteSCSIDevice(address)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER));
    setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER,
                                     Common::toString(static_cast<unsigned int>(GetExternalControllerDeviceIndex(*this)))));
}

ExternalArrayController::ExternalArrayController(const ExternalArrayController& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, ExternalArrayController>(other),
      BMICForwardDevice(),
      ConcreteSCSIDevice(other),
      DeviceOperationRegistry<ExternalArrayController>()
{
}

ExternalArrayController::~ExternalArrayController() = default;

bool ExternalArrayController::Equals(const Core::Device& other) const
{
    const ExternalArrayController* controller = asSameClass<ExternalArrayController>(other);
    return controller != nullptr && Core::SysMod::IsSameTransportAddress(controller->getAddress(), getAddress());
}

std::string ExternalArrayController::GetUniqueIdImpl() const
{
    // When the attribute is absent the box field is the literal text noRemoteBoxIndex, so the id
    // always has two fields after ",EAC:"; when present, its text is taken as a number field.
    IdField box = hasAttribute(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX)
                      ? IdField::numberText(getAttributeString(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX))
                      : IdField("noRemoteBoxIndex");
    return parentControllerId(*this) + ",EAC:"
         + joinIdFields({static_cast<unsigned int>(GetExternalControllerDeviceIndex(*this)), box});
}

Core::OperationReturn ExternalArrayController::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorExternalArrayController>(visitor, *this);
}

uint16_t GetExternalControllerDeviceIndex(const ExternalArrayController& controller)
{
    return Core::SysMod::GetDeviceIndexFromAddress(controller.getAddress());
}

} // namespace Schema
