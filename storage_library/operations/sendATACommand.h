// OPERATION_SEND_ATA_COMMAND: sends a caller's ATARequest record
// (ATTR_NAME_ATA_REQUEST), handing the returned registers back in the record,
// or runs a caller's ATACommand object (ATTR_NAME_ATA_COMMAND); publishes the
// returned registers as text.
#pragma once

#include "storage_library/core/deviceOperation.h"

#include <string>

namespace Operations {

class SendATACommand : public Core::DeviceOperation {
public:
    SendATACommand();
    Core::OperationReturn visit(Core::Device& device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
