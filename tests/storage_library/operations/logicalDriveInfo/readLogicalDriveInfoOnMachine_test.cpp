// The logical-drive read run by the library's re-enumeration against the
// simulated controller: the built-in machine's mirrors and a controller
// with RAID 1, 5, 6, 10, 50 and 60 logical drives publish their level,
// size, stripe and cache state.
#include "../attachedDiscoveryMachine.h"

#include <map>

namespace attached_test {
namespace {

class ReadLogicalDriveInfoOnMachine : public AttachedDiscoveryMachine {};

TEST_F(ReadLogicalDriveInfoOnMachine, BuiltInMirrorsPublishTheirConfiguration)
{
    // The default machine has two logical drives, and both are checked against the same
    // expectations.
    const auto lds = LogicalDrives(Controller(Enumerate()));
    ASSERT_EQ(lds.size(), 2u);
    for (const auto& [number, ld] : lds) {
        EXPECT_EQ(ld->getAttributeString(ATTR_NAME_RAID), ATTR_VALUE_RAID_1) << number;
        EXPECT_EQ(ld->getAttributeString(ATTR_NAME_USEABLE_BLOCKS), "585871964") << number;
        EXPECT_EQ(ld->getAttributeString(ATTR_NAME_BLOCKS_PER_DRIVE), "585871964") << number;
        // Volume size in KB is half the block count, 585871964 / 2 = 292935982, so blocks are 512
        // bytes.
        EXPECT_EQ(ld->getAttributeString(ATTR_NAME_VOLUME_SIZE_KB), "292935982") << number;
        EXPECT_EQ(ld->getAttributeString(ATTR_NAME_STRIPE_SIZE_KB), "256") << number;
        EXPECT_EQ(ld->getAttributeString(ATTR_NAME_ARRAY_ACCELERATOR), ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED);
        EXPECT_EQ(ld->getAttributeString(ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR),
                  ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_CONTROLLER_CACHE);
        // Names count from 1 while drive numbers count from 0, so drive 0 is named Logical Drive
        // 1.
        EXPECT_EQ(ld->getAttributeString(ATTR_NAME_LOGICAL_DRIVE_NAME), "Logical Drive " + std::to_string(std::stoi(number) + 1));
        EXPECT_EQ(ld->getAttributeString(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER).size(), 32u);
        EXPECT_EQ(ld->getAttributeString(ATTR_NAME_LOGICAL_DRIVE_TYPE), ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA);
        EXPECT_FALSE(ld->hasAttribute(ATTR_NAME_PARITY_SHIFT));
    }
    // The two mirrors share a configuration but have neither a signature nor a unique identifier
    // in common.
    EXPECT_NE(lds.at("0")->getAttributeString(ATTR_NAME_SIGNATURE), lds.at("1")->getAttributeString(ATTR_NAME_SIGNATURE));
    EXPECT_NE(lds.at("0")->getAttributeString(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER),
              lds.at("1")->getAttributeString(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER));
}

TEST_F(ReadLogicalDriveInfoOnMachine, EachRaidLevelPublishesItsLayout)
{
    nlohmann::json lds = nlohmann::json::array();
    // Each drive gets 6,000,000 blocks unless extra, merged last with update, replaces a top-level
    // key such as blocks.
    const auto ld = [&](int n, const char* raid, nlohmann::json members, nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json d = {{"id", "ctrl0.ld" + std::to_string(n)}, {"raid", raid}, {"members", members},
                            {"blocks", 6000000}};
        d.update(extra);
        lds.push_back(d);
    };
    // Only drive 1 sets a 128-block stripe, and only it expects a full stripe of 256; the others
    // expect 1024.
    ld(1, "10", Members(10, 13), {{"configuration", {{"stripe_blocks", 128}}}});
    ld(2, "5", Members(14, 16), {{"configuration", {{"accelerated", false}}}});
    // io_bypass wins over the disabled acceleration: drive 3 reads as IO bypass, while drive 2,
    // with only acceleration off, reads as all disabled.
    ld(3, "6", Members(17, 20), {{"io_bypass", true}, {"configuration", {{"accelerated", false}}}});
    ld(4, "50", Members(21, 26));
    // 9,000,000,000 blocks exceed 2^32, so drive 5 checks the 64-bit usable count.
    ld(5, "60", Members(27, 34), {{"blocks", 9000000000ull}});
    UseController({{"drives", Drives(10, 34)}, {"logical_drives", lds}});
    const auto found = LogicalDrives(Controller(Enumerate()));
    ASSERT_EQ(found.size(), 6u);

    struct Row {
        const char* number;
        const char* raid;
        const char* groups;
        const char* blocksPerDrive;
        const char* totalBlocks;
        const char* fullStripe;
        const char* accelerator;
    };
    // Blocks per drive is the usable count over the data drives, and total blocks is blocks per
    // drive times the members. RAID 5 over drives 14 to 16 gives 6,000,000 / 2 = 3,000,000 and 3 ×
    // 3,000,000 = 9,000,000. RAID 60 over drives 27 to 34 in two groups gives 9,000,000,000 / 4 =
    // 2,250,000,000 and 8 × that = 18,000,000,000.
    const Row rows[] = {
        {"1", ATTR_VALUE_RAID_10, nullptr, "3000000", "12000000", "256",
         ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_CONTROLLER_CACHE},
        {"2", ATTR_VALUE_RAID_5, nullptr, "3000000", "9000000", "1024", ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_ALL_DISABLED},
        {"3", ATTR_VALUE_RAID_6, nullptr, "3000000", "12000000", "1024", ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_IO_BYPASS},
        // RAID 50 and 60: the full stripe of one parity group.
        {"4", ATTR_VALUE_RAID_50, "2", "1500000", "9000000", "1024", ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_CONTROLLER_CACHE},
        // Nine billion blocks: the usable count is beyond 32 bits; per drive
        // it still fits.
        {"5", ATTR_VALUE_RAID_60, "2", "2250000000", "18000000000", "1024",
         ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_CONTROLLER_CACHE},
    };
    for (const Row& row : rows) {
        const DevicePtr& d = found.at(row.number);
        EXPECT_EQ(d->getAttributeString(ATTR_NAME_RAID), row.raid) << row.number;
        // The parity-group count must be present exactly for the RAID 50 and 60 rows and absent
        // otherwise.
        EXPECT_EQ(d->hasAttribute(ATTR_NAME_PARITY_GROUP_COUNT), row.groups != nullptr) << row.number;
        if (row.groups != nullptr) {
            EXPECT_EQ(d->getAttributeString(ATTR_NAME_PARITY_GROUP_COUNT), row.groups);
        }
        EXPECT_EQ(d->getAttributeString(ATTR_NAME_BLOCKS_PER_DRIVE), row.blocksPerDrive) << row.number;
        EXPECT_EQ(d->getAttributeString(ATTR_NAME_TOTAL_BLOCKS), row.totalBlocks) << row.number;
        EXPECT_EQ(d->getAttributeString(ATTR_NAME_STRIPE_SIZE_FULL_VOLUME), row.fullStripe) << row.number;
        EXPECT_EQ(d->getAttributeString(ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR), row.accelerator) << row.number;
        // Every level here except RAID 10 has parity, so only RAID 10 must lack a parity shift.
        const bool parity = std::string(row.raid) != ATTR_VALUE_RAID_10;
        EXPECT_EQ(d->hasAttribute(ATTR_NAME_PARITY_SHIFT), parity) << row.number;
    }
    EXPECT_EQ(found.at("5")->getAttributeString(ATTR_NAME_USEABLE_BLOCKS), "9000000000");
    // Half of 9,000,000,000 blocks gives 4,500,000,000 KB.
    EXPECT_EQ(found.at("5")->getAttributeString(ATTR_NAME_VOLUME_SIZE_KB), "4500000000");
    // Drive 2's accelerated false also shows up as the array accelerator being disabled.
    EXPECT_EQ(found.at("2")->getAttributeString(ATTR_NAME_ARRAY_ACCELERATOR), ATTR_VALUE_ARRAY_ACCELERATOR_DISABLED);
}

} // namespace
} // namespace attached_test
