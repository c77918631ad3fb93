// The physical-drive read's publishers on crafted identify replies: the
// interface matrix, the drive state precedence, capacity and firmware rules,
// statistics at their not-available values, temperatures, authentication
// and encryption, host exposure, location and paths.
#include "driveInfoFixture.h"

#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/port.h"

#include <gtest/gtest.h>

namespace {

using drivetest::Identify;
using Operations::ReadPhysicalDriveInfo;

// Adds nothing to DriveTree, so every test begins with drive 0 of kind 0 under the controller
// built in SetUp.
class DrivePublishers : public drivetest::DriveTree {};

TEST_F(DrivePublishers, InterfaceProtocolAndMediaFollowProtocolSpeedFlagsAndBlockSize)
{
    struct Case {
        uint8_t protocol;
        uint32_t speed;
        uint16_t blockSize;
        uint8_t stateFlags;
        uint16_t driveFlags;
        const char* interfaceText;
        const char* protocolText;
        const char* media;
    };
    // The table expects speed 1 to mean SSD, and speed 0 with state flags 0 to give the unknown
    // SATA interface. NVMe counts as SSD only when 0x20 is in the drive flags, and protocol 0
    // gives the unknown interface with protocol other.
    const Case cases[] = {
        {1, 7200, 512, 1, 0, ATTR_VALUE_INTERFACE_SATA, ATTR_VALUE_PROTOCOL_SATA, ATTR_VALUE_MEDIA_TYPE_HDD},
        {2, 1, 4096, 1, 0, "ATTR_VALUE_INTERFACE_SAS_SSD_4K", ATTR_VALUE_PROTOCOL_SAS, ATTR_VALUE_MEDIA_TYPE_SSD},
        {1, 0, 512, 0, 0, ATTR_VALUE_INTERFACE_SATA_UNKNOWN, ATTR_VALUE_PROTOCOL_SATA, ATTR_VALUE_MEDIA_TYPE_OTHER},
        {9, 0, 512, 1, 0x20, ATTR_VALUE_INTERFACE_NVME_SSD, ATTR_VALUE_PROTOCOL_NVME, ATTR_VALUE_MEDIA_TYPE_SSD},
        {9, 0, 512, 1, 0, ATTR_VALUE_INTERFACE_NVME_HDD, ATTR_VALUE_PROTOCOL_NVME, ATTR_VALUE_MEDIA_TYPE_HDD},
        {0, 0, 512, 0, 0, ATTR_VALUE_INTERFACE_UNKNOWN, ATTR_VALUE_PROTOCOL_OTHER, ATTR_VALUE_MEDIA_TYPE_OTHER},
    };
    for (const Case& c : cases) {
        Identify identify;
        // Each case writes the protocol at 120, the 4-byte speed at 116, the block size at 2, the
        // state flags at 103 and the drive flags at 1222. A fresh Identify per case keeps every
        // other byte zero.
        identify.u8(120, c.protocol).le(116, c.speed, 4).le(2, c.blockSize, 2).u8(103, c.stateFlags).le(1222, c.driveFlags, 2);
        ReadPhysicalDriveInfo::VisitFacts facts;
        // Besides the drive's attributes, the call fills facts.interfaceText, the same field that
        // publishRaidSuitability later reads from facts.
        ReadPhysicalDriveInfo::publishInterface(*drive_, identify.reply(), facts);
        EXPECT_EQ(Attr(ATTR_NAME_INTERFACE), c.interfaceText) << c.interfaceText;
        EXPECT_EQ(facts.interfaceText, c.interfaceText);
        EXPECT_EQ(Attr(ATTR_NAME_PROTOCOL), c.protocolText) << c.interfaceText;
        EXPECT_EQ(Attr(ATTR_NAME_MEDIA_TYPE), c.media) << c.interfaceText;
        // None of these replies sets anything that changes the shingled-recording text, so every
        // case expects it to stay at NONE.
        EXPECT_EQ(facts.smrText, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE);
    }
}

TEST_F(DrivePublishers, DriveStateTakesTheFirstRuleThatApplies)
{
    struct Case {
        const char* label;
        uint8_t stateFlags;
        uint16_t driveFlags;
        uint8_t support;
        uint8_t health;
        uint32_t blocks;
        uint8_t failure;
        bool erasePublished;
        const char* status;
    };
    // Rows follow rule order. State bits 0 mean failed, with the SMART reason when 0x37 is at 102.
    // A wear trip (0x0600 in the drive flags) beats a support code and a published erase. Next, a
    // support code gives not supported. Health 0x07 or 0x0D gives predictive failure, but 0x05
    // alone does not. Zero blocks give size not valid.
    const Case cases[] = {
        {"no state bits", 0, 0, 0, 0, 100, 0, false, ATTR_VALUE_STATUS_FAILED},
        {"no state bits, SMART error", 0, 0, 0, 0, 100, 0x37, false, ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA},
        {"wear trip beats unsupported", 1, 0x0600, 1, 0, 100, 0, false, ATTR_VALUE_STATUS_PREDICTIVE_FAILURE},
        {"wear trip replaces a published erase", 1, 0x0610, 0, 0, 100, 0, true, ATTR_VALUE_STATUS_PREDICTIVE_FAILURE},
        {"unsupported drive", 2, 0, 1, 0, 100, 0, false, ATTR_VALUE_STATUS_NOT_SUPPORTED},
        {"health bits 0, 2 and 1", 1, 0, 0, 0x07, 100, 0, false, ATTR_VALUE_STATUS_PREDICTIVE_FAILURE},
        {"health bits 0, 2 and 3", 1, 0, 0, 0x0D, 100, 0, false, ATTR_VALUE_STATUS_PREDICTIVE_FAILURE},
        {"health bits 0 and 2 only", 1, 0, 0, 0x05, 100, 0, false, ATTR_VALUE_STATUS_OK},
        {"no blocks", 1, 0, 0, 0, 0, 0, false, ATTR_VALUE_STATUS_SIZE_NOT_VALID},
        {"healthy", 1, 0, 0, 0, 100, 0, false, ATTR_VALUE_STATUS_OK},
        {"erase published stays", 1, 0, 0, 0, 100, 0, true, "ERASING"},
    };
    for (const Case& c : cases) {
        // Status is reset to ERASING before every case, so the last two rows can show whether a
        // published erase keeps it or a rule overwrites it.
        drive_->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, "ERASING"));
        Identify identify;
        identify.u8(103, c.stateFlags).le(1222, c.driveFlags, 2).u8(1221, c.support).u8(104, c.health);
        // The blocks go into the 4-byte total at offset 4, and the size-not-valid row leaves that
        // total at zero.
        identify.le(4, c.blocks, 4).u8(102, c.failure);
        ReadPhysicalDriveInfo::VisitFacts facts;
        // With this set, the otherwise healthy drive keeps ERASING instead of being marked OK.
        facts.erasePublished = c.erasePublished;
        ReadPhysicalDriveInfo::publishDriveState(*driveDevice_, identify.view(), facts);
        EXPECT_EQ(Attr(ATTR_NAME_STATUS), c.status) << c.label;
    }
}

