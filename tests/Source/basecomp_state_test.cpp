/*
 * Drives CBaseComponent::GetInstallState through simulated machines and checks the record it
 * writes: a 4-byte state followed by a 1024-character message. Run builds the machine description
 * (free space, model, installed file version, a service marked for deletion), writes the package
 * folder files and sets up a TestComponent whose prerequisite check and version comparison each
 * case can override, then reads the record back. Further tests check the log line of each check,
 * that a failed OS check skips the rest, that a short record is refused, and how
 * IsComponentInstalled judges a PnP service by its start type and device count.
 */
#include "Source/basecomp.h"
#include "Source/basecomp_messages.h"
#include "platform/clock.h"
#include "setup_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using setup_test::Narrow;

// This id matches a device in the default simulated machine and kAbsentId matches none, which
// makes the "not installed" case yield state 5 and the "nothing" case yield state 6.
const char* const kPresentId = "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A";
const char* const kAbsentId = "PCI\\VEN_FFFF&DEV_FFFF";
// The component reads the installed version from this path, and Run also writes a sandbox file for
// it.
const char* const kInstalledFile = "C:\\Program Files\\Vela\\vela_tool.exe";

// A component whose prerequisite check and version status a case can set.
class TestComponent : public CBaseComponent {
public:
    // When this is 0, the check fails with its own text, which GetInstallState passes through
    // unchanged (note that the "prerequisites" case expects no trailing CRLF).
    int prerequisitesMet = 1;
    // The table's value 5 makes GetInstallState report state 8.
    int versionStatus = -1; // -1: the base's answer

    int CheckPrerequisites(LPWSTR message, DWORD length, LPCWSTR) override
    {
        if (prerequisitesMet) return 1;
        CopyMessage(message, length, WIDE("Update the controller driver first."));
        return 0;
    }
    int CompareInstalledVersion() override
    {
        return versionStatus >= 0 ? versionStatus : CBaseComponent::CompareInstalledVersion();
    }
};

// The defaults describe a supported machine with the hardware present, enough disk space and
// nothing installed, which yields state 5; each case sets only the fields it changes.
struct Scenario {
    const char* name;
    bool hardware = true;
    const char* installedVersion = nullptr; // null: not installed; "": a file without version
    bool osSupported = true;
    bool diskSpace = true;
    bool markedForRemoval = false;
    bool prerequisites = true;
    int versionStatus = -1;
    // This is the model attribute written into dependency.xml.
    const char* dependencyModel = nullptr; // null: no dependency file
    const char* language = nullptr;
    int state = 0;
    // The expected message is empty for states 1 to 6 unless the model check fails.
    const char* message = "";
};

