// The availability filter most flash and several maintenance operations
// begin with: refuses a device whose nearest array controller is not OK, and
// a controller locked because its encryption boot password is missing.
#pragma once

#include "storage_library/core/filter.h"

namespace Operations {

class FilterControllerStatus : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Common::shared_ptr<Core::Device> device) override;
};

} // namespace Operations
