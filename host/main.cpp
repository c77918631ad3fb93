// Stand-in for the host update manager: loads the component library in the
// package folder and drives its exported entry points the way the manager
// does, then exits with the host status the component returned.
//
// The component's command line is this program's own command line, so the
// program takes its settings from the environment only:
//   VELA_PACKAGE       package folder to run in (default: the current folder)
//   VELA_COMPONENT     component library (default: next to this program)
//   VELA_SIM_MACHINE   machine description (default: the built-in machine)
//   VELA_SIM_SANDBOX   folder the system drive maps to (default: a new folder
//                      under the temporary folder, kept after the run)
//   VELA_HOST_INSTALL  "0": unload the component without calling Install
//   VELA_SIM_CLOCK     "virtual": the component's time passes on a virtual
//                      clock (sleeps end at once; the tests use it)
#include "host/host_report.h"
#include "sim/machine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Getenv(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string CurrentFolder()
{
    char path[PATH_MAX] = {};
    return getcwd(path, sizeof(path)) != nullptr ? std::string(path) : std::string(".");
}

std::string Absolute(const std::string& path)
{
    if (path.empty() || path[0] == '/') {
        return path;
    }
    return CurrentFolder() + "/" + path;
}

std::string ExecutableFolder()
{
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return ".";
    }
    std::string text(path, static_cast<size_t>(n));
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

// Sets up the simulated machine's environment; returns false with a message
// when it cannot.
bool PrepareEnvironment(std::string& sandbox, std::string& machine)
{
    machine = Absolute(Getenv("VELA_SIM_MACHINE"));
    if (!machine.empty()) {
        setenv("VELA_SIM_MACHINE", machine.c_str(), 1);
    }
    sandbox = Getenv("VELA_SIM_SANDBOX");
    if (sandbox.empty()) {
        const std::string temporary = Getenv("TMPDIR").empty() ? "/tmp" : Getenv("TMPDIR");
        std::string pattern = temporary + "/vela-host-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "host: cannot create a sandbox under %s: %s\n", temporary.c_str(),
                         std::strerror(errno));
            return false;
        }
        sandbox = pattern;
    } else {
        sandbox = Absolute(sandbox);
        if (mkdir(sandbox.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "host: cannot create the sandbox %s: %s\n", sandbox.c_str(), std::strerror(errno));
            return false;
        }
    }
    setenv("VELA_SIM_SANDBOX", sandbox.c_str(), 1);
    // The machine description names the system drive; this only fills it
    // in for a machine that does not.
    setenv("SystemDrive", "C:", 0);
    return true;
}

// A machine description that cannot be used stops the run before the
// component is loaded: the component would find every answer missing.
bool CheckMachine(const std::string& machine)
{
    if (machine.empty()) {
        return true;
    }
    try {
        sim::Machine::UseFile(machine);
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "host: the machine description cannot be used: %s\n", error.what());
        return false;
    }
}

// The setup log's bytes from offset on ("" when there are none).
std::string ReadFrom(const std::string& path, std::streamoff offset)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::string();
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= offset) {
        return std::string();
    }
    in.seekg(offset);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::streamoff FileSize(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::streamoff>(info.st_size) : 0;
}

// The files of the component's log folder, for the report.
std::vector<std::string> LogFiles(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

int main()
{
    const std::string component =
        Getenv("VELA_COMPONENT").empty() ? ExecutableFolder() + "/libvela_component.so" : Absolute(Getenv("VELA_COMPONENT"));
    const std::string package = Getenv("VELA_PACKAGE").empty() ? CurrentFolder() : Absolute(Getenv("VELA_PACKAGE"));
    std::string sandbox;
    std::string machine;
    if (!PrepareEnvironment(sandbox, machine)) {
        std::printf("Host exit status: 0 (%s)\n", host::StatusMeaning(0));
        return 0;
    }
    if (!CheckMachine(machine)) {
        std::printf("Host exit status: 0 (%s)\n", host::StatusMeaning(0));
        return 0;
    }
    const std::string logFolder = sandbox + "/mvksystem/log";
    const std::string setupLog = logFolder + "/mvksetup.log";
    const std::streamoff setupLogStart = FileSize(setupLog);
    std::printf("Component: %s\n", component.c_str());
    std::printf("Package:   %s\n", package.c_str());
    std::printf("Machine:   %s\n", machine.empty() ? "built-in" : machine.c_str());
    std::printf("Sandbox:   %s (the system drive)\n", sandbox.c_str());
    std::fflush(stdout);
    if (chdir(package.c_str()) != 0) {
        std::fprintf(stderr, "host: cannot enter the package folder %s: %s\n", package.c_str(), std::strerror(errno));
        std::printf("Host exit status: 0 (%s)\n", host::StatusMeaning(0));
        return 0;
    }

    // Loading runs the component's process attach: it reads the command line
    // and the package and takes its inventory.
    void* library = dlopen(component.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "host: cannot load the component %s: %s\n", component.c_str(), dlerror());
        std::printf("Host exit status: 0 (%s)\n", host::StatusMeaning(0));
        return 0;
    }
    auto getInterfaceVersion = reinterpret_cast<host::GetInterfaceVersionFn>(dlsym(library, "GetInterfaceVersion"));
    auto getProperty = reinterpret_cast<host::GetPropertyFn>(dlsym(library, "GetProperty"));
    auto install = reinterpret_cast<host::InstallFn>(dlsym(library, "Install"));
    if (getInterfaceVersion == nullptr || getProperty == nullptr || install == nullptr) {
        std::fprintf(stderr, "host: the component does not export GetInterfaceVersion, GetProperty and Install\n");
        dlclose(library);
        std::printf("Host exit status: 0 (%s)\n", host::StatusMeaning(0));
        return 0;
    }

    const long status = host::CallExports(getInterfaceVersion, getProperty, install, Getenv("VELA_HOST_INSTALL") != "0");
    std::fflush(stdout);

    // Unloading runs the process detach (which finishes a run that was
    // never installed).
    dlclose(library);

    return host::FinishRun(ReadFrom(setupLog, setupLogStart), logFolder, LogFiles(logFolder), status);
}
