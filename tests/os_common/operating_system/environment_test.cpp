/*
 * Exercises the process environment singleton inside a sandbox. Lookups ignore the case of the
 * name, and Set overwrites only when asked. A null value removes the variable, and changes are
 * visible through GetEnvironmentVariableA.
 */
#include "os_common/operating_system/environment.h"
#include "platform/windows.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Environment, GetExistsSetUnset)
{
    vela_test::ScopedSandbox sandbox;
    SystemInterface::Environment& environment = SystemInterface::Environment::Instance();
    ASSERT_NE(environment.Get("SystemDrive"), nullptr);
    // The name matches regardless of case.
    EXPECT_STREQ(environment.Get("systemdrive"), "C:");
    EXPECT_EQ(environment.Get("VELA_ENV_TEST"), nullptr);
    EXPECT_EQ(environment.Get(nullptr), nullptr);
    EXPECT_FALSE(environment.Exists(nullptr));
    EXPECT_FALSE(environment.Exists("VELA_ENV_TEST"));

    EXPECT_EQ(environment.Set("VELA_ENV_TEST", "one", false), 0);
    EXPECT_STREQ(environment.Get("VELA_ENV_TEST"), "one");
    // With overwrite false, the existing value is kept, yet Set still returns 0.
    EXPECT_EQ(environment.Set("VELA_ENV_TEST", "two", false), 0);
    EXPECT_STREQ(environment.Get("VELA_ENV_TEST"), "one");
    EXPECT_EQ(environment.Set("VELA_ENV_TEST", "two", true), 0);
    EXPECT_STREQ(environment.Get("VELA_ENV_TEST"), "two");
    // The Windows view sees the same variable.
    char value[16] = {};
    // The returned length, 3, excludes the terminator.
    EXPECT_EQ(GetEnvironmentVariableA("Vela_Env_Test", value, sizeof(value)), 3u);
    EXPECT_STREQ(value, "two");

    EXPECT_EQ(environment.Unset("VELA_ENV_TEST"), 0);
    EXPECT_FALSE(environment.Exists("VELA_ENV_TEST"));
    // A null value removes the variable and returns 0 even when there is nothing to remove.
    EXPECT_EQ(environment.Set("VELA_ENV_TEST", nullptr, true), 0); // nothing to delete
    EXPECT_EQ(environment.Set(nullptr, "x", true), -1);
    // A null or empty name is rejected with -1.
    EXPECT_EQ(environment.Set("", "x", true), -1);
}

} // namespace
