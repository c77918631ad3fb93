// OPERATION_READ_PORT_INFO: refreshes one controller port from the
// controller's port records: SAS address, connection number, current and
// pending mode, mode support, boot connector, maximum PHY rate and, for an
// external port, its managed cable. The port's identifier, name and
// location, set by port discovery, address its record and stay as they are.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/port.h"

#include <string>

namespace Operations {

class ReadPortInfo : public Schema::VisitorPort, public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    ReadPortInfo();

    Core::OperationReturn visit(Schema::Port& port) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }

    Core::OperationReturn readPortInfo(Schema::Port& port, Schema::ArrayController& controller, BMICDevice& transport);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