TEST_F(DrivePublishers, SupportCodesAndTransientDrivesNameTheirState)
{
    Identify identify;
    // State bit 1 and 100 blocks pass the earlier rules, so support code 1 at 1221 alone decides
    // not supported. Its text is also published as the QLM support attribute.
    identify.u8(103, 1).le(4, 100, 4).u8(1221, 1);
    ReadPhysicalDriveInfo::VisitFacts facts;
    ReadPhysicalDriveInfo::publishDriveState(*driveDevice_, identify.view(), facts);
    EXPECT_EQ(Attr(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(Attr(ATTR_NAME_QLM_SUPPORT), Schema::GetQlmDriveSupportText(1));

    identify.u8(1221, 0);
    // With the support code cleared, the transient-data attribute set on the drive beforehand
    // decides the status. The same facts and identify are reused from the first call.
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_TRANSIENT_DATA_DRIVE, ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE));
    ReadPhysicalDriveInfo::publishDriveState(*driveDevice_, identify.view(), facts);
    EXPECT_EQ(Attr(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_TRANSIENT_DATA_DRIVE);
}

TEST_F(DrivePublishers, TotalBlocksTakeTheLargeFieldOnlyWhenSupported)
{
    Identify identify;
    // The 4-byte field at offset 4 holds its maximum, 0xFFFFFFFF, and the 8-byte field at 122
    // holds a larger count. The two expectations show that the flag alone chooses which field
    // totalBlocks returns.
    identify.le(4, 0xFFFFFFFFu, 4).le(122, 0x123456789ull, 8);
    EXPECT_EQ(ReadPhysicalDriveInfo::totalBlocks(identify.view(), false), 0xFFFFFFFFull);
    EXPECT_EQ(ReadPhysicalDriveInfo::totalBlocks(identify.view(), true), 0x123456789ull);
}

TEST_F(DrivePublishers, RaidSuitabilityRules)
{
    struct Case {
        const char* label;
        uint8_t stateFlags;
        uint8_t support;
        uint16_t blockSize;
        const char* interfaceText;
        const char* smr;
        bool raid4K;
        bool unsupported;
    };
    // A drive with 4096-byte blocks is unsuitable without controller 4K RAID support, but only
    // when state bit 0 is set and the support code is zero. A host-managed shingled drive and an
    // NVMe SSD with support code 5 are unsuitable even with 512-byte blocks.
    const Case cases[] = {
        {"4K without 4K RAID", 1, 0, 4096, ATTR_VALUE_INTERFACE_SAS, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE, false, true},
        {"4K with 4K RAID", 1, 0, 4096, ATTR_VALUE_INTERFACE_SAS, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE, true, false},
        {"4K, state bit 0 clear", 2, 0, 4096, ATTR_VALUE_INTERFACE_SAS, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE, false, false},
        {"4K, support code set", 1, 3, 4096, ATTR_VALUE_INTERFACE_SAS, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE, false, false},
        {"shingled", 1, 0, 512, ATTR_VALUE_INTERFACE_SAS, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HM, false, true},
        {"NVMe without configuration", 1, 5, 512, ATTR_VALUE_INTERFACE_NVME_SSD, ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE, false, true},
    };
    for (const Case& c : cases) {
        // The drive type is reset to data and the controller's 4K flag removed before each case,
        // so each result comes only from that case's inputs.
        drive_->setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_TYPE, ATTR_VALUE_DRIVE_TYPE_DATA));
        controller_->removeAttribute(ATTR_NAME_4K_RAID_SUPPORTED);
        if (c.raid4K) OnController(ATTR_NAME_4K_RAID_SUPPORTED, "ATTR_VALUE_4K_RAID_SUPPORTED_TRUE");
        Identify identify;
        identify.u8(103, c.stateFlags).u8(1221, c.support).le(2, c.blockSize, 2);
        ReadPhysicalDriveInfo::VisitFacts facts;
        // The interface and shingled texts are taken from facts, where publishInterface would have
        // put them, not from the reply.
        facts.interfaceText = c.interfaceText;
        facts.smrText = c.smr;
        ReadPhysicalDriveInfo::publishRaidSuitability(*drive_, controller_, identify.view(), facts);
        EXPECT_EQ(Attr(ATTR_NAME_DRIVE_TYPE),
                  c.unsupported ? ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID : ATTR_VALUE_DRIVE_TYPE_DATA)
            << c.label;
    }
}

