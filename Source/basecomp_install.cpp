// Driver installation and install-state checks of the base component.
#include "Source/basecomp.h"
#include "Source/basecomp_log.h"
#include "Source/basecomp_messages.h"
#include "Source/fileversion.h"
#include "Source/inf.h"
#include "Source/registrykey.h"
#include "Source/serviceinfo.h"
#include "Source/setuputil.h"
#include "Source/wmiquery.h"

#include <cstring>

namespace {

// The install-state record handed to the host.
const DWORD kMessageChars = 1024;
// A 4-byte INT32 state followed by 1024 wide characters of message: 4 + 2048 = 2052 bytes, the
// minimum length GetInstallState accepts.
const DWORD kInstallStateBytes = 4 + kMessageChars * 2;

enum {
    kStateSame = 1,
    kStateOlder = 2,
    kStateNewer = 3,
    kStateNoHardwareInstalled = 4,
    kStateNotInstalled = 5,
    kStateNothing = 6,
    kStateBlocked = 7,
    kStateUnknown = 8,
};

// The number that starts at the first decimal digit of the text; 0 without one.
int LeadingNumberAfterText(LPCWSTR text)
{
    // Reads only the first run of digits: "Service Pack 2" gives 2 and "SP 10a3" gives 10. The
    // value stops growing once it reaches 100000, so it stays below 1000000.
    int value = 0;
    bool digits = false;
    for (; text != nullptr && *text != 0; ++text) {
        if (*text >= WIDE('0') && *text <= WIDE('9')) {
            digits = true;
            if (value < 100000) value = value * 10 + (*text - WIDE('0'));
        } else if (digits) {
            break;
        }
    }
    return value;
}

// "a.b.c.d" read as four decimal parts (missing parts 0) into version words.
void PackageVersionWords(LPCWSTR text, DWORD* ms, DWORD* ls)
{
    DWORD parts[4] = {};
    int part = 0;
    for (LPCWSTR c = text; *c != 0 && part < 4; ++c) {
        if (*c == WIDE('.')) {
            ++part;
        } else if (*c >= WIDE('0') && *c <= WIDE('9')) {
            parts[part] = parts[part] * 10 + static_cast<DWORD>(*c - WIDE('0'));
        }
    }
    *ms = ((parts[0] & 0xFFFF) << 16) | (parts[1] & 0xFFFF);
    *ls = ((parts[2] & 0xFFFF) << 16) | (parts[3] & 0xFFFF);
}

} // namespace

// Runs the install routine for installType_, then launches any install.xml command, hidden. The
// command runs even when the install step returned 0, and a failed launch replaces the result with
// 0 and the shell-command message.
int CBaseComponent::Install(DWORD a, ULONG_PTR b, LPWSTR message, DWORD length, LPCWSTR language)
{
    SETUP_LOG(4, 0, WIDE("Initiating installation... "));
    int result = 0;
    switch (installType_) {
    case kInstallLegacy:
        SETUP_LOG(0, 0, WIDE("\r\n"));
        SETUP_LOG(2, 0, WIDE("Type=LEGACY\r\n"));
        result = InstallLegacy(a, b, message, length, language);
        break;
    case kInstallPnP:
        SETUP_LOG(0, 0, WIDE("\r\n"));
        SETUP_LOG(2, 0, WIDE("Type=PNP\r\n"));
        result = InstallPnP(a, b, message, length, language);
        break;
    case kInstallVirtual:
        SETUP_LOG(0, 0, WIDE("\r\n"));
        SETUP_LOG(2, 0, WIDE("Type=LEGACY\r\n"));
        result = InstallVirtual(a, b, message, length, language);
        break;
    default:
        CopyMessage(message, length, InstallMessage(SetupMessage::kInfType, language));
        SETUP_LOG(4, 0, WIDE("\r\n"));
        SETUP_LOG(4, 2, WIDE("%s\r\n"), EnglishMessage(SetupMessage::kInfType));
        result = 0;
        break;
    }
    if (runAfterInstall_[0] != 0) {
        SETUP_LOG(1, 0, WIDE("Executing ShellExecute command - open %s... "), runAfterInstall_);
        const HINSTANCE shell = ShellExecuteW(nullptr, WIDE("open"), runAfterInstall_, nullptr,
                                              runAfterInstallFolder_[0] != 0 ? runAfterInstallFolder_ : nullptr,
                                              SW_HIDE);
        // ShellExecuteW signals success with a value above 32; 32 or less is an error code.
        if (reinterpret_cast<ULONG_PTR>(shell) <= 32) {
            CopyMessage(message, length, InstallMessage(SetupMessage::kShellCommand, language));
            SETUP_LOG(2, 0, WIDE("Failed!\r\n"));
            return 0;
        }
        SETUP_LOG(2, 0, WIDE("Done.\r\n"));
    }
    return result;
}

