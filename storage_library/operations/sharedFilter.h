// The filter of an operation kind, made once: these filters keep nothing
// between verdicts, so every operation of the kind shares one.
#pragma once

#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/filter.h"

namespace Operations {

template <class F>
Common::shared_ptr<Core::Filter> sharedFilter()
{
    static const Common::shared_ptr<Core::Filter> filter(new F());
    return filter;
}

} // namespace Operations
