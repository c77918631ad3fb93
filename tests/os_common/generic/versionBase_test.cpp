/*
 * Checks version parsing and comparison through VersionBase. SimpleVersion reads runs of decimal
 * digits. ZVDriveVersion reads letters and numbers after an optional brand prefix. Compare is
 * checked in both operand orders, and the relational operators are checked against it.
 * WeightedValue is checked on its own, including an input where it wraps in 32 bits.
 */
#include "os_common/generic/versionBase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Components = VersionBase::Components;

// Reduces Compare's result to -1, 0 or 1, since the rows state only its sign.
int Sign(int32_t value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

TEST(VersionCompare, OrderOfSimpleVersions)
{
    struct Case {
        std::string a;
        std::string b;
        int sign;
    };
    // A missing trailing component compares as zero, so "1.2" equals "1.2.0" and "" equals "0".
    // Components compare numerically, so 10 beats 9, and leading zeros are ignored. Components at
    // the full 32-bit range compare without overflow. Lists of eleven components are compared to
    // their last element.
    const Case cases[] = {
        {"1.2", "1.2.0", 0},
        {"1", "1.1", -1},
        {"1.10", "1.9", 1},
        {"", "", 0},
        {"", "0", 0},
        {"", "1", -1},
        {"2.0", "1.99.99", 1},
        {"01.002", "1.2", 0},
        // Weighted sums would wrap here and call 2019.1.1 older.
        {"2019.1.1", "1.1.1", 1},
        {"4294967295", "1", 1},
        {"1.4294967295", "2.0", -1},
        {"1.2.3.4.5.6.7.8.9.10.11", "1.2.3.4.5.6.7.8.9.10.12", -1},
        {"65536.65536", "65536.65535", 1},
    };
    for (const auto& c : cases) {
        const SimpleVersion a(c.a);
        const SimpleVersion b(c.b);
        EXPECT_EQ(Sign(a.Compare(b)), c.sign) << c.a << " vs " << c.b;
        // Swapping the operands must flip the sign, which catches a comparison that favours one
        // side.
        EXPECT_EQ(Sign(b.Compare(a)), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(VersionCompare, RelationalOperators)
{
    const SimpleVersion older("1.9");
    const SimpleVersion newer("1.10");
    // "1.10.0" equals "1.10" because the extra zero component counts as missing.
    const SimpleVersion same("1.10.0");
    EXPECT_TRUE(older < newer);
    EXPECT_TRUE(older <= newer);
    EXPECT_TRUE(newer <= same);
    EXPECT_TRUE(newer == same);
    EXPECT_TRUE(older != newer);
    EXPECT_TRUE(newer >= same);
    EXPECT_TRUE(newer > older);
    EXPECT_FALSE(older > newer);
    EXPECT_FALSE(newer != same);
}

TEST(VersionCompare, WeightedValue)
{
    // Each component is weighted by the base raised to its distance from the end. So 13*14+3 =
    // 185, 12*14+9 = 177, and 1*16+2*4+3 = 27. An empty list gives 0.
    EXPECT_EQ(VersionBase::WeightedValue({13, 3}, 14), 185u);
    EXPECT_EQ(VersionBase::WeightedValue({13, 10}, 14), 192u);
    EXPECT_EQ(VersionBase::WeightedValue({12, 9}, 14), 177u);
    EXPECT_EQ(VersionBase::WeightedValue({1, 2, 3}, 4), 27u);
    EXPECT_EQ(VersionBase::WeightedValue({}, 5), 0u);
    // 2019 * 2020^2 wraps in 32 bits.
    EXPECT_EQ(VersionBase::WeightedValue({2019, 1, 1}, 2020),
              static_cast<uint32_t>(2019ull * 2020 * 2020 + 2020 + 1));
}

// Every maximal run of digits is one component, and any other character separates runs. A run
// above 4294967295 ends the reading and keeps only the components before it, so "1.4294967296.2"
// gives just 1.
TEST(SimpleVersionParse, DigitRuns)
{
    const std::pair<std::string, Components> cases[] = {
        {"1.2.3", {1, 2, 3}},
        {"rev2.10b", {2, 10}},
        {"01.002", {1, 2}},
        {"no digits", {}},
        {"4294967296.1", {}},
        {"1.4294967296.2", {1}},
        {"4294967295", {4294967295u}},
    };
    for (const auto& [text, components] : cases) {
        EXPECT_EQ(SimpleVersion(text).GetComponents(), components) << text;
    }
    // ToString returns the text as given, letters included.
    EXPECT_EQ(SimpleVersion("v1.2").ToString(), "v1.2");
}

TEST(DriveVersionParse, LettersFirstThenNumbers)
{
    // Letters count upward from A as 10, so D is 13, Q 26, V 31, X 33 and Z 35, and lowercase d
    // also reads as 13. All letters come first and then the numbers. The digits are read with the
    // letters removed, so "A1B2" gives 10, 11 and then 12. A space, a dot or byte 0xE9 separates
    // numbers.
    const std::pair<std::string, Components> cases[] = {
        {"ZVD3", {13, 3}},
        {"D3", {13, 3}},
        {"3D", {13, 3}},
        {"A1B2", {10, 11, 12}},
        {"zvD3", {35, 31, 13, 3}},  // the prefix test is case-sensitive
        {"ZV", {35, 31}},           // the prefix alone is kept
        {"Z", {35}},
        {"1.3000000000", {1}},      // a number above 2147483647 ends the reading
        {"1.2147483647", {1, 2147483647u}},
        {"XQD4", {33, 26, 13, 4}},
        {"d3", {13, 3}},
        {"", {}},
        {"1 2\xE9" "3", {1, 2, 3}},
    };
    for (const auto& [text, components] : cases) {
        EXPECT_EQ(ZVDriveVersion(text).GetComponents(), components) << text;
    }
    // The prefix is removed only when its case matches and more text follows.
    EXPECT_EQ(ZVDriveVersion::StripBrandPrefix("ZVD3"), "D3");
    EXPECT_EQ(ZVDriveVersion::StripBrandPrefix("ZV"), "ZV");
    EXPECT_EQ(ZVDriveVersion::StripBrandPrefix("zvD3"), "zvD3");
    EXPECT_EQ(ZVDriveVersion::BrandPrefix(), "ZV");
}

TEST(DriveVersionCompare, Revisions)
{
    // D3 is below D10 because numbers compare numerically. D3 is above C9 because the letter
    // component comes first.
    EXPECT_LT(ZVDriveVersion("D3").Compare(ZVDriveVersion("D10")), 0);
    EXPECT_GT(ZVDriveVersion("D3").Compare(ZVDriveVersion("C9")), 0);
    EXPECT_EQ(ZVDriveVersion("ZVD3").Compare(ZVDriveVersion("D3")), 0);
    const ZVDriveVersion kept("ZVD3");
    EXPECT_EQ(kept.ToString(), "ZVD3");
    const VersionBase& base = kept;
    // The call goes through the base reference to the drive version's Parse, which strips the
    // prefix and reads A as 10.
    EXPECT_EQ(base.Parse("ZVA1"), (Components{10, 1})); // virtual Parse of the class
    const ZVDriveVersion copy = kept;
    EXPECT_EQ(copy.GetComponents(), kept.GetComponents());
    EXPECT_EQ(copy.ToString(), "ZVD3");
    // The wide form keeps one unit per character of the kept text "ZVD3".
    EXPECT_EQ(kept.ToWideString().size(), 4u);
}

} // namespace
