/*
 * Tests CommonRecursiveMutex, built from a plain mutex and a condition variable. The holding
 * thread may lock again, each Unlock lowers a count, and other threads block until the count is
 * back to zero. An Unlock from a thread that does not own it changes nothing.
 * CountingConditionVariable lets a test wait until a second thread has really begun waiting.
 */
#include "countingConditionVariable.h"
#include "os_common/threads/synchronization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

typedef CommonRecursiveMutex<CommonMutex, CommonConditionVariable> RecursiveMutex;

TEST(CommonRecursiveMutex, HolderRelocksAndOthersWaitForLastUnlock)
{
    CommonRecursiveMutex<CommonMutex, CountingConditionVariable> mutex;
    mutex.Lock();
    mutex.Lock();
    mutex.Lock();
    mutex.Unlock();
    mutex.Unlock();
    EXPECT_TRUE(mutex.IsHeld());
    // Three locks less two unlocks leave a count of 1, still owned by this thread.
    EXPECT_EQ(mutex.GetCount(), 1);
    EXPECT_EQ(mutex.GetOwner(), GetCurrentCommonThreadId());

    std::atomic<bool> acquired{false};
    const int waitsBefore = CountingConditionVariable::Waits();
    std::thread other([&] {
        mutex.Lock();
        acquired = true;
        mutex.Unlock();
    });
    // The other thread blocks on the held mutex, whatever it took to get there.
    CountingConditionVariable::AwaitWaits(waitsBefore + 1);
    // A wait was reached, so the other thread has not acquired the mutex yet.
    EXPECT_FALSE(acquired.load());
    mutex.Unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_FALSE(mutex.IsHeld());
    EXPECT_EQ(mutex.GetCount(), 0);
}

TEST(CommonRecursiveMutex, UnlockByNonHolderChangesNothing)
{
    RecursiveMutex mutex;
    mutex.Unlock(); // not held at all
    EXPECT_FALSE(mutex.IsHeld());
    mutex.Lock();
    mutex.Lock();
    // An Unlock from a thread that is not the owner must not lower the count.
    std::thread other([&] { mutex.Unlock(); });
    other.join();
    EXPECT_TRUE(mutex.IsHeld());
    EXPECT_EQ(mutex.GetCount(), 2);
    EXPECT_EQ(mutex.GetOwner(), GetCurrentCommonThreadId());
    mutex.Unlock();
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsHeld());
}

TEST(CommonRecursiveMutex, SerialisesManyThreads)
{
    RecursiveMutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                mutex.Lock();
                mutex.Lock();
                ++counter;
                mutex.Unlock();
                mutex.Unlock();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 threads times 2000 increments; any update lost to overlapping holders would leave less
    // than 8000.
    EXPECT_EQ(counter, 8000);
    EXPECT_FALSE(mutex.IsHeld());
}

} // namespace
