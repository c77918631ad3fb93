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

// Runs the filter on the device and copies its verdict over the given one
// while that is still available; answers whether it still is. Operation
// filters chain their steps with it.
bool applyFilter(Core::Filter& filter, const Common::shared_ptr<Core::Device>& device, Core::FilterReturn& verdict);

} // namespace Operations
