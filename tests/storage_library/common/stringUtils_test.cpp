#include "storage_library/common/stringUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

TEST(CommonText, HexTextToBytes)
{
    EXPECT_EQ(Common::hexTextToBytes("0A1B"), std::string("\x0A\x1B", 2));
    EXPECT_EQ(Common::hexTextToBytes("ABC"), std::string("\xAB\x0C", 2));
    EXPECT_EQ(Common::hexTextToBytes(""), "");
}

TEST(CommonText, ParseHexU32)
{
    uint32_t value = 77;
    EXPECT_EQ(Common::parseHexU32("", value), 1);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(Common::parseHexU32("123456789", value), 2);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(Common::parseHexU32("00000010", value), 0);
    EXPECT_EQ(value, 16u);
    EXPECT_EQ(Common::parseHexU32("FFFFFFFF", value), 0);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(Common::parseHexU32("1g", value), 4);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Common::parseHexU32("g1", value), 4);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(Common::parseHexU32("0x10", value), 4);
    EXPECT_EQ(value, 0x10u);
    EXPECT_EQ(Common::parseHexU32("aB", value), 0);
    EXPECT_EQ(value, 0xABu);
}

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
    EXPECT_EQ(Common::digitsAndDotsText(bytes, 6), "1.02");
    EXPECT_EQ(Common::digitsAndDotsText(bytes, 65538), "1.");
    EXPECT_EQ(Common::digitsAndDotsText(bytes, 0), "");
}

TEST(CommonText, Prepend)
{
    EXPECT_EQ(Common::prepend("tail", "head-"), "head-tail");
}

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
    Common::fromString(std::string("\0" "5", 2), byte);
    EXPECT_EQ(byte, 0);
    Common::fromString("\xB5" "5", byte);
    EXPECT_EQ(byte, 0);

    unsigned short word = 0;
    Common::fromString("65537", word);
    EXPECT_EQ(word, 1);
    unsigned long long wide = 0;
    Common::fromString("18446744073709551615", wide);
    EXPECT_EQ(wide, 18446744073709551615ull);
    Common::fromString("-2", wide);
    EXPECT_EQ(wide, 18446744073709551614ull);

    EXPECT_EQ(Common::toUnsignedChar("256"), 0);
    EXPECT_EQ(Common::toUnsignedShort("-1"), 65535);
}

TEST(CommonText, NumberTexts)
{
    EXPECT_EQ(Common::toString(0ull), "0");
    EXPECT_EQ(Common::toString(1234567890123ull), "1234567890123");
    EXPECT_EQ(Common::toString(1.5f), "1.500000");
    EXPECT_EQ(Common::toString(0.0f), "0.000000");
}

TEST(CommonText, TrimAndUpperCase)
{
    EXPECT_EQ(Common::trim("  word \t"), "word");
    EXPECT_EQ(Common::trim(std::string("  \0\0 ", 5)), "");
    EXPECT_EQ(Common::trimLeft("\r\n x "), "x ");
    EXPECT_EQ(Common::trimRight(std::string(" x\0", 3)), " x");
    EXPECT_EQ(Common::trim("a b"), "a b");
    EXPECT_EQ(Common::toUpper("Vela-x1"), "VELA-X1");
}

} // namespace
