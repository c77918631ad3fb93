// Availability filters that decide from the state of the array controller at
// or above a device whether an operation may run on it. They are built on the
// stack by an operation's own filter and applied with Core::Filter::filter.
#pragma once

#include "storage_library/core/filter.h"

namespace Operations {

// Refused (ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK) unless the
// nearest array controller's ATTR_NAME_STATUS is ATTR_VALUE_STATUS_OK; a
// device without an array controller is refused the same way.
class FilterControllerStatusNoEncryptionLockoutCheck : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Common::shared_ptr<Core::Device> device) override;
};

// Refused (ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE) while the nearest array
// controller runs an online firmware activation; one only pending initiation
// passes unless rejectInitiatePending is set. No controller: available.
class FilterOFAStatus : public Core::Filter {
public:
    explicit FilterOFAStatus(bool rejectPending) : rejectInitiatePending(rejectPending ? 1u : 0u) {}
    uint32_t rejectInitiatePending;

private:
    Core::FilterReturn filterImpl(Common::shared_ptr<Core::Device> device) override;
};

} // namespace Operations
