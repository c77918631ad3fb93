// OPERATION_WRITE_SCSI_COMMAND: sends a caller's SCSIRequest record
// (ATTR_NAME_SCSI_REQUEST) under the read cache's ordinary rules, or runs a
// caller's ScsiCommand object (ATTR_NAME_SCSI_COMMAND).
#pragma once

#include "storage_library/core/deviceOperation.h"

#include <string>

namespace Operations {

class WriteSCSICommand : public Core::DeviceOperation {
public:
    WriteSCSICommand();
    Core::OperationReturn visit(Core::Device& device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
