// The installer's initialisation steps: options, package files, names of the
// log files and the header.
#include "installerTestSupport.h"

#include "os_common/installer/internalStatus.h"
#include "platform/win_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using InstallerTest::Arguments;
using VelaComponent::Installer;

// The base fixture supplies the logger, the sandboxed package folder, WritePackageFile, Contains,
// the log readers and Init.
class InstallerInitTest : public InstallerTest::InstallerTestBase {
protected:
    // Registers and parses; the exit exception's code and text, or -1.
    std::pair<int, std::string> Parse(Installer& installer, std::vector<std::string> words)
    {
        // ParseFailureShowsTheUsage expects the setup log to count 2 arguments for the single word
        // /nosuch, so the count includes the program name.
        Arguments arguments(std::move(words));
        try {
            // Registration must come first, because ParseOptions parses against the registered
            // option table.
            installer.RegisterOptions();
            installer.ParseOptions(arguments.Count(), arguments.Values());
        } catch (const Installer::InstallerExitException& e) {
            return {e.GetCode(), e.what()};
        }
        // A -1 code with empty text means ParseOptions returned without throwing an exit
        // exception.
        return {-1, std::string()};
    }
};

// ------------------------------------------------------------------ options

TEST_F(InstallerInitTest, UsageListsTheDescribedOptionsInTableOrder)
{
    Installer installer(&logger);
    installer.RegisterOptions();
    const std::string usage = installer.GetOptions().ToString();
    const std::vector<std::string> order = {"/e, /rewrite", "/g, /downgrade", "/f[orce]", "/force-ignore-bad-dev-status",
                                            "/force-ignore-timeouts", "/h[elp]", "/?", "/s[ilent]", "/version",
                                            "/d", "/deferred", "/verbose_log", "/u"};
    // Each option is searched from just past the previous match, so the loop passes only if the
    // options appear in this order. For example, once "/e, /rewrite" is found at position p, the
    // search for "/g, /downgrade" starts at p + 12.
    size_t at = 0;
    for (const std::string& option : order) {
        const size_t found = usage.find(option, at);
        ASSERT_NE(found, std::string::npos) << option << "\n" << usage;
        at = found + option.size();
    }
    // These options are accepted by the parser, as AcceptedOptions shows, but they are left out of
    // the usage text.
    for (const char* hidden : {"/r[eboot]", "/api-verbose-log", "/tpmbypass"}) {
        EXPECT_FALSE(Contains(usage, hidden)) << hidden;
    }
}

TEST_F(InstallerInitTest, HelpAndVersionEndWithTheEarlyReturnCode)
{
    // Writes the drive package so the setup log can show the header's package line.
    WriteDrivePackage();
    struct Case {
        std::vector<std::string> words;
        const char* shown;
    };
    // The first row also holds /u with /d, which ValidationFailures rejects. It still ends with
    // the early-return code, so help is handled before that check.
    for (const Case& c : {Case{{"/help", "/u", "x.xml", "/d"}, "Show this help dialog"},
                          Case{{"/?"}, "Generate discovery XML file only"},
                          Case{{"/version"}, "Component Version: ZVS4"}}) {
        SCOPED_TRACE(c.words[0]);
        // A fresh logger per case keeps one case's summary text from passing another's check.
        ComponentLogger log;
        Installer installer(&log);
        const auto [code, text] = Parse(installer, c.words);
        EXPECT_EQ(code, VelaComponent::EarlyReturnSuccess);
        EXPECT_EQ(text, "");
        EXPECT_TRUE(Contains(log.GetSummaryText(), c.shown)) << log.GetSummaryText();
        EXPECT_TRUE(Contains(log.GetSetupLogStream()->GetText(), "qk123456.zip - Firmware"));
    }
}

