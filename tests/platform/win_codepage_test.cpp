/*
 * Checks the layer's code-page conversions against Windows behaviour. It covers the ANSI page
 * acting as Windows-1252, UTF-8 in both directions with malformed input replaced, and the length,
 * terminator and error conventions of MultiByteToWideChar and WideCharToMultiByte. ToWide and
 * ToBytes wrap the usual two-call pattern: first ask for the needed length with a null buffer,
 * then convert into a string of exactly that size. Each test can therefore compare whole strings.
 */
#include "platform/win_codepage.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string ToWide(UINT page, const std::string& bytes, DWORD flags = 0)
{
    // A null output and zero size make the call return only the count of UTF-16 units needed. An
    // empty or rejected input yields 0, so the result is an empty string and the second call is
    // skipped.
    const int needed = MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    if (needed > 0) {
        EXPECT_EQ(MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), needed),
                  needed);
    }
    return out;
}

std::string ToBytes(UINT page, const std::u16string& text, BOOL* usedDefault = nullptr)
{
    // usedDefault goes to both calls. It reports whether any character had no byte in the page and
    // was replaced.
    const int needed = WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, usedDefault);
    std::string out(static_cast<std::size_t>(needed), '\0');
    if (needed > 0) {
        WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()), out.data(), needed, nullptr,
                            usedDefault);
    }
    return out;
}

TEST(CodePage, AnsiIsWindows1252)
{
    EXPECT_EQ(GetACP(), 1252u);
    // 0x80 and 0x9F map to their Windows-1252 characters, while 0x81, unassigned there, comes
    // through as U+0081 instead of failing.
    EXPECT_EQ(ToWide(CP_ACP, "A\xE9\x80\x9F\x81"), (std::u16string{u'A', 0x00E9, 0x20AC, 0x0178, 0x0081}));
    BOOL used = TRUE;
    EXPECT_EQ(ToBytes(CP_ACP, std::u16string{u'A', 0x00E9, 0x20AC}, &used), "A\xE9\x80");
    EXPECT_FALSE(used);
    // U+0141 has no byte in this page, so it becomes '?' and the flag is set, while 'x' still
    // converts.
    EXPECT_EQ(ToBytes(CP_ACP, std::u16string{0x0141, u'x'}, &used), "?x");
    EXPECT_TRUE(used);
    const char hash = '#';
    char out[4] = {};
    // A caller-supplied default byte replaces the unmappable character, and one byte is written.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\x4E2D", 1, out, 4, &hash, nullptr), 1);
    EXPECT_EQ(out[0], '#');
    for (int b = 0; b < 256; ++b) { // every byte survives the round trip
        const std::string one(1, static_cast<char>(b));
        // This includes unassigned bytes such as 0x81, which survive only because they decode to
        // their own code point.
        EXPECT_EQ(ToBytes(CP_ACP, ToWide(CP_ACP, one)), one) << b;
    }
}

TEST(CodePage, Utf8)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::u16string wide{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00};
    EXPECT_EQ(ToWide(CP_UTF8, text), wide);
    EXPECT_EQ(ToBytes(CP_UTF8, wide), text);
    // Without MB_ERR_INVALID_CHARS, a bad byte and a truncated lead byte each become U+FFFD
    // instead of failing the call.
    EXPECT_EQ(ToWide(CP_UTF8, "a\xFF" "b"), (std::u16string{u'a', 0xFFFD, u'b'}));
    EXPECT_EQ(ToWide(CP_UTF8, "\xC3"), (std::u16string{0xFFFD}));
    // A lone surrogate likewise becomes the three-byte encoding of U+FFFD.
    EXPECT_EQ(ToBytes(CP_UTF8, std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
    // All ASCII, and ASCII before and after other characters.
    EXPECT_EQ(ToBytes(CP_UTF8, u"\\\\?\\scsi#disk&ven_x#1"), "\\\\?\\scsi#disk&ven_x#1");
    EXPECT_EQ(ToBytes(CP_UTF8, std::u16string{u'p', u'a', 0xD83D, 0xDE00, u't', 0x00E9, u'h'}),
              "pa\xF0\x9F\x98\x80t\xC3\xA9h");
    // The layer's own conversion: ASCII up to its last unit, and texts that
    // leave it at their end.
    EXPECT_EQ(platform::Utf16ToUtf8(u""), "");
    // 0x7F is the last unit that stays one byte, and 0x80 is the first that needs two.
    EXPECT_EQ(platform::Utf16ToUtf8(u"C:\\x\x7F"), "C:\\x\x7F");
    EXPECT_EQ(platform::Utf16ToUtf8(std::u16string{u'a', 0x0080}), "a\xC2\x80");
    // A lone surrogate at the very end is replaced, not dropped.
    EXPECT_EQ(platform::Utf16ToUtf8(std::u16string{u'a', 0xD800}), "a\xEF\xBF\xBD");
    WCHAR out[8] = {};
    // With MB_ERR_INVALID_CHARS, the same bad byte fails the whole call.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, out, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    BOOL used = FALSE;
    char bytes[8] = {};
    // For UTF-8 the used-default pointer must be null; passing one fails even for plain ASCII.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 8, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, LengthsTerminatorsAndErrors)
{
    WCHAR wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4); // NUL counted
    EXPECT_EQ(std::u16string(wide), u"abc");
    // Room for 3 units cannot hold the 4 needed, so the call fails rather than truncating.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char narrow[1024] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"xyz", -1, narrow, sizeof(narrow), nullptr, nullptr), 4);
    EXPECT_STREQ(narrow, "xyz");
    // An explicit zero length is an error, not an empty success.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Code page 437 is rejected as an invalid parameter.
    EXPECT_EQ(MultiByteToWideChar(437, 0, "abc", 3, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, wide, 8), 0);
}

} // namespace
