#include "os_common/flash/flashTask.h"

#include "fixtures/componentFixture.h"
#include "fixtures/flashTestTree.h"
#include "fixtures/scopedSandbox.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/ui/optionParser.h"
#include "os_common/xml/file/componentXmlHandler.h"
#include "os_common/xml/file/taskXmlHandler.h"
#include "os_common/threads/taskPool.h"
#include "os_common/threads/taskQueue.h"
#include "os_dep_windows/signal/interruptFlag.h"
#include "os_dep_windows/synchronization/commonConditionVariable.h"
#include "os_dep_windows/threads/commonThread.h"
#include "platform/clock.h"
#include "storage_library/sysmod/deviceIoControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using hal::StorageApiInterface;
using VelaComponent::FlashTask;
using VelaTest::FlashTestTree;
using Command = VelaTest::ScriptedStorageApi::Command;

// A flash task whose per-device flash runs a script and then, unless told
// otherwise, reports an immediate success.
class ScriptedFlashTask : public FlashTask {
public:
    using FlashTask::FlashTask;
    typedef std::function<void(ScriptedFlashTask&, hal::FlashDeviceBase*)> Step;

    // Notes when the base's run has ended, however it ended.
    void Run() override
    {
        runStarted = true;
        struct Ended {
            std::atomic<bool>& flag;
            ~Ended() { flag = true; }
        } ended{runEnded};
        FlashTask::Run();
    }
    // A task the pool killed ends on its worker after the pool returned.
    bool Settled() const { return !runStarted.load() || runEnded.load(); }
    std::atomic<bool> runStarted{false};
    std::atomic<bool> runEnded{false};

    void Flash(hal::FlashDeviceBase* device) override
    {
        flashed.push_back(device->GetId());
        auto step = script.find(device->GetId());
        if (step != script.end()) {
            step->second(*this, device);
        }
        if (returnWithoutOutcome.count(device->GetId()) != 0) {
            return;
        }
        throw ImmediateFlashSuccessException(__FILE__, __LINE__);
    }

    std::string FindImageFile(hal::FlashDeviceBase* device) override
    {
        if (findImage) {
            return findImage(device);
        }
        return FlashTask::FindImageFile(device);
    }

    // What a device tells it holds after its failed flash: the scripted
    // answer when there is one.
    hal::FlashDeviceBase::HeldFirmware AskHeldFirmware(hal::FlashDeviceBase* device,
                                                       const std::string& version) override
    {
        auto answer = held.find(device->GetId());
        return answer != held.end() ? answer->second : FlashTask::AskHeldFirmware(device, version);
    }

    std::map<std::string, Step> script;
    std::map<std::string, hal::FlashDeviceBase::HeldFirmware> held;
    std::set<std::string> returnWithoutOutcome;
    std::function<std::string(hal::FlashDeviceBase*)> findImage;
    std::vector<std::string> flashed;
};

