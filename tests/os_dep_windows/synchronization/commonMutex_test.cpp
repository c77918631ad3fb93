/*
 * Tests of CommonMutex and CommonConditionVariable. They cover TryLock's 0 and 1 results, mutual
 * exclusion across threads, the exceptions Wait raises for a null or unowned mutex, and waking
 * waiters.
 */
#include "os_common/threads/synchronization.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// TryLock runs on a separate thread, so the probe is independent of what the calling thread holds.
// A successful lock is released at once, which leaves the mutex as it was found.
int TryFromOtherThread(CommonMutex& mutex)
{
    int result = -1;
    std::thread other([&] {
        result = mutex.TryLock();
        if (result == 0) {
            mutex.Unlock();
        }
    });
    other.join();
    return result;
}

TEST(CommonMutex, TryLockReportsZeroWhenAcquired)
{
    CommonMutex mutex;
    EXPECT_EQ(TryFromOtherThread(mutex), 0);
    mutex.Lock();
    // While the test thread holds the mutex, the other thread's TryLock reports 1.
    EXPECT_EQ(TryFromOtherThread(mutex), 1);
    mutex.Unlock();
    EXPECT_EQ(TryFromOtherThread(mutex), 0);
}

TEST(CommonMutex, SerialisesThreadsAndExposesNativeRecord)
{
    CommonMutex mutex;
    EXPECT_NE(mutex.GetNativeHandle(), nullptr);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                mutex.Lock();
                ++counter;
                mutex.Unlock();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Four threads of 5000 increments each reach 20000 only if no increment was lost.
    EXPECT_EQ(counter, 20000);
}

TEST(CommonConditionVariable, WaitWithoutMutexRaises)
{
    CommonConditionVariable condition;
    try {
        condition.Wait(nullptr);
        FAIL();
    } catch (const CommonConditionVariableInterface::FailedWaitConditionVarException& e) {
        EXPECT_STREQ(e.what(), "Failed to wait on condition variable\n\tNULL Mutex Pointer");
    }
}

TEST(CommonConditionVariable, FailedNativeWaitCarriesLastError)
{
    CommonConditionVariable condition;
    CommonMutex mutex; // not held: the native wait refuses
    try {
        condition.Wait(&mutex);
        FAIL();
    } catch (const CommonConditionVariableInterface::FailedWaitConditionVarException& e) {
        // The detail is the native last-error code, written as decimal text.
        EXPECT_EQ(e.GetDetail(), std::to_string(ERROR_NOT_OWNER));
    }
}

TEST(CommonConditionVariable, NotifyWakesWaiters)
{
    CommonConditionVariable condition;
    CommonMutex mutex;
    int ready = 0;
    int woke = 0;
    std::vector<std::thread> waiters;
    for (int t = 0; t < 3; ++t) {
        waiters.emplace_back([&] {
            mutex.Lock();
            // Readiness is rechecked after each wake. A waiter that locks after the notify sees
            // ready already set and never waits.
            while (ready == 0) {
                EXPECT_EQ(condition.Wait(&mutex), 0);
            }
            ++woke;
            mutex.Unlock();
        });
    }
    mutex.Lock();
    ready = 1;
    // ready is set while the mutex is held, so no waiter can check it and then start waiting after
    // this notify.
    EXPECT_EQ(condition.NotifyAll(), 0);
    mutex.Unlock();
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(woke, 3);
    EXPECT_EQ(condition.NotifyOne(), 0); // nobody waiting: nothing happens
}

} // namespace
