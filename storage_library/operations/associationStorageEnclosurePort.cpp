/*
 * Links a storage enclosure with the controller ports that reach it. For each candidate port the
 * predicate sends a sense-bus-parameters command for the enclosure's box and builds a mask of the
 * box's paths from the reply. It then compares the port's name with the connector name of each
 * path in the mask. One command runs per candidate port, with no caching between tests.
 */
#include "storage_library/operations/associationStorageEnclosurePort.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayControllerFunctions.h"

namespace Operations {

namespace {

// The paths of the box as a bit mask: present and failed paths, the active
// path (a number of 8 or more adds no bit), and the further present paths
// when the reply's path data reach that far.
uint8_t pathMask(Schema::ReplyBytes reply)
{
    uint8_t mask = static_cast<uint8_t>(Schema::replyByte(reply, BusParametersField::FAILED_PATHS) |
                                        Schema::replyByte(reply, BusParametersField::PRESENT_PATHS));
    // Example: an active byte of 35 becomes 3 and sets bit 0x08; a byte of 10 stays 10, and 1 <<
    // 10 masked by 0xFF leaves no bit.
    const unsigned active = Schema::replyByte(reply, BusParametersField::ACTIVE_PATH) % 32u;
    mask = static_cast<uint8_t>(mask | ((1u << active) & 0xFFu));
    // The extra present-path byte is used only when the path data length exceeds that field's
    // offset, so the reply actually holds it.
    if (Schema::replyWord32(reply, BusParametersField::PATH_DATA_LENGTH) > BusParametersField::MORE_PRESENT_PATHS) {
        mask = static_cast<uint8_t>(mask | Schema::replyByte(reply, BusParametersField::MORE_PRESENT_PATHS));
    }
    return mask;
}

} // namespace

bool BusParametersNamePort(Schema::ReplyBytes reply, bool longConnectorNames, const std::string& portName)
{
    const uint8_t mask = pathMask(reply);
    // The short connector name belongs to the box, not to a path, so it is read once and compared
    // for every set path.
    const std::string shortName = ReplyText(reply, BusParametersField::CONNECTOR, CONNECTOR_WIDTH);
    bool named = false;
    // With mask 0x05 only paths 0 and 2 are compared; after a match the loop still runs to the
    // end, but named stays true.
    for (unsigned path = 0; path < PATH_COUNT; ++path) {
        if ((mask & (1u << path)) == 0) {
            continue;
        }
        const std::string connector =
            longConnectorNames ? Common::trim(LongConnectorName(reply, BusParametersField::LONG_CONNECTOR_NAMES, path))
                               : shortName;
        named = named || connector == portName;
    }
    return named;
}

StorageEnclosurePortPredicate::StorageEnclosurePortPredicate()
    : AssociationPredicate(ASSOCIATION_STORAGE_ENCLOSURE_PORT, BOTH)
{
}

bool StorageEnclosurePortPredicate::test(Core::DevicePtr enclosure, Core::DevicePtr candidate)
{
    if (!enclosure || !candidate || !hasValue(*enclosure, ATTR_NAME_TYPE, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE) ||
        !hasValue(*candidate, ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PORT)) {
        return false;
    }
    const std::string name = candidate->getAttributeString(constantText(ATTR_NAME_PORT_NAME));
    // The box index text is parsed into the 8-bit number the command takes.
    const uint8_t box = Common::toUnsignedChar(enclosure->getAttributeString(constantText(ATTR_NAME_BOX_INDEX)));
    const Core::DevicePtr controller = findParentController(enclosure);
    auto* transport = dynamic_cast<BMICDevice*>(controller.get());
    if (transport == nullptr) {
        return false;
    }
    SenseBusParametersCommand command(box, 0, 0);
    if (!command.execute(*transport)) {
        return false;
    }
    // Decides per controller whether each path's long name or the box's short name is compared.
    const bool longNames = controller->isAttributeTrue(constantText(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED));
    return BusParametersNamePort(ReceivedReply(command), longNames, name);
}

AssociationStorageEnclosurePort::AssociationStorageEnclosurePort()
    : Core::DeviceAssociationOperation(ATTR_VALUE_TYPE_PORT)
{
}

std::string AssociationStorageEnclosurePort::nameImpl() const
{
    return OPERATION_ASSOCIATION_STORAGE_ENCLOSURE_PORT;
}

Core::OperationReturn AssociationStorageEnclosurePort::visit(Core::Device& enclosure)
{
    const Core::DevicePtr self = enclosure.GetSharedSelf();
    const Core::DevicePtr controller = findParentController(self);
    if (controller) {
        StorageEnclosurePortPredicate predicate;
        associate(self, predicate, ATTR_VALUE_TYPE_PORT, controller);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
