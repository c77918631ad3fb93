/*
 * Tests CBaseComponent's reading of package definitions and install descriptions, its localized
 * getters, the GetProperty dispatcher and its verbose log. The fixture puts /Verbose_Log on the
 * command line so that Initialize writes the verbose log, and Verbose() masks times and line
 * numbers so that whole logs can be compared. The cases copy fixture XML from the source tree into
 * the work folder and check the parsed fields and the return codes for repeated, null, missing and
 * malformed input. They also check that buffers too short for the result are refused and left
 * untouched.
 */
#include "Source/basecomp.h"
#include "platform/clock.h"
#include "setup_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>

namespace {

using setup_test::Narrow;

// Reads a fixture from the tests/Source/fixtures folder of the source tree.
std::string Fixture(const std::string& name)
{
    return setup_test::ReadHostFile(std::string(VELA_SOURCE_DIR) + "/tests/Source/fixtures/" + name);
}

class BaseComponent : public setup_test::WorkFolder {
protected:
    void SetUp() override
    {
        setup_test::WorkFolder::SetUp();
        // The quoted program path contains a space, and the switch after it must still be found.
        platform::SetCommandLine(u"\"C:\\Program Files\\host.exe\" /Verbose_Log");
    }
    void TearDown() override
    {
        platform::SetCommandLine(u"");
        setup_test::WorkFolder::TearDown();
    }
    // The verbose log with times and line numbers replaced by "T" and "L".
    std::string Verbose()
    {
        // The hour may have one or two digits, so for example "[9:05:07]::" becomes "[T]::".
        return std::regex_replace(std::regex_replace(VerboseLog(), std::regex(R"(\[[0-9]{1,2}:[0-9]{2}:[0-9]{2}\]::)"),
                                                     "[T]::"),
                                  std::regex(R"(basecomp\.cpp\[[0-9]+\])"), "basecomp.cpp[L]");
    }
    platform::ScopedVirtualClock clock_;
};

TEST_F(BaseComponent, InitializeWithoutPackageFiles)
{
    CBaseComponent component;
    EXPECT_EQ(component.Initialize(), 1);
    EXPECT_EQ(component.GetNoOverwrite(), 0);
    // The simulated machine is 64-bit x64, as the expected log below also shows.
    EXPECT_EQ(component.GetIs64BitOS(), 1u);
    WCHAR name[64];
    // GetName fails when no package definition has been read.
    EXPECT_EQ(component.GetName(name, 64, nullptr), 0);
    component.Cleanup();
    EXPECT_EQ(Verbose(),
              "[T]::basecomp.cpp[L] Initializing installer DLL\r\n"
              "[T]::basecomp.cpp[L] /no_overwrite ABSENT\r\n"
              "[T]::basecomp.cpp[L] Detecting if 64-bit operating system... \r\n"
              "[T]::basecomp.cpp[L]     - Operating system is 64-bit x64 based.\r\n"
              "[T]::basecomp.cpp[L] Locating package definition file ... Failed!\r\n"
              "[T]::basecomp.cpp[L] Checking for install.xml... Not found.\r\n");
    EXPECT_EQ(MainLog(), "");
}

TEST_F(BaseComponent, SwitchesAnywhereInTheCommandLineIgnoringCase)
{
    // The switch sits inside a path, in upper case and with trailing characters, and is still
    // detected; /Verbose_Log is absent, so verbose logging stays off.
    platform::SetCommandLine(u"host.exe C:\\pkg\\X/NO_OVERWRITEX");
    CBaseComponent component;
    component.Initialize();
    EXPECT_EQ(component.GetNoOverwrite(), 1);
    EXPECT_EQ(component.GetLog()->IsVerbose(), 0);
}

TEST_F(BaseComponent, ReadsThePackageDefinitionAndInstallDescription)
{
    WriteFile("qk012345.xml", Fixture("qk012345.xml"));
    WriteFile("install.xml", Fixture("install.xml"));
    // This creates the third candidate from the fixture, and that existing file is the one
    // GetInstalledFile reports.
    setup_test::WriteHostFile(setup_test::SandboxPath("work/third/vela_third.exe"), "x");
    CBaseComponent component;
    ASSERT_EQ(component.Initialize(), 1);
    // The package file name is reported in upper case and without its extension.
    EXPECT_EQ(Narrow(component.GetPackageFileName()), "QK012345");
    EXPECT_EQ(Narrow(component.GetInstalledFile()), "C:\\work\\third\\vela_third.exe");
    EXPECT_EQ(component.SupportsSilentInstall(), 0);
    EXPECT_EQ(component.SupportsSilentUpdate(), 0);
    EXPECT_EQ(component.GetRebootRequired(), 1u);
    EXPECT_EQ(component.GetRequiredDiskSpace(), 2048u);
    std::vector<std::string> ids;
    for (const auto& id : component.GetHardwareIds()) ids.push_back(Narrow(id.c_str()));
    EXPECT_EQ(ids, (std::vector<std::string>{"PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A", "ACPI\\VEL0001",
                                             "PCI\\VEN_1000&DEV_0087"}));
    ASSERT_EQ(component.GetScsiDeviceIds().size(), 1u);
    EXPECT_EQ(Narrow(component.GetScsiDeviceIds()[0].c_str()), "VELA    LOGICAL VOLUME");
    const auto& systems = component.GetSupportedOSes();
    ASSERT_EQ(systems.size(), 3u);
    EXPECT_EQ(Narrow(systems[0].platform), "nt_x86-64");
    EXPECT_EQ(systems[0].major, 10);
    EXPECT_EQ(systems[0].editionMask, 0x0405u);
    EXPECT_EQ(systems[0].minimumBuild, 14393u);
    EXPECT_EQ(systems[0].maximumBuild, 20348u);
    EXPECT_EQ(Narrow(systems[1].platform), "nt"); // linked after the first
    EXPECT_EQ(systems[1].editionMask, 0u);
    EXPECT_EQ(systems[2].platform[0], 0);
    EXPECT_EQ(systems[2].major, -1);
    EXPECT_EQ(systems[2].servicePack, -1);
    // The third entry leaves every field unset, so its values are the defaults: -1 for the
    // versions, 0xFFFF for the edition mask and 0xFFFFFFFF for the maximum build.
    EXPECT_EQ(systems[2].editionMask, 0xFFFFu);
    EXPECT_EQ(systems[2].maximumBuild, 0xFFFFFFFFu);
    // Install description: the major version 10 takes inf_file.
    EXPECT_EQ(Narrow(component.GetInfFile()), "velapqi.inf");
    EXPECT_EQ(component.GetInstallType(), kInstallPnP);
    EXPECT_EQ(Narrow(component.GetInfSection()), "VelaPqi_Inst");
    EXPECT_EQ(Narrow(component.GetServiceName()), "VelaPqi");
    EXPECT_EQ(Narrow(component.GetRunAfterInstall()), "C:\\Windows\\notepad.exe");
    EXPECT_EQ(Narrow(component.GetRunAfterInstallFolder()), "C:\\work");
    // The present-device list was built for the hardware ids.
    EXPECT_FALSE(component.GetPresentDevices().empty());
    EXPECT_EQ(component.IsHardwarePresent(), 1);
    // The created candidate is removed so that it does not affect later tests.
    std::filesystem::remove_all(setup_test::SandboxPath("work/third"));
    component.Cleanup();
    const std::string verbose = Verbose();
    EXPECT_NE(verbose.find("Locating package definition file ... Done.\r\n"
                           "[T]::basecomp.cpp[L]     - Reading package definition file qk012345.xml... Done.\r\n"
                           "[T]::basecomp.cpp[L] Checking for install.xml... Found.\r\n"
                           "[T]::basecomp.cpp[L]     - Reading installer XML install.xml... Done.\r\n"
                           "[T]::basecomp.cpp[L] Building PnP device list... Done.\r\n"),
              std::string::npos)
        << verbose;
}

TEST_F(BaseComponent, InstalledFileFallsBackToTheFirstCandidate)
{
    WriteFile("qk012345.xml", Fixture("qk012345.xml"));
    CBaseComponent component;
    ASSERT_EQ(component.ReadPackageDefinition(WIDE("qk012345.xml")), 0);
    EXPECT_EQ(Narrow(component.GetInstalledFile()), "C:\\work\\first\\vela_first.exe");
    // A second read returns 1 because the component keeps its first reader, and a null file name
    // returns 4.
    EXPECT_EQ(component.ReadPackageDefinition(WIDE("qk012345.xml")), 1); // one reader per component
    EXPECT_EQ(component.ReadPackageDefinition(nullptr), 4);
}

TEST_F(BaseComponent, LocalizedNamesAndVersion)
{
    WriteFile("qk012345.xml", Fixture("qk012345.xml"));
    CBaseComponent component;
    ASSERT_EQ(component.ReadPackageDefinition(WIDE("qk012345.xml")), 0);
    WCHAR text[128];
    struct Case {
        LPCWSTR language;
        const char* name;
    } const cases[] = {
        {nullptr, "Vela Array Controller Firmware"},
        {WIDE("DE"), "Vela Array Controller-Firmware"},
        {WIDE("fr"), "Vela Array Controller Firmware"},
        {WIDE("ja"), "Vela firmware (ja)"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(component.GetName(text, 128, c.language), 1);
        EXPECT_EQ(Narrow(text), c.name);
    }
    ASSERT_EQ(component.GetDescription(text, 128, WIDE("en")), 1);
    EXPECT_EQ(Narrow(text), "Online firmware update\n  for Vela Array controllers.");
    ASSERT_EQ(component.GetDescription(text, 128, WIDE("fr")), 1);
    EXPECT_EQ(Narrow(text), "Mise \u00e0 jour du micrologiciel");
    // A name of length - 1 characters fits; of length characters it does not.
    const int n = 30; // "Vela Array Controller Firmware"
    for (WCHAR& c : text) c = WIDE('#');
    // With length 30 there is no room for the terminator, so the call returns 0 and leaves the
    // buffer untouched.
    EXPECT_EQ(component.GetName(text, n, WIDE("en")), 0);
    EXPECT_EQ(text[0], WIDE('#'));
    EXPECT_EQ(component.GetName(text, n + 1, WIDE("en")), 1);
    ASSERT_EQ(component.GetVersionNew(text, 128), 1);
    EXPECT_EQ(Narrow(text), "6.40.0");
    // "6.40.0" needs 7 characters with its terminator, so a length of 6 fails.
    EXPECT_EQ(component.GetVersionNew(text, 6), 0);
}

TEST_F(BaseComponent, PropertyDispatchForEveryId)
{
    WriteFile("qk012345.xml", Fixture("qk012345.xml"));
    CBaseComponent component;
    ASSERT_EQ(component.Initialize(), 1);
    // 2052 / 2 + 8 = 1034 WCHARs, which is 2068 bytes and enough for the 2052-byte install state
    // record.
    WCHAR text[2052 / 2 + 8] = {};
    EXPECT_EQ(component.GetProperty(MVKPROP_NAME, text, 64, WIDE("en")), 1);
    EXPECT_EQ(Narrow(text), "Vela Array Controller Firmware");
    EXPECT_EQ(component.GetProperty(MVKPROP_DESCRIPTION, text, 128, nullptr), 1);
    // Nothing is installed, so there is no current version to report.
    EXPECT_EQ(component.GetProperty(MVKPROP_VERSIONCURRENT, text, 64, nullptr), 0);
    EXPECT_EQ(component.GetProperty(MVKPROP_VERSIONNEW, text, 64, nullptr), 1);
    EXPECT_EQ(Narrow(text), "6.40.0");
    // The fixture asks for a datacenter edition; the machine runs a standard one.
    EXPECT_EQ(component.GetProperty(MVKPROP_INSTALLSTATE, text, 2052, nullptr), 1);
    INT32 state = 0;
    std::memcpy(&state, text, sizeof(state));
    EXPECT_EQ(state, 7);
    EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(text) + 4)),
              "The OS is not supported.\r\n");
    // A length of 2051 is one byte short of the record and is refused, as in ShortRecordIsRefused.
    EXPECT_EQ(component.GetProperty(MVKPROP_INSTALLSTATE, text, 2051, nullptr), 0);
    INT32 value = -1;
    // The flag properties write an INT32 and succeed even with a length of 0.
    EXPECT_EQ(component.GetProperty(MVKPROP_SUPPORTSILENTINSTALL, &value, 0, nullptr), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(component.GetProperty(MVKPROP_SUPPORTSILENTUPDATE, &value, 0, nullptr), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(component.GetProperty(MVKPROP_SUPPORTDOWNGRADE, &value, 0, nullptr), 1);
    EXPECT_EQ(value, 1);
    value = 77;
    // Unknown ids return 0 and leave the output value at 77.
    EXPECT_EQ(component.GetProperty(9, &value, 4, nullptr), 0);
    EXPECT_EQ(component.GetProperty(0xAB, &value, 4, nullptr), 0);
    EXPECT_EQ(value, 77);
    component.Cleanup();
    // The dispatcher's own lines, without those of the operations it called.
    std::string verbose;
    std::istringstream lines(Verbose());
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests for the prefix only.
        if (line.rfind("[T]::basecomp.cpp[L] GetProperty(", 0) == 0) verbose += line + "\n";
    }
    const std::string expected =
        "[T]::basecomp.cpp[L] GetProperty(MVKPROP_NAME)\r\n"
        "[T]::basecomp.cpp[L] GetProperty(MVKPROP_DESCRIPTION)\r\n"
        "[T]::basecomp.cpp[L] GetProperty(MVKPROP_VERSIONCURRENT)\r\n"
        "[T]::basecomp.cpp[L] GetProperty(MVKPROP_VERSIONNEW)\r\n"
        "[T]::basecomp.cpp[L] GetProperty(MVKPROP_INSTALLSTATE)\r\n"
        "[T]::basecomp.cpp[L] GetProperty(MVKPROP_INSTALLSTATE)\r\n"
        "[T]::basecomp.cpp[L] GetProperty(MVKPROP_SUPPORTSILENTINSTALL)\r\n"
        "[T]::basecomp.cpp[L] GetProperty(MVKPROP_SUPPORTSILENTUPDATE)\r\n"
        "[T]::basecomp.cpp[L] GetProperty(MVKPROP_SUPPORTDOWNGRADE)\r\n"
        "[T]::basecomp.cpp[L] GetProperty(0x09) - unknown type\r\n"
        "[T]::basecomp.cpp[L] GetProperty(0xAB) - unknown type\r\n";
    // Only the tail is compared with the expected lines, and the size check keeps substr in range.
    ASSERT_GE(verbose.size(), expected.size());
    EXPECT_EQ(verbose.substr(verbose.size() - expected.size()), expected);
}

