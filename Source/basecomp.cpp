/*
 * Reads the component's package definition (a qk*.xml file holding an mvk_package element) and an
 * optional install.xml into fields of CBaseComponent. It answers the host's property queries from
 * those fields and from the package reader, which is kept alive after loading. It also builds a
 * list of present devices keyed by hardware id. Initialize runs first: it reads command-line
 * switches, opens the log and detects a 64-bit OS, then loads both XML files, and enumerates
 * present devices only when hardware ids were read. Cleanup frees the package reader and, when
 * owned, the log.
 */
#include "Source/basecomp.h"
#include "Source/basecomp_log.h"
#include "Source/setuputil.h"

#include <memory>

namespace {

// The text of an element: the value of its first child when that child is
// a text node ("#TEXT" or "#CDATA").
LPCWSTR TextOf(const CMvkXMLNode* element)
{
    // A null element yields null, so callers can pass a FindChild result straight in without
    // checking it first.
    if (element == nullptr) {
        return nullptr;
    }
    const CMvkXMLNode* first = element->GetFirstChild();
    // Only the first child is inspected, so an element whose text comes after another child
    // element reads as null.
    if (first == nullptr || first->GetType() != CMvkXMLNode::kText) {
        return nullptr;
    }
    return first->GetValue();
}

// Copies a text with its NUL when it is shorter than the buffer.
int CopyIfFits(LPCWSTR text, LPWSTR out, DWORD length)
{
    // A null or empty text returns 0 and leaves out untouched, so an empty value counts as absent
    // rather than as a successful empty copy.
    if (text == nullptr || out == nullptr || text[0] == 0) {
        return 0;
    }
    const int n = lstrlenW(text);
    // The text must leave room for its NUL: with length 8, a 7-character text is copied, but an
    // 8-character one returns 0 and nothing is written.
    if (static_cast<DWORD>(n) >= length) {
        return 0;
    }
    lstrcpynW(out, text, n + 1);
    return 1;
}

// Decimal reading: leading white space and a sign, up to the first non-digit.
LONG Decimal(LPCWSTR text)
{
    // A null pointer gives 0, and _wtol also gives 0 for text with no leading digits, so a missing
    // attribute and a value like "abc" both read as zero.
    return text != nullptr ? _wtol(text) : 0;
}

// Pairs an edition keyword from a supported_operating_system entry with the mask stored in
// SupportedOS::editionMask.
struct EditionKeyword {
    LPCWSTR keyword;
    UINT32 mask;
};

// Searched linearly by EditionMask; the keywords are written in lower case because the lookup
// lowercases its input before comparing.
const EditionKeyword kEditions[] = {
    {WIDE(""), 0xFFFF},         {WIDE("srvr"), 0xFF05},    {WIDE("core"), 0xFF0A},   {WIDE("r2"), 0xFF0C},
    {WIDE("r2srvr"), 0xFF04},   {WIDE("r2core"), 0xFF08},  {WIDE("dc"), 0x040F},     {WIDE("dcsrvr"), 0x0405},
    {WIDE("dccore"), 0x040A},   {WIDE("dcr2"), 0x040C},    {WIDE("dcr2srvr"), 0x0404}, {WIDE("dcr2core"), 0x0408},
    {WIDE("sbs"), 0x0205},      {WIDE("sbsr2"), 0x0204},   {WIDE("ebs"), 0x0206},    {WIDE("ebsr2"), 0x0207},
};

// Lowercasing first makes the lookup case-insensitive, so "DCR2" finds the "dcr2" entry.
UINT32 EditionMask(LPCWSTR keyword)
{
    CStr lower(keyword);
    lower.MakeLower();
    for (const EditionKeyword& e : kEditions) {
        if (lower == e.keyword) {
            return e.mask;
        }
    }
    // An unknown keyword gives mask 0. IsOSSupported requires every bit of the current edition to
    // be set in the mask, and every edition it computes is nonzero, so such an entry can never
    // match.
    return 0;
}

} // namespace

// The log is created here, and ownsLog_ starts at 1, so Cleanup deletes it unless a derived class
// clears the flag.
CBaseComponent::CBaseComponent()
{
    // Install tests only this first character to decide whether to launch a command after
    // installing.
    runAfterInstall_[0] = 0;
    runAfterInstallFolder_[0] = 0;
    log_ = new CCmpLog2();
}

