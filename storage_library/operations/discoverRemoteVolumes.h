// OPERATION_DISCOVER_REMOTE_VOLUMES: every external logical device an array
// controller reports (a volume that lives in an external storage box behind
// it) becomes a RemoteVolume under the controller. No controller command is
// sent: the addresses come from the controller's logical-device list.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"

#include <string>

namespace Operations {

class DiscoverRemoteVolumes : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverRemoteVolumes();

    // Always success: no list, or an empty one, gives no volumes.
    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // The remote volume one external logical-device address describes: its
    // identifier (address field 18), remote box index (the LUN's target
    // byte; 0 when the own id is no LUN address) and volume number (field 19).
    static Core::DevicePtr remoteVolumeFromAddress(const std::string& address);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