TEST_F(BaseComponent, PackageSearchSkipsOtherAndBrokenFiles)
{
    WriteFile("qk_a_other.xml", Fixture("qk_other.xml"));
    WriteFile("qk_b_malformed.xml", Fixture("qk_malformed.xml"));
    CBaseComponent component;
    WCHAR name[MAX_PATH];
    for (WCHAR& c : name) c = WIDE('#');
    // Both files are skipped, so the search returns 0 and leaves the buffer untouched.
    EXPECT_EQ(component.FindPackageDefinitionFile(name, MAX_PATH), 0);
    EXPECT_EQ(name[0], WIDE('#'));
    WriteFile("qk_c_valid.xml", Fixture("qk012345.xml"));
    ASSERT_EQ(component.FindPackageDefinitionFile(name, MAX_PATH), 1);
    EXPECT_EQ(Narrow(name), "qk_c_valid.xml");
    // The last element is 0 even though the buffer was first filled with '#'.
    EXPECT_EQ(name[MAX_PATH - 1], 0);
    EXPECT_EQ(component.ReadPackageDefinition(WIDE("qk_b_malformed.xml")), CMvkXMLReader::kParseError);
    // The failed reader stays with the component, so this second read is refused and GetName still
    // fails.
    EXPECT_EQ(component.ReadPackageDefinition(WIDE("qk_c_valid.xml")), 1); // the failed reader stays
    WCHAR text[64];
    EXPECT_EQ(component.GetName(text, 64, nullptr), 0);
}

