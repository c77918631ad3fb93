/*
 * Checks that the wide-character formatting and string helpers behave with Windows meanings and
 * LLP64 sizes, and that the UTF-8 conversion round-trips. It also covers locale time formatting
 * and console calls that succeed without doing anything. Fmt formats into a fixed buffer with
 * swprintf_s and Narrow converts the result to UTF-8, so each expectation is an ordinary narrow
 * string.
 */
#include "platform/windows.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Text = std::basic_string<WCHAR>;

std::string Narrow(const WCHAR* text)
{
    return platform::text::ToUtf8(text);
}

template <typename... Args>
std::string Fmt(const WCHAR* format, Args... args)
{
    // 256 WCHARs bound every formatted result. If a result does not fit, the EXPECT_GE records a
    // failure but the buffer is still narrowed and returned.
    WCHAR buffer[256];
    const int n = swprintf_s(buffer, 256, format, args...);
    EXPECT_GE(n, 0);
    return Narrow(buffer);
}

TEST(WideFormat, ConversionsHaveTheWindowsMeaning)
{
    EXPECT_EQ(Fmt(WIDE("[%s]"), WIDE("wide")), "[wide]");
    // In a wide format, %S and %hs both take narrow char strings, the reverse of what %s means
    // here.
    EXPECT_EQ(Fmt(WIDE("[%S|%hs]"), "narrow", "also"), "[narrow|also]");
    EXPECT_EQ(Fmt(WIDE("[%ls|%ws]"), WIDE("a"), WIDE("b")), "[a|b]");
    // %c takes a wide character and %C a narrow one; both travel as int through the variadic call.
    EXPECT_EQ(Fmt(WIDE("%c%C"), static_cast<int>(WIDE('x')), static_cast<int>('y')), "xy");
    EXPECT_EQ(Fmt(WIDE("%s"), static_cast<const WCHAR*>(nullptr)), "(null)");
    // Precision .3 cuts "abcdef" to three characters, while the width 5 pads on the right with '-'
    // and on the left without it.
    EXPECT_EQ(Fmt(WIDE("%.3s|%-5s|%5s"), WIDE("abcdef"), WIDE("ab"), WIDE("cd")), "abc|ab   |   cd");
}

TEST(WideFormat, IntegersUseLlp64Sizes)
{
    EXPECT_EQ(Fmt(WIDE("%d %i %u"), -5, 7, 4000000000u), "-5 7 4000000000");
    EXPECT_EQ(Fmt(WIDE("%02X|%02x|%#x|%08lX"), 9u, 0xABu, 0x1Fu, 0xDEADu), "09|ab|0x1f|0000DEAD");
    // Under LLP64, long is 32 bits, so %lu prints the largest DWORD unchanged and %ld prints a
    // LONG with its sign.
    EXPECT_EQ(Fmt(WIDE("%lu|%ld"), static_cast<DWORD>(4294967295u), static_cast<LONG>(-2)), "4294967295|-2");
    // The minimum is written as -max - 1 because 9223372036854775808 does not fit in a long long
    // literal.
    EXPECT_EQ(Fmt(WIDE("%I64u|%llu|%I64d"), 18446744073709551615ull, 1ull, -9223372036854775807ll - 1),
              "18446744073709551615|1|-9223372036854775808");
    // With %04d the sign goes before the zero padding, giving -003. %.3d pads with zeros to three
    // digits even without a width.
    EXPECT_EQ(Fmt(WIDE("%+d|% d|%-4d|%04d|%.3d"), 3, 3, 3, -3, 3), "+3| 3|3   |-003|003");
    // Each * takes its width from the argument before the value: 4 then 1, and 3 then 2.
    EXPECT_EQ(Fmt(WIDE("%*d|%-*d|"), 4, 1, 3, 2), "   1|2  |");
    // %p prints a 64-bit pointer as 16 uppercase hex digits with leading zeros.
    EXPECT_EQ(Fmt(WIDE("%p"), reinterpret_cast<void*>(0x12ab)), "00000000000012AB");
    EXPECT_EQ(Fmt(WIDE("%%|%.2f"), 1.239), "%|1.24");
}

TEST(WideFormat, BoundsAndTruncation)
{
    WCHAR buffer[8];
    // _snwprintf: -1 when cut, no terminator when the text fills the buffer.
    EXPECT_EQ(_snwprintf(buffer, 4, WIDE("%s"), WIDE("abcdef")), -1);
    // "abcd" fills all 4 slots, so the count is 4 and no terminator is written.
    EXPECT_EQ(_snwprintf(buffer, 4, WIDE("%s"), WIDE("abcd")), 4);
    // This call writes "abc" plus a terminator at the start of the buffer, which is why Narrow can
    // read it after the unterminated call above.
    EXPECT_EQ(_snwprintf(buffer, 8, WIDE("%s"), WIDE("abc")), 3);
    EXPECT_EQ(Narrow(buffer), "abc");
    // swprintf_s: the whole text must fit with its terminator.
    EXPECT_EQ(swprintf_s(buffer, 4, WIDE("%s"), WIDE("abcd")), -1);
    // On overflow, swprintf_s empties the buffer instead of leaving partial text.
    EXPECT_EQ(buffer[0], 0);
    // _snwprintf_s with _TRUNCATE keeps what fits.
    EXPECT_EQ(_snwprintf_s(buffer, 4, _TRUNCATE, WIDE("%d"), 123456), -1);
    // Four slots hold three digits and the terminator, so "123456" keeps "123".
    EXPECT_EQ(Narrow(buffer), "123");
    // The count excludes the terminator: "abc-42" is 6 characters.
    EXPECT_EQ(_scwprintf(WIDE("%s-%d"), WIDE("abc"), 42), 6);
    // %n is refused.
    int count = 0;
    EXPECT_EQ(_snwprintf(buffer, 8, WIDE("ab%n"), &count), -1);
}

