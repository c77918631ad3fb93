// What the operating system's NVMe driver makes of SCSI commands sent to a
// namespace's disk: WRITE BUFFER becomes the firmware commands of the
// namespace's controller.
//   mode 0Eh (download with offsets, save, defer activation): one Firmware
//     Image Download of the parameter data at the buffer offset (both whole
//     dwords, the offset on the drive's update granularity);
//   mode 0Fh (activate deferred microcode): Firmware Commit of the downloaded
//     image into the slot the buffer id names (0: the drive's choice) with
//     action 1: it replaces the slot's image and runs from the next reset
//     (a reboot resets the controller);
//   mode 05h (download and activate): the image in one download at offset 0,
//     then Firmware Commit with action 3 (replace and activate at once); when
//     the drive answers that a controller reset activates it, the driver
//     resets the controller, so the drive runs the image when the command
//     completes. An image that needs a conventional or subsystem reset stays
//     staged for it (GOOD status).
// The completion status becomes sense data: ILLEGAL REQUEST with INVALID
// FIELD IN CDB for a refused field, slot or range, INVALID FIELD IN PARAMETER
// LIST for a refused image, INTERNAL TARGET FAILURE otherwise.
#pragma once

#include "sim/storage/device_model.h"

namespace sim::storage {

void NvmeTranslatedWriteBuffer(DeviceModel& ns, ScsiExchange& x);

// The sense data the translation makes of a completion status (nothing for 0).
void NvmeStatusToSense(uint16_t status, ScsiExchange& x);

// The namespace's controller model; null when the namespace has none.
DeviceModel* NvmeControllerOf(DeviceModel& ns);

} // namespace sim::storage
