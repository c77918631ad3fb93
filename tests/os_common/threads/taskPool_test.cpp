#include "os_common/threads/safeTask.h"
#include "os_common/threads/taskPool.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Runs the given body as its work.
class FnTask : public SafeTask<CommonMutex> {
public:
    FnTask(double timeout, std::function<void(FnTask&)> body) : SafeTask<CommonMutex>(timeout), body_(std::move(body))
    {
    }
    void Run() override
    {
        ++runs;
        body_(*this);
    }
    std::atomic<int> runs{0};

private:
    std::function<void(FnTask&)> body_;
};

class Order {
public:
    void Add(int n)
    {
        CommonLock lock(&mutex_);
        order_.push_back(n);
    }
    std::vector<int> Get()
    {
        CommonLock lock(&mutex_);
        return order_;
    }

private:
    CommonMutex mutex_;
    std::vector<int> order_;
};

void SpinUntil(const std::function<bool()>& condition)
{
    while (!condition()) {
        std::this_thread::yield();
    }
}

// The virtual clock, with a hook run by the supervising thread before each
// of its sleeps, so a test can keep the supervisor in step with a task.
class SteppedClock : public platform::VirtualClock {
public:
    SteppedClock() { platform::InstallClock(this); }
    ~SteppedClock() override { platform::InstallClock(nullptr); }

    void SleepMilliseconds(uint32_t ms) override
    {
        if (GetCurrentCommonThreadId() == supervisor_ && beforeSleep) {
            beforeSleep(++supervisorSleeps_);
        }
        VirtualClock::SleepMilliseconds(ms);
    }

    std::function<void(int)> beforeSleep;
    int SupervisorSleeps() const { return supervisorSleeps_.load(); }

private:
    uint32_t supervisor_ = GetCurrentCommonThreadId();
    std::atomic<int> supervisorSleeps_{0};
};

// A thread that notes how many supervisor sleeps had passed when it was
// killed, and counts the worker procedures that have returned.
std::atomic<int> g_killedAtSleep{-1};
std::atomic<int> g_finishedProcedures{0};
SteppedClock* g_steppedClock = nullptr;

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
        g_killedAtSleep = g_steppedClock != nullptr ? g_steppedClock->SupervisorSleeps() : -2;
        return CommonThread::Kill();
    }

private:
    static unsigned Trampoline(void* raw)
    {
        auto* self = static_cast<ObservedThread*>(raw);
        const unsigned code = self->procedure_(self->argument_);
        ++g_finishedProcedures;
        return code;
    }

    ThreadProcedure procedure_ = nullptr;
    void* argument_ = nullptr;
};

// Blocks the calling task until the pool kills its thread.
struct Hang {
    CommonMutex mutex;
    CommonConditionVariable never;
    void Forever()
    {
        CommonLock lock(&mutex);
        for (;;) {
            never.Wait(&mutex);
        }
    }
};

typedef TaskPool<CommonThread> Pool;

TEST(TaskPool, NullQueueRaises)
{
    Pool pool(1, true);
    try {
        pool.Run(nullptr);
        FAIL();
    } catch (const Pool::InvalidNullTaskQueueException& e) {
        EXPECT_STREQ(e.what(), "Task queue NULL");
    }
}

TEST(TaskPool, EmptyQueueReturnsAtOnce)
{
    platform::ScopedVirtualClock clock;
    TaskQueue queue;
    Pool pool(1, true);
    EXPECT_TRUE(pool.Run(&queue));
    EXPECT_TRUE(clock.clock().Sleeps().empty());
    EXPECT_EQ(pool.GetQueue(), nullptr);
}

TEST(TaskPool, NoWorkersMeansOneCycleAndNothingRuns)
{
    platform::ScopedVirtualClock clock;
    FnTask task(30, [](FnTask&) {});
    TaskQueue queue;
    queue.Push(&task);
    Pool pool(0, true);
    EXPECT_TRUE(pool.Run(&queue));
    EXPECT_EQ(clock.clock().Sleeps(), std::vector<uint32_t>{2000});
    EXPECT_EQ(task.runs.load(), 0);
    EXPECT_EQ(queue.Size(), 1u);
}

