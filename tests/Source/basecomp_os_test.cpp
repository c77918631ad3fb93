/*
 * Tests CBaseComponent::IsOSSupported against simulated machines loaded from JSON files. Each case
 * picks a machine, adds supported-OS records, checks the returned result, and checks the
 * IsOSSupported lines of the verbose log. The tests cover the order of the checks (architecture,
 * major, minor, service pack, build range, edition), the case of no records, and the build number
 * the runtime reports.
 */
#include "Source/basecomp.h"
#include "platform/clock.h"
#include "setup_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace {

using setup_test::Narrow;

// The default build range, 0 to 0xFFFFFFFF, is logged as "build 0 to 4294967295" and accepts any
// build.
SupportedOS Record(const char* platform, int major, int minor, int servicePack, UINT32 edition,
                   UINT32 minimumBuild = 0, UINT32 maximumBuild = 0xFFFFFFFFu)
{
    SupportedOS os;
    // Stops at the NUL or after 63 characters, widening each char to WCHAR, so longer platform
    // names are cut.
    for (size_t i = 0; platform[i] != 0 && i < 63; ++i) os.platform[i] = static_cast<WCHAR>(platform[i]);
    os.major = major;
    os.minor = minor;
    os.servicePack = servicePack;
    os.editionMask = edition;
    os.minimumBuild = minimumBuild;
    os.maximumBuild = maximumBuild;
    return os;
}

class SupportedSystems : public setup_test::WorkFolder {
protected:
    void UseMachine(const std::string& name)
    {
        std::string file = VELA_SOURCE_DIR "/examples/machines/";
        file += name;
        file += ".json";
        sim::Machine::UseFile(file);
    }
    // The verbose log's IsOSSupported lines without times and line numbers.
    std::string OsLines()
    {
        std::string lines;
        std::istringstream in(VerboseLog());
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("IsOSSupported: ");
            if (at != std::string::npos) lines += line.substr(at) + "\n";
        }
        return lines;
    }
    platform::ScopedVirtualClock clock_;
};

TEST_F(SupportedSystems, RecordsMatchArchitectureVersionServicePackEditionAndBuild)
{
    struct Case {
        const char* machine;
        SupportedOS record;
        int supported;
        const char* reason; // the last line before the answer
    } const cases[] = {
        // A 64-bit full server of major 6 with any minor version.
        {"os_full_server_x64", Record("nt_x86-64", 6, -1, -1, 0xFF05), 1, "Match found"},
        {"os_full_server_x64", Record("NT_X86-64", 6, 3, 0, 0xFFFF, 9600, 9600), 1, "Match found"},
        {"os_full_server_x64", Record("nt_x86-64", 10, -1, -1, 0xFFFF), 0, "Major version does not match"},
        {"os_full_server_x64", Record("nt_x86-64", 6, 2, -1, 0xFFFF), 0, "Minor version does not match"},
        {"os_full_server_x64", Record("nt_x86-64", 6, -1, 1, 0xFFFF), 0,
         "Service Pack newer than installed Service Pack"},
        {"os_full_server_x64", Record("nt_x86-64", 6, -1, -1, 0xFFFF, 9601), 0, "Build number out of range"},
        {"os_full_server_x64", Record("nt_x86-64", 6, -1, -1, 0), 0, "Edition does not match"},
        {"os_full_server_x64", Record("nt", 6, -1, -1, 0xFFFF), 0, "Supported OS entry 0 wrong architecture"},
        {"os_full_server_x64", Record("", -1, -1, -1, 0xFFFF), 0, "Supported OS entry 0 wrong architecture"},
        // Server core: "srvr" refuses it, "core" takes it.
        {"os_server_core", Record("nt_x86-64", 6, -1, -1, 0xFF05), 0, "Edition does not match"},
        {"os_server_core", Record("nt_x86-64", 6, -1, -1, 0xFF0A), 1, "Match found"},
        // An older major version with service pack 2, second release, no
        // runtime version query (build 0).
        {"os_older_major", Record("nt_x86-64", 5, 2, 2, 0xFF0C), 1, "Match found"},
        {"os_older_major", Record("nt_x86-64", 5, 2, 3, 0xFFFF), 0, "Service Pack newer than installed Service Pack"},
        {"os_older_major", Record("nt_x86-64", 5, 2, -1, 0xFFFF, 3790), 0, "Build number out of range"},
        {"os_older_major", Record("nt_x86-64", 5, 2, -1, 0xFF0A), 0, "Edition does not match"},
        // A 32-bit datacenter server.
        {"os_not_x64", Record("nt_x86-64", -1, -1, -1, 0xFFFF), 0, "Supported OS entry 0 wrong architecture"},
        {"os_not_x64", Record("nt", 6, 0, 2, 0x040F), 1, "Match found"},
        {"os_not_x64", Record("nt", 6, 0, 2, 0x0405), 1, "Match found"},
        {"os_not_x64", Record("nt", 6, 0, 2, 0x0205), 0, "Edition does not match"},
    };
    // Each case loads its machine again and uses a new component, so only the case's one record is
    // checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + c.reason);
        UseMachine(c.machine);
        // Emptied before each case, so nothing left in this sandbox folder by an earlier case
        // carries over.
        std::filesystem::remove_all(setup_test::SandboxPath("mvksystem"));
        {
            CBaseComponent component;
            component.GetLog()->EnableVerbose();
            component.GetLog()->Open();
            component.AddSupportedOS(c.record);
            EXPECT_EQ(component.IsOSSupported(), c.supported);
        }
        const std::string lines = OsLines();
        // Only the last logged line is compared, because it names the check that decided the
        // answer.
        const std::string last = std::string("IsOSSupported: ") + c.reason + "\r\n";
        // Guards the substr below, which would throw on a log shorter than the expected line.
        ASSERT_GE(lines.size(), last.size()) << lines;
        EXPECT_EQ(lines.substr(lines.size() - last.size()), last) << lines;
    }
}

