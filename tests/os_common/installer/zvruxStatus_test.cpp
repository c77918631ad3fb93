/*
 * Tests the map from internal codes to exit statuses that AddDefaultMapping fills. It covers what
 * Map, Contains and Unmap do on unknown codes, that an existing pair can be replaced only after an
 * Unmap, and the sentence GetText gives for each exit status.
 */
#include "os_common/installer/zvruxStatus.h"

#include "os_common/installer/internalStatus.h"

#include <gtest/gtest.h>

namespace {

using VelaComponent::ZVRUXStatus;

class ZVRUXStatusTest : public testing::Test {
protected:
    // Each fixture test starts from the default mapping already filled.
    void SetUp() override { status.AddDefaultMapping(); }
    ZVRUXStatus status;
};

TEST_F(ZVRUXStatusTest, MapsEveryInternalCode)
{
    // Pairs of internal code and the exit status it maps to; several internal codes share one
    // status.
    const std::pair<int, int> table[] = {
        {0, 1},   {2, 3},   {3, 3},   {10, 3},  {20, 1},  {21, 2},  {101, 2},
        {102, 3}, {103, 0}, {106, 0}, {107, 0}, {130, 0}, {140, 0}, {150, 0},
    };
    for (const auto& [internal, exitStatus] : table) {
        EXPECT_TRUE(status.Contains(internal)) << internal;
        EXPECT_EQ(status.Map(internal), exitStatus) << internal;
    }
}

TEST_F(ZVRUXStatusTest, UnknownCodeRaises)
{
    // Code 1 is a valid exit status but not a mapped internal code.
    EXPECT_FALSE(status.Contains(1));
    try {
        status.Map(1);
        FAIL();
    } catch (const ZVRUXStatus::UnknownExitStatusException& e) {
        EXPECT_EQ(e.GetMessage(), "The exit status cannot be mapped to any known ZVRUX status");
        EXPECT_EQ(e.GetDetail(), "Attempted to map status 1");
        EXPECT_EQ(e.GetCode(), 0);
    }
    // Unmap also rejects a code that is not mapped.
    EXPECT_THROW(status.Unmap(1), ZVRUXStatus::UnknownExitStatusException);
}

TEST_F(ZVRUXStatusTest, OverrideNeedsUnmapFirst)
{
    try {
        // Code 20 is already mapped to 1 by the defaults, so adding it again throws and leaves the
        // old pair in place.
        status.Add(20, 2);
        FAIL();
    } catch (const ZVRUXStatus::InvalidMapOverrideException& e) {
        EXPECT_EQ(e.GetMessage(), "The exit status cannot be re-mapped without first being unmapped");
        EXPECT_EQ(e.GetDetail(), "Existing map: 20 => 1");
    }
    EXPECT_EQ(status.Map(20), 1);
    status.Unmap(20);
    EXPECT_FALSE(status.Contains(20));
    // After the Unmap the same code can take a new status.
    status.Add(20, 2);
    EXPECT_EQ(status.Map(20), 2);
}

TEST_F(ZVRUXStatusTest, FillingTwiceFailsOnTheFirstPair)
{
    // Every default pair is already present, so the second fill throws.
    EXPECT_THROW(status.AddDefaultMapping(), ZVRUXStatus::InvalidMapOverrideException);
}

TEST(ZVRUXStatus, SentencesOfExitStatuses)
{
    // No mapping is filled here; GetText is keyed by exit status, not by internal code.
    ZVRUXStatus status;
    EXPECT_EQ(status.GetText(0), "A fatal error occurred. See engineering log for details.");
    EXPECT_EQ(status.GetText(1), "Selected devices updated successfully.");
    EXPECT_EQ(status.GetText(2), "A reboot is required to complete update.");
    EXPECT_EQ(status.GetText(3), "Update not attempted (or interrupted). All selected devices are either up-to-date or "
                                 "have newer versions installed.");
    // An internal code is not an exit status.
    EXPECT_EQ(status.GetText(20), "Unknown");
    EXPECT_EQ(status.GetText(-1), "Unknown");
}

} // namespace
