// OPERATION_ASSOCIATION_STORAGE_ENCLOSURE_PORT on a storage enclosure: links
// the enclosure and the ports of its controller through which the
// controller reaches it, both ways, under ASSOCIATION_STORAGE_ENCLOSURE_PORT.
#pragma once

#include "storage_library/core/deviceAssociationOperation.h"
#include "storage_library/schema/arrayController.h"

#include <string>

namespace Operations {

// Whether a box's sense-bus-parameters reply names the port: for each path
// whose bit is set among the present and failed paths, the active path (its
// number modulo 32; 8 or more adds no bit) and, when the reply's path data
// reach offset 1275, the further paths there, the trimmed long connector
// name of the path (longConnectorNames) or else the box's 2-character
// connector name equals portName.
bool BusParametersNamePort(Schema::ReplyBytes reply, bool longConnectorNames, const std::string& portName);

// Asks the controller for the enclosure box's bus parameters (BMIC 65h) and
// compares the candidate port's ATTR_NAME_PORT_NAME with the connector name
// of each path the reply's port bits name: the trimmed long name of that
// path where the controller supports long connector names, else the box's
// 2-character connector name. A failed command links no port.
class StorageEnclosurePortPredicate : public Core::DeviceAssociationOperation::AssociationPredicate {
public:
    StorageEnclosurePortPredicate();
    bool test(Core::DevicePtr enclosure, Core::DevicePtr candidate) override;
};

class AssociationStorageEnclosurePort : public Core::DeviceAssociationOperation {
public:
    AssociationStorageEnclosurePort();
    // Always ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn visit(Core::Device& enclosure) override;
    std::string nameImpl() const override;
};

} // namespace Operations
