/*
 * Tests how BmicCommand retries, judges its result and reads sense data, using a scripted device
 * and a scoped virtual clock. The device records every send and answers first from its queued
 * `replies`, then from `fallback`. The clock records each requested sleep as a number, so the
 * tests can check waits without waiting. Each test or loop pass builds a new device, command and
 * clock, so the recorded sends and sleeps cover only that scenario.
 */
#include "storage_library/commands/bmicCommand.h"

#include "platform/clock.h"
#include "storage_library/common/trace.h"
#include "scriptedScsiDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testing_support::FixedSense;
using testing_support::ScriptedBmicDevice;
using testing_support::ScriptedReply;

TEST(BmicCommand, RetriesTransientSenseConditionsUpToTheLimit)
{
    // `sends` is the exact number of sends expected, so the test also expects `sends - 1` sleeps;
    // `result` is what execute must return.
    struct Case {
        const char* name;
        ScriptedReply first;
        size_t sends;
        bool result;
    };
    // Each case: the first answer, then a good one if the command asks again.
    const Case cases[] = {
        {"unit attention retried", ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0)), 2, true},
        {"not ready, becoming ready, retried", ScriptedReply::CheckCondition(FixedSense(2, 0x04, 0x01)), 2, true},
        {"illegal request with ASC 04h retried", ScriptedReply::CheckCondition(FixedSense(5, 0x04, 0)), 2, true},
        {"medium not present not retried", ScriptedReply::CheckCondition(FixedSense(2, 0x3A, 0)), 1, false},
        {"illegal request, invalid field, not retried", ScriptedReply::CheckCondition(FixedSense(5, 0x24, 0)), 1,
         false},
        {"busy transport not retried here", ScriptedReply::TransportError(170), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new clock for each case, so Sleeps() holds only this case's waits.
        platform::ScopedVirtualClock clock;
        ScriptedBmicDevice device;
        device.replies.push_back(c.first);
        BmicCommand command;
        EXPECT_EQ(command.execute(device), c.result);
        ASSERT_EQ(device.sends.size(), c.sends);
        // Example: a retried case has sends 2, so it expects one sleep of 2000 before the good
        // second reply; a case that is not retried has sends 1 and expects an empty vector.
        EXPECT_EQ(clock.clock().Sleeps(), std::vector<uint32_t>(c.sends - 1, 2000));
        for (const auto& send : device.sends) {
            // Every attempt must start with a cleared sense buffer of the full length, so an
            // earlier reply's sense cannot be read as the newer one's (StaleSenseNeverDrivesARetry
            // relies on this).
            EXPECT_TRUE(send.senseZeroed);
            EXPECT_EQ(send.request.senseLength, BmicCommand::SENSE_BUFFER_LENGTH);
        }
    }
}

TEST(BmicCommand, UnitAttentionEveryTimeEndsAfterSixtyOneSends)
{
    platform::ScopedVirtualClock clock;
    Common::shared_ptr<Common::OutputStreamToString> log(new Common::OutputStreamToString());
    // Sends TRACE_OPERATIONS output into a string, so the retry lines written during execute can
    // be counted afterwards.
    Common::Trace().addStream(Common::TRACE_OPERATIONS, log);
    ScriptedBmicDevice device;
    device.fallback = ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0));
    BmicCommand command;
    EXPECT_FALSE(command.execute(device));
    EXPECT_EQ(device.sends.size(), 61u);
    size_t lines = 0;
    // Each match moves the search forward by one character, so every occurrence of the phrase is
    // counted once.
    for (size_t at = log->text().find("BMIC COMMAND RETRY"); at != std::string::npos;
         at = log->text().find("BMIC COMMAND RETRY", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 61u);
    // Here the number of sleeps equals the number of sends (61 each). In the first test a retried
    // case has one sleep fewer than its sends, because its last reply is good.
    EXPECT_EQ(clock.clock().Sleeps(), std::vector<uint32_t>(61, 2000));
    // After giving up, the command keeps the last reply's statuses: CHECK CONDITION (2), sense key
    // 6, and the FAILURE name.
    EXPECT_EQ(command.getScsiStatus(), 2u);
    EXPECT_EQ(command.senseKey(), 6);
    EXPECT_STREQ(command.getStatusName(), "ATTR_VALUE_STATUS_FAILURE");

    ScriptedBmicDevice once;
    once.fallback = device.fallback;
    BmicCommand noRetry;
    noRetry.setRetryLimit(0);
    EXPECT_FALSE(noRetry.execute(once));
    EXPECT_EQ(once.sends.size(), 1u);
    // The clock is shared with the first run, so a count still at 61 shows that a retry limit of 0
    // adds no sleep.
    EXPECT_EQ(clock.clock().Sleeps().size(), 61u);
}