TEST_F(DrivePublishers, BootTargetMatchesEitherBootVolumeOnlyWithAPrimary)
{
    // The drive's unique id is the value compared with the controller's boot-volume attributes.
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_UNIQUE_ID, "ABC"));
    OnController(ATTR_NAME_BOOT_VOLUME_SECONDARY, "ABC");
    // A matching secondary alone marks nothing while the controller has no primary.
    ReadPhysicalDriveInfo::publishBootTarget(*drive_, controller_);
    EXPECT_FALSE(Has(ATTR_NAME_BOOT_TARGET));
    // Once a primary exists, even one that does not match, the matching secondary marks the drive
    // as a boot target.
    OnController(ATTR_NAME_BOOT_VOLUME_PRIMARY, "XYZ");
    ReadPhysicalDriveInfo::publishBootTarget(*drive_, controller_);
    EXPECT_EQ(Attr(ATTR_NAME_BOOT_TARGET), ATTR_VALUE_BOOT_TARGET_TRUE);
    drive_->removeAttribute(ATTR_NAME_BOOT_TARGET);
    // The attribute was removed first, so the check sees only this call; an empty controller
    // pointer publishes nothing.
    ReadPhysicalDriveInfo::publishBootTarget(*drive_, Core::DevicePtr());
    EXPECT_FALSE(Has(ATTR_NAME_BOOT_TARGET));
}

