/*
 * Answers the C runtime's time calls and the Windows time-of-day calls from the wall clock of
 * platform::CurrentClock(). WallSeconds splits the clock's nanoseconds into whole seconds and a
 * remainder. Civil turns seconds into calendar fields, which Convert shapes as struct tm and
 * ToSystemTime shapes as SYSTEMTIME. Local results add the machine's offset to the seconds before
 * Civil runs. _localtime64 and _gmtime64 return per-thread records that the next call of the same
 * kind on that thread overwrites.
 */
#include "platform/machine_guard.h"
#include "platform/win_time.h"
#include "platform/clock.h"
#include "sim/os.h"

#include <cerrno>

namespace {

// Last second the C runtime converts: 3000-12-31 23:59:59 UTC.
constexpr __time64_t kLastConvertible = 32535215999ll;

int64_t WallSeconds(int64_t* nanosecondsOfSecond = nullptr)
{
    const int64_t ns = platform::CurrentClock().WallNanoseconds();
    int64_t seconds = ns / 1000000000ll;
    int64_t rest = ns % 1000000000ll;
    // Floors rather than truncates, so the remainder always lies in 0..999999999: a reading of -1
    // ns gives -1 seconds with remainder 999999999, not 0 with -1.
    if (rest < 0) {
        rest += 1000000000ll;
        --seconds;
    }
    if (nanosecondsOfSecond != nullptr) {
        *nanosecondsOfSecond = rest;
    }
    return seconds;
}

// Calendar fields of a count of seconds since 1970 (proleptic Gregorian).
void Civil(int64_t seconds, struct tm& out)
{
    // The same flooring for days: -1 second becomes day -1 at second 86399.
    int64_t days = seconds / 86400;
    int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Counts years from March, so a leap day falls at a year's end; eras are 400-year cycles of
    // 146097 days, and the negative branch makes the era division floor.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYearMarch = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthMarch = (5 * dayOfYearMarch + 2) / 153;
    const int64_t day = dayOfYearMarch - (153 * monthMarch + 2) / 5 + 1;
    const int64_t month = monthMarch < 10 ? monthMarch + 3 : monthMarch - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

    out = {};
    out.tm_sec = static_cast<int>(secondOfDay % 60);
    out.tm_min = static_cast<int>((secondOfDay / 60) % 60);
    out.tm_hour = static_cast<int>(secondOfDay / 3600);
    out.tm_mday = static_cast<int>(day);
    out.tm_mon = static_cast<int>(month - 1);
    out.tm_year = static_cast<int>(year - 1900);
    // For days -5, (days + 4) % 7 is -1, which the next line lifts to 6, a Saturday.
    const int64_t weekday = (days + 4) % 7; // 1970-01-01 was a Thursday
    out.tm_wday = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
    // 2024-03-01 gives 59 + 1 - 1 + 1 = 60, the leap day counted only after February.
    out.tm_yday = kDaysBefore[month - 1] + static_cast<int>(day) - 1 + (leap && month > 2 ? 1 : 0);
    out.tm_isdst = 0;
}

// The machine's offset of local time; none when the machine cannot say.
int64_t UtcOffsetSeconds()
{
    // An offset of 330 minutes gives 19800 seconds.
    return platform::AskMachine(int64_t{0}, [] { return static_cast<int64_t>(sim::Os().utcOffsetMinutes) * 60; });
}

errno_t Convert(struct tm* out, const __time64_t* time, bool local)
{
    if (out == nullptr) {
        errno = EINVAL;
        return EINVAL;
    }
    *out = {};
    // Every field is set to -1 before any check, so a rejected time leaves no plausible date
    // behind.
    out->tm_sec = out->tm_min = out->tm_hour = out->tm_mday = out->tm_mon = out->tm_year = -1;
    out->tm_wday = out->tm_yday = out->tm_isdst = -1;
    // The range check is on the unshifted time, so a positive offset can carry a local result past
    // kLastConvertible by up to that offset.
    if (time == nullptr || *time < 0 || *time > kLastConvertible) {
        errno = EINVAL;
        return EINVAL;
    }
    int64_t offsetSeconds = 0;
    if (local) {
        offsetSeconds = UtcOffsetSeconds();
    }
    const int64_t shifted = *time + offsetSeconds;
    // Time 0 with an offset of -300 minutes shifts to -18000 and is rejected.
    if (shifted < 0) {
        errno = EINVAL;
        return EINVAL;
    }
    Civil(shifted, *out);
    out->tm_gmtoff = static_cast<long>(offsetSeconds);
    return 0;
}

// Thread-local, so threads never overwrite each other's returned pointer.
thread_local struct tm t_localRecord;
thread_local struct tm t_utcRecord;

SYSTEMTIME ToSystemTime(int64_t seconds, int64_t nanoseconds)
{
    struct tm fields {};
    Civil(seconds, fields);
    SYSTEMTIME out{};
    out.wYear = static_cast<WORD>(fields.tm_year + 1900);
    out.wMonth = static_cast<WORD>(fields.tm_mon + 1);
    out.wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    out.wDay = static_cast<WORD>(fields.tm_mday);
    out.wHour = static_cast<WORD>(fields.tm_hour);
    out.wMinute = static_cast<WORD>(fields.tm_min);
    out.wSecond = static_cast<WORD>(fields.tm_sec);
    // Truncates: 999999999 ns gives 999 ms.
    out.wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
    return out;
}

} // namespace

