/*
 * Answers the simulated operating system's facts, environment, system drive and sandbox folder
 * from the machine in use. Os and SystemDriveLetter keep function-local copies tagged with
 * Machine::Generation, reread only after another machine is put in use, and both work under the
 * machine's mutex. SandboxFolder takes its folder from the UseSandbox override, then the sandbox
 * variable, then the description, and last a temporary folder made once per process. It then makes
 * the folder absolute and normal and creates it when missing.
 */
#include "sim/os.h"
#include "sim/machine.h"
#include "sim/json_reader.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace sim {

namespace {

// The per-process sandbox: made on first use, removed at exit.
class TemporarySandbox {
public:
    // Creates the folder only on the first call, under mutex_, and every later caller gets the
    // same path.
    const std::string& Folder()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (folder_.empty()) {
            std::error_code error;
            fs::path base = fs::temp_directory_path(error);
            if (error) {
                // Falls back to /tmp when the system temporary folder cannot be found.
                base = "/tmp";
            }
            std::string pattern = (base / "vela-sandbox-XXXXXX").string();
            // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern
            // holds the final name afterwards.
            if (mkdtemp(pattern.data()) == nullptr) {
                throw MachineError("cannot create a sandbox folder under " + base.string());
            }
            folder_ = pattern;
        }
        return folder_;
    }

    // Runs when static objects are destroyed at process end; removal errors are ignored, and
    // nothing is removed if no folder was ever made.
    ~TemporarySandbox()
    {
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

private:
    std::mutex mutex_;
    std::string folder_;
};

TemporarySandbox g_temporarySandbox;

std::mutex g_overrideMutex;
// Set by UseSandbox; an empty value means there is no override.
std::string g_sandboxOverride;

} // namespace

// Each key falls back to the field's current default, so a missing key leaves that default in
// place.
OsDescription ReadOs(const JsonReader& section)
{
    OsDescription os;
    os.productName = section.Text("productName", os.productName);
    os.majorVersion = section.Get("majorVersion", os.majorVersion);
    os.minorVersion = section.Get("minorVersion", os.minorVersion);
    os.buildNumber = section.Get("buildNumber", os.buildNumber);
    os.servicePackMajor = section.Get("servicePackMajor", os.servicePackMajor);
    os.servicePackMinor = section.Get("servicePackMinor", os.servicePackMinor);
    os.csdVersion = section.Text("csdVersion", os.csdVersion);
    os.productType = section.Get("productType", os.productType);
    os.suiteMask = section.Get("suiteMask", os.suiteMask);
    os.processorArchitecture = section.Get("processorArchitecture", os.processorArchitecture);
    os.processorCount = section.Get("processorCount", os.processorCount);
    os.processorLevel = section.Get("processorLevel", os.processorLevel);
    os.processorRevision = section.Get("processorRevision", os.processorRevision);
    os.pageSize = section.Get("pageSize", os.pageSize);
    os.allocationGranularity = section.Get("allocationGranularity", os.allocationGranularity);
    os.hostName = section.Text("hostName", os.hostName);
    os.hostLookup = section.Get("hostLookup", os.hostLookup);
    os.timeZoneName = section.Text("timeZoneName", os.timeZoneName);
    os.utcOffsetMinutes = section.Get("utcOffsetMinutes", os.utcOffsetMinutes);
    os.windowsDirectory = section.Text("windowsDirectory", os.windowsDirectory);
    os.programPath = section.Text("programPath", os.programPath);
    os.diskTotalBytes = section.Get("diskTotalBytes", os.diskTotalBytes);
    os.diskFreeBytes = section.Get("diskFreeBytes", os.diskFreeBytes);
    section.Finish();
    return os;
}

OsDescription Os()
{
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    // Read once per machine put in use: the layer asks at every local time
    // (each log line), and nothing changes the section of a machine in use.
    static uint64_t generation = 0;
    static OsDescription os;
    // These statics are shared by all threads; the machine's mutex taken above is what serialises
    // reading and refilling them.
    if (generation != Machine::Generation()) {
        const auto& description = machine.Description();
        const auto section = description.find("os");
        // A missing os key, or one that is not an object, gives all defaults rather than an error.
        os = section == description.end() || !section->is_object() ? OsDescription()
                                                                    : ReadOs(JsonReader(*section, "os"));
        generation = Machine::Generation();
    }
    return os;
}

