/*
 * Tests the thread, lock, condition-variable and clock calls from platform/windows.h by running
 * real threads started with _beginthreadex and checking their exit codes. Each test builds its own
 * critical section or condition variable, starts threads that share a struct through the void
 * pointer, then joins and closes every handle it opened. Tests that create
 * platform::ScopedVirtualClock make Sleep and timed waits move virtual time, so a 60-second
 * timeout or 100 ms sleeps finish without real delay. The last test reads back the sleeps the
 * virtual clock recorded.
 */
#include "platform/windows.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// State shared by the worker threads and the test; value and cv are read or changed only while
// section is held, while entered is atomic so the test can poll it without the lock.
struct Shared {
    CRITICAL_SECTION section;
    CONDITION_VARIABLE cv;
    int value = 0;
    std::atomic<int> entered{0};
};

unsigned IncrementMany(void* raw)
{
    auto* shared = static_cast<Shared*>(raw);
    for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&shared->section);
        // Entering twice from the same thread must not deadlock; the section counts recursion and
        // needs two leaves before another thread may enter.
        EnterCriticalSection(&shared->section);
        ++shared->value;
        LeaveCriticalSection(&shared->section);
        LeaveCriticalSection(&shared->section);
    }
    // Arbitrary exit code that the test reads back through GetExitCodeThread to prove the thread
    // ran to its return.
    return 7;
}

TEST(KernelCriticalSection, SerialisesThreadsAndAllowsReentry)
{
    Shared shared;
    InitializeCriticalSection(&shared.section);
    HANDLE threads[4];
    for (auto& thread : threads) {
        thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, IncrementMany, &shared, 0, nullptr));
        ASSERT_NE(thread, nullptr);
    }
    for (auto& thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 7u);
        CloseHandle(thread);
    }
    // Four threads times 10000 increments each gives 40000 only if no increment was lost to a
    // race.
    EXPECT_EQ(shared.value, 40000);
    DeleteCriticalSection(&shared.section);
}

unsigned TryFromOtherThread(void* raw)
{
    auto* section = static_cast<CRITICAL_SECTION*>(raw);
    // Reports 1 if the section could be taken from this thread and 0 if not, as the thread's exit
    // code.
    return TryEnterCriticalSection(section) ? 1u : 0u;
}

TEST(KernelCriticalSection, TryEnterFailsWhileAnotherThreadHolds)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, TryFromOtherThread, &section, 0, nullptr));
    WaitForSingleObject(thread, INFINITE);
    // Starts at 9 so that a GetExitCodeThread that wrote nothing cannot pass for the expected 0.
    DWORD code = 9;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
    // Leaving from a thread that does not own it is ignored; the owner still can.
    LeaveCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

unsigned WaitForValue(void* raw)
{
    auto* shared = static_cast<Shared*>(raw);
    EnterCriticalSection(&shared->section);
    // Counted while the section is held, so once the test sees all three entries each waiter is
    // either asleep on cv with the lock released or will see the new value when it checks the loop
    // condition.
    shared->entered.fetch_add(1);
    // The loop guards against wakes that arrive without value having changed.
    while (shared->value == 0) {
        SleepConditionVariableCS(&shared->cv, &shared->section, INFINITE);
    }
    const int seen = shared->value;
    LeaveCriticalSection(&shared->section);
    return static_cast<unsigned>(seen);
}

TEST(KernelConditionVariable, WakeAllReleasesEveryWaiter)
{
    Shared shared;
    InitializeCriticalSection(&shared.section);
    InitializeConditionVariable(&shared.cv);
    HANDLE threads[3];
    for (auto& thread : threads) {
        thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitForValue, &shared, 0, nullptr));
    }
    // Polls until all three waiters have entered; setting value under the lock after that means no
    // wake can be missed.
    while (shared.entered.load() < 3) {
        Sleep(1);
    }
    EnterCriticalSection(&shared.section);
    shared.value = 5;
    WakeAllConditionVariable(&shared.cv);
    LeaveCriticalSection(&shared.section);
    for (auto& thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(code, 5u);
        CloseHandle(thread);
    }
}

