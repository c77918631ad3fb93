/*
 * Answers the system information, version, directory, firmware table and sockets host-name calls
 * from the simulated machine's OS description. Version and directory lookups go through AskMachine
 * so that a broken description fails the Windows way. Socket calls need a prior WSAStartup,
 * counted in g_socketStarts, and keep their error per thread. gethostbyname returns a record that
 * stays valid only until the same thread calls it again.
 */
#include "platform/machine_guard.h"
#include "platform/win_sysinfo.h"
#include "platform/win_codepage.h"
#include "platform/win_socket.h"
#include "sim/machine.h"
#include "sim/os.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>

namespace {

void FillSystemInfo(LPSYSTEM_INFO info)
{
    if (info == nullptr) {
        return;
    }
    const sim::OsDescription os = sim::Os();
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = os.processorArchitecture;
    info->dwPageSize = os.pageSize;
    // The application address range is fixed; only the fields listed above come from the
    // description.
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(0x7FFFFFFEFFFFull));
    const DWORD count = os.processorCount;
    // A count of 4 gives 0xF. Counts of 64 or more set every bit, because shifting by 64 is not
    // defined.
    info->dwActiveProcessorMask = count >= 64 ? ~0ull : ((1ull << count) - 1);
    info->dwNumberOfProcessors = count;
    // Any architecture not listed is reported as PROCESSOR_ARM.
    switch (os.processorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        info->dwProcessorType = PROCESSOR_AMD_X8664;
        break;
    case PROCESSOR_ARCHITECTURE_INTEL:
        info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
        break;
    case PROCESSOR_ARCHITECTURE_IA64:
        info->dwProcessorType = PROCESSOR_INTEL_IA64;
        break;
    default:
        info->dwProcessorType = PROCESSOR_ARM;
        break;
    }
    info->dwAllocationGranularity = os.allocationGranularity;
    info->wProcessorLevel = os.processorLevel;
    info->wProcessorRevision = os.processorRevision;
}

// On success the copy returns the length without the NUL, and otherwise the size needed including
// it. For "C:\Windows" (10 characters), size 5 returns 11 and copies nothing, while size 11 copies
// and returns 10.
template <typename Char>
UINT CopyOut(const std::basic_string<Char>& text, Char* buffer, UINT size)
{
    if (buffer == nullptr || text.size() + 1 > size) {
        return static_cast<UINT>(text.size() + 1);
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    buffer[text.size()] = 0;
    return static_cast<UINT>(text.size());
}

std::u16string WindowsDirectory()
{
    return platform::AnsiToUtf16(sim::Os().windowsDirectory);
}

std::u16string SystemDirectory()
{
    std::u16string folder = WindowsDirectory();
    // A backslash is added only when missing, so "C:\Windows" and "C:\Windows\" both give
    // "C:\Windows\system32".
    if (!folder.empty() && folder.back() != '\\') {
        folder += u'\\';
    }
    return folder + u"system32";
}

// ---- sockets --------------------------------------------------------------

std::atomic<int> g_socketStarts{0};
thread_local int t_socketError = 0;

// The record's pointers refer into itself, so gethostbyname sets them again on each call. One copy
// exists per thread, and the next call on that thread overwrites it.
struct HostRecord {
    std::string name;
    char* aliases[1] = {nullptr};
    char address[4] = {static_cast<char>(192), 0, 2, 10};
    char* addresses[2] = {nullptr, nullptr};
    hostent entry{};
};

thread_local HostRecord t_host;

} // namespace

void GetSystemInfo(LPSYSTEM_INFO info)
{
    FillSystemInfo(info);
}

void GetNativeSystemInfo(LPSYSTEM_INFO info)
{
    FillSystemInfo(info);
}

static BOOL GetVersionExWAnswered(LPOSVERSIONINFOW info)
{
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    // Only the plain and the extended record sizes are accepted.
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const sim::OsDescription os = sim::Os();
    info->dwMajorVersion = os.majorVersion;
    info->dwMinorVersion = os.minorVersion;
    info->dwBuildNumber = os.buildNumber;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    const std::u16string csd = platform::AnsiToUtf16(os.csdVersion);
    // At most 127 characters are copied, so the memset above leaves a terminating NUL.
    std::memcpy(info->szCSDVersion, csd.data(), std::min<std::size_t>(csd.size(), 127) * sizeof(WCHAR));
    // The extended fields are written only when the caller's size says the record is the extended
    // one.
    if (size == sizeof(OSVERSIONINFOEXW)) {
        auto* extended = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
        extended->wServicePackMajor = os.servicePackMajor;
        extended->wServicePackMinor = os.servicePackMinor;
        extended->wSuiteMask = os.suiteMask;
        extended->wProductType = os.productType;
        extended->wReserved = 0;
    }
    return TRUE;
}

static UINT GetWindowsDirectoryWAnswered(LPWSTR buffer, UINT size)
{
    return CopyOut(WindowsDirectory(), buffer, size);
}

static UINT GetWindowsDirectoryAAnswered(LPSTR buffer, UINT size)
{
    return CopyOut(platform::Utf16ToAnsi(WindowsDirectory()), buffer, size);
}

