/*
 * Records availability verdicts as attributes and runs filters on a device: the null filter
 * accepts everything and the composite one asks its components in order.
 */
#include "storage_library/core/filter.h"

#include "storage_library/core/device.h"

namespace Core {

void FilterReturn::setUnavailable(const std::string& reason)
{
    // Marking unavailable and storing the reason go together; the comment setter leaves
    // availability unchanged.
    available_ = false;
    setAttribute(AttributePair(ATTR_NAME_UNAVAILABLE_REASON, reason));
}

void FilterReturn::setUnavailableComment(const std::string& comment)
{
    setAttribute(AttributePair(ATTR_NAME_UNAVAILABLE_REASON_COMMENT, comment));
}

FilterReturn Filter::filter(Common::shared_ptr<Device> device)
{
    return filterImpl(device);
}

FilterReturn NullFilter::filterImpl(Common::shared_ptr<Device>)
{
    return FilterReturn();
}

FilterReturn CompositeFilter::filterImpl(Common::shared_ptr<Device> device)
{
    // Starts available, so a composite with no components accepts; otherwise the answer is the
    // last verdict taken: the first refusal, or the final component's acceptance with its
    // attributes.
    FilterReturn verdict;
    for (Common::list<Common::shared_ptr<Filter>>::iterator it = components_.begin(); it != components_.end(); ++it) {
        verdict = (*it)->filter(device);
        if (!verdict.isAvailable()) {
            break;
        }
    }
    return verdict;
}

} // namespace Core
