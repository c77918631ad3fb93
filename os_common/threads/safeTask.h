// Heartbeat implementation shared by every task: a beat counter, a time-out
// and the location of the last beat, all under the task's own mutex.
#pragma once

#include "os_common/threads/synchronization.h"
#include "os_common/threads/taskInterface.h"
#include "platform/windows.h"

#include <cstdint>
#include <string>

template <typename Mutex>
class SafeTask : public TaskInterface {
public:
    explicit SafeTask(double timeout) : counter_(0), timeout_(timeout) {}
    ~SafeTask() override = default;

    // Every beat is a termination point: a worker that the pool killed stops
    // here, before touching the heartbeat.
    int64_t Beat(double timeout, const std::string& text, int number) override
    {
        platform::TerminationPoint();
        CommonLock lock(&mutex_);
        message_ = Location(text, number);
        SetTimeout(timeout);
        return ++counter_;
    }

    int64_t Beat(double timeout) override
    {
        platform::TerminationPoint();
        CommonLock lock(&mutex_);
        message_.clear();
        SetTimeout(timeout);
        return ++counter_;
    }

    int64_t Beat(const std::string& text, int number) override
    {
        platform::TerminationPoint();
        CommonLock lock(&mutex_);
        message_ = Location(text, number);
        return ++counter_;
    }

    int64_t Beat() override
    {
        platform::TerminationPoint();
        CommonLock lock(&mutex_);
        message_.clear();
        return ++counter_;
    }

    void ResetCounter() override
    {
        CommonLock lock(&mutex_);
        counter_ = 0;
    }

    int64_t GetCounter() override
    {
        CommonLock lock(&mutex_);
        return counter_;
    }

    double GetTimeout() override
    {
        CommonLock lock(&mutex_);
        return timeout_;
    }

    std::string GetMessage() override
    {
        CommonLock lock(&mutex_);
        return message_;
    }

private:
    static std::string Location(const std::string& text, int number) { return text + ":" + std::to_string(number); }

    void SetTimeout(double timeout)
    {
        if (timeout >= 0) {
            timeout_ = timeout;
        }
    }

    Mutex mutex_;
    int64_t counter_;
    double timeout_;
    std::string message_;
};
