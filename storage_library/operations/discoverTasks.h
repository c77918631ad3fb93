// OPERATION_DISCOVER_TASKS: the controller's background surface scan as a
// Tasks child named "SurfaceScan", running or stopped as the controller's
// surface status (70h) reports. Registered disabled.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"

#include <string>

namespace Operations {

class DiscoverTasks : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverTasks();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // Publishes the surface-scan task to the controller; without a surface
    // status reply the task carries no status.
    void discoverSurfaceScanTask(Schema::ArrayController& controller, BMICDevice& transport);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
