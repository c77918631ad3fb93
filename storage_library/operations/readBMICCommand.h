// OPERATION_READ_BMIC_COMMAND: runs a caller's controller command object
// (ATTR_NAME_BMIC_COMMAND, a BmicCommand*) on an array controller or a device
// that forwards controller commands.
#pragma once

#include "storage_library/core/deviceOperation.h"

#include <string>

namespace Operations {

class ReadBMICCommand : public Core::DeviceOperation {
public:
    ReadBMICCommand();
    Core::OperationReturn visit(Core::Device& device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
