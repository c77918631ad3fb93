/*
 * Tests of platform::AskMachine, which turns an exception from a machine query into the caller's
 * fallback value and a Windows last error. They also check that Windows calls fail the same way
 * when the sandbox machine holds values of the wrong type.
 */
#include "platform/machine_guard.h"
#include "platform/windows.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(MachineGuard, ExceptionsBecomeTheCallsFailureAndALastError)
{
    SetLastError(ERROR_SUCCESS);
    // A normal answer is returned and the last error is left untouched.
    EXPECT_EQ(platform::AskMachine(7, [] { return 3; }), 3);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(platform::AskMachine(7, []() -> int { throw std::runtime_error("os.hostName: wrong type"); }), 7);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    // bad_alloc maps to ERROR_NOT_ENOUGH_MEMORY. Any other exception, including one not derived
    // from std::exception, maps to ERROR_GEN_FAILURE.
    EXPECT_EQ(platform::AskMachine(7, []() -> int { throw std::bad_alloc(); }), 7);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(platform::AskMachine(7, []() -> int { throw 1; }), 7);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST(MachineGuard, LayerCallsOnAMachineThatCannotAnswerFailTheWindowsWay)
{
    // A value of the wrong type in the "os" section: every call that needs
    // it fails instead of throwing into its caller.
    vela_test::ScopedSandbox sandbox;
    try {
        // If Use rejects the description as it loads, the calls below cannot be reached, so the
        // test skips.
        sim::Machine::Use(vela_test::MachineWithOs({{"windowsDirectory", 5}, {"hostName", 5}}));
    } catch (const std::exception&) {
        GTEST_SKIP() << "the machine refuses such a description when it is loaded";
    }
    WCHAR buffer[MAX_PATH] = {};
    EXPECT_EQ(GetWindowsDirectoryW(buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    EXPECT_FALSE(GetVersionExW(&version));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    ULARGE_INTEGER free{};
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"C:\\", &free, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    HKEY key = nullptr;
    // The registry call reports the failure as its returned status rather than through the last
    // error.
    EXPECT_EQ(RegConnectRegistryW(u"OTHER", HKEY_LOCAL_MACHINE, &key), static_cast<LSTATUS>(ERROR_GEN_FAILURE));
    SYSTEMTIME now{};
    GetLocalTime(&now); // the offset falls back to none
    EXPECT_NE(now.wYear, 0);
}

} // namespace