// Returns 0 when the INF cannot be opened or installing fails. It returns 2 when the package or
// the INF install calls for a reboot, and 1 otherwise.
int CBaseComponent::InstallFromInf(int isVirtual)
{
    CInf inf(infFile_.c_str());
    inf.SetVirtualDevice(isVirtual);
    if (!inf.IsOpen()) {
        return 0;
    }
    BOOL reboot = FALSE;
    // With no section from install.xml the whole INF is installed; otherwise only the named
    // section.
    const int done = infSection_.empty() ? inf.InstallAll(&reboot) : inf.InstallSection(infSection_.c_str(), &reboot);
    if (!done) {
        return 0;
    }
    return rebootRequired_ != 0 || reboot ? 2 : 1;
}

int CBaseComponent::InstallLegacy(DWORD, ULONG_PTR, LPWSTR, DWORD, LPCWSTR)
{
    return InstallFromInf(0);
}

int CBaseComponent::InstallVirtual(DWORD, ULONG_PTR, LPWSTR, DWORD, LPCWSTR)
{
    return InstallFromInf(1);
}

int CBaseComponent::InstallPnP(DWORD, ULONG_PTR, LPWSTR message, DWORD length, LPCWSTR language)
{
    if (hardwareIds_.empty()) {
        CopyMessage(message, length, InstallMessage(SetupMessage::kNoDevicesSpecified, language));
        SETUP_LOG(4, 0, WIDE("%s\r\n"), InstallMessage(SetupMessage::kNoDevicesSpecified, language));
        return 0;
    }
    CWin2000PnPDriver driver(infFile_.c_str(), 1);
    int skipped = 0;
    // Ids with no present device are skipped; each remaining id is handed to the driver updater.
    for (const CStr& id : hardwareIds_) {
        PresentDevice entry;
        if (!FindPresentDevice(id.c_str(), &entry)) {
            continue;
        }
        // With /no_overwrite, a device already running a non-inbox driver is left alone unless
        // that driver's INF names the same service as ours, ignoring case. Skipping one sets
        // skipped, which is passed to UpdateDrivers.
        if (noOverwrite_ && entry.device.hDevInfo != nullptr && !entry.device.HasDriverFlag(DNF_INBOX_DRIVER)) {
            WCHAR ours[257] = {};
            WCHAR theirs[257] = {};
            CInf own(infFile_.c_str());
            own.GetServiceName(nullptr, ours, 256);
            CInf installed(entry.device.drvInfoDetail.InfFileName);
            installed.GetServiceName(nullptr, theirs, 256);
            if (CStr(ours).CompareNoCase(theirs) != 0) {
                skipped = 1;
                continue;
            }
        }
        driver.AddHardwareId(id.c_str());
    }
    // Only kDone succeeds: 2 when the package or the updater needs a reboot, else 1. Every other
    // outcome returns 0, and two of them write a message.
    switch (driver.UpdateDrivers(noOverwrite_, skipped)) {
    case CWin2000PnPDriver::kDone:
        return rebootRequired_ != 0 || driver.GetRebootNeeded() != 0 ? 2 : 1;
    case CWin2000PnPDriver::kNothingToDo:
        CopyMessage(message, length, InstallMessage(SetupMessage::kNoDevicesToInstall, language));
        return 0;
    case CWin2000PnPDriver::kUpdateFailed:
        CopyMessage(message, length, InstallMessage(SetupMessage::kDeviceFailure, language));
        return 0;
    default:
        return 0;
    }
}

