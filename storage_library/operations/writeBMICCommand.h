// OPERATION_WRITE_BMIC_COMMAND: runs a caller's controller command object
// (ATTR_NAME_BMIC_COMMAND) or sends a caller's bare BMICRequest record
// (ATTR_NAME_BMIC_REQUEST) exactly as the caller filled it.
#pragma once

#include "storage_library/core/deviceOperation.h"

#include <string>

namespace Operations {

class WriteBMICCommand : public Core::DeviceOperation {
public:
    WriteBMICCommand();
    Core::OperationReturn visit(Core::Device& device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
