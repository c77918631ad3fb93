// OPERATION_SEND_SMP_COMMAND on an expander: sends a caller's SMPRequest
// record (ATTR_NAME_SMP_REQUEST), handing the response header bytes back in
// the record, or runs a caller's SMPCommand object (ATTR_NAME_SMP_COMMAND).
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/expander.h"

#include <string>

namespace Operations {

class SendSMPCommand : public Core::DeviceOperation, public Schema::VisitorExpander {
public:
    SendSMPCommand();
    Core::OperationReturn visit(Schema::Expander& expander) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
