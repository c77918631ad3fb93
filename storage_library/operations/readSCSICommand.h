// OPERATION_READ_SCSI_COMMAND: sends a caller's SCSIRequest record past the
// read cache (ATTR_NAME_SCSI_REQUEST), publishing its SCSI status and, after a
// non-zero status, the sense a REQUEST SENSE returns; or runs a caller's
// ScsiCommand object (ATTR_NAME_SCSI_COMMAND).
#pragma once

#include "storage_library/core/deviceOperation.h"

#include <string>

namespace Operations {

class ReadSCSICommand : public Core::DeviceOperation {
public:
    ReadSCSICommand();
    Core::OperationReturn visit(Core::Device& device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
