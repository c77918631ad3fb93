/*
 * Tests of CommonSignalHandler, which swaps the process's SIGINT handler, and of the VelaComponent
 * interrupt callback and flag it installs. Each test starts with HostHandler installed and the
 * flag cleared, so it can tell whether the host's handler came back. InstallSaved records a
 * previous handler and RestoreHandler uses that record up. RunWithInterruptHandler installs the
 * callback around one call, then restores the host's handler and clears the flag, whether the call
 * returns or throws.
 */
#include "os_dep_windows/signal/commonSignalHandler.h"
#include "platform/win_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// A protected run must leave this at zero, because the interrupt goes to the callback instead of
// HostHandler.
std::atomic<int> g_hostCalls{0};

void HostHandler(int)
{
    ++g_hostCalls;
}

// signal has no read-only form, so the handler is read by swapping in SIG_DFL and putting the
// returned one straight back.
_crt_signal_t CurrentHandler()
{
    _crt_signal_t current = signal(SIGINT, SIG_DFL);
    signal(SIGINT, current);
    return current;
}

// The length 80 keeps the literal's trailing NUL, so the expected output includes that byte as
// well as both line breaks.
const std::string kNotice("\nInterrupt detected, please wait while any active flash operations complete...\n\0", 80);

class CommonSignalHandlerTest : public ::testing::Test {
protected:
    // A known handler makes restoring observable, and the interrupted flag is process-wide, so
    // without clearing it one test's flag would reach the next.
    void SetUp() override
    {
        signal(SIGINT, HostHandler);
        VelaComponent::ClearInterrupted();
    }
    void TearDown() override
    {
        signal(SIGINT, SIG_DFL);
        VelaComponent::ClearInterrupted();
    }
};

TEST_F(CommonSignalHandlerTest, StartsManagingSigintWithNothingRecorded)
{
    CommonSignalHandler handler;
    EXPECT_EQ(handler.GetSignal(), 2);
    EXPECT_FALSE(handler.IsSaved());
    EXPECT_EQ(handler.GetHandler(), nullptr);
    EXPECT_EQ(handler.GetPrevious(), nullptr);
}

TEST_F(CommonSignalHandlerTest, RestoreWithoutRecordRaises)
{
    CommonSignalHandler handler;
    try {
        handler.RestoreHandler();
        FAIL();
    } catch (const CommonSignalHandler::InvalidPreviousHandlerException& e) {
        EXPECT_STREQ(e.what(), "The old signal handler has not been initialized");
    }
    // InstallSaved records the current handler, HostHandler, as previous and installs the stored
    // handler, which is still null.
    handler.InstallSaved();
    EXPECT_TRUE(handler.IsSaved());
    EXPECT_EQ(handler.GetPrevious(), &HostHandler);
    EXPECT_EQ(CurrentHandler(), SIG_DFL); // the stored handler was none
    // RestoreHandler returns the handler it replaced, here the default, and reinstates the
    // recorded one. The record is then used up, so the next call throws again.
    EXPECT_EQ(handler.RestoreHandler(), nullptr);
    EXPECT_EQ(CurrentHandler(), &HostHandler);
    EXPECT_THROW(handler.RestoreHandler(), CommonSignalHandler::InvalidPreviousHandlerException);
}

TEST_F(CommonSignalHandlerTest, RefusedSignalCarriesNumberAndSystemText)
{
    CommonSignalHandler handler;
    try {
        // The runtime refuses 99. The message carries the number twice and the runtime's error
        // text, and the installed handler is left unchanged.
        handler.SetHandler(99, &HostHandler);
        FAIL();
    } catch (const CommonSignalHandler::FailedSetSignalHandlerException& e) {
        EXPECT_STREQ(e.what(), "Failed to modify the signal handler\n\tSignal: 99 (99)\nInvalid argument\n");
    }
    EXPECT_EQ(CurrentHandler(), &HostHandler);
}

TEST_F(CommonSignalHandlerTest, SetHandlerReturnsTheReplacedOne)
{
    CommonSignalHandler handler;
    EXPECT_EQ(handler.SetHandler(SIGINT, &VelaComponent::OnInterrupt), &HostHandler);
    // Passing null installs the default, which the next call returns as null.
    EXPECT_EQ(handler.SetHandler(SIGINT, nullptr), &VelaComponent::OnInterrupt);
    EXPECT_EQ(handler.SetHandler(SIGINT, &HostHandler), nullptr);
}

