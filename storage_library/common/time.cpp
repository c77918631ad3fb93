/*
 * Converts time values to local calendar form and formats them. localCalendar copies the shared
 * localtime result under one process-wide lock, and both time constructors fill their calendar
 * through it.
 */
#include "storage_library/common/time.h"

#include "storage_library/common/synchronization.h"

#include <cstdio>
#include <cstring>

namespace Common {

namespace {

// localtime shares one buffer; readers copy it under this lock.
Synchronization::ProcessMutex& calendarMutex()
{
    static Synchronization::ProcessMutex mutex;
    return mutex;
}

} // namespace

std::tm localCalendar(std::time_t value)
{
    std::tm calendar;
    // If localtime fails, this zeroed calendar is returned, and toString then prints
    // "1900:01:00:00:00:00".
    std::memset(&calendar, 0, sizeof(calendar));
    Synchronization::ScopedMutexLock<Synchronization::ProcessMutex> lock(calendarMutex());
    const std::tm* local = std::localtime(&value);
    if (local != nullptr) {
        calendar = *local;
    }
    return calendar;
}

time::time() : value_(std::time(nullptr)), calendar_(localCalendar(value_)) {}

time::time(std::time_t value) : value_(value), calendar_(localCalendar(value)) {}

std::string time::toString() const
{
    char buffer[72];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; snprintf cuts the text at
    // the buffer size rather than overrunning it.
    std::snprintf(buffer, sizeof(buffer), "%04d:%02d:%02d:%02d:%02d:%02d", calendar_.tm_year + 1900,
                  calendar_.tm_mon + 1, calendar_.tm_mday, calendar_.tm_hour, calendar_.tm_min, calendar_.tm_sec);
    return buffer;
}

} // namespace Common
