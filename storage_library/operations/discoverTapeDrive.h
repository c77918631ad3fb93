// OPERATION_DISCOVER_TAPE_DRIVES on an array controller and on each of its
// drive cages: the devices the operating system lists as tape drives behind
// the controller that the controller's special inquiry confirms as
// sequential, write-once or optical devices, with their inquiry identity,
// location and paths, placed like physical drives.
#pragma once

#include "storage_library/commands/bmicDevice.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/driveCage.h"

#include <string>

namespace Operations {

class DiscoverTapeDrive : public Schema::VisitorArrayController,
                          public Schema::VisitorDriveCage,
                          public Core::DeviceOperation {
public:
    DiscoverTapeDrive();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::DriveCage& cage) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // ATTR_VALUE_STATUS_SUCCESS, or the failure of identify controller.
    Core::OperationReturn discoverTapeDrives(Core::Device& device, BMICDevice& transport);

private:
    // No online firmware activation (a pending initiation passes).
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

// The drives of a cage as the tape discovery sees them: with drives per port
// (identify-controller byte 53) not 0, the 16 indexes from
// ((bus x (drives per port / 16) + box) x 16) mod 256; else the cage's map.
PhysicalDriveMap TapeCageBoxMap(Schema::DriveCage& cage, BMICDevice& transport, Schema::ReplyBytes identify);

// Whether a peripheral device type is a tape drive's: sequential-access (1),
// write-once (4) or optical memory (7).
bool IsTapeDeviceType(uint8_t type);

// ATTR_VALUE_ZAVE_MODE_* of a special-inquiry reply.
std::string ZaveMode(Schema::ReplyBytes specialInquiry);

} // namespace Operations
