// A heartbeat that records nothing, for callers that have none.
#pragma once

#include "os_common/threads/taskInterface.h"

// Every beat, counter, timeout and message query returns zero or an empty string, and ResetCounter
// does nothing, so GetCounter stays 0 however often Beat is called.
class HeartbeatStub : public HeartbeatInterface {
public:
    int64_t Beat(double, const std::string&, int) override { return 0; }
    int64_t Beat(double) override { return 0; }
    int64_t Beat(const std::string&, int) override { return 0; }
    int64_t Beat() override { return 0; }
    void ResetCounter() override {}
    int64_t GetCounter() override { return 0; }
    double GetTimeout() override { return 0.0; }
    std::string GetMessage() override { return std::string(); }
};
