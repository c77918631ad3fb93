// The logical-drive read's own steps: the erase progress of an erase-state
// reply, the split-mirror type, the boot target, and a visit whose
// configuration read fails.
#include "configTree.h"

#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <vector>

namespace ldconfig {
namespace {

using Operations::ReadLogicalDriveInfo;

// An erase-state reply whose logical-drive words (count of them) sit at the
// position given, valid by the header length.
Reply EraseState(uint16_t drive, uint16_t entry, uint32_t headerLength = 32, uint16_t count = 8,
                 uint32_t position = 64)
{
    // A 128-byte reply with the header length at byte 16, the words' position at byte 4 and the
    // word count at byte 10, all little-endian.
    Reply r(128);
    r.le(16, headerLength, 4).le(4, position, 4).le(10, count, 2);
    // The drive's two-byte word at position + 2 × drive is written only if it fits. For example,
    // drive 3 at position 124 needs bytes 130 and 131 of 128, so it is left out.
    if (position + 2u * drive + 2 <= r.bytes.size()) r.le(position + 2u * drive, entry, 2);
    return r;
}

class ReadLogicalDriveSteps : public ConfigTree {};

TEST_F(ReadLogicalDriveSteps, EraseEntryGivesStatusPatternAndPercent)
{
    struct Row {
        const char* name;
        Reply reply;
        Expected expected;
    };
    // Where a percent is given, it equals the entry's high byte: 0x25 is 37, 0x7F is 127 and 0x01
    // is 1. The completed row, and code 6 read as erasing, expect no pattern.
    const Row rows[] = {
        {"queued, pattern 3, 37 %", EraseState(0, 0x2541),
         {{ATTR_NAME_ERASE_STATUS, ATTR_VALUE_ERASE_STATUS_QUEUED_FOR_ERASE},
          {ATTR_NAME_ERASE_PATTERN, ATTR_VALUE_ERASE_PATTERN_3},
          {ATTR_NAME_ERASE_PERCENT_COMPLETE, "37"}}},
        {"completed", EraseState(0, 0x0003),
         {{ATTR_NAME_ERASE_STATUS, ATTR_VALUE_ERASE_STATUS_COMPLETED},
          {ATTR_NAME_ERASE_PATTERN, nullptr},
          {ATTR_NAME_ERASE_PERCENT_COMPLETE, nullptr}}},
        {"erasing, pattern code 7", EraseState(0, 0x7FE2),
         {{ATTR_NAME_ERASE_STATUS, ATTR_VALUE_ERASE_STATUS_ERASING},
          {ATTR_NAME_ERASE_PATTERN, ATTR_VALUE_ERASE_PATTERN_2},
          {ATTR_NAME_ERASE_PERCENT_COMPLETE, "127"}}},
        {"restricted sanitize", EraseState(0, 0x0182),
         {{ATTR_NAME_ERASE_PATTERN, ATTR_VALUE_ERASE_RESTRICTED_SANITIZE}, {ATTR_NAME_ERASE_PERCENT_COMPLETE, "1"}}},
        {"unrestricted sanitize", EraseState(0, 0x00A2),
         {{ATTR_NAME_ERASE_PATTERN, ATTR_VALUE_ERASE_UNRESTRICTED_SANITIZE}}},
        {"unmap", EraseState(0, 0x00C2), {{ATTR_NAME_ERASE_PATTERN, ATTR_VALUE_ERASE_UNMAP}}},
        {"failed", EraseState(0, 0x0004), {{ATTR_NAME_ERASE_STATUS, ATTR_VALUE_ERASE_STATUS_FAILED}}},
        {"aborted", EraseState(0, 0x0005), {{ATTR_NAME_ERASE_STATUS, ATTR_VALUE_ERASE_STATUS_ABORTED}}},
        {"code 6 reads as erasing", EraseState(0, 0x0006),
         {{ATTR_NAME_ERASE_STATUS, ATTR_VALUE_ERASE_STATUS_ERASING}, {ATTR_NAME_ERASE_PATTERN, nullptr}}},
    };
    for (const Row& row : rows) {
        // A fresh tree for each row, so attributes published by one row cannot satisfy the next
        // row's expectations, above all the nullptr ones that require absence.
        Build(0, 0);
        ReadLogicalDriveInfo::publishEraseProgress(*drive_, row.reply.view());
        ExpectAttributes(*drive_, row.expected, row.name);
    }
}

TEST_F(ReadLogicalDriveSteps, EraseStateWithoutTheDrivesEntryPublishesNothing)
{
    struct Row {
        const char* name;
        uint16_t drive;
        Reply reply;
        std::size_t received;
    };
    // Each row breaks one condition for reading the drive's word. Header length 4 leaves no room
    // for the words; drive 8 equals the count of 8; position 124 puts drive 3's word past the 128
    // bytes; position 0x10000 lies past the reply; and 12 received bytes end before the header
    // length at byte 16.
    const Row rows[] = {
        {"no logical-drive words", 0, EraseState(0, 0x0002, 4), 128},
        {"number beyond the count", 8, EraseState(8, 0x0002, 32, 8), 128},
        {"words beyond the reply", 3, EraseState(3, 0x0002, 32, 8, 124), 128},
        {"position beyond the reply", 0, EraseState(0, 0x0002, 32, 8, 0x10000), 128},
        {"header cut off", 0, EraseState(0, 0x0002), 12},
    };
    for (const Row& row : rows) {
        // The drive number comes from Build, and the reply is cut to the received length as a
        // short transfer would be.
        Build(row.drive, 0);
        ReadLogicalDriveInfo::publishEraseProgress(*drive_, Schema::ReplyBytes(row.reply.bytes.data(), row.received));
        EXPECT_FALSE(Has(ATTR_NAME_ERASE_STATUS)) << row.name;
    }
}

TEST_F(ReadLogicalDriveSteps, SplitMirrorTypeFromTheFlagsAndTheOtherHalf)
{
    // The other half of a split mirror: the same volume as this drive.
    const auto half = [](const char* hidden, bool backup, const char* status) {
        Core::DevicePtr other(new Schema::LogicalDrive(5, "other"));
        const std::pair<const char*, const char*> same[] = {
            {ATTR_NAME_SIGNATURE, "2"}, {ATTR_NAME_SIGNATURE_OTHER, "1"}, {ATTR_NAME_RAID, ATTR_VALUE_RAID_0},
            {ATTR_NAME_TOTAL_BLOCKS, "100"}, {ATTR_NAME_STRIPE_SIZE, "512"}, {ATTR_NAME_SECTORS, "32"},
            {ATTR_NAME_ARRAY_ACCELERATOR, ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED}, {ATTR_NAME_DATA_OFFSET, "0"},
            {ATTR_NAME_IS_VOLUME_HIDDEN, hidden}, {ATTR_NAME_STATUS, status}};
        for (const auto& [name, value] : same) other->setAttribute(Core::AttributePair(name, value));
        if (backup) other->setAttribute(Core::AttributePair(ATTR_NAME_BACKUP_TIMESTAMP, "2019-08-25 03:15"));
        return other;
    };
    const char* kTrue = ATTR_VALUE_IS_VOLUME_HIDDEN_TRUE;
    const char* kFalse = ATTR_VALUE_IS_VOLUME_HIDDEN_FALSE;
    const char* kOk = ATTR_VALUE_STATUS_OK;
    struct Row {
        const char* name;
        uint8_t flags87;
        bool signatures;
        Core::DevicePtr other;
        const char* expected;
    };
    // Rows vary byte 87 of the configuration reply, whether this drive has signatures, and the
    // partner. With flags 0x06 the drive is a cache drive. With 0x02 the backup is an orphan when
    // the partner failed, has a backup timestamp or is missing. With 0x00 it is the primary only
    // when the partner is hidden and has a backup.
    const Row rows[] = {
        {"SSD cache drive", 0x06, true, half(kTrue, true, kOk), ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE},
        {"no signatures", 0x02, false, half(kFalse, false, kOk), ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA},
        {"hidden, partner in use", 0x02, true, half(kFalse, false, kOk),
         ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP},
        {"hidden, partner failed", 0x02, true, half(kFalse, false, ATTR_VALUE_STATUS_FAILED),
         ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN},
        {"hidden, partner has a backup", 0x02, true, half(kFalse, true, kOk),
         ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN},
        {"hidden, no partner", 0x02, true, Core::DevicePtr(),
         ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN},
        {"shown, partner is the hidden backup", 0x00, true, half(kTrue, true, kOk),
         ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_PRIMARY},
        {"shown, partner hidden without backup", 0x00, true, half(kTrue, false, kOk),
         ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA},
        {"shown, no partner", 0x00, true, Core::DevicePtr(), ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA},
    };
    for (const Row& row : rows) {
        Build(0, 0);
        const std::pair<const char*, const char*> mine[] = {
            {ATTR_NAME_RAID, ATTR_VALUE_RAID_0}, {ATTR_NAME_TOTAL_BLOCKS, "100"}, {ATTR_NAME_STRIPE_SIZE, "512"},
            {ATTR_NAME_SECTORS, "32"}, {ATTR_NAME_ARRAY_ACCELERATOR, ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED},
            {ATTR_NAME_DATA_OFFSET, "0"}};
        for (const auto& [name, value] : mine) OnDrive(name, value);
        // Without both signatures the drive reads as a data drive, even with flags 0x02 and a
        // matching partner.
        if (row.signatures) {
            OnDrive(ATTR_NAME_SIGNATURE, "1");
            OnDrive(ATTR_NAME_SIGNATURE_OTHER, "2");
        }
        // Every other configuration byte stays zero; only byte 87 differs between rows.
        Reply config;
        config.u8(87, row.flags87);
        EXPECT_EQ(ReadLogicalDriveInfo::logicalDriveTypeText(*drive_, config.view(), controller_, row.other),
                  row.expected)
            << row.name;
    }
}

TEST_F(ReadLogicalDriveSteps, BootTargetWhenTheIdentifierIsABootVolume)
{
    struct Row {
        const char* primary;    // nullptr: absent
        const char* secondary;  // nullptr: absent
        const char* identifier; // nullptr: absent
        bool success;
        bool target;
    };
    // A drive is a boot target only when the read succeeded, a primary boot volume is set, and the
    // identifier equals the primary or the secondary. A secondary alone, a missing or different
    // identifier, or a failed result all leave it unset.
    const Row rows[] = {
        {"AA", nullptr, "AA", true, true},
        {"AA", "BB", "BB", true, true},
        {"AA", nullptr, nullptr, true, false},
        {"AA", nullptr, "CC", true, false},
        {nullptr, "BB", "BB", true, false},
        {"AA", nullptr, "AA", false, false},
    };
    for (const Row& row : rows) {
        Build(0, 0);
        if (row.primary != nullptr) OnController(ATTR_NAME_BOOT_VOLUME_PRIMARY, row.primary);
        if (row.secondary != nullptr) OnController(ATTR_NAME_BOOT_VOLUME_SECONDARY, row.secondary);
        if (row.identifier != nullptr) OnDrive(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, row.identifier);
        const Core::OperationReturn result(row.success ? ATTR_VALUE_STATUS_SUCCESS : ATTR_VALUE_STATUS_FAILURE);
        ReadLogicalDriveInfo::publishBootTarget(*drive_, result);
        EXPECT_EQ(Attr(ATTR_NAME_BOOT_TARGET), row.target ? ATTR_VALUE_BOOT_TARGET_TRUE : "")
            << (row.identifier != nullptr ? row.identifier : "none");
    }
}

// The controller's BMIC reads for the logical drive, in order.
std::vector<uint8_t> BmicReads()
{
    // Keeps the SCSI commands to ctrl0 whose first byte is 0x26 and which are longer than 9 bytes,
    // recording byte 6 of each in send order.
    std::vector<uint8_t> out;
    for (const auto& record : sim::Machine::Current().Storage().Find("ctrl0")->Commands()) {
        if (record.kind == "scsi" && record.bytes.size() > 9 && record.bytes[0] == 0x26) out.push_back(record.bytes[6]);
    }
    return out;
}

TEST_F(ReadLogicalDriveSteps, TheVisitSendsItsCommandsInOrder)
{
    // On the default fixture tree, the visit succeeds and reads from the simulated controller.
    ReadLogicalDriveInfo operation;
    EXPECT_TRUE(operation.visit(*driveDevice_).isSuccess());
    // Configuration (with identify and cache status), status, surface.
    EXPECT_EQ(BmicReads(), (std::vector<uint8_t>{0x50, 0x10, 0xC1, 0x12, 0x70}));
    EXPECT_EQ(Attr(ATTR_NAME_RAID), ATTR_VALUE_RAID_1);
    EXPECT_FALSE(Has(ATTR_NAME_ERASE_STATUS));
}

TEST_F(ReadLogicalDriveSteps, AFailedConfigurationReadEndsTheVisit)
{
    // The fault makes ctrl0 answer read 0x50, the configuration read, with a check condition of
    // sense key 5 and ASC 0x24.
    UseOverlay({{"faults", {{{"device", "ctrl0"}, {"bmic", 0x50}, {"check_condition", {{"key", 5}, {"asc", 0x24}}}}}}});
    OnController(ATTR_NAME_BOOT_VOLUME_PRIMARY, "AA");
    OnDrive(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "AA");
    // Stale values set before the visit show which attributes the visit clears even when it fails.
    for (const char* name : {ATTR_NAME_BOOT_TARGET, ATTR_NAME_ERASE_STATUS, ATTR_NAME_BACKUP_TIMESTAMP}) {
        OnDrive(name, "stale");
    }
    ReadLogicalDriveInfo operation;
    const Core::OperationReturn result = operation.visit(*driveDevice_);
    EXPECT_FALSE(result.isSuccess());
    // The sense key of the failed command is carried in the returned result as text.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_SENSE_KEY), "5");
    // Boot target, erase status and backup timestamp are cleared despite the failure, and no RAID
    // level or array accelerator is published.
    ExpectAttributes(*drive_, {{ATTR_NAME_BOOT_TARGET, nullptr},
                               {ATTR_NAME_ERASE_STATUS, nullptr},
                               {ATTR_NAME_BACKUP_TIMESTAMP, nullptr},
                               {ATTR_NAME_RAID, nullptr},
                               {ATTR_NAME_ARRAY_ACCELERATOR, nullptr}});
    // Nothing after the configuration read was sent.
    EXPECT_EQ(BmicReads(), (std::vector<uint8_t>{0x50}));
}

} // namespace
} // namespace ldconfig
