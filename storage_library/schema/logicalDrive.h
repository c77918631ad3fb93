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
// The data offset and blocks per drive of a logical-drive configuration
// reply: the 32-bit fields at 66 and 78; on a controller that supports
// physical drives beyond 2 TiB each of them that reads 0xFFFFFFFF is
// replaced by its 64-bit field (234, 242). Fields beyond the reply read 0.
void GetLogicalDriveBlockCounts(Core::Device& logicalDrive, ReplyBytes config, uint64_t& dataOffset,
                                uint64_t& blocksPerDrive);
// Whether logical drives a and b of the controller are two copies of one
// volume (cross-matching signatures, the same geometry and, on a
// controller with encryption, the same encryption state). False without a
// controller.
bool LogicalDrivesDescribeSameVolume(Core::Device& a, Core::DevicePtr controller, Core::Device& b);

} // namespace Schema
