// The availability filters that decide, from the array controller at or
// above a device, whether an operation may run on the device. Operation
// filters build them on the stack and apply them in turn, stopping at the
// first refusal.
#pragma once

#include "storage_library/core/filter.h"

#include <cstdint>

namespace Operations {

// The controller's ATTR_NAME_STATUS must be OK.
class FilterControllerStatusNoEncryptionLockoutCheck : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Common::shared_ptr<Core::Device> device) override;
};

// No online firmware activation may be running; an activation that only
// waits for initiation passes unless rejectInitiatePending is set.
class FilterOFAStatus : public Core::Filter {
public:
    explicit FilterOFAStatus(bool rejectPending) : rejectInitiatePending(rejectPending ? 1u : 0u) {}
    uint32_t rejectInitiatePending;

private:
    Core::FilterReturn filterImpl(Common::shared_ptr<Core::Device> device) override;
};

} // namespace Operations
