// OPERATION_DISCOVER_LOGICAL_DRIVES on an array: turns the logical drives
// that array discovery recorded for the array into Schema::LogicalDrive
// children. It sends no controller command; only a re-enumeration started
// at the array itself rebuilds them from the array's logical-drive map with
// addresses read now.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/array.h"

#include <string>

namespace Operations {

class DiscoverLogicalDrive : public Schema::VisitorArray, public Core::DeviceOperation {
public:
    DiscoverLogicalDrive();

    // Always ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn visit(Schema::Array& array) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

private:
    // No online firmware activation on the controller above the array (a
    // pending initiation passes).
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
