// Stopwatch, process clock and sleeping.
#pragma once

#include <cstdint>
#include <string>

namespace Common {

// Milliseconds since the process started, as a signed 32-bit count read
// from the high-resolution performance counter; -1 when it is unavailable.
int32_t processClockMilliseconds();

class StopWatch {
public:
    StopWatch() : start_(0) {}
    void start();
    float elapsedSeconds() const;

private:
    int32_t start_;
};

void sleepMilliseconds(uint32_t milliseconds);

} // namespace Common
