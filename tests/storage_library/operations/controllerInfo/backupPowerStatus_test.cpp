// Backup power and green backup attributes from crafted cache configuration
// status replies: the gate, the code tables, the packed fields and the erase
// of an earlier pass.
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/schema/arrayController.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Operations::ReadArrayControllerInfo;
using Bytes = std::vector<unsigned char>;

// Every attribute publishBackupPowerStatus may write. Each is seeded with "EARLIER", so a test can
// tell an erased or rewritten value from a stale one.
const char* const kGroup[] = {
    ATTR_NAME_BACKUP_POWER_STATUS,        ATTR_NAME_TOTAL_NUMBER_OF_BACKUPS,   ATTR_NAME_LAST_BACKUP_TIME,
    ATTR_NAME_LAST_RESTORE_TIME,          ATTR_NAME_GREEN_BACKUP_VERSION_MAJOR, ATTR_NAME_GREEN_BACKUP_VERSION_MINOR,
    ATTR_NAME_BACKUP_HARDWARE_ERROR,      ATTR_NAME_GREEN_BACKUP_PRESERVATION_ENABLE,
    ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET,
};

// A nullptr support leaves the gate attribute unset; any other text is stored as given.
Core::DevicePtr controllerWithSupport(const char* support)
{
    Core::DevicePtr controller(new Schema::ArrayController("address", 0, 1, 2, "C"));
    for (const char* name : kGroup) {
        controller->setAttribute(Core::AttributePair(name, "EARLIER"));
    }
    if (support != nullptr) {
        controller->setAttribute(Core::AttributePair(ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED, support));
    }
    return controller;
}

// A cache configuration status reply with the backup fields at their packed
// offsets.
Bytes cacheStatus(uint8_t status, uint16_t errorWord, uint8_t preservation)
{
    // 512 zero bytes with multi-byte fields stored low byte first. Status is at 232, the backup
    // count at 233–234 (0x012C = 300), the last backup time at 235–238 (0x12345678 → "305419896"),
    // and the restore time at 239–242 (0xFFFFFFFF → "4294967295", so it is read unsigned). The two
    // version bytes are at 243 and 244, the error word at 245–246, and the preservation byte at
    // 247.
    Bytes reply(512, 0);
    reply[232] = status;
    reply[233] = 0x2C; // 300 backups
    reply[234] = 0x01;
    reply[235] = 0x78; // 0x12345678
    reply[236] = 0x56;
    reply[237] = 0x34;
    reply[238] = 0x12;
    reply[239] = 0xFF; // 0xFFFFFFFF
    reply[240] = 0xFF;
    reply[241] = 0xFF;
    reply[242] = 0xFF;
    reply[243] = 2;
    reply[244] = 250;
    // Low byte of the error word first, as with the other fields.
    reply[245] = static_cast<unsigned char>(errorWord);
    reply[246] = static_cast<unsigned char>(errorWord >> 8);
    reply[247] = preservation;
    return reply;
}

// An unset gate and a FALSE gate both erase every attribute in the group, including the seeded
// "EARLIER" values.
TEST(BackupPowerStatus, WithoutSupportTheGroupIsErased)
{
    // The cast makes both elements const char*, so the braced list deduces one element type.
    for (const char* support : {static_cast<const char*>(nullptr), "ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_FALSE"}) {
        Core::DevicePtr controller = controllerWithSupport(support);
        ReadArrayControllerInfo::publishBackupPowerStatus(controller, cacheStatus(3, 0, 3));
        for (const char* name : kGroup) {
            EXPECT_FALSE(controller->hasAttribute(name)) << name;
        }
    }
}

