// Entry points of the component library. Until the installer runs, the
// component answers its interface version and refuses everything else.
#include "platform/windows.h"

#define VELA_EXPORT extern "C" __attribute__((visibility("default")))

VELA_EXPORT BOOL GetInterfaceVersion(DWORD* out)
{
    if (out == nullptr) {
        return FALSE;
    }
    *out = 100;
    return TRUE;
}

VELA_EXPORT BOOL GetProperty(DWORD id, void* out, DWORD length, LPCWSTR language)
{
    return FALSE;
}

VELA_EXPORT DWORD Install(DWORD a, ULONG_PTR b, LPWSTR text, DWORD length, LPCWSTR language)
{
    return 0;
}
