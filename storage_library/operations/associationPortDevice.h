// OPERATION_ASSOCIATION_PORT_DEVICE on a controller port: links the port and
// the physical drives of its array controller reached through it, both ways,
// under ASSOCIATION_PORT_DEVICE.
#pragma once

#include "storage_library/core/deviceAssociationOperation.h"

#include <string>

namespace Operations {

// On a controller that supports mixed HBA mode, the drive's identify record
// (BMIC 15h) names the port's ATTR_NAME_PORT_CONNECTION_NUMBER (an 8-bit
// number value; anything else counts as 0) among its four path connection
// numbers; a drive whose identify command fails is reached through no port.
// Otherwise the drive's ATTR_NAME_PORT is the port's ATTR_NAME_PORT_NAME.
class PortDevicePredicate : public Core::DeviceAssociationOperation::AssociationPredicate {
public:
    PortDevicePredicate(const std::string& associationName, uint32_t directionFlags, Core::DevicePtr controller);
    bool test(Core::DevicePtr port, Core::DevicePtr candidate) override;

private:
    Core::DevicePtr controller_;
    bool mixedModeSupported_;
};

class AssociationPortDevice : public Core::DeviceAssociationOperation {
public:
    AssociationPortDevice();
    // Always ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn visit(Core::Device& port) override;
    std::string nameImpl() const override;
};

} // namespace Operations
