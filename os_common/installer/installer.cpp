/*
 * Carries the installer from its command line to a device inventory, and defines its exit
 * exceptions and the file names it uses. Init runs its steps in a fixed order inside Guard: parse
 * options, write the log header, read TASK.xml and the component XML, then gather OS data, the
 * hardware inventory and the candidates. A discovery request writes its XML and ends the run with
 * NoFlashAttemptMadeException. Each exit exception carries a code that ComponentMain turns into
 * the host's status. Wrap turns any other exception into a DependencyOrTool one with a detail
 * added. Log paths are built from the component XML's name and the start time, in a folder on the
 * system drive.
 */
#include "os_common/installer/installer.h"
#include "os_common/file/fileHandler.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/installer/installerSupport.h"
#include "os_common/installer/libraryContext.h"
#include "os_common/logging/logStream.h"
#include "os_common/operating_system/environment.h"
#include "storage_library/core/library.h"

#include <cctype>
#include <cstdio>

namespace VelaComponent {

namespace {

const char* const kTaskXmlName = "TASK.xml";
const char kTaskXmlFailure[] = "exception while parsing TASK.xml";
const char* const kSetupLogName = "mvksetup.log";
const char* const kDefaultComponentName = "Component";

// The first entry of the folder whose name the predicate accepts, joined
// with the folder; empty when none.
template <typename Accept>
std::string FindInFolder(const std::string& folder, Accept accept)
{
    FileManager::Directory directory(folder);
    directory.Open();
    std::string name;
    // Entries come in directory order, so with several matches the first one listed wins.
    while (directory.Next(name)) {
        if (accept(name)) {
            return FileManager::JoinPath(2, folder.c_str(), name.c_str());
        }
    }
    return std::string();
}

// Each character matches the expected one in lower or upper case.
bool MatchesAnyCase(const std::string& text, size_t offset, const std::string& expected)
{
    // A text too short for the expected part never matches; for example, "ab" against "abc" at
    // offset 0 is false.
    if (text.size() < offset + expected.size()) {
        return false;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[offset + i]);
        const unsigned char e = static_cast<unsigned char>(expected[i]);
        // Each character is compared with both cases of the expected one, so "task.XML" matches
        // "TASK.xml". A non-letter matches only itself.
        if (c != std::tolower(e) && c != std::toupper(e)) {
            return false;
        }
    }
    return true;
}

} // namespace

// ------------------------------------------------------------ exit exceptions

Installer::InstallerExitException::InstallerExitException(const std::string& message, int code)
    : RuntimeExceptionBase(message, std::string(), -1)
{
    // No file is recorded, and the line is -1.
    SetCode(code);
}

Installer::InstallerExitException::InstallerExitException(const std::string& message, const std::string& file,
                                                          int line, int code)
    : RuntimeExceptionBase(message, file, line)
{
    SetCode(code);
}

Installer::InstallerExitException::InstallerExitException(const std::exception& wrapped, int code)
    : RuntimeExceptionBase(wrapped)
{
    SetCode(code);
}

Installer::DependencyOrToolException::DependencyOrToolException(const std::string& file, int line)
    : InstallerExitException(std::string(), file, line, DependencyOrTool)
{
}

Installer::DependencyOrToolException::DependencyOrToolException(const std::exception& wrapped)
    : InstallerExitException(wrapped, DependencyOrTool)
{
}

Installer::EarlyReturnSuccess::EarlyReturnSuccess(const std::string& file, int line)
    : InstallerExitException(std::string(), file, line, VelaComponent::EarlyReturnSuccess)
{
}

Installer::NoFlashAttemptMadeException::NoFlashAttemptMadeException(const std::string& file, int line)
    : InstallerExitException(std::string(), file, line, NoFlashAttemptMade)
{
}

Installer::FlashNotRequiredException::FlashNotRequiredException(const std::string& file, int line)
    : InstallerExitException(std::string(), file, line, FlashNotRequired)
{
}

namespace InstallerSupport {

void Wrap(const std::exception& caught, const std::string& detail)
{
    // The copy carries the caught exception with the detail streamed onto it. Wrap always throws
    // and never returns.
    Installer::DependencyOrToolException raised(caught);
    raised << detail;
    throw Installer::DependencyOrToolException(raised);
}

} // namespace InstallerSupport

using InstallerSupport::Guard;

// ------------------------------------------------------------------- object

const unsigned Installer::ComponentBuild = 1042;

Installer::Installer(ComponentLogger* logger) : logger(logger) {}

Installer::~Installer() = default;

void Installer::Init(int argc, char** argv)
{
    Guard("exception while initializing installer", [&] {
        // The component XML is read before the library log path is set, because that path uses the
        // component name. The inventory is built before candidates are identified from it.
        RegisterOptions();
        ParseOptions(argc, argv);
        WriteLogHeader();
        ReadTaskXml();
        ReadComponentXml();
        if (options.IsGiven("api-verbose-log")) {
            SetLibraryLogPath();
        }
        ReportOsInformation();
        BuildHardwareInventory();
        IdentifyCandidates();
        if (options.IsGiven('d')) {
            WriteDiscoveryXml(options.GetArgument('d'));
            // After writing the discovery file, the run ends here without flashing.
            VELA_THROW_DETAIL(NoFlashAttemptMadeException, "Device discovery complete");
        }
    });
}