static UINT GetSystemDirectoryWAnswered(LPWSTR buffer, UINT size)
{
    return CopyOut(SystemDirectory(), buffer, size);
}

static UINT GetSystemDirectoryAAnswered(LPSTR buffer, UINT size)
{
    return CopyOut(platform::Utf16ToAnsi(SystemDirectory()), buffer, size);
}

int WSAStartup(WORD versionRequested, LPWSADATA data)
{
    if (data == nullptr) {
        return WSAEFAULT;
    }
    const BYTE major = LOBYTE(versionRequested);
    const BYTE minor = HIBYTE(versionRequested);
    *data = WSADATA{};
    data->wHighVersion = MAKEWORD(2, 2);
    // Versions below 1.1 fail, yet still report 2.2. Requests above 2.2 are capped at 2.2 and
    // others are echoed, so MAKEWORD(2,0) gives wVersion 2.0.
    if (major < 1 || (major == 1 && minor < 1)) {
        data->wVersion = MAKEWORD(2, 2);
        return WSAVERNOTSUPPORTED;
    }
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    g_socketStarts.fetch_add(1);
    return 0;
}

int WSACleanup()
{
    // The compare-exchange loop lowers the count without ever taking it below zero, even when
    // threads race. Cleaning up with no start outstanding fails with WSANOTINITIALISED.
    int count = g_socketStarts.load();
    while (count > 0) {
        if (g_socketStarts.compare_exchange_weak(count, count - 1)) {
            return 0;
        }
    }
    t_socketError = WSANOTINITIALISED;
    return SOCKET_ERROR;
}

int WSAGetLastError()
{
    return t_socketError;
}

int gethostname(char* name, int length)
{
    if (g_socketStarts.load() <= 0) {
        t_socketError = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    const std::string host = sim::Os().hostName;
    // The name must fit with its NUL: a 5-character host needs a length of at least 6.
    if (name == nullptr || length < 0 || host.size() + 1 > static_cast<std::size_t>(length)) {
        t_socketError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    std::memcpy(name, host.c_str(), host.size() + 1);
    return 0;
}

extern "C" int gethostname(char* name, std::size_t length) noexcept
{
    try {
        // Lengths beyond INT_MAX are clamped, and any exception becomes WSAEFAULT instead of
        // escaping this noexcept function.
        return gethostname(name, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length));
    } catch (...) {
        t_socketError = WSAEFAULT;
        return SOCKET_ERROR;
    }
}

hostent* gethostbyname(const char* name)
{
    if (g_socketStarts.load() <= 0) {
        t_socketError = WSANOTINITIALISED;
        return nullptr;
    }
    const sim::OsDescription os = sim::Os();
    // Both the machine's host name and "localhost" match without regard to case; the answer still
    // carries the machine's host name.
    if (name == nullptr || !os.hostLookup ||
        (strcasecmp(name, os.hostName.c_str()) != 0 && strcasecmp(name, "localhost") != 0)) {
        t_socketError = WSAHOST_NOT_FOUND;
        return nullptr;
    }
    HostRecord& record = t_host;
    record.name = os.hostName;
    record.addresses[0] = record.address;
    record.entry.h_name = record.name.data();
    record.entry.h_aliases = record.aliases;
    record.entry.h_addrtype = AF_INET;
    record.entry.h_length = 4;
    record.entry.h_addr_list = record.addresses;
    return &record.entry;
}

// The entry points: a call the simulated machine cannot answer (a broken
// description) fails the Windows way instead of throwing (machine_guard.h).

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    // Each entry point returns its failure value, FALSE or 0, when the machine cannot answer.
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return GetVersionExWAnswered(info);
    });
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return platform::AskMachine<UINT>(0, [&]() -> UINT {
        return GetWindowsDirectoryWAnswered(buffer, size);
    });
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    return platform::AskMachine<UINT>(0, [&]() -> UINT {
        return GetWindowsDirectoryAAnswered(buffer, size);
    });
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    return platform::AskMachine<UINT>(0, [&]() -> UINT {
        return GetSystemDirectoryWAnswered(buffer, size);
    });
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    return platform::AskMachine<UINT>(0, [&]() -> UINT {
        return GetSystemDirectoryAAnswered(buffer, size);
    });
}

UINT GetSystemFirmwareTable(DWORD provider, DWORD, PVOID buffer, DWORD size)
{
    constexpr DWORD kRawSmbios = 0x52534D42; // 'RSMB'
    return platform::AskMachine<UINT>(0, [&]() -> UINT {
        if (provider != kRawSmbios) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return 0;
        }
        const std::vector<uint8_t>& table = sim::Machine::Current().SmbiosTable();
        if (table.empty()) {
            SetLastError(ERROR_NOT_FOUND);
            return 0;
        }
        // A null or short buffer returns the needed size without copying and without setting an
        // error. A full copy returns that same size.
        if (buffer == nullptr || size < table.size()) {
            return static_cast<UINT>(table.size());
        }
        std::memcpy(buffer, table.data(), table.size());
        return static_cast<UINT>(table.size());
    });
}
