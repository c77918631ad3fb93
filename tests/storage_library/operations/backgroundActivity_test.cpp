// Pause and resume of background activity on each device kind against the
// simulated adapters, with rejection, and the controller status filter.
#include "maintenanceTree.h"

#include "storage_library/operations/filterControllerStatus.h"
#include "storage_library/operations/writeBackgroundActivity.h"

using namespace maintenance_test;

namespace {

class BackgroundActivityTest : public MaintenanceTree {
protected:
    // Find's result is dereferenced unchecked, so simId must name a simulated device. The
    // reference points at the simulator's live state, so reading its counters after an operation
    // shows what that device recorded.
    static const sim::storage::BackgroundActivity& Activity(const std::string& simId)
    {
        return Storage().Find(simId)->Activity();
    }
};

TEST_F(BackgroundActivityTest, ControllerPauseAndResumeCarryTheHotplugFlag)
{
    // These two state values are the only ones the operation accepts; any other value, or no state
    // at all, is rejected before a command goes out.
    const char* disable = ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE;
    const char* enable = ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Core::AttributeValue>> arguments;
        const char* status;
        // A negative opcode means the case must send nothing. The loop then also expects the
        // rejection to name the state argument.
        int opcode; // -1: nothing sent
        // This is the value expected in byte 5 of the CDB, which carries the hot-plug choice of
        // the request.
        uint8_t target;
        bool paused;
        bool hotplugDisabled;
    };
    // Worked cases: a pause with no hot-plug argument sends opcode 0x98 with byte 5 = 1, and the
    // simulator records a pause with hot-plug disabled. A flag value in the wrong letter case is
    // not matched as true, so byte 5 stays 0 and hot-plug stays enabled. A resume with the flag
    // true still sets byte 5 to 1, but the simulator ends with hot-plug enabled.
    const Case cases[] = {
        {"pause without hot-plug argument", {{ATTR_NAME_BACKGROUND_ACTIVITY_STATE, disable}},
         ATTR_VALUE_STATUS_SUCCESS, 0x98, 1, true, true},
        {"resume keeping hot-plug events", {{ATTR_NAME_BACKGROUND_ACTIVITY_STATE, enable},
                                            {ATTR_NAME_DISABLE_HOTPLUG_EVENTS, ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_FALSE}},
         ATTR_VALUE_STATUS_SUCCESS, 0x99, 0, false, false},
        {"pause with hot-plug flag in other letter case",
         {{ATTR_NAME_BACKGROUND_ACTIVITY_STATE, disable}, {ATTR_NAME_DISABLE_HOTPLUG_EVENTS, "attr_value_disable_hotplug_events_true"}},
         ATTR_VALUE_STATUS_SUCCESS, 0x98, 0, true, false},
        {"resume with hot-plug true", {{ATTR_NAME_BACKGROUND_ACTIVITY_STATE, enable},
                                       {ATTR_NAME_DISABLE_HOTPLUG_EVENTS, ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE}},
         ATTR_VALUE_STATUS_SUCCESS, 0x99, 1, false, false},
        {"unknown state", {{ATTR_NAME_BACKGROUND_ACTIVITY_STATE, "ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_PAUSE"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, -1, 0, false, false},
        {"no state", {{ATTR_NAME_DISABLE_HOTPLUG_EVENTS, ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE}},
         ATTR_VALUE_STATUS_ARGUMENT_MISSING, -1, 0, false, false},
    };
    for (const Case& c : cases) {
        // Every case runs on the same controller, and its command log only grows. Each case is
        // therefore judged by the count before and after it, and the simulator's state carries
        // over from the case before.
        const size_t before = Commands("ctrl0").size();
        Operations::WriteBackgroundActivity operation;
        const Core::OperationReturn result = Run(operation, controller, c.arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.name;
        const auto commands = Commands("ctrl0");
        if (c.opcode < 0) {
            EXPECT_EQ(commands.size(), before) << c.name;
            EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), ATTR_NAME_BACKGROUND_ACTIVITY_STATE) << c.name;
            continue;
        }
        // This is an ASSERT, not an EXPECT, so that back() and the byte reads below never touch a
        // command that was not sent.
        ASSERT_EQ(commands.size(), before + 1) << c.name;
        const std::vector<uint8_t>& cdb = commands.back().bytes;
        // 0x27 is the write direction, the same one the attached-discovery helpers use to tell
        // writes from reads.
        EXPECT_EQ(cdb[0], 0x27) << c.name;
        EXPECT_EQ(cdb[6], c.opcode) << c.name;
        EXPECT_EQ(cdb[5], c.target) << c.name;
        // Bytes 2 to 4 and 7 to 9 must all be zero; only the direction, target and opcode bytes
        // carry data. Byte 1 is not checked.
        EXPECT_EQ(cdb[2] | cdb[3] | cdb[4] | cdb[7] | cdb[8] | cdb[9], 0) << c.name;
        EXPECT_EQ(Activity("ctrl0").paused.load(), c.paused) << c.name;
        EXPECT_EQ(Activity("ctrl0").hotplugEventsDisabled.load(), c.hotplugDisabled) << c.name;
    }
}

TEST_F(BackgroundActivityTest, ARejectedPauseIsAFailureOnEveryDeviceKind)
{
    // This fault makes ctrl0 answer BMIC 0x98, the pause opcode, with a check condition, so the
    // controller's pause is refused.
    sim::storage::Fault rejectBmic;
    rejectBmic.device = "ctrl0";
    rejectBmic.bmic = 0x98;
    rejectBmic.checkCondition = sim::storage::Sense{5, 0x24, 0};
    Storage().Faults().Add(rejectBmic);
    // The SEP and the SAS drive pause through hba0, so this second fault covers them by failing
    // hba0's CSMI requests with error 1117.
    sim::storage::Fault rejectCsmi;
    rejectCsmi.device = "hba0";
    rejectCsmi.error = 1117;
    rejectCsmi.count = 0;
    Storage().Faults().Add(rejectCsmi);
    for (const Core::DevicePtr& device : {controller, sep, sasDrive}) {
        Operations::WriteBackgroundActivity operation;
        const Core::OperationReturn result =
            Run(operation, device, {{ATTR_NAME_BACKGROUND_ACTIVITY_STATE, ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE}});
        EXPECT_FALSE(result.isSuccess()) << device->getAttributeString(ATTR_NAME_TYPE);
    }
    // Neither simulated adapter may record a pause once every request has been refused.
    EXPECT_FALSE(Activity("ctrl0").paused.load());
    EXPECT_FALSE(Activity("hba0").paused.load());
}

TEST_F(BackgroundActivityTest, SepAndDriveBehindTheAdapterPauseThroughCsmi)
{
    // Both devices act through hba0, and the first byte of the CSMI request tells the two
    // directions apart: 37 for a pause, 38 for a resume.
    for (const Core::DevicePtr& device : {sep, sasDrive}) {
        const std::string type = device->getAttributeString(ATTR_NAME_TYPE);
        Operations::WriteBackgroundActivity operation;
        Core::OperationReturn result =
            Run(operation, device, {{ATTR_NAME_BACKGROUND_ACTIVITY_STATE, ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE}});
        EXPECT_TRUE(result.isSuccess()) << type;
        EXPECT_TRUE(Activity("hba0").paused.load()) << type;
        EXPECT_EQ(Commands("hba0").back().bytes[0], 37) << type;
        result = Run(operation, device, {{ATTR_NAME_BACKGROUND_ACTIVITY_STATE, ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE}});
        EXPECT_TRUE(result.isSuccess()) << type;
        EXPECT_FALSE(Activity("hba0").paused.load()) << type;
        EXPECT_EQ(Commands("hba0").back().bytes[0], 38) << type;
        // A state value that is not recognised must be rejected before anything reaches hba0, so
        // the log size stays as it was.
        const size_t before = Commands("hba0").size();
        result = Run(operation, device, {{ATTR_NAME_BACKGROUND_ACTIVITY_STATE, "OTHER"}});
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_ARGUMENT_INVALID) << type;
        EXPECT_EQ(Commands("hba0").size(), before) << type;
    }
    // Two devices, each with one pause and one resume, give 2 and 2. The rejected requests add to
    // neither counter.
    EXPECT_EQ(Activity("hba0").pauses.load(), 2u);
    EXPECT_EQ(Activity("hba0").resumes.load(), 2u);
}

