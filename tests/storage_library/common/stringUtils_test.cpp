/*
 * Pins down the behaviour of the text helpers in Common through literal inputs and expected
 * results. The helpers covered are hex digits to bytes and back, a 32-bit hex parse that returns a
 * status, rounding to a multiple of 5, decimal parsing that wraps in the target type, number
 * formatting, fixed-width fields, trimming and upper-casing. The tables are the contract, and
 * their odd rows fix the edge behaviour a change must keep: empty text, a nul, a byte outside
 * ASCII, a text that is too long.
 */
#include "storage_library/common/stringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Both hexToByte and toByte must give every row's value. The rows fit a reading where each hex
// digit shifts into the result, a non-hex character drops what came before it, and only the low
// byte is kept. So "1G" gives 0, "G1" gives 1, "0xx5" gives 5 and "12345" gives 0x45.
TEST(CommonText, HexToByteReadsTheLastTwoDigits)
{
    const struct {
        const char* text;
        unsigned expected;
    } cases[] = {
        {"0xff", 255}, {"0x1F", 0x1F}, {"x7", 7}, {"0X", 0}, {"0x", 0}, {"12345", 0x45}, {"ABC", 0xBC},
        {"G1", 1},     {"1G", 0},      {"", 0},   {"a", 10}, {"X", 0},  {"0", 0},       {"0xx5", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Common::hexToByte(c.text), c.expected) << c.text;
        EXPECT_EQ(Common::toByte(c.text), c.expected) << c.text;
    }
}

// Digits are taken in pairs. An odd last digit becomes a byte of its own, so "ABC" gives 0xAB then
// 0x0C. Empty text gives an empty string.
TEST(CommonText, HexTextToBytes)
{
    EXPECT_EQ(Common::hexTextToBytes("0A1B"), std::string("\x0A\x1B", 2));
    EXPECT_EQ(Common::hexTextToBytes("ABC"), std::string("\xAB\x0C", 2));
    EXPECT_EQ(Common::hexTextToBytes(""), "");
}