__time64_t _time64(__time64_t* out)
{
    __time64_t seconds = WallSeconds();
    // Because WallSeconds floors, a reading even 1 ns before 1970 yields -1.
    if (seconds < 0) {
        seconds = -1;
    }
    if (out != nullptr) {
        *out = seconds;
    }
    return seconds;
}

struct tm* _localtime64(const __time64_t* time)
{
    return Convert(&t_localRecord, time, true) == 0 ? &t_localRecord : nullptr;
}

errno_t _localtime64_s(struct tm* out, const __time64_t* time)
{
    return Convert(out, time, true);
}

struct tm* _gmtime64(const __time64_t* time)
{
    return Convert(&t_utcRecord, time, false) == 0 ? &t_utcRecord : nullptr;
}

errno_t _gmtime64_s(struct tm* out, const __time64_t* time)
{
    return Convert(out, time, false);
}

void GetSystemTime(LPSYSTEMTIME out)
{
    if (out == nullptr) {
        return;
    }
    int64_t nanoseconds = 0;
    const int64_t seconds = WallSeconds(&nanoseconds);
    *out = ToSystemTime(seconds, nanoseconds);
}

void GetLocalTime(LPSYSTEMTIME out)
{
    if (out == nullptr) {
        return;
    }
    int64_t nanoseconds = 0;
    // The offset moves only the whole seconds; the sub-second part comes straight from the clock.
    const int64_t seconds = WallSeconds(&nanoseconds) + UtcOffsetSeconds();
    *out = ToSystemTime(seconds, nanoseconds);
}

void GetSystemTimeAsFileTime(LPFILETIME out)
{
    if (out != nullptr) {
        *out = platform::UnixNanosecondsToFileTime(platform::CurrentClock().WallNanoseconds());
    }
}

namespace platform {

FILETIME UnixNanosecondsToFileTime(int64_t nanoseconds)
{
    // The division truncates toward zero; 0 ns gives 116444736000000000 units, and any instant
    // before 1601 clamps to 0.
    const int64_t units = nanoseconds / 100 + kFileTimeEpochSeconds * kFileTimeUnitsPerSecond;
    const auto value = static_cast<uint64_t>(units < 0 ? 0 : units);
    FILETIME out{};
    // FILETIME holds the 64-bit count as two 32-bit halves, low half first.
    out.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    out.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return out;
}

} // namespace platform