// Fails when installedFile_ has no version data, or when the version text and its NUL do not fit
// in length characters.
int CBaseComponent::GetVersionCurrent(LPWSTR out, DWORD length)
{
    const CFileVersion version(installedFile_.c_str());
    if (!version.HasData()) {
        return 0;
    }
    const CStr text = version.GetFileVersionText();
    if (out == nullptr || text.empty() || text.size() >= length) {
        return 0;
    }
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return 1;
}

// OS support and disk space are checked first, and either failure blocks at once. Otherwise every
// check runs and is logged, and the state is chosen in this priority: no hardware, unmet
// prerequisites, marked for removal, not installed, then the version comparison. Unmet
// dependencies finally override that choice with kStateNothing.
int CBaseComponent::GetInstallState(LPVOID record, DWORD length, LPCWSTR language)
{
    // Returns 1 whenever the record is written, whatever the state; only a null or too-short
    // record returns 0.
    if (record == nullptr || length < kInstallStateBytes) {
        return 0;
    }
    INT32 state = kStateUnknown;
    WCHAR message[kMessageChars] = {};
    // The whole message buffer is copied, zero padding included, so the host receives a terminated
    // message.
    auto finish = [&](INT32 code) {
        std::memcpy(record, &code, sizeof(code));
        std::memcpy(static_cast<BYTE*>(record) + sizeof(code), message, sizeof(message));
        return 1;
    };
    auto yesNo = [](int answer) { return answer ? WIDE("Yes") : WIDE("No"); };

    const int os = IsOSSupported();
    SETUP_LOG(3, 0, WIDE("    - Is operating system supported...%s\r\n"), yesNo(os));
    if (!os) {
        CopyMessage(message, kMessageChars, DirectMessage(SetupMessage::kOsNotSupported, language));
        return finish(kStateBlocked);
    }
    const int space = IsDiskSpaceAvailable(nullptr);
    SETUP_LOG(3, 0, WIDE("    - Is necessary disk space available...%s\r\n"), yesNo(space));
    if (!space) {
        CopyMessage(message, kMessageChars, DirectMessage(SetupMessage::kDiskSpace, language));
        return finish(kStateBlocked);
    }
    const int hardware = IsHardwarePresent();
    SETUP_LOG(3, 0, WIDE("    - Is hardware present...%s\r\n"), yesNo(hardware));
    const int installed = IsComponentInstalled();
    SETUP_LOG(3, 0, WIDE("    - Is component already installed...%s\r\n"), yesNo(installed));
    const int removal = IsMarkedForRemoval();
    SETUP_LOG(3, 0, WIDE("    - Is component marked for removal...%s\r\n"), yesNo(removal));
    const int version = CompareInstalledVersion();
    static const LPCWSTR kVersionStatus[] = {WIDE("Older"), WIDE("Same"), WIDE("Newer")};
    // CompareInstalledVersion returns 0 for older, 1 for same and 2 for newer; other values are
    // not logged.
    if (version >= 0 && version <= 2) {
        SETUP_LOG(3, 0, WIDE("    - Installed component version status...%s\r\n"), kVersionStatus[version]);
    }
    WCHAR prerequisites[4096] = {};
    const int prerequisitesMet = CheckPrerequisites(prerequisites, 4096, language);
    SETUP_LOG(3, 0, WIDE("    - Checking dependency list..."));
    WCHAR dependencies[4096] = {};
    const int dependenciesMet = CheckDependencies(dependencies, 4096, language);
    SETUP_LOG(4, 0, dependenciesMet ? WIDE("Done.\r\n\r\n") : WIDE("Failed!\r\n\r\n"));

    // Example: hardware present, prerequisites met, not marked, installed, and version 1 gives
    // kStateSame. A version outside 0 to 2 leaves the state at kStateUnknown.
    if (!hardware) {
        state = installed ? kStateNoHardwareInstalled : kStateNothing;
    } else if (!prerequisitesMet) {
        if (prerequisites[0] != 0) {
            CopyMessage(message, kMessageChars, prerequisites);
        }
        state = kStateBlocked;
        // A removal mark replaces the prerequisite message; the state is blocked either way.
        if (removal) {
            CopyMessage(message, kMessageChars, DirectMessage(SetupMessage::kMarkedForRemoval, language));
        }
    } else if (removal) {
        state = kStateBlocked;
        CopyMessage(message, kMessageChars, DirectMessage(SetupMessage::kMarkedForRemoval, language));
    } else if (!installed) {
        state = kStateNotInstalled;
    } else if (version == 0) {
        state = kStateOlder;
    } else if (version == 1) {
        state = kStateSame;
    } else if (version == 2) {
        state = kStateNewer;
    }
    // Overrides any state chosen above, blocked included, and a non-empty dependency message
    // replaces any earlier one.
    if (!dependenciesMet) {
        state = kStateNothing;
        if (dependencies[0] != 0) {
            CopyMessage(message, kMessageChars, dependencies);
        }
    }
    return finish(state);
}

