/*
 * Checks the string helpers by their outputs: splitting and joining, trimming, replacing, ASCII
 * case changes, substring and prefix tests, byte-for-byte narrow and wide conversion, number
 * parsing and formatting, and set lookups. Each test calls the helpers directly with fixed inputs
 * and shares no state with the others. The tables keep one row per edge case, and each row reports
 * its own input when it fails.
 */
#include "os_common/generic/stringHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <stdexcept>

namespace {

using Pieces = std::vector<std::string>;

// One row of the Split table. Any single character of delimiters splits the text, so " ;" splits
// at both spaces and semicolons.
struct SplitCase {
    std::string text;
    std::string delimiters;
    bool keepEmpty;
    Pieces expected;
};

TEST(StringHelpersSplit, Table)
{
    // An empty text gives no pieces, even with keepEmpty. An empty delimiter set returns the whole
    // text as one piece. A text ending in a delimiter gets a trailing empty piece only with
    // keepEmpty. For example, "," with keepEmpty gives two empty pieces, one on each side of the
    // comma.
    const SplitCase cases[] = {
        {"a,,b,", ",", true, {"a", "", "b", ""}},
        {"a,,b,", ",", false, {"a", "b"}},
        {",a", ",", true, {"", "a"}},
        {",a", ",", false, {"a"}},
        {"", ",", true, {}},
        {"", ",", false, {}},
        {"abc", "", true, {"abc"}},
        {"abc", "", false, {"abc"}},
        {"a b;c", " ;", false, {"a", "b", "c"}},
        {",", ",", true, {"", ""}},
        {",", ",", false, {}},
        {"C:\\dir\\", "\\", true, {"C:", "dir", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Split(c.text, c.delimiters, c.keepEmpty), c.expected)
            << "text '" << c.text << "' keepEmpty " << c.keepEmpty;
    }
}

TEST(StringHelpersJoin, SeparatesNeighboursOnly)
{
    EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(Join({"a"}, ", "), "a");
    EXPECT_EQ(Join({}, ", "), "");
    // Two empty pieces still get one separator between them, so the result is the separator alone.
    // No separator follows the last piece.
    EXPECT_EQ(Join({"", ""}, "\\"), "\\");
}

TEST(StringHelpersTrim, OuterCLocaleWhiteSpaceOnly)
{
    EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(Trim(" \t\v\f\r\n"), "");
    EXPECT_EQ(Trim(""), "");
    // Byte 0xA0 is not white space in the C locale, so it stays at both ends.
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
    EXPECT_EQ(TrimLeft("  x  "), "x  ");
    EXPECT_EQ(TrimRight("  x  "), "  x");
}

TEST(StringHelpersReplaceAll, InsertedTextIsNotSearchedAgain)
{
    // Each match is replaced once and the search resumes after the inserted text. So "aaa" becomes
    // three "aa", six letters in all, rather than growing without end.
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    // An empty search string changes nothing, instead of matching between every pair of
    // characters.
    EXPECT_EQ(ReplaceAll("aaa", "", "x"), "aaa");
    EXPECT_EQ(ReplaceAll("abab", "ab", ""), "");
    EXPECT_EQ(ReplaceAll("a\r\nb\r\n", "\r\n", "\n"), "a\nb\n");
    EXPECT_EQ(ReplaceAll("", "a", "b"), "");
    EXPECT_EQ(ReplaceAll("\na\nb\n\nc", "\n", "\r\n"), "\r\na\r\nb\r\n\r\nc");
    // After "abc" at index 1 is replaced, the search resumes at index 4. The remaining "abx" holds
    // no full match.
    EXPECT_EQ(ReplaceAll("xabcabx", "abc", "-"), "x-abx");
    EXPECT_EQ(ReplaceAll("no match", "z", "y"), "no match");
}

TEST(StringHelpersCase, ToUpperChangesAsciiLettersOnly)
{
    EXPECT_EQ(ToUpper("abc-xyz9"), "ABC-XYZ9");
    // Bytes above 0x7F are left unchanged, so no locale-dependent case mapping applies.
    EXPECT_EQ(ToUpper("\xe9\xff"), "\xe9\xff");
}

TEST(StringHelpersCase, ContainsStartsEnds)
{
    // The third argument is the case-sensitivity flag: false ignores case, and true compares
    // exactly.
    EXPECT_TRUE(StringContains("Disk Drive", "drive", false));
    EXPECT_FALSE(StringContains("Disk Drive", "drive", true));
    // An empty needle is found in any string, including an empty one, whatever the flag.
    EXPECT_TRUE(StringContains("Disk Drive", "", true));
    EXPECT_TRUE(StringContains("Disk Drive", "", false));
    EXPECT_TRUE(StringContains("", "", true));

    EXPECT_TRUE(StartsWith("Firmware", "FIRM", false));
    EXPECT_FALSE(StartsWith("Firmware", "FIRM", true));
    EXPECT_FALSE(StartsWith("Fir", "Firmware", false));
    EXPECT_FALSE(StartsWith("Fir", "Firmware", true));
    EXPECT_TRUE(StartsWith("Fir", "", true));
    // '[' and '{' differ by 0x20, just like an upper- and lowercase letter pair. So this row
    // catches folding done by bit arithmetic on non-letters.
    EXPECT_FALSE(StartsWith("[x", "{", false)); // no case folding outside letters

    EXPECT_TRUE(EndsWith("image.FW", ".fw", false));
    EXPECT_FALSE(EndsWith("image.FW", ".fw", true));
    EXPECT_FALSE(EndsWith("fw", "image.fw", false));
}

TEST(StringHelpersWide, ByteForByteConversions)
{
    // Narrowing keeps only the low byte of each unit: 0x0141 becomes 0x41, and 0xFFE9 becomes
    // 0xE9.
    const std::basic_string<WCHAR> wide{0x0141, WIDE('A'), 0xFFE9};
    EXPECT_EQ(ToNarrowString(wide), std::string("\x41\x41\xE9"));
    // Widening treats each byte as signed, so 0xE9 becomes 0xFFE9 instead of 0x00E9.
    const std::basic_string<WCHAR> widened = ToWideString("a\xE9");
    ASSERT_EQ(widened.size(), 2u);
    EXPECT_EQ(widened[0], WIDE('a'));
    EXPECT_EQ(widened[1], 0xFFE9);
    // The round trip returns the same bytes, because narrowing drops the high byte that widening
    // added.
    EXPECT_EQ(ToNarrowString(ToWideString("\x80\xFF x")), "\x80\xFF x");
}

// Leading space is skipped and parsing stops at the first non-digit. No digits gives 0, and so
// does a value past 32 bits. A leading minus wraps modulo 2^32, so "-1" gives 4294967295.
TEST(StringHelpersNumbers, StringToUnsigned)
{
    EXPECT_EQ(StringToUnsigned(" 42"), 42u);
    EXPECT_EQ(StringToUnsigned("42abc"), 42u);
    EXPECT_EQ(StringToUnsigned("abc"), 0u);
    EXPECT_EQ(StringToUnsigned(""), 0u);
    EXPECT_EQ(StringToUnsigned("4294967295"), 4294967295u);
    EXPECT_EQ(StringToUnsigned("4294967296"), 0u);
    EXPECT_EQ(StringToUnsigned("-1"), 4294967295u);
}

// In base 16 a 0x prefix is accepted. A value outside int gives 0 rather than being clamped, while
// INT_MIN itself is accepted.
TEST(StringHelpersNumbers, StringToInt)
{
    EXPECT_EQ(StringToInt("-17", 10), -17);
    EXPECT_EQ(StringToInt("ff", 16), 255);
    EXPECT_EQ(StringToInt("0xFF", 16), 255);
    // 'f' is not a decimal digit, so nothing is read and the result is 0.
    EXPECT_EQ(StringToInt("ff", 10), 0);
    EXPECT_EQ(StringToInt("2147483647", 10), 2147483647);
    EXPECT_EQ(StringToInt("2147483648", 10), 0);
    EXPECT_EQ(StringToInt("-2147483648", 10), std::numeric_limits<int>::min());
    EXPECT_EQ(StringToInt("12", 8), 12); // only 16 switches the base
}

TEST(StringHelpersNumbers, ToStringForms)
{
    EXPECT_EQ(ToString(-5), "-5");
    EXPECT_EQ(ToString(0), "0");
    EXPECT_EQ(ToString(4294967295u), "4294967295");
    EXPECT_EQ(ToString(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(ToString(static_cast<SIZE_T>(7)), "7");
}

// Orders pointers by the ints they point to, so two distinct addresses holding equal values count
// as one key. It throws on null, which shows whether a helper calls the comparator.
struct ThrowingOnNull {
    bool operator()(const int* a, const int* b) const
    {
        if (a == nullptr || b == nullptr) {
            throw std::invalid_argument("null element");
        }
        return *a < *b;
    }
};

TEST(StringHelpersSets, ContainsAndIntersectionUseTheOrdering)
{
    int values[] = {1, 2, 3, 4};
    int otherTwo = 2;
    std::set<const int*, ThrowingOnNull> a{&values[0], &values[1], &values[2]};
    std::set<const int*, ThrowingOnNull> b{&otherTwo, &values[2], &values[3]};
    EXPECT_TRUE(SetContains(a, &otherTwo)); // equal by ordering, not by address
    EXPECT_FALSE(SetContains(a, &values[3]));
    // The intersection keeps the elements of a that are equal under the ordering to some element
    // of b: the values 2 and 3.
    const auto both = SetIntersection(a, b);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(**both.begin(), 2);
    EXPECT_EQ(**std::next(both.begin()), 3);
    // Both inputs keep their three elements, so the intersection leaves them intact.
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(b.size(), 3u);
    // The lookup passes the null key to the comparator, and its exception reaches the caller.
    EXPECT_THROW(SetContains(a, nullptr), std::invalid_argument);
}

} // namespace
