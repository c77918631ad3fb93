// Disk probes against the simulated machine: geometry, partitions and the
// mount points of the volumes on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/libraryState.h"
#include "sim/storage/storage_machine.h"
#include "sim/storageRequests.h"
#include "storage_library/sysmod/diskProbes.h"
#include "storage_library/sysmod/transportAddress.h"

namespace {

using Core::SysMod::DiskExtentRecord;

constexpr uint64_t kMiB = 1048576;

class DiskProbes : public simtest::MachineTest {
protected:
    void SetUp() override
    {
        simtest::MachineTest::SetUp();
        UseOverlay(Disks("I:\\"));
        Core::SysMod::ForgetMountPoints();
    }

    // Two disks behind an adapter, numbered 5 (GPT, one dynamic partition)
    // and 6 (MBR), and three volumes on them; the volume that starts first
    // on disk 6 is mounted at firstOnSix.
    static nlohmann::json Disks(const std::string& firstOnSix)
    {
        nlohmann::json gpt = {
            {"id", "hba0.d0"}, {"disk_number", 5}, {"partition_style", "gpt"},
            {"partitions",
             {{{"offset", kMiB}, {"length", 1024 * kMiB}, {"type_guid", "{AF9B60A0-1431-4F62-BC68-3311714A69AD}"},
               {"id_guid", "{00112233-4455-6677-8899-AABBCCDDEEFF}"}, {"name", "LDM data"}},
              {{"offset", 2048 * kMiB}, {"length", 0}}}}};
        nlohmann::json mbr = {{"id", "hba0.d1"}, {"disk_number", 6}, {"partition_style", "mbr"},
                              {"partitions", {{{"offset", kMiB}, {"length", 1024 * kMiB}, {"mbr_type", 0x07}}}}};
        auto volume = [](const char* id, const char* guid, std::vector<std::string> mounts, const char* disk,
                         uint64_t offset) {
            return nlohmann::json{{"id", id}, {"guid", guid}, {"mount_points", mounts},
                                  {"extents", {{{"disk", disk}, {"offset", offset}}}}};
        };
        return {{"storage",
                 {{"adapters",
                   {{{"id", "hba0"}, {"expanders", {{{"id", "hba0.exp0"}, {"drives", {gpt, mbr}}}}}}}},
                  {"volumes",
                   {volume("vol3", "{00000000-0000-0000-0000-000000000003}", {"F:\\", "G:\\"}, "hba0.d0",
                           100 * kMiB),
                    volume("vol4", "{00000000-0000-0000-0000-000000000004}", {"H:\\"}, "hba0.d1", 200 * kMiB),
                    volume("vol5", "{00000000-0000-0000-0000-000000000005}", {firstOnSix}, "hba0.d1",
                           50 * kMiB)}}}}};
    }

    static std::string disk(unsigned int number)
    {
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\PhysicalDrive" + std::to_string(number);
        fields[Core::SysMod::TA_DEVICE_INDEX] = std::to_string(number);
        return Core::SysMod::FormatTransportAddress(fields);
    }
};

TEST_F(DiskProbes, PartitionsCarryTheMountPointsOfTheirVolumes)
{
    Common::list<DiskExtentRecord> gpt;
    ASSERT_EQ(Core::SysMod::ReadDiskPartitions(disk(5), gpt), 1u); // the empty partition is left out
    const DiskExtentRecord& ldm = gpt.front();
    EXPECT_EQ(ldm.partitionStyle, "GPT");
    EXPECT_TRUE(ldm.dynamic);
    EXPECT_EQ(ldm.partitionNumber, 1u);
    EXPECT_EQ(ldm.startSector, kMiB / 512);
    EXPECT_EQ(ldm.sectorCount, 1024 * kMiB / 512);
    EXPECT_EQ(ldm.name, "LDM data");
    EXPECT_EQ(ldm.partitionType, "A0609BAF3114624FBC683311714A69AD");
    EXPECT_EQ(ldm.partitionId, "33221100554477668899AABBCCDDEEFF");
    // Every volume in a dynamic partition's range, in order of start.
    EXPECT_EQ(ldm.mountPoints, "E:\\,F:\\,G:\\");

    Common::list<DiskExtentRecord> mbr;
    ASSERT_EQ(Core::SysMod::ReadDiskPartitions(disk(6), mbr), 1u);
    EXPECT_EQ(mbr.front().partitionStyle, "MBR");
    EXPECT_FALSE(mbr.front().dynamic);
    EXPECT_EQ(mbr.front().partitionId, "");
    // A basic partition takes the volume of the lowest start alone.
    EXPECT_EQ(mbr.front().mountPoints, "I:\\");

    Common::list<DiskExtentRecord> none;
    EXPECT_EQ(Core::SysMod::ReadDiskPartitions(disk(99), none), 0u);
    EXPECT_TRUE(none.empty());
}

TEST_F(DiskProbes, GeometryComesFromTheDiskControlsAndReadCapacity)
{
    const auto* node = sim::Machine::Current().Storage().Description().Find("hba0.d0");
    ASSERT_NE(node, nullptr);
    Core::SysMod::VolumeGeometryRecord geometry;
    ASSERT_TRUE(Core::SysMod::ReadVolumeGeometry(disk(5), geometry));
    EXPECT_EQ(geometry.validFlags, 0x1FF);
    EXPECT_EQ(geometry.blockCount, node->blocks);
    EXPECT_EQ(geometry.blockSize, node->blockSize);
    EXPECT_EQ(geometry.heads * geometry.sectorsPerTrack, 255u * 63u);
    EXPECT_GE(geometry.nativeBlockSize, geometry.blockSize);

    // A disk that refuses READ CAPACITY (16) keeps the length control's count.
    sim::storage::Fault refusal;
    refusal.device = "hba0.d0";
    refusal.scsi = 0x9E;
    refusal.count = 0;
    refusal.checkCondition = sim::storage::Sense{0x05, 0x20, 0x00};
    sim::Machine::Current().Storage().Faults().Add(refusal);
    Core::SysMod::VolumeGeometryRecord refused;
    ASSERT_TRUE(Core::SysMod::ReadVolumeGeometry(disk(5), refused));
    EXPECT_EQ(refused.blockCount, node->blocks);
    EXPECT_EQ(refused.validFlags & 0x1C0u, 0u) << "no address without an answer";

    Core::SysMod::VolumeGeometryRecord missing;
    missing.validFlags = 0x1FF;
    EXPECT_TRUE(Core::SysMod::ReadVolumeGeometry(disk(99), missing));
    EXPECT_EQ(missing.validFlags, 0);
}

// The library keeps the mount points it read until it is reset: a test,
// a fuzz input or a component run on another machine starts from the
// library's state at load and must see that machine's volumes.
TEST_F(DiskProbes, MountPointsReadOnOneMachineDoNotAnswerTheNext)
{
    Common::list<DiskExtentRecord> before;
    ASSERT_EQ(Core::SysMod::ReadDiskPartitions(disk(6), before), 1u);
    EXPECT_EQ(before.front().mountPoints, "I:\\");

    UseOverlay(Disks("K:\\"));
    VelaTest::ResetLibraryProcessState();
    Common::list<DiskExtentRecord> after;
    ASSERT_EQ(Core::SysMod::ReadDiskPartitions(disk(6), after), 1u);
    EXPECT_EQ(after.front().mountPoints, "K:\\");
}

} // namespace
