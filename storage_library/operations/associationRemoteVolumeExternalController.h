// OPERATION_ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER on a remote volume:
// links it, both ways under ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER,
// with the external array controllers of its controller whose remote
// enclosure box is the volume's.
#pragma once

#include "storage_library/core/deviceAssociationOperation.h"

#include <string>

namespace Operations {

// The candidate has ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX with the volume's
// text ("" when the volume lacks it).
class RemoteVolumeExternalControllerPredicate : public Core::DeviceAssociationOperation::AssociationPredicate {
public:
    RemoteVolumeExternalControllerPredicate();
    bool test(Core::DevicePtr remoteVolume, Core::DevicePtr candidate) override;
};

class AssociationRemoteVolumeExternalController : public Core::DeviceAssociationOperation {
public:
    AssociationRemoteVolumeExternalController();
    // Always ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn visit(Core::Device& remoteVolume) override;
    std::string nameImpl() const override;
};

} // namespace Operations