std::vector<std::pair<std::string, std::string>> MachineEnvironment()
{
    std::vector<std::pair<std::string, std::string>> variables;
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    const auto& description = machine.Description();
    const auto section = description.find("environment");
    if (section == description.end() || !section->is_object()) {
        return variables;
    }
    for (auto it = section->begin(); it != section->end(); ++it) {
        if (!it.value().is_string()) {
            // Only string values are accepted; any other type aborts the whole read, and the
            // message names the key.
            throw MachineError("machine description: environment." + it.key() + " must be a string");
        }
        variables.emplace_back(it.key(), it.value().get<std::string>());
    }
    return variables;
}

char SystemDriveLetter()
{
    Machine& machine = Machine::Current();
    std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
    // Read once per machine put in use: the layer asks at every path it
    // maps (each log line checks its file), and nothing changes the
    // environment of a machine in use.
    static uint64_t generation = 0;
    static char letter = 'C';
    // Read before the environment: a machine put in use meanwhile is read
    // again at the next call.
    const uint64_t current = Machine::Generation();
    if (generation != current) {
        char found = 'C';
        for (const auto& [name, value] : MachineEnvironment()) {
            // Matches a name of exactly eleven characters equal to SystemDrive in any case. A
            // value of d: gives D, while an empty value or one starting with a non-letter is
            // skipped and leaves C.
            if (name.size() == 11 && strncasecmp(name.c_str(), "SystemDrive", 11) == 0 && value.size() >= 1 &&
                std::isalpha(static_cast<unsigned char>(value[0]))) {
                found = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
                // The first matching entry in description order wins.
                break;
            }
        }
        letter = found;
        generation = current;
    }
    return letter;
}

std::string SandboxFolder()
{
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(g_overrideMutex);
        folder = g_sandboxOverride;
    }
    if (!folder.empty()) {
        // taken as it is
    } else if (const char* named = std::getenv(kSandboxVariable); named != nullptr && *named != '\0') {
        folder = named;
    } else {
        Machine& machine = Machine::Current();
        std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
        const auto& description = machine.Description();
        const auto sandbox = description.find("sandbox");
        if (sandbox != description.end() && sandbox->is_string()) {
            folder = sandbox->get<std::string>();
        }
    }
    if (folder.empty()) {
        // When no source names a folder, the per-process temporary folder is used, made on the
        // first such call.
        return g_temporarySandbox.Folder();
    }
    // An absolute folder names the same normal path whatever the current
    // folder: the last one is kept, as the layer asks at every path it maps.
    static std::mutex normalMutex;
    static std::string lastFolder;
    static std::string lastNormal;
    const bool absolute = folder.front() == '/';
    std::string text;
    {
        std::lock_guard<std::mutex> guard(normalMutex);
        if (absolute && folder == lastFolder) text = lastNormal;
    }
    std::error_code error;
    if (text.empty()) {
        // If the absolute form cannot be worked out, the name is normalised as given.
        fs::path path = fs::absolute(folder, error);
        if (error) {
            path = folder;
        }
        path = path.lexically_normal();
        text = path.string();
        // Drops trailing slashes but keeps a lone root: a sandbox of /srv/sb/ becomes /srv/sb, and
        // / stays /.
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        if (absolute) {
            std::lock_guard<std::mutex> guard(normalMutex);
            lastFolder = folder;
            lastNormal = text;
        }
    }
    struct stat info {};
    // Creates the folder, with any missing parents, when stat finds nothing there or finds
    // something that is not a directory.
    if (stat(text.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        fs::create_directories(text, error);
    }
    return text;
}

void UseSandbox(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_overrideMutex);
    // Takes effect at the next SandboxFolder call; an empty folder goes back to the variable, then
    // the description, then the temporary folder.
    g_sandboxOverride = folder;
}

} // namespace sim