// With no entries, every OS passes. Otherwise it gathers architecture, service pack, edition and
// build number, and accepts the first entry that passes every test.
int CBaseComponent::IsOSSupported()
{
    if (supportedOSes_.empty()) {
        SETUP_LOG(1, 0, WIDE("IsOSSupported: No supported_operating_system entries in package definition\r\n"));
        return 1;
    }
    SETUP_LOG(1, 0, WIDE("IsOSSupported: Calling GetVersionEx\r\n"));
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version));
    // Terminates the service-pack text before its first number is read.
    version.szCSDVersion[127] = 0;
    const int servicePack = LeadingNumberAfterText(version.szCSDVersion);
    SETUP_LOG(1, 0, WIDE("IsOSSupported: GetVersionEx returned %d.%d Service Pack %d build %u\r\n"),
              static_cast<int>(version.dwMajorVersion), static_cast<int>(version.dwMinorVersion), servicePack,
              version.dwBuildNumber);

    WCHAR path[MAX_PATH + 16] = {};
    const UINT folder = GetSystemDirectoryW(path, MAX_PATH);
    HMODULE kernel = nullptr;
    if (folder > 0 && folder < MAX_PATH) {
        // Appends "\kernel32.dll" (13 characters plus NUL, 14 in all) after the system folder; the
        // 16 extra characters in path leave room even when folder is just under MAX_PATH.
        std::memcpy(path + folder, WIDE("\\kernel32.dll"), 14 * sizeof(WCHAR));
        kernel = LoadLibraryW(path);
    }
    if (kernel == nullptr) {
        SETUP_LOG(1, 0, WIDE("IsOSSupported: LoadLibrary Call for kernel32.dll - fails\r\n"));
        // If kernel32 cannot be loaded, the OS is reported as unsupported.
        return 0;
    }

    // Only NT on AMD64 ("nt_x86-64") or Intel ("nt") sets a platform name for the entry comparison
    // below.
    LPCWSTR platform = WIDE("");
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        SYSTEM_INFO info{};
        GetNativeSystemInfo(&info);
        if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
            platform = WIDE("nt_x86-64");
            SETUP_LOG(1, 0, WIDE("IsOSSupported: sysinfo.wProcessorArchitecture: (nt_x86-64) PROCESSOR_ARCHITECTURE_AMD64\r\n"));
        } else if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL) {
            platform = WIDE("nt");
            SETUP_LOG(1, 0, WIDE("IsOSSupported: sysinfo.wProcessorArchitecture: (nt) PROCESSOR_ARCHITECTURE_INTEL\r\n"));
        } else {
            SETUP_LOG(1, 0, WIDE("IsOSSupported: sysinfo.wProcessorArchitecture: (NULL) %d\r\n"),
                      static_cast<int>(info.wProcessorArchitecture));
        }
    } else {
        SETUP_LOG(1, 0, WIDE("IsOSSupported: sysinfo.wProcessorArchitecture (NULL), osvi.dwPlatformId is not "
                             "VER_PLATFORM_WIN32_NT\r\n"));
    }

    DWORD product = 0;
    // GetProductInfo is looked up at run time and only for major versions above 5. Without it,
    // product stays 0 and the default edition branch is taken.
    const FARPROC productInfo = version.dwMajorVersion > 5 ? GetProcAddress(kernel, "GetProductInfo") : nullptr;
    if (productInfo != nullptr) {
        reinterpret_cast<PGET_PRODUCT_INFO>(reinterpret_cast<void*>(productInfo))(
            version.dwMajorVersion, version.dwMinorVersion, static_cast<DWORD>(servicePack), 0, &product);
        SETUP_LOG(1, 0, WIDE("IsOSSupported: GetProductInfo returned dwEdition (0x%X)\r\n"), product);
    }

    const bool secondRelease = GetSystemMetrics(SM_SERVERR2) != 0;
    DWORD edition = 0;
    // The edition depends on the product type and on the SM_SERVERR2 metric. Any product not
    // listed, including 0 when GetProductInfo was not called, takes the last branch.
    switch (product) {
    case PRODUCT_DATACENTER_SERVER: edition = secondRelease ? 0x0404 : 0x0405; break;
    case PRODUCT_SMALLBUSINESS_SERVER:
    case PRODUCT_SMALLBUSINESS_SERVER_PREMIUM: edition = secondRelease ? 0x0204 : 0x0205; break;
    case PRODUCT_DATACENTER_SERVER_CORE: edition = secondRelease ? 0x0408 : 0x040A; break;
    case PRODUCT_STANDARD_SERVER_CORE:
    case PRODUCT_ENTERPRISE_SERVER_CORE: edition = secondRelease ? 0x0108 : 0x0102; break;
    default: edition = secondRelease ? 0xFF04 : 0xFF05; break;
    }
    SETUP_LOG(1, 0, WIDE("IsOSSupported: GetWindowsEditionFromSystemValue returned Current.nEdition (0x%X)\r\n"), edition);

    // When RtlGetNtVersionNumbers is found, its major and minor replace the GetVersionEx values,
    // and its build is masked to the low 28 bits. Without it, build stays 0.
    DWORD major = version.dwMajorVersion;
    DWORD minor = version.dwMinorVersion;
    DWORD build = 0;
    HMODULE runtime = LoadLibraryW(WIDE("ntdll.dll"));
    const FARPROC numbers = runtime != nullptr ? GetProcAddress(runtime, "RtlGetNtVersionNumbers") : nullptr;
    if (numbers != nullptr) {
        reinterpret_cast<PRTL_GET_NT_VERSION_NUMBERS>(reinterpret_cast<void*>(numbers))(&major, &minor, &build);
        build &= 0x0FFFFFFF;
    }
    if (runtime != nullptr) {
        FreeLibrary(runtime);
    }
    osMajor_ = static_cast<int>(major);
    osMinor_ = static_cast<int>(minor);
    osBuild_ = static_cast<int>(build);
    SETUP_LOG(1, 0, WIDE("IsOSSupported: Runtime library returned %d.%d build %u\r\n"), static_cast<int>(major),
              static_cast<int>(minor), build);
    SETUP_LOG(1, 0, WIDE("IsOSSupported: Current OS major %d minor %d SP %d edition 0x%X build %u\r\n"),
              static_cast<int>(major), static_cast<int>(minor), servicePack, edition, build);

    int supported = 0;
    for (size_t index = 0; index < supportedOSes_.size() && !supported; ++index) {
        const SupportedOS& entry = supportedOSes_[index];
        if (CStr(entry.platform).CompareNoCase(platform) != 0) {
            SETUP_LOG(1, 0, WIDE("IsOSSupported: Supported OS entry %d wrong architecture\r\n"), static_cast<int>(index));
            continue;
        }
        SETUP_LOG(1, 0, WIDE("IsOSSupported: Supported OS entry %d major %d minor %d SP %d edition 0x%X build %u to %u\r\n"),
                  static_cast<int>(index), entry.major, entry.minor, entry.servicePack, entry.editionMask,
                  entry.minimumBuild, entry.maximumBuild);
        // A major mismatch skips the entry at once; the other tests all run and log before the
        // entry is judged.
        if (entry.major != -1 && entry.major != static_cast<int>(major)) {
            SETUP_LOG(1, 0, WIDE("IsOSSupported: Major version does not match\r\n"));
            continue;
        }
        bool match = true;
        if (entry.minor != -1 && entry.minor != static_cast<int>(minor)) {
            SETUP_LOG(1, 0, WIDE("IsOSSupported: Minor version does not match\r\n"));
            match = false;
        }
        // A minimum: an entry with 2 accepts an installed SP 2 or 3 but not SP 1.
        if (entry.servicePack != -1 && entry.servicePack > servicePack) {
            SETUP_LOG(1, 0, WIDE("IsOSSupported: Service Pack newer than installed Service Pack\r\n"));
            match = false;
        }
        // Every bit of edition must be in the mask. Mask 0xFF05 matches edition 0x0405 (the AND
        // gives 0x0405) and edition 0xFF04 (0xFF04), while mask 0x0405 with edition 0xFF05 gives
        // 0x0405 and fails.
        if ((entry.editionMask & edition) != edition) {
            SETUP_LOG(1, 0, WIDE("IsOSSupported: Edition does not match\r\n"));
            match = false;
        }
        // Both ends of the range are inclusive.
        if (build < entry.minimumBuild || build > entry.maximumBuild) {
            SETUP_LOG(1, 0, WIDE("IsOSSupported: Build number out of range\r\n"));
            match = false;
        }
        if (match) {
            SETUP_LOG(1, 0, WIDE("IsOSSupported: Match found\r\n"));
            supported = 1;
        }
    }
    // Releases the kernel32 reference taken above; every path that loaded it reaches this line.
    FreeLibrary(kernel);
    return supported;
}