TEST_F(CommonSignalHandlerTest, InterruptHandlerIsNotRecordedAndDestructorRestoresDefault)
{
    {
        CommonSignalHandler handler;
        // The callback is installed without recording the handler it replaces.
        handler.InstallInterruptHandler();
        EXPECT_EQ(handler.GetHandler(), &VelaComponent::OnInterrupt);
        EXPECT_FALSE(handler.IsSaved());
        EXPECT_EQ(CurrentHandler(), &VelaComponent::OnInterrupt);
        handler.SetDefault();
        EXPECT_EQ(handler.GetHandler(), nullptr);
        EXPECT_EQ(CurrentHandler(), SIG_DFL);
        handler.InstallInterruptHandler();
    }
    // The callback was installed when the handler left scope, yet the destructor leaves the
    // default, not HostHandler.
    EXPECT_EQ(CurrentHandler(), SIG_DFL);
}

TEST_F(CommonSignalHandlerTest, InterruptCallbackRaisesFlagAndWritesNoticeOnce)
{
    testing::internal::CaptureStderr();
    // Called directly, without a raised signal, the callback writes the notice once and sets the
    // flag to exactly 1.
    VelaComponent::OnInterrupt(SIGINT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotice);
    EXPECT_TRUE(VelaComponent::IsInterrupted());
    EXPECT_EQ(VelaComponent::interruptedFlag.load(), 1);
}

TEST_F(CommonSignalHandlerTest, InterruptDuringProtectedRunSetsFlagOnceAndRunContinues)
{
    CommonSignalHandler handler;
    bool sawFlag = false;
    _crt_signal_t afterInterrupt = nullptr;
    testing::internal::CaptureStderr();
    const bool result = RunWithInterruptHandler(handler, [&] {
        EXPECT_FALSE(VelaComponent::IsInterrupted());
        std::raise(SIGINT);
        sawFlag = VelaComponent::IsInterrupted();
        // The runtime reset the handler before calling it.
        afterInterrupt = CurrentHandler();
        return true;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kNotice);
    EXPECT_TRUE(result);
    EXPECT_TRUE(sawFlag);
    EXPECT_EQ(afterInterrupt, SIG_DFL);
    EXPECT_FALSE(VelaComponent::IsInterrupted());
    EXPECT_EQ(CurrentHandler(), &HostHandler);
    EXPECT_EQ(g_hostCalls.load(), 0);
}

TEST_F(CommonSignalHandlerTest, ProtectedRunThatRaisesStillRestores)
{
    CommonSignalHandler handler;
    EXPECT_THROW(RunWithInterruptHandler(handler,
                                         [&]() -> bool {
                                             // The flag is set before the throw, so its being
                                             // clear afterwards shows that the cleanup ran on the
                                             // exceptional path.
                                             VelaComponent::OnInterrupt(SIGINT);
                                             throw std::runtime_error("pool failed");
                                         }),
                 std::runtime_error);
    EXPECT_FALSE(VelaComponent::IsInterrupted());
    EXPECT_EQ(CurrentHandler(), &HostHandler);
    EXPECT_FALSE(handler.IsSaved());
}

TEST_F(CommonSignalHandlerTest, ConsecutiveProtectedRunsEachRestoreTheHostHandler)
{
    CommonSignalHandler handler;
    for (int run = 0; run < 2; ++run) {
        _crt_signal_t during = nullptr;
        EXPECT_FALSE(RunWithInterruptHandler(handler, [&] {
            during = CurrentHandler();
            return false;
        }));
        EXPECT_EQ(during, &VelaComponent::OnInterrupt);
        EXPECT_EQ(CurrentHandler(), &HostHandler);
        // After a run, GetHandler reports the restored host handler rather than the callback.
        EXPECT_EQ(handler.GetHandler(), &HostHandler);
    }
}

TEST_F(CommonSignalHandlerTest, ProcessWideInstanceExists)
{
    EXPECT_EQ(&CommonSignalHandler::Instance(), &CommonSignalHandler::Instance());
    EXPECT_EQ(CommonSignalHandler::Instance().GetSignal(), SIGINT);
}

} // namespace