class FlashTaskTest : public testing::Test {
protected:
    void SetUp() override
    {
        VelaComponent::ClearInterrupted();
        tree.Controller("c0");
        tree.Drive("d0", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "VEND M1", "ZVD3");
        tree.Drive("d1", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "VEND M1", "ZVD3");
        tree.Drive("d2", "c0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "VEND M1", "ZVD3");
        tree.Controller("c1");
        tree.Drive("d3", "c1", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA, "VEND M2", "ZVD3");
        tree.Build();
        component.Parse(VelaTest::ComponentXml("ZVD4").c_str());
        options.AddLongOption("force-ignore-bad-dev-status", OptionParser::NoArgument, "");
        sandbox.WriteFile("pkg/" + VelaTest::ImageFileName({{'t', "disk"}, {'v', "ZVD5"}}), "DISK-IMAGE");
    }
    void TearDown() override { VelaComponent::ClearInterrupted(); }

    std::unique_ptr<ScriptedFlashTask> Task(const std::vector<std::string>& ids)
    {
        std::vector<hal::FlashDeviceBase*> devices;
        for (const std::string& id : ids) {
            devices.push_back(tree.Node(id));
        }
        return std::make_unique<ScriptedFlashTask>(devices, decoder, "C:\\pkg", &component, &taskXml, &logger,
                                                   &options);
    }
    std::string Engineering() { return logger.GetEngineeringLogStream()->GetText(); }
    std::string SetupLog() { return logger.GetSetupLogStream()->GetText(); }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    vela_test::ScopedSandbox sandbox;
    FlashTestTree tree;
    VelaComponent::ComponentXmlHandler component;
    VelaComponent::TaskXmlHandler taskXml;
    ComponentLogger logger;
    OptionParser options;
    VelaComponent::Decoder decoder{1, 2, nullptr};
};

// ---------------------------------------------------------------------------
// The outcome table: what each kind of outcome counts and does to the status.

struct OutcomeCase {
    const char* name;
    std::function<void()> raise;  // null: the flash returns without an outcome
    int counter;
    int status;
    std::string statusText;
    bool completionReport;
};

void PrintTo(const OutcomeCase& c, std::ostream* out)
{
    *out << c.name;
}


class FlashTaskOutcome : public FlashTaskTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(FlashTaskOutcome, CountsReportsAndEscalates)
{
    const OutcomeCase& c = GetParam();
    auto task = Task({"d0"});
    if (c.raise) {
        task->script["d0"] = [&](ScriptedFlashTask&, hal::FlashDeviceBase*) { c.raise(); };
    } else {
        task->returnWithoutOutcome.insert("d0");
    }
    task->Run();
    for (int key = 0; key <= 6; ++key) {
        EXPECT_EQ(logger.GetCounter(key), key == c.counter ? 1 : 0) << "counter " << key;
    }
    EXPECT_EQ(task->GetStatus(), c.status);
    EXPECT_EQ(task->GetStatusMessage(), c.statusText);
    EXPECT_EQ(Count(Engineering(), "Completed flash of device: "), c.completionReport ? 1u : 0u);
    EXPECT_EQ(Count(SetupLog(), "Complete flash, status " + std::to_string(c.status == 0 ? 0 : c.status)),
              c.completionReport ? 1u : 0u);
    // The device's own text holds the outcome.
    EXPECT_NE(tree.Node("d0")->GetLogText().find(c.statusText), std::string::npos);
}

using Outcomes = VelaComponent::FlashTaskOutcomes;

INSTANTIATE_TEST_SUITE_P(
    Table, FlashTaskOutcome,
    testing::Values(
        OutcomeCase{"PowerCycle", [] { throw Outcomes::DeferredFlashSuccessPowerCycleException(__FILE__); },
                    ComponentLogger::PowerCycleNeeded, 21, "Deferred flashes will be performed on next system power cycle",
                    true},
        OutcomeCase{"Deferred", [] { throw Outcomes::DeferredFlashSuccessException(__FILE__, __LINE__); },
                    ComponentLogger::RebootNeeded, 21, "Deferred flashes will be performed on next system reboot", true},
        OutcomeCase{"DeferredWithLog", [] { throw Outcomes::DeferredFlashSuccessWithLogException(__FILE__, __LINE__); },
                    ComponentLogger::RebootNeeded, 101, "Deferred flashes will be performed on next system reboot",
                    true},
        OutcomeCase{"Immediate", [] { throw Outcomes::ImmediateFlashSuccessException(__FILE__, __LINE__); },
                    ComponentLogger::Activated, 20, "NDU flashing completed successfully", true},
        OutcomeCase{"Interrupted", [] { throw Outcomes::FlashingInterruptException(__FILE__); },
                    ComponentLogger::InterruptedFailed, 102, "Flashing interrupted", false},
        OutcomeCase{"NotAllowed", [] { throw Outcomes::FlashNotAllowedException(__FILE__, __LINE__); },
                    ComponentLogger::FlashFailed, 103, "Cancelled queued flashes, if any", true},
        OutcomeCase{"Failed",
                    [] {
                        Outcomes::FlashFailedException e(__FILE__, __LINE__);
                        e << "Segment 3 refused";
                        throw Outcomes::FlashFailedException(e);
                    },
                    ComponentLogger::FlashFailed, 107, "Flash failed\n\tSegment 3 refused", true},
        OutcomeCase{"Command", [] { throw Outcomes::CommandFailureException(__FILE__, __LINE__); },
                    ComponentLogger::FlashFailed, 130, "Command failed", true},
        OutcomeCase{"Unexpected", [] { throw Outcomes::UnexpectedErrorException(__FILE__, __LINE__); },
                    ComponentLogger::FlashFailed, 140, "Unexpected error", true},
        OutcomeCase{"Internal", [] { throw Outcomes::InternalErrorException(__FILE__, __LINE__); },
                    ComponentLogger::FlashFailed, 150, "Internal error", true},
        OutcomeCase{"BareFlashException", [] { throw Outcomes::FlashException("odd outcome"); },
                    ComponentLogger::FlashFailed, 0, "odd outcome", true},
        OutcomeCase{"StandardException", [] { throw std::runtime_error("attribute read failed"); },
                    ComponentLogger::FlashFailed, 140, "attribute read failed", true},
        OutcomeCase{"NoOutcome", nullptr, ComponentLogger::FlashFailed, 150,
                    "Internal error\n\tFlash did not report any status", true}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST_F(FlashTaskTest, LogsBeginAndCompletionOfEachDevice)
{
    auto task = Task({"d0"});
    task->Run();
    const std::string description = tree.Node("d0")->GetDescription();
    EXPECT_EQ(logger.GetSummaryText(),
              "Flashing " + description + " [ ZVD3 -> ZVD5 ]\nNDU flashing completed successfully\n");
    const std::string rule = "===========================================================";
    EXPECT_NE(Engineering().find("\r\n" + rule + "\r\n" + rule + "\r\nFlashing device: "), std::string::npos);
    EXPECT_NE(Engineering().find("Completed flash of device: "), std::string::npos);
    EXPECT_NE(SetupLog().find(" Begin flash\r\nModel: M1\r\nLocation: " + description +
                           "\r\nCurrent firmware ZVD3, flashing to ZVD5\r\n"),
              std::string::npos);
    EXPECT_NE(SetupLog().find(" Complete flash, status 20\r\nNDU flashing completed successfully\r\n"),
              std::string::npos);
    // The device was refreshed and re-enumerated before the flash and again
    // in the post-flash check.
    std::vector<std::string> reenumerated = tree.api.ReenumeratedDevices();
    EXPECT_EQ(std::count(reenumerated.begin(), reenumerated.end(), "d0"), 2);
}

TEST_F(FlashTaskTest, EmptyTaskDoesNothing)
{
    auto task = Task({});
    task->Run();
    EXPECT_EQ(task->GetStatus(), 0);
    EXPECT_EQ(task->GetStatusMessage(), "");
    EXPECT_EQ(task->ToString(), "Devices []: 0\n");
    EXPECT_EQ(tree.api.CountCalls(Command::PauseBackground), 0u);
    EXPECT_EQ(Engineering(), "");
}

TEST_F(FlashTaskTest, PausesTheFirstDevicesHostForTheWholeTask)
{
    auto task = Task({"d0", "d1", "d2"});
    size_t pausesDuringFlash = 0;
    size_t resumesDuringFlash = 0;
    task->script["d2"] = [&](ScriptedFlashTask&, hal::FlashDeviceBase*) {
        pausesDuringFlash = tree.api.CountCalls(Command::PauseBackground, "c0");
        resumesDuringFlash = tree.api.CountCalls(Command::ResumeBackground, "c0");
    };
    task->Run();
    EXPECT_EQ(pausesDuringFlash, 1u);
    EXPECT_EQ(resumesDuringFlash, 0u);
    EXPECT_EQ(tree.api.CountCalls(Command::PauseBackground), 1u);
    EXPECT_EQ(tree.api.CountCalls(Command::ResumeBackground, "c0"), 1u);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 3);
}

// A controller that refused the resume is asked again every 15 s for up to
// 60 s; one that keeps refusing, and one that refused the pause, is named in
// the setup log and the summary, and the task's status stays the flash's.
// One that refuses both (it has no such command) was never paused: its
// refused resume is neither asked again nor reported.
TEST_F(FlashTaskTest, FailedPauseOrResumeIsRetriedAndReported)
{
    platform::ScopedVirtualClock clock;
    const std::string controller = tree.Node("c0")->GetDescription();
    const std::string resumeFailed = "Resuming background activity on controller " + controller +
                                     " failed; background activity on that controller may still be paused\n";
    const std::string pauseFailed = "Pausing background activity on controller " + controller +
                                    " failed; the flash goes on with background activity running\n";
    const struct Case {
        const char* name;
        int pauseFailures;
        int resumeFailures;
        std::size_t resumes;
        std::vector<uint32_t> waits;
        bool resumeReported;
    } cases[] = {
        {"resumed at once", 0, 0, 1, {}, false},
        {"resumed at the second retry", 0, 2, 3, {15000, 15000}, false},
        {"never resumed", 0, -1, 5, {15000, 15000, 15000, 15000}, true},
        {"pause refused", 1, 0, 1, {}, false},
        {"pause and resume refused", -1, -1, 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.api.ClearCalls();
        if (c.pauseFailures != 0) tree.api.FailCommand("c0", Command::PauseBackground, c.pauseFailures);
        if (c.resumeFailures != 0) tree.api.FailCommand("c0", Command::ResumeBackground, c.resumeFailures);
        clock.clock().ClearSleeps();
        const std::size_t setupBefore = SetupLog().size();
        const std::size_t summaryBefore = logger.GetSummaryText().size();
        auto task = Task({"d0"});
        task->Run();
        tree.api.FailCommand("c0", Command::ResumeBackground, 0);
        tree.api.FailCommand("c0", Command::PauseBackground, 0);
        EXPECT_EQ(task->GetStatus(), 20);
        EXPECT_EQ(tree.api.CountCalls(Command::ResumeBackground, "c0"), c.resumes);
        EXPECT_EQ(clock.clock().Sleeps(), c.waits);
        const std::string setup = SetupLog().substr(setupBefore);
        const std::string summary = logger.GetSummaryText().substr(summaryBefore);
        EXPECT_EQ(Count(summary, resumeFailed), c.resumeReported ? 1u : 0u) << summary;
        EXPECT_EQ(Count(setup, resumeFailed.substr(0, resumeFailed.size() - 1)), c.resumeReported ? 1u : 0u) << setup;
        EXPECT_EQ(Count(summary, pauseFailed), c.pauseFailures != 0 ? 1u : 0u) << summary;
        EXPECT_EQ(Count(setup, pauseFailed.substr(0, pauseFailed.size() - 1)), c.pauseFailures != 0 ? 1u : 0u)
            << setup;
    }
}

// A controller that offers no pause (a host bus adapter) is neither asked to
// pause nor to resume, and no refusal of either is reported.
TEST_F(FlashTaskTest, AControllerThatOffersNoPauseIsNotAskedNorReported)
{
    platform::ScopedVirtualClock clock;
    tree.api.SetOffersNoPause("c0");
    tree.api.FailCommand("c0", Command::PauseBackground, -1);
    tree.api.FailCommand("c0", Command::ResumeBackground, -1);
    const std::size_t setupBefore = SetupLog().size();
    auto task = Task({"d0"});
    task->Run();
    EXPECT_EQ(task->GetStatus(), 20);
    EXPECT_EQ(tree.api.CountCalls(Command::PauseBackground), 0u);
    EXPECT_EQ(tree.api.CountCalls(Command::ResumeBackground), 0u);
    EXPECT_TRUE(clock.clock().Sleeps().empty());
    const std::string setup = SetupLog().substr(setupBefore);
    EXPECT_EQ(Count(setup, "background activity"), 0u) << setup;
    EXPECT_EQ(Count(logger.GetSummaryText(), "background activity"), 0u) << logger.GetSummaryText();
}

TEST_F(FlashTaskTest, FirstDeviceWithoutHostPausesNothing)
{
    hal::FlashDevice::Disk loose("d0", &tree.api);
    std::vector<hal::FlashDeviceBase*> devices{&loose, tree.Node("d1")};
    ScriptedFlashTask task(devices, decoder, "C:\\pkg", &component, &taskXml, &logger, &options);
    task.Run();
    EXPECT_EQ(tree.api.CountCalls(Command::PauseBackground), 0u);
    // The loose drive cannot be flashed; the next one is.
    EXPECT_EQ(task.flashed, std::vector<std::string>{"d1"});
    // Its completion report fails too (no host), yet its code counts.
    EXPECT_EQ(task.GetStatus(), 150);
    EXPECT_EQ(task.GetStatusMessage(),
              "Internal error\n\tInvalid NULL device node or HW interface\nError occurred while reporting flash end\n");
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 1);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 1);
}

TEST_F(FlashTaskTest, InterruptDuringSecondDeviceCancelsTheThird)
{
    auto task = Task({"d0", "d1", "d2"});
    task->script["d1"] = [](ScriptedFlashTask&, hal::FlashDeviceBase*) { FlashTask::OnInterrupt(2); };
    testing::internal::CaptureStderr();
    task->Run();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\nInterrupt detected, please wait while any active flash operations complete...\n"),
              std::string::npos);
    // Device 2 completes; device 3 is not flashed.
    EXPECT_EQ(task->flashed, (std::vector<std::string>{"d0", "d1"}));
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 2);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::InterruptedFailed), 1);
    EXPECT_NE(Engineering().find("Canceling Flash of <" + tree.Node("d2")->GetDescription() + ">\r\n"),
              std::string::npos);
    EXPECT_EQ(Count(Engineering(), "Completed flash of device: "), 2u);
    EXPECT_EQ(task->GetStatus(), 102);
    EXPECT_EQ(task->GetStatusMessage(), "Flashing interrupted");
    EXPECT_TRUE(FlashTask::IsInterrupted());
    // Background activity is resumed all the same.
    EXPECT_EQ(tree.api.CountCalls(Command::ResumeBackground, "c0"), 1u);
}