TEST_F(BackgroundActivityTest, FilterOffersItOnHealthyControllersAndCsmiDevicesOnly)
{
    // This SEP sits under the array controller, not behind the CSMI adapter, so the filter must
    // refuse it. The orphan SEP is never added to the tree.
    Core::DevicePtr controllerSep(new Schema::SEP(Address(kControllerPath, "0", "CISS:0000000000000342"), 0, ""));
    controller->AddDevice(controllerSep);
    Core::DevicePtr orphan(new Schema::SEP(Address(kHbaPath, "3", "x"), 1, "orphan"));
    struct Case {
        const char* name;
        Core::DevicePtr device;
        const char* controllerStatus;
        const char* reason;
    };
    // An empty reason means the device is available; the loop derives the expected availability
    // from that.
    const Case cases[] = {
        {"healthy controller", controller, ATTR_VALUE_STATUS_OK, ""},
        {"failed controller", controller, "ATTR_VALUE_STATUS_FAILED",
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK},
        {"SEP behind the CSMI adapter", sep, ATTR_VALUE_STATUS_OK, ""},
        {"drive behind the CSMI adapter", sasDrive, ATTR_VALUE_STATUS_OK, ""},
        {"SEP behind the array controller", controllerSep, ATTR_VALUE_STATUS_OK,
         ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE},
        {"expander behind the CSMI adapter", expander, ATTR_VALUE_STATUS_OK,
         ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE},
        {"SEP without a parent", orphan, ATTR_VALUE_STATUS_OK, ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE},
    };
    for (const Case& c : cases) {
        // The controller's status is set before each case, so the failed status of the second case
        // does not leak into the cases after it.
        controller->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, c.controllerStatus));
        Operations::WriteBackgroundActivity operation;
        const Core::FilterReturn verdict = operation.getFilter()->filter(c.device);
        EXPECT_EQ(verdict.isAvailable(), *c.reason == '\0') << c.name;
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason) << c.name;
    }
}