TEST_F(InstallerInitTest, ValidationFailures)
{
    // With chosen.xml present, the first row fails on the /u and /d conflict and not on a missing
    // file.
    WritePackageFile("chosen.xml", "<x/>");
    struct Case {
        std::vector<std::string> words;
        std::string text;
        std::string errors;
    };
    const Case cases[] = {
        {{"/u", "chosen.xml", "/d"}, "\n\tComponent cannot be run with both --usexml AND --discovery", "/u"},
        {{"/u", "missing.xml"}, "\n\tSelection XML <missing.xml> was not found", ""},
        {{"/api-verbose-log", ""}, "\n\tArgument to <> was not found", "/u"},
        {{"/api-verbose-log", "1FF0"}, "\n\tArgument to <api-verbose-log> is invalid\n",
         "Invalid Debug Mask Option: 1FF0\n"},
        {{"/api-verbose-log", "0"}, "\n\tArgument to <api-verbose-log> is invalid\n",
         "Invalid Debug Mask Option: 0\n"},
        {{"/api-verbose-log", "xyz"}, "\n\tArgument to <api-verbose-log> is invalid\n",
         "Invalid Debug Mask Option: xyz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ComponentLogger log;
        Installer installer(&log);
        const auto [code, text] = Parse(installer, c.words);
        EXPECT_EQ(code, VelaComponent::DependencyOrTool);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(Contains(log.GetErrorText(), c.errors)) << log.GetErrorText();
    }
}

TEST_F(InstallerInitTest, AcceptedOptions)
{
    WritePackageFile("chosen.xml", "<x/>");
    // Debug masks 1f0 and 2000 are accepted here, while 1FF0, 0 and xyz are rejected in
    // ValidationFailures.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"/api-verbose-log", "1f0"},
                                               {"/api-verbose-log", "2000"},
                                               {"/r", "/tpmbypass", "/verbose_log"},
                                               {"/u", "chosen.xml", "/deferred", "/s"},
                                               {"/e", "/g", "/f", "/force-ignore-bad-dev-status"}}) {
        SCOPED_TRACE(words[0]);
        Installer installer(&logger);
        EXPECT_EQ(Parse(installer, words).first, -1);
    }
}

// An unknown option ends with the parse message. The usage goes to the error log, and the setup
// log records the command line.
TEST_F(InstallerInitTest, ParseFailureShowsTheUsage)
{
    Installer installer(&logger);
    const auto [code, text] = Parse(installer, {"/nosuch"});
    EXPECT_EQ(code, VelaComponent::DependencyOrTool);
    EXPECT_TRUE(Contains(text, "\n\texception while parsing command line arguments")) << text;
    EXPECT_TRUE(Contains(logger.GetErrorText(), "Show this help dialog"));
    EXPECT_TRUE(Contains(SetupLog(), "Run with 2 Command Argument(s): vela_host.exe /nosuch \r\n\r\n"))
        << SetupLog();
}

TEST_F(InstallerInitTest, DiscoveryArgumentInTheBootEnvironment)
{
    struct Case {
        const char* bootEnvironment;
        const char* level;
        bool boot;
    };
    // By this table, boot is true only when the first variable contains yes in some letter case
    // and the level is a number above zero. For example, winpe-YES/1 and yes/12 are true, while
    // yes/0, yes/abc and yes/empty are false.
    const Case cases[] = {
        {"winpe-YES", "1", true}, {"yes", "12", true}, {"yes", "0", false}, {"yes", "abc", false},
        {"no", "1", false},       {"", "1", false},    {"yes", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bootEnvironment) + "/" + c.level);
        // An empty table entry means the variable is unset, because passing nullptr to
        // SetEnvironmentVariableA deletes it.
        SetEnvironmentVariableA("VKR_BOOTENV_TALMUZ", *c.bootEnvironment != '\0' ? c.bootEnvironment : nullptr);
        SetEnvironmentVariableA("ZANDRIK", *c.level != '\0' ? c.level : nullptr);
        Installer installer(&logger);
        EXPECT_EQ(installer.IsBootEnvironment(), c.boot);
        // The option's argument is required only there.
        const auto [code, text] = Parse(installer, {"/d"});
        // In the boot environment, /d without an argument is a failure. Elsewhere it parses and
        // gives an empty argument.
        EXPECT_EQ(code, c.boot ? VelaComponent::DependencyOrTool : -1) << text;
        if (!c.boot) {
            EXPECT_TRUE(installer.GetOptions().IsGiven('d'));
            EXPECT_EQ(installer.GetOptions().GetArgument('d'), "");
        }
    }
    // Both variables are cleared so that later tests do not run as if in the boot environment.
    SetEnvironmentVariableA("VKR_BOOTENV_TALMUZ", nullptr);
    SetEnvironmentVariableA("ZANDRIK", nullptr);
}

// ------------------------------------------------------------ package files

TEST_F(InstallerInitTest, PackageFilesAreFoundIgnoringCase)
{
    Installer installer(&logger);
    EXPECT_EQ(installer.FindTaskXml(), "");
    EXPECT_EQ(installer.FindComponentXml(), "");
    // These two names do not match: TASK.xml.bak has text after .xml, and aqk012345.xml has text
    // before qk.
    WritePackageFile("TASK.xml.bak", "");
    WritePackageFile("aqk012345.xml", "");
    EXPECT_EQ(installer.FindTaskXml(), "");
    EXPECT_EQ(installer.FindComponentXml(), "");
    WritePackageFile("task.XML", "");
    WritePackageFile("qk222222.XML", "");
    WritePackageFile("QK111111.xml", "");
    // Matches ignore case, and the result is a path under the component folder ".".
    EXPECT_EQ(installer.FindTaskXml(), ".\\task.XML");
    // The first entry the folder lists wins.
    EXPECT_EQ(installer.FindComponentXml(), ".\\QK111111.xml");
}