TEST_F(FlashTaskTest, HighestCodeKeepsItsFirstText)
{
    struct Case {
        std::vector<int> codes;
        int status;
        std::string text;
    };
    auto raise = [](int code, const std::string& which) {
        if (code == 21) {
            Outcomes::DeferredFlashSuccessException e(__FILE__, __LINE__);
            e << which;
            throw Outcomes::DeferredFlashSuccessException(e);
        }
        Outcomes::FlashFailedException e(__FILE__, __LINE__);
        e << which;
        throw Outcomes::FlashFailedException(e);
    };
    const Case cases[] = {
        {{21, 107}, 107, "Flash failed\n\tsecond"},
        {{107, 21}, 107, "Flash failed\n\tfirst"},
        {{107, 107}, 107, "Flash failed\n\tfirst"},
        {{21, 21}, 21, "Deferred flashes will be performed on next system reboot\n\tfirst"},
    };
    for (const Case& c : cases) {
        auto task = Task({"d0", "d1"});
        task->script["d0"] = [&](ScriptedFlashTask&, hal::FlashDeviceBase*) { raise(c.codes[0], "first"); };
        task->script["d1"] = [&](ScriptedFlashTask&, hal::FlashDeviceBase*) { raise(c.codes[1], "second"); };
        task->Run();
        EXPECT_EQ(task->GetStatus(), c.status);
        EXPECT_EQ(task->GetStatusMessage(), c.text);
    }
}