TEST(WideStrings, KernelAndRuntimeHelpers)
{
    WCHAR buffer[8];
    // A null string counts as length 0 rather than failing.
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(WIDE("abc")), 3);
    // The count 5 includes the terminator, so only four characters are copied.
    lstrcpynW(buffer, WIDE("abcdefghij"), 5);
    EXPECT_EQ(Narrow(buffer), "abcd");
    EXPECT_EQ(_wcsicmp(WIDE("MiniNT"), WIDE("mInInt")), 0);
    EXPECT_LT(_wcsicmp(WIDE("abc"), WIDE("ABD")), 0);
    // Only the first 8 characters, "PCI\VEN_", are compared; the strings first differ at the
    // ninth.
    EXPECT_EQ(_wcsnicmp(WIDE("PCI\\VEN_1"), WIDE("pci\\ven_2"), 8), 0);
    // "abcd" needs 5 slots, so the copy fails with ERANGE and clears the first character.
    EXPECT_EQ(wcscpy_s(buffer, 4, WIDE("abcd")), ERANGE);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(wcsncpy_s(buffer, 4, WIDE("abcd"), _TRUNCATE), STRUNCATE);
    EXPECT_EQ(Narrow(buffer), "abc");
    EXPECT_EQ(wcscpy_s(buffer, 8, WIDE("Ab")), 0);
    EXPECT_EQ(wcscat_s(buffer, 8, WIDE("Cd")), 0);
    EXPECT_EQ(_wcsupr_s(buffer, 8), 0);
    EXPECT_EQ(Narrow(buffer), "ABCD");
    EXPECT_EQ(_wcslwr_s(buffer, 8), 0);
    EXPECT_EQ(Narrow(buffer), "abcd");
    // _wtoi skips leading spaces, stops at the first non-digit, and returns 0 when no digits come
    // first.
    EXPECT_EQ(_wtoi(WIDE("  -42x")), -42);
    EXPECT_EQ(_wtoi(WIDE("x")), 0);
}

TEST(WideStrings, Utf8RoundTrip)
{
    const Text text = WIDE("Gr\u00fc\u00dfe \u30c7\u30d0\u30a4\u30b9");
    EXPECT_EQ(platform::text::FromUtf8(platform::text::ToUtf8(text)), text);
    // An incomplete trailing sequence yields a single 0xFFFD, not one replacement per byte.
    EXPECT_EQ(platform::text::FromUtf8("\xE3\x83"), Text(1, 0xFFFD));
}

TEST(LocaleTime, TwentyFourHourWithoutMarker)
{
    SYSTEMTIME st{};
    st.wYear = 2026;
    st.wMonth = 3;
    st.wDay = 4;
    st.wHour = 14;
    st.wMinute = 3;
    st.wSecond = 27;
    WCHAR out[64];
    ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, &st, nullptr, out, 64), 0);
    EXPECT_EQ(Narrow(out), "14:03:27");
    // Without flags, the default user locale gives a 12-hour clock with no leading zero on the
    // hour and an AM/PM marker.
    ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, out, 64), 0);
    EXPECT_EQ(Narrow(out), "2:03:27 PM");
    ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, out, 64), 0);
    EXPECT_EQ(Narrow(out), "2:03 PM");
    // With a null buffer and size 0, the call returns the length needed: "14h03" is 5 characters
    // plus the terminator.
    EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, WIDE("HH'h'mm"), nullptr, 0), 6);
    // A 3-character buffer is too small for 6, so the call returns 0 and sets the last error.
    EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, WIDE("HH'h'mm"), out, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, out, 64), 0);
    // The short date shows month, day and year without leading zeros.
    EXPECT_EQ(Narrow(out), "3/4/2026");
}

TEST(LocaleTime, CurrentTimeFollowsTheClock)
{
    platform::ScopedVirtualClock clock;
    WCHAR first[32];
    WCHAR second[32];
    // A null SYSTEMTIME makes the call format the current time from the virtual clock.
    ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr, nullptr, first, 32), 0);
    // Advance takes nanoseconds, so 3600 × 10^9 is exactly one hour.
    clock.clock().Advance(3600ull * 1000000000ull);
    ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr, nullptr, second, 32), 0);
    EXPECT_NE(Narrow(first), Narrow(second));
    // After exactly one hour, only the hour changes, so the text from the first ':' on stays the
    // same; searching for ':' copes with one- or two-digit hours.
    EXPECT_EQ(Narrow(first).substr(Narrow(first).find(':')), Narrow(second).substr(Narrow(second).find(':')));
}

TEST(Console, CallsSucceedWithoutEffect)
{
    EXPECT_TRUE(AllocConsole());
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
    EXPECT_TRUE(SetConsoleScreenBufferSize(out, COORD{info.dwSize.X, 500}));
    DWORD written = 0;
    EXPECT_TRUE(WriteConsoleW(out, WIDE("x"), 1, &written, nullptr));
    EXPECT_EQ(written, 1u);
    // The console handle cannot become a runtime file descriptor, so the call returns -1.
    EXPECT_EQ(_open_osfhandle(reinterpret_cast<INT_PTR>(out), _O_TEXT), -1);
    EXPECT_TRUE(CloseHandle(out));
    // Closing the handle has no effect: a fresh standard output handle still answers the query.
    EXPECT_TRUE(GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info));
}

} // namespace
