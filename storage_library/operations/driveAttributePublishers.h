// The attribute publishers of the drives that no array controller owns: each
// reads a newly made drive through its own transports and publishes its
// identity, interface, capacity and firmware; the answer decides whether the
// drive is published at all.
#pragma once

#include "storage_library/commands/vpdPage83.h"
#include "storage_library/core/device.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"

#include <string>

namespace Operations {

// SCSI: INQUIRY, the vital product data pages, MODE SENSE and READ CAPACITY.
// True when a WWID was found or READ CAPACITY answered. With the NVMe flag
// the drive is an NVMe drive whose NVMe reads failed.
bool publishSCSIDrive(Schema::NonVelaArrayPhysicalDrive& drive, bool nvme);
// ATA IDENTIFY DEVICE; true when it answered.
bool publishATADrive(Schema::NonVelaArrayPhysicalDrive& drive);
// NVMe identify data, natively or through the operating system's storage
// query on the node of the disk address; true when the identify-controller
// data was read. Publishes the way it read the data on the adapter.
bool publishNVMeDrive(Core::DevicePtr adapter, Schema::NonVelaArrayPhysicalDrive& drive,
                      const std::string& diskAddress);

// The readers behind them, over replies already received.
// The WWID of the designators of a VPD page 83h.
std::string scsiWorldWideId(const VPDPage83::DesignatorList& designators);
// Publishes the identify-controller fields of an NVMe drive.
void publishNVMeIdentifyController(Core::Device& drive, const unsigned char* data);
// Publishes the namespace values of an NVMe drive.
void publishNVMeIdentifyNamespace(Core::Device& drive, const unsigned char* data);
// Publishes what an ATA IDENTIFY DEVICE reply (text fields in character
// order) gives.
void publishATAIdentify(Core::Device& drive, const unsigned char* data);

} // namespace Operations