TEST_F(BaseComponent, BrokenInstallDescriptionFailsInitialize)
{
    WriteFile("qk012345.xml", Fixture("qk012345.xml"));
    // The truncated XML makes Initialize fail after the package definition has already been read.
    WriteFile("install.xml", "<mvk_install><inf_information>");
    CBaseComponent component;
    EXPECT_EQ(component.Initialize(), 0);
    WCHAR text[64];
    EXPECT_EQ(component.GetName(text, 64, nullptr), 1); // what was read before stays
    // A missing file returns kCannotOpen and a null name returns 4, the same as for
    // ReadPackageDefinition.
    EXPECT_EQ(component.ReadInstallXml(WIDE("missing.xml")), CMvkXMLReader::kCannotOpen);
    EXPECT_EQ(component.ReadInstallXml(nullptr), 4);
}

TEST_F(BaseComponent, ShortAndLongFileNames)
{
    WriteFile("qk_short.xml", "<mvk_package><filename>a.b</filename></mvk_package>");
    CBaseComponent shortName;
    ASSERT_EQ(shortName.ReadPackageDefinition(WIDE("qk_short.xml")), 0);
    // The filename "a.b" yields an empty package file name.
    EXPECT_EQ(Narrow(shortName.GetPackageFileName()), "");
    WriteFile("qk_long.xml", "<mvk_package><filename>" + std::string(300, 'n') + "</filename></mvk_package>");
    CBaseComponent longName;
    ASSERT_EQ(longName.ReadPackageDefinition(WIDE("qk_long.xml")), 0);
    // A 300-character filename is cut to 123 characters.
    EXPECT_EQ(Narrow(longName.GetPackageFileName()), std::string(123, 'n'));
    WriteFile("qk_root.xml", "<other/>");
    CBaseComponent otherRoot;
    // A different root element still returns 0 but yields no hardware ids.
    EXPECT_EQ(otherRoot.ReadPackageDefinition(WIDE("qk_root.xml")), 0);
    EXPECT_TRUE(otherRoot.GetHardwareIds().empty());
}

} // namespace
