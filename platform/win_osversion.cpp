/*
 * Emulates loading kernel32 and ntdll and looking up a few version functions in them. Each module
 * handle is the address of a private int, so LoadLibraryW hands out one fixed pseudo handle per
 * library, FreeLibrary accepts only those two, and GetProcAddress tells the libraries apart by
 * comparing against them. Lookups and queries ask the machine's os and os_version facts on every
 * call. A change to the machine's missing exports or version is therefore seen at once.
 */
#include "platform/win_osversion.h"
#include "platform/machine_guard.h"
#include "platform/win_path.h"
#include "platform/win_sysinfo.h"
#include "sim/os.h"
#include "sim/os_version.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The two libraries, told apart by their pseudo handles.
int g_kernel32Tag = 0;
int g_ntdllTag = 0;

HMODULE Kernel32()
{
    return &g_kernel32Tag;
}

HMODULE Ntdll()
{
    return &g_ntdllTag;
}

bool Offered(const char* name)
{
    // A name counts as missing only on an exact, case-sensitive match with an entry of
    // missingExports.
    const auto facts = platform::AskMachine(sim::os_version::Facts(), [] { return sim::os_version::Current(); });
    return std::none_of(facts.missingExports.begin(), facts.missingExports.end(),
                        [&](const std::string& missing) { return missing == name; });
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string_view name(fileName);
    const size_t slash = name.find_last_of(u"\\/");
    // Only the part after the last slash or backslash counts, so
    // "C:\Windows\System32\KERNEL32.DLL" and "kernel32" return the same handle. No reference count
    // is kept.
    if (slash != std::u16string_view::npos) name = name.substr(slash + 1);
    if (platform::EqualNoCase(name, u"kernel32.dll") || platform::EqualNoCase(name, u"kernel32")) return Kernel32();
    if (platform::EqualNoCase(name, u"ntdll.dll") || platform::EqualNoCase(name, u"ntdll")) return Ntdll();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    // Since loading keeps no count, freeing a known handle has nothing to release and any number
    // of calls succeed.
    if (module != Kernel32() && module != Ntdll()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    // A null name falls to the else branch, so it fails with ERROR_INVALID_HANDLE even on a known
    // module. A known module with an unknown or missing name fails with ERROR_PROC_NOT_FOUND.
    if (name != nullptr && module == Kernel32()) {
        if (std::strcmp(name, "GetProductInfo") == 0 && Offered(name)) {
            return reinterpret_cast<FARPROC>(&GetProductInfo);
        }
        if (std::strcmp(name, "GetNativeSystemInfo") == 0 && Offered(name)) {
            return reinterpret_cast<FARPROC>(&GetNativeSystemInfo);
        }
    } else if (name != nullptr && module == Ntdll()) {
        if (std::strcmp(name, "RtlGetNtVersionNumbers") == 0 && Offered(name)) {
            return reinterpret_cast<FARPROC>(&RtlGetNtVersionNumbers);
        }
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL GetProductInfo(DWORD, DWORD, DWORD, DWORD, PDWORD productType)
{
    if (productType == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *productType = platform::AskMachine(static_cast<DWORD>(PRODUCT_UNDEFINED),
                                        [] { return static_cast<DWORD>(sim::os_version::Current().productInfo); });
    return *productType != PRODUCT_UNDEFINED ? TRUE : FALSE;
}

void RtlGetNtVersionNumbers(LPDWORD major, LPDWORD minor, LPDWORD build)
{
    const sim::OsDescription os = platform::AskMachine(sim::OsDescription(), [] { return sim::Os(); });
    if (major != nullptr) *major = os.majorVersion;
    if (minor != nullptr) *minor = os.minorVersion;
    // The low 28 bits keep the build: build 19041 (0x4A61) becomes 0xF0004A61, and any higher bits
    // of the described number are dropped.
    if (build != nullptr) *build = 0xF0000000u | (os.buildNumber & 0x0FFFFFFFu);
}

int GetSystemMetrics(int index)
{
    // Every other index returns 0 without consulting the machine.
    if (index == SM_SERVERR2) {
        return platform::AskMachine(0, [] { return sim::os_version::Current().secondRelease ? 1 : 0; });
    }
    return 0;
}
