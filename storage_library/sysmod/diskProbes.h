// Operating-system probes of a disk: its size and geometry, and its
// partitions with the mount points of the volumes that lie on them.
#pragma once

#include "storage_library/common/list.h"

#include <cstdint>
#include <string>

namespace Core {
namespace SysMod {

// What ReadVolumeGeometry read; a value counts only when its flag is set.
struct VolumeGeometryRecord {
    enum : uint16_t {
        BLOCK_COUNT = 0x001,
        BLOCK_SIZE = 0x002,
        NATIVE_BLOCK_SIZE = 0x004,
        CYLINDERS = 0x008,
        HEADS = 0x010,
        SECTORS_PER_TRACK = 0x020,
        BUS = 0x040,
        TARGET = 0x080,
        LUN = 0x100,
    };
    uint16_t validFlags = 0;
    uint64_t blockCount = 0;
    uint64_t blockSize = 0;
    uint64_t nativeBlockSize = 0;
    uint64_t cylinders = 0;
    uint64_t heads = 0;
    uint64_t sectorsPerTrack = 0;
    uint8_t bus = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
};

// One partition of a disk.
struct DiskExtentRecord {
    std::string partitionStyle; // "MBR", "GPT" or "UNKNOWN"
    std::string partitionId;    // GPT: the partition GUID's 16 bytes in hex
    std::string partitionType;  // GPT: the type GUID's 16 bytes in hex
    uint32_t partitionNumber = 0;
    uint64_t startSector = 0;   // units of 512 bytes
    uint64_t sectorCount = 0;
    std::string mountPoints;    // joined by ","
    std::string name;           // GPT: the partition name in UTF-8
    bool dynamic = false;       // Logical Disk Manager data
};

// Reads the size and geometry of the disk the address names; always true.
// A query the disk did not answer as asked leaves the disk not read in the
// calling thread's command pass (NoteDiscoveryGaveUp): its node not opened, a
// control failed, READ CAPACITY (16) failed, unless by a status that its
// retries cleared (a unit attention, a disk not ready yet) or by the disk
// refusing it as a command it does not take.
bool ReadVolumeGeometry(const std::string& diskAddress, VolumeGeometryRecord& out);
// Appends one record per partition of non-zero length and sets the records'
// mount points; returns the count appended. A layout that could not be read
// leaves the disk not read in the pass.
unsigned int ReadDiskPartitions(const std::string& diskAddress, Common::list<DiskExtentRecord>& out);
// The partitions of the disk behind a volume's address (the disk extents of
// a storage volume); empty when the disk cannot be read.
Common::list<DiskExtentRecord> GetVolumeDiskExtents(std::string volumeAddress);
// Sets the mount-point texts of the disk's records from the volumes of the system.
void ReadMountPoints(unsigned int diskNumber, Common::list<DiskExtentRecord>& records);
// Forgets the mount points read so far (the adapter walk does at its start).
void ForgetMountPoints();

} // namespace SysMod
} // namespace Core