int CBaseComponent::IsDiskSpaceAvailable(LPCWSTR folder)
{
    if (requiredDiskSpace_ == 0) {
        return 1;
    }
    // Free bytes shifted right by 10 give whole KiB, so 5000 free bytes count as 4 KiB.
    // GetInstallState passes a null folder.
    const ULONGLONG freeKiB = GetFreeDiskSpace(folder) >> 10;
    return freeKiB >= requiredDiskSpace_ ? 1 : 0;
}

int CBaseComponent::IsHardwarePresent()
{
    // With no listed ids, the component needs no hardware, so it counts as present.
    if (hardwareIds_.empty()) {
        return 1;
    }
    for (const CStr& id : hardwareIds_) {
        if (FindPresentDevice(id.c_str(), nullptr) != 0) {
            return 1;
        }
    }
    return 0;
}

// Without a readable INF, or without a service name, installed means the installed file exists.
// With a service, the service must exist and be neither disabled nor marked for deletion, the INF
// must declare a class and class GUID, and the type must be PnP. When hardware ids are listed, the
// service's Enum key is then checked against the present devices.
int CBaseComponent::IsComponentInstalled()
{
    CInf inf(infFile_.c_str());
    if (!inf.IsOpen()) {
        return FileExists(installedFile_.c_str());
    }
    WCHAR service[MAX_PATH + 1] = {};
    // A service_name from install.xml takes precedence over the one the INF names.
    if (!serviceName_.empty()) {
        FormatText(service, MAX_PATH + 1, WIDE("%s"), serviceName_.c_str());
    } else {
        inf.GetServiceName(nullptr, service, MAX_PATH);
    }
    if (service[0] == 0) {
        return FileExists(installedFile_.c_str());
    }
    CServiceInfo info(service);
    if (!info.ServiceExists() || info.IsServiceDisabled() || info.IsServiceMarkedForDeletion() ||
        inf.GetClass() == nullptr || inf.GetClassGuid() == nullptr || installType_ != kInstallPnP) {
        return 0;
    }
    if (hardwareIds_.empty()) {
        return 1;
    }
    WCHAR path[MAX_PATH * 2];
    FormatText(path, MAX_PATH * 2, WIDE("SYSTEM\\CurrentControlSet\\Services\\%s\\Enum"), service);
    CRegistryKey key(path);
    key.SetAccessMask(KEY_READ);
    DWORD count = 0;
    if (!key.ReadDword(WIDE("Count"), &count)) {
        return 0;
    }
    CStr first;
    // A single Enum entry whose value contains "LEGACY_" counts as not installed.
    if (count == 1 && key.ReadString(WIDE("0"), &first) && first.find(CStr(WIDE("LEGACY_"))) != CStr::npos) {
        return 0;
    }
    DWORD present = 0;
    for (const CStr& id : hardwareIds_) {
        present += FindPresentDevice(id.c_str(), nullptr) != 0 ? 1 : 0;
    }
    // Example: two listed ids with one present, and Count 1, gives installed; Count 0 with one
    // present gives not installed.
    return count >= present ? 1 : 0;
}