// Entry 0 fails on architecture ("nt" on a 64-bit machine) and entry 1 on major 4 against 5. Entry
// 2 matches despite its build range of 0 to 10, because the runtime reports build 0.
TEST_F(SupportedSystems, LogsWhatTheSystemReports)
{
    UseMachine("os_older_major");
    {
        CBaseComponent component;
        component.GetLog()->EnableVerbose();
        component.GetLog()->Open();
        component.AddSupportedOS(Record("nt", 5, 2, -1, 0xFFFF));
        component.AddSupportedOS(Record("nt_x86-64", 4, -1, -1, 0xFFFF));
        component.AddSupportedOS(Record("nt_x86-64", 5, 2, -1, 0xFF0C, 0, 10));
        EXPECT_EQ(component.IsOSSupported(), 1);
    }
    // The full log, so the order of the system queries and of the entry checks is fixed too.
    EXPECT_EQ(OsLines(),
              "IsOSSupported: Calling GetVersionEx\r\n"
              "IsOSSupported: GetVersionEx returned 5.2 Service Pack 2 build 3790\r\n"
              "IsOSSupported: sysinfo.wProcessorArchitecture: (nt_x86-64) PROCESSOR_ARCHITECTURE_AMD64\r\n"
              "IsOSSupported: GetWindowsEditionFromSystemValue returned Current.nEdition (0xFF04)\r\n"
              "IsOSSupported: Runtime library returned 5.2 build 0\r\n"
              "IsOSSupported: Current OS major 5 minor 2 SP 2 edition 0xFF04 build 0\r\n"
              "IsOSSupported: Supported OS entry 0 wrong architecture\r\n"
              "IsOSSupported: Supported OS entry 1 major 4 minor -1 SP -1 edition 0xFFFF build 0 to 4294967295\r\n"
              "IsOSSupported: Major version does not match\r\n"
              "IsOSSupported: Supported OS entry 2 major 5 minor 2 SP -1 edition 0xFF0C build 0 to 10\r\n"
              "IsOSSupported: Match found\r\n");
}

// The first call has no records and answers 1. The second call's record needs build 9600 exactly,
// and it matches because the build logged for the current system is 9600.
TEST_F(SupportedSystems, NoRecordsMeansEverySystemAndCoreUsesTheRuntimeBuild)
{
    UseMachine("os_server_core");
    CBaseComponent component;
    component.GetLog()->EnableVerbose();
    component.GetLog()->Open();
    EXPECT_EQ(component.IsOSSupported(), 1);
    component.AddSupportedOS(Record("nt_x86-64", 6, 3, -1, 0xFF0A, 9600, 9600));
    EXPECT_EQ(component.IsOSSupported(), 1);
    // Read after both calls, so the lines of both are searched.
    const std::string lines = OsLines();
    EXPECT_NE(lines.find("No supported_operating_system entries in package definition"), std::string::npos);
    EXPECT_NE(lines.find("GetProductInfo returned dwEdition (0xD)"), std::string::npos);
    EXPECT_NE(lines.find("Current OS major 6 minor 3 SP 0 edition 0x102 build 9600"), std::string::npos);
}

} // namespace
