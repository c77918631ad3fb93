/*
 * Checks that the C runtime's 64-bit time calls and the Windows system-time calls read the same
 * virtual clock and apply the simulated machine's UTC offset. Each test opens a ScopedSandbox,
 * optionally with a machine whose OS section sets utcOffsetMinutes. A ScopedVirtualClock then
 * fixes the current second, and Sleep moves that clock forward. The tests also cover the edges
 * where conversions are refused: negative times, times past the last accepted second, and a clock
 * set before the epoch.
 */
#include "platform/clock.h"
#include "platform/windows.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

namespace {

using vela_test::ScopedSandbox;

TEST(RuntimeTime, FollowsTheClock)
{
    ScopedSandbox sandbox;
    platform::ScopedVirtualClock clock(1767225600); // 2026-01-01 00:00:00 UTC
    __time64_t stored = 0;
    EXPECT_EQ(_time64(&stored), 1767225600);
    EXPECT_EQ(stored, 1767225600);
    // 61.5 virtual seconds after 1767225600 is expected to read 1767225661, so the half second is
    // dropped rather than rounded.
    Sleep(61500);
    EXPECT_EQ(_time64(nullptr), 1767225661);
}

TEST(RuntimeTime, BrokenDownFields)
{
    ScopedSandbox sandbox;
    struct Case {
        __time64_t time;
        int year, month, day, hour, minute, second, weekday, yearDay;
    };
    // Fields follow struct tm: tm_year counts from 1900, tm_mon and tm_yday start at 0, and
    // tm_wday 0 is Sunday. A leap day has tm_yday 59 (31 + 28), and so does the first day of March
    // in a year without a leap day. The last row is the highest second the next test still
    // accepts.
    const Case cases[] = {
        {0, 70, 0, 1, 0, 0, 0, 4, 0},
        {951782400, 100, 1, 29, 0, 0, 0, 2, 59},    // 2000-02-29, a Tuesday
        {1767225600, 126, 0, 1, 0, 0, 0, 4, 0},     // 2026-01-01, a Thursday
        {1798761599, 126, 11, 31, 23, 59, 59, 4, 364},
        {4107542400, 200, 2, 1, 0, 0, 0, 1, 59},    // 2100-03-01, a Monday (no leap day)
        {32535215999, 1100, 11, 31, 23, 59, 59, 3, 364},
    };
    for (const auto& c : cases) {
        const struct tm* fields = _gmtime64(&c.time);
        ASSERT_NE(fields, nullptr) << c.time;
        EXPECT_EQ(fields->tm_year, c.year) << c.time;
        EXPECT_EQ(fields->tm_mon, c.month) << c.time;
        EXPECT_EQ(fields->tm_mday, c.day) << c.time;
        EXPECT_EQ(fields->tm_hour, c.hour) << c.time;
        EXPECT_EQ(fields->tm_min, c.minute) << c.time;
        EXPECT_EQ(fields->tm_sec, c.second) << c.time;
        EXPECT_EQ(fields->tm_wday, c.weekday) << c.time;
        EXPECT_EQ(fields->tm_yday, c.yearDay) << c.time;
        EXPECT_EQ(fields->tm_isdst, 0);
    }
}

TEST(RuntimeTime, LocalTimeUsesTheMachineOffsetAndRefusesOutOfRange)
{
    ScopedSandbox sandbox(vela_test::MachineWithOs({{"utcOffsetMinutes", -300}}));
    // With an offset of -300 minutes, 03:04:07 UTC becomes 22:04:07 local time on the previous
    // day, shown as tm_mday 31 and tm_mon 11.
    const __time64_t time = 1767225600 + 3 * 3600 + 4 * 60 + 7; // 03:04:07 UTC
    struct tm fields {};
    ASSERT_EQ(_localtime64_s(&fields, &time), 0);
    EXPECT_EQ(fields.tm_mday, 31);
    EXPECT_EQ(fields.tm_mon, 11);
    EXPECT_EQ(fields.tm_hour, 22);
    EXPECT_EQ(fields.tm_min, 4);
    const __time64_t negative = -1;
    EXPECT_EQ(_localtime64(&negative), nullptr);
    // This is one second past the last case in BrokenDownFields, so it lies just outside the
    // accepted range.
    const __time64_t tooLate = 32535216000;
    EXPECT_EQ(_localtime64(&tooLate), nullptr);
    EXPECT_NE(_localtime64_s(&fields, &tooLate), 0);
    // The failing _s call overwrites fields, so tm_year reads -1 rather than the value left by the
    // successful call above.
    EXPECT_EQ(fields.tm_year, -1);
    EXPECT_EQ(_localtime64(nullptr), nullptr);
}

TEST(RuntimeTime, CalendarTimeFailsBefore1970)
{
    ScopedSandbox sandbox;
    // A clock set 100 seconds before the epoch makes _time64 report failure as -1 instead of a
    // negative count.
    platform::ScopedVirtualClock clock(-100);
    EXPECT_EQ(_time64(nullptr), -1);
}

TEST(WindowsTime, SystemAndLocalTime)
{
    // An offset of 90 minutes moves local time to 01:30 while the UTC fields stay at midnight.
    ScopedSandbox sandbox(vela_test::MachineWithOs({{"utcOffsetMinutes", 90}}));
    platform::ScopedVirtualClock clock(1767225600);
    Sleep(250);
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    EXPECT_EQ(utc.wYear, 2026);
    EXPECT_EQ(utc.wMonth, 1);
    EXPECT_EQ(utc.wDay, 1);
    // wDayOfWeek counts from Sunday as 0, so 4 agrees with tm_wday 4 for the same second.
    EXPECT_EQ(utc.wDayOfWeek, 4);
    EXPECT_EQ(utc.wMilliseconds, 250);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    EXPECT_EQ(local.wHour, 1);
    EXPECT_EQ(local.wMinute, 30);
    FILETIME file{};
    GetSystemTimeAsFileTime(&file);
    const uint64_t units = (static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    // FILETIME counts 100-nanosecond units from a base 11644473600 seconds before the Unix epoch.
    // The 250 ms sleep adds 2,500,000 units on top of whole seconds times 10,000,000.
    EXPECT_EQ(units, (1767225600ull + 11644473600ull) * 10000000ull + 2500000ull);
}

} // namespace
