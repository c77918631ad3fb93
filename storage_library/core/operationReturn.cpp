/*
 * Builds operation results whose status attribute starts as success or as a given value, and
 * judges success by that attribute alone.
 */
#include "storage_library/core/operationReturn.h"

#include <utility>

namespace Core {

OperationReturn::OperationReturn()
{
    // Made once: every result starts from it.
    static const AttributePair success(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_SUCCESS);
    setAttribute(success);
}

OperationReturn::OperationReturn(const std::string& status)
{
    setAttribute(AttributePair(ATTR_NAME_STATUS, status));
}

OperationReturn::OperationReturn(const OperationReturn& other)
    : AttributePublisher(other), AttributeSource(other), Common::Convertible(other)
{
}

OperationReturn& OperationReturn::operator=(const OperationReturn& other)
{
    if (this != &other) {
        // Only the attribute set is replaced; this result's publisher and convertible parts stay
        // as they were.
        AttributeSource::operator=(other);
    }
    return *this;
}

// other is an lvalue here, so the publisher and convertible bases are copied and only the
// attributes are moved.
OperationReturn::OperationReturn(OperationReturn&& other) noexcept
    : AttributePublisher(other), AttributeSource(std::move(other)), Common::Convertible(other)
{
}

OperationReturn& OperationReturn::operator=(OperationReturn&& other)
{
    if (this != &other) {
        AttributeSource::operator=(std::move(other));
    }
    return *this;
}

OperationReturn::~OperationReturn() = default;

bool OperationReturn::isSuccess() const
{
    // Built once on the first call, not on each check.
    static const std::string status(ATTR_NAME_STATUS);
    static const std::string success(ATTR_VALUE_STATUS_SUCCESS);
    return attributeEquals(status, success);
}

} // namespace Core
