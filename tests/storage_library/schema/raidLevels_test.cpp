// RAID-level texts of configuration replies and the data-drive counts of
// each level, with the defaults a logical drive supplies.
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/raidLevels.h"
#include "storage_library/schema/server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RaidLevels, LevelTextOfTheConfigurationFields)
{
    struct Case {
        uint8_t code;
        uint8_t selector;
        uint16_t count;
        std::string text;
    };
    // Code 2 gives RAID 1 only with count 1, and RAID 10 with count 0 or 2. Codes 3 and 5 give
    // RAID 5 and 6 with selector 2, and RAID 50 and 60 with selectors 1 and 0. Code 6 needs
    // selector 2, where count 2 gives 1QTX and count 3 gives 10QTX. Unknown codes give an empty
    // text.
    const Case cases[] = {
        {0, 0, 0, ATTR_VALUE_RAID_0},     {1, 0, 0, ATTR_VALUE_RAID_4},      {2, 0, 1, ATTR_VALUE_RAID_1},
        {2, 0, 0, ATTR_VALUE_RAID_10},    {2, 0, 2, ATTR_VALUE_RAID_10},     {3, 2, 0, ATTR_VALUE_RAID_5},
        {3, 1, 0, ATTR_VALUE_RAID_50},    {4, 0, 0, ATTR_VALUE_RAID_51},     {5, 2, 0, ATTR_VALUE_RAID_6},
        {5, 0, 0, ATTR_VALUE_RAID_60},    {6, 2, 2, ATTR_VALUE_RAID_1QTX},   {6, 2, 3, ATTR_VALUE_RAID_10QTX},
        {6, 1, 3, ""},                    {7, 2, 0, ""},                     {255, 2, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Schema::GetRaidLevelText(c.code, c.selector, c.count), c.text)
            << int(c.code) << "/" << int(c.selector) << "/" << c.count;
    }
}

TEST(RaidLevels, DataDrivesPerLevel)
{
    struct Case {
        const char* level;
        uint16_t drives;
        uint16_t groups;
        int64_t dataDrives;
    };
    // RAID 10 over 7 drives is 7/2 = 3. RAID 50 over 8 in 2 groups is 8/2 − 1 = 3, and RAID 60 is
    // 8/2 − 2 = 2. 10QTX over 7 is 7/3 = 2. Zero groups give 0 instead of dividing, RAID 5 over 0
    // drives returns a signed −1, and levels without a rule give 0.
    const Case cases[] = {
        {ATTR_VALUE_RAID_0, 5, 0, 5},     {ATTR_VALUE_RAID_1, 2, 0, 1},      {ATTR_VALUE_RAID_10, 7, 0, 3},
        {ATTR_VALUE_RAID_5, 4, 0, 3},     {ATTR_VALUE_RAID_5, 0, 0, -1},     {ATTR_VALUE_RAID_50, 8, 2, 3},
        {ATTR_VALUE_RAID_50, 8, 0, 0},    {ATTR_VALUE_RAID_6, 6, 0, 4},      {ATTR_VALUE_RAID_60, 8, 2, 2},
        {ATTR_VALUE_RAID_60, 8, 0, 0},    {ATTR_VALUE_RAID_10QTX, 7, 0, 2},  {ATTR_VALUE_RAID_1QTX, 3, 0, 1},
        {ATTR_VALUE_RAID_1E, 6, 0, 0},    {ATTR_VALUE_RAID_4, 6, 0, 0},      {ATTR_VALUE_RAID_51, 6, 0, 0},
        {ATTR_VALUE_RAID_61, 8, 0, 0},    {"", 4, 0, 0},                     {"raid_0", 4, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Schema::DataDriveCountForRaid(c.drives, c.level, c.groups), c.dataDrives)
            << c.level << " " << c.drives << "/" << c.groups;
    }
}

