// What the association tests read: the members of one association of a
// device, and device lists, by unique id. Header-only.
#pragma once

#include "storage_library/core/device.h"
#include "storage_library/core/deviceAssociation.h"

#include <string>
#include <vector>

namespace association_test {

// The members of the device's association of that name, in order.
inline std::vector<std::string> Members(const Core::DevicePtr& device, const char* name)
{
    std::vector<std::string> out;
    const Common::shared_ptr<Core::DeviceAssociation> association = device->GetAssociation(name);
    if (!association) return out;
    for (auto it = association->devicesBegin(); it != association->devicesEnd(); ++it) {
        out.push_back((*it)->GetUniqueId());
    }
    return out;
}

inline std::vector<std::string> Ids(const std::vector<Core::DevicePtr>& devices)
{
    std::vector<std::string> out;
    for (const Core::DevicePtr& d : devices) out.push_back(d->GetUniqueId());
    return out;
}

} // namespace association_test
