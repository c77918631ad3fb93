// Disk and volume I/O controls of the simulated machine: geometry, length,
// partition layouts, the protocol-specific NVMe property, and the volume
// enumeration functions of the layer.
#include "storageRequests.h"

#include "platform/win_process.h"
#include "platform/win_volume.h"
#include "sim/machine.h"
#include "sim/storage/description.h"
#include "sim/storage/storage_machine.h"

#include <cctype>
#include <cstring>
#include <string>

namespace simtest {
namespace {

// These two partition type GUIDs are used in the overlay below; kLdmData is also the well-formed
// input for GuidBytes.
constexpr const char* kLdmData = "{AF9B60A0-1431-4F62-BC68-3311714A69AD}";
constexpr const char* kBasicData = "{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}";

// Each test starts from MachineTest's machine plus an overlay that puts two drives behind
// hba0.exp0. hba0.d0 is disk 5 with a two-partition GPT, and hba0.d1 is disk 6 with one MBR
// partition.
class Disks : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        // The second GPT partition has length 0, so the layout reports an empty entry. The name's
        // UTF-8 é must come back as one UTF-16 unit.
        nlohmann::json gpt = {{"id", "hba0.d0"}, {"disk_number", 5}, {"blocks", 2000000}, {"partition_style", "gpt"},
                              {"partitions",
                               {{{"offset", 1048576}, {"length", 104857600}, {"type_guid", kBasicData},
                                 {"id_guid", "{00112233-4455-6677-8899-AABBCCDDEEFF}"}, {"name", "Basic data \xC3\xA9"}},
                                {{"offset", 105906176}, {"length", 0}, {"type_guid", kLdmData}}}}};
        nlohmann::json mbr = {{"id", "hba0.d1"}, {"disk_number", 6}, {"partition_style", "mbr"},
                              {"partitions", {{{"offset", 32256}, {"length", 1048576}, {"mbr_type", 0x42}}}}};
        UseOverlay({{"storage",
                     {{"adapters",
                       {{{"id", "hba0"}, {"expanders", {{{"id", "hba0.exp0"}, {"drives", {gpt, mbr}}}}}}}}}}});
    }
};

