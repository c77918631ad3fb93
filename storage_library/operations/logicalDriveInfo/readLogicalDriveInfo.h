// OPERATION_READ_LOGICAL_DRIVE_INFO: gives every logical drive its
// attributes at each re-enumeration. The top-down visit sends the
// controller's configuration, status, erase-progress and surface-status
// commands for the drive and calls the attribute publishers below in a fixed
// order; the bottom-up visit works out the drive's role in a split mirror.
// Each group of publishers lives in its own source file of this folder:
// configuration and capacity, cache and SSD caching, status and rebuild
// progress, surface analysis and parity initialisation.
//
// Replies are passed as byte views of what the controller returned; every
// publisher reads them through bounds-checked accessors, so a field beyond
// the bytes received reads as absent.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/logicalDrive.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Operations {

using Schema::ReplyBytes;

// The device itself or its nearest ancestor that is an array; empty when
// there is none.
Core::DevicePtr findParentArray(Core::DevicePtr device);

class ReadLogicalDriveInfo : public Schema::VisitorLogicalDrive, public Core::DeviceOperation {
public:
    ReadLogicalDriveInfo();

    Core::OperationReturn visit(Schema::LogicalDrive& drive) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }

    // --- the visit's own steps (readLogicalDriveInfo.cpp) ---
    // The drive's role in a split mirror (bottom-up pass): data, SSD cache,
    // primary, backup or orphaned backup. Sends its own configuration read.
    static void publishLogicalDriveType(Schema::LogicalDrive& drive);
    // The type from the configuration reply and the other half of the
    // mirror (null when there is none).
    static std::string logicalDriveTypeText(Core::Device& drive, ReplyBytes config, Core::DevicePtr controller,
                                            Core::DevicePtr otherHalf);
    // ATTR_NAME_BOOT_TARGET when the drive's volume identifier is the
    // controller's primary or secondary boot volume (only after a
    // successful read).
    static void publishBootTarget(Core::Device& drive, const Core::OperationReturn& result);
    // Sends the erase-progress command and publishes the drive's entry.
    static void readEraseProgress(Schema::LogicalDrive& drive);
    // The erase status, pattern and percentage of the drive's entry in an
    // erase-state reply; nothing when the reply has no entry for it.
    static void publishEraseProgress(Core::Device& drive, ReplyBytes eraseState);

    // --- configuration and capacity (configuration.cpp) ---
    // Signatures, hidden and mix flags, RAID layout, stripe size, data
    // offset, boot support, state, name, volume identifier, backup time
    // stamp, spare rebuild mode and the mixing warning. Sends the identify
    // logical drive command and, without an identifier, the SCSI
    // device-identification read.
    static void publishConfigurationAttributes(Schema::LogicalDrive& drive, ReplyBytes config);
    // Heads, sectors, cylinders, block counts, block size, usable blocks,
    // volume size, big-drive flag and alignment.
    static void publishGeometryAttributes(Core::Device& drive, ReplyBytes config);
    // Full-stripe sizes and the stripe-too-large-for-transformation flag.
    static void publishFullStripeAttributes(Core::Device& drive, ReplyBytes config);
    // The name of an identify-logical-drive reply: trailing zeros and
    // unprintable bytes cut, embedded ones turned into spaces.
    static std::string logicalDriveName(ReplyBytes identify);
    // "year-mm-dd hh:mm" of a packed backup time stamp.
    static std::string backupTimestampText(uint32_t packed);

    // --- cache and SSD caching (cache.cpp) ---
    // Array accelerator, SSD-caching association and pair state, write
    // policy, algorithm, line size and the summary accelerator. Sends the
    // cache configuration status and, on an SSD-caching controller, the
    // cache pair's statistics and settings.
    static void publishCacheAttributes(Schema::LogicalDrive& drive, ReplyBytes config);
    // Whether the controller cache accelerates the drive, from a cache
    // configuration status reply (empty when the read failed) and whether
    // the controller's cache is permanently disabled.
    static bool isArrayAcceleratorOn(bool cachePermanentlyDisabled, uint16_t driveNumber, ReplyBytes cacheStatus);

    // --- status, encryption and rebuild progress (status.cpp) ---
    static void publishStatusAttributes(Schema::LogicalDrive& drive, ReplyBytes status);
    static void publishSpareStatusAttributes(Schema::LogicalDrive& drive, ReplyBytes status);
    // Marks the drive at the index as rebuilding and the other drives of the
    // rebuild map that are OK as waiting for rebuild.
    static void markRebuildingDrives(Core::DevicePtr controller, uint16_t index, const DriveMap& rebuildMap);

    // --- surface analysis and parity initialisation (surface.cpp) ---
    static void publishSurfaceAnalysisAttributes(Schema::LogicalDrive& drive, ReplyBytes surfaceStatus);
};

} // namespace Operations