TEST(BmicCommand, StaleSenseNeverDrivesARetry)
{
    platform::ScopedVirtualClock clock;
    ScriptedBmicDevice device;
    device.replies.push_back(ScriptedReply::CheckCondition(FixedSense(6, 0x29, 0)));
    // CHECK CONDITION without sense data: nothing to retry on.
    device.replies.push_back(ScriptedReply::CheckCondition({}));
    BmicCommand command;
    // The second reply carries no sense, so it is not retried: two sends and a false result.
    EXPECT_FALSE(command.execute(device));
    EXPECT_EQ(device.sends.size(), 2u);
    // Both read zero rather than the first reply's 6 and 0x29, which shows that sense values come
    // only from the latest send.
    EXPECT_EQ(command.senseKey(), 0);
    EXPECT_EQ(command.asc(), 0);
}

TEST(BmicCommand, OutcomeRule)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool result;
        const char* status;
    };
    // A default ScriptedReply is a good reply, so only the command status differs: 3 with good
    // SCSI status still counts as success.
    ScriptedReply overrun;
    overrun.commandStatus = 3;
    ScriptedReply overrunChecked = ScriptedReply::CheckCondition(FixedSense(5, 0x24, 0));
    overrunChecked.commandStatus = 3;
    ScriptedReply quietFailure;
    // The send reports failure while every status stays zero. Execute returns false, but the name,
    // which depends on the statuses alone, is SUCCESS.
    quietFailure.sent = false;
    ScriptedReply invalidField = ScriptedReply::CheckCondition(FixedSense(5, 0x24, 0));
    invalidField.commandStatus = 1;
    const Case cases[] = {
        {"good", ScriptedReply{}, true, "ATTR_VALUE_STATUS_SUCCESS"},
        {"data overrun with good status succeeds", overrun, true, "ATTR_VALUE_STATUS_SUCCESS"},
        {"data overrun with check condition fails", overrunChecked, false, nullptr},
        {"statuses zero, send failed", quietFailure, false, "ATTR_VALUE_STATUS_SUCCESS"},
        {"transport busy", ScriptedReply::TransportError(170), false, "ATTR_VALUE_STATUS_COMMUNICATION_ERROR"},
        {"transport error", ScriptedReply::TransportError(5), false, "ATTR_VALUE_STATUS_COMMUNICATION_ERROR"},
        {"controller failure", invalidField, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBmicDevice device;
        device.replies.push_back(c.reply);
        BmicCommand command;
        command.setTimeout(30);
        EXPECT_EQ(command.execute(device), c.result);
        // The timeout set on the command is copied into the request that reaches the device.
        EXPECT_EQ(device.sends.at(0).request.timeout, 30u);
        EXPECT_EQ(command.getLowLevelStatus(), c.reply.lowLevelStatus);
        // Delivery depends only on a zero low-level status, so the quiet-failure case counts as
        // delivered even though execute fails.
        EXPECT_EQ(command.transportDelivered(), c.reply.lowLevelStatus == 0);
        if (c.status != nullptr) {
            EXPECT_STREQ(command.getStatusName(), c.status);
        }
    }
}

TEST(BmicCommand, SenseValuesComeOnlyFromReturnedBytes)
{
    ScriptedBmicDevice device;
    ScriptedReply reply = ScriptedReply::CheckCondition(FixedSense(3, 0x11, 0x05));
    reply.reportedSenseLength = 200; // more than the buffer holds
    device.replies.push_back(reply);
    BmicCommand command;
    command.setRetryLimit(0);
    EXPECT_FALSE(command.execute(device));
    // The reported length of 200 is clamped to the buffer size, and the sense fields still decode
    // from the returned bytes.
    EXPECT_EQ(command.getSenseDataLength(), BmicCommand::SENSE_BUFFER_LENGTH);
    EXPECT_EQ(command.senseKey(), 3);
    EXPECT_EQ(command.asc(), 0x11);
    EXPECT_EQ(command.ascq(), 0x05);

    ScriptedBmicDevice shortSense;
    // In fixed-format sense, the sense key is in byte 2 and ASC and ASCQ are in bytes 12 and 13. A
    // length of 12 keeps the key but ends before ASC and ASCQ, so those two must read 0.
    reply.reportedSenseLength = 12; // ASC and ASCQ not returned
    shortSense.replies.push_back(reply);
    BmicCommand cut;
    EXPECT_FALSE(cut.execute(shortSense));
    EXPECT_EQ(cut.senseKey(), 3);
    EXPECT_EQ(cut.asc(), 0);
    EXPECT_EQ(cut.ascq(), 0);
}

} // namespace
