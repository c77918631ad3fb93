/*
 * Links a port with the physical drives it reaches: visit finds the port's array controller and
 * runs one PortDevicePredicate over that controller's drives. The predicate either compares port
 * names or, on a mixed-mode controller, sends an identify command per candidate drive and looks
 * for the port's connection number among the record's path connection numbers.
 */
#include "storage_library/operations/associationPortDevice.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/physicalDrive.h"

namespace Operations {

namespace {

// The four path connection numbers of an identify-physical-drive record.
constexpr std::size_t kPathConnectionNumbers = 1947;
constexpr std::size_t kPathConnectionCount = 4;

uint8_t connectionNumber(const Core::Device& port)
{
    const Core::AttributeValue value = port.getAttribute(ATTR_NAME_PORT_CONNECTION_NUMBER);
    return value.holds<unsigned char>() ? value.get<unsigned char>() : 0;
}

} // namespace

PortDevicePredicate::PortDevicePredicate(const std::string& associationName, uint32_t directionFlags,
                                         Core::DevicePtr controller)
    : AssociationPredicate(associationName, directionFlags), controller_(controller),
      mixedModeSupported_(controller &&
                          controller->attributeEquals(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED,
                                                      ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE))
{
}

bool PortDevicePredicate::test(Core::DevicePtr port, Core::DevicePtr candidate)
{
    if (!port || !candidate || !hasValue(*candidate, ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
        return false;
    }
    // Without mixed mode a drive matches only when both name attributes exist and their texts are
    // equal.
    if (!mixedModeSupported_) {
        const std::string& portName = constantText(ATTR_NAME_PORT_NAME);
        return candidate->hasAttribute(ATTR_NAME_PORT) && port->hasAttribute(portName) &&
               candidate->getAttributeString(ATTR_NAME_PORT) == port->getAttributeString(portName);
    }
    auto* transport = dynamic_cast<BMICDevice*>(controller_.get());
    if (transport == nullptr) {
        return false;
    }
    unsigned short drive = 0;
    // The drive number addresses the identify command; the reply bytes are then read as a raw
    // record.
    Common::fromString(candidate->getAttributeString(constantText(ATTR_NAME_DEVICE_NUMBER)), drive);
    Schema::IdentifyPhysicalDriveReply identify;
    if (!Schema::SendIdentifyPhysicalDrive(controller_, *transport, drive, identify).isSuccess()) {
        return false;
    }
    const Schema::ReplyBytes record(identify.bytes(), identify.byteSize());
    const uint8_t connection = connectionNumber(*port);
    // Example: a port with connection number 2 matches when any of the four bytes from
    // kPathConnectionNumbers on is 2, such as the second.
    for (std::size_t i = 0; i < kPathConnectionCount; ++i) {
        if (Schema::replyByte(record, kPathConnectionNumbers + i) == connection) {
            return true;
        }
    }
    return false;
}

// The base gets no type; visit names ATTR_VALUE_TYPE_PHYSICAL_DRIVE itself when it calls
// associate.
AssociationPortDevice::AssociationPortDevice() : Core::DeviceAssociationOperation("") {}

std::string AssociationPortDevice::nameImpl() const
{
    return OPERATION_ASSOCIATION_PORT_DEVICE;
}

Core::OperationReturn AssociationPortDevice::visit(Core::Device& port)
{
    const Core::DevicePtr self = port.GetSharedSelf();
    // The parent array controller both bounds the candidate search and provides the BMIC transport
    // for identify commands.
    const Core::DevicePtr controller = findParentArrayController(self);
    if (controller) {
        PortDevicePredicate predicate(ASSOCIATION_PORT_DEVICE, PortDevicePredicate::BOTH, controller);
        associate(self, predicate, ATTR_VALUE_TYPE_PHYSICAL_DRIVE, controller);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
