/*
 * Tests the reference-counted pause of a controller's background activity. Each
 * BackgroundActivityControl holder adds to a process-wide pause count kept per controller id. The
 * first holder sends the pause command, and the last holder to leave sends the resume, even when
 * the pause was refused. A ScriptedStorageApi records every command by device id, so a test can
 * count pauses and resumes. FailCommand scripts refusals, where a count of -1 means every call is
 * refused.
 */
#include "os_common/flash/backgroundActivityControl.h"

#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/deviceBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

using hal::StorageApiInterface;
using VelaComponent::BackgroundActivityControl;
using VelaTest::ScriptedStorageApi;
using Command = ScriptedStorageApi::Command;

// The bookkeeping is process-wide: each test uses controller ids of its own.
class BackgroundActivityControlTest : public testing::Test {
protected:
    // Registers a controller with the scripted API and returns a raw pointer owned by nodes, so
    // the device stays valid until the fixture is torn down.
    hal::DeviceBase* Controller(const std::string& id)
    {
        api.AddDevice(id, "", &StorageApiInterface::CtrlAttrNameType);
        nodes.push_back(std::make_unique<hal::DeviceBase>(id, &api));
        return nodes.back().get();
    }
    // Counts the commands recorded for one id over the whole test, so each expectation is a
    // running total, not a per-scope count.
    size_t Pauses(const std::string& id) { return api.CountCalls(Command::PauseBackground, id); }
    size_t Resumes(const std::string& id) { return api.CountCalls(Command::ResumeBackground, id); }

    ScriptedStorageApi api;
    std::vector<std::unique_ptr<hal::DeviceBase>> nodes;
};

// Three live holders give a count of 3 but send only one pause. The resume waits for the outermost
// holder.
TEST_F(BackgroundActivityControlTest, NestedHoldersPauseOnceAndResumeOnce)
{
    hal::DeviceBase* controller = Controller("bac-nested");
    {
        BackgroundActivityControl first(controller);
        EXPECT_EQ(Pauses("bac-nested"), 1u);
        EXPECT_TRUE(BackgroundActivityControl::IsPaused("bac-nested"));
        {
            BackgroundActivityControl second(controller);
            BackgroundActivityControl third(controller);
            EXPECT_EQ(BackgroundActivityControl::GetPauseCount("bac-nested"), 3);
        }
        EXPECT_EQ(Pauses("bac-nested"), 1u);
        EXPECT_EQ(Resumes("bac-nested"), 0u);
    }
    EXPECT_EQ(Resumes("bac-nested"), 1u);
    EXPECT_EQ(BackgroundActivityControl::GetPauseCount("bac-nested"), 0);

    // The next first holder pauses again.
    { BackgroundActivityControl again(controller); }
    // The first cycle left the totals at 1 and 1. A fresh first holder pauses again and, leaving
    // alone, resumes, giving 2 and 2.
    EXPECT_EQ(Pauses("bac-nested"), 2u);
    EXPECT_EQ(Resumes("bac-nested"), 2u);
}

TEST_F(BackgroundActivityControlTest, ControllersAreIndependent)
{
    hal::DeviceBase* a = Controller("bac-a");
    hal::DeviceBase* b = Controller("bac-b");
    auto holdA = std::make_unique<BackgroundActivityControl>(a);
    {
        BackgroundActivityControl holdB(b);
        EXPECT_EQ(Pauses("bac-a"), 1u);
        EXPECT_EQ(Pauses("bac-b"), 1u);
    }
    EXPECT_EQ(Resumes("bac-b"), 1u);
    EXPECT_EQ(Resumes("bac-a"), 0u);
    holdA.reset();
    EXPECT_EQ(Resumes("bac-a"), 1u);
}

// Only the first pause is refused, so the first holder leaves the controller unpaused. The second
// holder retries, which is the second pause command, and succeeds. One resume still follows when
// both leave.
TEST_F(BackgroundActivityControlTest, RefusedPauseIsRetriedByTheNextHolderAndResumeStillSent)
{
    hal::DeviceBase* controller = Controller("bac-refused");
    api.FailCommand("bac-refused", Command::PauseBackground, 1);
    {
        BackgroundActivityControl first(controller);
        EXPECT_EQ(Pauses("bac-refused"), 1u);
        EXPECT_FALSE(BackgroundActivityControl::IsPaused("bac-refused"));
        BackgroundActivityControl second(controller);
        EXPECT_EQ(Pauses("bac-refused"), 2u);
        EXPECT_TRUE(BackgroundActivityControl::IsPaused("bac-refused"));
    }
    EXPECT_EQ(Resumes("bac-refused"), 1u);

    // Every pause refused: the resume still goes out at the end.
    api.FailCommand("bac-refused", Command::PauseBackground, -1);
    { BackgroundActivityControl only(controller); }
    // With every pause refused, the lone holder still sends its resume on leaving, the second
    // resume for this id.
    EXPECT_EQ(Resumes("bac-refused"), 2u);
}