CBaseComponent::~CBaseComponent()
{
    // Cleanup is virtual, but a call from the destructor runs only this class's version, because
    // the derived parts are already destroyed by then.
    Cleanup();
}

int CBaseComponent::Initialize()
{
    // Starts as success. Only a failure to read a file that was found sets it to 0; a missing
    // package file or install.xml is logged but still counts as success.
    int result = 1;
    LPCWSTR commandLine = GetCommandLineW();
    // A nonnegative position means the switch appears somewhere in the command line. Verbose mode
    // is set before the log is opened below.
    if (FindTextNoCase(commandLine, WIDE("/verbose_log")) >= 0) {
        log_->EnableVerbose();
    }
    if (FindTextNoCase(commandLine, WIDE("/consoleout")) >= 0) {
        OpenConsoleWindow();
    }
    if (FindTextNoCase(commandLine, WIDE("/no_overwrite")) >= 0) {
        noOverwrite_ = 1;
    }
    log_->Open();
    SETUP_LOG(1, 0, WIDE("Initializing installer DLL\r\n"));
    SETUP_LOG(1, 0, noOverwrite_ != 0 ? WIDE("/no_overwrite DETECTED\r\n") : WIDE("/no_overwrite ABSENT\r\n"));
    SETUP_LOG(1, 0, WIDE("Detecting if 64-bit operating system... \r\n"));
    // Stored once here; GetIs64BitOS returns this cached value rather than asking the system
    // again.
    is64BitOS_ = static_cast<DWORD>(Is64BitOS());

    WCHAR packageFile[MAX_PATH] = {};
    SETUP_LOG(1, 0, WIDE("Locating package definition file %s... "), packageFile);
    // A return of 0 means no qualifying file, and the package stays unread. ReadPackageDefinition
    // uses the opposite convention: it returns 0 on success, so any other value there is treated
    // as failure.
    if (FindPackageDefinitionFile(packageFile, MAX_PATH) == 0) {
        SETUP_LOG(2, 0, WIDE("Failed!\r\n"));
    } else {
        SETUP_LOG(2, 0, WIDE("Done.\r\n"));
        SETUP_LOG(1, 0, WIDE("    - Reading package definition file %s... "), packageFile);
        if (ReadPackageDefinition(packageFile) != 0) {
            SETUP_LOG(2, 0, WIDE("Failed!\r\n"));
            result = 0;
        } else {
            SETUP_LOG(2, 0, WIDE("Done.\r\n"));
        }
    }

    SETUP_LOG(1, 0, WIDE("Checking for install.xml... "));
    WIN32_FIND_DATAW found{};
    // Looked up relative to the current directory, as the qk*.xml search is.
    HANDLE search = FindFirstFileW(WIDE("install.xml"), &found);
    if (search == INVALID_HANDLE_VALUE) {
        SETUP_LOG(2, 0, WIDE("Not found.\r\n"));
    } else {
        FindClose(search);
        // Forces the found name to be terminated before it is logged and passed to ReadInstallXml.
        found.cFileName[MAX_PATH - 1] = 0;
        SETUP_LOG(2, 0, WIDE("Found.\r\n"));
        SETUP_LOG(1, 0, WIDE("    - Reading installer XML %s... "), found.cFileName);
        if (ReadInstallXml(found.cFileName) != 0) {
            SETUP_LOG(2, 0, WIDE("Failed!\r\n"));
            result = 0;
        } else {
            SETUP_LOG(2, 0, WIDE("Done.\r\n"));
        }
    }

    // Devices are enumerated only when hardware ids exist; FindPresentDevice also builds the list
    // on demand later when it is empty.
    if (!hardwareIds_.empty()) {
        SETUP_LOG(1, 0, WIDE("Building PnP device list... "));
        SETUP_LOG(2, 0, BuildPresentDeviceList() != 0 ? WIDE("Done.\r\n") : WIDE("Failed!\r\n"));
    }
    return result;
}

