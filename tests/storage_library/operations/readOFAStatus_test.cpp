// Online firmware activation status against the simulated array controller:
// every status code of the initiate-status reply and what it publishes, the
// states the controller passes through after the activation sub-commands,
// controllers without OFA or with it disabled, a failed read, and the
// operation's filter.
#include "storage_library/operations/readOFAStatus.h"

#include "maintenanceTree.h"
#include "sim/storage/controller_model.h"
#include "storage_library/commands/controllerCommands.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using maintenance_test::Commands;
using maintenance_test::MaintenanceTree;
using maintenance_test::Storage;

// Fixture whose controller starts with OFA supported and enabled, so every test begins on the path
// that sends the status read.
class OFAStatus : public MaintenanceTree {
protected:
    OFAStatus()
    {
        SetOFA(ATTR_NAME_CONTROLLER_OFA_SUPPORTED, true);
        SetOFA(ATTR_NAME_CONTROLLER_OFA_ENABLED, true);
    }

    // Sets a boolean attribute whose value is the name with its first ten characters
    // ("ATTR_NAME_") replaced by "ATTR_VALUE_", plus "_TRUE" or "_FALSE". For example,
    // ATTR_NAME_CONTROLLER_OFA_ENABLED set to true becomes ATTR_VALUE_CONTROLLER_OFA_ENABLED_TRUE.
    // This requires each name to be spelled like its macro.
    void SetOFA(const char* name, bool value)
    {
        const std::string text = std::string(name).replace(0, 10, "ATTR_VALUE_") + (value ? "_TRUE" : "_FALSE");
        controller->setAttribute(Core::AttributePair(name, Core::AttributeValue(text)));
    }

    // The flash state of the simulated "ctrl0"; tests set its activation fields to choose what the
    // next status read returns.
    static sim::storage::ControllerFlashState& Flash()
    {
        return static_cast<sim::storage::ControllerModel*>(Storage().Find("ctrl0"))->FlashState();
    }

    // Runs publishOFAStatus on a fresh result and returns that result, so its success and any
    // failure attributes can be checked.
    Core::OperationReturn Publish()
    {
        Core::OperationReturn result;
        Operations::publishOFAStatus(static_cast<Schema::ArrayController&>(*controller), result);
        return result;
    }

    // The published attributes: status, percent, delay set, delay remaining
    // ("-" when absent).
    std::string Published() const
    {
        // Joins the four values with single spaces and gives "-" for an absent attribute, so one
        // string such as "X 40 - -" pins the presence and value of all four at once.
        std::string text;
        for (const char* name : {ATTR_NAME_OFA_STATUS, ATTR_NAME_OFA_STATUS_PERCENT_COMPLETE,
                                 ATTR_NAME_OFA_DELAY_TIME_SET, ATTR_NAME_OFA_DELAY_TIME_REMAINING}) {
            text += (text.empty() ? "" : " ") +
                    (controller->hasAttribute(name) ? controller->getAttributeString(name) : std::string("-"));
        }
        return text;
    }
};

