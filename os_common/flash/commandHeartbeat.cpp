/*
 * Counts a task's device commands in flight under one mutex. The first command to begin saves the
 * task's time-out, each begin may raise it to cover its command, and the last one to end restores
 * it.
 */
#include "os_common/flash/commandHeartbeat.h"

CommandHeartbeat::CommandHeartbeat(HeartbeatInterface& heartbeat)
    : heartbeat(heartbeat), inFlight(0), betweenCommands(0.0)
{
}

void CommandHeartbeat::CommandBegan(double seconds)
{
    const std::lock_guard<std::mutex> guard(lock);
    const double current = heartbeat.GetTimeout();
    if (inFlight++ == 0) {
        betweenCommands = current;
    }
    // A task without a time-out keeps none; a longer one stays.
    const double covered = seconds + DriverMarginSeconds;
    // For example, a current time-out of 60 and a 45-second command give Beat(75); a current
    // time-out of 120, or of 0, gives Beat(-1.0).
    heartbeat.Beat(current > 0 && current < covered ? covered : -1.0);
}

void CommandHeartbeat::CommandEnded()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (inFlight > 0 && --inFlight == 0) {
        heartbeat.Beat(betweenCommands);
        return;
    }
    heartbeat.Beat();
}
