/*
 * Measures milliseconds since the process loaded, using the performance counter. The start count
 * is read once during static initialization, and StopWatch keeps one clock reading and subtracts
 * it from a later one.
 */
#include "storage_library/common/timing.h"

#include "platform/windows.h"

namespace Common {

namespace {

bool readCounter(LONGLONG& counter, LONGLONG& frequency)
{
    LARGE_INTEGER count;
    LARGE_INTEGER freq;
    // A zero or negative frequency counts as failure, so the divisions in processClockMilliseconds
    // never divide by zero.
    if (!QueryPerformanceCounter(&count) || !QueryPerformanceFrequency(&freq) || freq.QuadPart <= 0) {
        return false;
    }
    counter = count.QuadPart;
    frequency = freq.QuadPart;
    return true;
}

LONGLONG readStart()
{
    LONGLONG counter = 0;
    LONGLONG frequency = 0;
    // When the counter fails at load, the start is 0 and later readings count from the counter's
    // own origin.
    return readCounter(counter, frequency) ? counter : 0;
}

const LONGLONG processStartCounter = readStart();

} // namespace

int32_t processClockMilliseconds()
{
    LONGLONG counter = 0;
    LONGLONG frequency = 0;
    if (!readCounter(counter, frequency)) {
        return -1;
    }
    const LONGLONG ticks = counter - processStartCounter;
    // Whole seconds and the remainder are scaled apart so that ticks * 1000 is never formed; 25000
    // ticks at 10000 Hz give 2 * 1000 + (5000 * 1000) / 10000 = 2500.
    const LONGLONG milliseconds = (ticks / frequency) * 1000 + ((ticks % frequency) * 1000) / frequency;
    // Only the low 32 bits are kept, so the count turns negative after 2^31 milliseconds, about
    // 24.8 days.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(milliseconds)));
}

void StopWatch::start()
{
    start_ = processClockMilliseconds();
}

float StopWatch::elapsedSeconds() const
{
    const int32_t now = processClockMilliseconds();
    // Subtracting as unsigned 32-bit values gives the right difference even when the clock wrapped
    // between the two readings.
    const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(start_));
    return static_cast<float>(elapsed) / 1000.0f;
}

void sleepMilliseconds(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

} // namespace Common
