// The installer's command-line options: the table, the boot-environment rule
// of the discovery option and the checks made after parsing.
#include "os_common/file/fileHandler.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/installer/installer.h"
#include "os_common/installer/installerSupport.h"
#include "os_common/operating_system/environment.h"

namespace VelaComponent {

namespace {

// The debug masks api-verbose-log accepts.
const int kDebugMasks[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x1F0, 0x200, 0x1000, 0x1FFF, 0x2000};

// Returns the variable's value, or an empty string when the environment gives null for it, so
// callers never handle a null pointer.
std::string ReadVariable(const char* name)
{
    const char* value = SystemInterface::Environment::Instance().Get(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

// Registration runs inside Guard, so any std::exception the parser raises surfaces as
// DependencyOrToolException with this detail, while an installer exit exception passes through as
// it is.
void Installer::RegisterOptions()
{
    InstallerSupport::Guard("exception while initializing command line arguments", [&] {
        options.AddOption('e', "rewrite", OptionParser::NoArgument,
                          "Flash device(s) even if device(s) shows up-to-date firmware");
        options.AddOption('g', "downgrade", OptionParser::NoArgument,
                          "Flash device(s) even if device(s) shows newer firmware");
        options.AddOption('f', "force", OptionParser::NoArgument,
                          "Force attempt flash of device(s) that have up-to-date or newer firmware");
        options.AddLongOption("force-ignore-bad-dev-status", OptionParser::NoArgument,
                              "Force attempt flash of device(s) regardless of hardware state/status");
        options.AddLongOption("force-ignore-timeouts", OptionParser::NoArgument,
                              "Allow unresponsive updates to run indefinitely");
        options.AddOption('h', "help", OptionParser::NoArgument, "Alias for '?'");
        // '?' has no long name, which is why ValidateOptions checks both "help" and '?'.
        options.AddOption('?', "", OptionParser::NoArgument, "Show this help dialog");
        options.AddOption('s', "silent", OptionParser::NoArgument, "Suppress verbose messages to terminal");
        options.AddOption('r', "reboot", OptionParser::NoArgument, "");
        options.AddLongOption("version", OptionParser::NoArgument, "Print version information");
        options.AddLongOption("api-verbose-log", OptionParser::RequiredArgument, "");
        // Whether -d needs an argument is decided once, when the options are registered: in a boot
        // environment it is mandatory, elsewhere -d may be given bare.
        options.AddOption('d', "", IsBootEnvironment() ? OptionParser::RequiredArgument : OptionParser::OptionalArgument,
                          "Generate discovery XML file only");
        options.AddLongOption(
            "deferred", OptionParser::NoArgument,
            "Use deferred flashing instead of non-disruptive flash (system reboot will be required)");
        options.AddLongOption("verbose_log", OptionParser::NoArgument,
                              "Retain verbose log file even if component completes successfully");
        options.AddOption('u', "", OptionParser::RequiredArgument,
                          "Use the specified XML file to select which devices to flash");
        options.AddLongOption("tpmbypass", OptionParser::NoArgument, "");
    });
}

// Both variables must be non-empty, or both are cleared and the result is false. Otherwise the
// first must end in "yes" and the second must parse in base 10 to a value above zero. Example:
// "yes" with "2" gives true, "yes" with "0" gives false, and "yes" with the second unset gives
// false.
bool Installer::IsBootEnvironment()
{
    std::string bootEnvironment = ReadVariable("VKR_BOOTENV_TALMUZ");
    std::string level = ReadVariable("ZANDRIK");
    if (bootEnvironment.empty() || level.empty()) {
        bootEnvironment.clear();
        level.clear();
    }
    return EndsWith(bootEnvironment, "yes", false) && StringToInt(level, 10) > 0;
}

// The checks run in a fixed order: help, version, the -u/-d clash, the selection file, then the
// mask. Help or version throws EarlyReturnSuccess before any later check, so "-? -u missing.xml"
// prints help instead of failing.
void Installer::ValidateOptions()
{
    if (options.IsGiven("help") || options.IsGiven('?')) {
        logger->Print(ComponentLogger::SetupLog | ComponentLogger::Summary, "%s\n%s", GetHeader().c_str(),
                      options.ToString().c_str());
        VELA_THROW(EarlyReturnSuccess);
    }
    if (options.IsGiven("version")) {
        logger->Print(ComponentLogger::SetupLog | ComponentLogger::Summary, "\n%s\n", GetHeader().c_str());
        VELA_THROW(EarlyReturnSuccess);
    }
    if (options.IsGiven('u') && options.IsGiven('d')) {
        // The whole option table goes to the setup and error logs before the failure, so the user
        // sees the valid usage.
        logger->Print(ComponentLogger::SetupLog | ComponentLogger::Errors, "%s", options.ToString().c_str());
        INSTALLER_FAIL("Component cannot be run with both --usexml AND --discovery");
    }
    if (options.IsGiven('u')) {
        const std::string selection = options.GetArgument('u');
        // An empty argument fails the same way as a path that does not exist, and the path is
        // shown between angle brackets.
        if (selection.empty() || !FileManager::FileExists(selection)) {
            INSTALLER_FAIL("Selection XML <" << selection << "> " << "was not found");
        }
    }
    if (options.IsGiven("api-verbose-log")) {
        const std::string mask = options.GetArgument("api-verbose-log");
        if (mask.empty()) {
            logger->Print(ComponentLogger::SetupLog | ComponentLogger::Errors, "%s", options.ToString().c_str());
            INSTALLER_FAIL("Argument to <" << mask << "> " << "was not found");
        }
        // The argument is parsed as hexadecimal. "10" reads as 0x10 and is accepted, while "16"
        // reads as 0x16, which is not in kDebugMasks, and is refused.
        const int value = StringToInt(mask, 16);
        bool accepted = false;
        // The loop checks the whole table without stopping early, and a match with any one entry
        // accepts the value.
        for (const int known : kDebugMasks) {
            accepted = accepted || value == known;
        }
        if (!accepted) {
            logger->Print(ComponentLogger::SetupLog | ComponentLogger::Errors, "Invalid Debug Mask Option: %s\n",
                          mask.c_str());
            INSTALLER_FAIL("Argument to <" << "api-verbose-log" << "> " << "is invalid\n");
        }
    }
}

} // namespace VelaComponent
