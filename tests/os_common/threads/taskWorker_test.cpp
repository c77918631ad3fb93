/*
 * Tests for `TaskWorker` over `CommonThread`: its starting state, refusal to start without a
 * queue, and its thread procedure. The procedure is called directly on the test thread, so
 * draining the queue, honouring states set beforehand, reporting a failed heartbeat and turning a
 * loop failure into the `Dead` state can all be checked without a second thread. Diagnostic text
 * is captured from standard error and compared exactly.
 */
#include "os_common/threads/safeTask.h"
#include "os_common/threads/taskWorker.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

typedef TaskWorker<CommonThread> Worker;

class CountingTask : public SafeTask<CommonMutex> {
public:
    // `Run` counts its calls, so tests can check that each queued task ran exactly once.
    CountingTask() : SafeTask<CommonMutex>(0) {}
    void Run() override { ++runs; }
    int runs = 0;
};

TEST(TaskWorker, StartsIdleWithNoTask)
{
    TaskQueue queue;
    Worker worker(&queue);
    EXPECT_EQ(worker.GetState(), Worker::Idle);
    EXPECT_EQ(worker.GetTask(), nullptr);
    EXPECT_EQ(worker.GetQueue(), &queue);
}

TEST(TaskWorker, StartWithoutQueueRaises)
{
    Worker worker(nullptr);
    try {
        worker.Start();
        FAIL();
    } catch (const Worker::InvalidNullQueueException& e) {
        EXPECT_STREQ(e.what(), "NULL pointer for queue of tasks\n\tTried to start worker without a queue");
    }
    // A refused start creates no thread, so the thread handle stays null.
    EXPECT_EQ(worker.GetThread().GetHandle(), nullptr);
}

TEST(TaskWorker, ProcedureWithoutWorkerOrQueueEndsAtOnce)
{
    // A null worker makes the procedure return 0 at once.
    EXPECT_EQ(Worker::ThreadProcedure(nullptr), 0u);
    Worker worker(nullptr);
    // A `Busy` worker with no queue still leaves the procedure in the `Exited` state.
    worker.SetState(Worker::Busy);
    Worker::ThreadProcedure(&worker);
    EXPECT_EQ(worker.GetState(), Worker::Exited);
}

// The procedure run on the calling thread: it empties the queue and exits.
TEST(TaskWorker, ProcedureRunsQueueToTheEnd)
{
    CountingTask a, b;
    TaskQueue queue;
    queue.Push(&a);
    queue.Push(&b);
    Worker worker(&queue);
    Worker::ThreadProcedure(&worker);
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 1);
    // The counter advanced once, matching the single run, because the worker beats the task's
    // heart after running it.
    EXPECT_EQ(a.GetCounter(), 1);
    EXPECT_EQ(worker.GetState(), Worker::Exited);
    EXPECT_EQ(worker.GetTask(), nullptr);
}

// A worker that is no longer idle takes no task and keeps a dead or joined
// state at its end.
TEST(TaskWorker, NonIdleWorkerTakesNoTask)
{
    struct Case {
        int32_t before;
        int32_t after;
    };
    // Each pair is the state set before the procedure and the state expected after it: `TimedOut`
    // becomes `Exited`, while `Dead` and `Joined` are kept.
    const Case cases[] = {{Worker::TimedOut, Worker::Exited}, {Worker::Dead, Worker::Dead}, {Worker::Joined, Worker::Joined}};
    for (const Case& c : cases) {
        CountingTask a;
        TaskQueue queue;
        queue.Push(&a);
        Worker worker(&queue);
        worker.SetState(c.before);
        Worker::ThreadProcedure(&worker);
        EXPECT_EQ(a.runs, 0);
        // The task stays queued, so a non-idle worker does not even pop.
        EXPECT_EQ(queue.Size(), 1u);
        EXPECT_EQ(worker.GetState(), c.after);
    }
}

// A heartbeat that fails after the run is reported; the worker carries on.
class BadBeatTask : public SafeTask<CommonMutex> {
public:
    BadBeatTask() : SafeTask<CommonMutex>(0) {}
    void Run() override {}
    // A heartbeat that always throws, so the worker's handling of a failed beat after a run can be
    // observed.
    int64_t Beat() override { throw std::runtime_error("no heart"); }
};

TEST(TaskWorker, FailedBeatIsReportedAndWorkerContinues)
{
    BadBeatTask bad;
    CountingTask good;
    TaskQueue queue;
    queue.Push(&bad);
    queue.Push(&good);
    Worker worker(&queue);
    testing::internal::CaptureStderr();
    Worker::ThreadProcedure(&worker);
    // The failed beat is reported as a single warning line on standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Failed to beat heart of worker\n");
    // The task queued after the bad one still runs, so one failed beat does not stop the loop.
    EXPECT_EQ(good.runs, 1);
    EXPECT_EQ(worker.GetState(), Worker::Exited);
}

// A failure of the loop itself (here the queue) makes the worker dead.
class BrokenQueue : public TaskQueue {
public:
    // Popping always throws, which makes the worker's loop itself fail rather than a task.
    TaskInterface* PopFront() override { throw std::runtime_error("queue broke"); }
};

TEST(TaskWorker, LoopFailureMakesWorkerDead)
{
    BrokenQueue queue;
    Worker worker(&queue);
    testing::internal::CaptureStderr();
    Worker::ThreadProcedure(&worker);
    // The report is a fixed line followed by '!' and the message of the exception.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tasks should not throw exceptions\n!queue broke\n");
    EXPECT_EQ(worker.GetState(), Worker::Dead);
}

} // namespace
