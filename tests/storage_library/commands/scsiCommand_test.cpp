/*
 * Checks the behaviour shared by ScsiCommand: a fully zeroed request after construction, and an
 * execute that sets the command's timeout and a zeroed 32-byte sense buffer the command owns
 * before sending. Each execution's outcome is judged from the scripted reply: a low-level
 * transport failure records only that status, and a check condition is decoded from fixed or
 * descriptor sense, limited by the reported sense length. Every new execution clears what the last
 * one left. TestUnitReadyCommand supplies a minimal no-data CDB, and RetryingCommand swaps in the
 * retrying send, whose resends and sleeps are counted on a virtual clock.
 */
#include "storage_library/commands/scsiCommand.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "tests/storage_library/commands/scriptedScsiDevice.h"

namespace {

using Interface::SysMod::Command::EnTransferDirection;
using testing_support::FixedSense;
using testing_support::ScriptedReply;
using testing_support::ScriptedScsiDevice;

// A command with a fixed CDB, as the library's own commands build one.
class TestUnitReadyCommand : public ScsiCommand {
public:
    TestUnitReadyCommand()
    {
        // The request points into the member array, so it is valid only while the command lives;
        // six zero bytes form the TEST UNIT READY CDB.
        getRequest().cdb = cdb;
        getRequest().cdbLength = sizeof(cdb);
        getRequest().direction = EnTransferDirection::None;
    }

private:
    unsigned char cdb[6] = {0, 0, 0, 0, 0, 0};
};

TEST(ScsiCommandTest, ConstructionZeroesEverything)
{
    ScsiCommand command;
    const auto& request = command.getRequest();
    // Compares raw bytes, so pointers, lengths and padding must all start at zero, not just the
    // named fields.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&request);
    for (size_t i = 0; i < sizeof(request); ++i) {
        ASSERT_EQ(0, bytes[i]) << "request byte " << i;
    }
    EXPECT_FALSE(command.getNoCacheStore());
    EXPECT_FALSE(command.getBypassReadCache());
    // The timeout stays 0 until setTimeout.
    EXPECT_EQ(0u, command.getTimeout());
    command.setNoCacheStore(true);
    command.setBypassReadCache(true);
    EXPECT_TRUE(command.getNoCacheStore());
    EXPECT_TRUE(command.getBypassReadCache());
}

TEST(ScsiCommandTest, ExecutionPreparesSenseAndTimeoutBeforeTheSend)
{
    ScriptedScsiDevice device;
    TestUnitReadyCommand command;
    command.setTimeout(45);
    ASSERT_TRUE(command.execute(device));
    ASSERT_EQ(1u, device.sends.size());
    EXPECT_EQ(45u, device.sends[0].timeout);
    // Each send gets the command's own 32-byte sense buffer, zeroed first, plus the timeout set
    // beforehand.
    EXPECT_EQ(32u, device.sends[0].senseCapacity);
    EXPECT_TRUE(device.sends[0].senseZeroed);
    EXPECT_EQ(command.getSenseData(), device.sends[0].senseBuffer);
    EXPECT_TRUE(command.transportDelivered());
    EXPECT_EQ(0u, command.getScsiStatus());
    EXPECT_STREQ("ATTR_VALUE_STATUS_SUCCESS", command.getStatusName());
}

TEST(ScsiCommandTest, CleanStatusTakesTheResultOfTheSend)
{
    ScriptedScsiDevice device;
    // The device answers without delivering; execute fails, yet a status name exists and reads
    // success.
    device.fallback.sent = false;
    TestUnitReadyCommand command;
    EXPECT_FALSE(command.execute(device));
    EXPECT_TRUE(command.hasStatusName());
    EXPECT_STREQ("ATTR_VALUE_STATUS_SUCCESS", command.getStatusName());
}

TEST(ScsiCommandTest, TransportFailureRecordsOnlyTheLowLevelStatus)
{
    ScriptedScsiDevice device;
    ScriptedReply reply = ScriptedReply::CheckCondition(FixedSense(5, 0x24, 0));
    // A check condition and command status 2 ride along with a non-zero low-level status. Only the
    // low-level 170 is kept, the rest read as 0, and the name is communication error.
    reply.lowLevelStatus = 170;
    reply.commandStatus = 2;
    device.replies.push_back(reply);
    TestUnitReadyCommand command;
    EXPECT_FALSE(command.execute(device));
    EXPECT_FALSE(command.transportDelivered());
    EXPECT_EQ(170u, command.getLowLevelStatus());
    EXPECT_EQ(0u, command.getScsiStatus());
    EXPECT_EQ(0u, command.getCommandStatus());
    EXPECT_EQ(0, command.senseKey());
    EXPECT_STREQ("ATTR_VALUE_STATUS_COMMUNICATION_ERROR", command.getStatusName());
}

TEST(ScsiCommandTest, FixedFormatSenseIsDecoded)
{
    ScriptedScsiDevice device;
    auto sense = FixedSense(5, 0x24, 0);
    // Bytes 15-17 of fixed-format sense are the sense-key-specific field; the length expected
    // below, 18, runs through byte 17.
    sense[15] = 0xCF;
    sense[16] = 0x00;
    sense[17] = 0x02;
    device.replies.push_back(ScriptedReply::CheckCondition(sense));
    TestUnitReadyCommand command;
    EXPECT_FALSE(command.execute(device));
    EXPECT_EQ(2u, command.getScsiStatus());
    EXPECT_EQ(5, command.senseKey());
    EXPECT_EQ(0x24, command.asc());
    EXPECT_EQ(0, command.ascq());
    EXPECT_EQ(0xCF, command.senseKeySpecific(0));
    EXPECT_EQ(0x00, command.senseKeySpecific(1));
    EXPECT_EQ(0x02, command.senseKeySpecific(2));
    EXPECT_EQ(18u, command.getSenseDataLength());
}

TEST(ScsiCommandTest, DescriptorFormatSenseIsDecoded)
{
    ScriptedScsiDevice device;
    // Response code 72h, key 3, ASC 11h, ASCQ 04h; one sense-key-specific descriptor.
    std::vector<uint8_t> sense = {0x72, 0x03, 0x11, 0x04, 0, 0, 0, 8, 0x02, 0x06, 0, 0, 0x80, 0x12, 0x34, 0};
    device.replies.push_back(ScriptedReply::CheckCondition(sense));
    TestUnitReadyCommand command;
    EXPECT_FALSE(command.execute(device));
    EXPECT_EQ(3, command.senseKey());
    EXPECT_EQ(0x11, command.asc());
    EXPECT_EQ(0x04, command.ascq());
    EXPECT_EQ(0x80, command.senseKeySpecific(0));
    EXPECT_EQ(0x12, command.senseKeySpecific(1));
    EXPECT_EQ(0x34, command.senseKeySpecific(2));
}

TEST(ScsiCommandTest, UnderrunAndOverrunCountAsSuccessOnlyWithGoodStatus)
{
    struct Case {
        uint16_t commandStatus;
        bool checkCondition;
        bool succeeds;
        const char* name;
    };
    const Case cases[] = {
        {2, false, true, "ATTR_VALUE_STATUS_SUCCESS"},
        {3, false, true, "ATTR_VALUE_STATUS_SUCCESS"},
        {2, true, false, "ATTR_VALUE_STATUS_FAILURE"},
        {3, true, false, "ATTR_VALUE_STATUS_FAILURE"},
    };
    for (const Case& c : cases) {
        // Command status 2 or 3 without a check condition counts as success; with one, the
        // execution fails, but the command status is still reported.
        SCOPED_TRACE(::testing::Message() << "command status " << c.commandStatus << " check condition "
                                          << c.checkCondition);
        ScriptedScsiDevice device;
        ScriptedReply reply = c.checkCondition ? ScriptedReply::CheckCondition(FixedSense(3, 0x11, 0)) : ScriptedReply();
        reply.commandStatus = c.commandStatus;
        device.replies.push_back(reply);
        TestUnitReadyCommand command;
        EXPECT_EQ(command.execute(device), c.succeeds);
        EXPECT_EQ(c.commandStatus, command.getCommandStatus());
        EXPECT_EQ(c.checkCondition ? 2u : 0u, command.getScsiStatus());
        EXPECT_STREQ(c.name, command.getStatusName());
    }
}

TEST(ScsiCommandTest, SenseBytesNotReturnedAreNotRead)
{
    struct Case {
        uint32_t reported;
        uint8_t key, asc, ascq;
    };
    // The transport copies 18 bytes but reports fewer: only those count.
    const Case cases[] = {
        {1, 0, 0, 0},    // a length of 1 decodes nothing
        {8, 5, 0, 0},    // key only
        {13, 5, 0x24, 0},
        {14, 5, 0x24, 0x01},
        {200, 5, 0x24, 0x01}, // more than the buffer: read up to its end only
    };
    for (const auto& c : cases) {
        ScriptedScsiDevice device;
        ScriptedReply reply = ScriptedReply::CheckCondition(FixedSense(5, 0x24, 0x01));
        // Fixed sense puts the key in byte 2, the ASC in byte 12 and the ASCQ in byte 13. A length
        // of 8 reaches only the key, 13 adds the ASC, 14 the ASCQ, and 1 reaches none.
        reply.reportedSenseLength = c.reported;
        device.replies.push_back(reply);
        TestUnitReadyCommand command;
        command.execute(device);
        SCOPED_TRACE(c.reported);
        EXPECT_EQ(c.key, command.senseKey());
        EXPECT_EQ(c.asc, command.asc());
        EXPECT_EQ(c.ascq, command.ascq());
        // A reported length of 200 is capped at the 32-byte buffer.
        EXPECT_LE(command.getSenseDataLength(), 32u);
    }
}

TEST(ScsiCommandTest, StatusDescribesOnlyTheLastExecution)
{
    ScriptedScsiDevice device;
    device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0)));
    TestUnitReadyCommand command;
    EXPECT_FALSE(command.execute(device));
    EXPECT_EQ(6, command.senseKey());
    // The second execution gets the good fallback reply and must clear the earlier sense and
    // status.
    EXPECT_TRUE(command.execute(device));
    EXPECT_EQ(0, command.senseKey());
    EXPECT_EQ(0u, command.getScsiStatus());
    EXPECT_EQ(0u, command.getRequest().scsiStatus);
    EXPECT_TRUE(device.sends[1].senseZeroed);
}

