// Helpers of the setup framework's tests: a fresh working folder inside the
// machine's sandbox, host-side file access and wide/narrow texts.
#pragma once

#include "platform/windows.h"
#include "sim/machine.h"
#include "sim/os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace setup_test {

// Converts WCHAR text to UTF-8 so tests can compare it with narrow literals.
inline std::string Narrow(const WCHAR* text)
{
    return platform::text::ToUtf8(text);
}

inline std::basic_string<WCHAR> Wide(const std::string& text)
{
    return platform::text::FromUtf8(text);
}

// Turns a sandbox-relative path into a host path; tests use it to check from the host what the
// code wrote through its C: paths.
inline std::string SandboxPath(const std::string& relative)
{
    return sim::SandboxFolder() + "/" + relative;
}

inline void WriteHostFile(const std::string& path, const std::string& text)
{
    // The parent folders are created first so the ofstream can open a file deep in a new tree.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string ReadHostFile(const std::string& path)
{
    // A missing file gives an empty string, because nothing is inserted from a stream that failed
    // to open.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs each test in an empty folder "C:\work\<test>" of the sandbox, with
// no setup log left from an earlier test.
class WorkFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default machine is restored before anything else, so a machine loaded by an earlier
        // test does not carry over.
        sim::Machine::UseDefault();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = SandboxPath(std::string("work/") + info->test_suite_name() + "_" + info->name());
        // The folder is removed before it is created, so files left by an aborted earlier run of
        // the same test are gone.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // Deleting mvksystem drops the setup logs that MainLog and VerboseLog read, so each test
        // sees only its own log lines.
        std::filesystem::remove_all(SandboxPath("mvksystem"));
        // The old current folder is saved so TearDown can leave the work folder before deleting
        // it.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        // Passing nullptr removes the variable, so a verbose log name set by an earlier test does
        // not apply.
        SetEnvironmentVariableW(WIDE("CMPLOG2_VERBOSE_FILENAME"), nullptr);
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
        SetEnvironmentVariableW(WIDE("CMPLOG2_VERBOSE_FILENAME"), nullptr);
        sim::Machine::UseDefault();
    }

    void WriteFile(const std::string& name, const std::string& text) { WriteHostFile(folder_ + "/" + name, text); }
    std::string MainLog() const { return ReadHostFile(SandboxPath("mvksystem/log/mvksetup.log")); }
    std::string VerboseLog() const { return ReadHostFile(SandboxPath("mvksystem/log/mvksetup.verbose.log")); }

    std::string folder_;
    std::filesystem::path previous_;
};

} // namespace setup_test
