// One logical drive (volume) of a controller, a child of its array: BMIC
// commands go through the array to the controller, SCSI commands and I/O to
// the drive's own operating-system device.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/schema/arrayController.h"

#include <cstdint>
#include <string>

namespace Schema {

class LogicalDrive;

class VisitorLogicalDrive {
public:
    virtual ~VisitorLogicalDrive() = default;
    virtual Core::OperationReturn visit(LogicalDrive& device) = 0;
};

class LogicalDrive : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, LogicalDrive>,
                     public BMICForwardDevice,
                     public ConcreteSCSIDevice,
                     public ConcreteLogicalIODevice,
                     public DeviceOperationRegistry<LogicalDrive> {
public:
    LogicalDrive(const uint16_t& driveNumber, const std::string& address);
    LogicalDrive(const LogicalDrive& other);
    ~LogicalDrive() override;

    // Any device typed as a logical drive with the same drive number.
    bool Equals(const Core::Device& other) const override;
    // The controller's id, ",LD:" and the drive number (the array is not part
    // of it).
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;
};

// The device's drive number; 0 when absent.
uint16_t GetDriveNumberAttribute(const Core::Device& device);
// The status text of a logical-drive status reply (status code at byte 0,
// erase in progress in bit 7 of byte 538).
std::string GetLogicalDriveStatusText(ReplyBytes status);
// Appends the value to the device's list of states.
void AppendStateAttribute(Core::Device& device, const std::string& value);

} // namespace Schema
