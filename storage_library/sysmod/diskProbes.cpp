/*
 * Probes a disk through Windows device controls. ReadVolumeGeometry combines the drive geometry,
 * length and access-alignment controls with a settled READ CAPACITY (16) into a flagged record.
 * ReadDiskPartitions parses the raw IOCTL_DISK_GET_DRIVE_LAYOUT_EX reply into one record per
 * partition. Mount points come from a process-wide cache keyed by disk number and start sector,
 * filled by walking every system volume and reading its path names and disk extents.
 * ReadMountPoints fills that cache for a disk it has not seen, and ForgetMountPoints empties it so
 * the next lookup walks the volumes again.
 */
#include "storage_library/sysmod/diskProbes.h"

#include "storage_library/common/map.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/settledScsiCommand.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/transportAddress.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Core {
namespace SysMod {

namespace {

// Room for the 48-byte layout header plus four 144-byte entries (48 + 4 * 144 = 624); each retry
// adds four more entries (4 * 144 = 576).
constexpr DWORD LAYOUT_FIRST_SIZE = 624;
// Sizes tried run 624, 1200, 1776 and so on, each 48 + 144 * 4k, so the last size tried is exactly
// the maximum below, at k = 1024.
constexpr DWORD LAYOUT_GROWTH = 576;
// The layout buffer stops growing here: far beyond any real partition table.
constexpr DWORD LAYOUT_MAXIMUM_SIZE = 48 + 144 * 4096;
// Byte offset of the first partition entry in the layout reply; the next constant is the size of
// each entry, the layout of PARTITION_INFORMATION_EX.
constexpr size_t LAYOUT_ENTRIES = 48;
constexpr size_t LAYOUT_ENTRY = 144;
// Sixteen bytes compared with a GPT entry's type GUID to set DiskExtentRecord::dynamic.
constexpr unsigned char LDM_DATA_GUID[16] = {0xA0, 0x60, 0x9B, 0xAF, 0x31, 0x14, 0x62, 0x4F,
                                             0xBC, 0x68, 0x33, 0x11, 0x71, 0x4A, 0x69, 0xAD};

// Disk number -> (start sector -> mount-point text of the volume starting there).
typedef Common::map<uint64_t, std::string> StartMap;
// Function-local static, so the cache is built on first use and lives for the whole process.
Common::map<uint32_t, StartMap>& mountPointMap()
{
    static Common::map<uint32_t, StartMap> map;
    return map;
}

// getField receives only a pointer and an offset, no size, so callers keep their offsets inside
// the buffer, as the loops below do.
template <typename T>
T field(const std::vector<unsigned char>& buffer, size_t offset)
{
    return getField<T>(buffer.data(), offset);
}

// Returns the volume's path names joined by commas, e.g. "C:\" and "C:\mnt\data\" give
// "C:\,C:\mnt\data\"; empty when the volume has none or a call fails.
std::string mountPointsOf(const char* volumeName)
{
    // First guess; on ERROR_MORE_DATA the loop retries with the size the call reports, for at most
    // eight rounds.
    DWORD size = 1024;
    std::string joined;
    for (int round = 0; round < 8; ++round) {
        // The zeroed buffer and the bound at names + size keep the walk below inside the
        // allocation.
        auto* names = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
        if (names == nullptr) return {};
        DWORD needed = 0;
        const BOOL ok = GetVolumePathNamesForVolumeNameA(volumeName, names, size, &needed);
        const DWORD error = ok ? 0 : GetLastError();
        if (ok) {
            // The reply is a run of nul-terminated strings ended by an empty one; each step skips
            // one string and its nul.
            for (const char* at = names; at < names + size && *at != '\0'; at += std::strlen(at) + 1) {
                if (!joined.empty()) joined += ",";
                joined += at;
            }
        }
        HeapFree(GetProcessHeap(), 0, names);
        // Only a too-small buffer with a larger reported need leads to another round; success, any
        // other error, or a need no larger than the buffer ends the loop.
        if (error != ERROR_MORE_DATA || needed <= size) break;
        size = needed;
    }
    return joined;
}

// Records the volume's mount-point text under each disk extent it occupies, keyed by disk number
// and start sector in 512-byte units.
void readVolumeExtents(const char* volumeName, const std::string& mountPoints)
{
    std::string path(volumeName);
    // Drops the trailing backslash that FindFirstVolumeA names end with, so the name opens the
    // volume device rather than its root directory.
    if (!path.empty()) path.pop_back();
    DeviceNode node(path, false);
    if (!node.IsOpen()) return;
    // Holds the 8-byte header and one 24-byte DISK_EXTENT, enough for a volume that lies on a
    // single disk.
    DWORD size = 32;
    for (int round = 0; round < 2; ++round) {
        std::vector<unsigned char> buffer(size, 0);
        DWORD returned = 0;
        uint32_t error = 0;
        if (!SendTargetIoControl(node.target(), node.handle(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0,
                                 buffer.data(), size, &returned, &error, IO_CONTROL_ATTEMPTS)) {
            Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY,
                                   "GetMountPointInformation failed for volume %s, error = %d\n", volumeName,
                                   static_cast<int>(error));
            // Only one retry, and only for ERROR_MORE_DATA, whose partial reply still holds the
            // extent count.
            if (error != ERROR_MORE_DATA || round > 0) return;
            // Room for every extent the partial reply counts.
            size = field<uint32_t>(buffer, 0) * 28 + 4;
            // For example, two extents give 2 * 28 + 4 = 60 bytes, covering the 56 that the parse
            // reads; a count of zero gives 4, and the probe stops.
            if (size < 32) return;
            continue;
        }
        const uint32_t count = field<uint32_t>(buffer, 0);
        // Stops at the count or at the last whole extent in the buffer, whichever comes first.
        for (uint32_t i = 0; i < count && 8 + 24 * (i + 1) <= buffer.size(); ++i) {
            const uint32_t disk = field<uint32_t>(buffer, 8 + 24 * i);
            // Converts the byte offset to 512-byte sectors, e.g. 1048576 >> 9 = 2048, the unit of
            // DiskExtentRecord::startSector.
            const uint64_t start = field<uint64_t>(buffer, 8 + 24 * i + 8) >> 9;
            auto entry = mountPointMap().find(disk);
            if (entry == mountPointMap().end()) entry = mountPointMap().insert({disk, StartMap()}).first;
            auto known = entry->second.find(start);
            // A later volume starting at the same sector replaces the earlier volume's text.
            if (known != entry->second.end()) {
                known->second = mountPoints;
            } else {
                entry->second.insert({start, mountPoints});
            }
        }
        return;
    }
}

// Walks every volume of the system and adds its extents to the cache; a disk that no volume lies
// on gets no entry.
void fillMountPointMap()
{
    char volumeName[1024] = {};
    HANDLE find = FindFirstVolumeA(volumeName, sizeof(volumeName));
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // FindNextVolumeA overwrites volumeName, so the mount points and extents are read before
        // the next call.
        readVolumeExtents(volumeName, mountPointsOf(volumeName));
    } while (FindNextVolumeA(find, volumeName, sizeof(volumeName)));
    FindVolumeClose(find);
}

// Returns a GPT entry's name (36 UTF-16 units at byte 72) in UTF-8; the name need not be
// nul-terminated, so the length stops at 36.
std::string partitionName(const unsigned char* entry)
{
    WCHAR name[36] = {};
    std::memcpy(name, entry + 72, sizeof(name));
    int length = 0;
    while (length < 36 && name[length] != 0) ++length;
    if (length == 0) return {};
    // UTF-8 needs at most 3 bytes per UTF-16 unit, so 108 bytes plus a nul hold any 36-unit name.
    char text[36 * 3 + 1] = {};
    const int written = WideCharToMultiByte(CP_UTF8, 0, name, length, text, sizeof(text) - 1, nullptr, nullptr);
    // A failed conversion returns 0 and yields an empty name.
    return std::string(text, written > 0 ? static_cast<size_t>(written) : 0);
}

// READ CAPACITY (16), settled (SendSettledScsiCommand). True when the disk
// answered GOOD with the whole reply, or refused the command as one it does
// not take: the length control's count then stands.
bool readCapacity16(DeviceNode& node, VolumeGeometryRecord& out)
{
    unsigned char request[sizeof(SCSI_PASS_THROUGH_DIRECT) + 32] = {};
    unsigned char data[32] = {};
    auto* spt = reinterpret_cast<SCSI_PASS_THROUGH_DIRECT*>(request);
    // The lambda rebuilds the whole request on each call, since SendSettledScsiCommand may send it
    // again and the previous reply overwrote the structure.
    const SettledEnd end = SendSettledScsiCommand([&](uint8_t& scsiStatus, SenseCode& sense) {
        std::memset(request, 0, sizeof(request));
        std::memset(data, 0, sizeof(data));
        spt->Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
        spt->CdbLength = 16;
        spt->SenseInfoLength = 32;
        spt->DataIn = SCSI_IOCTL_DATA_IN;
        spt->DataTransferLength = sizeof(data);
        // Timeout in seconds.
        spt->TimeOutValue = 1;
        spt->DataBuffer = data;
        spt->SenseInfoOffset = sizeof(SCSI_PASS_THROUGH_DIRECT);
        // Opcode 0x9E with service action 0x10 selects READ CAPACITY (16); byte 13 is the low byte
        // of the allocation length, here 32.
        spt->Cdb[0] = 0x9E;
        spt->Cdb[1] = 0x10;
        spt->Cdb[13] = 32;
        DWORD returned = 0;
        uint32_t error = 0;
        // The request buffer is both input and output, so the sense data lands right after the
        // structure, at SenseInfoOffset.
        if (!SendTargetIoControl(node.target(), node.handle(), IOCTL_SCSI_PASS_THROUGH_DIRECT, request,
                                 sizeof(request), request, sizeof(request), &returned, &error, IO_CONTROL_ATTEMPTS)) {
            return false;
        }
        scsiStatus = spt->ScsiStatus;
        sense = SenseCodeOf(request + sizeof(SCSI_PASS_THROUGH_DIRECT), std::min<size_t>(spt->SenseInfoLength, 32));
        return true;
    });
    if (end == SettledEnd::NotTaken) return true;
    // After the call DataTransferLength holds the bytes actually received; a reply shorter than 32
    // bytes counts as a failure.
    if (end != SettledEnd::Good || spt->DataTransferLength < sizeof(data)) return false;
    uint64_t lastBlock = 0;
    // Bytes 0-7 hold the last LBA, big-endian, and the count is one more, e.g. a last LBA of
    // 976773167 gives 976773168 blocks.
    for (int i = 0; i < 8; ++i) lastBlock = lastBlock << 8 | data[i];
    out.blockCount = lastBlock + 1;
    // The low nibble of byte 13 is the logical-per-physical block exponent, e.g. a 512-byte length
    // with exponent 3 gives 512 << 3 = 4096; with exponent 0, nativeBlockSize keeps its earlier
    // value.
    const unsigned exponent = data[13] & 0x0F;
    if (exponent != 0) {
        const uint64_t length = uint64_t{data[8]} << 24 | uint64_t{data[9]} << 16 | uint64_t{data[10]} << 8 |
                                data[11];
        out.nativeBlockSize = length << exponent;
    }
    // The bus, target and LUN are read back from the pass-through structure after the call.
    out.validFlags |= VolumeGeometryRecord::BLOCK_COUNT | VolumeGeometryRecord::BUS | VolumeGeometryRecord::TARGET |
                      VolumeGeometryRecord::LUN;
    out.bus = spt->PathId;
    out.target = spt->TargetId;
    out.lun = spt->Lun;
    return true;
}

} // namespace

