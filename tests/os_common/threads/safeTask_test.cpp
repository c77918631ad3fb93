/*
 * Tests SafeTask's heartbeat. Each Beat raises a counter and returns it, can record a location as
 * name:number, and can set a new time-out. A negative time-out keeps the current one, zero is
 * stored as is, and a Beat without a location clears the message. Beats from several threads are
 * all counted. HeartbeatStub implements the same interface and keeps nothing.
 */
#include "os_common/threads/heartbeatStub.h"
#include "os_common/threads/safeTask.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class IdleTask : public SafeTask<CommonMutex> {
public:
    explicit IdleTask(double timeout) : SafeTask<CommonMutex>(timeout) {}
    // Run does nothing; only the heartbeat is exercised.
    void Run() override {}
};

TEST(SafeTask, StartsEmptyWithGivenTimeout)
{
    IdleTask task(30);
    EXPECT_EQ(task.GetCounter(), 0);
    EXPECT_EQ(task.GetTimeout(), 30.0);
    EXPECT_EQ(task.GetMessage(), "");
}

TEST(SafeTask, BeatsCountSetLocationAndTimeout)
{
    IdleTask task(30);
    // A location alone leaves the time-out at 30.
    EXPECT_EQ(task.Beat(std::string("flash"), 12), 1);
    EXPECT_EQ(task.GetMessage(), "flash:12");
    EXPECT_EQ(task.GetTimeout(), 30.0);

    EXPECT_EQ(task.Beat(600.0, "write", 7), 2);
    EXPECT_EQ(task.GetMessage(), "write:7");
    EXPECT_EQ(task.GetTimeout(), 600.0);

    EXPECT_EQ(task.Beat(-1.0, "keep", -3), 3);
    EXPECT_EQ(task.GetMessage(), "keep:-3");
    EXPECT_EQ(task.GetTimeout(), 600.0);

    EXPECT_EQ(task.Beat(120.0), 4);
    EXPECT_EQ(task.GetMessage(), "");
    EXPECT_EQ(task.GetTimeout(), 120.0);

    task.Beat("x", 1);
    // The count of 6 includes the Beat("x", 1) above.
    EXPECT_EQ(task.Beat(-0.5), 6);
    EXPECT_EQ(task.GetMessage(), "");
    EXPECT_EQ(task.GetTimeout(), 120.0);

    EXPECT_EQ(task.Beat(0.0), 7);
    EXPECT_EQ(task.GetTimeout(), 0.0);

    task.Beat("y", 2);
    EXPECT_EQ(task.Beat(), 9);
    EXPECT_EQ(task.GetMessage(), "");

    // ResetCounter restarts counting from zero.
    task.ResetCounter();
    EXPECT_EQ(task.GetCounter(), 0);
    EXPECT_EQ(task.Beat(), 1);
}

TEST(SafeTask, BeatsFromManyThreadsAreAllCounted)
{
    IdleTask task(30);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                task.Beat("t", i);
                // Reads interleave with beats to show they do not disturb the counting.
                task.GetMessage();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 threads times 1000 beats each.
    EXPECT_EQ(task.GetCounter(), 4000);
}

TEST(HeartbeatStub, RecordsNothing)
{
    HeartbeatStub stub;
    HeartbeatInterface& beat = stub;
    // Every overload returns 0 and records nothing.
    EXPECT_EQ(beat.Beat(5.0, "a", 1), 0);
    EXPECT_EQ(beat.Beat(5.0), 0);
    EXPECT_EQ(beat.Beat("a", 1), 0);
    EXPECT_EQ(beat.Beat(), 0);
    beat.ResetCounter();
    EXPECT_EQ(beat.GetCounter(), 0);
    EXPECT_EQ(beat.GetTimeout(), 0.0);
    EXPECT_EQ(beat.GetMessage(), "");
}

} // namespace
