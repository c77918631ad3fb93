#include "platform/machine_guard.h"
#include "platform/windows.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(MachineGuard, ExceptionsBecomeTheCallsFailureAndALastError)
{
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(platform::AskMachine(7, [] { return 3; }), 3);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(platform::AskMachine(7, []() -> int { throw std::runtime_error("os.hostName: wrong type"); }), 7);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(platform::AskMachine(7, []() -> int { throw std::bad_alloc(); }), 7);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(platform::AskMachine(7, []() -> int { throw 1; }), 7);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST(MachineGuard, AMachineThatCouldNotAnswerIsRefusedWhenLoaded)
{
    // A value of the wrong type in the "os" section never reaches the layer
    // calls that need it: the machine refuses the description, naming the
    // value, and the machine in use stays as it was.
    vela_test::ScopedSandbox sandbox;
    WCHAR before[MAX_PATH] = {};
    ASSERT_NE(GetWindowsDirectoryW(before, MAX_PATH), 0u);
    try {
        sim::Machine::Use(vela_test::MachineWithOs({{"windowsDirectory", 5}, {"hostName", 5}}));
        FAIL() << "a description with wrong types was accepted";
    } catch (const sim::MachineError& error) {
        EXPECT_NE(std::string(error.what()).find("os/"), std::string::npos) << error.what();
    }
    WCHAR after[MAX_PATH] = {};
    EXPECT_NE(GetWindowsDirectoryW(after, MAX_PATH), 0u);
    EXPECT_EQ(std::u16string(before), std::u16string(after));
}

} // namespace
