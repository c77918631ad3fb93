// Finds devices by attribute criteria, up the parent chain or down the tree.
#pragma once

#include "storage_library/core/attributeSource.h"
#include "storage_library/core/deviceSubscriber.h"

namespace Core {

class DeviceFinder {
public:
    enum Direction { DIRECTION_NONE = 0, DIRECTION_UP = 1, DIRECTION_DOWN = 2 };

    explicit DeviceFinder(DevicePtr start);
    virtual ~DeviceFinder();

    // A second criterion of the same name replaces the first.
    void addAttribute(const AttributePair& criterion);
    // Every criterion's attribute is present with the same text.
    bool matches(DevicePtr device) const;
    // The first present match in walk order; empty when none.
    DevicePtr findFirst(int direction);
    // Appends every match in walk order.
    void find(DeviceList& found, int direction);

    virtual void findFrom(DevicePtr device, DeviceList& found, int direction);

protected:
    DevicePtr findFirstFrom(DevicePtr device, int direction);
    // The next devices of the walk from the device.
    void continueWalk(DevicePtr device, DeviceList& found, int direction);

    DevicePtr start_;
    AttributeMap criteria_;
};

// Also finds devices marked deleted, and walks through them.
class DeletedDeviceFinder : public DeviceFinder {
public:
    explicit DeletedDeviceFinder(DevicePtr start) : DeviceFinder(start) {}
    void findFrom(DevicePtr device, DeviceList& found, int direction) override;
};

} // namespace Core
