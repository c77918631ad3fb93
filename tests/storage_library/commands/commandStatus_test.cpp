/*
 * Tests how SCSIStatus names a command outcome from CommandStatus's two process-wide tables. One
 * table holds records keyed by command status, SCSI status, sense key, ASC and ASCQ, where 0xFF
 * (0xFFFF for command status) matches any value. The other holds records keyed by low-level
 * transport status. StatusUnderTest writes status fields through the protected recording calls an
 * execution would use. The fixture copies both tables before each test and restores them
 * afterwards, so registrations made in one test never reach another.
 */
#include "storage_library/commands/commandStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets status fields directly, as an execution would.
class StatusUnderTest : public SCSIStatus {
public:
    void Set(uint16_t commandStatus, uint8_t scsiStatus, uint8_t key, uint8_t asc, uint8_t ascq)
    {
        // Clears earlier fields first, so a reused object carries nothing from its previous Set.
        resetStatus();
        recordDeviceStatus(commandStatus, scsiStatus);
        recordSense(key, asc, ascq);
    }
    void FailTransport(uint32_t error)
    {
        resetStatus();
        // Only the transport error is recorded, with no device status or sense.
        recordTransportFailure(error);
    }
};

// The tables are process-wide: every test leaves them as it found them.
class CommandStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tables are returned by reference (TearDown assigns through them), so these are full
        // copies taken before the test body runs.
        savedStatus = CommandStatus::statusTable();
        savedLowLevel = CommandStatus::lowLevelStatusTable();
    }
    void TearDown() override
    {
        CommandStatus::statusTable() = savedStatus;
        CommandStatus::lowLevelStatusTable() = savedLowLevel;
    }
    // The records the library's start-up registers.
    static void RegisterLibraryRecords()
    {
        // These use wildcard command status and ASCQ, so they match any command status and any
        // ASCQ, given SCSI status 2 and the stated key and ASC.
        CommandStatus::registerStatusName(0xFFFF, 2, 5, 0x24, 0xFF, "ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB");
        CommandStatus::registerStatusName(0xFFFF, 2, 5, 0x26, 0xFF,
                                          "ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST");
        CommandStatus::registerStatusName(0xFFFF, 2, 5, 0x2C, 0xFF, "ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR");
        // The repeated registration replaces the existing record instead of adding one: 4 built-in
        // records plus 3 distinct ones gives the 7 checked later.
        CommandStatus::registerStatusName(0xFFFF, 2, 5, 0x2C, 0xFF, "ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR");
    }

    CommandStatus::StatusTable savedStatus;
    CommandStatus::LowLevelStatusTable savedLowLevel;
};

TEST_F(CommandStatusTest, BuiltInRecordsInOrder)
{
    std::vector<std::string> names;
    std::vector<uint16_t> statuses;
    for (const auto& record : CommandStatus::statusTable()) {
        statuses.push_back(record.commandStatus);
        names.push_back(record.name);
    }
    // The extra parentheses are needed because the commas inside the braced list would otherwise
    // split the macro's arguments.
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 3, 4}), statuses);
    EXPECT_EQ((std::vector<std::string>{"ATTR_VALUE_STATUS_SUCCESS", "ATTR_VALUE_STATUS_SUCCESS",
                                        "ATTR_VALUE_STATUS_SUCCESS", "ATTR_VALUE_STATUS_FAILURE"}),
              names);
    ASSERT_EQ(2u, CommandStatus::lowLevelStatusTable().size());
    EXPECT_EQ(170u, CommandStatus::lowLevelStatusTable().back().lowLevelStatus);
}

// `hasName` false means no record matched and `name` is the default FAILURE string.
struct NameCase {
    uint16_t commandStatus;
    uint8_t scsiStatus;
    uint8_t key;
    uint8_t asc;
    uint8_t ascq;
    bool hasName;
    const char* name;
};