// Only a controller that took the pause is left paused by a refused resume,
// and only until a later resume reaches it.
TEST_F(BackgroundActivityControlTest, AControllerIsListedAsLeftPausedUntilAResumeReachesIt)
{
    // The listed description is the market name followed by "in Slot" and the slot attribute, as
    // the expectations below spell out.
    auto listed = [](const std::string& description) {
        const std::vector<std::string> left = BackgroundActivityControl::GetControllersLeftPaused();
        return std::find(left.begin(), left.end(), description) != left.end();
    };
    hal::DeviceBase* paused = Controller("bac-left");
    api.SetAttribute("bac-left", &StorageApiInterface::CtrlAttrMarketName, "Left Controller");
    api.SetAttribute("bac-left", &StorageApiInterface::CtrlAttrSlot, "4");
    // One refused resume makes Release return false. The controller stays listed until the
    // explicit Resume below gets through.
    api.FailCommand("bac-left", Command::ResumeBackground, 1);
    {
        BackgroundActivityControl hold(paused);
        EXPECT_FALSE(hold.Release());
    }
    EXPECT_TRUE(listed("Left Controller in Slot 4"));
    EXPECT_TRUE(BackgroundActivityControl::Resume(paused));
    EXPECT_FALSE(listed("Left Controller in Slot 4"));

    // A controller that refused the pause as well was never paused.
    hal::DeviceBase* refusing = Controller("bac-never");
    api.SetAttribute("bac-never", &StorageApiInterface::CtrlAttrMarketName, "Refusing Controller");
    api.SetAttribute("bac-never", &StorageApiInterface::CtrlAttrSlot, "5");
    // Both commands are refused for good. The resume is still attempted once, but the controller
    // is not listed because it never took the pause.
    api.FailCommand("bac-never", Command::PauseBackground, -1);
    api.FailCommand("bac-never", Command::ResumeBackground, -1);
    { BackgroundActivityControl hold(refusing); }
    EXPECT_EQ(Resumes("bac-never"), 1u);
    EXPECT_FALSE(listed("Refusing Controller in Slot 5"));
}

TEST_F(BackgroundActivityControlTest, NullControllerTouchesNothing)
{
    // A null holder must record no call at all, so the total before and after must match.
    const size_t before = api.Calls().size();
    { BackgroundActivityControl none(nullptr); }
    EXPECT_EQ(api.Calls().size(), before);
    EXPECT_FALSE(BackgroundActivityControl::Pause(nullptr));
    // A device built with a null interface, so Resume has nothing to send through and must report
    // false.
    hal::DeviceBase noInterface("bac-none", nullptr);
    EXPECT_FALSE(BackgroundActivityControl::Resume(&noInterface));
}

// An interface whose pause command throws.
class ThrowingPauseApi : public ScriptedStorageApi {
public:
    // Throws from inside the holder's constructor, so a partly built holder must undo its own
    // count.
    bool BMIC_PauseBackgroundActivity(const std::string&) override { throw std::runtime_error("transport down"); }
};

// Uses its own API and no fixture. After the throw the count is back at 0 and one resume went out,
// so no holder stays counted.
TEST(BackgroundActivityControl, FailedConstructionLeavesNoHolderBehind)
{
    ThrowingPauseApi api;
    api.AddDevice("bac-throws", "", &StorageApiInterface::CtrlAttrNameType);
    hal::DeviceBase controller("bac-throws", &api);
    EXPECT_THROW(BackgroundActivityControl hold(&controller), std::runtime_error);
    EXPECT_EQ(BackgroundActivityControl::GetPauseCount("bac-throws"), 0);
    // The controller went back to idle: the resume went out.
    EXPECT_EQ(api.CountCalls(Command::ResumeBackground, "bac-throws"), 1u);
}

} // namespace
