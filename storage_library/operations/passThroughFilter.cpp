#include "storage_library/operations/passThroughFilter.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"

namespace Operations {

Core::FilterReturn PassThroughFilter::filterImpl(Core::DevicePtr device)
{
    Core::FilterReturn verdict;
    if (!device) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        return verdict;
    }
    Core::DeviceFinder finder(device);
    finder.addAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    if (Core::DevicePtr controller = finder.findFirst(controllerSearch_)) {
        FilterOFAStatus activation(rejectInitiatePending_);
        verdict = activation.filter(controller);
        if (!verdict.isAvailable()) {
            return verdict;
        }
    }
    const std::string reason = transportRefusal(*device);
    if (!reason.empty()) {
        verdict.setUnavailable(reason);
    }
    return verdict;
}

} // namespace Operations
