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
//   STORAGE_PROPERTY_QUERY  PropertyId 0, QueryType 4; for the protocol-specific
//     properties (49 adapter, 50 device) a STORAGE_PROTOCOL_SPECIFIC_DATA at 8:
//     protocol 8 (3 NVMe), data type 12 (1 identify, 2 log page), request value
//     16, sub-value 20, data offset 24, data length 28; the reply is a
//     STORAGE_PROTOCOL_DATA_DESCRIPTOR (version 0, size 4, the protocol data
//     from 8) with the data 8 + data offset into the buffer
//   DISK_GEOMETRY  24 bytes: Cylinders 0, MediaType 8, TracksPerCylinder 12,
//     SectorsPerTrack 16, BytesPerSector 20
//   DRIVE_LAYOUT_INFORMATION_EX  style 0, count 4, GPT disk id 8, entries of
//     144 bytes from 48: style 0, start 8, length 16, number 24, MBR type 32,
//     recognized 34, GPT type 32, id 48, name 72 (36 UTF-16 units)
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
inline constexpr uint32_t kIoctlDiskGetDriveGeometry = 0x70000;
inline constexpr uint32_t kIoctlDiskGetLengthInfo = 0x7405C;
inline constexpr uint32_t kIoctlDiskGetDriveLayoutEx = 0x70050;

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
    IoResult ProtocolData(wire::Bytes buffer, uint32_t inLength, uint32_t outLength);
    IoResult Layout(wire::Bytes buffer, uint32_t outLength);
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
