// The Windows build of platform/windows.h: the system's own headers, and the
// few names the code uses that the user-mode headers of mingw-w64 do not
// declare (the miniport requests, a product-type query, a driver flag) or
// declare in a way that collides with the code's own names.
#pragma once

#ifndef _WIN32
#error "platform/win_native.h is the Windows build's; include platform/windows.h"
#endif

// Sockets first: <windows.h> would pull in the old socket header.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <devpropdef.h>
#include <devpkey.h>
#include <devguid.h>
#include <newdev.h>
#include <shellapi.h>
#include <ntddstor.h>
#include <wbemidl.h>
#include <oleauto.h>
#include <io.h>
#include <fcntl.h>
#include <share.h>
#include <process.h>

#include <cstddef>
#include <cstdint>

// Wide literal: WCHAR is wchar_t here.
#define WIDE_(x) L##x
#define WIDE(x) WIDE_(x)

// Names of the system's headers that the code uses for names of its own:
// a member (winnt.h) and a variable (objbase.h makes "interface" a keyword).
#undef STATUS_PENDING
#undef interface

// The firmware requests inside IOCTL_SCSI_MINIPORT and the request block.
#include "platform/win_miniport_request.h"

// GetProductInfo, as the code looks it up in kernel32.
typedef BOOL (WINAPI* PGET_PRODUCT_INFO)(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor,
                                          PDWORD productType);

// RtlGetNtVersionNumbers, as the code looks it up in ntdll.
typedef void (WINAPI* PRTL_GET_NT_VERSION_NUMBERS)(LPDWORD major, LPDWORD minor, LPDWORD build);

// A driver node's flag: the driver came with the system.
#ifndef DNF_INBOX_DRIVER
#define DNF_INBOX_DRIVER 0x00100000
#endif

// A device interface's property. Looked up in cfgmgr32 when first called:
// the system's import library has it, but not every cfgmgr32 that answers
// (an emulation's may lack it); without it the call fails as for a missing
// property, with nothing written.
inline CONFIGRET CM_Get_Device_Interface_PropertyW(LPCWSTR interfacePath, const DEVPROPKEY* key,
                                                   DEVPROPTYPE* type, PBYTE buffer, PULONG size, ULONG flags)
{
    using Function = CONFIGRET(WINAPI*)(LPCWSTR, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE, PULONG, ULONG);
    static const Function function = []() -> Function {
        const HMODULE module = GetModuleHandleW(L"cfgmgr32.dll");
        const HMODULE loaded = module != nullptr ? module : LoadLibraryW(L"cfgmgr32.dll");
        if (loaded == nullptr) {
            return nullptr;
        }
        return reinterpret_cast<Function>(
            reinterpret_cast<void*>(GetProcAddress(loaded, "CM_Get_Device_Interface_PropertyW")));
    }();
    if (function == nullptr) {
        return CR_CALL_NOT_IMPLEMENTED;
    }
    return function(interfacePath, key, type, buffer, size, flags);
}

// The layer's thread-termination names. The system's TerminateThread stops
// a thread where it stands, without unwinding: there is no stop point to
// reach and nothing is ever thrown through a thread.
namespace platform {
struct ThreadTerminated {
    DWORD exitCode;
};
inline void TerminationPoint() {}
} // namespace platform
