#include "storage_library/operations/placeholders/operationPlaceholders.h"

namespace Operations {

PlaceholderOperation::PlaceholderOperation(const char* name, int kind, int phaseFlags)
    : Core::DeviceOperation(phaseFlags), name_(name), kind_(kind)
{
}

Core::OperationReturn PlaceholderOperation::visit(Core::Device&)
{
    return Core::OperationReturn(ATTR_VALUE_STATUS_NOT_SUPPORTED);
}

PlaceholderAssociationOperation::PlaceholderAssociationOperation(const char* name, const char* targetType)
    : Core::DeviceAssociationOperation(targetType), name_(name)
{
}

Core::OperationReturn PlaceholderAssociationOperation::visit(Core::Device&)
{
    return Core::OperationReturn(ATTR_VALUE_STATUS_NOT_SUPPORTED);
}

} // namespace Operations
