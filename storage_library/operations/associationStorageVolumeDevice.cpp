/*
 * Links an operating-system volume to the device of its parent controller that carries it. visit
 * finds the controller and uses the controller's type and mode attributes to choose which device
 * types to try. It hands each type, with the predicate, to associate, and the predicate's test
 * decides for each candidate whether its identifiers match the volume's. Remote volumes are tried
 * only when the last pass that ran returned a count of 0.
 */
#include "storage_library/operations/associationStorageVolumeDevice.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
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
    // Every pair of a volume and a device of its controller is tested: the
    // texts are compared where they are held.
    static const std::string typeName(ATTR_NAME_TYPE);
    // Built once per process, so no name text is rebuilt on each test.
    static const std::string uidName(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
    static const std::string volumeModelName(ATTR_NAME_VOLUME_MODEL);
    static const std::string volumeSerialName(ATTR_NAME_VOLUME_SERIAL_NUMBER);
    static const std::string driveModelName(ATTR_NAME_DRIVE_MODEL);
    static const std::string serialName(ATTR_NAME_SERIAL_NUMBER);
    static const std::string wwidName(ATTR_NAME_WWID);
    // Each view may rest on its spare string, so a spare is reused only once the view it backed is
    // no longer read: spare[0] backs type first, then the drive model.
    std::string spare[3];
    std::string_view type;
    std::string_view uid;
    candidate->readAttributeText(typeName, type, spare[0]);
    volume->readAttributeText(uidName, uid, spare[1]);
    std::string_view theirs;
    // A logical drive or remote volume matches only when it has the unique-identifier attribute
    // and it equals the volume's.
    if (type == ATTR_VALUE_TYPE_LOGICAL_DRIVE || type == ATTR_VALUE_TYPE_REMOTE_VOLUME) {
        return candidate->readAttributeText(uidName, theirs, spare[2]) && theirs == uid;
    }
    // Any other candidate type never matches.
    if (type != ATTR_VALUE_TYPE_PHYSICAL_DRIVE && type != ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE) {
        return false;
    }
    std::string volumeSpare[2];
    std::string_view model;
    std::string_view serial;
    volume->readAttributeText(volumeModelName, model, volumeSpare[0]);
    volume->readAttributeText(volumeSerialName, serial, volumeSpare[1]);
    // Model and serial are compared only when the volume has both; the drive's texts are trimmed
    // and the volume's are not, so volume model "ABC" matches drive model "ABC   ".
    if (!model.empty() && !serial.empty() && candidate->readAttributeText(driveModelName, theirs, spare[0]) &&
        model == Common::trimmedView(theirs)) {
        candidate->readAttributeText(serialName, theirs, spare[2]);
        // A serial mismatch does not fail the test; it falls through to the WWID check below.
        if (serial == Common::trimmedView(theirs)) {
            return true;
        }
    }
    // A unique identifier that Common::isNullIdentifier rejects never matches a WWID.
    return !Common::isNullIdentifier(uid) && candidate->readAttributeText(wwidName, theirs, spare[2]) &&
           theirs == uid;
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
    // A volume with no parent controller has nothing to link, and still succeeds.
    if (!controller) {
        return success;
    }
    StorageVolumeLogicalDrivePredicate predicate;
    // On any controller other than an array controller, only
    // ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE candidates are tried, and remote volumes never
    // are.
    if (!hasValue(*controller, ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        associate(self, predicate, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, controller);
        return success;
    }
    bool hba = hasValue(*controller, ATTR_NAME_HBA_MODE_ENABLED, ATTR_VALUE_HBA_MODE_ENABLED_TRUE);
    bool mixed = false;
    // ATTR_NAME_CONTROLLER_MODE, when present, overrides the HBA flag: with the flag true but the
    // mode mixed, hba becomes false and mixed true.
    if (controller->hasAttribute(constantText(ATTR_NAME_CONTROLLER_MODE))) {
        hba = hasValue(*controller, ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA);
        mixed = hasValue(*controller, ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_MIXED);
    }
    unsigned count = 0;
    // Mixed mode runs both passes, HBA mode only the drive pass, and any other mode only the
    // logical-drive pass.
    if (hba || mixed) {
        count = associate(self, predicate, ATTR_VALUE_TYPE_PHYSICAL_DRIVE, controller);
    }
    if (!hba || mixed) {
        count = associate(self, predicate, ATTR_VALUE_TYPE_LOGICAL_DRIVE, controller);
    }
    // count holds the result of the last pass that ran, so in mixed mode only the logical-drive
    // pass decides whether remote volumes are tried.
    if (count == 0) {
        associate(self, predicate, ATTR_VALUE_TYPE_REMOTE_VOLUME, controller);
    }
    return success;
}

} // namespace Operations
