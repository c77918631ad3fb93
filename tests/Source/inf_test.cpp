/*
 * Tests CInf, which installs INF packages, and CBaseComponent, which reads install.xml and runs
 * CInf and shell commands, against simulated file locks, reboot-pending operations, PnP updates,
 * services and device-install records. The InfFiles fixture clears the sandbox Windows, Program
 * Files/Vela and Vela folders before and after each test. Package files are written into folder_,
 * which the installer sees as C:\work\<Fixture>_<Test>. The tests cover section and whole-INF
 * installs, legacy and virtual devices, locked targets deferred to reboot, and how DestinationDirs
 * folder ids and file names are resolved or refused. They also cover version and service queries,
 * localized failure messages, and the logging of the virtual install type.
 */
#include "Source/basecomp.h"
#include "Source/inf.h"
#include "platform/clock.h"
#include "setup_test_support.h"
#include "sim/locked_files.h"
#include "sim/reboot_operations.h"
#include "sim/pnp.h"
#include "sim/services.h"
#include "sim/setup_installs.h"
#include "sim/shell_requests.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using setup_test::Narrow;
using setup_test::ReadHostFile;
using setup_test::SandboxPath;
using setup_test::Wide;
using setup_test::WriteHostFile;

// Every INF these tests write starts with this [Version] section. Its Signature value is what
// GetSignature returns.
const char* const kVersion = "[Version]\nSignature=\"$Windows NT$\"\n";

class InfFiles : public setup_test::WorkFolder {
protected:
    void SetUp() override
    {
        setup_test::WorkFolder::SetUp();
        // The folders are cleared on entry as well as on exit, so each test starts without files
        // that another test left in these shared sandbox folders.
        for (const char* folder : {"Windows", "Program Files/Vela", "Vela"}) {
            std::filesystem::remove_all(SandboxPath(folder));
        }
    }
    void TearDown() override
    {
        for (const char* folder : {"Windows", "Program Files/Vela", "Vela"}) {
            std::filesystem::remove_all(SandboxPath(folder));
        }
        setup_test::WorkFolder::TearDown();
    }
    // Host path of a file in C:\Windows\system32\drivers, the folder that DestinationDirs id 12
    // resolves to in these tests.
    static std::string Drivers(const std::string& name) { return SandboxPath("Windows/system32/drivers/" + name); }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    static std::vector<std::string> Pending()
    {
        std::vector<std::string> texts;
        for (const auto& op : sim::reboot_operations::Pending()) texts.push_back(op.from + " -> " + op.to);
        return texts;
    }
    platform::ScopedVirtualClock clock_;
};

const char* const kDriverInf =
    "[DestinationDirs]\n"
    "DefaultDestDir = 12\n"
    "Tools.Copy = 16422,Vela\\Tools\n"
    "[Drv_Install]\n"
    "CopyFiles = Drv.Copy, Tools.Copy\n"
    "DelFiles = Old.Del\n"
    "RenFiles = Ren.Files\n"
    "AddReg = Drv.Reg\n"
    "[Drv.Copy]\n"
    "veladrv.sys\n"
    "velacfg.dat,velacfg.src,,16\n"
    "[Tools.Copy]\n"
    "velatool.exe\n"
    "[Old.Del]\n"
    "velaold.sys\n"
    "velamissing.sys\n"
    "[Ren.Files]\n"
    "velanew.cat,velaprev.cat\n"
    "[Drv.Reg]\n"
    "HKLM,SOFTWARE\\Vela\\Driver,Installed,0x00010001,1\n"
    "[Drv_Install.Services]\n"
    "AddService = veladrv, 2, Drv_Service\n"
    "[Drv_Service]\n"
    "DisplayName = \"Vela legacy driver\"\n"
    "ServiceType = 1\n"
    "StartType = 3\n"
    "ErrorControl = 1\n"
    "ServiceBinary = System32\\drivers\\veladrv.sys\n"
    "[Drv_Install.SoftwareSettings]\n"
    "AddReg = Drv.Settings\n"
    "[Drv.Settings]\n"
    "HKR,,QueueDepth,0x00010001,32\n"
    "[Manufacturer]\n"
    "Vela = Vela.Models, NTamd64\n"
    "[Vela.Models.NTamd64]\n"
    "Vela Legacy Driver = Drv_Install, ROOT\\VELADRV\n";

