// The heartbeat side of a task's device commands: while a command the task's
// thread sent is in flight, the supervision that stops a task whose heartbeat
// does not move waits for the command's own time-out, plus the time its
// driver takes to give up, before it may stop it; the command's end is a
// beat, and the time-out the task had between commands holds again. The
// threads a flash starts share their starter's watch: commands of several
// threads may be in flight at once.
#pragma once

#include "os_common/threads/taskInterface.h"
#include "storage_library/sysmod/commandWatch.h"

#include <mutex>

class CommandHeartbeat : public Core::SysMod::CommandWatch {
public:
    // Seconds a driver is given past a command's own time-out to fail it.
    static constexpr double DriverMarginSeconds = 30.0;

    explicit CommandHeartbeat(HeartbeatInterface& heartbeat);

    void CommandBegan(double seconds) override;
    void CommandEnded() override;

private:
    HeartbeatInterface& heartbeat;
    std::mutex lock;
    // Commands in flight, and the time-out the task had before the first.
    int inFlight;
    double betweenCommands;
};