class InstallState : public setup_test::WorkFolder {
protected:
    // Builds the machine and the package folder of the scenario and answers
    // its install state.
    void Run(const Scenario& s)
    {
        SCOPED_TRACE(s.name);
        nlohmann::json machine = sim::Machine::DefaultDescription();
        // More than 4 TiB free, or 1 MiB when the case runs short of space.
        machine["volumes"] = {{"C:", {{"free_bytes", s.diskSpace ? 5ull << 40 : 1ull << 20}}}};
        // The model has upper case, a trailing space and a CRLF, yet the lowercase, trimmed
        // "matching model" case still yields state 1.
        machine["computer_system"] = {{"Model", "Vela Rack Server Kaldro 48 \r\n"}};
        // An empty version string leaves the file without a machine entry, so no version is read
        // and the "unreadable version" case yields state 2, the same as an older version.
        if (s.installedVersion != nullptr && s.installedVersion[0] != 0) {
            machine["files"] = {{{"path", kInstalledFile}, {"version", s.installedVersion}}};
        }
        // The DeleteFlag on velatool matters only because tool.inf, set below, names that service
        // in its AddService line.
        if (s.markedForRemoval) {
            machine["services"] = {{{"name", "velatool"}}};
            machine["registry"]["HKLM\\SYSTEM\\CurrentControlSet\\Services\\velatool"] = {{"DeleteFlag", 1}};
        }
        sim::Machine::Use(machine);
        // The installed file is cleared for each scenario so that it does not carry over from one
        // case to the next.
        std::filesystem::remove_all(setup_test::SandboxPath("Program Files/Vela"));
        if (s.installedVersion != nullptr) {
            setup_test::WriteHostFile(setup_test::SandboxPath("Program Files/Vela/vela_tool.exe"), "MZ");
        }
        WriteFile("qk000001.xml", "<mvk_package><version value=\"2.10\"/></mvk_package>");
        // The file is removed so that an earlier case's dependency file does not apply to this
        // case.
        std::filesystem::remove(folder_ + "/dependency.xml");
        if (s.dependencyModel != nullptr) {
            // The first platform entry has no model attribute; the scenario's model goes in the
            // second entry.
            WriteFile("dependency.xml", std::string("<componentdependencies><dependent_hardware><platforms>"
                                                    "<platform name=\"no model\"/><platform model=\"") +
                                            s.dependencyModel + "\"/></platforms></dependent_hardware>"
                                                                "</componentdependencies>");
        }
        WriteFile("tool.inf", "[Version]\nSignature=\"$Windows NT$\"\n[Install.Services]\n"
                              "AddService = velatool, 2, Tool_Service\n");

        TestComponent component;
        component.GetLog()->Open();
        ASSERT_EQ(component.ReadPackageDefinition(WIDE("qk000001.xml")), 0);
        component.SetInstalledFilePath(setup_test::Wide(kInstalledFile).c_str());
        component.AddHardwareId(setup_test::Wide(s.hardware ? kPresentId : kAbsentId).c_str());
        SupportedOS os;
        // Major version 5 makes the OS check fail, while 10 passes on the default machine.
        os.major = s.osSupported ? 10 : 5;
        // This copies 10 WCHARs: the 9 characters of "nt_x86-64" and its terminator.
        std::memcpy(os.platform, WIDE("nt_x86-64"), 10 * sizeof(WCHAR));
        component.AddSupportedOS(os);
        // A requirement of 1025 exceeds the 1 MiB left on the short volume, while 1 fits.
        component.SetRequiredDiskSpace(s.diskSpace ? 1 : 1025);
        if (s.markedForRemoval) component.SetInfFile(WIDE("tool.inf"), kInstallLegacy);
        component.prerequisitesMet = s.prerequisites ? 1 : 0;
        component.versionStatus = s.versionStatus;

        // 2052 bytes hold the INT32 state and 1024 two-byte WCHARs; the 0xCC fill makes unwritten
        // bytes show up in the result.
        BYTE record[2052];
        std::memset(record, 0xCC, sizeof(record));
        // GetInstallState returns 1 for every state it writes, so the state itself comes from the
        // record; a null language is passed as an empty string.
        ASSERT_EQ(component.GetInstallState(record, sizeof(record), setup_test::Wide(s.language ? s.language : "").c_str()),
                  1);
        INT32 state = 0;
        std::memcpy(&state, record, sizeof(state));
        WCHAR message[1024];
        std::memcpy(message, record + 4, sizeof(message));
        EXPECT_EQ(state, s.state);
        EXPECT_EQ(Narrow(message), s.message);
    }
    platform::ScopedVirtualClock clock_;
};

TEST_F(InstallState, DecisionTable)
{
    // The same model as the machine's, lowercase and without the trailing whitespace.
    const std::string model = "vela rack server kaldro 48";
    // The table also shows precedence: "prerequisites and removal" gets the removal text, so
    // removal wins over prerequisites; in "dependencies decide last" the absent hardware would
    // give 4, but the model mismatch turns it into 6. "pt" falls back to English and "FR" matches
    // French.
    Scenario cases[] = {
        {.name = "same version", .installedVersion = "2.10.0.0", .state = 1},
        {.name = "older version", .installedVersion = "2.9.65535.65535", .state = 2},
        {.name = "unreadable version", .installedVersion = "", .state = 2},
        {.name = "newer version", .installedVersion = "2.10.0.1", .state = 3},
        {.name = "installed, no hardware", .hardware = false, .installedVersion = "1.0.0.0", .state = 4},
        {.name = "not installed", .state = 5},
        {.name = "nothing", .hardware = false, .state = 6},
        {.name = "OS", .osSupported = false, .language = "de", .state = 7,
         .message = "Das Betriebssystem wird nicht unterst\u00fctzt\r\n"},
        {.name = "OS, unknown language", .osSupported = false, .language = "pt", .state = 7,
         .message = "The OS is not supported.\r\n"},
        {.name = "disk space", .diskSpace = false, .language = "FR", .state = 7,
         .message = "Espace disque insuffisant pour l'installation du composant.\r\n"},
        {.name = "removal", .installedVersion = "2.10.0.0", .markedForRemoval = true, .language = "es", .state = 7,
         .message = "El componente est\u00e1 marcado para eliminarlo la pr\u00f3xima vez que reinicie.  La instalaci\u00f3n "
                    "no puede continuar.\r\n"},
        {.name = "prerequisites", .prerequisites = false, .state = 7, .message = "Update the controller driver first."},
        {.name = "prerequisites and removal", .markedForRemoval = true, .prerequisites = false, .language = "it",
         .state = 7, .message = "The component is marked for removal upon the next reboot.  Install can not continue.\r\n"},
        {.name = "version status unknown", .installedVersion = "2.10.0.0", .versionStatus = 5, .state = 8},
        {.name = "other model", .dependencyModel = "Vela Tower Server T100", .state = 6,
         .message = "System model not supported."},
        {.name = "matching model", .installedVersion = "2.10.0.0", .dependencyModel = model.c_str(), .state = 1},
        {.name = "dependencies decide last", .hardware = false, .installedVersion = "2.10.0.0",
         .dependencyModel = "Vela Tower Server T100", .state = 6, .message = "System model not supported."},
    };
    for (const Scenario& s : cases) {
        Run(s);
    }
}