TEST_F(InstallerInitTest, TaskXml)
{
    struct Case {
        const char* online;  // null: no TASK.xml
        int code;
        const char* detail;
    };
    const Case cases[] = {
        {nullptr, -1, ""},
        {"yes", -1, ""},
        {"YES", -1, ""},
        {"no", VelaComponent::DependencyOrTool, "\n\tThis component cannot be run online"},
        {"", VelaComponent::DependencyOrTool, "\n\texception while parsing TASK.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.online != nullptr ? c.online : "(none)");
        // Each case first removes the TASK.xml left by the previous one, so the null row runs with
        // no file.
        std::filesystem::remove(sandbox.Host("pkg/TASK.xml"));
        if (c.online != nullptr) {
            // An online value of yes in any case passes, and no exits with its own message. The
            // empty value fails while the file is being parsed.
            WritePackageFile("TASK.xml", std::string("<task><installation><install><install_caps online=\"") +
                                             c.online + "\"/></install></installation></task>");
        }
        ComponentLogger log;
        Installer installer(&log);
        int code = -1;
        std::string text;
        try {
            installer.ReadTaskXml();
        } catch (const Installer::InstallerExitException& e) {
            code = e.GetCode();
            text = e.what();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(Contains(text, c.detail)) << text;
        // The file's name when there is one; else that there is none.
        const std::string setupLog = log.GetSetupLogStream()->GetText();
        EXPECT_TRUE(Contains(setupLog, c.online != nullptr ? "Attempting to open TASK XML file: .\\TASK.xml\r\n"
                                                           : "No TASK XML file in the component folder\r\n"))
            << setupLog;
        // The open attempt is logged only when a file exists.
        EXPECT_EQ(Contains(setupLog, "Attempting to open TASK XML file"), c.online != nullptr) << setupLog;
    }
}

TEST_F(InstallerInitTest, ComponentXml)
{
    struct Case {
        const char* filename;  // null: no component XML
        int code;
        const char* detail;
        const char* name;
    };
    const Case cases[] = {
        {"qk012345.exe", -1, "", "qk012345"},
        {"qk012345", -1, "", "qk012345"},
        {"qk.01.2345.zip", -1, "", "qk.01.2345"},
        {"qk0123.exe", VelaComponent::DependencyOrTool,
         "\n\tInvalid component XML file: Should be at least 8 characters", nullptr},
        {"qk\\..\\..\\windows\\x.exe", VelaComponent::DependencyOrTool,
         "may hold only letters, digits, '.', '_' and '-'", nullptr},
        {"C:qk0123456.exe", VelaComponent::DependencyOrTool, "may hold only letters", nullptr},
        {"qk01/2345678.exe", VelaComponent::DependencyOrTool, "may hold only letters", nullptr},
        {nullptr, VelaComponent::DependencyOrTool, "\n\tCould not find a QKXXXXXX.xml component XML file", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename != nullptr ? c.filename : "(none)");
        // Removes the previous case's component XML, so the null row finds none.
        std::filesystem::remove(sandbox.Host("pkg/qk123456.xml"));
        if (c.filename != nullptr) {
            std::string text = VelaTest::ComponentXml("1.0");
            // The 12 characters replaced are exactly "qk123456.zip", the filename held in the
            // generated XML.
            text.replace(text.find("qk123456.zip"), 12, c.filename);
            WritePackageFile("qk123456.xml", text);
        }
        Installer installer(&logger);
        int code = -1;
        std::string text;
        try {
            installer.ReadComponentXml();
        } catch (const Installer::InstallerExitException& e) {
            code = e.GetCode();
            text = e.what();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(Contains(text, c.detail)) << text;
        if (c.name != nullptr) {
            // The component name is the filename without its last extension. For example,
            // qk.01.2345.zip gives qk.01.2345, and qk012345 has no extension, so it stays as it
            // is.
            EXPECT_EQ(installer.GetComponentName(), c.name);
        }
    }
}

TEST_F(InstallerInitTest, MalformedComponentXml)
{
    // The root element is never closed, so parsing fails.
    WritePackageFile("qk123456.xml", "<mvk_package><filename>qk123456.zip</filename>");
    Installer installer(&logger);
    try {
        installer.ReadComponentXml();
        FAIL() << "read a malformed component XML";
    } catch (const Installer::InstallerExitException& e) {
        EXPECT_EQ(e.GetCode(), VelaComponent::DependencyOrTool);
        EXPECT_TRUE(Contains(e.what(), "\n\texception while parsing component XML")) << e.what();
    }
}

// ------------------------------------------------------------ names and header

TEST_F(InstallerInitTest, LogFileNamesFromTheStartTime)
{
    // The lambda gives the component the file name qk012345.exe, so every log name below starts
    // with qk012345.
    WritePackageFile("qk012345.xml", [] {
        std::string text = VelaTest::ComponentXml("1.0");
        return text.replace(text.find("qk123456.zip"), 12, "qk012345.exe");
    }());
    Installer installer(&logger);
    installer.ReadComponentXml();
    EXPECT_EQ(installer.GetEngineeringLogPath(), "C:\\mvksystem\\log\\qk012345_2019_04_23_13_05_09.log");
    // The library log adds _API between the component name and the same time stamp used by the
    // engineering log.
    EXPECT_EQ(installer.GetLibraryLogPath(), "C:\\mvksystem\\log\\qk012345_API_2019_04_23_13_05_09.log");
    EXPECT_EQ(Installer::GetSetupLogPath(), "C:\\mvksystem\\log\\mvksetup.log");
    // With an empty argument, the folder is formed with nothing before its first backslash.
    EXPECT_EQ(Installer::MakeLogFolder(""), "\\mvksystem\\log");
    EXPECT_EQ(Installer::GetComponentFolder(), ".");
}

TEST_F(InstallerInitTest, APathThatDoesNotFitIsAFailure)
{
    std::string text = VelaTest::ComponentXml("1.0");
    // The filename is "qk" plus 490 ones plus ".zip", 496 characters in all, which leaves a
    // 492-character component name that the log paths cannot hold.
    WritePackageFile("qk123456.xml", text.replace(text.find("qk123456.zip"), 12, "qk" + std::string(490, '1') + ".zip"));
    Installer installer(&logger);
    installer.ReadComponentXml();
    // The getter returns empty for the library path, while GetEngineeringLogPath and
    // SetLibraryLogPath throw with their own messages.
    EXPECT_EQ(installer.GetLibraryLogPath(), "");
    try {
        installer.GetEngineeringLogPath();
        FAIL() << "formed a path longer than its buffer";
    } catch (const Installer::InstallerExitException& e) {
        EXPECT_EQ(std::string(e.what()), "\n\tUnable to generate path to verbose log file");
    }
    try {
        installer.SetLibraryLogPath();
        FAIL() << "formed a library log path longer than its buffer";
    } catch (const Installer::InstallerExitException& e) {
        EXPECT_EQ(std::string(e.what()), "\n\tUnable to generate path to kivoapi verbose log file");
    }
}

TEST_F(InstallerInitTest, Header)
{
    {
        Installer installer(&logger);
        // Without a package, the component's name and version show as ERROR, while the build
        // number and library version still appear.
        EXPECT_EQ(installer.GetHeader(), "ERROR\n    Component Version: ERROR\n    Component Build: " +
                                             std::to_string(Installer::ComponentBuild) +
                                             "\n    KIVOAPI Version: 4.10.43.0");
    }
    WriteDrivePackage();
    Installer installer(&logger);
    EXPECT_EQ(installer.GetHeader(), "qk123456.zip - Firmware\n    Component Version: ZVS4\n    Component Build: " +
                                         std::to_string(Installer::ComponentBuild) +
                                         "\n    KIVOAPI Version: 4.10.43.0");
}

TEST_F(InstallerInitTest, PlainFileNames)
{
    // Letters, digits, '.', '_' and '-' are allowed. The rejected list shows that "." and ".."
    // alone, the empty name, and bytes outside ASCII are refused.
    for (const char* plain : {"qk012345", "qk_0-1.2", "A"}) {
        EXPECT_TRUE(Installer::IsPlainFileName(plain)) << plain;
    }
    for (const char* other : {"", ".", "..", "a b", "a/b", "a\\b", "C:a", "a*", "\xE9t\xE9"}) {
        EXPECT_FALSE(Installer::IsPlainFileName(other)) << other;
    }
}

TEST_F(InstallerInitTest, InitWithoutAHardwareInterfaceFailsAtTheInventory)
{
    WriteDrivePackage();
    VelaComponent::HardwareInterface::SetFactoryForTesting([]() -> hal::StorageApiInterface* { return nullptr; });
    Installer installer(&logger);
    // Init gets as far as building the inventory, where Create throws. The exit text chains the
    // factory's message, the missing-interface message and the inventory step.
    const auto [code, text] = Init(installer, {});
    EXPECT_EQ(code, VelaComponent::DependencyOrTool);
    EXPECT_EQ(text, "No hardware interface can be created\n\tThe hardware interface factory made none"
                    "\n\texception while building hardware inventory");
    // The OS information is already in the engineering log, so the steps before the inventory ran.
    EXPECT_TRUE(Contains(Engineering(), "OS Information:\r\n"));
}

} // namespace