TEST_F(BackgroundActivityTest, ControllerStatusFilterReadsStatusThenLock)
{
    struct Case {
        const char* name;
        const char* status; // "" leaves it absent
        const char* locked; // "" leaves it absent
        const char* reason;
        const char* comment;
    };
    // The filter returns these exact comment strings, and the cases below expect them word for
    // word.
    const char* notOk = "Controller attr ATTR_NAME_STATUS is not OK";
    const char* lockedComment =
        "The controller is locked due to a missing Encryption boot password - (pBootPasswordStatus->wStatus & BIT1)";
    // Status is checked before the lock. A failed controller that is also locked reports the
    // status reason, not the lock, and a missing status counts as not OK.
    const Case cases[] = {
        {"ok without lock attribute", ATTR_VALUE_STATUS_OK, "", "", ""},
        {"ok and unlocked", ATTR_VALUE_STATUS_OK, ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_FALSE, "", ""},
        {"ok and locked", ATTR_VALUE_STATUS_OK, ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_TRUE,
         ATTR_VALUE_UNAVAILABLE_REASON_ENCRYPTION_CONTROLLER_LOCKED, lockedComment},
        {"failed and locked", "ATTR_VALUE_STATUS_FAILED", ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_TRUE,
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK, notOk},
        {"no status", "", "", ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK, notOk},
    };
    for (const Case& c : cases) {
        // Both attributes are removed first, so a value left by an earlier case cannot decide this
        // one.
        controller->removeAttribute(ATTR_NAME_STATUS);
        controller->removeAttribute(ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED);
        if (*c.status != '\0') controller->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, c.status));
        if (*c.locked != '\0') {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED, c.locked));
        }
        // The drive below the controller inherits the controller's verdict.
        for (const Core::DevicePtr& device : {controller, drive}) {
            Operations::FilterControllerStatus filter;
            const Core::FilterReturn verdict = filter.filter(device);
            EXPECT_EQ(verdict.isAvailable(), *c.reason == '\0') << c.name;
            EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason) << c.name;
            EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT), c.comment) << c.name;
        }
    }
    Operations::FilterControllerStatus filter;
    // sasDrive has no array controller above it, so the filter has no status to read and refuses
    // the drive.
    EXPECT_FALSE(filter.filter(sasDrive).isAvailable()) << "no array controller above";
}

} // namespace
