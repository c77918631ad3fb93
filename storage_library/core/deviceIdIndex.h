// The index from unique id to device that the root of a device tree keeps,
// so that finding a device by id does not walk the tree.
#pragma once

#include <span>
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
    void add(Device* device, std::string id);
    void remove(const Device* device);
    // The devices listed under the id, in the order they were listed; empty
    // when there are none.
    std::span<Device* const> find(const std::string& id) const;
    std::size_t size() const { return idOf_.size(); }

private:
    // The devices of one id. An id is nearly always one device's: that one
    // is kept in place, and only a shared id has a list.
    struct Listed {
        Device* one = nullptr;
        std::vector<Device*> many;
        std::span<Device* const> devices() const
        {
            return many.empty() ? std::span<Device* const>(&one, one != nullptr ? 1 : 0)
                                : std::span<Device* const>(many);
        }
    };

    std::unordered_map<std::string, Listed> devicesById_;
    // Each device's id: the key of its entry above (an entry's key stays
    // where it is while the entry exists).
    std::unordered_map<const Device*, const std::string*> idOf_;
};

} // namespace Core