TEST_F(OFAStatus, EveryStatusCodeOfTheReply)
{
    // Percent is always 40 and delay always 300 in this test, so a "40" in an expectation shows
    // that the percent is published only for a running stage.
    struct Case {
        uint8_t stage;     // a running stage, or 0
        bool pending;      // an initiate waiting with its delay
        uint8_t outcome;   // otherwise the last attempt's outcome
        uint16_t remaining;
        const char* published;
    };
    // Stages 1 to 6 map to named states, and stage 100 maps to UNKNOWN; all of these keep the
    // percent. A pending initiate publishes percent 0, delay 300 and the remaining time, with a
    // remaining of 0 shown as 1. With neither, outcome 0 gives UNKNOWN with percent 0; 252, 254
    // and 255 give not-running variants; 253 gives initiate-pending with delay 0 and remaining 1.
    const Case cases[] = {
        {1, false, 255, 0, "ATTR_VALUE_OFA_STATUS_FLUSHING 40 - -"},
        {2, false, 255, 0, "ATTR_VALUE_OFA_STATUS_PAUSING_BKGND 40 - -"},
        {3, false, 255, 0, "ATTR_VALUE_OFA_STATUS_FINAL_CHECK 40 - -"},
        {4, false, 255, 0, "ATTR_VALUE_OFA_STATUS_HOST_CALMING 40 - -"},
        {5, false, 255, 0, "ATTR_VALUE_OFA_STATUS_METADATA_PREP 40 - -"},
        {6, false, 255, 0, "ATTR_VALUE_OFA_STATUS_RESETTING 40 - -"},
        {100, false, 255, 0, "ATTR_VALUE_OFA_STATUS_UNKNOWN 40 - -"},
        {0, true, 255, 120, "ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING 0 300 120"},
        {0, true, 255, 0, "ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING 0 300 1"},
        {0, false, 0, 0, "ATTR_VALUE_OFA_STATUS_UNKNOWN 0 - -"},
        {0, false, 252, 0, "ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_ABORTED - - -"},
        {0, false, 253, 0, "ATTR_VALUE_OFA_STATUS_INITIATE_PENDING - 0 1"},
        {0, false, 254, 0, "ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_FAILED - - -"},
        {0, false, 255, 0, "ATTR_VALUE_OFA_STATUS_NOT_RUNNING - - -"},
    };
    for (const Case& c : cases) {
        sim::storage::ControllerFlashState& flash = Flash();
        flash.activationStage = c.stage;
        flash.activationPercent = 40;
        flash.activationPending = c.pending;
        flash.activationDelay = 300;
        flash.activationRemaining = c.remaining;
        flash.activationOutcome = c.outcome;
        // Counting commands before and after each Publish proves exactly one command is sent even
        // when the state repeats from the last case.
        const size_t mark = Commands("ctrl0").size();
        EXPECT_TRUE(Publish().isSuccess());
        EXPECT_EQ(Published(), c.published) << unsigned(c.stage) << " " << unsigned(c.outcome);
        const std::vector<uint8_t> cdb = Commands("ctrl0").back().bytes;
        EXPECT_EQ(Commands("ctrl0").size(), mark + 1) << "one read, never from the cache";
        // The first ten bytes of the sent command must equal one fixed sequence, whatever the
        // flash state.
        EXPECT_EQ(std::vector<uint8_t>(cdb.begin(), cdb.begin() + 10),
                  (std::vector<uint8_t>{0x26, 0, 0, 0, 0, 3, 0xD4, 0, 16, 0}));
    }
}

TEST_F(OFAStatus, SubCommandsMoveTheControllerThroughItsStates)
{
    // The controller itself serves as the transport, so the sub-commands reach the same simulated
    // device that the status read queries.
    BMICDevice& transport = static_cast<Schema::ArrayController&>(*controller);
    Flash().activationOutcome = 255;
    EXPECT_TRUE(Publish().isSuccess());
    EXPECT_EQ(Published(), "ATTR_VALUE_OFA_STATUS_NOT_RUNNING - - -");

    // Something to activate, then an initiate with a delay of 90.
    Storage().Find("ctrl0")->WithFirmware([](sim::storage::Firmware& f) {
        f.Stage("7.00", sim::storage::Activation::Reboot);
    });
    SetOFAInitiate initiate;
    // The first record byte sets the delay; right after the initiate, it is published as both the
    // delay set and the time remaining.
    initiate.getRecord().bytes[0] = 90;
    Core::OperationReturn sent;
    Operations::executeCommandAndPublishStatus(static_cast<BmicCommand&>(initiate), transport, sent);
    ASSERT_TRUE(sent.isSuccess());
    EXPECT_TRUE(Publish().isSuccess());
    EXPECT_EQ(Published(), "ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING 0 90 90");

    // Aborting the delayed initiate turns the status into last-attempt-aborted and drops the
    // percent and delay attributes.
    SetOFAAbort abort;
    Operations::executeCommandAndPublishStatus(static_cast<BmicCommand&>(abort), transport, sent);
    ASSERT_TRUE(sent.isSuccess());
    EXPECT_TRUE(Publish().isSuccess());
    EXPECT_EQ(Published(), "ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_ABORTED - - -");
}