void CBaseComponent::Cleanup()
{
    // The log is deleted only when owned, and the flag is then cleared, so a second Cleanup (an
    // explicit call followed by the destructor's) does nothing more to it.
    if (ownsLog_ != 0) {
        delete log_;
        log_ = nullptr;
        ownsLog_ = 0;
    }
    // Resetting the pointer lets Cleanup run twice and lets a later ReadPackageDefinition create a
    // fresh reader instead of returning 1.
    delete packageReader_;
    packageReader_ = nullptr;
}

int CBaseComponent::Is64BitOS()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // Any platform other than the NT family is reported as 32-bit.
    if (!GetVersionExW(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        return 0;
    }
    SYSTEM_INFO info{};
    // GetNativeSystemInfo reports the machine's real architecture even to a 32-bit process running
    // under WOW64, where GetSystemInfo would report x86.
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        SETUP_LOG(1, 0, WIDE("    - Operating system is not 64-bit but 32-bit.\r\n"));
        return 0;
    case PROCESSOR_ARCHITECTURE_AMD64:
        SETUP_LOG(1, 0, WIDE("    - Operating system is 64-bit x64 based.\r\n"));
        return 1;
    // Only AMD64 counts as 64-bit; any other architecture returns 0 without logging.
    default:
        return 0;
    }
}

// ------------------------------------------------------------- properties

int CBaseComponent::GetProperty(DWORD id, LPVOID out, DWORD length, LPCWSTR language)
{
    // Each id calls a virtual getter, so a derived component can override a single property. The
    // string properties treat out as a WCHAR buffer of length characters. The three flag
    // properties write one INT32, ignore length, and return 0 only for a null out. Unknown ids
    // return 0.
    switch (id) {
    case MVKPROP_NAME:
        SETUP_LOG(1, 0, WIDE("GetProperty(MVKPROP_NAME)\r\n"));
        return GetName(static_cast<LPWSTR>(out), length, language);
    case MVKPROP_DESCRIPTION:
        SETUP_LOG(1, 0, WIDE("GetProperty(MVKPROP_DESCRIPTION)\r\n"));
        return GetDescription(static_cast<LPWSTR>(out), length, language);
    case MVKPROP_VERSIONCURRENT:
        SETUP_LOG(1, 0, WIDE("GetProperty(MVKPROP_VERSIONCURRENT)\r\n"));
        return GetVersionCurrent(static_cast<LPWSTR>(out), length);
    case MVKPROP_VERSIONNEW:
        SETUP_LOG(1, 0, WIDE("GetProperty(MVKPROP_VERSIONNEW)\r\n"));
        return GetVersionNew(static_cast<LPWSTR>(out), length);
    case MVKPROP_INSTALLSTATE:
        SETUP_LOG(1, 0, WIDE("GetProperty(MVKPROP_INSTALLSTATE)\r\n"));
        // The install state is a binary record, not text; GetInstallState sets its layout and
        // minimum size.
        return GetInstallState(out, length, language);
    case MVKPROP_SUPPORTSILENTINSTALL:
        SETUP_LOG(1, 0, WIDE("GetProperty(MVKPROP_SUPPORTSILENTINSTALL)\r\n"));
        if (out == nullptr) return 0;
        *static_cast<INT32*>(out) = SupportsSilentInstall();
        return 1;
    case MVKPROP_SUPPORTSILENTUPDATE:
        SETUP_LOG(1, 0, WIDE("GetProperty(MVKPROP_SUPPORTSILENTUPDATE)\r\n"));
        if (out == nullptr) return 0;
        *static_cast<INT32*>(out) = SupportsSilentUpdate();
        return 1;
    case MVKPROP_SUPPORTDOWNGRADE:
        SETUP_LOG(1, 0, WIDE("GetProperty(MVKPROP_SUPPORTDOWNGRADE)\r\n"));
        if (out == nullptr) return 0;
        *static_cast<INT32*>(out) = SupportsDowngrade();
        return 1;
    default:
        SETUP_LOG(1, 0, WIDE("GetProperty(0x%02X) - unknown type\r\n"), id);
        return 0;
    }
}

