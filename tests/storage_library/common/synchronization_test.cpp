#include "storage_library/common/synchronization.h"
#include "storage_library/common/timing.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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
// double delete), also those still listed at destruction.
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

// How the scope that made a group's threads, and owns their bodies, is left.
enum class Leaving {
    StopInJoinAll,       // its thread, asked to stop, leaves joinAll at its wait
    ExceptionBeforeJoin, // an exception, before joinAll
    StopPendingAtEnd,    // its end without joinAll, its thread asked to stop
    Cleared,             // clear, the bodies deleted next, the threads running
};

// What the bodies of a batch share; it outlives them.
struct Batch {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int ended = 0;
    int endedWhenLeft = -1; // bodies ended once the owner's scope was left
};

// A download body: it keeps its thread until the test releases it, or for a
// fifth of a second of real time while nothing does (an owner waiting for
// it), then counts its end, through itself, after its work.
class Held : public Threadable {
public:
    explicit Held(Batch& batch) : batch_(batch) {}
    void operator()() override
    {
        std::unique_lock<std::mutex> lock(batch_.mutex);
        batch_.changed.wait_for(lock, std::chrono::milliseconds(200), [this] { return batch_.released; });
    }
    void afterRun() override
    {
        const std::lock_guard<std::mutex> lock(batch_.mutex);
        ++batch_.ended;
        batch_.changed.notify_all();
    }

private:
    Batch& batch_;
};

struct Owner {
    Leaving leaving;
    Batch batch;
    HANDLE self = nullptr;
};

// The owner's thread: a batch as the parallel flash runs one, left as told.
unsigned RunBatch(void* raw)
{
    Owner& owner = *static_cast<Owner*>(raw);
    const auto left = [&owner] {
        const std::lock_guard<std::mutex> lock(owner.batch.mutex);
        owner.batch.endedWhenLeft = owner.batch.ended;
    };
    try {
        std::vector<std::unique_ptr<Held>> bodies;
        ThreadGroup group;
        for (int i = 0; i < 2; ++i) {
            bodies.push_back(std::make_unique<Held>(owner.batch));
            group.create(bodies.back().get());
        }
        switch (owner.leaving) {
        case Leaving::StopInJoinAll:
            TerminateThread(owner.self, 0);
            group.joinAll();
            break;
        case Leaving::ExceptionBeforeJoin:
            throw std::runtime_error("left before joinAll");
        case Leaving::StopPendingAtEnd:
            TerminateThread(owner.self, 0);
            break;
        case Leaving::Cleared:
            group.clear();
            bodies.clear();
            left();
            return 0;
        }
    } catch (const platform::ThreadTerminated&) {
        left();
        throw;
    } catch (const std::runtime_error&) {
    }
    left();
    return 0;
}

// The threads a group created have ended, their bodies' work and afterRun
// done, by the time their owner's scope is left, however it is left; the
// bodies it owned go with it (AddressSanitizer finds a body used after).
TEST(LibraryThreads, GroupHasWaitedForItsThreadsWhenTheOwnersScopeIsLeft)
{
    const std::pair<const char*, Leaving> cases[] = {
        {"a stop in joinAll", Leaving::StopInJoinAll},
        {"an exception before joinAll", Leaving::ExceptionBeforeJoin},
        {"its end with a stop pending", Leaving::StopPendingAtEnd},
        {"clear", Leaving::Cleared},
    };
    for (const auto& [name, leaving] : cases) {
        SCOPED_TRACE(name);
        Owner owner;
        owner.leaving = leaving;
        unsigned id = 0;
        owner.self = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RunBatch, &owner, CREATE_SUSPENDED, &id));
        ASSERT_NE(owner.self, nullptr);
        ResumeThread(owner.self);
        EXPECT_EQ(WaitForSingleObject(owner.self, INFINITE), WAIT_OBJECT_0);
        CloseHandle(owner.self);
        std::unique_lock<std::mutex> lock(owner.batch.mutex);
        EXPECT_EQ(owner.batch.endedWhenLeft, 2);
        // Threads left running are let go to their end before the batch goes.
        owner.batch.released = true;
        owner.batch.changed.notify_all();
        owner.batch.changed.wait(lock, [&owner] { return owner.batch.ended == 2; });
    }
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