TEST(KernelConditionVariable, TimedWaitTimesOutOnVirtualClock)
{
    platform::ScopedVirtualClock virtualClock;
    CRITICAL_SECTION section;
    CONDITION_VARIABLE cv;
    InitializeCriticalSection(&section);
    InitializeConditionVariable(&cv);
    const ULONGLONG before = GetTickCount64();
    EnterCriticalSection(&section);
    // No one wakes cv, so the 60000 ms wait must time out, returning FALSE with ERROR_TIMEOUT.
    EXPECT_FALSE(SleepConditionVariableCS(&cv, &section, 60000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    // The timed-out wait has re-acquired the section, so this enter is a recursive one and two
    // leaves follow.
    EXPECT_TRUE(TryEnterCriticalSection(&section)); // held again, recursively
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    // The virtual clock must have advanced by at least the whole timeout.
    EXPECT_GE(GetTickCount64() - before, 60000u);
}

struct StartInfo {
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> stop{false};
    std::atomic<int> loops{0};
};

unsigned RecordId(void* raw)
{
    static_cast<StartInfo*>(raw)->seenId = GetCurrentThreadId();
    return 0;
}

TEST(KernelThreads, SuspendedThreadStartsOnResumeWithItsId)
{
    StartInfo info;
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, RecordId, &info, CREATE_SUSPENDED, &id));
    ASSERT_NE(thread, nullptr);
    // A thread created with CREATE_SUSPENDED has not run, so a 20 ms wait times out and seenId is
    // still 0.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_EQ(info.seenId.load(), 0u);
    // ResumeThread returns the suspend count before the call, which is 1 for a thread created
    // suspended.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(info.seenId.load(), id);
    EXPECT_EQ(GetThreadId(thread), id);
    CloseHandle(thread);
}

unsigned LoopWithSleeps(void* raw)
{
    auto* info = static_cast<StartInfo*>(raw);
    CRITICAL_SECTION* never = nullptr;
    static_cast<void>(never);
    for (;;) {
        info->loops.fetch_add(1);
        Sleep(100);
    }
}

TEST(KernelThreads, TerminatedThreadStopsAtItsNextSleep)
{
    platform::ScopedVirtualClock virtualClock;
    StartInfo info;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LoopWithSleeps, &info, 0, nullptr));
    while (info.loops.load() < 3) {
        // Yields until the worker has passed its loop at least three times, so it is known to be
        // running.
        Sleep(0);
    }
    // The exit code given here, 0, is what GetExitCodeThread reads back.
    EXPECT_TRUE(TerminateThread(thread, 0));
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
}

struct CvWaiter {
    CRITICAL_SECTION section;
    CONDITION_VARIABLE never;
    std::atomic<bool> waiting{false};
};

unsigned WaitForever(void* raw)
{
    auto* w = static_cast<CvWaiter*>(raw);
    EnterCriticalSection(&w->section);
    w->waiting = true;
    // Nothing ever wakes this condition variable, so the only way out of the loop is termination.
    for (;;) {
        SleepConditionVariableCS(&w->never, &w->section, INFINITE);
    }
}

// A thread asked to end just as it goes into its wait on a condition
// variable ends: the wake may come before the thread sleeps, and must not
// be lost. Many rounds, each terminating as soon as the thread is on its way
// into the wait.
TEST(KernelThreads, ThreadTerminatedAsItEntersAConditionWaitEnds)
{
    for (int round = 0; round < 300; ++round) {
        CvWaiter w;
        InitializeCriticalSection(&w.section);
        InitializeConditionVariable(&w.never);
        HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitForever, &w, 0, nullptr));
        ASSERT_NE(thread, nullptr);
        // Busy-waits for the flag that is set just before the first wait, so termination lands as
        // close as possible to the entry into the wait.
        while (!w.waiting.load()) {
        }
        EXPECT_TRUE(TerminateThread(thread, 3));
        // The 5000 ms limit turns a lost termination into a failure that names the round instead
        // of a hang.
        ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0) << "round " << round;
        CloseHandle(thread);
        DeleteCriticalSection(&w.section);
    }
}

TEST(KernelClock, VirtualSleepsAdvanceTimeAndAreRecorded)
{
    platform::ScopedVirtualClock virtualClock;
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Sleep(2000);
    Sleep(30000);
    QueryPerformanceCounter(&end);
    // 2000 ms plus 30000 ms of virtual sleep is 32 seconds; dividing the counter difference by the
    // frequency gives whole seconds.
    EXPECT_EQ((end.QuadPart - start.QuadPart) / frequency.QuadPart, 32);
    // The clock keeps each Sleep argument in call order.
    EXPECT_EQ(virtualClock.clock().Sleeps(), (std::vector<uint32_t>{2000, 30000}));
}

} // namespace
