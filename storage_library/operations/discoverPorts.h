// OPERATION_DISCOVER_PORTS: one Port under an array controller for every
// internal and external SAS port the controller reports, named after its
// connector, with its identity, mode, PHY rate and managed-cable attributes.
#pragma once

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"

#include <string>

namespace Operations {

// The two controller replies the port records come from: subsystem
// information (66h) and, only when that answered, the controller
// parameters (64h). Neither failure is published.
class PortReplies {
public:
    bool read(BMICDevice& transport);
    Schema::ReplyBytes subsystem() const;
    Schema::ReplyBytes parameters() const;
    // The reported port counts, each bounded by the records the reply
    // layout has room for and by the bytes received.
    unsigned internalCount() const;
    unsigned externalCount() const;
    // The 32-byte record of port `index` of its kind (empty when it lies
    // beyond the layout or the reply).
    Schema::ReplyBytes record(bool internal, unsigned index) const;

private:
    unsigned count(std::size_t offset, bool internal) const;

    SenseControllerCommand<SenseSubsystemInformationTrait> subsystem_{0, 0, 0};
    SenseControllerCommand<SenseControllerParametersTrait> parameters_{0, 0, 0};
};

class DiscoverPorts : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverPorts();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // The work of the visit, with the controller's commands sent through the
    // given transport.
    Core::OperationReturn discoverPorts(Schema::ArrayController& controller, BMICDevice& transport);

    // Byte-wise order of the ports' connector names; on an equal prefix the
    // shorter name comes first.
    static bool lessByPortName(const Core::DevicePtr& a, const Core::DevicePtr& b);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