TEST_F(Disks, GeometryAndLengthFollowTheDrive)
{
    Device disk(u"\\\\.\\PhysicalDrive5");
    ASSERT_TRUE(disk.Open()) << disk.OpenError();
    // The buffer is filled with 0xEE so any byte the call left unwritten would show.
    std::vector<uint8_t> geometry(24, 0xEE);
    DWORD returned = 0;
    ASSERT_EQ(disk.Control(IOCTL_DISK_GET_DRIVE_GEOMETRY, geometry, &returned), 0u);
    EXPECT_EQ(returned, 24u);
    // Cylinders are blocks / (255 * 63): 2000000 / 16065 = 124, with the remainder dropped.
    EXPECT_EQ(GetLe(geometry, 0, 8), 2000000u / (255 * 63));
    EXPECT_EQ(GetLe(geometry, 8, 4), 12u); // fixed media
    // Only the product of tracks per cylinder and sectors per track is checked, so either split of
    // 16065 passes.
    EXPECT_EQ(GetLe(geometry, 12, 4) * GetLe(geometry, 16, 4), 255u * 63u);
    EXPECT_EQ(GetLe(geometry, 20, 4), 512u);
    std::vector<uint8_t> length(8, 0);
    ASSERT_EQ(disk.Control(IOCTL_DISK_GET_LENGTH_INFO, length), 0u);
    EXPECT_EQ(GetLe(length, 0, 8), 2000000u * 512u);
    std::vector<uint8_t> small(7, 0);
    // Seven bytes is one short of the 8-byte length.
    EXPECT_EQ(disk.Control(IOCTL_DISK_GET_LENGTH_INFO, small), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(Disks, LayoutAsksForALargerBufferUntilEveryEntryFits)
{
    Device disk(u"\\\\.\\PhysicalDrive5");
    // The 48-byte header has room for only one 144-byte entry, but the GPT disk has two, so the
    // call fails and the caller must retry larger.
    std::vector<uint8_t> layout(48 + 144, 0);
    EXPECT_EQ(disk.Control(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, layout), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    layout.assign(48 + 2 * 144, 0);
    DWORD returned = 0;
    ASSERT_EQ(disk.Control(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, layout, &returned), 0u);
    // With room for exactly two entries, the returned count is the whole buffer: 48 + 2 * 144 =
    // 336.
    EXPECT_EQ(returned, layout.size());
    EXPECT_EQ(GetLe(layout, 0, 4), 1u); // GPT
    EXPECT_EQ(GetLe(layout, 4, 4), 2u);
    const size_t first = 48;
    EXPECT_EQ(GetLe(layout, first + 8, 8), 1048576u);
    EXPECT_EQ(GetLe(layout, first + 16, 8), 104857600u);
    // Partition numbers count from 1: this entry is 1 and the second is 2.
    EXPECT_EQ(GetLe(layout, first + 24, 4), 1u);
    // GUIDs as Windows stores them: the first three fields little-endian.
    const std::vector<uint8_t> type(layout.begin() + first + 32, layout.begin() + first + 48);
    // The text EBD0A0A2-B9E5-4433 becomes A2 A0 D0 EB, E5 B9, 33 44, and the last eight bytes keep
    // their text order.
    EXPECT_EQ(type, (std::vector<uint8_t>{0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6,
                                          0xB7, 0x26, 0x99, 0xC7}));
    // The id GUID at 48 has its first field read back as 0x00112233, and its final byte is FF.
    EXPECT_EQ(GetLe(layout, first + 48, 4), 0x00112233u);
    EXPECT_EQ(layout[first + 48 + 15], 0xFF);
    std::u16string name;
    // The name is up to 36 UTF-16 units at entry offset 72, read until a NUL.
    for (size_t k = 0; k < 36 && GetLe(layout, first + 72 + 2 * k, 2) != 0; ++k) {
        name.push_back(static_cast<char16_t>(GetLe(layout, first + 72 + 2 * k, 2)));
    }
    EXPECT_EQ(name, u"Basic data \u00e9");
    EXPECT_EQ(GetLe(layout, first + 144 + 16, 8), 0u); // the empty second partition
    EXPECT_EQ(GetLe(layout, first + 144 + 24, 4), 2u);

    Device mbr(u"\\\\.\\PhysicalDrive6");
    // One entry of room is enough for the single MBR partition.
    layout.assign(48 + 144, 0);
    ASSERT_EQ(mbr.Control(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, layout), 0u);
    EXPECT_EQ(GetLe(layout, 0, 4), 0u);
    // Style 0 is MBR; byte 32 of the entry holds the MBR type where a GPT entry keeps its type
    // GUID.
    EXPECT_EQ(layout[48 + 32], 0x42);
    EXPECT_EQ(GetLe(layout, 48 + 8, 8), 32256u);
}

TEST_F(Disks, UnpartitionedDiskReportsARawLayout)
{
    Device disk(u"\\\\.\\PhysicalDrive0");
    ASSERT_TRUE(disk.Open());
    std::vector<uint8_t> layout(624, 0);
    ASSERT_EQ(disk.Control(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, layout), 0u);
    // Disk 0 reports style 2 with no entries.
    EXPECT_EQ(GetLe(layout, 0, 4), 2u);
    EXPECT_EQ(GetLe(layout, 4, 4), 0u);
}

// The 4144-byte protocol-specific query of a namespace: the data comes back
// 8 bytes plus the data offset into the buffer.
std::vector<uint8_t> ProtocolQuery(uint32_t property, uint32_t type, uint32_t value, uint32_t subValue,
                                   uint32_t length)
{
    // 4144 is the 48 bytes before the data plus the largest length used, 4096. The data offset of
    // 40 is written at 24 and the length at 28.
    std::vector<uint8_t> q(4144, 0);
    PutLe(q, 0, property, 4);
    PutLe(q, 8, 3, 4); // NVMe
    PutLe(q, 12, type, 4);
    PutLe(q, 16, value, 4);
    PutLe(q, 20, subValue, 4);
    PutLe(q, 24, 40, 4);
    PutLe(q, 28, length, 4);
    return q;
}

TEST_F(Disks, NamespaceAnswersIdentifyAndHealthThroughThePropertyQuery)
{
    const auto& storage = sim::Machine::Current().Storage().Description();
    const auto* ns = storage.Find("nvme0.ns0");
    ASSERT_NE(ns, nullptr);
    // The path is built from the disk number of nvme0.ns0 in the loaded description, copied digit
    // by digit into UTF-16.
    Device disk(u"\\\\.\\PhysicalDrive" + [&] {
        std::u16string n;
        for (char c : std::to_string(*ns->diskNumber)) n.push_back(static_cast<char16_t>(c));
        return n;
    }());
    ASSERT_TRUE(disk.Open());
    struct Case {
        uint32_t property, type, value, subValue, length;
        DWORD error;
    };
    const Case cases[] = {
        {49, 1, 1, 0, 4096, 0},                      // identify controller
        {49, 1, 0, 1, 4096, 0},                      // identify namespace
        {49, 2, 2, 0, 512, 0},                       // health information log
        {50, 1, 1, 0, 4096, 0},                      // the device property alike
        {49, 1, 1, 0, 512, ERROR_INVALID_PARAMETER}, // identify data does not fit
        {49, 2, 4, 0, 512, ERROR_NOT_SUPPORTED},     // a log page the drive does not keep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.property) + "/" + std::to_string(c.type) + "/" + std::to_string(c.value));
        std::vector<uint8_t> q = ProtocolQuery(c.property, c.type, c.value, c.subValue, c.length);
        ASSERT_EQ(disk.Control(IOCTL_STORAGE_QUERY_PROPERTY, q), c.error);
        if (c.error != 0) continue;
        const uint8_t* data = q.data() + 8 + 40;
        if (c.type == 1 && c.value == 1) {
            // In Identify Controller data, the 20-byte serial field starts at byte 4 and must
            // begin with the parent's serial.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 4, 20).find(ns->parent->serial), 0u);
        } else if (c.type == 1) {
            // Identify Namespace data begins with the namespace size in blocks as 8 bytes.
            EXPECT_EQ(GetLe(q, 48, 8), ns->blocks);
        } else {
            // In the health log, the two bytes at data offset 1 are checked against 310.
            EXPECT_EQ(GetLe(q, 48 + 1, 2), 310u);
        }
    }
    // A SAS drive has no NVMe data.
    Device sas(u"\\\\.\\PhysicalDrive5");
    std::vector<uint8_t> q = ProtocolQuery(49, 1, 1, 0, 4096);
    EXPECT_EQ(sas.Control(IOCTL_STORAGE_QUERY_PROPERTY, q), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(Disks, VolumesAreListedWithTheirMountPoints)
{
    char name[1024] = {};
    HANDLE find = FindFirstVolumeA(name, sizeof(name));
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::string> names{name};
    while (FindNextVolumeA(find, name, sizeof(name))) names.emplace_back(name);
    // Enumeration ends with FindNextVolumeA failing and the last error set to ERROR_NO_MORE_FILES.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindVolumeClose(find));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "\\\\?\\Volume{6c1b5a3e-2f4d-11ee-9a41-806e6f6e6963}\\");

    // Too small: the size needed comes back with ERROR_MORE_DATA.
    char paths[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    DWORD needed = 0;
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameA(names[0].c_str(), paths, 2, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(needed, 5u); // "C:\" NUL NUL
    EXPECT_EQ(paths[0], 'x');
    ASSERT_TRUE(GetVolumePathNamesForVolumeNameA(names[0].c_str(), paths, sizeof(paths), &needed));
    EXPECT_EQ(std::memcmp(paths, "C:\\\0\0", 5), 0);
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameA("\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\", paths,
                                                  sizeof(paths), &needed));

    // The name is matched whole, letters of either case alike.
    std::string upper = names[0];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string name;
        bool known;
    } cases[] = {{upper, true},
                 {names[0].substr(0, names[0].size() - 1), false},
                 {names[0] + "\\", false},
                 {names[0] + "x", false},
                 {"\\\\?\\Volume", false},
                 {"", false}};
    // Only the upper-cased full name is found. A dropped or added trailing backslash, an extra
    // letter, the bare prefix and an empty name all fail.
    for (const auto& c : cases) {
        EXPECT_EQ(GetVolumePathNamesForVolumeNameA(c.name.c_str(), paths, sizeof(paths), &needed) != FALSE, c.known)
            << c.name;
    }

    // A name that does not fit is refused, never cut.
    char tiny[10] = {};
    // A 10-character buffer cannot hold a volume name, so no handle is returned.
    EXPECT_EQ(FindFirstVolumeA(tiny, sizeof(tiny)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(Disks, ProcessHeapBlocksAreZeroedOnRequest)
{
    HANDLE heap = GetProcessHeap();
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 1024));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(block[i], 0);
    EXPECT_TRUE(HeapFree(heap, 0, block));
    // A null heap handle yields no block.
    EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
}

TEST(DiskDescription, PartitionsAreCheckedWhenLoaded)
{
    // Each string is refused: the last group is one digit short, there are no braces and trailing
    // text, or there is a non-hex G.
    for (const char* guid : {"{AF9B60A0-1431-4F62-BC68-3311714A69A}", "AF9B60A0-1431-4F62-BC68-3311714A69ADxx",
                             "{AF9B60A0-1431-4F62-BC68-3311714A69AG}"}) {
        EXPECT_FALSE(sim::storage::GuidBytes(guid).has_value()) << guid;
    }
    EXPECT_TRUE(sim::storage::GuidBytes(kLdmData).has_value());
}

} // namespace
} // namespace simtest
