// OPERATION_SENSE_DEFERRED_UPDATE_STATUS: copies the 156-byte deferred-update
// status record (status block and request block) that a drive's array
// controller keeps for the drive (BMIC 27h) into the caller's buffer. The
// availability test of the deferred-update operations lives here too.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/physicalDrive.h"

#include <string>

namespace Operations {

class SenseDeferredUpdate : public Schema::VisitorPhysicalDrive,
                            public Core::DeviceOperation,
                            public Core::CapabilityPublisher {
public:
    static constexpr uint32_t STATUS_RECORD_SIZE = 156;

    SenseDeferredUpdate();

    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

// The array controller whose deferred-update support decides for the drive:
// the array controller at or below the drive's nearest controller; empty
// when there is none.
Core::DevicePtr deferredUpdateArrayController(Core::DevicePtr drive);

// The verdict shared by the deferred-update operations: the controller's
// status and online firmware activation (pendingBlocks: an activation in its
// initiate-pending state blocks as well), then the controller's
// deferred-update version against the drive's protocol. A drive without an
// array controller is unavailable (DDFF version not available).
Core::FilterReturn deferredUpdateVerdict(Core::DevicePtr drive, bool pendingBlocks);

} // namespace Operations
