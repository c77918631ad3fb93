#include "sim/storage/wire.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using sim::wire::Bytes;

// A field that runs past the end of the area: the bytes inside are read
// and written, the ones outside read as 0 and are dropped.
TEST(WireBytes, FieldsAtTheEdgeOfTheArea)
{
    std::array<uint8_t, 8> raw{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const Bytes b(raw.data(), 6); // the last two bytes lie outside

    EXPECT_EQ(b.Le32(0), 0x44332211u);
    EXPECT_EQ(b.Be16(4), 0x5566u);
    EXPECT_EQ(b.Le32(4), 0x00006655u);
    EXPECT_EQ(b.Be32(4), 0x55660000u);
    EXPECT_EQ(b.Le64(0), 0x0000665544332211u);
    EXPECT_EQ(b.Le16(6), 0u);
    EXPECT_EQ(b.Le16(100), 0u);

    b.SetLe32(4, 0xA1B2C3D4u);
    b.SetBe32(0, 0x01020304u);
    EXPECT_EQ(raw, (std::array<uint8_t, 8>{0x01, 0x02, 0x03, 0x04, 0xD4, 0xC3, 0x77, 0x88}));
    b.SetBe32(3, 0xE1E2E3E4u);
    EXPECT_EQ(raw, (std::array<uint8_t, 8>{0x01, 0x02, 0x03, 0xE1, 0xE2, 0xE3, 0x77, 0x88}));
    b.SetLe64(8, ~0ull);
    EXPECT_EQ(raw[6], 0x77);
}

TEST(WireBytes, TextFields)
{
    std::array<uint8_t, 10> raw{'A', 'B', 'C', 0, 'D', 'E', 'F', 'G', 'H', 'I'};
    const Bytes b(raw.data(), 8);
    EXPECT_EQ(b.Text(0, 8), "ABC");
    EXPECT_EQ(b.Text(1, 1), "B");
    EXPECT_EQ(b.Text(4, 8), "DEFG"); // no NUL before the end of the area
    EXPECT_EQ(b.Text(8, 4), "");
    EXPECT_EQ(b.Text(20, 4), "");
    EXPECT_EQ(std::string(b.TextView(4, 3)), "DEF");

    b.SetText(0, "xy", 4);
    b.SetText(4, "pqrstu", 3, '\0');
    EXPECT_EQ(raw, (std::array<uint8_t, 10>{'x', 'y', ' ', ' ', 'p', 'q', 'r', 'G', 'H', 'I'}));
    b.SetText(5, "klmno", 5, '.'); // only three bytes fit
    EXPECT_EQ(raw, (std::array<uint8_t, 10>{'x', 'y', ' ', ' ', 'p', 'k', 'l', 'm', 'H', 'I'}));
    b.SetText(6, "", 2, '-');
    EXPECT_EQ(raw, (std::array<uint8_t, 10>{'x', 'y', ' ', ' ', 'p', 'k', '-', '-', 'H', 'I'}));
}

} // namespace
