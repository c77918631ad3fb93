#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct RunResult {
    int status = -1;
    std::string output;
};

RunResult RunHost()
{
    RunResult result;
    FILE* pipe = popen("VELA_SIM_SANDBOX=\"$(mktemp -d)\" " VELA_HOST_PROGRAM " 2>&1", "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
        result.output += buffer.data();
    }
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

TEST(HostProgram, LoadsTheComponentAndReadsItsInterfaceVersion)
{
    const RunResult run = RunHost();
    EXPECT_NE(run.output.find("GetInterfaceVersion = 1: 100"), std::string::npos) << run.output;
}

} // namespace