// Writes the INF and the three source files it copies. Targets such as velaold.sys and
// velaprev.cat are placed by each test itself.
void WritePackage(const std::string& folder)
{
    WriteHostFile(folder + "/drv.inf", std::string(kVersion) +
                                           "Class=SCSIAdapter\nClassGUID={4d36e97b-e325-11ce-bfc1-08002be10318}\n" +
                                           kDriverInf);
    WriteHostFile(folder + "/veladrv.sys", "new driver");
    WriteHostFile(folder + "/velacfg.src", "new config");
    WriteHostFile(folder + "/velatool.exe", "tool");
}

TEST_F(InfFiles, LegacyInstallOfASection)
{
    WritePackage(folder_);
    WriteHostFile(Drivers("velacfg.dat"), "kept config");
    WriteHostFile(Drivers("velaold.sys"), "old");
    WriteHostFile(Drivers("velaprev.cat"), "catalog");
    WriteHostFile(folder_ + "/notepad.exe", "x");
    // The XML names the INF as LEGACY with an explicit section, plus one ShellExecute of
    // notepad.exe, which the test created in the same folder.
    WriteFile("install.xml", "<mvk_install><inf_information><inf_file filename=\"drv.inf\" type=\"LEGACY\" "
                             "section=\"Drv_Install\"/></inf_information><ShellExecute><ShellExecute_Info "
                             "file=\"notepad.exe\"/></ShellExecute></mvk_install>");
    CBaseComponent component;
    ASSERT_EQ(component.ReadInstallXml(WIDE("install.xml")), 0);
    WCHAR message[64] = {};
    EXPECT_EQ(component.Install(0, 0, message, 64, nullptr), 1);
    EXPECT_EQ(message[0], 0);

    EXPECT_EQ(ReadHostFile(Drivers("veladrv.sys")), "new driver");
    EXPECT_EQ(ReadHostFile(Drivers("velacfg.dat")), "kept config"); // flag 16: not overwritten
    EXPECT_EQ(ReadHostFile(SandboxPath("Program Files/Vela/Tools/velatool.exe")), "tool"); // parents made
    EXPECT_FALSE(Exists(Drivers("velaold.sys")));
    // The RenFiles line "velanew.cat,velaprev.cat" lists the new name first: the existing
    // velaprev.cat becomes velanew.cat.
    EXPECT_FALSE(Exists(Drivers("velaprev.cat")));
    EXPECT_EQ(ReadHostFile(Drivers("velanew.cat")), "catalog");
    // Nothing was locked, so every file operation ran at once and none waits for a reboot.
    EXPECT_TRUE(Pending().empty());

    const auto service = sim::services::Find("veladrv");
    ASSERT_TRUE(service.has_value());
    EXPECT_EQ(service->displayName, "Vela legacy driver");
    DWORD start = 0;
    DWORD size = sizeof(start);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("SYSTEM\\CurrentControlSet\\Services\\veladrv"), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, WIDE("Start"), nullptr, nullptr, reinterpret_cast<BYTE*>(&start), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(start, 3u);
    RegCloseKey(key);
    // The HKR entry from the SoftwareSettings section is expected under the service key's Device0
    // subkey.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("SYSTEM\\CurrentControlSet\\Services\\veladrv\\Device0"), 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD depth = 0;
    size = sizeof(depth);
    EXPECT_EQ(RegQueryValueExW(key, WIDE("QueueDepth"), nullptr, nullptr, reinterpret_cast<BYTE*>(&depth), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(depth, 32u);
    RegCloseKey(key);

    const auto devices = sim::setup_installs::Devices();
    ASSERT_EQ(devices.size(), 1u);
    // The legacy install records its device as ROOT\LEGACY_ plus the uppercased service name,
    // while keeping the INF's own hardware id.
    EXPECT_EQ(devices[0].instanceId, "ROOT\\LEGACY_VELADRV\\0000");
    EXPECT_TRUE(devices[0].installed);
    EXPECT_EQ(devices[0].section, "Drv_Install");
    EXPECT_EQ(devices[0].hardwareIds, std::vector<std::string>{"ROOT\\VELADRV"});

    const auto shell = sim::shell::Requests();
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].verb, "open");
    EXPECT_EQ(shell[0].file, "notepad.exe");
    EXPECT_EQ(shell[0].show, SW_HIDE);

    // Installed once, the device exists: a second run creates none.
    WriteHostFile(Drivers("velaprev.cat"), "catalog");
    std::filesystem::remove(Drivers("velanew.cat"));
    EXPECT_EQ(component.Install(0, 0, message, 64, nullptr), 1);
    EXPECT_EQ(sim::setup_installs::Devices().size(), 1u);
}

