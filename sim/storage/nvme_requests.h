// The NVMe controller's admin commands and miniport requests, decoded with
// sim's own offsets:
//   "NvmeMini" pass-through (control code 0xE0002000): command 52 (64 bytes:
//     opcode 0, namespace 4, dword 10 at 40, dword 11 at 44), completion 116
//     (dword 3 at 128: status field in bits 17-27, type in the top three),
//     direction 132 (1 to the device, 2 from it), queue 136, data length 140,
//     return length 148, data 152
//   "FIRMWARE" request (control code 0x1B0780): request block 28 (version 0,
//     size 4, function 8: 2 download, 3 activate; flags 12; data offset 16;
//     data length 20); download at 56 (offset 64, size 72, image 80);
//     activate at 56 (slot 64)
// Admin commands: Identify (CNS 00h namespace, 01h controller, 02h active
// namespace list; the whole 4,096 bytes), Get Log Page (01h error
// information, 02h SMART / health, 03h firmware slot information), Firmware
// Image Download (offsets on the drive's update granularity) and Firmware
// Commit, which follows the drive's slots (two, slot 1 read-only) and its
// activation rule: an activation that needs a reset answers 0x111
// (controller reset), 0x10B (reboot) or 0x110 (power cycle) with the image
// staged. A status is 16 bits: the status code type in the high byte.
// A fault of the controller with "scsi" set to an NVMe opcode acts on that
// admin command on every route that carries one (the NVMe pass-through, the
// firmware requests, the driver's translation of WRITE BUFFER): its
// "nvme_status" completes the command (on Firmware Commit, a status asking
// for a reset answers the commit once it ran, as a drive answers), "error",
// "vanish_ms" and "srb_status" fail the request, "delay_ms" makes it last,
// "corrupt_offset" flips a byte of the data it carries to the device.
#pragma once

#include "sim/storage/storage_machine.h"
#include "sim/storage/wire.h"

namespace sim::storage {

class DeviceModel;

namespace nvme {
inline constexpr uint16_t kInvalidOpcode = 0x001;
inline constexpr uint16_t kInvalidField = 0x002;
inline constexpr uint16_t kInvalidNamespace = 0x00B;
inline constexpr uint16_t kInvalidSlot = 0x106;
inline constexpr uint16_t kInvalidImage = 0x107;
inline constexpr uint16_t kNeedsConventionalReset = 0x10B;
inline constexpr uint16_t kNeedsSubsystemReset = 0x110;
inline constexpr uint16_t kNeedsControllerReset = 0x111;
inline constexpr uint16_t kOverlappingRange = 0x114;
// A status of Firmware Commit that asks for a reset: the image is in its slot.
inline constexpr bool IsResetStatus(uint16_t status)
{
    return status == kNeedsControllerReset || status == kNeedsConventionalReset || status == kNeedsSubsystemReset;
}
// Firmware update granularity, in bytes (identify's FWUG in 4 KiB units).
inline constexpr uint32_t kUpdateGranularity = 4096;
} // namespace nvme

// One admin command as the controller receives it.
struct NvmeCommand {
    uint8_t opcode = 0;
    uint32_t nsid = 0;
    uint32_t dword10 = 0;
    uint32_t dword11 = 0;
};

// What became of the request that carried an admin command, below its
// completion: it fails with `ioError` (the controller is gone, a Windows
// error, a failed SRB: ERROR_IO_DEVICE), and it took `delayMs`.
struct NvmeCarrier {
    uint32_t ioError = 0;
    uint32_t delayMs = 0;
};

// Runs one admin command on an NVMe controller (data to the device when
// `toDevice`, else from it), records it in the controller's command log with
// its whole status and returns that status; `carrier` takes what the faults
// of the command made of the request (a command whose request failed does
// not run: status 0).
uint16_t NvmeAdminCommand(StorageMachine& machine, DeviceModel& controller, const NvmeCommand& command,
                          wire::Bytes data, bool toDevice, const IoContext& context, NvmeCarrier& carrier);

// The data of an Identify (by CNS and namespace) and of a log page, as both
// the admin commands and the storage property query return them; each
// returns an NVMe status (0: the data is filled).
uint16_t NvmeIdentify(StorageMachine& machine, DeviceModel& controller, uint8_t cns, uint32_t nsid,
                      wire::Bytes data);
uint16_t NvmeLogPage(StorageMachine& machine, DeviceModel& controller, uint8_t log, wire::Bytes data);

IoResult NvmeRequest(StorageMachine& machine, DeviceModel& controller, wire::Bytes buffer, uint32_t outLength,
                     const IoContext& context);
IoResult FirmwareRequest(StorageMachine& machine, DeviceModel& controller, wire::Bytes buffer, uint32_t outLength,
                         const IoContext& context);

} // namespace sim::storage