// Status codes 3, 0, 7 and 1 give CHARGED, UNINITIALIZED, FAILURE and DISCONNECTED, and 9 gives
// the empty text. Error words 0, 6, 0x80, 0x100 and 0x8101 give NO_ERROR, REGION_ERROR,
// NAND_ERASE_ERROR, UNKNOWN_ERROR and NOT_RESPONDING. In the preservation byte, bit 0 drives
// ENABLE and bit 1 drives SET: 0x02 gives false/true, 0x01 gives true/false, and 3 gives both
// true.
TEST(BackupPowerStatus, FieldsAndCodeTables)
{
    struct Row {
        uint8_t status;
        uint16_t errorWord;
        uint8_t preservation;
        std::string statusText;
        std::string errorText;
        const char* enable;
        const char* set;
    };
    const Row rows[] = {
        {3, 0x0000, 0x02, ATTR_VALUE_BACKUP_POWER_STATUS_CHARGED, ATTR_VALUE_BACKUP_HARDWARE_ERROR_NO_ERROR,
         ATTR_VALUE_GREEN_BACKUP_PRESERVATION_ENABLE_FALSE, ATTR_VALUE_GREEN_BACKUP_PRESERVATION_SET_TRUE},
        {0, 0x0006, 0x01, ATTR_VALUE_BACKUP_POWER_STATUS_UNINITIALIZED, ATTR_VALUE_BACKUP_HARDWARE_ERROR_REGION_ERROR,
         ATTR_VALUE_GREEN_BACKUP_PRESERVATION_ENABLE_TRUE, ATTR_VALUE_GREEN_BACKUP_PRESERVATION_SET_FALSE},
        {7, 0x0080, 0x00, ATTR_VALUE_BACKUP_POWER_STATUS_FAILURE, ATTR_VALUE_BACKUP_HARDWARE_ERROR_NAND_ERASE_ERROR,
         ATTR_VALUE_GREEN_BACKUP_PRESERVATION_ENABLE_FALSE, ATTR_VALUE_GREEN_BACKUP_PRESERVATION_SET_FALSE},
        {9, 0x0100, 0x03, "", ATTR_VALUE_BACKUP_HARDWARE_ERROR_UNKNOWN_ERROR,
         ATTR_VALUE_GREEN_BACKUP_PRESERVATION_ENABLE_TRUE, ATTR_VALUE_GREEN_BACKUP_PRESERVATION_SET_TRUE},
        {1, 0x8101, 0x00, ATTR_VALUE_BACKUP_POWER_STATUS_DISCONNECTED,
         ATTR_VALUE_BACKUP_HARDWARE_ERROR_NOT_RESPONDING, ATTR_VALUE_GREEN_BACKUP_PRESERVATION_ENABLE_FALSE,
         ATTR_VALUE_GREEN_BACKUP_PRESERVATION_SET_FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.status));
        Core::DevicePtr controller =
            controllerWithSupport("ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_TRUE");
        ReadArrayControllerInfo::publishBackupPowerStatus(controller,
                                                          cacheStatus(row.status, row.errorWord, row.preservation));
        // An unknown status is stored as the empty text, not left out.
        EXPECT_TRUE(controller->hasAttribute(ATTR_NAME_BACKUP_POWER_STATUS));
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_BACKUP_POWER_STATUS), row.statusText);
        // cacheStatus fixes these fields, so they must read the same in every row.
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_TOTAL_NUMBER_OF_BACKUPS), "300");
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_LAST_BACKUP_TIME), "305419896");
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_LAST_RESTORE_TIME), "4294967295");
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_GREEN_BACKUP_VERSION_MAJOR), "2");
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_GREEN_BACKUP_VERSION_MINOR), "250");
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_BACKUP_HARDWARE_ERROR), row.errorText);
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_GREEN_BACKUP_PRESERVATION_ENABLE), row.enable);
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET), row.set);
    }
}

// The kept prefix must still be published, while every field with bytes past the cut is missing.
// The seeded "EARLIER" values are gone too, so the old group is cleared before writing.
TEST(BackupPowerStatus, AShortReplyLeavesTheFieldsItLacksAbsent)
{
    Core::DevicePtr controller = controllerWithSupport("ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_TRUE");
    Bytes reply = cacheStatus(3, 0, 3);
    // Keeps bytes 0–240. The last backup time (235–238) survives, but the restore time needs byte
    // 242, so it and every later field are cut.
    reply.resize(241); // up to the last backup time; the restore time is cut
    ReadArrayControllerInfo::publishBackupPowerStatus(controller, reply);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_BACKUP_POWER_STATUS), ATTR_VALUE_BACKUP_POWER_STATUS_CHARGED);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_LAST_BACKUP_TIME), "305419896");
    for (const char* name : {ATTR_NAME_LAST_RESTORE_TIME, ATTR_NAME_GREEN_BACKUP_VERSION_MAJOR,
                             ATTR_NAME_BACKUP_HARDWARE_ERROR, ATTR_NAME_GREEN_BACKUP_PRESERVATION_SET}) {
        EXPECT_FALSE(controller->hasAttribute(name)) << name;
    }
}

} // namespace
