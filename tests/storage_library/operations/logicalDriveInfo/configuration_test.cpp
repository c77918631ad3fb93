// The configuration attributes of a logical drive from crafted configuration
// replies: RAID layout by level, stripe and full-stripe sizes, 32- and
// 64-bit capacity fields, alignment, flags, the name and backup time stamp
// rules, replies cut short, and the identify read of the simulated
// controller.
#include "configTree.h"

#include "storage_library/core/attributeValue.h"

namespace ldconfig {
namespace {

using Operations::ReadLogicalDriveInfo;

class Configuration : public ConfigTree {
protected:
    // The configuration publisher gets driveDevice_, while the geometry and full-stripe publishers
    // get drive_; all three read the same reply.
    void Publish(const Reply& config)
    {
        ReadLogicalDriveInfo::publishConfigurationAttributes(*driveDevice_, config.view());
        ReadLogicalDriveInfo::publishGeometryAttributes(*drive_, config.view());
        ReadLogicalDriveInfo::publishFullStripeAttributes(*drive_, config.view());
    }
};

TEST_F(Configuration, RaidLevelDecidesParityGroupsAndParityLayout)
{
    // faultTolerance, layout and faultToleranceDrives pick the level: with layout 2, codes 3 and 5
    // give RAID 5 and 6, and code 2 gives RAID 1 with one fault-tolerance drive or RAID 10 with
    // two; layout 7 turns 3 and 5 into RAID 50 and 60. Shift codes 0, 4 and 64 read as every
    // stripe, every 16 stripes and never, 9 as unknown.
    struct Row {
        uint8_t faultTolerance;
        uint8_t layout;
        uint16_t faultToleranceDrives;
        uint8_t shift;
        uint8_t distribution;
        const char* raid;
        const char* groups;
        const char* shiftText;
        const char* distributionText;
    };
    // In order on one drive: each row also shows that the previous row's
    // conditional attributes are gone.
    const Row rows[] = {
        {3, 2, 1, 0, 0, ATTR_VALUE_RAID_5, nullptr, ATTR_VALUE_PARITY_SHIFT_EVERY_STRIPE,
         ATTR_VALUE_PARITY_DISTRIBUTION_LEFT_ASYMMETRIC},
        {0, 2, 0, 4, 1, ATTR_VALUE_RAID_0, nullptr, nullptr, nullptr},
        {3, 7, 2, 4, 1, ATTR_VALUE_RAID_50, "5", ATTR_VALUE_PARITY_SHIFT_EVERY_16_STRIPES,
         ATTR_VALUE_PARITY_DISTRIBUTION_RIGHT_ASYMMETRIC},
        {2, 2, 1, 64, 2, ATTR_VALUE_RAID_1, nullptr, nullptr, nullptr},
        {5, 7, 4, 64, 2, ATTR_VALUE_RAID_60, "5", ATTR_VALUE_PARITY_SHIFT_NEVER,
         ATTR_VALUE_PARITY_DISTRIBUTION_LEFT_SYMMETRIC},
        {2, 2, 2, 9, 3, ATTR_VALUE_RAID_10, nullptr, nullptr, nullptr},
        {5, 2, 2, 9, 3, ATTR_VALUE_RAID_6, nullptr, ATTR_VALUE_PARITY_SHIFT_UNKNOWN,
         ATTR_VALUE_PARITY_DISTRIBUTION_RIGHT_SYMMETRIC},
        // An unknown code keeps the previous level; the parity layout is
        // published since the empty level is none of the excluded ones.
        {9, 2, 0, 0, 0, ATTR_VALUE_RAID_6, nullptr, ATTR_VALUE_PARITY_SHIFT_EVERY_STRIPE,
         ATTR_VALUE_PARITY_DISTRIBUTION_LEFT_ASYMMETRIC},
    };
    for (const Row& row : rows) {
        Reply config;
        config.u8(12, row.faultTolerance).u8(6, row.layout).le(14, row.faultToleranceDrives, 2);
        // Byte 29 is 5 in every row, yet a parity group count appears only for RAID 50 and 60. The
        // high six bits of byte 71 are set so the rows show only its low two bits choose the
        // distribution: 0 left and 1 right asymmetric, 2 left and 3 right symmetric.
        config.u8(29, 5).u8(72, row.shift).u8(71, static_cast<uint8_t>(0xFC | row.distribution));
        Publish(config);
        // The fault-tolerance drive count is published as the decimal of the 2-byte field at 14.
        ExpectAttributes(*drive_,
                         {{ATTR_NAME_RAID, row.raid},
                          {ATTR_NAME_PARITY_GROUP_COUNT, row.groups},
                          {ATTR_NAME_PARITY_SHIFT, row.shiftText},
                          {ATTR_NAME_PARITY_DISTRIBUTION, row.distributionText},
                          {ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE, std::to_string(row.faultToleranceDrives).c_str()}},
                         row.raid);
    }
}

TEST_F(Configuration, StripeSizesScaleWithTheDataDrives)
{
    Build(0, 5);  // RAID 5 over five drives: four carry data
    OnController(ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB, "1024");
    Reply config;
    // Fault tolerance 3 with layout 2 is RAID 5, with one fault-tolerance drive, a stripe of 512
    // blocks at byte 50 and 512-byte blocks at byte 24. Worked through: 512 × 512 / 1024 = 256 KB
    // per drive; four data drives give 2048 blocks, or 1024 KB, for the full stripe, which fits a
    // 1024 KB transformation cache.
    config.u8(12, 3).u8(6, 2).le(14, 1, 2).le(50, 512, 2).le(24, 512, 2);
    Publish(config);
    ExpectAttributes(*drive_, {{ATTR_NAME_STRIPE_SIZE, "512"},
                               {ATTR_NAME_STRIPE_SIZE_KB, "256"},
                               {ATTR_NAME_STRIPE_SIZE_FULL_VOLUME, "2048"},
                               {ATTR_NAME_STRIPE_SIZE_FULL_VOLUME_KB, "1024"},
                               {ATTR_NAME_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM,
                                ATTR_VALUE_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM_FALSE}});

    struct Row {
        const char* cacheKb;  // nullptr: the controller has none
        uint8_t flags87;
        const char* expected;
    };
    // The full stripe is 1024 KB, so a 1023 KB cache is too small and 1024 KB just enough; a cache
    // of 0 or none publishes no verdict at all.
    const Row rows[] = {
        {"1023", 0, ATTR_VALUE_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM_TRUE},
        {"1024", 0, ATTR_VALUE_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM_FALSE},
        {"0", 0, nullptr},
        {nullptr, 0, nullptr},
        // An SSD-cache logical drive is never transformed.
        {"1023", 0x04, nullptr},
    };
    for (const Row& row : rows) {
        if (row.cacheKb != nullptr) {
            OnController(ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB, row.cacheKb);
        } else {
            controller_->removeAttribute(ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB);
        }
        // Only byte 87 changes between rows; the rest is the reply published above.
        config.u8(87, row.flags87);
        Publish(config);
        ExpectAttributes(*drive_, {{ATTR_NAME_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM, row.expected}},
                         row.cacheKb != nullptr ? row.cacheKb : "none");
    }
}

TEST_F(Configuration, CapacityFieldsBeyondThirtyTwoBits)
{
    // A 32-bit field holding all ones is the marker that sends the reader to the 64-bit field.
    constexpr uint64_t kMarker = 0xFFFFFFFF;
    struct Row {
        const char* name;
        uint64_t usable32, usable64;
        uint16_t blockSize;
        bool twoTib;
        uint64_t offset32, offset64, perDrive32, perDrive64;
        uint16_t drives;
        const char* usable;
        const char* volumeKb;
        const char* dataOffset;
        const char* blocksPerDrive;
        const char* totalBlocks;
    };
    // Volume size is usable blocks × block size / 1024, e.g. 6442450944 × 512 / 1024 = 3221225472;
    // total blocks are blocks per drive × the drive count at byte 10, so without 2 TiB support
    // 4294967295 × 2 = 8589934590. In the 4K row the 32-bit offset holds 0, not the marker, so 0
    // stands.
    const Row rows[] = {
        {"small", 1000000, 0, 512, false, 2048, 0, 250000, 0, 4, "1000000", "500000", "2048", "250000", "1000000"},
        // 3 TiB: the usable count switches to 64 bits on the marker alone;
        // offset and blocks per drive need the controller's 2 TiB support.
        {"3 TiB", kMarker, 6442450944ull, 512, false, kMarker, 77, kMarker, 3221225472ull, 2, "6442450944",
         "3221225472", "4294967295", "4294967295", "8589934590"},
        {"3 TiB, large drives", kMarker, 6442450944ull, 512, true, kMarker, 77, kMarker, 3221225472ull, 2,
         "6442450944", "3221225472", "77", "3221225472", "6442450944"},
        {"4K blocks", kMarker, 1ull << 40, 4096, true, 0, 0, kMarker, 1ull << 39, 2, "1099511627776", "4398046511104", "0",
         "549755813888", "1099511627776"},
    };
    for (const Row& row : rows) {
        if (row.twoTib) {
            OnController(ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED,
                         ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE);
        } else {
            // Removed so a previous row's support does not carry into this one.
            controller_->removeAttribute(ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED);
        }
        Reply config;
        // Usable blocks sit at 74 (4 bytes) and 16 (8 bytes), the block size at 24; the data
        // offset at 66 and 234 and blocks per drive at 78 and 242 follow the same 32- and 64-bit
        // pairing.
        config.le(74, row.usable32, 4).le(16, row.usable64, 8).le(24, row.blockSize, 2);
        config.le(66, row.offset32, 4).le(234, row.offset64, 8).le(78, row.perDrive32, 4).le(242, row.perDrive64, 8);
        config.le(10, row.drives, 2);
        Publish(config);
        ExpectAttributes(*drive_,
                         {{ATTR_NAME_USEABLE_BLOCKS, row.usable},
                          {ATTR_NAME_VOLUME_SIZE_KB, row.volumeKb},
                          {ATTR_NAME_DATA_OFFSET, row.dataOffset},
                          {ATTR_NAME_BLOCKS_PER_DRIVE, row.blocksPerDrive},
                          {ATTR_NAME_TOTAL_BLOCKS, row.totalBlocks}},
                         row.name);
    }
    // The usable count and volume size are 64-bit numbers, not texts.
    EXPECT_EQ(drive_->getAttribute(ATTR_NAME_USEABLE_BLOCKS).get<unsigned long long>(), 1ull << 40);
}

TEST_F(Configuration, AlignmentOfTheDataOffsetToTheArray)
{
    struct Row {
        const char* alignment;  // nullptr: the array has none
        const char* blockSize;
        uint32_t dataOffset;
        const char* expected;
    };
    // The drive is aligned when data offset × block size is a multiple of the alignment: 2048 ×
    // 512 and 256 × 4096 are both 1048576, while 63 × 512 is not. With no alignment attribute, or
    // one of 0, the drive counts as aligned.
    const Row rows[] = {
        {"1048576", "512", 2048, ATTR_VALUE_ALIGNED_TRUE},
        {"1048576", "512", 63, ATTR_VALUE_ALIGNED_FALSE},
        {"1048576", "4096", 256, ATTR_VALUE_ALIGNED_TRUE},
        {nullptr, nullptr, 63, ATTR_VALUE_ALIGNED_TRUE},
        {"0", "512", 63, ATTR_VALUE_ALIGNED_TRUE},
    };
    for (const Row& row : rows) {
        // Both attributes are removed first so a row without them does not see the previous row's.
        array_->removeAttribute(ATTR_NAME_ALIGNMENT_SIZE);
        array_->removeAttribute(ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE);
        if (row.alignment != nullptr) {
            OnArray(ATTR_NAME_ALIGNMENT_SIZE, row.alignment);
            OnArray(ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE, row.blockSize);
        }
        Reply config;
        config.le(66, row.dataOffset, 4);
        Publish(config);
        EXPECT_EQ(Attr(ATTR_NAME_ALIGNED), row.expected) << row.dataOffset;
    }
}

TEST_F(Configuration, FlagBytesGiveTheirValues)
{
    // Row 2 sets every flag byte and turns each value on; byte 131 holds the drive-mix flag,
    // published as its own number, and byte 57 adds the potential stripe-size lock-up state
    // checked below.
    struct Row {
        uint8_t byte73, byte131, byte26, byte57, byte87;
        Expected expected;
    };
    const Row rows[] = {
        {0x00, 0, 0, 0, 0,
         {{ATTR_NAME_IS_VOLUME_HIDDEN, ATTR_VALUE_IS_VOLUME_HIDDEN_FALSE},
          {ATTR_NAME_BOOT_SUPPORT, ATTR_VALUE_BOOT_SUPPORT_ENABLED},
          {ATTR_NAME_DRIVE_MIX, ATTR_VALUE_DRIVE_MIX_FALSE},
          {ATTR_NAME_DRIVE_MIX_FLAG, "0"},
          {ATTR_NAME_SPARE_REBUILD_MODE, ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED},
          {ATTR_NAME_STATE, nullptr},
          {ATTR_NAME_IS_BIG_LOGICAL_DRIVE, nullptr}}},
        {0x03, 1, 0x01, 0x01, 0x01,
         {{ATTR_NAME_IS_VOLUME_HIDDEN, ATTR_VALUE_IS_VOLUME_HIDDEN_TRUE},
          {ATTR_NAME_BOOT_SUPPORT, ATTR_VALUE_BOOT_SUPPORT_DISABLED},
          {ATTR_NAME_DRIVE_MIX, ATTR_VALUE_DRIVE_MIX_TRUE},
          {ATTR_NAME_DRIVE_MIX_FLAG, "1"},
          {ATTR_NAME_SPARE_REBUILD_MODE, ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING},
          {ATTR_NAME_IS_BIG_LOGICAL_DRIVE, ATTR_VALUE_IS_BIG_LOGICAL_DRIVE_TRUE}}},
        // A mix flag other than 1 is no mix; the big-drive flag is never
        // taken back.
        {0x00, 2, 0, 0, 0,
         {{ATTR_NAME_DRIVE_MIX, ATTR_VALUE_DRIVE_MIX_FALSE},
          {ATTR_NAME_DRIVE_MIX_FLAG, "2"},
          {ATTR_NAME_IS_BIG_LOGICAL_DRIVE, ATTR_VALUE_IS_BIG_LOGICAL_DRIVE_TRUE}}},
    };
    for (const Row& row : rows) {
        Reply config;
        config.u8(73, row.byte73).u8(131, row.byte131).u8(26, row.byte26).u8(57, row.byte57).u8(87, row.byte87);
        // The state list is cleared each round so the lock-up state seen is this row's, and row 1
        // can expect no state at all.
        drive_->removeAttribute(ATTR_NAME_STATE);
        Publish(config);
        ExpectAttributes(*drive_, row.expected, std::to_string(row.byte73));
        if (row.byte57 != 0) {
            const Core::AttributeValue::List states = drive_->getAttribute(ATTR_NAME_STATE).toAttributeList();
            ASSERT_EQ(states.size(), 1u);
            EXPECT_EQ(states.front().toString(), ATTR_VALUE_STATE_POTENTIAL_STRIPE_SIZE_LOCK_UP);
        }
    }
    Reply signatures;
    // Signatures are 4-byte little-endian fields at 0 and 58 published as unsigned decimals:
    // 0xDEADBEEF is 3735928559.
    signatures.le(0, 0xDEADBEEF, 4).le(58, 7, 4);
    Publish(signatures);
    ExpectAttributes(*drive_, {{ATTR_NAME_SIGNATURE, "3735928559"}, {ATTR_NAME_SIGNATURE_OTHER, "7"}});
}

TEST_F(Configuration, NameBytesAreCutAndCleaned)
{
    // Places the name from byte 30 of a zero-filled identify reply, cut off where the reply ends.
    const auto identify = [](const std::string& name, std::size_t length = 512) {
        std::vector<uint8_t> bytes(length, 0);
        for (std::size_t i = 0; i < name.size() && 30 + i < length; ++i) bytes[30 + i] = static_cast<uint8_t>(name[i]);
        return bytes;
    };
    // The name field is 64 bytes, 30 to 93, so a 64-character name fills it exactly.
    const std::string full(64, 'N');
    struct Row {
        std::string name;
        std::size_t length;
        std::string expected;
    };
    // When the field's last byte is zero, unprintable bytes at its end are dropped and those
    // inside become spaces, while trailing spaces stay.
    const Row rows[] = {
        {full, 512, full},
        {"Data", 512, "Data"},
        {std::string("Data\0Logs", 9), 512, "Data Logs"},
        {"Data\x01\x02", 512, "Data"},
        {"Data  ", 512, "Data  "},
        {"", 512, ""},
        // The last byte is not zero: nothing is cut, unprintable bytes become
        // spaces.
        {std::string("Data") + std::string(59, '\0') + "\x01", 512, "Data" + std::string(60, ' ')},
        // A reply that ends inside the name field has no name.
        {"Data", 60, ""},
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> bytes = identify(row.name, row.length);
        EXPECT_EQ(ReadLogicalDriveInfo::logicalDriveName(Schema::ReplyBytes(bytes.data(), bytes.size())), row.expected)
            << row.name;
    }
}

TEST_F(Configuration, BackupTimeStampText)
{
    // The stamp packs the year from bit 20 up, month in 16 to 19, day in 11 to 15, hour in 6 to 10
    // and minute in 0 to 5, as lastMinute builds it; 0x7E38C8CF splits into 0x7E3 = 2019, 8, 25, 3
    // and 15.
    EXPECT_EQ(ReadLogicalDriveInfo::backupTimestampText(0x7E38C8CF), "2019-08-25 03:15");
    const uint32_t lastMinute = (2020u << 20) | (12u << 16) | (31u << 11) | (23u << 6) | 59u;
    EXPECT_EQ(ReadLogicalDriveInfo::backupTimestampText(lastMinute), "2020-12-31 23:59");

    Reply config;
    // The stamp is a 4-byte little-endian field at 89.
    config.le(89, 0x7E38C8CF, 4);
    Publish(config);
    EXPECT_EQ(Attr(ATTR_NAME_BACKUP_TIMESTAMP), "2019-08-25 03:15");
}

TEST_F(Configuration, AReplyCutShortPublishesOnlyTheFieldsItHolds)
{
    OnDrive(ATTR_NAME_DATA_OFFSET, "old");
    OnDrive(ATTR_NAME_USEABLE_BLOCKS, "old");
    Reply whole;
    whole.le(0, 11, 4).le(58, 12, 4).u8(12, 3).u8(6, 2).le(14, 1, 2).le(50, 128, 2).le(24, 512, 2);
    whole.le(66, 99, 4).le(74, 1000, 4).le(78, 500, 4).u8(73, 0x02);
    // 62 bytes end just after the second signature at 58 to 61, so the fields at 66, 73, 74 and 78
    // lie outside.
    const Schema::ReplyBytes cut(whole.bytes.data(), 62);
    ReadLogicalDriveInfo::publishConfigurationAttributes(*driveDevice_, cut);
    ReadLogicalDriveInfo::publishGeometryAttributes(*drive_, cut);
    // Fields inside the cut are published, a stripe of 128 blocks at 512 bytes giving 64 KB; those
    // outside are neither written nor removed, so the old data offset and usable blocks stay.
    ExpectAttributes(*drive_, {{ATTR_NAME_SIGNATURE, "11"},
                               {ATTR_NAME_SIGNATURE_OTHER, "12"},
                               {ATTR_NAME_RAID, ATTR_VALUE_RAID_5},
                               {ATTR_NAME_STRIPE_SIZE, "128"},
                               {ATTR_NAME_STRIPE_SIZE_KB, "64"},
                               {ATTR_NAME_BLOCK_SIZE, "512"},
                               {ATTR_NAME_DATA_OFFSET, "old"},
                               {ATTR_NAME_USEABLE_BLOCKS, "old"},
                               {ATTR_NAME_IS_VOLUME_HIDDEN, nullptr},
                               {ATTR_NAME_TOTAL_BLOCKS, nullptr},
                               {ATTR_NAME_ALIGNED, nullptr}});

    // Nothing received: nothing published, nothing read out of bounds.
    const Core::DevicePtr empty(new Schema::LogicalDrive(3, "address"));
    ReadLogicalDriveInfo::publishGeometryAttributes(*empty, Schema::ReplyBytes());
    ReadLogicalDriveInfo::publishFullStripeAttributes(*empty, Schema::ReplyBytes());
    EXPECT_FALSE(empty->hasAttribute(ATTR_NAME_HEADS));
    EXPECT_FALSE(empty->hasAttribute(ATTR_NAME_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM));
}

TEST_F(Configuration, MixingWarningNeedsAcceleratedPathEncryptionAndNoMixingSupport)
{
    struct Row {
        const char* mode;
        const char* encryption;
        const char* mixing;
        bool warned;
    };
    // The warning needs all three at once: the array on the accelerated IO path, the drive
    // encrypted and the controller unable to mix; each later row breaks one of them.
    const Row rows[] = {
        {ATTR_VALUE_ACCELERATION_MODE_ACCELERATED_IO_PATH, ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON,
         ATTR_VALUE_ENCRYPTION_GLIMBO_MIXING_SUPPORTED_FALSE, true},
        {ATTR_VALUE_ACCELERATION_MODE_ACCELERATED_IO_PATH, ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON,
         ATTR_VALUE_ENCRYPTION_GLIMBO_MIXING_SUPPORTED_TRUE, false},
        {ATTR_VALUE_ACCELERATION_MODE_ACCELERATED_IO_PATH, "encryption off",
         ATTR_VALUE_ENCRYPTION_GLIMBO_MIXING_SUPPORTED_FALSE, false},
        {"another mode", ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON,
         ATTR_VALUE_ENCRYPTION_GLIMBO_MIXING_SUPPORTED_FALSE, false},
    };
    for (const Row& row : rows) {
        OnArray(ATTR_NAME_ACCELERATION_MODE, row.mode);
        OnDrive(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, row.encryption);
        OnController(ATTR_NAME_ENCRYPTION_GLIMBO_MIXING_SUPPORTED, row.mixing);
        // A default reply is enough, since the warning comes from the three attributes.
        Publish(Reply());
        EXPECT_EQ(Has(ATTR_NAME_ENCRYPTION_GLIMBO_MIXING_WARNING), row.warned) << row.mode << " " << row.encryption;
    }
}

TEST_F(Configuration, NameAndIdentifierComeFromTheControllersIdentifyReply)
{
    // Logical drive 1 of the built-in controller.
    Build(1, 2);
    // The name and identifier come from the simulated controller's identify reply, not from this
    // configuration reply.
    Publish(Reply());
    EXPECT_EQ(Attr(ATTR_NAME_LOGICAL_DRIVE_NAME), "Logical Drive 2");
    const std::string identifier = Attr(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
    // The identifier is 32 characters beginning "60" and ending "0001" for drive 1.
    ASSERT_EQ(identifier.size(), 32u);
    EXPECT_EQ(identifier.substr(0, 2), "60");
    EXPECT_EQ(identifier.substr(28), "0001");

    // A failed identify publishes no name; the previous one stays.
    UseOverlay({{"faults", {{{"device", "ctrl0"}, {"bmic", 0x10}, {"check_condition", {{"key", 5}, {"asc", 0x24}}}}}}});
    // Set after the overlay so the check shows a failed 0x10 identify leaves the existing name in
    // place.
    OnDrive(ATTR_NAME_LOGICAL_DRIVE_NAME, "kept");
    Publish(Reply());
    EXPECT_EQ(Attr(ATTR_NAME_LOGICAL_DRIVE_NAME), "kept");
}

} // namespace
} // namespace ldconfig