// Shared lookup for the localized name and description. It finds mvk_package/element, picks one
// xlate child by language, and copies that child's text into out when it fits.
int CBaseComponent::CopyLocalizedText(LPCWSTR element, LPCWSTR xlate, bool cdata, LPWSTR out, DWORD length,
                                      LPCWSTR language)
{
    // Without a package reader there is nothing to look up.
    if (packageReader_ == nullptr) {
        return 0;
    }
    CMvkXMLNode* package = packageReader_->FindChild(nullptr, WIDE("mvk_package"));
    CMvkXMLNode* parent = packageReader_->FindChild(package, element);
    if (parent == nullptr) {
        return 0;
    }
    // With a language, the xlate child whose lang attribute equals it is taken; without one, the
    // first xlate child is taken. A miss falls back to the child with lang "en", so a request for
    // "de" with only an English entry returns the English text.
    CMvkXMLNode* chosen = language != nullptr ? packageReader_->FindChild(parent, xlate, WIDE("lang"), language)
                                              : packageReader_->FindChild(parent, xlate);
    if (chosen == nullptr) {
        chosen = packageReader_->FindChild(parent, xlate, WIDE("lang"), WIDE("en"));
    }
    if (chosen == nullptr) {
        return 0;
    }
    LPCWSTR text = nullptr;
    // Descriptions come from a child named #CDATA of the chosen node, while names use the first
    // child's text through TextOf.
    if (cdata) {
        text = packageReader_->GetNodeValue(packageReader_->FindChildNamed(chosen, WIDE("#CDATA")));
    } else {
        text = TextOf(chosen);
    }
    // Returns 0 unless the text and its NUL fit in length characters.
    return CopyIfFits(text, out, length);
}

int CBaseComponent::GetName(LPWSTR out, DWORD length, LPCWSTR language)
{
    return CopyLocalizedText(WIDE("name"), WIDE("name_xlate"), false, out, length, language);
}

int CBaseComponent::GetDescription(LPWSTR out, DWORD length, LPCWSTR language)
{
    return CopyLocalizedText(WIDE("description"), WIDE("description_xlate"), true, out, length, language);
}

// Reads the value attribute of mvk_package/version; CompareInstalledVersion also uses this text as
// the package's version.
int CBaseComponent::GetVersionNew(LPWSTR out, DWORD length)
{
    if (packageReader_ == nullptr) {
        return 0;
    }
    CMvkXMLNode* package = packageReader_->FindChild(nullptr, WIDE("mvk_package"));
    CMvkXMLNode* version = packageReader_->FindChild(package, WIDE("version"));
    return CopyIfFits(packageReader_->GetAttribute(version, WIDE("value")), out, length);
}

int CBaseComponent::SupportsSilentInstall()
{
    return static_cast<int>(silentInstallSupported_);
}

int CBaseComponent::SupportsSilentUpdate()
{
    // Reports the same flag as SupportsSilentInstall, so the install_caps silent attribute governs
    // both.
    return static_cast<int>(silentInstallSupported_);
}

int CBaseComponent::SupportsDowngrade()
{
    // The base component always reports downgrades as supported; a derived class can override
    // this.
    return 1;
}

int CBaseComponent::CheckPrerequisites(LPWSTR, DWORD, LPCWSTR)
{
    // The base has no prerequisites: it returns 1 and writes no message.
    return 1;
}

// ---------------------------------------------------------------- setters

void CBaseComponent::SetSilentSupported(int supported)
{
    silentInstallSupported_ = static_cast<DWORD>(supported);
}

// Required space in KiB; 0 turns off the check in IsDiskSpaceAvailable.
void CBaseComponent::SetRequiredDiskSpace(DWORD kib)
{
    requiredDiskSpace_ = kib;
}

void CBaseComponent::SetRebootRequired(int required)
{
    rebootRequired_ = static_cast<DWORD>(required);
}

void CBaseComponent::SetInstalledFilePath(LPCWSTR path)
{
    // Replaces whatever ReadPackageDefinition chose. GetVersionCurrent, CompareInstalledVersion
    // and IsComponentInstalled read this path.
    installedFile_ = path;
}

// Any installType other than kInstallLegacy, kInstallPnP or kInstallVirtual makes Install fail
// with the INF-type message.
void CBaseComponent::SetInfFile(LPCWSTR path, int installType)
{
    infFile_ = path;
    installType_ = installType;
}

void CBaseComponent::AddHardwareId(LPCWSTR id)
{
    // Ids added here are used by IsHardwarePresent, InstallPnP and IsComponentInstalled. They are
    // only matched against the present-device list; adding one does not rebuild that list.
    hardwareIds_.emplace_back(id);
}

