// Clocks of the application: a snapshot of the local wall-clock time that
// renders as "Jan 5 03:04:07", and a high-resolution monotonic reading.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "platform/windows.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

// The two runtime calls behind CommonTime.
class TimeInterface {
public:
    virtual ~TimeInterface() = default;
    // Seconds since 1970-01-01 00:00 UTC; -1 on failure.
    virtual int64_t GetTime() = 0;
    // The runtime's broken-down local time (a per-thread record), or null.
    virtual struct tm* GetLocalTime(int64_t calendarTime) = 0;
};

class TimeImpl : public TimeInterface {
public:
    int64_t GetTime() override;
    struct tm* GetLocalTime(int64_t calendarTime) override;

    // The process-wide instance.
    static TimeImpl& Instance();
};

class CommonTime {
public:
    VELA_EXCEPTION_CLASS(BadCalendarTimeException, RuntimeExceptionBase, "Failed to get calendar time_t");
    VELA_EXCEPTION_CLASS(NullLocalTimeTimeException, RuntimeExceptionBase, "Failed to get local time data");

    // Reads the clock; its failures propagate.
    CommonTime();
    virtual ~CommonTime() = default;
    CommonTime(const CommonTime&) = delete;
    CommonTime& operator=(const CommonTime&) = delete;

    // Re-reads the clock. A failure leaves the object without a record.
    void Update();
    // "Mon D HH:MM:SS" (day unpadded), or "ERROR" without a record.
    std::string ToString() const;
    // The record of the last successful update, or null.
    const struct tm* GetTime() const { return time_.get(); }

    // "Jan" ... "Dec" for 0 ... 11; the empty text otherwise.
    static std::string MonthName(int month);

    // The runtime calls every CommonTime uses: the process-wide TimeImpl,
    // or the given one until it is taken back with null (tests).
    static void SetTimeInterface(TimeInterface* runtime);

private:
    std::unique_ptr<struct tm> time_;
};

// Seconds and nanoseconds from an arbitrary origin; only differences mean
// anything.
struct HighResolutionTime {
    uint64_t seconds;
    uint64_t nanoseconds;
};

HighResolutionTime ReadHighResolutionClock();
// The elapsed time between two readings, in seconds.
double ElapsedSeconds(const HighResolutionTime& start, const HighResolutionTime& end);
