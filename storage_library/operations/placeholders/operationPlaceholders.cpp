/*
 * Defines the placeholder operations named in the registration table. Running one on a device
 * answers ATTR_VALUE_STATUS_NOT_SUPPORTED. The filter of a plain placeholder marks every device
 * unavailable, so the operation is listed but never offered.
 */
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

Common::shared_ptr<Core::Filter> PlaceholderOperation::pFilterImpl() const
{
    // Each call builds a new filter, and that filter holds no state.
    return Common::shared_ptr<Core::Filter>(new PlaceholderFilter());
}

Core::FilterReturn PlaceholderFilter::filterImpl(Core::DevicePtr)
{
    Core::FilterReturn verdict;
    verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED);
    return verdict;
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
