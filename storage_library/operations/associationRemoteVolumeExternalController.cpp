/*
 * Links a remote volume with the external array controllers that share its remote enclosure box
 * index: visit searches under the volume's controller with a stateless predicate that compares the
 * attribute texts.
 */
#include "storage_library/operations/associationRemoteVolumeExternalController.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/parentController.h"

namespace Operations {

RemoteVolumeExternalControllerPredicate::RemoteVolumeExternalControllerPredicate()
    : AssociationPredicate(ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER, BOTH)
{
}

bool RemoteVolumeExternalControllerPredicate::test(Core::DevicePtr remoteVolume, Core::DevicePtr candidate)
{
    // Only the candidate must carry the attribute, and the two values are compared as strings.
    return remoteVolume && candidate && candidate->hasAttribute(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX) &&
           candidate->getAttributeString(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX) ==
               remoteVolume->getAttributeString(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX);
}

// The base gets no type; visit passes ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER to associate
// itself.
AssociationRemoteVolumeExternalController::AssociationRemoteVolumeExternalController()
    : Core::DeviceAssociationOperation("")
{
}

std::string AssociationRemoteVolumeExternalController::nameImpl() const
{
    return OPERATION_ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER;
}

Core::OperationReturn AssociationRemoteVolumeExternalController::visit(Core::Device& remoteVolume)
{
    const Core::DevicePtr self = remoteVolume.GetSharedSelf();
    // With no parent controller the volume is linked to nothing, yet the visit still succeeds.
    const Core::DevicePtr controller = findParentController(self);
    if (controller) {
        RemoteVolumeExternalControllerPredicate predicate;
        associate(self, predicate, ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER, controller);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
