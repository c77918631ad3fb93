// A named group of devices linked to a device (an array and its data drives,
// a port and the devices behind it).
#pragma once

#include "storage_library/core/deviceSubscriber.h"

#include <string>

namespace Core {

class DeviceAssociation : public DeviceSubscriber {
public:
    explicit DeviceAssociation(const std::string& name);
    ~DeviceAssociation() override;

    // Appends the member, duplicates included; answers true.
    bool AddDevice(DevicePtr device) override;
    // Erases the first entry holding that very device; the end position when
    // it is no member.
    DeviceIterator RemoveDevice(DevicePtr device) override;

    DeviceIterator devicesBegin() { return members_.begin(); }
    DeviceIterator devicesEnd() { return members_.end(); }
    bool hasMember(const Device* device) const;
    bool empty() const { return members_.empty(); }
    const std::string& getName() const { return name_; }

private:
    std::string name_;
    DeviceList members_;
};

class DeviceAssociationSubscriber;

// Marker of the operations that build associations.
class DeviceAssociationPublisher {
public:
    virtual ~DeviceAssociationPublisher() = default;
    // Hands the association to its owner; the owner's answer.
    bool publishAssociation(DeviceAssociationSubscriber& owner, Common::shared_ptr<DeviceAssociation> association);
};

} // namespace Core
