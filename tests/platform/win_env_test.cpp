/*
 * Tests the layer's environment table inside a ScopedSandbox. Names match without regard to case,
 * and the simulated machine's variables sit beside the host process's own and take precedence.
 * Changes made through the Win32 calls and through the C runtime calls land in one shared table
 * that never reaches the host environment. Get reads through GetEnvironmentVariableW into a
 * 512-unit buffer and keeps the returned length, so a missing variable gives an empty string.
 */
#include "platform/windows.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace {

using vela_test::ScopedSandbox;

std::u16string Get(const std::u16string& name)
{
    WCHAR buffer[512] = {};
    const DWORD length = GetEnvironmentVariableW(name.c_str(), buffer, 512);
    return std::u16string(buffer, length);
}

TEST(Environment, MachineVariablesWithNamesWithoutCase)
{
    ScopedSandbox sandbox;
    EXPECT_EQ(Get(u"SystemDrive"), u"C:");
    EXPECT_EQ(Get(u"SYSTEMDRIVE"), u"C:");
    EXPECT_EQ(Get(u"systemroot"), u"C:\\Windows");
    char narrow[64] = {};
    // The narrow call returns the count of characters copied, without the terminator.
    EXPECT_EQ(GetEnvironmentVariableA("computername", narrow, sizeof(narrow)), 10u);
    EXPECT_STREQ(narrow, "VELA-SRV01");
    // The host process's own variables are there too.
    ASSERT_NE(std::getenv("PATH"), nullptr);
    // The host's PATH exists, yet the lookup returns the machine's value.
    EXPECT_EQ(GetEnvironmentVariableA("Path", narrow, sizeof(narrow)) > 0, true);
    EXPECT_EQ(std::string(narrow).substr(0, 10), "C:\\Windows"); // the machine's wins
}

TEST(Environment, SizesAndMissingVariables)
{
    ScopedSandbox sandbox;
    WCHAR small[2] = {};
    EXPECT_EQ(GetEnvironmentVariableW(u"SystemDrive", small, 2), 3u); // needed, NUL included
    // A null buffer with zero size is the way to ask for the required size first.
    EXPECT_EQ(GetEnvironmentVariableW(u"SystemDrive", nullptr, 0), 3u);
    // A missing variable returns 0 with ERROR_ENVVAR_NOT_FOUND, which tells it apart from a set
    // but empty value.
    EXPECT_EQ(GetEnvironmentVariableW(u"VELA_NOT_SET_ANYWHERE", small, 2), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST(Environment, SetReplaceDelete)
{
    ScopedSandbox sandbox;
    // A set under one casing and a read under another find the same entry, and a second set
    // replaces the value.
    EXPECT_TRUE(SetEnvironmentVariableW(u"Vela_Test", u"one"));
    EXPECT_EQ(Get(u"VELA_TEST"), u"one");
    EXPECT_TRUE(SetEnvironmentVariableA("VELA_TEST", "two"));
    EXPECT_EQ(Get(u"vela_test"), u"two");
    EXPECT_TRUE(SetEnvironmentVariableW(u"vela_test", u""));
    EXPECT_EQ(GetEnvironmentVariableW(u"vela_test", nullptr, 0), 1u); // set, empty
    // A null value deletes the variable, unlike an empty string, which keeps it set with size 1.
    EXPECT_TRUE(SetEnvironmentVariableW(u"VELA_test", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(u"vela_test", nullptr, 0), 0u);
    // Names holding '=' and empty names are refused.
    EXPECT_FALSE(SetEnvironmentVariableW(u"a=b", u"x"));
    EXPECT_FALSE(SetEnvironmentVariableW(u"", u"x"));
    // Nothing reaches the host process's environment.
    EXPECT_EQ(std::getenv("VELA_TEST"), nullptr);
}

TEST(Environment, RuntimeCallsShareTheTable)
{
    ScopedSandbox sandbox;
    // _putenv takes NAME=value and writes into the same table GetEnvironmentVariableW reads.
    EXPECT_EQ(_putenv("Vela_Rt=value"), 0);
    EXPECT_EQ(Get(u"VELA_RT"), u"value");
    std::size_t required = 99;
    char buffer[16] = {};
    EXPECT_EQ(getenv_s(&required, buffer, sizeof(buffer), "vela_rt"), 0);
    // required counts the terminator, so "value" gives 6.
    EXPECT_EQ(required, 6u);
    EXPECT_STREQ(buffer, "value");
    EXPECT_EQ(getenv_s(&required, nullptr, 0, "VELA_RT"), 0);
    EXPECT_EQ(required, 6u);
    char tiny[3] = {};
    // A 3-byte buffer cannot hold the 6 bytes required, hence ERANGE.
    EXPECT_EQ(getenv_s(&required, tiny, sizeof(tiny), "VELA_RT"), ERANGE);
    EXPECT_EQ(_putenv("VELA_RT="), 0); // deletes
    EXPECT_EQ(getenv_s(&required, buffer, sizeof(buffer), "VELA_RT"), 0);
    // After deletion getenv_s still succeeds but reports 0 required.
    EXPECT_EQ(required, 0u);
    // A string without '=' or with an empty name is rejected with -1.
    EXPECT_EQ(_putenv("novalue"), -1);
    EXPECT_EQ(_putenv("=x"), -1);
    EXPECT_EQ(_putenv_s("VELA_RT", "again"), 0);
    EXPECT_EQ(Get(u"vela_rt"), u"again");
}

TEST(Environment, Expansion)
{
    ScopedSandbox sandbox;
    SetEnvironmentVariableW(u"VELA_B", u"x");
    // Unset names and stray or doubled percent signs stay as written, and expansion carries on
    // after an unexpanded reference.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"%systemdrive%\\mvksystem\\log\\", u"C:\\mvksystem\\log\\"},
        {u"%SystemRoot%\\system32", u"C:\\Windows\\system32"},
        {u"%VELA_UNSET%", u"%VELA_UNSET%"},
        {u"%VELA_UNSET%%VELA_B%", u"%VELA_UNSET%x"},
        {u"100%", u"100%"},
        {u"%%", u"%%"},
        {u"a%VELA_B%b%VELA_B%", u"axbx"},
        {u"", u""},
    };
    for (const auto& [source, expected] : cases) {
        WCHAR out[128] = {};
        // The return counts the terminator, hence expected.size() + 1.
        EXPECT_EQ(ExpandEnvironmentStringsW(source.c_str(), out, 128), expected.size() + 1);
        EXPECT_EQ(std::u16string(out), expected);
    }
    WCHAR small[4] = {};
    // With only 4 units of room, the call still returns the 11 needed for "C:\Windows" plus its
    // terminator.
    EXPECT_EQ(ExpandEnvironmentStringsW(u"%SystemRoot%", small, 4), 11u);
    char narrow[64] = {};
    // "C:\Windows\x" is 12 characters, and the terminator makes 13.
    EXPECT_EQ(ExpandEnvironmentStringsA("%windir%\\x", narrow, sizeof(narrow)), 13u);
    EXPECT_STREQ(narrow, "C:\\Windows\\x");
}

} // namespace
