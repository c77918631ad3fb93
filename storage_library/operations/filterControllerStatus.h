// Availability filters that flash operations run before their own tests:
// the state of the array controller above the device.
#pragma once

#include "storage_library/core/device.h"
#include "storage_library/core/filter.h"

namespace Operations {

// Refuses unless the nearest array controller at or above the device reports
// ATTR_VALUE_STATUS_OK.
class FilterControllerStatusNoEncryptionLockoutCheck : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

// The status test above, then refuses a controller locked for want of its
// encryption boot password.
class FilterControllerStatus : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

// Refuses while the nearest array controller runs an online firmware
// activation; without the strict switch a pending initiation passes.
class FilterOFAStatus : public Core::Filter {
public:
    explicit FilterOFAStatus(bool strict) : strict_(strict) {}

private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
    bool strict_;
};

} // namespace Operations
