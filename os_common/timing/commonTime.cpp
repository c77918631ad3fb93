/*
 * Implements the wall-clock snapshot and the high-resolution clock. Update reads the calendar time
 * and the broken-down local time through the interface set by SetTimeInterface, or through the
 * process-wide TimeImpl when none is set, and keeps its own copy of the record, which ToString
 * formats. ReadHighResolutionClock turns the performance counter into whole seconds plus
 * nanoseconds, and ElapsedSeconds subtracts two such readings.
 */
#include "os_common/timing/commonTime.h"

#include <atomic>
#include <cstdio>
#include <new>

int64_t TimeImpl::GetTime()
{
    return _time64(nullptr);
}

struct tm* TimeImpl::GetLocalTime(int64_t calendarTime)
{
    const __time64_t time = calendarTime;
    return _localtime64(&time);
}

TimeImpl& TimeImpl::Instance()
{
    static TimeImpl instance;
    return instance;
}

namespace {
// Atomic so SetTimeInterface and Update may run on different threads; null selects TimeImpl.
std::atomic<TimeInterface*> g_timeInterface{nullptr};
} // namespace

void CommonTime::SetTimeInterface(TimeInterface* runtime)
{
    g_timeInterface.store(runtime);
}

CommonTime::CommonTime()
{
    Update();
}

void CommonTime::Update()
{
    time_.reset();
    TimeInterface* chosen = g_timeInterface.load();
    TimeInterface& runtime = chosen != nullptr ? *chosen : TimeImpl::Instance();
    const int64_t now = runtime.GetTime();
    if (now == -1) {
        VELA_THROW(BadCalendarTimeException);
    }
    const struct tm* local = runtime.GetLocalTime(now);
    if (local == nullptr) {
        VELA_THROW(NullLocalTimeTimeException);
    }
    // The runtime's record can be overwritten by later local-time calls, so Update copies it into
    // storage of its own.
    std::unique_ptr<struct tm> record(new (std::nothrow) struct tm);
    if (!record) {
        VELA_THROW(NullLocalTimeTimeException);
    }
    *record = *local;
    time_ = std::move(record);
}

std::string CommonTime::MonthName(int month)
{
    static const char* const kNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 0 || month > 11) {
        return std::string();
    }
    return kNames[month];
}

std::string CommonTime::ToString() const
{
    if (!time_) {
        return "ERROR";
    }
    char clock[32] = {};
    std::snprintf(clock, sizeof(clock), "%02d:%02d:%02d", time_->tm_hour, time_->tm_min, time_->tm_sec);
    return MonthName(time_->tm_mon) + " " + std::to_string(time_->tm_mday) + " " + clock;
}

HighResolutionTime ReadHighResolutionClock()
{
    LARGE_INTEGER frequency{};
    LARGE_INTEGER counter{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    HighResolutionTime reading{0, 0};
    // A failed query or a negative counter gives the zero reading.
    if (frequency.QuadPart <= 0 || counter.QuadPart < 0) {
        return reading;
    }
    // Example: a counter of 25,000,000 at a frequency of 10,000,000 gives 2.5, stored as seconds 2
    // and nanoseconds 500,000,000.
    const double seconds = static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
    reading.seconds = static_cast<uint64_t>(seconds);
    reading.nanoseconds = static_cast<uint64_t>((seconds - static_cast<double>(reading.seconds)) * 1000000000.0);
    return reading;
}

double ElapsedSeconds(const HighResolutionTime& start, const HighResolutionTime& end)
{
    return (static_cast<double>(end.seconds) + static_cast<double>(end.nanoseconds) / 1e9) -
           (static_cast<double>(start.seconds) + static_cast<double>(start.nanoseconds) / 1e9);
}
