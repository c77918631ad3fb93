#include "storage_library/core/deviceAssociationOperation.h"

#include "storage_library/core/device.h"

namespace Core {

DeviceAssociationOperation::DeviceAssociationOperation(const std::string& targetType)
    : DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION), targetType_(targetType)
{
}

DeviceAssociationOperation::~DeviceAssociationOperation() = default;

bool DeviceAssociationOperation::matchesTarget(const Device& device) const
{
    return targetType_.empty() || device.attributeEquals(ATTR_NAME_TYPE, targetType_);
}

void DeviceAssociationOperation::associate(Device& device, const std::string& associationName, DevicePtr other)
{
    if (!other) {
        return;
    }
    Common::shared_ptr<DeviceAssociation> association = device.GetAssociation(associationName);
    if (association) {
        if (!association->hasMember(other.get())) {
            publishDevice(*association, other);
        }
        return;
    }
    association = Common::shared_ptr<DeviceAssociation>(new DeviceAssociation(associationName));
    publishDevice(*association, other);
    device.AddAssociation(association);
}

} // namespace Core
