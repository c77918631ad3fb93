// OPERATION_WRITE_FLASH_TAPE_DRIVE on a tape drive behind an array
// controller: a new firmware image from the caller's memory, sent by SCSI
// WRITE BUFFER with the caller's mode and buffer id through the tape drive's
// SCSI transport.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/tapeDrive.h"

#include <cstdint>
#include <string>

namespace Operations {

class WriteFlashTapeDrive : public Schema::VisitorTapeDrive,
                            public Core::DeviceOperation,
                            public Core::CapabilityPublisher {
public:
    // What the argument description proposes; a perform without the
    // argument uses the drive flash's 32768.
    static constexpr uint32_t ADVERTISED_TRANSFER_SIZE = 4096;

    WriteFlashTapeDrive();

    Core::OperationReturn visit(Schema::TapeDrive& tape) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    static uint32_t maxWriteBufferTransferSize(Core::DevicePtr tape);
    static Common::shared_ptr<Core::Capability> transferSizeCapability(Core::DevicePtr tape);
};

// Refuses a tape drive whose array controller is not OK or runs an online
// firmware activation.
class WriteFlashTapeDriveFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

} // namespace Operations
