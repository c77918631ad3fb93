/*
 * Tests for `CommonTime`, which turns wall-clock seconds into a local broken-down time and renders
 * it as month name, day and time of day. A virtual clock inside a sandbox fixes the seconds. The
 * tests cover month names, snapshot behaviour until `Update`, the machine's UTC offset, failures
 * that throw and leave the text "ERROR", and replacing the runtime through `TimeInterface`. A
 * final test checks how the high-resolution clock splits a reading into seconds and nanoseconds.
 */
#include "os_common/timing/commonTime.h"
#include "platform/clock.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

namespace {

using vela_test::ScopedSandbox;

// 2026-01-05 03:04:07 UTC
constexpr int64_t kJan5 = 1767225600 + 4 * 86400 + 3 * 3600 + 4 * 60 + 7;

TEST(CommonTime, MonthNames)
{
    const char* const expected[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 0; month < 12; ++month) {
        // Month indexes are 0-based, as in `tm_mon`.
        EXPECT_EQ(CommonTime::MonthName(month), expected[month]);
    }
    // Indexes outside 0..11 give an empty string rather than failing.
    EXPECT_EQ(CommonTime::MonthName(12), "");
    EXPECT_EQ(CommonTime::MonthName(-1), "");
}

TEST(CommonTime, RendersLocalTime)
{
    ScopedSandbox sandbox;
    platform::ScopedVirtualClock clock(kJan5);
    CommonTime time;
    // With the default sandbox the local rendering equals the UTC time in `kJan5`.
    EXPECT_EQ(time.ToString(), "Jan 5 03:04:07");
    ASSERT_NE(time.GetTime(), nullptr);
    // `tm_year` counts years from 1900, as in the standard `struct tm`.
    EXPECT_EQ(time.GetTime()->tm_year, 126);

    clock.clock().SetWallSeconds(1773014409); // 2026-03-09 00:00:09
    // The object keeps the time captured at construction, so moving the clock changes nothing
    // until `Update` is called.
    EXPECT_EQ(time.ToString(), "Jan 5 03:04:07"); // a snapshot
    time.Update();
    EXPECT_EQ(time.ToString(), "Mar 9 00:00:09");

    clock.clock().SetWallSeconds(1798209000); // 2026-12-25 14:30:00
    // A fresh object reads the clock as it is now.
    EXPECT_EQ(CommonTime().ToString(), "Dec 25 14:30:00");
}

TEST(CommonTime, UsesTheMachineTimeZone)
{
    ScopedSandbox sandbox(vela_test::MachineWithOs({{"utcOffsetMinutes", 120}}));
    platform::ScopedVirtualClock clock(kJan5);
    // An offset of 120 minutes moves 03:04:07 UTC to 05:04:07 local.
    EXPECT_EQ(CommonTime().ToString(), "Jan 5 05:04:07");
}

TEST(CommonTime, ClockFailures)
{
    ScopedSandbox sandbox;
    platform::ScopedVirtualClock clock(kJan5);
    CommonTime time;
    clock.clock().SetWallSeconds(-10); // before 1970: no calendar time
    // A negative wall time has no calendar conversion, so `Update` throws. The record is then
    // cleared, and `GetTime` returns null while `ToString` gives "ERROR".
    EXPECT_THROW(time.Update(), CommonTime::BadCalendarTimeException);
    EXPECT_EQ(time.GetTime(), nullptr);
    EXPECT_EQ(time.ToString(), "ERROR");
    // Construction converts at once, so it throws under the same clock.
    EXPECT_THROW(CommonTime(), CommonTime::BadCalendarTimeException);

    clock.clock().SetWallSeconds(kJan5);
    // A later successful `Update` restores a normal rendering.
    time.Update();
    EXPECT_EQ(time.ToString(), "Jan 5 03:04:07");
}

// A runtime whose current time and local-time result the test sets directly, so failures the real
// clock cannot produce can be forced.
class ScriptedTime : public TimeInterface {
public:
    int64_t GetTime() override { return now; }
    struct tm* GetLocalTime(int64_t) override { return local; }
    int64_t now = 0;
    struct tm* local = nullptr;
};

TEST(CommonTime, RuntimeFailuresThroughTheTimeInterface)
{
    ScriptedTime runtime;
    // `CommonTime` now goes through this runtime. It is reset to null at the end so later tests
    // use the default again.
    CommonTime::SetTimeInterface(&runtime);
    struct tm fields {};
    fields.tm_mon = 2;
    fields.tm_mday = 9;
    fields.tm_sec = 9;
    runtime.local = &fields;
    CommonTime time;
    EXPECT_EQ(time.ToString(), "Mar 9 00:00:09");
    // Changing the fields after construction does not change the rendering, which shows the object
    // keeps its own copy.
    fields.tm_mday = 10; // the record is a copy
    EXPECT_EQ(time.ToString(), "Mar 9 00:00:09");

    runtime.local = nullptr;
    try {
        time.Update();
        FAIL() << "no exception";
    } catch (const CommonTime::NullLocalTimeTimeException& error) {
        EXPECT_STREQ(error.what(), "Failed to get local time data");
        // The exception's `ToString` includes the source file and a line marker, unlike `what`.
        EXPECT_NE(error.ToString().find("commonTime.cpp:"), std::string::npos);
    }
    EXPECT_EQ(time.ToString(), "ERROR");

    // A current time of -1 is treated as a failure to get calendar time.
    runtime.now = -1;
    try {
        CommonTime failing;
        FAIL() << "no exception";
    } catch (const CommonTime::BadCalendarTimeException& error) {
        EXPECT_STREQ(error.what(), "Failed to get calendar time_t");
    }
    CommonTime::SetTimeInterface(nullptr);
}

TEST(HighResolutionClock, SplitsSecondsAndNanoseconds)
{
    platform::ScopedVirtualClock clock; // the counter starts at 1 s
    Sleep(1500);
    // `Sleep` advances the virtual counter by milliseconds: 1 s + 1.5 s = 2 s and 500000000 ns.
    const HighResolutionTime reading = ReadHighResolutionClock();
    EXPECT_EQ(reading.seconds, 2u);
    EXPECT_EQ(reading.nanoseconds, 500000000u);

    Sleep(2000);
    const HighResolutionTime later = ReadHighResolutionClock();
    EXPECT_EQ(later.seconds, 4u);
    EXPECT_EQ(later.nanoseconds, 500000000u);
    // 4.5 s - 2.5 s = 2.0 s.
    EXPECT_DOUBLE_EQ(ElapsedSeconds(reading, later), 2.0);

    Sleep(700); // carries across a second boundary
    const HighResolutionTime carried = ReadHighResolutionClock();
    EXPECT_EQ(carried.seconds, 5u);
    // 4.5 s + 0.7 s = 5.2 s, so the nanosecond field wraps into the seconds, leaving 5 and about
    // 200000000.
    EXPECT_NEAR(static_cast<double>(carried.nanoseconds), 200000000.0, 1000.0);
    EXPECT_NEAR(ElapsedSeconds(later, carried), 0.7, 1e-6);
}

} // namespace