TEST_F(OFAStatus, UnsupportedDisabledAndFailedReads)
{
    // A first good read publishes a status that the disabled and unsupported cases must then
    // replace or clear; the mark counts commands from here on.
    Flash().activationOutcome = 255;
    ASSERT_TRUE(Publish().isSuccess());
    const size_t mark = Commands("ctrl0").size();

    // Disabled: "not enabled" without a command.
    SetOFA(ATTR_NAME_CONTROLLER_OFA_ENABLED, false);
    EXPECT_TRUE(Publish().isSuccess());
    EXPECT_EQ(Published(), "ATTR_VALUE_OFA_STATUS_NOT_ENABLED - - -");
    // Unsupported: the earlier attributes go, nothing else happens.
    controller->removeAttribute(ATTR_NAME_CONTROLLER_OFA_SUPPORTED);
    EXPECT_TRUE(Publish().isSuccess());
    EXPECT_EQ(Published(), "- - - -");
    // The unchanged count shows that neither the disabled case nor the unsupported case sent a
    // command.
    EXPECT_EQ(Commands("ctrl0").size(), mark);

    // A failed read leaves no status and carries the failure.
    SetOFA(ATTR_NAME_CONTROLLER_OFA_SUPPORTED, true);
    SetOFA(ATTR_NAME_CONTROLLER_OFA_ENABLED, true);
    // A running stage is published first, so the failed read that follows must visibly remove it.
    Flash().activationStage = 2;
    ASSERT_TRUE(Publish().isSuccess());
    // The fault makes "ctrl0" answer BMIC 0xD4, the code also found in the status command's bytes,
    // with a check condition. Its additional sense code 0x24 comes back on the result as the
    // decimal text "36".
    sim::storage::Fault fault;
    fault.device = "ctrl0";
    fault.bmic = 0xD4;
    fault.checkCondition = sim::storage::Sense{0x05, 0x24, 0x00};
    Storage().Faults().Add(fault);
    const Core::OperationReturn failed = Publish();
    // The fault is cleared right after the one read, so later Publish calls get normal replies.
    Storage().Faults().Clear();
    EXPECT_FALSE(failed.isSuccess());
    EXPECT_EQ(failed.getAttributeString(ATTR_NAME_SCSI_ASC), "36");
    EXPECT_EQ(Published(), "- - - -");

    // A result that failed before sends nothing.
    Core::OperationReturn already(ATTR_VALUE_STATUS_FAILURE);
    const size_t quiet = Commands("ctrl0").size();
    Operations::publishOFAStatus(static_cast<Schema::ArrayController&>(*controller), already);
    // An input result that is already a failure stops publishOFAStatus before any command is sent.
    EXPECT_EQ(Commands("ctrl0").size(), quiet);
}

TEST_F(OFAStatus, OperationAndFilter)
{
    // The operation reports the OFA status read name and the discover kind; Run on the controller
    // publishes the same four attributes as publishOFAStatus.
    Operations::ReadOFAStatus operation;
    EXPECT_EQ(operation.nameImpl(), OPERATION_READ_CONTROLLER_OFA_STATUS);
    EXPECT_EQ(operation.kindImpl(), Core::DeviceOperation::KIND_DISCOVER);
    Flash().activationStage = 3;
    Flash().activationPercent = 70;
    EXPECT_TRUE(Run(operation, controller, {}).isSuccess());
    EXPECT_EQ(Published(), "ATTR_VALUE_OFA_STATUS_FINAL_CHECK 70 - -");

    // The filter is available only when OFA is both supported and enabled. Unsupported takes
    // precedence over disabled. Each refusal carries NOT_APPLICABLE and its own comment, while an
    // available verdict has an empty comment.
    struct Case {
        bool supported;
        bool enabled;
        const char* comment; // "" available
    };
    const Case cases[] = {
        {true, true, ""},
        {true, false, "OFA supported but not Enabled on this controller"},
        {false, true, "OFA Not supported on this controller"},
        {false, false, "OFA Not supported on this controller"},
    };
    for (const Case& c : cases) {
        SetOFA(ATTR_NAME_CONTROLLER_OFA_SUPPORTED, c.supported);
        SetOFA(ATTR_NAME_CONTROLLER_OFA_ENABLED, c.enabled);
        const Core::FilterReturn verdict = operation.getFilter()->filter(controller);
        // An empty comment string marks the one case expected to be available.
        EXPECT_EQ(verdict.isAvailable(), *c.comment == '\0') << c.comment;
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT), c.comment);
        if (*c.comment != '\0') {
            EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
                      ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        }
    }
    controller->removeAttribute(ATTR_NAME_CONTROLLER_OFA_SUPPORTED);
    EXPECT_FALSE(operation.getFilter()->filter(controller).isAvailable()) << "absent counts as not supported";
}

} // namespace
