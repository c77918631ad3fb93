// The firmware version values as the installer's filters use them.
#include "os_common/generic/versionBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

typedef VersionBase::Components Components;

struct ParseCase {
    bool drive;
    const char* text;
    Components components;
};

// ToString must give back the input text unchanged, even when parsing finds no components, as with
// "abc".
TEST(VersionValues, ParseKeepsTheText)
{
    const ParseCase cases[] = {
        {false, "2.10", {2, 10}},     {false, "rev1.02b", {1, 2}}, {false, "abc", {}},
        {true, "ZVD3", {13, 3}},      {true, "D3", {13, 3}},       {true, "4B1", {11, 41}},
        {true, "1.2a", {10, 1, 2}},   {true, "ZV", {35, 31}},      {true, "zvD3", {35, 31, 13, 3}},
    };
    for (const ParseCase& c : cases) {
        std::unique_ptr<VersionBase> version;
        if (c.drive) {
            // Drive versions read the text differently: "ZVD3" and "D3" give the same components,
            // and lower case does not.
            version = std::make_unique<ZVDriveVersion>(c.text);
        } else {
            version = std::make_unique<SimpleVersion>(c.text);
        }
        EXPECT_EQ(version->GetComponents(), c.components) << c.text;
        EXPECT_EQ(version->ToString(), c.text);
    }
}

struct CompareCase {
    const char* mine;
    const char* other;
    int sign;
};

// Compare may return any magnitude; for example -7 gives 0 - 1 = -1.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(VersionValues, CompareElementByElement)
{
    // These cases check that missing trailing elements count as zero ("1.2" equals "1.2.0"), that
    // elements compare as numbers, not text ("1.2" is below "1.10"), that the first differing
    // element decides, and that the largest 32-bit unsigned value still compares above 1.
    const CompareCase simple[] = {
        {"1.2", "1.2.0", 0}, {"1.2", "1.10", -1}, {"2.0", "1.99", 1},   {"", "", 0},
        {"6.60", "6.60", 0}, {"6.60", "6.52", 1}, {"2019.1.1", "1.1.1", 1}, {"1.1.1", "2019.1.1", -1},
        {"4294967295", "1", 1},
    };
    for (const CompareCase& c : simple) {
        EXPECT_EQ(Sign(SimpleVersion(c.mine).Compare(SimpleVersion(c.other))), c.sign) << c.mine << " " << c.other;
    }
    // Drive versions compare by components, so "ZVD3" equals "D3" and "D10" is above "D3".
    const CompareCase drive[] = {{"ZVD3", "D3", 0}, {"ZVD3", "ZVD4", -1}, {"D10", "D3", 1}, {"C9", "D3", -1}};
    for (const CompareCase& c : drive) {
        EXPECT_EQ(Sign(ZVDriveVersion(c.mine).Compare(ZVDriveVersion(c.other))), c.sign) << c.mine << " " << c.other;
    }
}

} // namespace
