/*
 * Forwards a device's publication or withdrawal to the subscriber's AddDevice or RemoveDevice,
 * dropping the iterator RemoveDevice answers.
 */
#include "storage_library/core/deviceSubscriber.h"

#include "storage_library/core/device.h"

namespace Core {

bool DevicePublisher::publishDevice(DeviceSubscriber& subscriber, DevicePtr device)
{
    return subscriber.AddDevice(device);
}

void DevicePublisher::unpublishDevice(DeviceSubscriber& subscriber, DevicePtr device)
{
    subscriber.RemoveDevice(device);
}

} // namespace Core