void Installer::ParseOptions(int argc, char** argv)
{
    try {
        // The command line is echoed to the setup log before parsing, so even a rejected command
        // line is recorded.
        logger->Print(ComponentLogger::SetupLog, "Run with %d Command Argument(s): ", argc);
        for (int i = 0; i < argc; ++i) {
            logger->Print(ComponentLogger::SetupLog, "%s ", argv[i] != nullptr ? argv[i] : "");
        }
        logger->Print(ComponentLogger::SetupLog, "\n\n");
        options.Parse(argc, argv);
        ValidateOptions();
    } catch (const InstallerExitException&) {
        // Exit exceptions pass through unchanged. Any other error first dumps the option state to
        // the error collector; a failure of that dump is ignored so the wrap still happens.
        throw;
    } catch (const std::exception& caught) {
        try {
            logger->Print(ComponentLogger::Errors, "%s", options.ToString().c_str());
        } catch (const std::exception&) {
        }
        InstallerSupport::Wrap(caught, "exception while parsing command line arguments");
    }
}

void Installer::WriteLogHeader()
{
    try {
        const std::string header = GetHeader();
        logger->Print(ComponentLogger::SetupLog | ComponentLogger::EngineeringLog, "%s\n", header.c_str());
    } catch (const LogStreamBase::LogStreamException& caught) {
        InstallerSupport::Wrap(caught, "exception while opening/writing to component log file");
    } catch (const InstallerExitException&) {
        throw;
    } catch (const std::exception& caught) {
        InstallerSupport::Wrap(caught, "exception while generating component log file");
    }
}

void Installer::ReadTaskXml()
{
    Guard(kTaskXmlFailure, [&] {
        const std::string path = FindTaskXml();
        // Without a TASK.xml the built-in defaults hold.
        if (path.empty()) {
            // Without one the built-in defaults hold (online allowed).
            logger->Print(ComponentLogger::SetupLog | ComponentLogger::EngineeringLog,
                          "No TASK XML file in the component folder\n");
            return;
        }
        logger->Print(ComponentLogger::SetupLog | ComponentLogger::EngineeringLog,
                      "Attempting to open TASK XML file: %s\n", path.c_str());
        if (!FileManager::FileExists(path)) {
            // A found name that FileExists then denies is skipped without a message.
            return;
        }
        taskXml.ReadFile(path.c_str());
        if (!taskXml.IsOnlineCapable()) {
            INSTALLER_FAIL("This component cannot be run online");
        }
    });
}

void Installer::ReadComponentXml()
{
    Guard("exception while parsing component XML", [&] {
        const std::string path = FindComponentXml();
        // A missing component XML ends initialisation through INSTALLER_FAIL.
        if (path.empty() || !FileManager::FileExists(path)) {
            INSTALLER_FAIL("Could not find a QKXXXXXX.xml component XML file");
        }
        componentXml.ReadFile(path.c_str());
        const std::string name = GetComponentName();
        // The check is on the name without its extension; "QK12.xml" gives "QK12", 4 characters,
        // and fails.
        if (name.size() < 8) {
            INSTALLER_FAIL("Invalid component XML file: Should be at least 8 characters");
        }
        // The name becomes part of the log and discovery file names.
        if (!IsPlainFileName(name)) {
            INSTALLER_FAIL("Invalid component XML file: the file name <"
                           << name << "> may hold only letters, digits, '.', '_' and '-'");
        }
    });
}

void Installer::SetLibraryLogPath()
{
    const std::string path = GetLibraryLogPath();
    // The path is empty when the component name is not a plain file name or the formatted path
    // does not fit the buffer.
    if (path.empty()) {
        INSTALLER_FAIL("Unable to generate path to kivoapi verbose log file");
    }
    LibraryContext::SetVerboseLogPath(path);
}

void Installer::ReportOsInformation()
{
    Guard("exception while reporting OS information", [&] {
        KernelInfo& kernel = systemRoot.GetKernelInfo();
        kernel.Fill(&UnameImpl::Instance());
        logger->Print(ComponentLogger::EngineeringLog, "OS Information:\n%s\n", kernel.ToString().c_str());
    });
}

// ------------------------------------------------------------------ texts

