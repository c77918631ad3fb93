/*
 * Represents a controller that cannot be used, holding only its identity and type attribute and no
 * transport. Equality compares identities, and the unique id prefixes the identity with "FAC:",
 * which keeps it apart from the "AC:" id a working controller of the same identity gets.
 */
#include "storage_library/schema/failedArrayController.h"

#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

FailedArrayController::FailedArrayController(std::string identity) : identity_(std::move(identity))
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER));
}

// Only the identity is copied; the registry base is default-constructed.
FailedArrayController::FailedArrayController(const FailedArrayController& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, FailedArrayController>(other),
      DeviceOperationRegistry<FailedArrayController>(),
      identity_(other.identity_)
{
}

FailedArrayController::~FailedArrayController() = default;

bool FailedArrayController::Equals(const Core::Device& other) const
{
    const FailedArrayController* failed = asSameClass<FailedArrayController>(other);
    return failed != nullptr && failed->identity_ == identity_;
}

std::string FailedArrayController::GetUniqueIdImpl() const
{
    return "FAC:" + identity_;
}

Core::OperationReturn FailedArrayController::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorFailedArrayController>(visitor, *this);
}

} // namespace Schema
