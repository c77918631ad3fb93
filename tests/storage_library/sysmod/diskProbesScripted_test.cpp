// Disk probes against a scripted node: READ CAPACITY (16) replies and
// partition layouts the simulated machine would not give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scriptedNodeDevice.h"
#include "storage_library/sysmod/diskProbes.h"

namespace {

using transport_test::ScriptedNode;

// Builds an address whose node path is the scripted node's, so every control the probes send
// reaches the handler the test installs.
std::string diskAddress()
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = transport_test::NODE_PATH;
    fields[Core::SysMod::TA_DEVICE_INDEX] = "77"; // no volume lies on it
    return Core::SysMod::FormatTransportAddress(fields);
}

// Writes value big-endian into width bytes, the lowest byte last: putBe(at, 999, 8) leaves 00 00
// 00 00 00 00 03 E7, as a READ CAPACITY (16) reply carries its fields.
void putBe(BYTE* at, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<BYTE>(value);
}

// Each row scripts one pass-through reply and checks what ReadVolumeGeometry draws from it; rows
// that fail in any way must leave validFlags at 0.
TEST(DiskProbesScripted, ReadCapacityGivesBlockCountNativeSizeAndAddress)
{
    // The expected blockCount is lastBlock + 1 (999 gives 1000, 0xFFFFFFFFFF gives 0x10000000000),
    // and nativeBlockSize is blockLength shifted by the low four bits of exponent: 512 << 3 is
    // 4096, and 0x21 keeps 1, so 512 << 1 is 1024.
    struct Case {
        const char* what;
        DWORD error;
        uint64_t lastBlock;
        uint32_t blockLength;
        BYTE exponent;
        uint16_t flags;
        uint64_t blockCount;
        uint64_t nativeBlockSize;
        // The defaults make a GOOD reply of 32 bytes; only the last two rows override them, with a
        // CHECK CONDITION status and a 14-byte transfer.
        UCHAR scsiStatus = 0;
        ULONG transferred = 32;
    };
    const Case cases[] = {
        {"4K physical blocks", 0, 999, 512, 3, 0x1C1, 1000, 4096},
        {"no exponent keeps the native size unread", 0, 0xFFFFFFFFFFull, 4096, 0, 0x1C1, 0x10000000000ull, 0},
        {"exponent bits above the low four are ignored", 0, 7, 512, 0x21, 0x1C1, 8, 1024},
        {"failing command reads nothing", ERROR_IO_DEVICE, 999, 512, 3, 0, 0, 0},
        {"check condition reads nothing", 0, 999, 512, 3, 0, 0, 0, 0x02},
        {"short reply reads nothing", 0, 999, 512, 3, 0, 0, 0, 0, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedNode node;
        // Only the pass-through control is answered; every other control gets
        // ERROR_INVALID_FUNCTION, so only the pass-through reply can give the fields checked here.
        node.device->handler = [&](DWORD code, BYTE* buffer, DWORD, DWORD output) {
            if (code != IOCTL_SCSI_PASS_THROUGH_DIRECT) return platform::IoControlAnswer{ERROR_INVALID_FUNCTION, 0, 0};
            if (c.error != 0) return platform::IoControlAnswer{c.error, 0, 0};
            auto* spt = reinterpret_cast<SCSI_PASS_THROUGH_DIRECT*>(buffer);
            auto* data = static_cast<BYTE*>(spt->DataBuffer);
            // The reply goes into the data buffer the probe itself passed in the request, not into
            // the control's own buffer.
            putBe(data, c.lastBlock, 8);
            putBe(data + 8, c.blockLength, 4);
            data[13] = c.exponent;
            // Path, target and lun are set to distinct values so the record's bus, target and lun
            // can be traced back to them.
            spt->PathId = 1;
            spt->TargetId = 2;
            spt->Lun = 3;
            spt->ScsiStatus = c.scsiStatus;
            spt->DataTransferLength = c.transferred;
            return platform::IoControlAnswer{ERROR_SUCCESS, output, 0};
        };
        Core::SysMod::VolumeGeometryRecord record;
        // The call still returns true when nothing could be read; validFlags alone tells what was
        // filled.
        ASSERT_TRUE(Core::SysMod::ReadVolumeGeometry(diskAddress(), record));
        EXPECT_EQ(record.validFlags, c.flags);
        // A row expecting no flags has nothing else to compare.
        if (c.flags == 0) continue;
        EXPECT_EQ(record.blockCount, c.blockCount);
        EXPECT_EQ(record.nativeBlockSize, c.nativeBlockSize);
        EXPECT_EQ(record.bus, 1);
        EXPECT_EQ(record.target, 2);
        EXPECT_EQ(record.lun, 3);
    }
}

TEST(DiskProbesScripted, NativeBlockSizeFromThePhysicalSectorOfTheAlignmentQuery)
{
    // 512-byte logical sectors, READ CAPACITY (16) refused: the physical
    // sector size the alignment query reports is the native one when it is
    // a larger power of two.
    struct Case {
        DWORD physical;
        uint64_t nativeBlockSize;
    } const cases[] = {{4096, 4096}, {3072, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.physical);
        ScriptedNode node;
        // The pass-through is refused here, so READ CAPACITY (16) gives nothing and the native
        // size can come only from the alignment query.
        node.device->handler = [&](DWORD code, BYTE* buffer, DWORD, DWORD output) {
            // Each answer is written only when the probe's output buffer can hold the whole
            // structure, otherwise the control is refused like an unknown one.
            if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY && output >= sizeof(DISK_GEOMETRY)) {
                DISK_GEOMETRY geometry{};
                geometry.BytesPerSector = 512;
                std::memcpy(buffer, &geometry, sizeof(geometry));
                return platform::IoControlAnswer{ERROR_SUCCESS, static_cast<DWORD>(sizeof(geometry)), 0};
            }
            if (code == IOCTL_STORAGE_QUERY_PROPERTY && output >= sizeof(STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR)) {
                STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR alignment{};
                alignment.Version = sizeof(alignment);
                alignment.Size = sizeof(alignment);
                alignment.BytesPerLogicalSector = 512;
                alignment.BytesPerPhysicalSector = c.physical;
                std::memcpy(buffer, &alignment, sizeof(alignment));
                return platform::IoControlAnswer{ERROR_SUCCESS, static_cast<DWORD>(sizeof(alignment)), 0};
            }
            return platform::IoControlAnswer{ERROR_INVALID_FUNCTION, 0, 0};
        };
        Core::SysMod::VolumeGeometryRecord record;
        ASSERT_TRUE(Core::SysMod::ReadVolumeGeometry(diskAddress(), record));
        EXPECT_EQ(record.blockSize, 512u);
        EXPECT_EQ(record.nativeBlockSize, c.nativeBlockSize);
    }
}

