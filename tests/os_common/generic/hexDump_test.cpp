/*
 * Tests HexDump's layout: a header of byte positions 0F down to 00, a dash row, then rows of 16
 * bytes printed highest address first, an offset column and a character column. The offset column
 * is as wide as the last row's offset in hex, and the character column shows non-printable bytes
 * as '.'. It also tests ToHexString and CountHexDigits.
 */
#include "os_common/generic/hexDump.h"
#include "os_common/generic/stringHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    // The trailing empty piece kept by the split shows the text ended with a line feed, and it is
    // dropped before returning.
    auto lines = Split(text, "\n", true);
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ""); // every line ends with a line feed
    lines.pop_back();
    return lines;
}

// TEXT with BEFORE spaces in front and AFTER behind (appended in place:
// gcc 12's array-bounds check misreads chained temporaries at -O2).
std::string Padded(std::size_t before, const char* text, std::size_t after)
{
    std::string line(before, ' ');
    line.append(text);
    line.append(after, ' ');
    return line;
}

TEST(HexDump, TwentyBytesExample)
{
    std::vector<unsigned char> data(20);
    // The bytes run from 0x41 to 0x54, 'A' to 'T', so the second row holds 4 bytes, right-aligned
    // in the hex column and left-aligned in the character column.
    std::iota(data.begin(), data.end(), static_cast<unsigned char>(0x41));
    const std::string expected =
        "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 |    | 0123456789ABCDEF\n"
        "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | -- | ----------------\n"
        "50 4F 4E 4D 4C 4B 4A 49 48 47 46 45 44 43 42 41 | 00 | ABCDEFGHIJKLMNOP\n"
        "                                    54 53 52 51 | 10 | QRST            \n";
    EXPECT_EQ(HexDump(data.data(), data.size()), expected);
}

TEST(HexDump, NothingForNoData)
{
    const char byte = 'x';
    EXPECT_EQ(HexDump(nullptr, 16), "");
    EXPECT_EQ(HexDump(&byte, 0), "");
}

TEST(HexDump, WidthFollowsTheLastRowOffset)
{
    std::vector<unsigned char> data(257, 0x30);
    // With 16 bytes the last row's offset is 0, so the column is one digit wide; 17 bytes end at
    // offset 10, which needs 2 digits, and 257 bytes end at offset 100, which needs 3 digits.
    auto lines = Lines(HexDump(data.data(), 16));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 |   | 0123456789ABCDEF");
    EXPECT_EQ(lines[1], "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | - | ----------------");
    // The hex column and its separator take the first 48 characters, and every byte 0x30 prints as
    // '0'.
    EXPECT_EQ(lines[2].substr(48), "| 0 | 0000000000000000");

    lines = Lines(HexDump(data.data(), 17));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], Padded(45, "30 | 10 | 0", 15));

    lines = Lines(HexDump(data.data(), 257));
    // 257 bytes make 17 data rows, plus the header and dash rows, for 19 lines.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[2].substr(48, 9), "| 000 | 0");
    EXPECT_EQ(lines[18].substr(45), Padded(0, "30 | 100 | 0", 15));
}

TEST(HexDump, CharacterColumn)
{
    const unsigned char data[] = {0x20, 0x7F, 0x7E, 0x00, 0x80, 0x1F};
    const auto lines = Lines(HexDump(data, sizeof(data)));
    ASSERT_EQ(lines.size(), 3u);
    // 0x20 and 0x7E print as themselves and the other four bytes print as '.'; the 10 missing
    // bytes leave 30 spaces in front of the hex column.
    EXPECT_EQ(lines[2], Padded(30, "1F 80 00 7E 7F 20 | 0 |  .~...", 10));
}

TEST(HexString, Digits)
{
    EXPECT_EQ(ToHexString(255, false), "ff");
    EXPECT_EQ(ToHexString(255, true), "FF");
    EXPECT_EQ(ToHexString(0, true), "0");
    // Negative values print as their 64-bit two's complement.
    EXPECT_EQ(ToHexString(-1, false), "ffffffffffffffff");
    EXPECT_EQ(ToHexString(0x1000, true), "1000");
    EXPECT_EQ(ToHexString(LLONG_MIN, true), "8000000000000000");
}

TEST(HexString, CountHexDigits)
{
    // Negative values count the digits of their magnitude, so -16 needs 2 and -15 needs 1, while
    // LLONG_MIN, whose magnitude does not fit, still gives 16.
    const std::pair<long long, int> cases[] = {
        {0, 1}, {15, 1}, {16, 2}, {255, 2}, {256, 3}, {-16, 2}, {-15, 1},
        {LLONG_MAX, 16}, {LLONG_MIN, 16}, {0xFFFFFFFFFFFFFFFll, 15},
    };
    for (const auto& [value, digits] : cases) {
        EXPECT_EQ(CountHexDigits(value), digits) << value;
    }
}

} // namespace