// After the task, each device of its list left without its new image is
// named by its description: failed, cancelled, interrupted, or never tried
// because the task stopped at an earlier device; a device whose flash was
// stopped, or that could not be read after its failed flash, as one whose
// firmware is not known. The device whose own text is the run's message and
// names it is named there and left out. A device whose image waits for the
// next reboot or power cycle holds it, and is not named.
TEST_F(FlashTaskTest, NamesEachDeviceLeftWithoutItsImage)
{
    using Held = hal::FlashDeviceBase;
    const auto failed = [](ScriptedFlashTask&, hal::FlashDeviceBase* device) {
        Outcomes::FlashFailedException e(__FILE__, __LINE__);
        e << "Device " << device->GetDescription() << " failed to flash";
        throw Outcomes::FlashFailedException(e);
    };
    const auto cancelled = [](ScriptedFlashTask&, hal::FlashDeviceBase*) {
        throw Outcomes::FlashNotAllowedException(__FILE__, __LINE__);
    };
    const auto stopped = [](ScriptedFlashTask&, hal::FlashDeviceBase*) { throw 42; };
    const auto interrupt = [](ScriptedFlashTask&, hal::FlashDeviceBase*) { FlashTask::OnInterrupt(2); };
    const auto rebootNeeded = [](ScriptedFlashTask&, hal::FlashDeviceBase*) {
        throw Outcomes::DeferredFlashSuccessException(__FILE__, __LINE__);
    };
    const auto powerCycleNeeded = [](ScriptedFlashTask&, hal::FlashDeviceBase*) {
        throw Outcomes::DeferredFlashSuccessPowerCycleException(__FILE__);
    };
    const std::string notUpdated = " was not updated; see the engineering log\n";
    const std::string notKnown =
        " failed to flash, and whether it holds the new firmware is not known; see the engineering log\n";
    const struct Case {
        const char* name;
        std::map<std::string, ScriptedFlashTask::Step> script;
        std::map<std::string, Held::HeldFirmware> held;
        // The lines without and with the status message shown: device and
        // what follows its description.
        std::vector<std::pair<const char*, std::string>> lines;
        std::vector<std::pair<const char*, std::string>> linesShown;
    } cases[] = {
        {"every device updated", {}, {}, {}, {}},
        {"the first fails, the others are updated",
         {{"d0", failed}},
         {{"d0", Held::HoldsNeither}},
         {{"d0", notUpdated}},
         {}},
        {"two fail: the second is named although the first's text is shown",
         {{"d0", failed}, {"d2", failed}},
         {{"d0", Held::HoldsNeither}, {"d2", Held::HoldsNeither}},
         {{"d0", notUpdated}, {"d2", notUpdated}},
         {{"d2", notUpdated}}},
        {"a cancelled flash's text names no device",
         {{"d1", cancelled}},
         {},
         {{"d1", notUpdated}},
         {{"d1", notUpdated}}},
        {"stopped at the first device: the others were never tried",
         {{"d0", stopped}},
         {},
         {{"d0", notKnown}, {"d1", notUpdated}, {"d2", notUpdated}},
         {{"d0", notKnown}, {"d1", notUpdated}, {"d2", notUpdated}}},
        {"interrupted during the second device: the third is cancelled",
         {{"d1", interrupt}},
         {},
         {{"d2", notUpdated}},
         {{"d2", notUpdated}}},
        {"failed, but the devices hold the image staged, running or accepted for the reboot",
         {{"d0", failed}, {"d1", failed}, {"d2", failed}},
         {{"d0", Held::HoldsStaged}, {"d1", Held::HoldsRunning}, {"d2", Held::HoldsAcceptedForReboot}},
         {},
         {}},
        {"the first waits for the next reboot, the second for a power cycle, the third fails",
         {{"d0", rebootNeeded}, {"d1", powerCycleNeeded}, {"d2", failed}},
         {{"d2", Held::HoldsNeither}},
         {{"d2", notUpdated}},
         {}},
        {"failed, and the device could not be read after it",
         {{"d0", failed}, {"d1", failed}},
         {{"d0", Held::HoldsUnknown}, {"d1", Held::HoldsUnknown}},
         {{"d0", notKnown}, {"d1", notKnown}},
         {{"d1", notKnown}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VelaComponent::ClearInterrupted();
        auto task = Task({"d0", "d1", "d2"});
        task->script = c.script;
        task->held = c.held;
        try {
            task->Run();
        } catch (int) {
        }
        for (bool shown : {false, true}) {
            std::vector<std::string> expected;
            for (const auto& [id, rest] : shown ? c.linesShown : c.lines) {
                expected.push_back("Device " + tree.Node(id)->GetDescription() + rest);
            }
            EXPECT_EQ(task->DescribeDevicesNotUpdated(shown), expected) << "shown " << shown;
        }
    }
}

// A device is named as the task found it: a read during the flash that
// failed and left its location zeroed or empty does not make two drives of
// one box read alike, nor name a drive by a place it is not in.
TEST_F(FlashTaskTest, NamesADeviceLeftWithoutItsImageAsTheTaskFoundIt)
{
    for (const char* id : {"d0", "d1"}) {
        tree.api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrPort, "1I");
        tree.api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrBox, "1");
    }
    tree.api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrBay, "1");
    tree.api.SetAttribute("d1", &StorageApiInterface::PhysicalDriveAttrBay, "2");
    const std::string d0 = tree.Node("d0")->GetDescription();
    const std::string d1 = tree.Node("d1")->GetDescription();
    ASSERT_NE(d0, d1);
    auto task = Task({"d0", "d1"});
    // The first flash fails, and a read after it leaves both drives' boxes
    // and bays zeroed; the second is never tried.
    task->script["d0"] = [this](ScriptedFlashTask&, hal::FlashDeviceBase*) {
        for (const char* id : {"d0", "d1"}) {
            tree.api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrBox, "0");
            tree.api.SetAttribute(id, &StorageApiInterface::PhysicalDriveAttrBay, "0");
        }
        throw 42;
    };
    try {
        task->Run();
    } catch (int) {
    }
    ASSERT_EQ(tree.Node("d0")->GetDescription(), tree.Node("d1")->GetDescription());
    EXPECT_EQ(task->DescribeDevicesNotUpdated(false),
              (std::vector<std::string>{
                  "Device " + d0 +
                      " failed to flash, and whether it holds the new firmware is not known; see the engineering log\n",
                  "Device " + d1 + " was not updated; see the engineering log\n"}));
}