TEST_F(InfFiles, VirtualDeviceIsCreatedUnderItsOwnNameAndUpdated)
{
    WritePackage(folder_);
    WriteHostFile(Drivers("velaprev.cat"), "catalog");
    CInf inf(WIDE("drv.inf"));
    // In virtual-device mode, InstallAll creates the device as ROOT\VELADRV\0000, named after its
    // hardware id, and asks PnP to update that id from the INF's full path.
    inf.SetVirtualDevice(1);
    BOOL reboot = TRUE;
    EXPECT_EQ(inf.InstallAll(&reboot), 1);
    // reboot starts TRUE and must come back FALSE, since nothing was locked.
    EXPECT_FALSE(reboot);
    const auto devices = sim::setup_installs::Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].instanceId, "ROOT\\VELADRV\\0000");
    const auto updates = sim::pnp::DriverUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].hardwareId, "ROOT\\VELADRV");
    EXPECT_EQ(updates[0].infPath, "C:\\work\\InfFiles_VirtualDeviceIsCreatedUnderItsOwnNameAndUpdated\\drv.inf");
    // The whole INF: every CopyFiles section, the services and the settings.
    EXPECT_TRUE(Exists(Drivers("veladrv.sys")));
    EXPECT_TRUE(sim::services::Find("veladrv").has_value());
    // Installed again, the device exists and is left alone.
    WriteHostFile(Drivers("velaprev.cat"), "catalog");
    std::filesystem::remove(Drivers("velanew.cat"));
    CInf again(WIDE("drv.inf"));
    again.SetVirtualDevice(1);
    EXPECT_EQ(again.InstallAll(&reboot), 1);
    EXPECT_EQ(sim::setup_installs::Devices().size(), 1u);
}

TEST_F(InfFiles, LockedTargetIsReplacedAtReboot)
{
    WritePackage(folder_);
    WriteHostFile(Drivers("veladrv.sys"), "running driver");
    // The lock names the file with other letter case than the installer uses; the test still
    // expects the file to stay untouched.
    sim::locked_files::Lock("C:\\Windows\\System32\\DRIVERS\\veladrv.sys");
    WriteHostFile(Drivers("velaold.sys"), "old");
    sim::locked_files::Lock("C:\\Windows\\system32\\drivers\\velaold.sys");
    WriteHostFile(Drivers("velaprev.cat"), "catalog");

    CInf inf(WIDE("drv.inf"));
    ASSERT_EQ(inf.IsOpen(), 1);
    BOOL reboot = FALSE;
    // The section still succeeds and reports a reboot, while both locked files keep their content.
    EXPECT_EQ(inf.InstallSection(WIDE("Drv_Install"), &reboot), 1);
    EXPECT_TRUE(reboot);
    EXPECT_EQ(ReadHostFile(Drivers("veladrv.sys")), "running driver");
    EXPECT_TRUE(Exists(Drivers("velaold.sys")));
    const auto pending = sim::reboot_operations::Pending();
    ASSERT_EQ(pending.size(), 2u);
    // The new driver waits beside the package under a temporary name.
    EXPECT_EQ(pending[0].to, "C:\\Windows\\system32\\drivers\\veladrv.sys");
    EXPECT_EQ(pending[0].from.rfind("C:\\work\\", 0), 0u) << pending[0].from;
    EXPECT_EQ(pending[0].from.substr(pending[0].from.size() - 4), ".sys");
    // Turns the Windows path into a host path: drops "C:\" and flips the separators.
    const std::string temporary = SandboxPath(pending[0].from.substr(3));
    std::string host = temporary;
    for (char& c : host) if (c == '\\') c = '/';
    EXPECT_EQ(ReadHostFile(host), "new driver");
    EXPECT_EQ(pending[1].from, "C:\\Windows\\system32\\drivers\\velaold.sys");
    // The locked DelFiles target gets a pending delete, which shows as an empty destination.
    EXPECT_EQ(pending[1].to, "");
}

