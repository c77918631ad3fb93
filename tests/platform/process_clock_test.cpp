/*
 * Tests of the process-wide virtual clock, under which Sleep advances the clock instead of waiting
 * in real time. A lone thread and a thread started with _beginthreadex both sleep at once. A sleep
 * beside a thread still doing real work lasts until that thread ends. In both cases the clock
 * moves by the full sleep.
 */
#include "platform/windows.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The process's virtual clock for the test, the real one after it.
class ProcessVirtualClockTest : public testing::Test {
protected:
    // The constructor installs the virtual clock before the test body runs. The destructor
    // installs null, which gives back the real clock.
    ProcessVirtualClockTest() { platform::UseProcessVirtualClock(); }
    ~ProcessVirtualClockTest() override { platform::InstallClock(nullptr); }
};

HANDLE Start(unsigned (*procedure)(void*), void* argument)
{
    return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, procedure, argument, 0, nullptr));
}

unsigned SleepTenMinutes(void* raw)
{
    Sleep(600000);
    static_cast<std::atomic<bool>*>(raw)->store(true);
    return 0;
}

struct Work {
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
};

unsigned WorkAfterGo(void* raw)
{
    auto* work = static_cast<Work*>(raw);
    while (!work->go.load()) {
        std::this_thread::yield();
    }
    // Work that takes real time and never touches the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    work->done = true;
    return 0;
}

TEST_F(ProcessVirtualClockTest, LayerThreadsAndALoneThreadSleepAtOnce)
{
    platform::Clock& clock = platform::CurrentClock();
    EXPECT_TRUE(clock.IsVirtual());
    const uint64_t before = clock.MonotonicNanoseconds();
    Sleep(2000);
    // 2000 ms advance the monotonic count by exactly 2000 × 1,000,000 = 2,000,000,000 ns.
    EXPECT_EQ(clock.MonotonicNanoseconds() - before, 2000000000ull);
    std::atomic<bool> slept{false};
    HANDLE thread = Start(SleepTenMinutes, &slept);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_TRUE(slept.load());
    // 2 s plus the thread's 600000 ms make 602 s, so the clock has moved by at least
    // 602,000,000,000 ns.
    EXPECT_GE(clock.MonotonicNanoseconds() - before, 602000000000ull);
}

TEST_F(ProcessVirtualClockTest, ASleepBesideRunningLayerThreadsLastsUntilOneEnds)
{
    Work work;
    HANDLE thread = Start(WorkAfterGo, &work);
    ASSERT_NE(thread, nullptr);
    // The worker is released before the clock is read and the sleep begins.
    work.go = true;
    const uint64_t before = platform::CurrentClock().MonotonicNanoseconds();
    Sleep(600000);
    // The thread ended before the sleep did (not ten minutes later), and the
    // clock moved by the whole sleep.
    EXPECT_TRUE(work.done.load());
    EXPECT_EQ(platform::CurrentClock().MonotonicNanoseconds() - before, 600000000000ull);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
}

} // namespace
