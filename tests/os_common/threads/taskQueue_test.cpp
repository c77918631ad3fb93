/*
 * Tests for the task queue: first-in first-out order across `Push`, `PushBack` and the base
 * `QueueInterface`, refusal of null tasks, emptying without harm to the tasks, blocking `WaitPop`
 * with one or several waiting threads, and lock failures reported as queue exceptions. Every task
 * lives on the test's stack and the queue only stores pointers to them. So the tests also show
 * that clearing or destroying a queue leaves its tasks usable.
 */
#include "countingConditionVariable.h"
#include "os_common/threads/safeTask.h"
#include "os_common/threads/taskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// A task whose `Run` does nothing; `number` lets assertions tell tasks apart and lets the
// two-waiter test add up which tasks were taken.
class NumberedTask : public SafeTask<CommonMutex> {
public:
    explicit NumberedTask(int n) : SafeTask<CommonMutex>(30), number(n) {}
    void Run() override {}
    int number;
};

TEST(TaskQueue, FirstInFirstOut)
{
    NumberedTask a(1), b(2), c(3);
    TaskQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    // `Push`, `PushBack` and `PushBack` through the interface reference all append at the back, as
    // the pop order a, b, c below shows.
    queue.Push(&a);
    queue.PushBack(&b);
    QueueInterface<TaskInterface>& asQueue = queue;
    asQueue.PushBack(&c);
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_FALSE(queue.IsEmpty());
    EXPECT_EQ(queue.PopFront(), &a);
    EXPECT_EQ(queue.PopFront(), &b);
    // On a non-empty queue `WaitPop` returns the front task at once without blocking.
    EXPECT_EQ(queue.WaitPop(), &c);
    // `PopFront` on an empty queue returns `nullptr` rather than blocking or throwing.
    EXPECT_EQ(queue.PopFront(), nullptr);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(TaskQueue, NullTaskIsRefusedThroughEveryPush)
{
    NumberedTask a(1);
    TaskQueue queue;
    queue.Push(&a);
    // The exception type is nested in the `SafeQueueBase` instantiation over `CommonMutex` and
    // `CommonConditionVariable`, so catching it from `TaskQueue` calls relies on that
    // instantiation.
    typedef SafeQueueBase<CommonMutex, CommonConditionVariable, TaskInterface>::QueueException QueueException;
    try {
        queue.Push(nullptr);
        FAIL();
    } catch (const QueueException& e) {
        // The message is a fixed prefix, a newline and a tab, then the detail of the failure.
        EXPECT_STREQ(e.what(), "Error accessing task queue\n\tInvalid NULL pointer to task");
    }
    QueueInterface<TaskInterface>& asQueue = queue;
    EXPECT_THROW(asQueue.PushBack(nullptr), QueueException);
    // Both refused pushes leave the earlier task as the only entry.
    EXPECT_EQ(queue.Size(), 1u);
}

TEST(TaskQueue, ClearAndDestructionLeaveTasksIntact)
{
    NumberedTask a(1), b(2);
    {
        TaskQueue queue;
        queue.Push(&a);
        queue.Push(&b);
        // `Clear` only drops the pointers; both tasks are checked intact after the scope ends.
        queue.Clear();
        EXPECT_EQ(queue.Size(), 0u);
        queue.Push(&a);
    }
    // Task a was still queued when the queue was destroyed; calling `Beat` and reading the numbers
    // shows destruction did not delete it.
    a.Beat();
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(b.number, 2);
}

TEST(TaskQueue, WaitPopBlocksUntilAPush)
{
    NumberedTask a(1);
    // The counting condition variable records each wait, so the test can tell when the waiter has
    // really blocked instead of guessing with a sleep.
    SafeQueueBase<CommonMutex, CountingConditionVariable, TaskInterface> queue;
    std::atomic<TaskInterface*> taken{nullptr};
    const int waitsBefore = CountingConditionVariable::Waits();
    std::thread waiter([&] { taken = queue.WaitPop(); });
    // The waiter blocks on the empty queue, whatever it took to get there.
    CountingConditionVariable::AwaitWaits(waitsBefore + 1);
    // Still `nullptr` here proves `WaitPop` did not return before anything was pushed.
    EXPECT_EQ(taken.load(), nullptr);
    queue.PushBack(&a);
    waiter.join();
    EXPECT_EQ(taken.load(), &a);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(TaskQueue, SeveralWaitersEachTakeOneTask)
{
    NumberedTask a(1), b(2);
    TaskQueue queue;
    std::atomic<int> sum{0};
    // Each waiter adds the number of the task it took. The sum is 1 + 2 = 3 only if the two
    // threads took different tasks, and both joins returning shows that each waiter was woken.
    std::thread first([&] { sum += static_cast<NumberedTask*>(queue.WaitPop())->number; });
    std::thread second([&] { sum += static_cast<NumberedTask*>(queue.WaitPop())->number; });
    queue.Push(&a);
    queue.Push(&b);
    first.join();
    second.join();
    EXPECT_EQ(sum.load(), 3);
}

// A queue whose lock fails: every locked operation reports the failure as a
// queue exception carrying the cause.
class FailingMutex : public CommonMutex {
public:
    // Every call that takes the lock throws here, so each queue operation below fails before it
    // touches the queue.
    void Lock() override { throw std::runtime_error("lock broke"); }
};

TEST(SafeQueueBase, LockFailureBecomesQueueException)
{
    SafeQueueBase<FailingMutex, CommonConditionVariable, TaskInterface> queue;
    typedef SafeQueueBase<FailingMutex, CommonConditionVariable, TaskInterface>::QueueException QueueException;
    try {
        // Even the read-only `Size` locks, so it reports the lock failure.
        queue.Size();
        FAIL();
    } catch (const QueueException& e) {
        EXPECT_STREQ(e.what(), "Error accessing task queue\n\tlock broke");
    }
    EXPECT_THROW(queue.PopFront(), QueueException);
    EXPECT_THROW(queue.IsEmpty(), QueueException);
    EXPECT_THROW(queue.Clear(), QueueException);
    // A null push also ends in a queue exception under the failing lock.
    EXPECT_THROW(queue.PushBack(nullptr), QueueException);
}

} // namespace
