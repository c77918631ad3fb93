/*
 * Tests of CommonThread. They cover Create refusing a null procedure, the thread id being readable
 * from inside the procedure, Join on a running or already ended thread, Kill ending a thread with
 * exit code 0, and the exceptions Join and Kill raise when no thread exists. Probe is shared
 * between the test and the thread procedure, so the fields the procedure writes are atomic.
 */
#include "os_dep_windows/threads/commonThread.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Probe {
    CommonThread* thread = nullptr;
    std::atomic<uint32_t> seenId{0};
    std::atomic<uint32_t> ownId{0};
    std::atomic<bool> running{false};
    std::atomic<bool> unwound{false};
    std::atomic<int> exitCode{-1};
};

// Reads the id that the CommonThread stores from inside the procedure. It equals the thread's own
// id only if Create stored it before the procedure started.
unsigned RecordIds(void* raw)
{
    auto* probe = static_cast<Probe*>(raw);
    probe->seenId = probe->thread->GetThreadId();
    probe->ownId = GetCurrentCommonThreadId();
    return 5;
}

// Its destructor sets unwound, and that destructor runs when the killed thread's stack unwinds.
struct UnwindGuard {
    Probe* probe;
    ~UnwindGuard() { probe->unwound = true; }
};

unsigned SleepForever(void* raw)
{
    auto* probe = static_cast<Probe*>(raw);
    UnwindGuard guard{probe};
    try {
        for (;;) {
            probe->running = true;
            Sleep(10);
        }
    } catch (const platform::ThreadTerminated& stop) {
        probe->exitCode = static_cast<int>(stop.exitCode);
        throw;
    }
}

void WaitFor(const std::atomic<bool>& flag)
{
    while (!flag.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(CommonThread, NullProcedureRaisesBeforeAnyThreadExists)
{
    CommonThread thread;
    try {
        thread.Create(nullptr, nullptr);
        FAIL();
    } catch (const CommonThread::FailedCreateThreadException& e) {
        EXPECT_STREQ(e.what(), "Failed to create thread\n\tNull Function Pointer");
    }
    EXPECT_EQ(thread.GetHandle(), nullptr);
    EXPECT_EQ(thread.GetThreadId(), 0u);
}

TEST(CommonThread, IdIsStoredBeforeTheProcedureRunsAndJoinCloses)
{
    Probe probe;
    CommonThread thread;
    probe.thread = &thread;
    // Create reports 1 on success, and Join reports a nonzero value.
    EXPECT_EQ(thread.Create(RecordIds, &probe), 1u);
    EXPECT_NE(thread.GetHandle(), nullptr);
    EXPECT_NE(thread.Join(), 0u);
    EXPECT_NE(probe.seenId.load(), 0u);
    EXPECT_EQ(probe.seenId.load(), probe.ownId.load());
    EXPECT_EQ(probe.seenId.load(), thread.GetThreadId());
}

TEST(CommonThread, JoinOfAnEndedThreadReturnsAtOnce)
{
    Probe probe;
    CommonThread thread;
    probe.thread = &thread;
    thread.Create(RecordIds, &probe);
    // Wait, without joining, until the thread has ended.
    while (WaitForSingleObject(thread.GetHandle(), 0) != WAIT_OBJECT_0) {
        std::this_thread::yield();
    }
    EXPECT_NE(thread.Join(), 0u);
    EXPECT_EQ(probe.seenId.load(), thread.GetThreadId());
}

TEST(CommonThread, KillStopsARunningThreadWithExitCodeZero)
{
    platform::ScopedVirtualClock clock;
    Probe probe;
    CommonThread thread;
    thread.Create(SleepForever, &probe);
    // Waiting for running makes sure Kill reaches the thread inside its loop, not before the
    // thread starts.
    WaitFor(probe.running);
    EXPECT_NE(thread.Kill(), 0u);
    WaitFor(probe.unwound);
    EXPECT_EQ(probe.exitCode.load(), 0);
}

TEST(CommonThread, JoinAndKillWithoutThreadRaise)
{
    CommonThread thread;
    try {
        thread.Join();
        FAIL();
    } catch (const CommonThread::FailedJoinThreadException& e) {
        // With no thread, the message ends with ERROR_INVALID_HANDLE written as decimal text.
        EXPECT_STREQ(e.what(), ("Failed to join thread\n\tExit with exit code " + std::to_string(ERROR_INVALID_HANDLE)).c_str());
    }
    try {
        thread.Kill();
        FAIL();
    } catch (const CommonThread::FailedKillThreadException& e) {
        EXPECT_STREQ(e.what(), "Failed to kill thread");
    }
}

} // namespace
