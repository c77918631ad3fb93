/*
 * Reads a stream handle's times and converts FILETIME values to local file time or to UTC calendar
 * fields. Units and FromUnits join and split the two DWORD halves so the arithmetic works on one
 * signed 64-bit count.
 */
#include "platform/win_filetime.h"
#include "platform/machine_guard.h"
#include "platform/win_error.h"
#include "platform/win_file.h"
#include "platform/handle_object.h"
#include "platform/win_time.h"
#include "sim/os.h"

#include <ctime>

namespace {

// The high word goes on top: high 1 and low 2 give 4294967298, and a high word with its top bit
// set reads as negative.
int64_t Units(const FILETIME& time)
{
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME FromUnits(int64_t units)
{
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(units));
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) >> 32);
    return time;
}

} // namespace

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite)
{
    // Without a stream object behind the handle the result is ERROR_INVALID_HANDLE; otherwise
    // Times reports its own error.
    auto* object = platform::ObjectAs<platform::StreamObject>(file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->Times(creation, lastAccess, lastWrite);
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime)
{
    if (fileTime == nullptr || localFileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An offset of 60 minutes adds the units of 3600 seconds; 0 is the default passed to
    // AskMachine.
    const int64_t minutes = platform::AskMachine(int64_t{0}, [] { return static_cast<int64_t>(sim::Os().utcOffsetMinutes); });
    const int64_t offset = minutes * 60 * platform::kFileTimeUnitsPerSecond;
    *localFileTime = FromUnits(Units(*fileTime) + offset);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime)
{
    // Negative counts, which Units gives when the high word's top bit is set, are refused.
    if (fileTime == nullptr || systemTime == nullptr || Units(*fileTime) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t units = Units(*fileTime);
    const time_t seconds = static_cast<time_t>(units / platform::kFileTimeUnitsPerSecond - platform::kFileTimeEpochSeconds);
    tm broken{};
    if (gmtime_r(&seconds, &broken) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    systemTime->wYear = static_cast<WORD>(broken.tm_year + 1900);
    systemTime->wMonth = static_cast<WORD>(broken.tm_mon + 1);
    systemTime->wDayOfWeek = static_cast<WORD>(broken.tm_wday);
    systemTime->wDay = static_cast<WORD>(broken.tm_mday);
    systemTime->wHour = static_cast<WORD>(broken.tm_hour);
    systemTime->wMinute = static_cast<WORD>(broken.tm_min);
    systemTime->wSecond = static_cast<WORD>(broken.tm_sec);
    // Milliseconds come from the sub-second remainder alone, which is in 100-nanosecond units,
    // hence the division by 10000.
    systemTime->wMilliseconds = static_cast<WORD>((units % platform::kFileTimeUnitsPerSecond) / 10000);
    return TRUE;
}