TEST_F(InfFiles, DirectiveSections)
{
    // Each case runs CopyFiles, DelFiles and RenFiles on section S. For example, in the second
    // case A = 24,Vela\Bin lands in Vela/Bin, B = 10,\Help in Windows/Help, and C, which has no
    // entry, falls back to DefaultDestDir 11, that is Windows/system32. Names with ..\, sources
    // outside the package folder, and RenFiles lines with one field, three fields or a drive are
    // all expected to fail.
    struct Case {
        const char* name;
        const char* inf;      // after [Version]
        const char* section;  // installed with its files only
        int result;
        std::vector<const char*> present; // sandbox files afterwards
        std::vector<const char*> absent;
        // Contents of drivers\keep.sys afterwards: "existing" unless a copy replaced it with
        // a.sys's text.
        const char* kept; // drivers\keep.sys afterwards
    } const cases[] = {
        {"one DestinationDirs pair serves every section",
         "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nCopyFiles = A, B\n[A]\na.sys\n[B]\nb.sys\n", "S", 1,
         {"Windows/system32/drivers/a.sys", "Windows/system32/drivers/b.sys"}, {}, "existing"},
        {"a section's own folder, else DefaultDestDir, ids joined with text",
         "[DestinationDirs]\nDefaultDestDir = 11\nA = 24,Vela\\Bin\nB = 10,\\Help\n[S]\nCopyFiles = A, B, C\n"
         "[A]\na.sys\n[B]\nb.sys\n[C]\nc.sys\n",
         "S", 1, {"Vela/Bin/a.sys", "Windows/Help/b.sys", "Windows/system32/c.sys"}, {}, "existing"},
        {"no folder for the section", "[DestinationDirs]\nA = 12\nB = 11\n[S]\nCopyFiles = C\n[C]\nc.sys\n", "S", 0,
         {}, {"Windows/system32/drivers/c.sys"}, "existing"},
        {"no DestinationDirs", "[S]\nCopyFiles = C\n[C]\nc.sys\n", "S", 0, {}, {}, "existing"},
        {"a missing source fails the copy", "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nCopyFiles = C\n[C]\nnone.sys\n",
         "S", 0, {}, {}, "existing"},
        {"existing target without the no-overwrite flag is replaced",
         "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nCopyFiles = C\n[C]\nkeep.sys,a.sys\n", "S", 1,
         {"Windows/system32/drivers/keep.sys"}, {}, "a.sys"},
        {"DelFiles of missing files", "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nDelFiles = D\n[D]\nx.sys\ny.sys\n",
         "S", 1, {}, {}, "existing"},
        {"DelFiles of a name outside the folder",
         "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nDelFiles = D\n[D]\n..\\..\\x.sys\n", "S", 0, {"Windows/x.sys"},
         {}, "existing"},
        {"CopyFiles target outside the folder",
         "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nCopyFiles = C\n[C]\n..\\a.sys\n", "S", 0, {},
         {"Windows/system32/a.sys"}, "existing"},
        {"CopyFiles source from another folder",
         "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nCopyFiles = C\n[C]\nb.sys,C:\\secret.txt\n", "S", 0, {},
         {"Windows/system32/drivers/b.sys"}, "existing"},
        {"RenFiles with three fields", "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nRenFiles = R\n[R]\nn.sys,o.sys,x\n",
         "S", 0, {"Windows/system32/drivers/o.sys"}, {"Windows/system32/drivers/n.sys"}, "existing"},
        {"RenFiles with one field", "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nRenFiles = R\n[R]\nn.sys\n", "S", 0,
         {"Windows/system32/drivers/o.sys"}, {}, "existing"},
        {"RenFiles with a drive", "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nRenFiles = R\n[R]\nC:n.sys,o.sys\n",
         "S", 0, {"Windows/system32/drivers/o.sys"}, {}, "existing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(SandboxPath("Windows"));
        std::filesystem::remove_all(SandboxPath("Vela"));
        WriteHostFile(SandboxPath("Windows/x.sys"), "outside");
        WriteHostFile(Drivers("o.sys"), "old name");
        WriteHostFile(Drivers("keep.sys"), "existing");
        WriteHostFile(SandboxPath("secret.txt"), "secret");
        // Each source file holds its own name, so a copied keep.sys reads "a.sys".
        for (const char* name : {"a.sys", "b.sys", "c.sys"}) WriteFile(name, name);
        WriteFile("t.inf", std::string(kVersion) + c.inf);
        CInf inf(WIDE("t.inf"));
        ASSERT_EQ(inf.IsOpen(), 1);
        // The && stops at the first failure, so the result is 1 only when all three pass. A
        // section with no directive of a kind passes that step, as the DelFiles-only cases show.
        const int result = inf.ProcessCopyFiles(Wide(c.section).c_str()) && inf.ProcessDelFiles(Wide(c.section).c_str()) &&
                           inf.ProcessRenFiles(Wide(c.section).c_str());
        EXPECT_EQ(result, c.result);
        for (const char* path : c.present) EXPECT_TRUE(Exists(SandboxPath(path))) << path;
        for (const char* path : c.absent) EXPECT_FALSE(Exists(SandboxPath(path))) << path;
        EXPECT_EQ(ReadHostFile(Drivers("keep.sys")), c.kept);
        // No case locks a file, so none may leave a reboot operation behind.
        EXPECT_TRUE(Pending().empty());
    }
}

TEST_F(InfFiles, DeletionAndRenameWaitForTheReboot)
{
    // later.sys carries flag 1 in its fourth field. The test expects its delete to wait for the
    // reboot even though the file is not locked.
    WriteFile("t.inf", std::string(kVersion) +
                           "[DestinationDirs]\nDefaultDestDir = 12\n[S]\nDelFiles = D\nRenFiles = R\n"
                           "[D]\nlater.sys,,,1\nbusy.sys\n[R]\nnew.sys,held.sys\n");
    WriteHostFile(Drivers("later.sys"), "x");
    WriteHostFile(Drivers("busy.sys"), "x");
    WriteHostFile(Drivers("held.sys"), "x");
    sim::locked_files::Lock("C:\\Windows\\system32\\drivers\\busy.sys");
    sim::locked_files::Lock("C:\\Windows\\system32\\drivers\\held.sys");
    CInf inf(WIDE("t.inf"));
    EXPECT_EQ(inf.ProcessDelFiles(WIDE("S")), 1);
    EXPECT_EQ(inf.ProcessRenFiles(WIDE("S")), 1);
    // Reports 1 here because three operations were deferred.
    EXPECT_EQ(inf.GetReplacedAtReboot(), 1);
    EXPECT_TRUE(Exists(Drivers("later.sys")));
    // The order follows the INF: D's two deletes, then R's rename of held.sys to new.sys.
    EXPECT_EQ(Pending(), (std::vector<std::string>{"C:\\Windows\\system32\\drivers\\later.sys -> ",
                                                   "C:\\Windows\\system32\\drivers\\busy.sys -> ",
                                                   "C:\\Windows\\system32\\drivers\\held.sys -> "
                                                   "C:\\Windows\\system32\\drivers\\new.sys"}));
}

TEST_F(InfFiles, VersionServiceAndStartType)
{
    WritePackage(folder_);
    CInf inf(WIDE("drv.inf"));
    EXPECT_EQ(Narrow(inf.GetSignature()), "$Windows NT$");
    EXPECT_EQ(Narrow(inf.GetClass()), "SCSIAdapter");
    EXPECT_EQ(Narrow(inf.GetInfPath()), "C:\\work\\InfFiles_VersionServiceAndStartType\\drv.inf");
    WCHAR name[16] = {};
    // With no section given, the name comes from the INF's AddService line.
    ASSERT_EQ(inf.GetServiceName(nullptr, name, 16), 1);
    EXPECT_EQ(Narrow(name), "veladrv");
    int start = 0;
    ASSERT_EQ(inf.GetServiceStartType(nullptr, &start), 1);
    EXPECT_EQ(start, 3);
    ASSERT_EQ(inf.GetSoftwareSettingsSections().size(), 1u);
    EXPECT_EQ(inf.GetCopyFilesSections().size(), 1u);
    CInf missing(WIDE("missing.inf"));
    // A missing INF leaves the object closed, and InstallAll then fails with 0.
    EXPECT_EQ(missing.IsOpen(), 0);
    BOOL reboot = TRUE;
    EXPECT_EQ(missing.InstallAll(&reboot), 0);
}

TEST_F(InfFiles, UnknownInstallTypeAndFailedShellCommand)
{
    CBaseComponent component;
    WCHAR message[128] = {};
    // With no install.xml read, Install fails with a message in the language the last argument
    // names: "de" yields the English text, and "JA" yields Japanese.
    EXPECT_EQ(component.Install(0, 0, message, 128, WIDE("de")), 0);
    EXPECT_EQ(Narrow(message), "Unknown INF file type -- installation will not continue.");
    EXPECT_EQ(component.Install(0, 0, message, 128, WIDE("JA")), 0);
    EXPECT_EQ(Narrow(message), "\u4e0d\u660e\u306aINF\u30d5\u30a1\u30a4\u30eb \u30bf\u30a4\u30d7\u3067\u3059 -- "
                               "\u30a4\u30f3\u30b9\u30c8\u30fc\u30eb\u3092\u7d9a\u884c\u3067\u304d\u307e\u305b\u3093");
    WriteFile("install.xml", "<mvk_install><ShellExecute><ShellExecute_Info file=\"missing.exe\"/></ShellExecute>"
                             "</mvk_install>");
    ASSERT_EQ(component.ReadInstallXml(WIDE("install.xml")), 0);
    // A 20-character buffer takes 19 characters plus the terminator, so the message is cut, not
    // overrun.
    EXPECT_EQ(component.Install(0, 0, message, 20, nullptr), 0);
    EXPECT_EQ(Narrow(message), "An error occurred d"); // cut to the buffer
    // The shell request was still issued; its failure is what makes Install return 0.
    ASSERT_EQ(sim::shell::Requests().size(), 1u);
}

} // namespace