std::string Installer::GetHeader()
{
    // WriteLogHeader runs before ReadComponentXml in Init, so the header reads the XML itself. Any
    // failure is ignored and the header shows ERROR instead.
    if (GetComponentVersion().empty()) {
        try {
            ReadComponentXml();
        } catch (const std::exception&) {
        }
    }
    const std::string version = GetComponentVersion();
    std::string header;
    if (!version.empty()) {
        header += componentXml.GetFilename() + " - " + componentXml.GetName("en");
    } else {
        header += "ERROR";
    }
    header += "\n    Component Version: " + (version.empty() ? std::string("ERROR") : version);
    header += "\n    Component Build: " + ToString(ComponentBuild);
    // The storage library's version is printed as four dot-separated numbers.
    header += "\n    KIVOAPI Version: " + ToString(static_cast<unsigned>(Core::Version::getMajor())) + "." +
              ToString(static_cast<unsigned>(Core::Version::getMinor())) + "." +
              ToString(static_cast<unsigned>(Core::Version::getBuild())) + "." +
              ToString(static_cast<unsigned>(Core::Version::getRevision()));
    return header;
}

std::string Installer::GetComponentName() const
{
    std::string name = componentXml.GetFilename();
    // Only the last extension is removed: "QK123456.xml" gives "QK123456", and "a.b.xml" gives
    // "a.b". An empty result falls back to kDefaultComponentName.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name.empty() ? std::string(kDefaultComponentName) : name;
}

std::string Installer::GetComponentVersion() const
{
    return componentXml.GetVersion();
}

bool Installer::IsPlainFileName(const std::string& name)
{
    // "." and ".." are refused because they name directories, even though their characters would
    // pass the loop.
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // isalnum gets an unsigned char value, so bytes above 0x7F do not reach it as negative
        // numbers.
        if (!(std::isalnum(u) || c == '.' || c == '_' || c == '-')) {
            return false;
        }
    }
    return true;
}

std::string Installer::FormatLogPath(bool library) const
{
    const std::string name = GetComponentName();
    if (!IsPlainFileName(name)) {
        return std::string();
    }
    // Without a start time every field prints as -1, except the month, which prints as 0.
    const struct tm* time = startTime.GetTime();
    const int year = time != nullptr ? time->tm_year + 1900 : -1;
    const int month = time != nullptr ? time->tm_mon + 1 : 0;
    const int day = time != nullptr ? time->tm_mday : -1;
    const int hour = time != nullptr ? time->tm_hour : -1;
    const int minute = time != nullptr ? time->tm_min : -1;
    const int second = time != nullptr ? time->tm_sec : -1;
    const std::string folder = GetLogFolder();
    char buffer[512];
    int written = 0;
    if (library) {
        // The library log is named <name>_API_<year>_<month>_<day>_<hour>_<minute>_<second>.log,
        // with the fields after the year padded to two digits. The engineering log has the same
        // form without "_API", and both use a backslash after the folder.
        written = std::snprintf(buffer, sizeof(buffer), "%s%c%s_%s_%d_%02d_%02d_%02d_%02d_%02d.log", folder.c_str(),
                                '\\', name.c_str(), "API", year, month, day, hour, minute, second);
    } else {
        written = std::snprintf(buffer, sizeof(buffer), "%s%c%s_%d_%02d_%02d_%02d_%02d_%02d.log", folder.c_str(),
                                '\\', name.c_str(), year, month, day, hour, minute, second);
    }
    // snprintf returns a negative value on error, and a value of at least the buffer size when it
    // truncated. Either case gives an empty path.
    if (written <= 0 || static_cast<size_t>(written) >= sizeof(buffer)) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(written));
}

std::string Installer::GetEngineeringLogPath() const
{
    const std::string path = FormatLogPath(false);
    if (path.empty()) {
        INSTALLER_FAIL("Unable to generate path to verbose log file");
    }
    return path;
}

std::string Installer::GetLibraryLogPath() const
{
    return FormatLogPath(true);
}

std::string Installer::GetLogFolder()
{
    // The static is computed once, on the first call; later changes to the environment are not
    // seen.
    static const std::string folder = [] {
        const char* drive = SystemInterface::Environment::Instance().Get("systemdrive");
        // A missing systemdrive variable leaves the drive part empty.
        return MakeLogFolder(drive != nullptr ? drive : "");
    }();
    return folder;
}

std::string Installer::MakeLogFolder(const std::string& systemDrive)
{
    return FileManager::JoinPath(3, systemDrive.c_str(), "mvksystem", "log");
}

std::string Installer::GetSetupLogPath()
{
    return FileManager::JoinPath(2, GetLogFolder().c_str(), kSetupLogName);
}

std::string Installer::GetComponentFolder()
{
    // The component's files are looked for in the current working directory.
    return ".";
}

std::string Installer::FindTaskXml() const
{
    const std::string expected = kTaskXmlName;
    return FindInFolder(GetComponentFolder(), [&](const std::string& name) {
        // Requiring equal lengths turns the prefix test into a whole-name match in any case.
        return name.size() == expected.size() && MatchesAnyCase(name, 0, expected);
    });
}

std::string Installer::FindComponentXml() const
{
    return FindInFolder(GetComponentFolder(), [](const std::string& name) {
        // Takes the first entry whose name starts with "QK" in either case and ends with ".xml".
        return MatchesAnyCase(name, 0, "QK") && EndsWith(name, ".xml", false);
    });
}

} // namespace VelaComponent