TEST(TaskPool, OneWorkerRunsTasksInQueueOrderWithFreshHeartbeat)
{
    platform::ScopedVirtualClock clock;
    Order order;
    std::vector<std::unique_ptr<FnTask>> tasks;
    TaskQueue queue;
    for (int i = 0; i < 5; ++i) {
        tasks.push_back(std::make_unique<FnTask>(0, [&order, i](FnTask& self) {
            EXPECT_EQ(self.GetCounter(), 0); // reset before the run
            self.Beat("step", i);
            order.Add(i);
        }));
        tasks.back()->Beat();
        tasks.back()->Beat();
        queue.Push(tasks.back().get());
    }
    Pool pool(1, true);
    EXPECT_TRUE(pool.Run(&queue));
    EXPECT_EQ(order.Get(), (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto& task : tasks) {
        EXPECT_EQ(task->runs.load(), 1);
        EXPECT_EQ(task->GetCounter(), 2); // its own beat and the worker's
        EXPECT_EQ(task->GetMessage(), "");
    }
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_GE(clock.clock().Sleeps().size(), 1u);
    EXPECT_EQ(pool.GetQueue(), nullptr);
}

TEST(TaskPool, TwoWorkersRunTasksSideBySide)
{
    platform::ScopedVirtualClock clock;
    std::atomic<int> arrived{0};
    Order order;
    auto contains = [&](int n) {
        const std::vector<int> seen = order.Get();
        return std::find(seen.begin(), seen.end(), n) != seen.end();
    };
    // The first two tasks meet, so both run at once; the second then waits
    // for the third, which only the worker that ran the first can take.
    FnTask first(0, [&](FnTask&) {
        ++arrived;
        SpinUntil([&] { return arrived.load() >= 2; });
        order.Add(1);
    });
    FnTask second(0, [&](FnTask&) {
        ++arrived;
        SpinUntil([&] { return arrived.load() >= 2 && contains(3); });
        order.Add(2);
    });
    FnTask third(0, [&](FnTask&) { order.Add(3); }), fourth(0, [&](FnTask&) { order.Add(4); });
    TaskQueue queue;
    for (FnTask* task : {&first, &second, &third, &fourth}) {
        queue.Push(task);
    }
    Pool pool(2, true);
    EXPECT_TRUE(pool.Run(&queue));
    EXPECT_EQ(arrived.load(), 2);
    // Tasks leave the queue in the order they were pushed.
    const std::vector<int> seen = order.Get();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 3);
    EXPECT_TRUE(contains(2) && contains(4));
    for (FnTask* task : {&first, &second, &third, &fourth}) {
        EXPECT_EQ(task->runs.load(), 1);
    }
}

TEST(TaskPool, TaskThrowingStandardExceptionIsReportedAndSkipped)
{
    platform::ScopedVirtualClock clock;
    FnTask bad(0, [](FnTask&) { throw std::runtime_error("boom"); });
    FnTask good(0, [](FnTask&) {});
    TaskQueue queue;
    queue.Push(&bad);
    queue.Push(&good);
    Pool pool(1, true);
    testing::internal::CaptureStderr();
    const bool result = pool.Run(&queue);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result);
    EXPECT_NE(err.find("Tasks should not throw exceptions\n!boom\n"), std::string::npos);
    EXPECT_EQ(good.runs.load(), 1);
    EXPECT_EQ(bad.GetCounter(), 1); // the worker still beats after the run
}

TEST(TaskPool, TaskThrowingOtherExceptionKillsWorkerWhichIsReplaced)
{
    platform::ScopedVirtualClock clock;
    FnTask bad(0, [](FnTask&) { throw 42; });
    FnTask good(0, [](FnTask&) {});
    TaskQueue queue;
    queue.Push(&bad);
    queue.Push(&good);
    Pool pool(1, true);
    testing::internal::CaptureStderr();
    const bool result = pool.Run(&queue);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result);
    EXPECT_NE(err.find("Thread died without any explanation\n"), std::string::npos);
    EXPECT_EQ(good.runs.load(), 1);
    EXPECT_EQ(bad.runs.load(), 1);
}

struct NoTimeoutCase {
    double timeout;
    bool kill;
};