void ForgetMountPoints()
{
    // The next ReadMountPoints for any disk then walks the volumes again.
    mountPointMap().clear();
}

bool ReadVolumeGeometry(const std::string& diskAddress, VolumeGeometryRecord& out)
{
    // Clears the flags first, so no value left in out by an earlier call counts.
    out.validFlags = 0;
    // The thread's parse of the address (no copy of its fields).
    const std::shared_ptr<const TransportAddress> parsed = ParsedTransportAddress(diskAddress);
    DeviceNode node(*parsed, false);
    // Each query the disk did not answer as asked leaves the disk not read
    // in the pass.
    const auto gaveUp = [&diskAddress](const char* reason) { NoteDiscoveryGaveUp(diskAddress, reason); };
    // Returns true even here; the failure shows only through NoteDiscoveryGaveUp and the empty
    // flags.
    if (!node.IsOpen()) {
        gaveUp("its node could not be opened for its geometry");
        return true;
    }
    // The disk's queries are sent once; every command counts for the disk
    // (one that timed out spares the disk the rest of the pass).
    const auto query = [&node](DWORD code, void* in, DWORD inLength, void* out, DWORD outLength, DWORD& returned) {
        uint32_t error = 0;
        return SendTargetIoControl(node.target(), node.handle(), code, in, inLength, out, outLength, &returned,
                                   &error, 1);
    };
    DWORD returned = 0;
    DISK_GEOMETRY geometry{};
    if (query(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof(geometry), returned)) {
        out.blockSize = geometry.BytesPerSector;
        out.cylinders = static_cast<uint64_t>(geometry.Cylinders.QuadPart);
        out.heads = geometry.TracksPerCylinder;
        out.sectorsPerTrack = geometry.SectorsPerTrack;
        out.validFlags |= VolumeGeometryRecord::BLOCK_SIZE | VolumeGeometryRecord::CYLINDERS |
                          VolumeGeometryRecord::HEADS | VolumeGeometryRecord::SECTORS_PER_TRACK;
    } else {
        gaveUp("its geometry query failed");
    }
    GET_LENGTH_INFORMATION length{};
    if (query(IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), returned)) {
        // Without geometry the count assumes 512-byte blocks, e.g. a length of 500107862016 bytes
        // gives 976773168 blocks; blockSize is then set without its BLOCK_SIZE flag.
        if (out.blockSize == 0) out.blockSize = 512;
        out.blockCount = static_cast<uint64_t>(length.Length.QuadPart) / out.blockSize;
        out.validFlags |= VolumeGeometryRecord::BLOCK_COUNT;
    } else {
        gaveUp("its length query failed");
    }
    // The native block size starts equal to the logical one and may be raised below.
    if ((out.validFlags & VolumeGeometryRecord::BLOCK_SIZE) != 0) {
        out.nativeBlockSize = out.blockSize;
        out.validFlags |= VolumeGeometryRecord::NATIVE_BLOCK_SIZE;
    }
    STORAGE_PROPERTY_QUERY property{};
    property.PropertyId = StorageAccessAlignmentProperty;
    property.QueryType = PropertyStandardQuery;
    STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR alignment{};
    if (query(IOCTL_STORAGE_QUERY_PROPERTY, &property, sizeof(property), &alignment, sizeof(alignment), returned)) {
        const uint64_t physical = alignment.BytesPerPhysicalSector;
        // Only a larger power-of-two physical sector replaces it, e.g. 4096 over 512; a zero,
        // smaller or non-power-of-two value is ignored.
        if (out.nativeBlockSize != 0 && physical > out.nativeBlockSize && physical >= 2 &&
            (physical & (physical - 1)) == 0) {
            out.nativeBlockSize = physical;
        }
    } else {
        gaveUp("its alignment query failed");
    }
    // Only a GOOD status with the whole reply answers; a disk that does not
    // take the command leaves the length control's count standing.
    if (!readCapacity16(node, out)) gaveUp("its READ CAPACITY (16) failed");
    return true;
}