TEST_F(FlashTaskTest, ExceptionOfAnotherKindStopsTheTask)
{
    auto task = Task({"d0", "d1", "d2"});
    task->script["d1"] = [](ScriptedFlashTask&, hal::FlashDeviceBase*) { throw 42; };
    EXPECT_THROW(task->Run(), int);
    EXPECT_EQ(task->flashed, (std::vector<std::string>{"d0", "d1"}));
    // The two devices left without an outcome count as failed and say so.
    EXPECT_EQ(task->GetStatus(), 150);
    EXPECT_EQ(task->GetStatusMessage(),
              "Internal error\n\tFlash did not report any status: the flash task was stopped");
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 1);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 2);
    for (const char* id : {"d1", "d2"}) {
        EXPECT_NE(tree.Node(id)->GetLogText().find("Flash did not report any status"), std::string::npos) << id;
    }
    EXPECT_EQ(tree.Node("d0")->GetLogText().find("Flash did not report any status"), std::string::npos);
    // Unwinding still resumes the controller.
    EXPECT_EQ(tree.api.CountCalls(Command::ResumeBackground, "c0"), 1u);
}

TEST_F(FlashTaskTest, FailedPauseEndsTheTaskAsFailedWithoutFlashing)
{
    tree.api.pauseThrows = true;
    auto task = Task({"d0", "d1"});
    testing::internal::CaptureStderr();
    task->Run();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Unexpected exception in FlashTask::run(): pause command lost\n");
    EXPECT_TRUE(task->flashed.empty());
    EXPECT_EQ(task->GetStatus(), 150);
    EXPECT_EQ(task->GetStatusMessage(), "Internal error\n\tFlash did not report any status: pause command lost");
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 2);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 0);
    EXPECT_EQ(VelaComponent::BackgroundActivityControl::GetPauseCount(tree.Node("c0")->GetId()), 0);
}

TEST_F(FlashTaskTest, VanishedOrUnhealthyDeviceIsNotFlashed)
{
    tree.api.vanished.insert("d0");
    tree.api.SetAttribute("d1", &StorageApiInterface::PhysicalDriveAttrStatus, "FAILED");
    auto task = Task({"d0", "d1", "d2"});
    task->Run();
    EXPECT_EQ(task->flashed, std::vector<std::string>{"d2"});
    EXPECT_EQ(task->GetStatus(), 103);
    // The first text of the highest code, then the detail of the post-flash
    // check of the second device below the same first line (the same code
    // does not replace the text).
    EXPECT_EQ(task->GetStatusMessage(), "Cancelled queued flashes, if any\n\tDevice is no longer detected on system.\n"
                                        "\tThe device status is no longer OK.\n");
    EXPECT_NE(Engineering().find("Device " + tree.Node("d0")->GetDescription() +
                                 " is no longer detected on system\r\n"),
              std::string::npos);
    EXPECT_NE(Engineering().find("Status of the device " + tree.Node("d1")->GetDescription() + " is now FAILED\r\n"),
              std::string::npos);
    EXPECT_NE(tree.Node("d1")->GetLogText().find("The device status is no longer OK."), std::string::npos);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 2);
    // The re-reads leave the normal time-out.
    EXPECT_EQ(task->GetTimeout(), FlashTask::DefaultTimeout);
}

TEST_F(FlashTaskTest, TheSameNoteOfTwoDevicesIsToldOnce)
{
    tree.api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrStatus, "FAILED");
    tree.api.SetAttribute("d1", &StorageApiInterface::PhysicalDriveAttrStatus, "FAILED");
    auto task = Task({"d0", "d1"});
    task->Run();
    EXPECT_TRUE(task->flashed.empty());
    EXPECT_EQ(task->GetStatus(), 103);
    EXPECT_EQ(task->GetStatusMessage(), "Cancelled queued flashes, if any\n\tThe device status is no longer OK.");
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 2);
}

TEST_F(FlashTaskTest, BadStatusIgnoredOnRequest)
{
    tree.api.SetAttribute("d1", &StorageApiInterface::PhysicalDriveAttrStatus, "FAILED");
    char program[] = "component";
    char option[] = "/force-ignore-bad-dev-status";
    char* argv[] = {program, option, nullptr};
    options.Parse(2, argv);
    auto task = Task({"d1"});
    task->Run();
    EXPECT_EQ(task->flashed, std::vector<std::string>{"d1"});
    EXPECT_NE(Engineering().find(" is now FAILED but ignoring....\r\n"), std::string::npos);
    // The post-flash check finds the same status and ignores it again.
    EXPECT_EQ(task->GetStatus(), 20);
}

TEST_F(FlashTaskTest, DeviceGoneAfterASuccessfulFlashStillCountsAsSuccess)
{
    auto task = Task({"d0"});
    task->script["d0"] = [&](ScriptedFlashTask&, hal::FlashDeviceBase*) { tree.api.vanished.insert("d0"); };
    task->Run();
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 1);
    EXPECT_EQ(task->GetStatus(), 20);
    // The check's note was replaced by the higher code's text.
    EXPECT_EQ(task->GetStatusMessage(), "NDU flashing completed successfully");
    EXPECT_NE(logger.GetSummaryText().find(
                  "Cancelled queued flashes, if any\n\tDevice is no longer detected on system.\n"),
              std::string::npos);
}

