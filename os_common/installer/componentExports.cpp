#include "os_common/installer/componentExports.h"
#include "os_common/installer/componentMain.h"
#include "os_common/installer/hardwareInterface.h"
#include "os_common/logging/debugTracer.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Bytes of one converted argument, terminator included.
const int kArgumentBytes = 1024;

// Set by Install on entry; the detach path finishes a run only without it.
int g_installCalled = 0;

// The arguments in the ANSI code page, each in a buffer of its own; an
// argument that does not convert exactly or does not fit is refused.
class ConvertedArguments {
public:
    ~ConvertedArguments()
    {
        for (char* argument : arguments) {
            delete[] argument;
        }
    }

    // Empty on success, otherwise why an argument was refused.
    std::string Convert(LPWSTR* wide, int count)
    {
        arguments.assign(static_cast<size_t>(count), nullptr);
        for (int i = 0; i < count; ++i) {
            arguments[static_cast<size_t>(i)] = new char[kArgumentBytes]();
            BOOL replaced = FALSE;
            SetLastError(ERROR_SUCCESS);
            const int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide[i], -1,
                                                    arguments[static_cast<size_t>(i)], kArgumentBytes, nullptr,
                                                    &replaced);
            if (written == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
                return "Command-line argument " + std::to_string(i) + " is longer than " +
                       std::to_string(kArgumentBytes - 1) + " bytes in the ANSI code page";
            }
            if (written == 0 || replaced) {
                return "Command-line argument " + std::to_string(i) +
                       " holds characters that the ANSI code page cannot represent";
            }
        }
        return std::string();
    }

    char** Data() { return arguments.data(); }

private:
    std::vector<char*> arguments;
};

// An error the entry points cannot hand on, written to standard error.
void ReportSwallowed(const char* where, const std::exception& error)
{
    std::fprintf(stderr, "component: %s failed: %s\n", where, error.what());
    std::fflush(stderr);
}

BOOL ProcessAttach()
{
    int argc = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (wide == nullptr) {
        return FALSE;
    }
    try {
        ConvertedArguments arguments;
        const std::string refusal = arguments.Convert(wide, argc);
        LocalFree(wide);
        wide = nullptr;
        ComponentMain* component = ComponentMain::GetInstance();
        if (refusal.empty()) {
            component->InitFromArguments(argc, arguments.Data());
        } else {
            component->RefuseArguments(refusal);
        }
    } catch (const std::exception& error) {
        // The load goes on, but nobody would learn why the component then
        // answers nothing.
        ReportSwallowed("process attach", error);
    }
    if (wide != nullptr) {
        LocalFree(wide);
    }
    return TRUE;
}

void ProcessDetach()
{
    ComponentMain* component = nullptr;
    try {
        component = ComponentMain::GetInstance();
    } catch (const std::exception& error) {
        ReportSwallowed("process detach", error);
    }
    DebugTracer::SetSink(nullptr);
    if (g_installCalled == 0 && component != nullptr) {
        component->Finish();
    }
    ComponentMain::DestroyInstance();
    VelaComponent::HardwareInterface::Destroy();
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return ProcessAttach();
    case DLL_PROCESS_DETACH:
        ProcessDetach();
        return TRUE;
    default:
        return TRUE;
    }
}

VELA_EXPORT BOOL GetInterfaceVersion(INT* version)
{
    if (version != nullptr) {
        *version = 100;
    }
    return 1;
}

VELA_EXPORT BOOL GetProperty(UINT id, LPVOID out, UINT size, LPVOID extra)
{
    try {
        return ComponentMain::GetInstance()->GetProperty(id, out, size, static_cast<LPCWSTR>(extra));
    } catch (const std::exception& error) {
        ReportSwallowed("GetProperty", error);
        return 0;
    }
}

VELA_EXPORT INT Install(UINT, ULONG_PTR, LPWSTR text, UINT capacity, LPCWSTR)
{
    g_installCalled = 1;
    try {
        return ComponentMain::GetInstance()->Install(text, capacity);
    } catch (const std::exception& error) {
        ReportSwallowed("Install", error);
        return 0;
    }
}
