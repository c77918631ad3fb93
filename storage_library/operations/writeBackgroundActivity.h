// OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE: pauses or resumes the
// background activity of an array controller (BMIC 98h / 99h, optionally with
// its hot-plug events), or of a SEP or non-array drive behind a CSMI host bus
// adapter (the CSMI vendor pause / resume request).
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"
#include "storage_library/schema/sep.h"

#include <string>

namespace Operations {

class WriteBackgroundActivity : public Schema::VisitorArrayController,
                                public Schema::VisitorSEP,
                                public Schema::VisitorNonVelaArrayPhysicalDrive,
                                public Core::DeviceOperation,
                                public Core::CapabilityPublisher {
public:
    WriteBackgroundActivity();

    // A missing state argument is ATTR_VALUE_STATUS_ARGUMENT_MISSING, a state
    // other than ENABLE or DISABLE ATTR_VALUE_STATUS_ARGUMENT_INVALID; nothing
    // is sent then. A command the device rejects is a failure.
    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::SEP& sep) override;
    Core::OperationReturn visit(Schema::NonVelaArrayPhysicalDrive& drive) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
    // The pause flag of the state argument; false with the result set to the
    // argument's status when the argument is missing or not a known state.
    bool readState(bool& pause, Core::OperationReturn& result) const;
    Core::OperationReturn visitCsmiDevice(Core::Device& device);
};

} // namespace Operations