TEST_F(FlashTaskTest, PostFlashNoteSurvivesWhenTheStatusIsAlreadyHigher)
{
    auto task = Task({"d0", "d1"});
    task->script["d0"] = [](ScriptedFlashTask&, hal::FlashDeviceBase*) {
        throw Outcomes::FlashFailedException(__FILE__, __LINE__);
    };
    task->script["d1"] = [&](ScriptedFlashTask&, hal::FlashDeviceBase*) { tree.api.vanished.insert("d1"); };
    task->Run();
    EXPECT_EQ(task->GetStatus(), 107);
    EXPECT_EQ(task->GetStatusMessage(),
              "Flash failed\nCancelled queued flashes, if any\n\tDevice is no longer detected on system.\n");
    const std::string printed = task->ToString();
    EXPECT_NE(printed.find("]: 107\n  Flash failed\n  Cancelled queued flashes, if any\n  \tDevice is no longer"),
              std::string::npos);
}

TEST_F(FlashTaskTest, PrintedForm)
{
    auto task = Task({"d0", "d1"});
    task->script["d0"] = [](ScriptedFlashTask&, hal::FlashDeviceBase*) {
        throw Outcomes::DeferredFlashSuccessException(__FILE__, __LINE__);
    };
    task->script["d1"] = task->script["d0"];
    task->Run();
    EXPECT_EQ(task->ToString(), "Devices [" + tree.Node("d0")->GetDescription() + "\n         " +
                                    tree.Node("d1")->GetDescription() +
                                    "]: 21\n  Deferred flashes will be performed on next system reboot\n");
}

TEST_F(FlashTaskTest, ImageIsLoadedOnceAndReused)
{
    auto task = Task({"d0", "d1"});
    std::vector<std::string> contents;
    auto load = [&](ScriptedFlashTask& self, hal::FlashDeviceBase* device) {
        ImageInterface* image = self.LoadImage(device);
        contents.emplace_back(reinterpret_cast<const char*>(image->GetData()), image->GetSize());
    };
    task->script["d0"] = load;
    task->script["d1"] = load;
    task->Run();
    EXPECT_EQ(contents, (std::vector<std::string>{"DISK-IMAGE", "DISK-IMAGE"}));
    EXPECT_EQ(Count(Engineering(), "Using firmware image "), 2u);
    EXPECT_EQ(Count(Engineering(), "Firmware Image Size 10\r\n"), 1u);
    EXPECT_EQ(task->GetStatus(), 20);
}

TEST_F(FlashTaskTest, ImageReadIsRetriedOnce)
{
    auto task = Task({"d0"});
    int finds = 0;
    task->findImage = [&](hal::FlashDeviceBase* device) -> std::string {
        ++finds;
        if (finds == 2) {
            return "C:\\pkg\\missing.fw";  // BeginFlash asked once already
        }
        return task->FlashTask::FindImageFile(device);
    };
    task->script["d0"] = [](ScriptedFlashTask& self, hal::FlashDeviceBase* device) { self.LoadImage(device); };
    task->Run();
    EXPECT_EQ(Count(Engineering(), "WARNING: First attempt to read/decode FW failed! Trying again...\r\n"), 1u);
    EXPECT_EQ(task->GetStatus(), 20);
}

TEST_F(FlashTaskTest, MissingImageFailsTheDeviceAfterTheRetry)
{
    auto task = Task({"d3"});  // SATA drive of c1: the one image is tagged for disks
    task->findImage = [](hal::FlashDeviceBase*) { return std::string("C:\\pkg\\missing.fw"); };
    task->script["d3"] = [](ScriptedFlashTask& self, hal::FlashDeviceBase* device) { self.LoadImage(device); };
    task->Run();
    EXPECT_EQ(Count(Engineering(), "WARNING: First attempt"), 1u);
    EXPECT_EQ(task->GetStatus(), 150);
    EXPECT_EQ(task->GetStatusMessage(), "Internal error\n\tFailed to find FW Image C:\\pkg\\missing.fw");
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 1);
}

TEST_F(FlashTaskTest, ImageVersionFallsBackToTheComponent)
{
    auto task = Task({"d0"});
    EXPECT_EQ(task->GetImageVersion(tree.Node("d0")), "ZVD5");
    task->findImage = [](hal::FlashDeviceBase*) { return std::string(); };
    EXPECT_EQ(task->GetImageVersion(tree.Node("d0")), "ZVD4");
}

TEST_F(FlashTaskTest, InterruptHandlingInstallsAndRestores)
{
    FlashTask::EnableInterruptHandling();
    FlashTask::interrupted.store(1);
    EXPECT_TRUE(FlashTask::IsInterrupted());
    FlashTask::DisableInterruptHandling();
    EXPECT_FALSE(FlashTask::IsInterrupted());
}

// ---------------------------------------------------------------------------
// On the task pool, with heartbeats and time-outs on the virtual clock.

void SpinUntil(const std::function<bool()>& condition, HeartbeatInterface* heart = nullptr)
{
    while (!condition()) {
        if (heart != nullptr) {
            heart->Beat();
        }
        std::this_thread::yield();
    }
}

// Counts the workers the pool kills and the worker threads that ended.
std::atomic<int> g_kills{0};
std::atomic<int> g_workersEnded{0};

class ObservedThread : public CommonThread {
public:
    uint32_t Create(ThreadProcedure procedure, void* argument) override
    {
        procedure_ = procedure;
        argument_ = argument;
        return CommonThread::Create(&ObservedThread::Trampoline, this);
    }
    uint32_t Kill() override
    {
        ++g_kills;
        return CommonThread::Kill();
    }

private:
    static unsigned Trampoline(void* raw)
    {
        struct Ended {
            ~Ended() { ++g_workersEnded; }
        } ended;
        auto* self = static_cast<ObservedThread*>(raw);
        return self->procedure_(self->argument_);
    }

    ThreadProcedure procedure_ = nullptr;
    void* argument_ = nullptr;
};

typedef TaskPool<ObservedThread> Pool;