TEST(DiskProbesScripted, LayoutsAreReadOnlyAsFarAsTheReplyGoes)
{
    struct Case {
        const char* what;
        uint32_t style;
        uint32_t count;       // what the reply claims
        DWORD fitsFrom;       // buffer size from which the reply fits (0: never)
        unsigned int records; // records made
    };
    // The handler lays out a 48-byte header then 144-byte entries, so a 624-byte buffer holds (624
    // - 48) / 144 = 4 entries; 624 + 576 = 1200 holds 8, enough for the 6 claimed.
    const Case cases[] = {
        {"count beyond the first buffer reads only what it holds", 0, 10, 624, 4},
        {"buffer grows until the reply fits", 1, 6, 624 + 576, 6},
        {"raw disk has no partitions", 2, 3, 624, 0},
        {"a buffer that never suffices stops growing", 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedNode node;
        node.device->handler = [&](DWORD code, BYTE* buffer, DWORD, DWORD output) {
            if (code != IOCTL_DISK_GET_DRIVE_LAYOUT_EX) return platform::IoControlAnswer{ERROR_INVALID_FUNCTION, 0, 0};
            // Refusing with ERROR_INSUFFICIENT_BUFFER below fitsFrom makes the probe resend with a
            // larger buffer; with fitsFrom 0 every size is refused.
            if (c.fitsFrom == 0 || output < c.fitsFrom) return platform::IoControlAnswer{ERROR_INSUFFICIENT_BUFFER, 0, 0};
            std::memcpy(buffer, &c.style, 4);
            std::memcpy(buffer + 4, &c.count, 4);
            // Entries are written only while they fit: for 624 bytes, i = 3 ends at 48 + 576 =
            // 624, and i = 4 would end at 768, so the loop stops even though count claims 10.
            for (uint32_t i = 0; i < c.count && 48 + 144 * (i + 1) <= output; ++i) {
                auto* entry = reinterpret_cast<PARTITION_INFORMATION_EX*>(buffer + 48 + 144 * i);
                entry->PartitionNumber = i + 1;
                // Partition i starts at (i + 1) MiB and is 1 MiB long; the MBR type written here
                // is the one the check below expects to come out as dynamic.
                entry->StartingOffset.QuadPart = (i + 1) * 1048576;
                entry->PartitionLength.QuadPart = 1048576;
                entry->Mbr.PartitionType = 0x42;
            }
            return platform::IoControlAnswer{ERROR_SUCCESS, output, 0};
        };
        Common::list<Core::SysMod::DiskExtentRecord> records;
        EXPECT_EQ(Core::SysMod::ReadDiskPartitions(diskAddress(), records), c.records);
        EXPECT_EQ(records.size(), c.records);
        if (c.fitsFrom == 0) {
            // A buffer that never fits must still end: more than two sends were made, and the last
            // one asked for no more than 4096 entries' worth.
            EXPECT_GT(node.device->requests.size(), 2u);
            EXPECT_LE(node.device->requests.back().outputLength, 48u + 144u * 4096u);
        }
        if (c.records > 0 && c.style == 0) {
            EXPECT_TRUE(records.front().dynamic);
            EXPECT_EQ(records.front().partitionStyle, "MBR");
        }
    }
}

} // namespace
