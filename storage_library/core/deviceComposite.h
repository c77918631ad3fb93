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
    bool AddChild(DevicePtr device) override;
    DeviceIterator RemoveChild(DevicePtr device) override;

private:
    DeviceList children_;
};

} // namespace Core