// The virtual clock, with the pool's supervisor and the workers kept in
// step: the supervisor sleeps its next 2 s only after some task beat, a
// worker slept, or the test released it; a worker's sleep returns only after
// the supervisor's next cycle. Virtual time thus passes as the tasks make
// progress, however slowly the real work runs.
class LockstepClock : public platform::VirtualClock {
public:
    LockstepClock() : supervisor(GetCurrentCommonThreadId())
    {
        g_kills = 0;
        g_workersEnded = 0;
        platform::InstallClock(this);
    }
    ~LockstepClock() override { platform::InstallClock(nullptr); }

    void SleepMilliseconds(uint32_t ms) override
    {
        if (GetCurrentCommonThreadId() == supervisor) {
            const uint64_t seen = lastProgress;
            waiting = true;
            SpinUntil([&] { return Progress() != seen || (released && released()); });
            waiting = false;
            lastProgress = Progress();
            VirtualClock::SleepMilliseconds(ms);
            ++supervisorCycles;
            return;
        }
        // Back only when the supervisor has slept once more and finished
        // looking at the workers, so that it never reads a heartbeat half
        // changed by what the worker does next.
        const uint64_t cycle = supervisorCycles.load();
        VirtualClock::SleepMilliseconds(ms);
        ++workerSleeps;
        while (supervisorCycles.load() == cycle || !waiting.load()) {
            platform::TerminationPoint();  // a worker the pool killed stops here
            std::this_thread::yield();
        }
    }

    void Watch(const std::vector<ScriptedFlashTask*>& watched) { tasks = watched; }
    std::function<bool()> released;

private:
    uint64_t Progress()
    {
        uint64_t sum = workerSleeps.load();
        for (ScriptedFlashTask* task : tasks) {
            sum += static_cast<uint64_t>(task->GetCounter()) + (task->runEnded.load() ? 1 : 0);
        }
        return sum;
    }

    const uint32_t supervisor;
    std::vector<ScriptedFlashTask*> tasks;
    std::atomic<uint64_t> workerSleeps{0};
    std::atomic<uint64_t> supervisorCycles{0};
    std::atomic<bool> waiting{false};
    uint64_t lastProgress = 0;
};

// A long hardware step: seconds without a beat, under the given time-out.
ScriptedFlashTask::Step LongStep(int seconds, double timeout)
{
    return [seconds, timeout](ScriptedFlashTask& self, hal::FlashDeviceBase*) {
        self.Beat(timeout);
        for (int i = 0; i < seconds; ++i) {
            Sleep(1000);
        }
        self.Beat(FlashTask::DefaultTimeout);
    };
}

TEST_F(FlashTaskTest, TasksRunOnThePoolAndLongStepsRaiseTheTimeout)
{
    LockstepClock clock;
    auto first = Task({"d0", "d1", "d2"});
    auto second = Task({"d3"});
    // 100 s without a beat under the image-write time-out.
    first->script["d1"] = LongStep(100, FlashTask::ImageWriteTimeout);
    clock.Watch({first.get(), second.get()});
    // Free once the worker has ended.
    clock.released = [] { return g_workersEnded.load() >= 1; };
    TaskQueue queue;
    queue.Push(first.get());
    queue.Push(second.get());
    Pool pool(1, true);
    testing::internal::CaptureStderr();
    const bool completed = pool.Run(&queue);
    const std::string err = testing::internal::GetCapturedStderr();
    SpinUntil([&] { return first->Settled() && second->Settled(); });
    EXPECT_TRUE(completed);
    EXPECT_EQ(err.find("Timed Out"), std::string::npos) << err;
    EXPECT_EQ(first->flashed, (std::vector<std::string>{"d0", "d1", "d2"}));
    EXPECT_EQ(second->flashed, std::vector<std::string>{"d3"});
    EXPECT_EQ(first->GetStatus(), 20);
    EXPECT_EQ(second->GetStatus(), 20);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 4);
    EXPECT_EQ(first->GetTimeout(), FlashTask::DefaultTimeout);
    for (const char* controller : {"c0", "c1"}) {
        EXPECT_EQ(tree.api.CountCalls(Command::PauseBackground, controller), 1u) << controller;
        EXPECT_EQ(tree.api.CountCalls(Command::ResumeBackground, controller), 1u) << controller;
    }
}

TEST_F(FlashTaskTest, LongStepWithoutRaisedTimeoutIsKilled)
{
    LockstepClock clock;
    auto slow = Task({"d0", "d1"});
    auto next = Task({"d3"});
    slow->script["d0"] = LongStep(100, FlashTask::DefaultTimeout);
    clock.Watch({slow.get(), next.get()});
    // Free once the killed worker and its replacement have ended.
    clock.released = [] { return g_workersEnded.load() >= 2; };
    TaskQueue queue;
    queue.Push(slow.get());
    queue.Push(next.get());
    Pool pool(1, true);
    testing::internal::CaptureStderr();
    const bool completed = pool.Run(&queue);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(slow->Settled() && next->Settled());
    SpinUntil([&] { return slow->Settled() && next->Settled(); });
    EXPECT_FALSE(completed);
    EXPECT_NE(err.find(" Timed Out; Killing...\n"), std::string::npos) << err;
    EXPECT_EQ(g_kills.load(), 1);
    EXPECT_EQ(slow->flashed, std::vector<std::string>{"d0"});
    // Both devices of the killed task count as failed.
    EXPECT_EQ(slow->GetStatus(), 150);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 2);
    // The replacement worker ran the next task.
    EXPECT_EQ(next->GetStatus(), 20);
}

// A drive that takes its time over one command, a second at a time.
class SlowDevice : public platform::IoDevice {
public:
    explicit SlowDevice(int seconds) : seconds_(seconds) {}
    platform::IoControlAnswer IoControl(DWORD, BYTE*, DWORD, DWORD, const platform::DeviceContext&) override
    {
        for (int i = 0; i < seconds_; ++i) {
            Sleep(1000);
        }
        return {ERROR_SUCCESS, 0, 0};
    }

private:
    int seconds_;
};

