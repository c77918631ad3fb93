// What the task pool needs of a task: a heartbeat the supervisor can read
// from another thread while the task runs, and the task's work.
#pragma once

#include <cstdint>
#include <string>

class HeartbeatInterface {
public:
    virtual ~HeartbeatInterface() = default;
    // Each beat returns the new count. The variants with a time-out replace
    // the time-out when it is 0 or more; the variants without text empty the
    // location message.
    virtual int64_t Beat(double timeout, const std::string& text, int number) = 0;
    virtual int64_t Beat(double timeout) = 0;
    virtual int64_t Beat(const std::string& text, int number) = 0;
    virtual int64_t Beat() = 0;
    virtual void ResetCounter() = 0;
    virtual int64_t GetCounter() = 0;
    // Seconds; 0 or less means no time-out.
    virtual double GetTimeout() = 0;
    // Location of the last beat: text, ":" and the number.
    virtual std::string GetMessage() = 0;
};

class TaskInterface : public HeartbeatInterface {
public:
    virtual void Run() = 0;
};
