// The device that holds children; every device class derives from it.
#pragma once

#include "storage_library/core/device.h"

namespace Core {

class DeviceComposite : public Device {
public:
    DeviceComposite() = default;
    // Copies the Device part; no children.
    DeviceComposite(const DeviceComposite& other) : Device(other) {}
    // Clears the associations of the whole subtree, then releases the children.
    ~DeviceComposite() override;

    DeviceIterator ChildrenBegin() override { return children_.begin(); }
    DeviceIterator ChildrenEnd() override { return children_.end(); }
    // Appends the child (InsertChild at the end).
    bool AddChild(DevicePtr device) override;
    DeviceIterator RemoveChild(DevicePtr device) override;

protected:
    // Every entry into the child list goes through here (a class that orders
    // its children calls it with its own position), so that the tree's id
    // index stays complete.
    bool InsertChild(DeviceIterator position, DevicePtr device);

private:
    DeviceList children_;
};

} // namespace Core