// A step that sends one SCSI pass-through carrying its own time-out to a
// drive that takes 40 s to answer, with no beat of the task's own: within
// the command's time-out the worker is left alone; past it and the 30 s its
// driver is given to fail it, the worker is stopped. (On the lockstep clock
// the drive's seconds and the supervisor's cycles pass one after the other:
// the 40 s weigh up to 120 s in the supervision.)
TEST_F(FlashTaskTest, ACommandInFlightKeepsItsWorkerUntilItsOwnTimeOutHasPassed)
{
    struct Case {
        const char* name;
        uint32_t timeout; // the request's own, in seconds
        bool killed;
    };
    const Case cases[] = {
        {"within its own time-out", 120, false},
        {"past its own time-out and the driver's margin", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockstepClock clock;
        auto device = std::make_shared<SlowDevice>(40);
        platform::ScopedDeviceOpener opener(
            [device](const platform::DeviceContext&) { return platform::DeviceOpenResult{device, ERROR_SUCCESS}; });
        auto task = Task({"d0", "d1"});
        task->script["d0"] = [&c](ScriptedFlashTask&, hal::FlashDeviceBase*) {
            HANDLE handle = CreateFileA("\\\\.\\Scsi0:", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(handle, INVALID_HANDLE_VALUE);
            // Closed however the step ends: a stopped worker unwinds from
            // the command's end.
            const std::unique_ptr<void, BOOL (*)(HANDLE)> closer(handle, CloseHandle);
            BYTE request[56] = {};
            std::memcpy(request + 16, &c.timeout, sizeof c.timeout); // SCSI_PASS_THROUGH_DIRECT TimeOutValue
            DWORD returned = 0;
            uint32_t lastError = 0;
            EXPECT_TRUE(Core::SysMod::SendDeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, request,
                                                          sizeof request, request, sizeof request, &returned,
                                                          &lastError, 1));
        };
        clock.Watch({task.get()});
        const int ended = c.killed ? 2 : 1;
        clock.released = [ended] { return g_workersEnded.load() >= ended; };
        TaskQueue queue;
        queue.Push(task.get());
        Pool pool(1, true);
        testing::internal::CaptureStderr();
        const bool completed = pool.Run(&queue);
        const std::string err = testing::internal::GetCapturedStderr();
        SpinUntil([&] { return task->Settled(); });
        EXPECT_EQ(completed, !c.killed);
        EXPECT_EQ(g_kills.load(), c.killed ? 1 : 0);
        EXPECT_EQ(err.find(" Timed Out; Killing...\n") != std::string::npos, c.killed) << err;
        if (c.killed) {
            EXPECT_EQ(task->flashed, std::vector<std::string>{"d0"});
            EXPECT_EQ(task->GetStatus(), 150);
        } else {
            EXPECT_EQ(task->flashed, (std::vector<std::string>{"d0", "d1"}));
            EXPECT_EQ(task->GetStatus(), 20);
            EXPECT_EQ(task->GetTimeout(), FlashTask::DefaultTimeout);
        }
    }
}

TEST_F(FlashTaskTest, DeviceThatHangsIsKilledAfterTheTimeout)
{
    LockstepClock clock;
    auto hung = Task({"d0", "d1"});
    CommonMutex mutex;
    CommonConditionVariable never;
    std::atomic<bool> hanging{false};
    hung->script["d0"] = [&](ScriptedFlashTask&, hal::FlashDeviceBase*) {
        CommonLock lock(&mutex);
        hanging = true;
        for (;;) {
            never.Wait(&mutex);
        }
    };
    clock.Watch({hung.get()});
    // The hung worker makes no progress: the supervisor runs free until it
    // has killed it, and again once both workers have ended.
    clock.released = [&] { return (hanging.load() && g_kills.load() == 0) || g_workersEnded.load() >= 2; };
    TaskQueue queue;
    queue.Push(hung.get());
    Pool pool(1, true);
    testing::internal::CaptureStderr();
    const bool completed = pool.Run(&queue);
    const std::string err = testing::internal::GetCapturedStderr();
    // The killed worker has unwound before the pool returned: what the
    // caller destroys next (the component's objects at unload) is no
    // longer touched by it.
    EXPECT_TRUE(hung->Settled());
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 2);
    SpinUntil([&] { return hung->Settled(); });
    EXPECT_FALSE(completed);
    EXPECT_EQ(g_kills.load(), 1);
    EXPECT_NE(err.find(" Timed Out; Killing...\n"), std::string::npos) << err;
    // The killed task stopped at the hung device.
    EXPECT_EQ(hung->flashed, std::vector<std::string>{"d0"});
    EXPECT_EQ(hung->GetStatus(), 150);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::FlashFailed), 2);
    // Nothing else used the hardware meanwhile: unwinding resumed the
    // controller and released the hold.
    EXPECT_EQ(tree.api.CountCalls(Command::ResumeBackground, "c0"), 1u);
    EXPECT_EQ(VelaComponent::BackgroundActivityControl::GetPauseCount(tree.Node("c0")->GetId()), 0);
    // Time-out 30 s against 2 s cycles: no earlier than 30 s of virtual time.
    uint64_t slept = 0;
    for (uint32_t ms : clock.Sleeps()) {
        slept += ms;
    }
    EXPECT_GE(slept, 30000u);
}

TEST_F(FlashTaskTest, ConcurrentTasksOfOneControllerPauseItOnce)
{
    // Two workers side by side; time-outs are not the point here.
    platform::ScopedVirtualClock clock;
    auto first = Task({"d0"});
    auto second = Task({"d1", "d2"});
    std::atomic<int> arrived{0};
    auto meet = [&](ScriptedFlashTask& self, hal::FlashDeviceBase*) {
        ++arrived;
        SpinUntil([&] { return arrived.load() >= 2; }, &self);
    };
    first->script["d0"] = meet;
    second->script["d1"] = meet;
    TaskQueue queue;
    queue.Push(first.get());
    queue.Push(second.get());
    Pool pool(2, false);
    EXPECT_TRUE(pool.Run(&queue));
    SpinUntil([&] { return first->Settled() && second->Settled(); });
    EXPECT_EQ(arrived.load(), 2);
    EXPECT_EQ(tree.api.CountCalls(Command::PauseBackground, "c0"), 1u);
    EXPECT_EQ(tree.api.CountCalls(Command::ResumeBackground, "c0"), 1u);
    EXPECT_EQ(logger.GetCounter(ComponentLogger::Activated), 3);

    // A later task pauses and resumes again.
    auto third = Task({"d2"});
    third->Run();
    EXPECT_EQ(tree.api.CountCalls(Command::PauseBackground, "c0"), 2u);
    EXPECT_EQ(tree.api.CountCalls(Command::ResumeBackground, "c0"), 2u);
}

} // namespace