int CBaseComponent::IsMarkedForRemoval()
{
    CInf inf(infFile_.c_str());
    WCHAR service[MAX_PATH + 1] = {};
    // Uses only the INF's service name, not service_name from install.xml; no INF or no service
    // name means not marked.
    if (!inf.IsOpen() || !inf.GetServiceName(nullptr, service, MAX_PATH) || service[0] == 0) {
        return 0;
    }
    CServiceInfo info(service);
    return info.IsServiceMarkedForDeletion();
}

// Returns 1 for the same version, 2 when the installed file is newer, and 0 when it is older. It
// also returns 0 when the file has no version data or the package has no version.
int CBaseComponent::CompareInstalledVersion()
{
    const CFileVersion installed(installedFile_.c_str());
    WCHAR text[256] = {};
    // 255 characters plus the NUL fill the 256-character buffer.
    if (!installed.HasData() || !GetVersionNew(text, 255)) {
        return 0;
    }
    DWORD ms = 0;
    DWORD ls = 0;
    PackageVersionWords(text, &ms, &ls);
    // Only the file-version words are filled in; the comparisons below are made against this
    // constructed version.
    const CFileVersion package(0, 0, ms, ls, 0, 0, nullptr, 0, 0);
    if (installed.IsSameVersion(package)) {
        return 1;
    }
    return installed.IsNewerThan(package) ? 2 : 0;
}