TEST_F(DrivePublishers, CapacityIdentityAndFirmwareFields)
{
    Identify identify;
    // Block size 512 with 2000000 total blocks gives 2000000 × 512 / 1024 = 1000000 KB. The 64
    // blocks at offset 8 give 64 × 512 / 1024 = 32 KB. With 3 at 1795 and block size 512, a native
    // size of 4096 is expected.
    identify.le(2, 512, 2).le(4, 2000000, 4).le(8, 64, 4).u8(1795, 3);
    // Model, serial and firmware come from the text fields at 12, 52 and 92 and are published as
    // stored.
    identify.text(12, "VENDOR  PRODUCT ").text(52, "SERIAL1").text(92, "ZVS4");
    // Speed 7149 is expected as 7100 here, and 7199 as 7200 on the second read. The other bytes
    // set the stamped flag, the SMART-error failure reason, two PHYs and the NCQ flags.
    identify.u8(101, 1).u8(102, 0x37).le(194, 2, 2).le(116, 7149, 4).u8(120, 1).u8(107, 0x40);
    // The 8 identifier bytes at 142 are published as 16 upper-case hex digits.
    identify.text(142, "\x50\x01\x02\x03\x04\x05\x06\x07");
    ReadPhysicalDriveInfo::VisitFacts facts;
    ReadPhysicalDriveInfo::publishCapacityAndIdentity(*drive_, controller_, identify.view(), facts);
    EXPECT_EQ(Attr(ATTR_NAME_RIS_BLOCKS), "64");
    EXPECT_EQ(Attr(ATTR_NAME_RIS_KB), "32");
    EXPECT_EQ(Attr(ATTR_NAME_BLOCK_SIZE), "512");
    EXPECT_EQ(Attr(ATTR_NAME_TOTAL_BLOCKS), "2000000");
    EXPECT_EQ(Attr(ATTR_NAME_TOTAL_KB), "1000000");
    EXPECT_EQ(Attr(ATTR_NAME_NATIVE_BLOCK_SIZE), "4096");
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_MODEL), "VENDOR  PRODUCT "); // not trimmed
    EXPECT_EQ(Attr(ATTR_NAME_SERIAL_NUMBER), "SERIAL1");
    EXPECT_EQ(Attr(ATTR_NAME_FIRMWARE_REVISION), "ZVS4");
    EXPECT_EQ(Attr(ATTR_NAME_WWID), "5001020304050607");
    EXPECT_EQ(Attr(ATTR_NAME_STAMPED), ATTR_VALUE_STAMPED_YES);
    EXPECT_EQ(Attr(ATTR_NAME_LAST_FAILURE_REASON), ATTR_VALUE_LAST_FAILURE_REASON_SMART_ERROR_REPORTED);
    EXPECT_EQ(Attr(ATTR_NAME_PHY_COUNT), "2");
    EXPECT_EQ(Attr(ATTR_NAME_ROTATIONAL_SPEED), "7100");
    EXPECT_EQ(Attr(ATTR_NAME_NCQ_CAPABLE), "ATTR_VALUE_NCQ_CAPABLE_TRUE");
    EXPECT_EQ(Attr(ATTR_NAME_NCQ_ENABLED), "ATTR_VALUE_NCQ_ENABLED_FALSE");
    // No minimum firmware is stored, and as in the empty-minimum rows of the next test, none is
    // published and no update is required.
    EXPECT_FALSE(Has(ATTR_NAME_MIN_GOOD_FIRMWARE_REVISION));
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_REQUIRES_FW_UPDATE), ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_FALSE);

    // An all-zero identifier leaves the previous value; speed 1 (solid
    // state) gives no rotational speed on a second read.
    Identify zero;
    zero.le(116, 7199, 4).u8(120, 2);
    // The same facts are passed again, and the zeros elsewhere in this reply must not overwrite
    // the identifier published by the first call.
    ReadPhysicalDriveInfo::publishCapacityAndIdentity(*drive_, controller_, zero.view(), facts);
    EXPECT_EQ(Attr(ATTR_NAME_WWID), "5001020304050607");
    EXPECT_EQ(Attr(ATTR_NAME_ROTATIONAL_SPEED), "7200");
}

TEST_F(DrivePublishers, MinimumGoodFirmwareComparesTrimmedTexts)
{
    struct Case {
        const char* model;
        const char* revision;
        const char* minimum;
        const char* expected;
        bool update;
    };
    // The revision is compared as text with the trimmed minimum. A lower revision sets update and
    // returns the minimum, an equal or higher one does not, and "ZVG" sorts below "ZVG6". With no
    // stored minimum, the first model returns nothing, while the second returns ZVG6 for revision
    // ZVG2 and nothing for ZVG4.
    const Case cases[] = {
        {"ATA     OTHER", "ZVG5", "ZVG6", "ZVG6", true},
        {"ATA     OTHER", "ZVG6", "ZVG6", "ZVG6", false},
        {"ATA     OTHER", "ZVG7", " ZVG6 ", "ZVG6", false},
        {"ATA     OTHER", "ZVG", "ZVG6", "ZVG6", true},
        {"ATA     OTHER", "ZVG1", "", "", false},
        {"ATA     VZ0480SATAG1", "ZVG2", "", "ZVG6", true},
        {"ATA     VZ0480SATAG1", "ZVG4", "", "", false},
    };
    for (const Case& c : cases) {
        Identify identify;
        // The model goes at 12, the revision at 92 and the stored minimum at 1764. An empty text
        // copies nothing and leaves its field zero.
        identify.text(12, c.model).text(92, c.revision).text(1764, c.minimum);
        // Starts false in every case, so a true result can only come from the call.
        bool update = false;
        EXPECT_EQ(ReadPhysicalDriveInfo::minimumGoodFirmware(identify.view(), update), c.expected) << c.revision;
        EXPECT_EQ(update, c.update) << c.revision;
    }
}

TEST_F(DrivePublishers, WriteBufferModesAreSetOrRemoved)
{
    Identify all;
    // The flags word at 1932 holds 0x3C, which sets every mode checked here. The second reply
    // holds only 0x08.
    all.le(1932, 0x3C, 4);
    ReadPhysicalDriveInfo::publishWriteBufferModes(*drive_, all.view());
    EXPECT_TRUE(Has(ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_D));
    Identify onlyE;
    onlyE.le(1932, 0x08, 4);
    // A second call on the same drive sets mode E and removes the modes the new reply lacks,
    // instead of keeping those set by the first call.
    ReadPhysicalDriveInfo::publishWriteBufferModes(*drive_, onlyE.view());
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_E), ATTR_VALUE_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_E_TRUE);
    EXPECT_FALSE(Has(ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_D));
    EXPECT_FALSE(Has(ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_7));
    EXPECT_FALSE(Has(ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_5));
}

