#include "storage_library/core/deviceIdIndex.h"

#include <algorithm>

namespace Core {

void DeviceIdIndex::add(Device* device, const std::string& id)
{
    remove(device);
    devicesById_[id].push_back(device);
    idOf_[device] = id;
}

void DeviceIdIndex::remove(const Device* device)
{
    const auto entry = idOf_.find(device);
    if (entry == idOf_.end()) {
        return;
    }
    const auto listed = devicesById_.find(entry->second);
    if (listed != devicesById_.end()) {
        std::vector<Device*>& devices = listed->second;
        devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
        if (devices.empty()) {
            devicesById_.erase(listed);
        }
    }
    idOf_.erase(entry);
}

const std::vector<Device*>* DeviceIdIndex::find(const std::string& id) const
{
    const auto listed = devicesById_.find(id);
    return listed == devicesById_.end() ? nullptr : &listed->second;
}

} // namespace Core
