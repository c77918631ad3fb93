/*
 * Runs Operations::executeCommandAndPublishStatus over scripted replies, sending each once through
 * a BMIC controller command and once through a plain SCSI command. Both runs must return the same
 * go-on result and publish the same status attributes. The fixture registers one status name and
 * restores the whole status table afterwards. A result that already carries a failure, or carries
 * no status at all, is left alone and nothing is sent.
 */
#include "storage_library/operations/executeCommandAndPublishStatus.h"

#include "../commands/scriptedScsiDevice.h"
#include "storage_library/commands/controllerCommands.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using testing_support::FixedSense;
using testing_support::ScriptedBmicDevice;
using testing_support::ScriptedReply;
using testing_support::ScriptedScsiDevice;

class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saves the whole status table so that TearDown can undo the name registered here.
        saved = CommandStatus::statusTable();
        // The invalid-field case below is expected to resolve to this name. The case with another
        // ASC finds no record and publishes plain FAILURE.
        CommandStatus::registerStatusName(0xFFFF, 2, 5, 0x24, 0xFF, "ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB");
    }
    void TearDown() override { CommandStatus::statusTable() = saved; }

    // Collects only the seven status attributes the result actually has, so comparing maps also
    // checks that the others are absent.
    static std::map<std::string, std::string> Published(const Core::OperationReturn& result)
    {
        std::map<std::string, std::string> attributes;
        for (const char* name : {ATTR_NAME_STATUS, ATTR_NAME_LOW_LEVEL_STATUS, ATTR_NAME_SCSI_COMMAND_STATUS,
                                 ATTR_NAME_SCSI_STATUS, ATTR_NAME_SCSI_SENSE_KEY, ATTR_NAME_SCSI_ASC,
                                 ATTR_NAME_SCSI_ASCQ}) {
            if (result.hasAttribute(name)) {
                attributes[name] = result.getAttributeString(name);
            }
        }
        return attributes;
    }

    CommandStatus::StatusTable saved;
};

TEST_F(PublisherTest, FailuresArePublishedOnce)
{
    // A command status of 2 alone is a data underrun that passes; adding a check condition turns
    // it into a failure.
    ScriptedReply underrun;
    underrun.commandStatus = 2;
    ScriptedReply underrunChecked = ScriptedReply::CheckCondition(FixedSense(3, 0x11, 0));
    underrunChecked.commandStatus = 2;
    ScriptedReply quiet;
    // Not sent, with every status left at zero.
    quiet.sent = false;
    ScriptedReply invalidField = ScriptedReply::CheckCondition(FixedSense(5, 0x24, 0));
    invalidField.commandStatus = 1;
    ScriptedReply unnamed = ScriptedReply::CheckCondition(FixedSense(5, 0x20, 0));
    unnamed.commandStatus = 1;
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool goOn;
        std::map<std::string, std::string> published;
    };
    // Sense values are published in decimal: ASC 0x11 is 17, 0x24 is 36 and 0x20 is 32. Transport
    // errors publish only the status and a signed low-level value: 0x80000005 is 2147483653 −
    // 4294967296 = −2147483643.
    const Case cases[] = {
        {"data underrun succeeds", underrun, true, {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_SUCCESS}}},
        {"data underrun with check condition fails",
         underrunChecked,
         false,
         {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE},
          {ATTR_NAME_SCSI_COMMAND_STATUS, "2"},
          {ATTR_NAME_SCSI_STATUS, "2"},
          {ATTR_NAME_SCSI_SENSE_KEY, "3"},
          {ATTR_NAME_SCSI_ASC, "17"},
          {ATTR_NAME_SCSI_ASCQ, "0"}}},
        // A route that refused the request without a status of its own (a
        // controller's CSMI return code): a failure all the same.
        {"statuses zero, send failed",
         quiet,
         false,
         {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE},
          {ATTR_NAME_SCSI_COMMAND_STATUS, "0"},
          {ATTR_NAME_SCSI_STATUS, "0"},
          {ATTR_NAME_SCSI_SENSE_KEY, "0"},
          {ATTR_NAME_SCSI_ASC, "0"},
          {ATTR_NAME_SCSI_ASCQ, "0"}}},
        {"invalid field",
         invalidField,
         false,
         {{ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB"},
          {ATTR_NAME_SCSI_COMMAND_STATUS, "1"},
          {ATTR_NAME_SCSI_STATUS, "2"},
          {ATTR_NAME_SCSI_SENSE_KEY, "5"},
          {ATTR_NAME_SCSI_ASC, "36"},
          {ATTR_NAME_SCSI_ASCQ, "0"}}},
        {"no record matches",
         unnamed,
         false,
         {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE},
          {ATTR_NAME_SCSI_COMMAND_STATUS, "1"},
          {ATTR_NAME_SCSI_STATUS, "2"},
          {ATTR_NAME_SCSI_SENSE_KEY, "5"},
          {ATTR_NAME_SCSI_ASC, "32"},
          {ATTR_NAME_SCSI_ASCQ, "0"}}},
        {"busy transport",
         ScriptedReply::TransportError(170),
         false,
         {{ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_COMMUNICATION_ERROR"}, {ATTR_NAME_LOW_LEVEL_STATUS, "170"}}},
        {"negative low-level status",
         ScriptedReply::TransportError(0x80000005u),
         false,
         {{ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_COMMUNICATION_ERROR"},
          {ATTR_NAME_LOW_LEVEL_STATUS, "-2147483643"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBmicDevice controller;
        controller.replies.push_back(c.reply);
        SenseControllerCommand<SenseControllerParametersTrait> bmic;
        // With retries off, the one scripted reply decides the outcome.
        bmic.setRetryLimit(0);
        Core::OperationReturn bmicResult;
        EXPECT_EQ(Operations::executeCommandAndPublishStatus(bmic, controller, bmicResult), c.goOn);
        EXPECT_EQ(Published(bmicResult), c.published);

        // The same reply sent through a plain SCSI command must give the same result and the same
        // map.
        ScriptedScsiDevice drive;
        drive.replies.push_back(c.reply);
        ScsiCommand scsi;
        Core::OperationReturn scsiResult;
        EXPECT_EQ(Operations::executeCommandAndPublishStatus(scsi, drive, scsiResult), c.goOn);
        EXPECT_EQ(Published(scsiResult), c.published);
    }
}

TEST_F(PublisherTest, AnEarlierFailureIsNeverOverwritten)
{
    ScriptedBmicDevice controller;
    // The fallback reply fails any send, so a send would show up in the published status.
    controller.fallback = ScriptedReply::TransportError(170);
    SenseControllerCommand<SenseControllerParametersTrait> command;
    Core::OperationReturn failed(ATTR_VALUE_STATUS_FAILURE);
    // The result already reads FAILURE: the call returns true without sending, and neither status
    // changes.
    EXPECT_TRUE(Operations::executeCommandAndPublishStatus(command, controller, failed));
    EXPECT_TRUE(controller.sends.empty());
    EXPECT_EQ(failed.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILURE);
    EXPECT_FALSE(failed.hasAttribute(ATTR_NAME_LOW_LEVEL_STATUS));

    Core::OperationReturn noStatus;
    // With no status attribute at all, nothing is sent either.
    noStatus.removeAttribute(ATTR_NAME_STATUS);
    EXPECT_TRUE(Operations::executeCommandAndPublishStatus(command, controller, noStatus));
    EXPECT_TRUE(controller.sends.empty());
}

} // namespace
