// Time of day through platform::CurrentClock(), in the shapes of the C
// runtime and of Windows. Local time is UTC plus the machine's fixed offset
// ("os"."utcOffsetMinutes", 0 by default); there is no daylight saving.
#pragma once

#include "platform/win_types.h"
#include "platform/win_env.h"

#include <ctime>

typedef int64_t __time64_t;

// Seconds since 1970-01-01 00:00 UTC, also stored in *out when given; -1
// when the clock reads before 1970.
__time64_t _time64(__time64_t* out);
// Broken-down local time in a per-thread record; null for a time before
// 1970 or after the year 3000, as the C runtime.
struct tm* _localtime64(const __time64_t* time);
errno_t _localtime64_s(struct tm* out, const __time64_t* time);
struct tm* _gmtime64(const __time64_t* time);
errno_t _gmtime64_s(struct tm* out, const __time64_t* time);

void GetSystemTime(LPSYSTEMTIME out);
void GetLocalTime(LPSYSTEMTIME out);
void GetSystemTimeAsFileTime(LPFILETIME out);

namespace platform {

// Seconds between 1601-01-01 and 1970-01-01, and FILETIME units per second.
inline constexpr int64_t kFileTimeEpochSeconds = 11644473600ll;
inline constexpr int64_t kFileTimeUnitsPerSecond = 10000000ll;

FILETIME UnixNanosecondsToFileTime(int64_t nanoseconds);

} // namespace platform