unsigned int ReadDiskPartitions(const std::string& diskAddress, Common::list<DiskExtentRecord>& out)
{
    // The thread's parse of the address (no copy of its fields).
    const std::shared_ptr<const TransportAddress> parsed = ParsedTransportAddress(diskAddress);
    const TransportAddress& address = *parsed;
    // Counts only the records appended here; out may already hold others.
    unsigned int count = 0;
    {
        // The block ends the node's lifetime before the mount-point walk, which opens every volume
        // of the system.
        DeviceNode node(address, true);
        // A disk whose layout could not be read is not read in the pass.
        if (!node.IsOpen()) {
            NoteDiscoveryGaveUp(diskAddress, "its node could not be opened for its layout");
        } else {
            std::vector<unsigned char> layout;
            bool ok = false;
            // Grows by four entries while the reply says the buffer is too small; success or any
            // other error stops the loop.
            for (DWORD size = LAYOUT_FIRST_SIZE; size <= LAYOUT_MAXIMUM_SIZE; size += LAYOUT_GROWTH) {
                layout.assign(size, 0);
                DWORD returned = 0;
                uint32_t error = 0;
                ok = SendTargetIoControl(node.target(), node.handle(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0,
                                         layout.data(), size, &returned, &error, 1);
                if (ok || error != ERROR_INSUFFICIENT_BUFFER) break;
            }
            if (!ok) NoteDiscoveryGaveUp(diskAddress, "its partition layout query failed");
            // A failed query is handled as a raw disk, so no records are read.
            const uint32_t style = ok ? field<uint32_t>(layout, 0) : static_cast<uint32_t>(PARTITION_STYLE_RAW);
            const uint32_t entries = ok ? field<uint32_t>(layout, 4) : 0;
            for (uint32_t i = 0; style != PARTITION_STYLE_RAW && i < entries; ++i) {
                const size_t at = LAYOUT_ENTRIES + LAYOUT_ENTRY * i;
                if (at + LAYOUT_ENTRY > layout.size()) break; // a count beyond the reply
                const unsigned char* entry = layout.data() + at;
                DiskExtentRecord record;
                record.partitionStyle = "UNKNOWN";
                record.partitionNumber = getField<uint32_t>(entry, 24);
                // Start and length are byte counts: the shift turns the start into 512-byte
                // sectors and the division does the same for the length, e.g. a start of 1048576
                // bytes is sector 2048.
                record.startSector = getField<uint64_t>(entry, 8) >> 9;
                const uint64_t length = getField<uint64_t>(entry, 16);
                record.sectorCount = length / 512;
                if (style == PARTITION_STYLE_MBR) {
                    record.partitionStyle = "MBR";
                    // For MBR the partition type byte sits at offset 32; a value of 0x42 marks the
                    // record dynamic.
                    record.dynamic = entry[32] == 0x42;
                } else if (style == PARTITION_STYLE_GPT) {
                    record.partitionStyle = "GPT";
                    record.name = partitionName(entry);
                    // The partition GUID is at offset 48 and the type GUID at 32, both written as
                    // hex of their raw bytes.
                    record.partitionId = Common::bytesToHex(entry + 48, 16);
                    record.partitionType = Common::bytesToHex(entry + 32, 16);
                    record.dynamic = std::memcmp(entry + 32, LDM_DATA_GUID, 16) == 0;
                }
                // Slots of zero length are skipped, so the count can be less than the entry count.
                if (length > 0) {
                    out.push_back(record);
                    ++count;
                }
            }
        }
    }
    // Runs even when the layout failed, and sets mount points on every record in out, including
    // those the caller put there before; the disk number comes from the address's device-index
    // field.
    ReadMountPoints(static_cast<unsigned int>(Common::toInt(address[TA_DEVICE_INDEX])), out);
    return count;
}

// Treats the volume's address as a disk address; the count that ReadDiskPartitions returns is
// dropped.
Common::list<DiskExtentRecord> GetVolumeDiskExtents(std::string volumeAddress)
{
    Common::list<DiskExtentRecord> records;
    ReadDiskPartitions(volumeAddress, records);
    return records;
}

void ReadMountPoints(unsigned int diskNumber, Common::list<DiskExtentRecord>& records)
{
    // Walks the volumes only when the disk has no entry yet; a disk that still has none after the
    // walk causes a fresh walk on each call.
    if (!mountPointMap().contains(diskNumber)) fillMountPointMap();
    const auto disk = mountPointMap().lookup(diskNumber);
    if (disk == mountPointMap().end()) return;
    for (DiskExtentRecord& record : records) {
        const uint64_t first = record.startSector;
        const uint64_t end = record.startSector + record.sectorCount;
        std::string joined;
        // A volume matches the record when its start sector lies in [startSector, startSector +
        // sectorCount).
        for (const auto& start : disk->second) {
            if (start.first < first || start.first >= end) continue;
            // A plain partition takes the first matching volume's text, replacing what it had.
            if (!record.dynamic) {
                record.mountPoints = start.second;
                break;
            }
            // A dynamic partition collects every matching volume, e.g. "D:\" and "E:\" give
            // "D:\,E:\" once the trailing comma is dropped, appended to its existing text.
            joined += start.second + ",";
        }
        if (record.dynamic && !joined.empty()) {
            joined.pop_back();
            record.mountPoints += joined;
        }
    }
}

} // namespace SysMod
} // namespace Core
