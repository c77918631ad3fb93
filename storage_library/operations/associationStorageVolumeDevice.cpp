#include "storage_library/operations/associationStorageVolumeDevice.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/parentController.h"

namespace Operations {

StorageVolumeLogicalDrivePredicate::StorageVolumeLogicalDrivePredicate()
    : AssociationPredicate(ASSOCIATION_STORAGE_VOLUME_DEVICE, BOTH)
{
}

bool StorageVolumeLogicalDrivePredicate::test(Core::DevicePtr volume, Core::DevicePtr candidate)
{
    if (!volume || !candidate) {
        return false;
    }
    const std::string type = candidate->getAttributeString(ATTR_NAME_TYPE);
    const std::string uid = volume->getAttributeString(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
    if (type == ATTR_VALUE_TYPE_LOGICAL_DRIVE || type == ATTR_VALUE_TYPE_REMOTE_VOLUME) {
        return candidate->hasAttribute(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER) &&
               candidate->getAttributeString(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER) == uid;
    }
    if (type != ATTR_VALUE_TYPE_PHYSICAL_DRIVE && type != ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE) {
        return false;
    }
    const std::string model = volume->getAttributeString(ATTR_NAME_VOLUME_MODEL);
    const std::string serial = volume->getAttributeString(ATTR_NAME_VOLUME_SERIAL_NUMBER);
    if (!model.empty() && !serial.empty() && candidate->hasAttribute(ATTR_NAME_DRIVE_MODEL) &&
        model == Common::trim(candidate->getAttributeString(ATTR_NAME_DRIVE_MODEL)) &&
        serial == Common::trim(candidate->getAttributeString(ATTR_NAME_SERIAL_NUMBER))) {
        return true;
    }
    return !Common::isNullIdentifier(uid) && candidate->hasAttribute(ATTR_NAME_WWID) &&
           candidate->getAttributeString(ATTR_NAME_WWID) == uid;
}

AssociationStorageVolumeDevice::AssociationStorageVolumeDevice() : Core::DeviceAssociationOperation("") {}

std::string AssociationStorageVolumeDevice::nameImpl() const
{
    return OPERATION_ASSOCIATION_STORAGE_VOLUME_DEVICE;
}

Core::OperationReturn AssociationStorageVolumeDevice::visit(Core::Device& volume)
{
    const Core::OperationReturn success(ATTR_VALUE_STATUS_SUCCESS);
    const Core::DevicePtr self = volume.GetSharedSelf();
    const Core::DevicePtr controller = findParentController(self);
    if (!controller) {
        return success;
    }
    StorageVolumeLogicalDrivePredicate predicate;
    if (!controller->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        associate(self, predicate, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, controller);
        return success;
    }
    bool hba = controller->attributeEquals(ATTR_NAME_HBA_MODE_ENABLED, ATTR_VALUE_HBA_MODE_ENABLED_TRUE);
    bool mixed = false;
    if (controller->hasAttribute(ATTR_NAME_CONTROLLER_MODE)) {
        hba = controller->attributeEquals(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA);
        mixed = controller->attributeEquals(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_MIXED);
    }
    unsigned count = 0;
    if (hba || mixed) {
        count = associate(self, predicate, ATTR_VALUE_TYPE_PHYSICAL_DRIVE, controller);
    }
    if (!hba || mixed) {
        count = associate(self, predicate, ATTR_VALUE_TYPE_LOGICAL_DRIVE, controller);
    }
    if (count == 0) {
        associate(self, predicate, ATTR_VALUE_TYPE_REMOTE_VOLUME, controller);
    }
    return success;
}

} // namespace Operations
