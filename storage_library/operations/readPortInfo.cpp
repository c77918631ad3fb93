/*
 * Refreshes one controller port from its array controller's port records. visit finds the port's
 * parent array controller and calls readPortInfo with that controller as both the schema object
 * and the transport; a port without one succeeds untouched. readPortInfo needs an
 * identify-controller reply and the port records before it publishes anything. It locates the
 * port's record from the identifier and location already on the port.
 */
#include "storage_library/operations/readPortInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/discoverPorts.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/portAttributes.h"
#include "storage_library/operations/sharedFilter.h"

namespace Operations {

namespace {

// Accepts every device; the check that a port sits under an array controller happens in visit.
class ReadReadPortInfoFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr) override { return Core::FilterReturn(); }
};

} // namespace

ReadPortInfo::ReadPortInfo() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION) {}

std::string ReadPortInfo::nameImpl() const
{
    return OPERATION_READ_PORT_INFO;
}

Common::shared_ptr<Core::Filter> ReadPortInfo::pFilterImpl() const
{
    return sharedFilter<ReadReadPortInfoFilter>();
}

Core::OperationReturn ReadPortInfo::visit(Schema::Port& port)
{
    const Core::DevicePtr parent = findParentArrayController(port.GetSharedSelf());
    if (auto* controller = dynamic_cast<Schema::ArrayController*>(parent.get())) {
        return readPortInfo(port, *controller, *controller);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

Core::OperationReturn ReadPortInfo::readPortInfo(Schema::Port& port, Schema::ArrayController& controller,
                                                 BMICDevice& transport)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    SenseControllerCommand<IdentifyControllerTrait> identify(0, 0, 0);
    // An identify failure is already written into result, and nothing on the port changes.
    if (!executeCommandAndPublishStatus(identify, transport, result) || !result.isSuccess()) {
        return result;
    }
    const bool rateLimit = controller.isAttributeTrue(ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED);
    const bool internal = port.hasAttribute(ATTR_NAME_PORT_LOCATION) &&
                          port.getAttributeString(ATTR_NAME_PORT_LOCATION) == ATTR_VALUE_PORT_LOCATION_INTERNAL;
    const unsigned number = Common::toUnsignedChar(port.getAttributeString(ATTR_NAME_PORT_ID));
    PortReplies replies;
    // A failed read of the port records returns the still-successful result and leaves the port as
    // it was.
    if (!replies.read(transport)) {
        return result;
    }
    // Internal ports take numbers 0 to internalPorts-1 and external ports follow them. With 2
    // internal and 4 external ports, external number 3 maps to index 1, while number 6 gives 6-2=4
    // and is rejected. The number < internalPorts test also stops the unsigned subtraction from
    // wrapping.
    const unsigned internalPorts = replies.internalCount();
    // The port's identifier comes from an earlier discovery: a port the
    // controller no longer reports at that place is left as it was.
    if (internal ? number >= internalPorts
                 : number < internalPorts || number - internalPorts >= replies.externalCount()) {
        return result;
    }
    const unsigned index = internal ? number : number - internalPorts;
    const Core::DevicePtr self = controller.GetSharedSelf();
    const Core::DevicePtr device = port.GetSharedSelf();
    if (rateLimit) {
        publishPortPhyRateAttributes(device, replies.subsystem(), internal, index);
    }
    // Mode attributes take the full port number rather than the per-location index.
    publishPortModeAttributes(self, device, replies.record(internal, index), ReplyFields::receivedReply(identify),
                              replies.parameters(), static_cast<uint8_t>(number));
    if (!internal) {
        publishManagedCableAttributes(self, device, replies.subsystem(), index);
    }
    return result;
}

} // namespace Operations