// The rows fix the status codes: 0 for success, 1 for empty text, 2 for more than eight digits and
// 4 for a non-hex character. On status 4 the value is still written ("1g" leaves 0, "g1" leaves 1,
// "0x10" leaves 0x10), so a caller must test the status before trusting the value.
TEST(CommonText, ParseHexU32)
{
    const struct {
        const char* text;
        int status;
        uint32_t value;
    } cases[] = {
        {"", 1, 77u},          {"123456789", 2, 77u}, {"00000010", 0, 16u}, {"FFFFFFFF", 0, 0xFFFFFFFFu},
        {"1g", 4, 0u},         {"g1", 4, 1u},         {"0x10", 4, 0x10u},   {"aB", 0, 0xABu},
    };
    // One value through all rows: the empty and the too-long texts leave it as it was.
    uint32_t value = 77;
    for (const auto& c : cases) {
        EXPECT_EQ(Common::parseHexU32(c.text, value), c.status) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// Rounds to the nearest multiple of 5, with 2 going down and 3 going up. At the top, 253 and 254
// go to 255, itself a multiple of 5, so no result leaves the byte range.
TEST(CommonText, RoundToMultipleOf5)
{
    const unsigned char cases[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 5}, {4, 5}, {7, 5},
                                      {8, 10}, {252, 250}, {253, 255}, {254, 255}, {255, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(Common::roundToMultipleOf5(c[0]), c[1]) << int(c[0]);
    }
}

TEST(CommonText, DigitsAndDotsText)
{
    const unsigned char bytes[] = {'1', '.', '0', '2', 'a', ' '};
    // Only the leading run of digits and dots is kept; the 'a' ends it.
    EXPECT_EQ(Common::digitsAndDotsText(bytes, 6), "1.02");
    // A length of 65538 gives the same text as a length of 2, so the length is held in a width
    // where 65538 wraps to 2.
    EXPECT_EQ(Common::digitsAndDotsText(bytes, 65538), "1.");
    EXPECT_EQ(Common::digitsAndDotsText(bytes, 0), "");
}

TEST(CommonText, Prepend)
{
    EXPECT_EQ(Common::prepend("tail", "head-"), "head-tail");
}

// Leading blanks (space, tab, newline) and a sign are accepted, and parsing stops at the first
// non-digit. The result wraps in the width of the target: " -1" into a byte is 255, and "300" is
// 300 - 256 = 44.
TEST(CommonText, DecimalParseWrapsInTheTargetWidth)
{
    unsigned char byte = 9;
    Common::fromString(" -1", byte);
    EXPECT_EQ(byte, 255);
    Common::fromString("+12abc", byte);
    EXPECT_EQ(byte, 12);
    Common::fromString("abc", byte);
    EXPECT_EQ(byte, 0);
    Common::fromString("300", byte);
    EXPECT_EQ(byte, 44);
    Common::fromString("\n\t 7", byte);
    EXPECT_EQ(byte, 7);
    // A leading nul byte stops the parse at once, giving 0 rather than reading the 5 after it; a
    // byte outside ASCII does the same.
    Common::fromString(std::string("\0" "5", 2), byte);
    EXPECT_EQ(byte, 0);
    Common::fromString("\xB5" "5", byte);
    EXPECT_EQ(byte, 0);

    unsigned short word = 0;
    // 65537 is 65536 + 1, so it wraps to 1 in an unsigned short.
    Common::fromString("65537", word);
    EXPECT_EQ(word, 1);
    unsigned long long wide = 0;
    Common::fromString("18446744073709551615", wide);
    EXPECT_EQ(wide, 18446744073709551615ull);
    Common::fromString("-2", wide);
    EXPECT_EQ(wide, 18446744073709551614ull);

    // The named-width helpers wrap the same way: 256 becomes 0 in a byte, and -1 becomes 65535 in
    // 16 bits.
    EXPECT_EQ(Common::toUnsignedChar("256"), 0);
    EXPECT_EQ(Common::toUnsignedShort("-1"), 65535);

    EXPECT_EQ(Common::toInt("  -42x"), -42);
    EXPECT_EQ(Common::toInt("+7"), 7);
    EXPECT_EQ(Common::toInt("x1"), 0);
    EXPECT_EQ(static_cast<uint32_t>(Common::toInt("4294967295")), 4294967295u); // the full 32-bit pattern
    // toInt wraps in 32 bits: 4294967297 is 2^32 + 1, so it reads as 1.
    EXPECT_EQ(Common::toInt("4294967297"), 1);
    EXPECT_EQ(Common::toLongLong(" -9000000000"), -9000000000ll);
    EXPECT_EQ(Common::toLongLong("140737488355328"), 140737488355328ll);
    EXPECT_EQ(Common::toLongLong(""), 0);
}

TEST(CommonText, NumberTexts)
{
    EXPECT_EQ(Common::toString(0ull), "0");
    EXPECT_EQ(Common::toString(1234567890123ull), "1234567890123");
    // Floating values are printed with six decimals.
    EXPECT_EQ(Common::toString(1.5f), "1.500000");
    EXPECT_EQ(Common::toString(0.0f), "0.000000");
    EXPECT_EQ(Common::toString(50.5), "50.500000");

    // Every integer width has its overload: none of these calls is ambiguous.
    EXPECT_EQ(Common::toString(4294967295u), "4294967295");
    EXPECT_EQ(Common::toString(static_cast<unsigned short>(65535)), "65535");
    EXPECT_EQ(Common::toString(static_cast<unsigned long>(7)), "7");
    EXPECT_EQ(Common::toString(0), "0");
    EXPECT_EQ(Common::toString(-1), "-1");
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int, so negating
    // it would give a wider type and choose another overload.
    EXPECT_EQ(Common::toString(-2147483647 - 1), "-2147483648");
    const unsigned char byte = 255;
    // An unsigned char is printed as its number, not as the character it codes.
    EXPECT_EQ(Common::toDecimalString(byte), "255");
    EXPECT_EQ(Common::toDecimalString(static_cast<unsigned char>(0)), "0");
    EXPECT_EQ(Common::toDecimalString(-1), "-1");
}

// Each byte becomes two upper-case digits, and the separator goes only between bytes, so one byte
// has none. A null pointer or a zero count gives empty text; the append form then leaves the
// existing text unchanged.
TEST(CommonText, BytesToHex)
{
    const unsigned char bytes[] = {0x00, 0x1f, 0xA0, 0xff};
    EXPECT_EQ(Common::bytesToHex(bytes, 4), "001FA0FF");
    EXPECT_EQ(Common::bytesToHex(bytes, 3, ":"), "00:1F:A0");
    EXPECT_EQ(Common::bytesToHex(bytes, 1, "-"), "00");
    EXPECT_EQ(Common::bytesToHex(bytes, 0, ":"), "");
    EXPECT_EQ(Common::bytesToHex(nullptr, 4, ":"), "");
    std::string text = "CISS:";
    Common::appendBytesToHex(text, bytes, 4);
    EXPECT_EQ(text, "CISS:001FA0FF");
    Common::appendBytesToHex(text, nullptr, 4);
    Common::appendBytesToHex(text, bytes, 0);
    EXPECT_EQ(text, "CISS:001FA0FF");
    EXPECT_EQ(Common::byteToHex(0x0A), "0A");
    EXPECT_EQ(Common::byteToHex(0xC3), "C3");
}

// The odd last digit: hexTextToBytes makes a byte of it, hexToBytes ignores
// it; neither writes past the maximum.
TEST(CommonText, HexToBytesFillsAtMostTheMaximum)
{
    // The 0xEE marker shows any byte written past the last whole pair or past the maximum.
    unsigned char buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Lower-case digits are accepted. The odd 'C' is dropped, so buffer[2] keeps its marker.
    Common::hexToBytes("0A1bC", buffer, 4);
    EXPECT_EQ(buffer[0], 0x0A);
    EXPECT_EQ(buffer[1], 0x1B);
    EXPECT_EQ(buffer[2], 0xEE);
    // The text holds seven bytes, but the maximum of 2 stops the writing after two.
    Common::hexToBytes("01020304050607", buffer, 2);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x02);
    EXPECT_EQ(buffer[2], 0xEE);
    // A null buffer must be tolerated; the call only needs to return.
    Common::hexToBytes("0102", nullptr, 2);
    EXPECT_EQ(Common::hexTextToBytes("0A1bC"), std::string("\x0A\x1B\x0C", 3));
}

// Reading stops at the first nul or at the given width, whichever comes first. An unterminated
// field is read to its full width, inner blank included; a width of 0 or a null pointer gives
// empty text.
TEST(CommonText, FixedFieldsStopAtNulOrWidth)
{
    const char field[8] = {'A', 'B', '\0', 'C', 'D', 'E', 'F', 'G'};
    EXPECT_EQ(Common::fixedFieldToString(field, 8), "AB");
    EXPECT_EQ(Common::stringFromCharArray("XYZ", 2), "XY");
    const char full[3] = {'P', ' ', 'Q'}; // unterminated
    EXPECT_EQ(Common::fixedFieldToString(full, 3), "P Q");
    EXPECT_EQ(Common::stringFromCharArray(full, 0), "");
    EXPECT_EQ(Common::fixedFieldToString(nullptr, 5), "");
}

// Spaces, tabs, CR, LF and nul bytes are stripped at the ends, while inner blanks stay.
// trimmedView applies the same rule to a view, and an all-blank input gives empty text.
TEST(CommonText, TrimAndUpperCase)
{
    EXPECT_EQ(Common::trim("  word \t"), "word");
    EXPECT_EQ(Common::trim(std::string("  \0\0 ", 5)), "");
    EXPECT_EQ(Common::trimLeft("\r\n x "), "x ");
    EXPECT_EQ(Common::trimRight(std::string(" x\0", 3)), " x");
    EXPECT_EQ(Common::trim("a b"), "a b");
    EXPECT_EQ(Common::trimmedView(std::string_view(" \0x y\t", 6)), "x y");
    EXPECT_EQ(Common::trimmedView(std::string_view("\0 \r\n", 4)), "");
    EXPECT_EQ(Common::trimmedView(""), "");
    EXPECT_EQ(Common::toUpper("Vela-x1"), "VELA-X1");
}

} // namespace
