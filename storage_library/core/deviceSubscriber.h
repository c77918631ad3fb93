// Interfaces of objects that take devices, and of those that hand them out.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/shared_ptr.h"

namespace Core {

class Device;

typedef Common::shared_ptr<Device> DevicePtr;
typedef Common::list<DevicePtr> DeviceList;
typedef DeviceList::iterator DeviceIterator;

class DeviceSubscriber {
public:
    virtual ~DeviceSubscriber() = default;
    virtual bool AddDevice(DevicePtr device) = 0;
    // Answers the position after the removed entry.
    virtual DeviceIterator RemoveDevice(DevicePtr device) = 0;
};

// Base of every operation: discovery operations publish what they find.
class DevicePublisher {
public:
    virtual ~DevicePublisher() = default;
    // Hands the device to the subscriber's AddDevice and answers its answer.
    bool publishDevice(DeviceSubscriber& subscriber, DevicePtr device);
    // Takes the device (and its descendants) out of the subscriber.
    void unpublishDevice(DeviceSubscriber& subscriber, DevicePtr device);
};

} // namespace Core
