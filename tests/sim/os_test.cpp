/*
 * Checks the simulated operating-system queries against whichever machine description is in use.
 * It covers the built-in machine's OS fields, host name, environment and system drive. It also
 * covers the defaults and load-time type errors of a bare or malformed description, and the drive
 * letter worked out again after each change of machine. The last test checks the order in which
 * the sandbox folder is chosen. Each test that changes the machine or the sandbox variable puts
 * the default machine back at its end, so the tests after it start from the same state.
 */
#include "sim/machine.h"
#include "sim/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(SimOs, DefaultMachineDescribesAServer)
{
    // UseDefault makes the built-in description current, whatever an earlier test left, so the
    // expected values below are that description's own.
    sim::Machine::UseDefault();
    const sim::OsDescription os = sim::Os();
    EXPECT_EQ(os.majorVersion, 10u);
    EXPECT_EQ(os.buildNumber, 17763u);
    EXPECT_EQ(os.productType, 3);
    EXPECT_EQ(os.processorArchitecture, 9);
    EXPECT_EQ(os.hostName, "VELA-SRV01");
    EXPECT_EQ(os.utcOffsetMinutes, 0);
    EXPECT_EQ(sim::SystemDriveLetter(), 'C');
    bool hasSystemRoot = false;
    // The environment is a sequence of name/value pairs, so every pair is scanned rather than one
    // name looked up.
    for (const auto& [name, value] : sim::MachineEnvironment()) {
        hasSystemRoot = hasSystemRoot || (name == "SystemRoot" && value == "C:\\Windows");
    }
    EXPECT_TRUE(hasSystemRoot);
}

TEST(SimOs, MissingSectionsGiveDefaultsAndBadTypesAreReported)
{
    // A description with only a name: the os section falls back to the built-in host name, and the
    // environment comes back empty.
    sim::Machine::Use({{"name", "bare"}});
    EXPECT_EQ(sim::Os().hostName, "VELA-SRV01");
    EXPECT_TRUE(sim::MachineEnvironment().empty());
    // Refused when the machine is loaded.
    EXPECT_THROW(sim::Machine::Use({{"os", {{"processorCount", "many"}}}}), sim::MachineError);
    // A number where environment text is expected is refused at load, the same way as the bad os
    // field above.
    EXPECT_THROW(sim::Machine::Use({{"environment", {{"X", 1}}}}), sim::MachineError);
    sim::Machine::UseDefault();
}

TEST(SimOs, SystemDriveLetterFollowsEachMachinePutInUse)
{
    struct Case {
        const char* label;
        nlohmann::json environment;
        char letter;
    } const cases[] = {
        {"named in lower case", nlohmann::json::object({{"SystemDrive", "e:"}}), 'E'},
        {"no environment", nlohmann::json(), 'C'},
        {"the name without case", nlohmann::json::object({{"SYSTEMDRIVE", "D:"}}), 'D'},
        {"not a letter", nlohmann::json::object({{"SystemDrive", "1:"}}), 'C'},
        {"named again", nlohmann::json::object({{"SystemDrive", "E:"}}), 'E'},
    };
    for (const Case& c : cases) {
        nlohmann::json machine = nlohmann::json::object({{"name", c.label}});
        // The key is left out entirely rather than set to null; that is the "no environment" case.
        if (!c.environment.is_null()) machine["environment"] = c.environment;
        sim::Machine::Use(machine);
        // The letter is asked for twice, and each case follows another machine. For example, "not
        // a letter" with "1:" must answer 'C', and the following "named again" case must give 'E'
        // again, not the stale 'C'.
        EXPECT_EQ(sim::SystemDriveLetter(), c.letter) << c.label;
        EXPECT_EQ(sim::SystemDriveLetter(), c.letter) << c.label << ", asked again";
    }
    sim::Machine::UseDefault();
    EXPECT_EQ(sim::SystemDriveLetter(), 'C');
}

TEST(SimOs, SandboxChoiceOrder)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / "vela-sim-os-test";
    fs::remove_all(base);
    const char* saved = std::getenv(sim::kSandboxVariable);
    const std::string savedValue = saved != nullptr ? saved : "";
    // The variable is unset so that the per-process fallback is chosen first; its old value is
    // kept so it can be restored at the end.
    unsetenv(sim::kSandboxVariable);

    // Neither: a folder of the process's own, the same each time.
    sim::Machine::UseDefault();
    // With no hook, no variable and no description value, a folder is made for the process, and a
    // second call must return the same path.
    const std::string temporary = sim::SandboxFolder();
    EXPECT_TRUE(fs::is_directory(temporary));
    EXPECT_EQ(sim::SandboxFolder(), temporary);

    // The description's value, made when missing.
    auto machine = sim::Machine::DefaultDescription();
    machine["sandbox"] = (base / "described").string();
    sim::Machine::Use(machine);
    EXPECT_EQ(sim::SandboxFolder(), (base / "described").string());
    EXPECT_TRUE(fs::is_directory(base / "described"));

    // The environment variable wins over the description.
    setenv(sim::kSandboxVariable, (base / "named/").c_str(), 1);
    // The trailing slash given in the variable is gone from the answer.
    EXPECT_EQ(sim::SandboxFolder(), (base / "named").string());

    // And the test hook over both.
    sim::UseSandbox((base / "hook").string());
    EXPECT_EQ(sim::SandboxFolder(), (base / "hook").string());
    sim::UseSandbox("");

    if (saved != nullptr) {
        setenv(sim::kSandboxVariable, savedValue.c_str(), 1);
    } else {
        unsetenv(sim::kSandboxVariable);
    }
    sim::Machine::UseDefault();
    // The folders made under the temporary base are removed only after the default machine is back
    // in use.
    fs::remove_all(base);
}

} // namespace
