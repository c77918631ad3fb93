/*
 * Builds the availability filters shared by the raw pass-through operations. filterImpl first
 * looks for an array controller from the device in the configured direction and applies the
 * activation filter to it, returning that verdict when it refuses. It then asks the subclass
 * whether the device has the operation's transport. TransportFilter answers that with a
 * dynamic_cast to the transport class. Each of the two filters is a function-local static built on
 * first use and handed out as a shared pointer.
 */
#include "storage_library/operations/passThroughFilter.h"

#include "storage_library/commands/bmicDevice.h"
#include "storage_library/commands/scsiDevice.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"

namespace Operations {

namespace {

template <class Transport>
class TransportFilter : public PassThroughFilter {
public:
    TransportFilter(int controllerSearch, bool rejectInitiatePending, const char* reason)
        : PassThroughFilter(controllerSearch, rejectInitiatePending), reason_(reason)
    {
    }

private:
    const char* transportRefusal(Core::Device& device) override
    {
        // A device whose class derives from Transport passes as well.
        return dynamic_cast<Transport*>(&device) != nullptr ? nullptr : reason_;
    }
    const char* reason_;
};

} // namespace

Core::FilterReturn PassThroughFilter::filterImpl(Core::DevicePtr device)
{
    Core::FilterReturn verdict;
    if (!device) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        return verdict;
    }
    Core::DeviceFinder finder(device);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    // When no array controller is found in that direction, the activation test is skipped and only
    // the transport test decides.
    if (Core::DevicePtr controller = finder.findFirst(controllerSearch_)) {
        FilterOFAStatus activation(rejectInitiatePending_);
        // The activation verdict becomes the base verdict. When it is available, the transport
        // test can still turn it into a refusal.
        verdict = activation.filter(controller);
        if (!verdict.isAvailable()) {
            return verdict;
        }
    }
    if (const char* reason = transportRefusal(*device)) {
        verdict.setUnavailable(constantText(reason));
    }
    return verdict;
}

// Made once: the filters keep nothing between verdicts.
Common::shared_ptr<Core::Filter> bmicPassThroughFilter()
{
    static const Common::shared_ptr<Core::Filter> filter(new TransportFilter<BMICDevice>(
        Core::DeviceFinder::DIRECTION_UP, false, ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_BMIC_DEVICE));
    return filter;
}

Common::shared_ptr<Core::Filter> scsiPassThroughFilter()
{
    static const Common::shared_ptr<Core::Filter> filter(new TransportFilter<SCSIDevice>(
        Core::DeviceFinder::DIRECTION_DOWN, true, ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_SCSI_DEVICE));
    return filter;
}

Core::OperationReturn invalidScsiDeviceResult()
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_FAILURE);
    result.setAttribute(Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON,
                                            ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_SCSI_DEVICE));
    return result;
}

} // namespace Operations