TEST_F(InstallState, LogsEachCheckAndStopsAfterTheOsCheck)
{
    // With nothing installed, the version status line still reads Older.
    Run({.name = "not installed", .state = 5});
    std::string main = MainLog();
    EXPECT_NE(main.find("    - Is operating system supported...Yes\r\n"), std::string::npos) << main;
    EXPECT_NE(main.find("    - Is necessary disk space available...Yes\r\n"), std::string::npos);
    EXPECT_NE(main.find("    - Is hardware present...Yes\r\n"), std::string::npos);
    EXPECT_NE(main.find("    - Is component already installed...No\r\n"), std::string::npos);
    EXPECT_NE(main.find("    - Is component marked for removal...No\r\n"), std::string::npos);
    EXPECT_NE(main.find("    - Installed component version status...Older\r\n"), std::string::npos);
    EXPECT_NE(main.find("    - Checking dependency list...Done.\r\n\r\n"), std::string::npos);
    // The sandbox mvksystem folder is cleared before the second run so that the searches below see
    // only that run's lines.
    std::filesystem::remove_all(setup_test::SandboxPath("mvksystem"));
    Run({.name = "OS", .osSupported = false, .language = "ja", .state = 7,
         .message = "\u3053\u306eOS\u306f\u30b5\u30dd\u30fc\u30c8\u3055\u308c\u3066\u3044\u307e\u305b\u3093\u3002\r\n"});
    main = MainLog();
    EXPECT_NE(main.find("    - Is operating system supported...No\r\n"), std::string::npos);
    // A failed OS check ends the evaluation, so no disk space line is logged.
    EXPECT_EQ(main.find("disk space"), std::string::npos);
}

TEST_F(InstallState, ShortRecordIsRefused)
{
    CBaseComponent component;
    BYTE record[2052] = {0x55};
    // One byte short of 2052: the call returns 0 and leaves the record untouched, as its first
    // byte shows.
    EXPECT_EQ(component.GetInstallState(record, 2051, nullptr), 0);
    EXPECT_EQ(record[0], 0x55);
}

} // namespace

namespace {

// Across these cases, IsComponentInstalled returns 1 only for a PnP install whose service has
// Start 3, a nonzero Count and a first device that is not a Root\LEGACY_ instance; Start 4, Count
// 0 or a legacy install type each give 0.
TEST_F(InstallState, InstalledThroughItsServiceAndDeviceCount)
{
    struct Case {
        const char* name;
        int installType;
        const char* firstDevice;
        int count;
        int start;
        int installed;
    } const cases[] = {
        {"counted devices", kInstallPnP, "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A\\4&2B41A3C1&0&0010", 1, 3, 1},
        {"only the legacy device", kInstallPnP, "Root\\LEGACY_VELAPQI\\0000", 1, 3, 0},
        {"no devices counted", kInstallPnP, "x", 0, 3, 0},
        {"disabled", kInstallPnP, "x", 1, 4, 0},
        {"not a Plug and Play install", kInstallLegacy, "x", 1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json machine = sim::Machine::DefaultDescription();
        machine["services"] = {{{"name", "VelaPqi"}}};
        const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\VelaPqi";
        machine["registry"][key]["Start"] = c.start;
        // The Enum subkey lists the device count and the instance path of device "0".
        machine["registry"][key + "\\Enum"] = {{"Count", c.count}, {"0", c.firstDevice}};
        sim::Machine::Use(machine);
        WriteFile("velapqi.inf", "[Version]\nSignature=\"$Windows NT$\"\nClass=SCSIAdapter\n"
                                 "ClassGUID={4d36e97b-e325-11ce-bfc1-08002be10318}\n[Inst.Services]\n"
                                 "AddService = VelaPqi, 2, Svc\n");
        CBaseComponent component;
        component.SetInfFile(WIDE("velapqi.inf"), c.installType);
        component.AddHardwareId(setup_test::Wide(kPresentId).c_str());
        EXPECT_EQ(component.IsComponentInstalled(), c.installed);
        // With no DeleteFlag in the registry, the service is never reported as marked for removal.
        EXPECT_EQ(component.IsMarkedForRemoval(), 0);
    }
}

} // namespace
