// Base of the association operations: they link a device with others of a
// target type under an ASSOCIATION_<X> name.
#pragma once

#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/deviceOperation.h"

#include <string>

namespace Core {

class DeviceAssociationOperation : public DeviceOperation, public DeviceAssociationPublisher {
public:
    // targetType "" matches devices of any type.
    explicit DeviceAssociationOperation(const std::string& targetType);
    ~DeviceAssociationOperation() override;

    int kindImpl() const override { return KIND_ASSOCIATION; }

    const std::string& getTargetType() const { return targetType_; }
    // The device is of the target type (any device when the target is "").
    bool matchesTarget(const Device& device) const;
    // Adds other to the device's association of that name, creating and
    // listing the association when the device has none; a device already a
    // member is not added again.
    void associate(Device& device, const std::string& associationName, DevicePtr other);

private:
    std::string targetType_;
};

} // namespace Core
