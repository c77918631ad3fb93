/*
 * Maintains two maps that mirror each other: one from id to the devices listed under it, and one
 * from device back to a pointer at its id's key. add and remove keep both in step, and find reads
 * only the first.
 */
#include "storage_library/core/deviceIdIndex.h"

#include <algorithm>
#include <utility>

namespace Core {

void DeviceIdIndex::add(Device* device, std::string id)
{
    // Dropping the earlier entry first keeps each device listed once, even when it is added again
    // under the same id.
    remove(device);
    const auto entry = devicesById_.try_emplace(std::move(id)).first;
    Listed& listed = entry->second;
    if (listed.many.empty() && listed.one == nullptr) {
        listed.one = device;
    } else {
        // A second device for the id moves the single slot into the list, so an id's devices sit
        // either in one or in many, never in both.
        if (listed.many.empty()) {
            listed.many.push_back(listed.one);
            listed.one = nullptr;
        }
        listed.many.push_back(device);
    }
    // This stores a pointer to the map's own key. unordered_map keeps element addresses stable
    // across rehash, so the pointer stays valid while the entry exists.
    idOf_[device] = &entry->first;
}

void DeviceIdIndex::remove(const Device* device)
{
    const auto entry = idOf_.find(device);
    if (entry == idOf_.end()) {
        return;
    }
    const auto found = devicesById_.find(*entry->second);
    idOf_.erase(entry);
    if (found == devicesById_.end()) {
        return;
    }
    Listed& listed = found->second;
    if (listed.many.empty()) {
        if (listed.one == device) {
            devicesById_.erase(found);
        }
        return;
    }
    listed.many.erase(std::remove(listed.many.begin(), listed.many.end(), device), listed.many.end());
    // When one device is left, it returns to the single slot. For example, an id listing A and B
    // that loses B ends with one = A and an empty list.
    if (listed.many.size() == 1) {
        listed.one = listed.many.front();
        listed.many.clear();
    } else if (listed.many.empty()) {
        devicesById_.erase(found);
    }
}

std::span<Device* const> DeviceIdIndex::find(const std::string& id) const
{
    const auto listed = devicesById_.find(id);
    return listed == devicesById_.end() ? std::span<Device* const>() : listed->second.devices();
}

} // namespace Core
