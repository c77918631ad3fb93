// The component library's load and unload hooks: the process attach and
// detach of its entry routine.
//
// This object is linked last, so that the load hook runs after every static
// initialiser of the application. The detach runs once, at whichever comes
// first: the library's unload, or the process exit handler registered right
// after the attach, which runs before the destructors of every static object
// made up to then. (A library whose threads hold thread-local objects is not
// unloaded by dlclose; it goes at process exit, after the exit handlers.)
#include "os_common/installer/componentExports.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool g_detached = false;

void Detach()
{
    if (!g_detached) {
        g_detached = true;
        DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
    }
}

__attribute__((constructor)) void ComponentLoaded()
{
    if (!DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr)) {
        std::fprintf(stderr, "component: the process command line cannot be split\n");
    }
    std::atexit(Detach);
}

__attribute__((destructor)) void ComponentUnloaded()
{
    Detach();
}

} // namespace
