// The operating-system nodes of the simulated storage: what the I/O
// controls on an adapter, a disk or a volume path reach, decoded with the
// wire layouts of the x64 platform:
//   SCSI_PASS_THROUGH(_DIRECT)  56 bytes: ScsiStatus 2, PathId 3, TargetId 4,
//     Lun 5, CdbLength 6, SenseInfoLength 7, DataIn 8, DataTransferLength 12,
//     TimeOutValue 16, DataBuffer (pointer) or DataBufferOffset 24,
//     SenseInfoOffset 32, Cdb 36
//   ATA_PASS_THROUGH_DIRECT  48 bytes: Length 0, AtaFlags 2, DataTransferLength 8,
//     TimeOutValue 12, DataBuffer 24, PreviousTaskFile 32, CurrentTaskFile 40
//   SRB_IO_CONTROL  28 bytes: HeaderLength 0, Signature 4, Timeout 12,
//     ControlCode 16, ReturnCode 20, Length 24; then the payload
//   CISS pass-through payload ("MVKCISS", control code 2): LUN 28, timeout 36,
//     CDB length 38, CDB 40, direction 56 (1 read, 2 write, 4 none), SCSI
//     status 76, command status 78, sense 92 (40 bytes), data 148 (Length - 120 bytes)
//   STORAGE_PROPERTY_QUERY  PropertyId 0, QueryType 4
#pragma once

#include "sim/storage/storage_machine.h"

namespace sim::storage {

// I/O control codes the nodes answer.
inline constexpr uint32_t kIoctlScsiPassThrough = 0x4D004;
inline constexpr uint32_t kIoctlScsiMiniport = 0x4D008;
inline constexpr uint32_t kIoctlScsiPassThroughDirect = 0x4D014;
inline constexpr uint32_t kIoctlAtaPassThroughDirect = 0x4D030;
inline constexpr uint32_t kIoctlScsiRescanBus = 0x4101C;
inline constexpr uint32_t kIoctlStorageQueryProperty = 0x2D1400;
inline constexpr uint32_t kIoctlStorageGetDeviceNumber = 0x2D1080;
inline constexpr uint32_t kIoctlVolumeGetDiskExtents = 0x560000;

// An adapter: array controller, host bus adapter or NVMe controller.
class AdapterNode : public OsNode {
public:
    AdapterNode(StorageMachine& machine, DeviceModel& adapter);

protected:
    IoResult Handle(uint32_t code, uint8_t* buffer, uint32_t inLength, uint32_t outLength,
                    const IoContext& context) override;

private:
    IoResult Miniport(wire::Bytes buffer, uint32_t inLength, uint32_t outLength, const IoContext& context);
    IoResult Ciss(wire::Bytes buffer, uint32_t outLength, const IoContext& context);
    // The device a SCSI address on this adapter names, or null.
    DeviceModel* Target(uint8_t path, uint8_t target, uint8_t lun);

    DeviceModel& adapter_;
    const std::vector<DeviceModel*>& disks_; // the disks behind it, in description order
};

// A disk: a logical drive, a drive behind a host bus adapter, a namespace.
class DiskNode : public OsNode {
public:
    DiskNode(StorageMachine& machine, DeviceModel& disk);

protected:
    IoResult Handle(uint32_t code, uint8_t* buffer, uint32_t inLength, uint32_t outLength,
                    const IoContext& context) override;

private:
    IoResult Property(wire::Bytes buffer, uint32_t inLength, uint32_t outLength);
    DeviceModel& disk_;
};

class VolumeNode : public OsNode {
public:
    VolumeNode(StorageMachine& machine, const VolumeDescription& volume);

protected:
    IoResult Handle(uint32_t code, uint8_t* buffer, uint32_t inLength, uint32_t outLength,
                    const IoContext& context) override;

private:
    const VolumeDescription& volume_;
};

} // namespace sim::storage
