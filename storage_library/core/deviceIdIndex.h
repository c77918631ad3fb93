// The index from unique id to device that the root of a device tree keeps,
// so that finding a device by id does not walk the tree.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace Core {

class Device;

// Each device is listed once, under the id it had when last indexed. The
// index holds no reference: a device leaves it before it leaves the tree.
class DeviceIdIndex {
public:
    // Lists the device under the id, in place of its earlier entry.
    void add(Device* device, const std::string& id);
    void remove(const Device* device);
    // The devices listed under the id.
    const std::vector<Device*>* find(const std::string& id) const;
    std::size_t size() const { return idOf_.size(); }

private:
    std::unordered_map<std::string, std::vector<Device*>> devicesById_;
    std::unordered_map<const Device*, std::string> idOf_;
};

} // namespace Core
