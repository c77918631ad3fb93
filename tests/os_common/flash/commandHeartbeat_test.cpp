#include "os_common/flash/commandHeartbeat.h"

#include "os_common/threads/safeTask.h"
#include "os_dep_windows/synchronization/commonMutex.h"

#include <gtest/gtest.h>

namespace {

class IdleTask : public SafeTask<CommonMutex> {
public:
    explicit IdleTask(double timeout) : SafeTask<CommonMutex>(timeout) {}
    void Run() override {}
};

// A command's beginning and end are beats; while it is in flight the task's
// time-out covers the command's own time-out and 30 s for the driver to
// give up, unless the task's own is longer or off; its end sets back the
// time-out the task had between commands.
TEST(CommandHeartbeat, ACommandInFlightIsCoveredByItsOwnTimeOut)
{
    struct Case {
        const char* name;
        double between;  // the task's time-out before the command
        double seconds;  // the command's own time-out
        double inFlight; // the task's time-out while the command is in flight
    };
    const Case cases[] = {
        {"pass-through under the normal time-out", 30.0, 60.0, 90.0},
        {"controller request under the normal time-out", 30.0, 180.0, 210.0},
        {"short command", 120.0, 20.0, 120.0},
        {"under a longer time-out", 600.0, 180.0, 600.0},
        {"task without a time-out", 0.0, 60.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdleTask task(c.between);
        CommandHeartbeat watch(task);
        watch.CommandBegan(c.seconds);
        EXPECT_EQ(task.GetCounter(), 1);
        EXPECT_EQ(task.GetTimeout(), c.inFlight);
        watch.CommandEnded();
        EXPECT_EQ(task.GetCounter(), 2);
        EXPECT_EQ(task.GetTimeout(), c.between);
    }
}

// A command sent while another is in flight (from within a device's answer)
// keeps the cover until the outer one ends.
TEST(CommandHeartbeat, NestedCommandsKeepTheCoverUntilTheOuterEnds)
{
    IdleTask task(30.0);
    CommandHeartbeat watch(task);
    watch.CommandBegan(60.0);
    watch.CommandBegan(180.0);
    EXPECT_EQ(task.GetTimeout(), 210.0);
    watch.CommandEnded();
    EXPECT_EQ(task.GetTimeout(), 210.0);
    watch.CommandEnded();
    EXPECT_EQ(task.GetTimeout(), 30.0);
    EXPECT_EQ(task.GetCounter(), 4);
    // An end without a beginning is a beat only.
    watch.CommandEnded();
    EXPECT_EQ(task.GetTimeout(), 30.0);
    EXPECT_EQ(task.GetCounter(), 5);
}

} // namespace
