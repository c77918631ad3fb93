#include "storage_library/core/deviceFinder.h"

#include "storage_library/core/device.h"

namespace Core {

DeviceFinder::DeviceFinder(DevicePtr start) : start_(start) {}

DeviceFinder::~DeviceFinder() = default;

void DeviceFinder::addAttribute(const AttributePair& criterion)
{
    criteria_.insert(criterion);
}

bool DeviceFinder::matches(DevicePtr device) const
{
    if (!device) {
        return false;
    }
    for (AttributeMap::const_iterator it = criteria_.begin(); it != criteria_.end(); ++it) {
        if (!device->hasAttribute(it->first) || device->getAttributeString(it->first) != it->second.toString()) {
            return false;
        }
    }
    return true;
}

DevicePtr DeviceFinder::findFirst(int direction)
{
    return findFirstFrom(start_, direction);
}

DevicePtr DeviceFinder::findFirstFrom(DevicePtr device, int direction)
{
    if (!device || !device->IsPresent()) {
        return DevicePtr();
    }
    if (matches(device)) {
        return device;
    }
    if (direction == DIRECTION_UP) {
        if (device->HasParent()) {
            return findFirstFrom(device->GetParent(), direction);
        }
    } else if (direction == DIRECTION_DOWN) {
        DeviceList children;
        for (DeviceIterator it = device->ChildrenBegin(); it != device->ChildrenEnd(); ++it) {
            children.push_back(*it);
        }
        for (DeviceIterator it = children.begin(); it != children.end(); ++it) {
            DevicePtr found = findFirstFrom(*it, direction);
            if (found) {
                return found;
            }
        }
    }
    return DevicePtr();
}

void DeviceFinder::find(DeviceList& found, int direction)
{
    findFrom(start_, found, direction);
}

void DeviceFinder::findFrom(DevicePtr device, DeviceList& found, int direction)
{
    if (!device || !device->IsPresent()) {
        return;
    }
    if (matches(device)) {
        found.push_back(device);
    }
    continueWalk(device, found, direction);
}

void DeviceFinder::continueWalk(DevicePtr device, DeviceList& found, int direction)
{
    if (direction == DIRECTION_UP) {
        if (device->HasParent()) {
            findFrom(device->GetParent(), found, direction);
        }
    } else if (direction == DIRECTION_DOWN) {
        DeviceList children;
        for (DeviceIterator it = device->ChildrenBegin(); it != device->ChildrenEnd(); ++it) {
            children.push_back(*it);
        }
        for (DeviceIterator it = children.begin(); it != children.end(); ++it) {
            findFrom(*it, found, direction);
        }
    }
}

void DeletedDeviceFinder::findFrom(DevicePtr device, DeviceList& found, int direction)
{
    if (!device) {
        return;
    }
    if (matches(device)) {
        found.push_back(device);
    }
    continueWalk(device, found, direction);
}

} // namespace Core