TEST_F(DrivePublishers, UniqueIdIsUpperHexAndAZeroIdKeepsThePrevious)
{
    Identify identify;
    // The 16 bytes at 2015 include zero bytes and a trailing 0xFF. Each byte becomes two
    // upper-case hex digits, leading zero kept.
    identify.text(2015, std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF\x00\x00\x00\x00\x00\x00\x00\xFF", 16));
    ReadPhysicalDriveInfo::publishDriveUniqueId(*drive_, identify.view());
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_UNIQUE_ID), "0123456789ABCDEF00000000000000FF");
    // A fresh Identify has zero in all 16 bytes, and the id from the first call is expected to
    // stay.
    ReadPhysicalDriveInfo::publishDriveUniqueId(*drive_, Identify().view());
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_UNIQUE_ID), "0123456789ABCDEF00000000000000FF");
}

TEST_F(DrivePublishers, StatisticsSkipNotAvailableValues)
{
    // The statistics record is 512 bytes with its own offsets, not the identify layout, so it is
    // built here without Identify.
    std::vector<uint8_t> record(512, 0);
    auto put = [&record](std::size_t offset, uint64_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i) record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // The value 119 at offset 68 is expected to be published as "1" service hours.
    put(68, 119, 4);
    // A field filled with all ones for its width (0xFFFF, 0xFFFFFFFF or all 64 bits) is skipped as
    // not available. The predictive-failure count is the exception and is still published as
    // 4294967295.
    put(150, 0xFFFF, 2);
    put(112, ~0ull, 8);
    put(72, 12345, 8);
    put(208, 0xFFFFFFFF, 4);
    put(182, 0xFFFFFFFF, 4);
    ReadPhysicalDriveInfo::publishMnpFields(*drive_, Schema::ReplyBytes(record.data(), record.size()));
    EXPECT_EQ(Attr(ATTR_NAME_MNP_SERVICE_HOURS), "1");
    EXPECT_EQ(Attr(ATTR_NAME_MNP_SECTORS_READ), "12345");
    EXPECT_EQ(Attr(ATTR_NAME_MNP_PREDICTIVE_FAILURES), "4294967295"); // always published
    // A zero counter is published as "0"; only the all-ones value is skipped.
    EXPECT_EQ(Attr(ATTR_NAME_MNP_BAD_TARGET_ERRORS), "0");
    EXPECT_FALSE(Has(ATTR_NAME_MNP_DRQ_TIME_OUTS));
    EXPECT_FALSE(Has(ATTR_NAME_MNP_SEEK_COUNT));
    EXPECT_FALSE(Has(ATTR_NAME_MNP_HOT_PLUG_COUNT));

    // A short reply publishes only the fields it holds.
    Build(0, 0);
    // With 100 bytes, the 8-byte sectors-read field at 72..79 fits and is published, while fields
    // at 150 and beyond lie past the length.
    ReadPhysicalDriveInfo::publishMnpFields(*drive_, Schema::ReplyBytes(record.data(), 100));
    EXPECT_EQ(Attr(ATTR_NAME_MNP_SECTORS_READ), "12345");
    EXPECT_FALSE(Has(ATTR_NAME_MNP_PREDICTIVE_FAILURES));
    EXPECT_FALSE(Has(ATTR_NAME_MNP_SEEK_COUNT));
}

TEST_F(DrivePublishers, TemperaturesInRangeAndNotFromCiscoControllers)
{
    Identify identify;
    // A current temperature of 255 and a threshold of 0 are skipped, while a maximum of 60 is
    // published.
    identify.u8(1792, 255).u8(1793, 0).u8(1794, 60);
    ReadPhysicalDriveInfo::publishTemperatures(*drive_, controller_, identify.view());
    EXPECT_FALSE(Has(ATTR_NAME_CURRENT_TEMPERATURE));
    EXPECT_FALSE(Has(ATTR_NAME_TEMPERATURE_THRESHOLD));
    EXPECT_EQ(Attr(ATTR_NAME_MAXIMUM_TEMPERATURE), "60");

    // A fresh tree drops the maximum attribute from the first call before the vendor id is set.
    Build(0, 0);
    // With this vendor id, the current temperature and threshold are published but the maximum is
    // not, even though 60 is still at 1794 in the reused reply.
    OnController(ATTR_NAME_CONTROLLER_VENDOR_ID, "Cisco");
    identify.u8(1792, 35).u8(1793, 70);
    ReadPhysicalDriveInfo::publishTemperatures(*drive_, controller_, identify.view());
    EXPECT_EQ(Attr(ATTR_NAME_CURRENT_TEMPERATURE), "35");
    EXPECT_EQ(Attr(ATTR_NAME_TEMPERATURE_THRESHOLD), "70");
    EXPECT_FALSE(Has(ATTR_NAME_MAXIMUM_TEMPERATURE));
}