class TaskPoolLongTask : public ::testing::TestWithParam<NoTimeoutCase> {};

// A task that never beats during 200 s is left alone when it has no
// time-out or when kills are off.
TEST_P(TaskPoolLongTask, IsNeverMarked)
{
    platform::ScopedVirtualClock clock;
    FnTask slow(GetParam().timeout, [](FnTask&) {
        for (int i = 0; i < 200; ++i) {
            Sleep(1000);
        }
    });
    FnTask after(0, [](FnTask&) {});
    TaskQueue queue;
    queue.Push(&slow);
    queue.Push(&after);
    Pool pool(1, GetParam().kill);
    testing::internal::CaptureStderr();
    const bool result = pool.Run(&queue);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result);
    EXPECT_EQ(err.find("Timed Out"), std::string::npos);
    EXPECT_EQ(slow.GetCounter(), 1);
    EXPECT_EQ(after.runs.load(), 1);
}

std::string LongTaskName(const ::testing::TestParamInfo<NoTimeoutCase>& info)
{
    const char* names[] = {"ZeroTimeout", "NegativeTimeout", "KillsOff"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskPoolLongTask,
                         ::testing::Values(NoTimeoutCase{0, true}, NoTimeoutCase{-5, true},
                                           NoTimeoutCase{30, false}),
                         LongTaskName);

TEST(TaskPool, TaskBeatingEveryCycleIsNeverMarked)
{
    SteppedClock clock;
    std::atomic<int> beats{0};
    std::atomic<bool> done{false};
    FnTask steady(4, [&](FnTask& self) {
        for (int k = 1; k <= 40; ++k) {
            SpinUntil([&] { return clock.SupervisorSleeps() >= k; });
            self.Beat("loop", k);
            ++beats;
        }
        done = true;
    });
    // Keep the supervisor in step with the task, and after the task's last
    // beat until the worker has finished.
    g_finishedProcedures = 0;
    clock.beforeSleep = [&](int sleep) {
        SpinUntil([&] { return done.load() || beats.load() >= sleep - 1; });
        if (done.load()) {
            SpinUntil([&] { return g_finishedProcedures.load() == 1; });
        }
    };
    TaskQueue queue;
    queue.Push(&steady);
    TaskPool<ObservedThread> pool(1, true);
    testing::internal::CaptureStderr();
    const bool result = pool.Run(&queue);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result);
    EXPECT_EQ(err.find("Timed Out"), std::string::npos);
    EXPECT_EQ(beats.load(), 40);
    EXPECT_GE(clock.SupervisorSleeps(), 40); // 80 s against a 4 s time-out
}

TEST(TaskPool, HungTaskIsKilledOnScheduleAndReplacementRunsTheRest)
{
    SteppedClock clock;
    g_steppedClock = &clock;
    g_killedAtSleep = -1;
    CommonMutex shared; // held by the hung task when it is killed
    Hang hang;
    std::atomic<bool> started{false};
    std::atomic<bool> unwound{false};
    std::atomic<uint32_t> hungThread{0};
    struct Unwound {
        std::atomic<bool>& flag;
        ~Unwound() { flag = true; }
    };
    FnTask hung(4, [&](FnTask& self) {
        Unwound mark{unwound};
        hungThread = GetCurrentCommonThreadId();
        CommonLock lock(&shared);
        self.Beat("step", 3);
        started = true;
        hang.Forever();
    });
    std::atomic<bool> nextRan{false};
    FnTask next(0, [&](FnTask&) {
        CommonLock lock(&shared);
        nextRan = true;
    });
    clock.beforeSleep = [&](int sleep) {
        if (sleep == 1) {
            SpinUntil([&] { return started.load(); });
        }
    };
    TaskQueue queue;
    queue.Push(&hung);
    queue.Push(&next);
    TaskPool<ObservedThread> pool(1, true);
    testing::internal::CaptureStderr();
    const bool result = pool.Run(&queue);
    const std::string err = testing::internal::GetCapturedStderr();
    SpinUntil([&] { return unwound.load(); });
    g_steppedClock = nullptr;

    EXPECT_FALSE(result);
    EXPECT_TRUE(nextRan.load());
    EXPECT_EQ(hung.runs.load(), 1);
    EXPECT_EQ(next.runs.load(), 1);
    EXPECT_NE(err.find("Thread " + std::to_string(hungThread.load()) + " @ step:3 Timed Out; Killing...\n"),
              std::string::npos)
        << err;
    // Time-out 4 s, 2 s cycles: first seen in cycle 1, stalled 0, 2, 4 (not
    // above), 6 -> marked in cycle 5, killed in cycle 6.
    EXPECT_EQ(g_killedAtSleep.load(), 6);
    // The killed task's lock was released, so it can be taken again here.
    EXPECT_EQ(shared.TryLock(), 0);
    shared.Unlock();
}

