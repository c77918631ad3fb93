#include "storage_library/common/synchronization.h"
#include "storage_library/common/timing.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Common::Synchronization::ProcessMutex;
using Common::Synchronization::RecursiveProcessMutex;
using Common::Synchronization::ScopedMutexLock;
using Common::Synchronization::Thread;
using Common::Synchronization::ThreadGroup;
using Common::Synchronization::Threadable;

class TryLock : public Threadable {
public:
    explicit TryLock(RecursiveProcessMutex& mutex) : mutex_(mutex) {}
    void operator()() override
    {
        mutex_.lock();
        acquired = true;
        mutex_.unlock();
    }
    std::atomic<bool> acquired{false};

private:
    RecursiveProcessMutex& mutex_;
};

TEST(LibraryMutex, RecursiveMutexIsFreeOnlyAfterTheLastUnlock)
{
    RecursiveProcessMutex mutex;
    mutex.lock();
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    mutex.unlock();
    TryLock other(mutex);
    Thread thread(&other);
    Sleep(20); // the real clock: give the other thread a chance to block
    EXPECT_FALSE(other.acquired.load());
    mutex.unlock();
    thread.join();
    EXPECT_TRUE(other.acquired.load());
}

class Counter : public Threadable {
public:
    Counter(ProcessMutex& mutex, int& value) : mutex_(mutex), value_(value) {}
    void operator()() override
    {
        for (int i = 0; i < 2000; ++i) {
            ScopedMutexLock<ProcessMutex> outer(mutex_);
            ScopedMutexLock<ProcessMutex> inner(mutex_);
            ++value_;
        }
    }
    void afterRun() override { ++afterRuns; }
    std::atomic<int> afterRuns{0};

private:
    ProcessMutex& mutex_;
    int& value_;
};

TEST(LibraryMutex, ProcessMutexSerialisesAndAdmitsTheOwnerAgain)
{
    ProcessMutex mutex;
    int value = 0;
    Counter counter(mutex, value);
    ThreadGroup group;
    for (int i = 0; i < 4; ++i) {
        group.add(new Thread(&counter));
    }
    group.joinAll();
    EXPECT_EQ(value, 8000);
    EXPECT_EQ(counter.afterRuns.load(), 4);
    EXPECT_EQ(group.size(), 4u);
}

class Nothing : public Threadable {
public:
    void operator()() override {}
};

TEST(LibraryThreads, GroupJoinsClearsAndKeepsOneEntryPerThread)
{
    Nothing body;
    Thread* first = new Thread(&body);
    Thread* second = new Thread(&body);
    ThreadGroup group;
    group.add(first);
    group.add(first);
    group.add(second);
    EXPECT_EQ(group.size(), 2u);
    group.joinAll();
    EXPECT_FALSE(first->joinable());
    group.joinAll(); // joined entries are skipped
    group.clear();
    EXPECT_EQ(group.size(), 0u);
    delete first;
    delete second;
}

// Counts its finished runs; the detached thread may outlive the test's
// scope, so the body lives as long as the process.
class Finishing : public Threadable {
public:
    void operator()() override {}
    void afterRun() override { ++finished; }
    std::atomic<int> finished{0};
};

TEST(LibraryThreads, GroupDestructionDetachesAndDeletesItsThreads)
{
    static Finishing body;
    const int before = body.finished.load();
    {
        ThreadGroup group;
        group.add(new Thread(&body));
        Thread* joined = new Thread(&body);
        joined->join();
        EXPECT_GE(body.finished.load() - before, 1);
        group.add(joined);
        group.add(joined);
        EXPECT_EQ(group.size(), 2u);
    }
    // The detached thread runs on to its end after the group is gone.
    while (body.finished.load() - before < 2) {
        std::this_thread::yield();
    }
}

class RunCounter : public Threadable {
public:
    void operator()() override { ++runs; }
    std::atomic<int> runs{0};
};

// Batches as the parallel flash runs them: create, join, clear, again; the
// group deletes the threads it created (AddressSanitizer finds a leak or a
// double delete), also those of a batch left running at destruction.
TEST(LibraryThreads, GroupCreatesThreadsAndOwnsThem)
{
    RunCounter body;
    {
        ThreadGroup group;
        for (int batch = 0; batch < 3; ++batch) {
            Thread* thread = group.create(&body);
            group.create(&body);
            EXPECT_EQ(group.size(), 2u);
            group.joinAll();
            EXPECT_FALSE(thread->joinable());
            group.clear();
            EXPECT_EQ(group.size(), 0u);
        }
        EXPECT_EQ(body.runs.load(), 6);
        group.create(&body)->join();
        group.create(&body);
        group.joinAll();
    }
    EXPECT_EQ(body.runs.load(), 8);
}

TEST(LibraryTime, StopWatchMeasuresOnTheProcessClock)
{
    platform::ScopedVirtualClock clock;
    Common::StopWatch watch;
    watch.start();
    EXPECT_FLOAT_EQ(watch.elapsedSeconds(), 0.0f);
    Common::sleepMilliseconds(1500);
    EXPECT_FLOAT_EQ(watch.elapsedSeconds(), 1.5f);
    EXPECT_EQ(clock.clock().Sleeps(), (std::vector<uint32_t>{1500}));
}

} // namespace