namespace {

TEST_F(InfFiles, VirtualInstallTypeLogsLegacyAndInstallsTheDevice)
{
    WritePackage(folder_);
    WriteHostFile(Drivers("velaprev.cat"), "catalog");
    WriteFile("install.xml", "<mvk_install><inf_information><inf_file filename=\"drv.inf\" type=\"virtual\"/>"
                             "</inf_information></mvk_install>");
    // The /verbose_log switch turns on the verbose log at Initialize. The command line is reset
    // afterwards so later tests do not inherit it.
    platform::SetCommandLine(u"host.exe /verbose_log");
    CBaseComponent component;
    component.Initialize();
    // With a reboot flagged, a successful Install returns 2 instead of 1.
    component.SetRebootRequired(1);
    WCHAR message[64] = {};
    EXPECT_EQ(component.Install(0, 0, message, 64, nullptr), 2);
    component.Cleanup();
    platform::SetCommandLine(u"");
    // Type "virtual" is logged as LEGACY, and only in the verbose log; the main line has no type.
    // The device is still created the virtual way, as ROOT\VELADRV\0000.
    EXPECT_NE(VerboseLog().find("Initiating installation... Type=LEGACY\r\n"), std::string::npos) << VerboseLog();
    EXPECT_NE(MainLog().find("Initiating installation... \r\n"), std::string::npos) << MainLog();
    ASSERT_EQ(sim::setup_installs::Devices().size(), 1u);
    EXPECT_EQ(sim::setup_installs::Devices()[0].instanceId, "ROOT\\VELADRV\\0000");
}

} // namespace