// A task whose device command ends, and sets back a short time-out, just as
// the supervisor has read its count: the stall the command had under its
// long time-out is not measured against the short one.
class CommandEndingWhileRead : public FnTask {
public:
    using FnTask::FnTask;
    int64_t GetCounter() override
    {
        const int64_t count = FnTask::GetCounter();
        if (endNow.exchange(false)) {
            Beat(1.0);
        }
        return count;
    }
    std::atomic<bool> endNow{false};
};

TEST(TaskPool, ATimeOutSetAfterTheCountIsReadDoesNotKill)
{
    SteppedClock clock;
    g_steppedClock = &clock;
    g_killedAtSleep = -1;
    g_finishedProcedures = 0;
    std::atomic<bool> started{false};
    CommandEndingWhileRead task(30, [&](FnTask& self) {
        self.Beat(100.0);
        started = true;
        while (clock.SupervisorSleeps() < 13) {
            platform::TerminationPoint();
            std::this_thread::yield();
        }
    });
    // 20 s under the 100 s time-out, then the end in the 11th cycle; from
    // the 14th the short time-out could stop the task: it has ended.
    clock.beforeSleep = [&](int sleep) {
        if (sleep == 1) {
            SpinUntil([&] { return started.load(); });
        } else if (sleep == 11) {
            task.endNow = true;
        } else if (sleep >= 14) {
            SpinUntil([&] { return g_finishedProcedures.load() == 1 || g_killedAtSleep.load() >= 0; });
        }
    };
    TaskQueue queue;
    queue.Push(&task);
    TaskPool<ObservedThread> pool(1, true);
    testing::internal::CaptureStderr();
    const bool result = pool.Run(&queue);
    const std::string err = testing::internal::GetCapturedStderr();
    g_steppedClock = nullptr;
    EXPECT_TRUE(result);
    EXPECT_EQ(err.find("Timed Out"), std::string::npos) << err;
    EXPECT_EQ(g_killedAtSleep.load(), -1);
    EXPECT_FALSE(task.endNow.load());
}

TEST(TaskPool, KilledTaskStopsAtItsNextBeat)
{
    SteppedClock clock;
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> beatReturned{false};
    std::atomic<bool> unwound{false};
    struct Unwound {
        std::atomic<bool>& flag;
        ~Unwound() { flag = true; }
    };
    // Busy without beating and without calling the layer, then beats.
    FnTask busy(2, [&](FnTask& self) {
        Unwound mark{unwound};
        started = true;
        SpinUntil([&] { return stop.load(); });
        self.Beat();
        beatReturned = true;
    });
    std::atomic<bool> nextRan{false};
    FnTask next(0, [&](FnTask&) { nextRan = true; });
    clock.beforeSleep = [&](int sleep) {
        if (sleep == 1) {
            SpinUntil([&] { return started.load(); });
        }
    };
    TaskQueue queue;
    queue.Push(&busy);
    queue.Push(&next);
    Pool pool(1, true);
    testing::internal::CaptureStderr();
    std::thread releaser([&] {
        // The replacement worker has run the next task: the busy one was killed.
        SpinUntil([&] { return nextRan.load(); });
        stop = true;
    });
    const bool result = pool.Run(&queue);
    releaser.join();
    SpinUntil([&] { return unwound.load(); });
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result);
    EXPECT_FALSE(beatReturned.load());
    EXPECT_EQ(busy.GetCounter(), 0); // the beat stopped before counting
    EXPECT_EQ(busy.runs.load(), 1);
}

} // namespace
