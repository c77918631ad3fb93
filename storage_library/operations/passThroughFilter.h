// The availability rule the raw command pass-through operations share: the
// activation test of the array controller that gates the device, then the
// test that the device has the operation's transport.
#pragma once

#include "storage_library/core/device.h"
#include "storage_library/core/filter.h"

#include <string>

namespace Operations {

class PassThroughFilter : public Core::Filter {
protected:
    // controllerSearch: Core::DeviceFinder::DIRECTION_UP (the device and its
    // ancestors) or DIRECTION_DOWN (the device and its descendants).
    PassThroughFilter(int controllerSearch, bool rejectInitiatePending)
        : controllerSearch_(controllerSearch), rejectInitiatePending_(rejectInitiatePending)
    {
    }
    // Empty when the device passes, else the reason of the refusal.
    virtual std::string transportRefusal(Core::Device& device) = 0;

private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;

    int controllerSearch_;
    bool rejectInitiatePending_;
};

} // namespace Operations
