#include "storage_library/core/operationReturn.h"

namespace Core {

OperationReturn::OperationReturn()
{
    setAttribute(AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_SUCCESS));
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
        AttributeSource::operator=(other);
    }
    return *this;
}

OperationReturn::~OperationReturn() = default;

bool OperationReturn::isSuccess() const
{
    return getAttributeString(ATTR_NAME_STATUS) == ATTR_VALUE_STATUS_SUCCESS;
}

} // namespace Core