TEST_F(DrivePublishers, AuthenticationResults)
{
    struct Case {
        uint8_t drive;
        uint8_t carrier;
        const char* driveStatus;
        const char* carrierStatus;
    };
    // Drive byte 0x80 gives not-applicable with carrier 0 and OK with carrier 1. Drive 1 gives the
    // first fail result and 7 a plain fail. Carrier 1 is OK, 2 is no communication and 3 is fail.
    const Case cases[] = {
        {0x80, 0, ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK,
         ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK},
        {1, 3, ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT1, ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_FAIL},
        {0x80, 1, ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_OK, ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK},
        {7, 2, ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL, ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NO_COMMUNICATION},
    };
    // The controller's support attribute is set once, and each case then overwrites the same
    // drive's attributes.
    OnController(ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT, ATTR_VALUE_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT_TRUE);
    for (const Case& c : cases) {
        Identify identify;
        // The carrier application and bootloader versions at 1864 and 1865 are expected as the
        // decimal numbers "12" and "3" in every case.
        identify.u8(1862, c.drive).u8(1863, c.carrier).u8(1864, 12).u8(1865, 3);
        ReadPhysicalDriveInfo::publishAuthentication(*drive_, controller_, identify.view());
        EXPECT_EQ(Attr(ATTR_NAME_DRIVE_AUTHENTICATION_STATUS), c.driveStatus);
        EXPECT_EQ(Attr(ATTR_NAME_CARRIER_AUTHENTICATION_STATUS), c.carrierStatus);
        EXPECT_EQ(Attr(ATTR_NAME_CARRIER_APPLICATION_VERSION), "12");
        EXPECT_EQ(Attr(ATTR_NAME_CARRIER_BOOTLOADER_VERSION), "3");
    }
}

TEST_F(DrivePublishers, EncryptionKeyStateOnlyForEncryptedDrives)
{
    OnController(ATTR_NAME_ENCRYPTION_ENABLED, ATTR_VALUE_ENCRYPTION_ENABLED_TRUE);
    // A stale key-not-found value is set first, so the check shows the publisher removes it rather
    // than leaving it.
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND, "stale"));
    Identify identify;
    // The key name at 1868 is padded with spaces. The bytes at 1867 and 1938 are expected to give
    // volatile false and volatile backup true.
    identify.u8(1867, 0x14).text(1868, "  key one  ").u8(1938, 0x10);
    ReadPhysicalDriveInfo::publishEncryptionKeyState(*drive_, controller_, identify.view());
    EXPECT_FALSE(Has(ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND));
    EXPECT_FALSE(Has(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY));
    // With nothing at 1932, the drive is reported as not encrypted, and the key name is not
    // published even though its text is present.
    EXPECT_EQ(Attr(ATTR_NAME_ENCRYPTION_ENCRYPTED_DRIVE), ATTR_VALUE_ENCRYPTION_ENCRYPTED_DRIVE_FALSE);
    EXPECT_FALSE(Has(ATTR_NAME_ENCRYPTION_DRIVE_KEY_NAME));
    EXPECT_EQ(Attr(ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE), ATTR_VALUE_ENCRYPTION_DATA_KEYS_VOLATILE_FALSE);
    EXPECT_EQ(Attr(ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP), ATTR_VALUE_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP_TRUE);

    // With 0x02 in the flags word at 1932, bad key and save pending are expected to be set and the
    // key name published with its spaces trimmed.
    identify.le(1932, 0x02, 4);
    ReadPhysicalDriveInfo::publishEncryptionKeyState(*drive_, controller_, identify.view());
    EXPECT_EQ(Attr(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY), ATTR_VALUE_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING),
              ATTR_VALUE_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING_TRUE);
    EXPECT_FALSE(Has(ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK));
    EXPECT_EQ(Attr(ATTR_NAME_ENCRYPTION_DRIVE_KEY_NAME), "key one");
}

