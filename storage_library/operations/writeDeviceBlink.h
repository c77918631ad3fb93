// OPERATION_WRITE_DEVICE_BLINK: starts, extends or stops the identification
// blinking of drive LEDs through their array controller. Applied to an array
// controller (all its drives), an array (its data and spare drives), a
// logical drive (the drives of its array), a drive cage, a physical drive or
// a storage enclosure (the drives of its cages). Each visit turns the device
// into a selection of drive positions; applyDeviceBlink then reads the
// controller's maintenance record, edits the identify duration and map, and
// writes the record back. A blink interval of 0 stops the identification.
#pragma once

#include "storage_library/commands/bmicDevice.h"
#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/driveCage.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/storageEnclosure.h"

#include <string>

namespace Operations {

class WriteDeviceBlink : public Schema::VisitorArrayController,
                         public Schema::VisitorArray,
                         public Schema::VisitorDriveCage,
                         public Schema::VisitorLogicalDrive,
                         public Schema::VisitorPhysicalDrive,
                         public Schema::VisitorStorageEnclosure,
                         public Core::DeviceOperation,
                         public Core::CapabilityPublisher {
public:
    // The blink interval the operation accepts, in seconds.
    static constexpr long long MAX_BLINK_INTERVAL = 86400;

    WriteDeviceBlink();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::Array& array) override;
    Core::OperationReturn visit(Schema::DriveCage& cage) override;
    Core::OperationReturn visit(Schema::LogicalDrive& logicalDrive) override;
    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    Core::OperationReturn visit(Schema::StorageEnclosure& enclosure) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // Reads the maintenance record through the transport, edits it for the
    // selected positions and writes it back. An interval outside 0 to
    // MAX_BLINK_INTERVAL is ATTR_VALUE_STATUS_ARGUMENT_INVALID, and a
    // selected position at or beyond the controller's drive count is a
    // failure; nothing is sent then.
    Core::OperationReturn applyDeviceBlink(BMICDevice& transport, const DriveMap& selection);

    // The drives of the source that may blink, set into the target: all of
    // them unless the device's array controller supports mixed mode, in which
    // case a drive on an HBA-mode port is left out where the controller
    // cannot blink such drives.
    static void selectBlinkableDrives(const Core::DevicePtr& device, const DriveMap& source, DriveMap& target);
    // Every present port at and below the controller.
    static Core::DeviceList findControllerPorts(const Core::DevicePtr& controller);

    // The leading decimal number of a text (leading white space, one
    // optional sign); 0 without digits. False when the digits run beyond
    // what a 64-bit value holds.
    static bool parseLeadingDecimal(const std::string& text, long long& value);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