TEST(ScsiCommandTest, SenseStaysReadableAfterTheExecution)
{
    ScriptedScsiDevice device;
    device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(4, 0x44, 0)));
    TestUnitReadyCommand command;
    command.execute(device);
    // The request still points at sense bytes the command owns.
    ASSERT_EQ(command.getSenseData(), command.getRequest().senseBuffer);
    // Byte 0 holds the fixed-format response code 0x70, and byte 12 the ASC 0x44.
    EXPECT_EQ(0x70, command.getRequest().senseBuffer[0]);
    EXPECT_EQ(0x44, command.getRequest().senseBuffer[12]);
}

// Sends its CDB with the enclosure download's retrying send.
class RetryingCommand : public TestUnitReadyCommand {
public:
    bool send(SCSIDevice& device) override { return sendWithRetry(device); }
};

TEST(ScsiCommandTest, RetryingSendOutlastsUnitAttentionAndQueueFull)
{
    // The virtual clock records requested sleeps instead of waiting.
    platform::ScopedVirtualClock clock;
    ScriptedScsiDevice device;
    device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0)));
    // Descriptor-format UNIT ATTENTION.
    device.replies.push_back(ScriptedReply::CheckCondition({0x72, 0x06, 0x2A, 0x01, 0, 0, 0, 0}));
    ScriptedReply queueFull;
    queueFull.scsiStatus = 0x28;
    device.replies.push_back(queueFull);
    RetryingCommand command;
    EXPECT_TRUE(command.execute(device));
    // Both unit attentions, fixed and descriptor format, are resent without sleeping. Queue full
    // (status 0x28) is resent after one sleep of 50, and the fourth send gets the good fallback
    // reply.
    ASSERT_EQ(4u, device.sends.size());
    for (const auto& send : device.sends) {
        EXPECT_EQ(32u, send.senseCapacity);
        EXPECT_TRUE(send.senseZeroed);
    }
    EXPECT_EQ(std::vector<uint32_t>({50}), clock.clock().Sleeps());
}

TEST(ScsiCommandTest, RetryingSendGivesUp)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        size_t sends;
        size_t sleeps;
    };
    ScriptedReply queueFull;
    queueFull.scsiStatus = 0x28;
    ScriptedReply transport;
    transport.lowLevelStatus = 170;
    // A persistent unit attention gives 11 sends and no sleeps, and a persistent queue full 12001
    // sends with as many sleeps; a medium error or a transport failure is not retried.
    const Case cases[] = {
        {"unit attention", ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0)), 11, 0},
        {"queue full", queueFull, 12001, 12001},
        {"medium error", ScriptedReply::CheckCondition(FixedSense(3, 0x11, 0)), 1, 0},
        {"transport failure", transport, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScopedVirtualClock clock;
        ScriptedScsiDevice device;
        device.fallback = c.reply;
        RetryingCommand command;
        EXPECT_FALSE(command.execute(device));
        EXPECT_EQ(c.sends, device.sends.size());
        EXPECT_EQ(c.sleeps, clock.clock().Sleeps().size());
    }
}

} // namespace