TEST_F(DrivePublishers, HostExposureByPortMode)
{
    struct Case {
        const char* label;
        bool mixedSupported;
        const char* controllerMode;
        uint8_t portMode;
        uint32_t flags;
        int32_t kind;
        bool exposed;
    };
    // An HBA-mode controller exposes the drive unless flag 0x80 is set. In array mode, flag 0x100
    // exposes it. With mixed mode supported, port mode 2 exposes a drive of kind 5 but not kind 0,
    // and port mode 7 exposes nothing even with 0x100.
    const Case cases[] = {
        {"HBA controller, no RIS", false, ATTR_VALUE_CONTROLLER_MODE_HBA, 0, 0, 0, true},
        {"HBA controller, RIS", false, ATTR_VALUE_CONTROLLER_MODE_HBA, 0, 0x80, 0, false},
        {"array, flag 8", false, "other", 0, 0x100, 0, true},
        {"array, nothing", false, "other", 0, 0, 5, false},
        {"mixed, data drive", true, "", 2, 0, 5, true},
        {"mixed, kind 0", true, "", 2, 0, 0, false},
        {"unknown mode", true, "", 7, 0x100, 5, false},
    };
    for (const Case& c : cases) {
        // Rebuilding with the case's kind resets the tree, so no controller attribute carries over
        // from the previous case.
        Build(0, c.kind);
        if (c.mixedSupported) OnController(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE);
        OnController(ATTR_NAME_CONTROLLER_MODE, c.controllerMode);
        Identify identify;
        identify.u8(1946, c.portMode).le(1932, c.flags, 4);
        ReadPhysicalDriveInfo::publishHostExposure(identify.view(), controller_, *driveDevice_);
        EXPECT_EQ(Attr(ATTR_NAME_DRIVE_EXPOSED_TO_OS),
                  c.exposed ? ATTR_VALUE_DRIVE_EXPOSED_TO_OS_TRUE : ATTR_VALUE_DRIVE_EXPOSED_TO_OS_FALSE)
            << c.label;
        // The masked-from-HBA attribute follows flag 0x80 alone in every case, whatever the mode.
        EXPECT_EQ(Attr(ATTR_NAME_MASKED_FROM_HBA_HAS_RIS), (c.flags & 0x80) ? ATTR_VALUE_MASKED_FROM_HBA_HAS_RIS_TRUE
                                                                             : ATTR_VALUE_MASKED_FROM_HBA_HAS_RIS_FALSE)
            << c.label;
    }
}

TEST_F(DrivePublishers, ConnectorPortsDecideTheHbaTypeAndDualDomain)
{
    OnController(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE);
    // Two HBA-mode ports numbered 1 and 2 are attached to the controller so the drive's connector
    // numbers can be matched against them.
    for (const char* number : {"1", "2"}) {
        Core::DevicePtr port(new Schema::Port(drivetest::Address(std::string("PORT") + number), 0));
        port->setAttribute(Core::AttributePair(ATTR_NAME_PORT_CONNECTION_NUMBER, number));
        port->setAttribute(Core::AttributePair(ATTR_NAME_PORT_MODE, ATTR_VALUE_PORT_MODE_HBA));
        controller_->AddDevice(port);
    }
    Identify identify;
    // Port mode 1 at 1946 is HBA. The bytes at 1947 and 1949 name ports 1 and 2, with 0xFF at 1948
    // and 1950. Reaching two different HBA ports is expected to give dual domain.
    identify.u8(1946, 1).u8(1947, 1).u8(1948, 0xFF).u8(1949, 2).u8(1950, 0xFF);
    ReadPhysicalDriveInfo::publishPortMode(*drive_, controller_, identify.view());
    EXPECT_EQ(Attr(ATTR_NAME_PORT_MODE), ATTR_VALUE_PORT_MODE_HBA);
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_CONNECTOR_PHY1), "255");
    // An HBA-mode drive on a mixed-mode controller is typed as an HBA-mode drive.
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_TYPE), ATTR_VALUE_DRIVE_TYPE_HBA_MODE);
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_PORTS_MATCH), ATTR_VALUE_DRIVE_PORTS_MATCH_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN), ATTR_VALUE_DRIVE_CONNECTOR_DUAL_DOMAIN_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR), ATTR_VALUE_DRIVE_ON_BOOT_CONNECTOR_FALSE);

    // An array-mode drive on HBA ports does not match; mode 7 compares nothing.
    identify.u8(1946, 0);
    // Only byte 1946 changes; the same two HBA ports stay attached.
    ReadPhysicalDriveInfo::publishPortMode(*drive_, controller_, identify.view());
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_PORTS_MATCH), ATTR_VALUE_DRIVE_PORTS_MATCH_FALSE);
    identify.u8(1946, 7);
    // The unknown mode publishes port mode unknown and reports the ports as matching.
    ReadPhysicalDriveInfo::publishPortMode(*drive_, controller_, identify.view());
    EXPECT_EQ(Attr(ATTR_NAME_PORT_MODE), ATTR_VALUE_PORT_MODE_UNKNOWN);
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_PORTS_MATCH), ATTR_VALUE_DRIVE_PORTS_MATCH_TRUE);
}

