/*
 * Keeps a named association's member list and hands a finished association to its owner. Members
 * are matched by object identity, never by Equals, and publishAssociation only forwards to the
 * owner's AddAssociation, whose answer decides whether it is listed.
 */
#include "storage_library/core/deviceAssociation.h"

#include "storage_library/core/device.h"

namespace Core {

DeviceAssociation::DeviceAssociation(const std::string& name) : name_(name) {}

DeviceAssociation::~DeviceAssociation() = default;

bool DeviceAssociation::AddDevice(DevicePtr device)
{
    members_.push_back(device);
    return true;
}

DeviceIterator DeviceAssociation::RemoveDevice(DevicePtr device)
{
    for (DeviceIterator it = members_.begin(); it != members_.end(); ++it) {
        // Pointer comparison: a separate device object that Equals the given one is not removed.
        if (it->get() == device.get()) {
            return members_.erase(it);
        }
    }
    return members_.end();
}

bool DeviceAssociation::hasMember(const Device* device) const
{
    for (DeviceList::const_iterator it = members_.begin(); it != members_.end(); ++it) {
        if (it->get() == device) {
            return true;
        }
    }
    return false;
}

bool DeviceAssociationPublisher::publishAssociation(DeviceAssociationSubscriber& owner,
                                                    Common::shared_ptr<DeviceAssociation> association)
{
    return owner.AddAssociation(association);
}

} // namespace Core
