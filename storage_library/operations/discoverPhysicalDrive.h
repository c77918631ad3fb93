// OPERATION_DISCOVER_PHYSICAL_DRIVES on an array controller and on each of
// its drive cages: the drives that the controller's logical-drive records,
// arrays without logical drives and drive-present map name, each classified
// (data, spare, unassigned, HBA mode, ...) and placed under the cage whose
// box holds it or else under the controller; then the disks the controller
// lists among its non-disk devices.
#pragma once

#include "storage_library/commands/bmicDevice.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/driveCage.h"

#include <string>

namespace Operations {

// Drive kinds of the Schema::PhysicalDrive constructor.
enum DriveKind : int32_t {
    KIND_DATA = 0,
    KIND_SPARE = 1,
    KIND_UNASSIGNED = 2,
    KIND_HBA_MODE = 3,
    KIND_HBA_MODE_PENDING = 4,
    KIND_ARRAY_DATA = 5,
    KIND_ARRAY_SPARE = 6,
    KIND_UNSUPPORTED_FOR_RAID = 7,
};

// The maps a drive index is set in.
struct DriveRoles {
    bool data;
    bool arrayData;
    bool transient;
    bool spare;
    bool arraySpare;
    bool activeSpare;
};

// A drive's kind and its role attribute (none: roleName null).
struct DriveClassification {
    int32_t kind;
    const char* roleName;
    const char* roleValue;
};

// First match wins: a data, array-data or transient drive (transient ones
// flagged), a spare (active or not), else an unconfigured drive by the
// controller's HBA state.
DriveClassification ClassifyDrive(const DriveRoles& roles, bool inHbaMode, bool hbaModePending);

class DiscoverPhysicalDrive : public Schema::VisitorArrayController,
                              public Schema::VisitorDriveCage,
                              public Core::DeviceOperation {
public:
    DiscoverPhysicalDrive();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::DriveCage& cage) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // The whole discovery below the visited controller or cage.
    Core::OperationReturn discoverDrives(Core::Device& device, BMICDevice& transport);
    // Data, transient, spare and active-spare drives of the configured
    // logical drives; a failed command goes into the result.
    static void scanLogicalDriveMaps(BMICDevice& transport, Schema::ReplyBytes identify, DriveMap& data,
                                     DriveMap& transient, DriveMap& spare, DriveMap& activeSpare,
                                     Core::OperationReturn& result);
    // The disks the operating system lists as tape drives that the
    // controller reports as block devices (drive type unsupported for RAID).
    Core::OperationReturn discoverNonRaidDrives(const Core::DevicePtr& controller, Core::Device& device,
                                                BMICDevice& transport, const DriveMap& boxMap);

private:
    // No online firmware activation (a pending initiation passes); HBA mode
    // does not keep the drives away.
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