TEST_F(DrivePublishers, LocationNames)
{
    Identify identify;
    // The short port name is at 112, the box at 114 and the bay at 115, where 0xFF gives unknown.
    // The active path index is at 1738 and the long connector name at 1967.
    identify.text(112, "1I").u8(114, 2).u8(115, 0xFF).u8(1738, 2).text(1967, " CN2    ");
    ReadPhysicalDriveInfo::publishLocation(*drive_, controller_, identify.view());
    EXPECT_EQ(Attr(ATTR_NAME_PORT), "1I");
    EXPECT_EQ(Attr(ATTR_NAME_BOX), "2");
    EXPECT_EQ(Attr(ATTR_NAME_BAY), ATTR_VALUE_BAY_UNKNOWN);

    // Only after the controller reports long connector names is the trimmed long name used in
    // place of "1I".
    OnController(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED, "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE");
    ReadPhysicalDriveInfo::publishLocation(*drive_, controller_, identify.view());
    EXPECT_EQ(Attr(ATTR_NAME_PORT), "CN2");

    // An active path beyond the record falls back to the short name.
    identify.u8(1738, 200).text(112, "??");
    ReadPhysicalDriveInfo::publishLocation(*drive_, controller_, identify.view());
    EXPECT_EQ(Attr(ATTR_NAME_PORT), ATTR_VALUE_PORT_UNKNOWN);
}

TEST_F(DrivePublishers, MultipathListsTheActivePathFirst)
{
    OnController(ATTR_NAME_MULTI_PATH_SUPPORTED, ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE);
    Identify identify;
    // The byte 0x03 at 1736 is expected to list paths 0 and 1, 0x02 at 1737 to mark path 1 failed,
    // and 1738 to make path 1 active. All paths share bay 4 from 115.
    identify.u8(1736, 0x03).u8(1737, 0x02).u8(1738, 1).u8(115, 4);
    // Port names take two characters each from 1739, giving "1I" then "2I". Boxes take one byte
    // each from 1755.
    identify.text(1739, "1I2I").u8(1755, 1).u8(1756, 3);
    // The list puts the active path first, while the numbered path attributes below keep index
    // order.
    ReadPhysicalDriveInfo::publishMultipath(*drive_, controller_, identify.view());
    const Core::AttributeValue::List paths = drive_->getAttribute(ATTR_NAME_MULTI_DOMAIN_PATHS).toAttributeList();
    ASSERT_EQ(paths.size(), 2u);
    Core::AttributeValue::Map first = paths.front().toAttributeMap();
    EXPECT_EQ(first[ATTR_NAME_PORT].toString(), "2I");
    EXPECT_EQ(first[ATTR_NAME_BOX].toString(), "3");
    EXPECT_EQ(first[ATTR_NAME_BAY].toString(), "4");
    // The active path is also the failed one, so its entry reports path failure.
    EXPECT_EQ(first[ATTR_NAME_MULTI_DOMAIN_STATUS].toString(), ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE);
    EXPECT_EQ(first[ATTR_NAME_IS_PATH_ACTIVE].toString(), ATTR_VALUE_IS_PATH_ACTIVE_TRUE);
    Core::AttributeValue::Map second = paths.back().toAttributeMap();
    EXPECT_EQ(second[ATTR_NAME_PORT].toString(), "1I");
    EXPECT_EQ(second[ATTR_NAME_IS_PATH_ACTIVE].toString(), ATTR_VALUE_IS_PATH_ACTIVE_FALSE);
    EXPECT_EQ(Attr(ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS), "2");
    EXPECT_EQ(Attr(ATTR_NAME_MULTI_DOMAIN_PATH_ACTIVE_PATH), "1");
    EXPECT_EQ(Attr(ATTR_NAME_MULTI_DOMAIN_PATH_0), "1I:1:4");
    EXPECT_EQ(Attr(ATTR_NAME_MULTI_DOMAIN_PATH_1), "2I:3:4");
    // Reading the same reply, the drive as a whole is reported with path failure.
    ReadPhysicalDriveInfo::publishPathStatus(*drive_, identify.view());
    EXPECT_EQ(Attr(ATTR_NAME_MULTI_DOMAIN_STATUS), ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE);

    // A failed path that is not listed still counts, but names no path text.
    Build(0, 0);
    OnController(ATTR_NAME_MULTI_PATH_SUPPORTED, ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE);
    Identify failedOnly;
    // Only 0x04 is set at 1737, and nothing at 1736 lists a path.
    failedOnly.u8(1737, 0x04);
    ReadPhysicalDriveInfo::publishMultipath(*drive_, controller_, failedOnly.view());
    ReadPhysicalDriveInfo::publishPathStatus(*drive_, failedOnly.view());
    EXPECT_EQ(Attr(ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS), "1");
    EXPECT_FALSE(Has(ATTR_NAME_MULTI_DOMAIN_PATH_2));
    // Even though the total counts it, no drive-level path status is published for this reply.
    EXPECT_FALSE(Has(ATTR_NAME_MULTI_DOMAIN_STATUS));
}

} // namespace