TEST_F(CommandStatusTest, NamesOfDeliveredCommands)
{
    RegisterLibraryRecords();
    // Records are tried in table order and the first match wins. Example: {4,2,5,0x2C,0} matches
    // both built-in record 4 and the flash-error record, and record 4 comes earlier, so FAILURE
    // with hasName true. {2,2,3,0x11,0} finds no record, so the underrun record does not apply
    // under CHECK CONDITION.
    const NameCase cases[] = {
        {0, 0, 0, 0, 0, true, "ATTR_VALUE_STATUS_SUCCESS"},
        {2, 0, 0, 0, 0, true, "ATTR_VALUE_STATUS_SUCCESS"},      // underrun with GOOD
        {3, 0, 0, 0, 0, true, "ATTR_VALUE_STATUS_SUCCESS"},      // overrun with GOOD
        {2, 2, 3, 0x11, 0, false, "ATTR_VALUE_STATUS_FAILURE"},  // underrun with CHECK CONDITION
        {3, 2, 5, 0x24, 0, true, "ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB"}, // overrun: the sense names it
        {4, 2, 5, 0x2C, 0, true, "ATTR_VALUE_STATUS_FAILURE"},   // record 4 stands first
        {1, 0, 0, 0, 0, false, "ATTR_VALUE_STATUS_FAILURE"},     // no record: default
        {0, 2, 5, 0x2C, 0, true, "ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR"},
        {0, 2, 5, 0x24, 0x7F, true, "ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB"},
        {0, 2, 5, 0x26, 0, true, "ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST"},
        {0, 2, 5, 0x20, 0, false, "ATTR_VALUE_STATUS_FAILURE"},
        {0, 2, 6, 0x24, 0, false, "ATTR_VALUE_STATUS_FAILURE"},
        {0, 2, 5, 0xFF, 0, false, "ATTR_VALUE_STATUS_FAILURE"}, // a wildcard value is never matched exactly
    };
    for (const auto& c : cases) {
        StatusUnderTest status;
        status.Set(c.commandStatus, c.scsiStatus, c.key, c.asc, c.ascq);
        SCOPED_TRACE(::testing::Message() << "command status " << c.commandStatus << " key " << int(c.key)
                                          << " asc " << int(c.asc));
        // Checked separately because a matched FAILURE record and the unmatched default give the
        // same string.
        EXPECT_EQ(c.hasName, status.hasStatusName());
        EXPECT_STREQ(c.name, status.getStatusName());
    }
}

TEST_F(CommandStatusTest, NamesOfTransportFailures)
{
    StatusUnderTest status;
    // Both errors get the communication-error name before 5 has a record of its own.
    for (uint32_t error : {170u, 5u}) {
        status.FailTransport(error);
        EXPECT_TRUE(status.hasStatusName());
        EXPECT_STREQ("ATTR_VALUE_STATUS_COMMUNICATION_ERROR", status.getStatusName());
        EXPECT_EQ(error, status.getLowLevelStatus());
    }
    CommandStatus::registerLowLevelStatusName(5, "ATTR_VALUE_STATUS_ACCESS_DENIED");
    status.FailTransport(5);
    EXPECT_STREQ("ATTR_VALUE_STATUS_ACCESS_DENIED", status.getStatusName());
    // The name is looked up at call time, so unregistering changes it without recording the
    // failure again.
    CommandStatus::unregisterLowLevelStatusName(5);
    EXPECT_STREQ("ATTR_VALUE_STATUS_COMMUNICATION_ERROR", status.getStatusName());
}

TEST_F(CommandStatusTest, RegisteringAnExistingKeyMovesItToTheEnd)
{
    RegisterLibraryRecords();
    ASSERT_EQ(7u, CommandStatus::statusTable().size()); // the flash-error record is held once
    // This key matches built-in record 4, so the table size stays 7 and the record moves to the
    // end with the new name.
    CommandStatus::registerStatusName(4, 0xFF, 0xFF, 0xFF, 0xFF, "ATTR_VALUE_STATUS_OTHER");
    EXPECT_EQ(7u, CommandStatus::statusTable().size());
    EXPECT_STREQ("ATTR_VALUE_STATUS_OTHER", CommandStatus::statusTable().back().name);

    // Records registered earlier that also match command status 4 now win.
    StatusUnderTest status;
    // The flash-error record now comes before record 4 and matches first; with no sense to match,
    // record 4 still applies below.
    status.Set(4, 2, 5, 0x2C, 0);
    EXPECT_STREQ("ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR", status.getStatusName());
    status.Set(4, 0, 0, 0, 0);
    EXPECT_STREQ("ATTR_VALUE_STATUS_OTHER", status.getStatusName());
}

TEST_F(CommandStatusTest, UnregisteringAMissingKeyChangesNothing)
{
    // Neither key exists, so both calls leave the tables unchanged.
    CommandStatus::unregisterStatusName(9, 9, 9, 9, 9);
    CommandStatus::unregisterLowLevelStatusName(12345);
    EXPECT_EQ(4u, CommandStatus::statusTable().size());
    EXPECT_EQ(2u, CommandStatus::lowLevelStatusTable().size());
    // This is built-in record 4's key, so one record goes (4 to 3). TearDown restores it.
    CommandStatus::unregisterStatusName(4, 0xFF, 0xFF, 0xFF, 0xFF);
    EXPECT_EQ(3u, CommandStatus::statusTable().size());
}

} // namespace
