// The NVMe controller's miniport requests, decoded with sim's own offsets:
//   "NvmeMini" pass-through (control code 0xE0002000): command 52 (64 bytes:
//     opcode 0, namespace 4, dword 10 at 40, dword 11 at 44), completion 116
//     (dword 3 at 128: status field in bits 17-26), direction 132 (1 to the
//     device, 2 from it), queue 136, data length 140, return length 148,
//     data 152
//   "FIRMWARE" request (control code 0x1B0780): request block 28 (version 0,
//     size 4, function 8: 2 download, 3 activate; flags 12; data offset 16;
//     data length 20); download at 56 (offset 64, size 72, image 80);
//     activate at 56 (slot 64)
// Firmware Commit follows the drive's slots (two, slot 1 read-only) and its
// activation rule: an activation that needs a reset answers 0x111 (controller
// reset), 0x10B (reboot) or 0x110 (power cycle) with the image staged.
// A fault of the controller with "scsi" set to an NVMe opcode injects its
// "nvme_status" into that command's completion.
#pragma once

#include "sim/storage/storage_machine.h"
#include "sim/storage/wire.h"

namespace sim::storage {

// The data the controller's commands and the storage property query both
// return: identify controller (4096 bytes), identify namespace of the
// controller's first namespace (4096 bytes), the health information log
// (512 bytes).
void NvmeIdentifyController(const NodeDescription& controller, const std::string& firmware, wire::Bytes data);
void NvmeIdentifyNamespace(StorageMachine& machine, const NodeDescription& controller, wire::Bytes data);
void NvmeHealthLog(wire::Bytes data);

IoResult NvmeRequest(StorageMachine& machine, DeviceModel& controller, wire::Bytes buffer, uint32_t outLength,
                     const IoContext& context);
IoResult FirmwareRequest(StorageMachine& machine, DeviceModel& controller, wire::Bytes buffer, uint32_t outLength,
                         const IoContext& context);

} // namespace sim::storage
