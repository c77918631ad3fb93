// Stand-in for the host update manager: loads the component library and
// drives its exported entry points.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <climits>

namespace {

using GetInterfaceVersionFn = int (*)(uint32_t*);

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

std::string ComponentPath()
{
    if (const char* named = std::getenv("VELA_COMPONENT"); named != nullptr && *named != '\0') {
        return named;
    }
    return ExecutableFolder() + "/libvela_component.so";
}

} // namespace

int main()
{
    const std::string path = ComponentPath();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "host: cannot load component '%s': %s\n", path.c_str(), dlerror());
        return 0;
    }
    auto getInterfaceVersion = reinterpret_cast<GetInterfaceVersionFn>(dlsym(library, "GetInterfaceVersion"));
    if (getInterfaceVersion == nullptr) {
        std::fprintf(stderr, "host: the component does not export GetInterfaceVersion\n");
        dlclose(library);
        return 0;
    }
    uint32_t version = 0;
    const int ok = getInterfaceVersion(&version);
    std::printf("GetInterfaceVersion: %s, version %u\n", ok != 0 ? "answered" : "refused", version);
    std::printf("Install: not available yet in this build\n");
    std::printf("Host exit status: 3 (not attempted)\n");
    dlclose(library);
    return 3;
}