TEST(RaidLevels, ValidityAndTheDataDriveCountItWrites)
{
    // A sentinel that no case writes, so it marks outputs the check leaves alone.
    constexpr uint16_t kUntouched = 777;
    struct Case {
        const char* level;
        uint16_t drives;
        uint16_t groups;
        bool valid;
        uint16_t written; // kUntouched: left as it was
    };
    // Many invalid counts still write the level's formula; RAID 6 over 1 drive gives 1 − 2,
    // wrapped to 65535 in 16 bits. Invalid groupings of RAID 50 and 60, RAID 1E and unknown levels
    // leave the output alone. Grouped levels write the total: RAID 60 over 12 in 3 groups is (12/3
    // − 2) × 3 = 6.
    const Case cases[] = {
        {ATTR_VALUE_RAID_61, 8, 0, true, 2},          {ATTR_VALUE_RAID_61, 9, 0, false, 2},
        {ATTR_VALUE_RAID_60, 12, 3, true, 6},         {ATTR_VALUE_RAID_60, 12, 4, false, kUntouched},
        {ATTR_VALUE_RAID_60, 8, 1, false, kUntouched}, {ATTR_VALUE_RAID_6, 4, 0, true, 2},
        {ATTR_VALUE_RAID_6, 3, 0, false, 1},          {ATTR_VALUE_RAID_6, 1, 0, false, 65535},
        {ATTR_VALUE_RAID_51, 6, 0, true, 2},          {ATTR_VALUE_RAID_51, 7, 0, false, 2},
        {ATTR_VALUE_RAID_50, 6, 2, true, 4},          {ATTR_VALUE_RAID_50, 6, 3, false, kUntouched},
        {ATTR_VALUE_RAID_50, 7, 2, false, kUntouched}, {ATTR_VALUE_RAID_5, 3, 0, true, 2},
        {ATTR_VALUE_RAID_4, 2, 0, false, 1},          {ATTR_VALUE_RAID_1E, 6, 0, false, kUntouched},
        {ATTR_VALUE_RAID_10, 4, 0, true, 2},          {ATTR_VALUE_RAID_10, 5, 0, false, 2},
        {ATTR_VALUE_RAID_10QTX, 6, 0, true, 2},       {ATTR_VALUE_RAID_10QTX, 7, 0, false, 2},
        {ATTR_VALUE_RAID_1, 2, 0, true, 1},           {ATTR_VALUE_RAID_1, 3, 0, false, 1},
        {ATTR_VALUE_RAID_1QTX, 3, 0, true, 1},        {ATTR_VALUE_RAID_0, 1, 0, true, 1},
        {ATTR_VALUE_RAID_0, 0, 0, false, 0},          {"unknown", 4, 0, false, kUntouched},
    };
    for (const Case& c : cases) {
        uint16_t dataDrives = kUntouched;
        EXPECT_EQ(Schema::IsDriveCountValidForRaid(c.level, c.drives, c.groups, dataDrives), c.valid)
            << c.level << " " << c.drives << "/" << c.groups;
        EXPECT_EQ(dataDrives, c.written) << c.level << " " << c.drives << "/" << c.groups;
    }
}

// A logical drive under an array (in a tree) whose data-drive map holds five
// drives.
class RaidDefaults : public ::testing::Test {
protected:
    // The data map has bits 0 to 4 set, the five drives the defaults below pick up. Unlike Tree
    // there is no controller: the array hangs directly off the server.
    RaidDefaults()
    {
        PhysicalDriveMap none{DriveMap(16)};
        PhysicalDriveMap data{DriveMap(16)};
        for (uint64_t i = 0; i < 5; ++i) data.set(i);
        LogicalDriveMap logical;
        logical = DriveMap(4);
        array_ = Core::DevicePtr(new Schema::Array(0, logical, data, none, none, none, none,
                                                   Schema::Array::LogicalDriveList(), 0, 0));
        server_->AddDevice(array_);
        array_->AddDevice(drive_);
    }
    Core::DevicePtr server_{new Schema::Server()};
    Core::DevicePtr array_;
    Core::DevicePtr drive_{new Schema::LogicalDrive(1, "address")};
};

TEST_F(RaidDefaults, OpenValuesComeFromTheLogicalDriveAndItsArray)
{
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_RAID, ATTR_VALUE_RAID_10));
    uint16_t drives = 0;
    std::string level;
    uint16_t groups = 0xFFFF;
    // Zero drives, an empty level and 0xFFFF groups are open values. Drives is read from the
    // array's data map and the level from the drive's RAID attribute.
    Schema::FillRaidGeometryDefaults(*drive_, drives, level, groups);
    EXPECT_EQ(drives, 5);
    EXPECT_EQ(level, ATTR_VALUE_RAID_10);
    EXPECT_EQ(groups, 0); // no parity-group count on the drive

    // RAID 10 over 5 drives is not a valid geometry; the checked count still
    // gives the level's formula.
    EXPECT_EQ(Schema::GetDataDriveCount(*drive_, 0, "", 0xFFFF), 2);
    EXPECT_EQ(Schema::GetDataDriveCountChecked(*drive_, 0, "", 0xFFFF), 2);
    // Given values stand.
    EXPECT_EQ(Schema::GetDataDriveCount(*drive_, 8, ATTR_VALUE_RAID_6, 0xFFFF), 6);

    drive_->setAttribute(Core::AttributePair(ATTR_NAME_RAID, ATTR_VALUE_RAID_50));
    // RAID 50 without a parity-group count has zero groups, which gives 0 data drives.
    EXPECT_EQ(Schema::GetDataDriveCount(*drive_, 6, "", 0xFFFF), 0);
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_PARITY_GROUP_COUNT, "2"));
    // With 2 groups the plain count is per group, 6/2 − 1 = 2, while the checked count is the
    // total, 2 × 2 = 4. Seven drives do not split into 2 groups and give 0, matching the validity
    // row that leaves such an output unwritten.
    EXPECT_EQ(Schema::GetDataDriveCount(*drive_, 6, "", 0xFFFF), 2);
    EXPECT_EQ(Schema::GetDataDriveCountChecked(*drive_, 6, "", 0xFFFF), 4);
    EXPECT_EQ(Schema::GetDataDriveCountChecked(*drive_, 7, "", 0xFFFF), 0);

    // A logical drive outside any tree: drives stays 0 because there is no array to read, and
    // groups 3 is kept because it is not an open value.
    Schema::LogicalDrive orphan(2, "address");
    drives = 0;
    level = ATTR_VALUE_RAID_0;
    groups = 3;
    Schema::FillRaidGeometryDefaults(orphan, drives, level, groups);
    EXPECT_EQ(drives, 0);
    EXPECT_EQ(groups, 3);
}

} // namespace