void CBaseComponent::AddSupportedOS(const SupportedOS& os)
{
    supportedOSes_.push_back(os);
}

LPCWSTR CBaseComponent::GetInfFile()
{
    return infFile_.c_str();
}

// ------------------------------------------------------- package files

int CBaseComponent::FindPackageDefinitionFile(LPWSTR out, DWORD length)
{
    WIN32_FIND_DATAW found{};
    // Matches are tried in the order the find calls return them. The first file that loads and has
    // an mvk_package element wins, and later matches are ignored.
    HANDLE search = FindFirstFileW(WIDE("qk*.xml"), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int result = 0;
    do {
        found.cFileName[MAX_PATH - 1] = 0;
        // Each candidate is loaded into a throwaway reader only to test it; ReadPackageDefinition
        // loads the chosen file again.
        CMvkXMLReader scratch;
        if (scratch.Load(found.cFileName) != CMvkXMLReader::kLoaded ||
            scratch.FindChild(nullptr, WIDE("mvk_package")) == nullptr) {
            // In a do-while loop, continue jumps to the FindNextFileW condition, so a file that
            // fails the test just moves the search on.
            continue;
        }
        // At most length-1 characters are copied and the rest of out is zero-filled, so the result
        // is always terminated. With length 8, "qkdriver.xml" comes out as "qkdrive".
        if (out != nullptr && length > 0) {
            DWORD i = 0;
            for (; i + 1 < length && found.cFileName[i] != 0; ++i) {
                out[i] = found.cFileName[i];
            }
            for (; i < length; ++i) {
                out[i] = 0;
            }
        }
        result = 1;
        break;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return result;
}

int CBaseComponent::ReadPackageDefinition(LPCWSTR path)
{
    // Return codes: 4 for a missing path, 1 when a reader already exists, Load's own status when
    // loading fails, and 0 otherwise.
    if (path == nullptr || path[0] == 0) {
        return 4;
    }
    // A second call keeps the earlier reader and fields; Cleanup must run before another file can
    // be read.
    if (packageReader_ != nullptr) {
        return 1;
    }
    // The reader is stored before Load and stays in packageReader_ whether or not loading
    // succeeds; Cleanup frees it.
    packageReader_ = new CMvkXMLReader();
    const int loaded = packageReader_->Load(path);
    if (loaded != CMvkXMLReader::kLoaded) {
        // Load's status is passed back unchanged.
        return loaded;
    }
    CMvkXMLReader& reader = *packageReader_;
    CMvkXMLNode* package = reader.FindChild(nullptr, WIDE("mvk_package"));
    if (package == nullptr) {
        // A file without mvk_package returns 0, the same value as success, and sets no fields.
        return 0;
    }

    // 1. Package file name: the file name without its last four characters.
    if (LPCWSTR name = TextOf(reader.FindChild(package, WIDE("filename")))) {
        wcsncpy_s(packageFileName_, 128, name, _TRUNCATE);
        const int n = lstrlenW(packageFileName_);
        // Drops the last four characters: "driver.sys" becomes "driver", and a name shorter than
        // four characters becomes empty. The copy was already cut to 127 characters.
        packageFileName_[n >= 4 ? n - 4 : 0] = 0;
    }

    // 2. Installed file: the first candidate that exists, else the first formed.
    CMvkXMLNode* swKeys = reader.FindChild(package, WIDE("sw_keys"));
    // Kept across entries, so an sw_key without a name attribute reuses the name from the previous
    // entry.
    CStr keyName;
    // Siblings are walked whatever their element name; a sibling without an sw_key child is
    // skipped.
    for (CMvkXMLNode* entry = reader.FindChild(swKeys, WIDE("sw_keys_and")); entry != nullptr;
         entry = entry->GetNextSibling()) {
        CMvkXMLNode* key = reader.FindChild(entry, WIDE("sw_key"));
        if (key == nullptr) {
            continue;
        }
        if (LPCWSTR name = reader.GetAttribute(key, WIDE("name"))) {
            keyName = name;
        }
        LPCWSTR expected = TextOf(reader.FindChild(key, WIDE("sw_key_expectedpath")));
        if (expected == nullptr) {
            continue;
        }
        const int length = lstrlenW(expected);
        WCHAR joined[MAX_PATH] = {};
        // Joins folder and name with exactly one backslash: "%ProgramFiles%\Tool" plus "app.exe"
        // gives "%ProgramFiles%\Tool\app.exe", and a folder that already ends in a backslash gets
        // no second one. The result is cut at MAX_PATH-1 characters.
        _snwprintf_s(joined, MAX_PATH, _TRUNCATE,
                     length > 0 && expected[length - 1] == WIDE('\\') ? WIDE("%s%s") : WIDE("%s\\%s"), expected,
                     keyName.c_str());
        WCHAR candidate[MAX_PATH] = {};
        // ExpandEnvironmentStringsW returns the size it needs, including the NUL. A return of 0 or
        // more than MAX_PATH falls back to the unexpanded path.
        const DWORD expanded = ExpandEnvironmentStringsW(joined, candidate, MAX_PATH);
        if (expanded == 0 || expanded > MAX_PATH) {
            lstrcpynW(candidate, joined, MAX_PATH);
        }
        // The first candidate formed becomes the default even if no such file exists, but only
        // when installedFile_ was still empty. A candidate that exists replaces it and ends the
        // search.
        if (installedFile_.empty()) {
            installedFile_ = candidate;
        }
        if (FileExists(candidate) != 0) {
            installedFile_ = candidate;
            break;
        }
    }

    // 3. Installation capabilities.
    CMvkXMLNode* install = reader.FindChild(reader.FindChild(package, WIDE("installation")), WIDE("install"));
    // Compared with "yes" ignoring case; any other value, such as "true", sets 0. An absent
    // attribute keeps the current value (silent starts at 1, reboot at 0).
    if (LPCWSTR silent = reader.GetAttribute(reader.FindChild(install, WIDE("install_caps")), WIDE("silent"))) {
        silentInstallSupported_ = _wcsicmp(silent, WIDE("yes")) == 0 ? 1 : 0;
    }
    if (LPCWSTR reboot = reader.GetAttribute(reader.FindChild(install, WIDE("reboot_required")), WIDE("value"))) {
        rebootRequired_ = _wcsicmp(reboot, WIDE("yes")) == 0 ? 1 : 0;
    }

    // 4. Disk space.
    CMvkXMLNode* prerequisites = reader.FindChild(package, WIDE("prerequisites"));
    if (CMvkXMLNode* disk = reader.FindChild(prerequisites, WIDE("required_diskspace"))) {
        // A missing size_kb reads as 0, which turns the disk-space check off; a negative number
        // wraps to a very large DWORD.
        requiredDiskSpace_ = static_cast<DWORD>(Decimal(reader.GetAttribute(disk, WIDE("size_kb"))));
    }

    // 5. Supported devices.
    CMvkXMLNode* devices = reader.FindChild(prerequisites, WIDE("supported_devices"));
    for (CMvkXMLNode* group = reader.FindChild(devices, WIDE("supported_devices_and")); group != nullptr;
         group = group->GetNextSibling()) {
        // Unlike the sw_keys loop, siblings with any other element name are skipped here.
        if (lstrcmpW(group->GetName(), WIDE("supported_devices_and")) != 0) {
            continue;
        }
        // Only the first supported_device in each group is read.
        CMvkXMLNode* device = reader.FindChild(group, WIDE("supported_device"));
        LPCWSTR type = reader.GetAttribute(device, WIDE("type"));
        if (type == nullptr) {
            continue;
        }
        if (_wcsicmp(type, WIDE("pci")) == 0) {
            CStr hex;
            // The ven, dev, subven and subdev texts are joined in that order, and a missing part
            // is simply left out; the joined hex is then turned into one PCI hardware id.
            for (LPCWSTR part : {WIDE("ven"), WIDE("dev"), WIDE("subven"), WIDE("subdev")}) {
                if (LPCWSTR text =
                        TextOf(reader.FindChild(device, WIDE("supported_device_data"), WIDE("name"), part))) {
                    hex += text;
                }
            }
            hardwareIds_.push_back(MakePciHardwareId(hex.c_str()));
        } else if (_wcsicmp(type, WIDE("scsi")) == 0 || _wcsicmp(type, WIDE("pnp")) == 0) {
            // For scsi and pnp devices, only the first supported_device_data child is used, and
            // only when its name attribute is "id" (ignoring case). Its text is stored unchanged:
            // scsi ids go to scsiDeviceIds_ and pnp ids to hardwareIds_. Other device types are
            // ignored.
            CMvkXMLNode* data = reader.FindChild(device, WIDE("supported_device_data"));
            LPCWSTR name = reader.GetAttribute(data, WIDE("name"));
            LPCWSTR text = TextOf(data);
            if (name != nullptr && _wcsicmp(name, WIDE("id")) == 0 && text != nullptr) {
                (_wcsicmp(type, WIDE("scsi")) == 0 ? scsiDeviceIds_ : hardwareIds_).emplace_back(text);
            }
        }
    }

    // 6. Supported operating systems.
    CMvkXMLNode* systems = reader.FindChild(prerequisites, WIDE("supported_operating_systems"));
    // Each entry starts from the SupportedOS defaults, so a missing major, minor, sr, edition,
    // minimumbuild or maximumbuild attribute leaves that IsOSSupported test passing for any
    // running system.
    for (CMvkXMLNode* entry = reader.FindChildNamed(systems, WIDE("supported_operating_system")); entry != nullptr;
         entry = reader.FindNextSiblingNamed(entry, WIDE("supported_operating_system"))) {
        SupportedOS os;
        if (LPCWSTR platform = reader.GetAttribute(entry, WIDE("platform"))) {
            wcsncpy_s(os.platform, 64, platform, _TRUNCATE);
        }
        if (LPCWSTR v = reader.GetAttribute(entry, WIDE("major"))) os.major = Decimal(v);
        if (LPCWSTR v = reader.GetAttribute(entry, WIDE("minor"))) os.minor = Decimal(v);
        if (LPCWSTR v = reader.GetAttribute(entry, WIDE("sr"))) os.servicePack = Decimal(v);
        if (LPCWSTR v = reader.GetAttribute(entry, WIDE("edition"))) os.editionMask = EditionMask(v);
        if (LPCWSTR v = reader.GetAttribute(entry, WIDE("minimumbuild"))) os.minimumBuild = static_cast<UINT32>(Decimal(v));
        if (LPCWSTR v = reader.GetAttribute(entry, WIDE("maximumbuild"))) os.maximumBuild = static_cast<UINT32>(Decimal(v));
        supportedOSes_.push_back(os);
    }
    // Success; Initialize treats 0 as done.
    return 0;
}

int CBaseComponent::ReadInstallXml(LPCWSTR path)
{
    if (path == nullptr || path[0] == 0) {
        return 4;
    }
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(&version);
    // The INF element is chosen by OS major version: 4 reads inf_file_nt4, 5 reads inf_file_nt5,
    // and anything else reads inf_file. A missing version-specific element falls back to inf_file
    // below.
    LPCWSTR infElement = version.dwMajorVersion == 4   ? WIDE("inf_file_nt4")
                         : version.dwMajorVersion == 5 ? WIDE("inf_file_nt5")
                                                       : WIDE("inf_file");
    // Unlike the package reader, this one is local, so every value needed later is copied into
    // fields before it is destroyed.
    CMvkXMLReader reader;
    const int loaded = reader.Load(path);
    if (loaded != CMvkXMLReader::kLoaded) {
        return loaded;
    }
    CMvkXMLNode* install = reader.FindChild(nullptr, WIDE("mvk_install"));
    if (install == nullptr) {
        return 0;
    }
    CMvkXMLNode* information = reader.FindChild(install, WIDE("inf_information"));
    CMvkXMLNode* inf = reader.FindChild(information, infElement);
    if (inf == nullptr) {
        inf = reader.FindChild(information, WIDE("inf_file"));
    }
    if (inf != nullptr) {
        if (LPCWSTR v = reader.GetAttribute(inf, WIDE("filename"))) infFile_ = v;
        if (LPCWSTR v = reader.GetAttribute(inf, WIDE("type"))) {
            // Matched ignoring case; an unrecognised value leaves installType_ unchanged, which is
            // kInstallNone unless it was set earlier.
            if (_wcsicmp(v, WIDE("LEGACY")) == 0) installType_ = kInstallLegacy;
            else if (_wcsicmp(v, WIDE("PNP")) == 0) installType_ = kInstallPnP;
            else if (_wcsicmp(v, WIDE("VIRTUAL")) == 0) installType_ = kInstallVirtual;
        }
        if (LPCWSTR v = reader.GetAttribute(inf, WIDE("section"))) infSection_ = v;
        if (LPCWSTR v = reader.GetAttribute(inf, WIDE("service_name"))) serviceName_ = v;
    }
    CMvkXMLNode* shell = reader.FindChild(reader.FindChild(install, WIDE("ShellExecute")), WIDE("ShellExecute_Info"));
    if (shell != nullptr) {
        // Expands environment variables into a MAX_PATH buffer, falling back to the raw value when
        // expansion fails or does not fit. A missing attribute leaves the target untouched, so
        // runAfterInstall_ stays empty and Install runs no command.
        auto expand = [](LPCWSTR value, LPWSTR target) {
            if (value == nullptr) return;
            const DWORD n = ExpandEnvironmentStringsW(value, target, MAX_PATH);
            if (n == 0 || n > MAX_PATH) {
                lstrcpynW(target, value, MAX_PATH);
            }
            target[MAX_PATH - 1] = 0;
        };
        expand(reader.GetAttribute(shell, WIDE("file")), runAfterInstall_);
        expand(reader.GetAttribute(shell, WIDE("DefaultDir")), runAfterInstallFolder_);
    }
    // Also returns 0 when the file has no mvk_install element, in which case no fields are set.
    return 0;
}

// ------------------------------------------------------ present devices

int CBaseComponent::BuildPresentDeviceList()
{
    // Rebuilt from scratch on every call; it returns 1 even when no device yields an id.
    presentDevices_.clear();
    CWin2000DeviceList list;
    list.EnumerateAll();
    for (size_t index = 0; index < list.GetCount(); ++index) {
        // The buffer is parsed as a run of NUL-terminated wide strings that ends at an empty one.
        BYTE buffer[2048] = {};
        DWORD size = sizeof(buffer);
        if (list.GetHardwareIds(index, buffer, &size) == 0) {
            continue;
        }
        const auto* ids = reinterpret_cast<const WCHAR*>(buffer);
        // The size reported back is clamped to the buffer, so at most 1024 characters are parsed
        // even if a larger size is reported.
        const size_t count = std::min<size_t>(size, sizeof(buffer)) / sizeof(WCHAR);
        size_t position = 0;
        bool first = true;
        while (position < count && ids[position] != 0) {
            size_t end = position;
            while (end < count && ids[end] != 0) {
                ++end;
            }
            // Each id runs to the next NUL or to the end of the data, so a last id without a
            // terminator is still taken whole.
            CStr id(std::basic_string<WCHAR>(ids + position, end - position));
            position = end + 1;
            // Ids containing "&REV" or "&CC" are skipped and not stored.
            if (id.find(WIDE("&REV")) != CStr::npos || id.find(WIDE("&CC")) != CStr::npos) {
                first = false;
                continue;
            }
            // The device's first id keeps its case and later ids are uppercased. The flag is
            // cleared even when the first id is skipped, so for ids "x&REV_01", "y" and "z", both
            // "y" and "z" become upper case.
            if (!first) {
                id.MakeUpper();
            }
            first = false;
            // One entry per kept id, each holding a copy of the device record, so a device with
            // three usable ids appears three times.
            presentDevices_.push_back(PresentDevice{*list.GetDevice(index), id});
        }
    }
    return 1;
}

int CBaseComponent::FindPresentDevice(LPCWSTR hardwareId, PresentDevice* entry)
{
    // The list is built here on first use when nothing has filled it yet.
    if (presentDevices_.empty()) {
        BuildPresentDeviceList();
    }
    for (const PresentDevice& device : presentDevices_) {
        // On the first matching entry, a copy goes into entry when entry is not null, and 1 is
        // returned; no match returns 0.
        if (device.hardwareId.CompareNoCase(hardwareId) == 0) {
            if (entry != nullptr) {
                *entry = device;
            }
            return 1;
        }
    }
    return 0;
}