// Without a loadable dependency.xml, dependencies count as met. With one, they are met only if
// some platform element's model attribute matches the computer model the WMI query reports, so an
// empty platform list means not met.
int CBaseComponent::CheckDependencies(LPWSTR message, DWORD length, LPCWSTR)
{
    CWmiQuery query;
    CMvkXMLReader reader;
    int met = 1;
    if (reader.Load(WIDE("dependency.xml")) == CMvkXMLReader::kLoaded) {
        met = 0;
        CMvkXMLNode* platforms = reader.FindChildNamed(
            reader.FindChildNamed(reader.FindChild(nullptr, WIDE("componentdependencies")), WIDE("dependent_hardware")),
            WIDE("platforms"));
        for (CMvkXMLNode* node = reader.FindChildNamed(platforms, WIDE("platform")); node != nullptr && !met;
             node = node->GetNextSibling()) {
            LPCWSTR model = reader.GetAttribute(node, WIDE("model"));
            if (model != nullptr && query.IsComputerModel(model)) {
                met = 1;
            }
        }
    }
    // The outcome is also kept in fields so it can be read after this call.
    dependenciesExamined_ = 1;
    systemModelSupported_ = met;
    if (!met) {
        // The message is in English only; the language argument is not used.
        CopyMessage(message, length, WIDE("System model not supported."));
    }
    return met;
}
