/*
 * Carries out the setup API's install calls against the simulated machine. Section installs follow
 * each AddReg reference and write its lines to the registry, and service installs turn AddService
 * lines and their install sections into services and service keys. A device is built in steps, and
 * each step checks the flags the one before it set. SetupDiCreateDeviceInfoW appends a SetEntry
 * with a fresh devInst, and SetupDiRegisterDeviceInfo adds it to the machine. BuildClassDriverList
 * fills classDrivers from the INF at params.DriverPath, EnumClassDriver hands them out, and
 * SetupDiSetSelectedDriverW picks one. SetupDiCallClassInstaller then installs the picked driver,
 * and every exported call runs inside AskMachine.
 */
#include "platform/win_setupinstall.h"
#include "platform/inf_text.h"
#include "platform/machine_guard.h"
#include "platform/setupapi_internal.h"
#include "platform/win_registry.h"
#include "platform/win_service.h"
#include "platform/win_wide.h"
#include "sim/pnp.h"
#include "sim/registry.h"
#include "sim/services.h"
#include "sim/setup_installs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace platform::setupapi;
using platform::inf::EqualNoCase;
using platform::inf::Text;
using platform::text::FromUtf8;
using platform::text::ToUtf8;

namespace {

const platform::inf::Section* FindSection(const platform::inf::Document& document, LPCWSTR name)
{
    // A null section name finds no section, so callers report ERROR_SECTION_NOT_FOUND.
    return name == nullptr ? nullptr : document.Find(Text(name));
}

// A number as INF files write them: decimal, or hexadecimal after "0x".
uint32_t Number(const Text& text)
{
    const std::string narrow = ToUtf8(text);
    // Base 0 lets strtoul read "0x1F" as 31, "12" as 12 and a leading "0" as octal. Text that
    // starts with no digits gives 0.
    return static_cast<uint32_t>(std::strtoul(narrow.c_str(), nullptr, 0));
}

// Abbreviations match without regard to case, and HKR resolves to the caller's relative key. An
// unknown root gives nullptr, which AddRegistryLine turns into ERROR_INVALID_DATA.
HKEY RootOf(const Text& name, HKEY relative)
{
    if (EqualNoCase(name, u"HKR")) return relative;
    if (EqualNoCase(name, u"HKLM")) return HKEY_LOCAL_MACHINE;
    if (EqualNoCase(name, u"HKCU")) return HKEY_CURRENT_USER;
    if (EqualNoCase(name, u"HKCR")) return HKEY_CLASSES_ROOT;
    if (EqualNoCase(name, u"HKU")) return HKEY_USERS;
    return nullptr;
}

// One AddReg line: root, subkey, value name, flags, value.
bool AddRegistryLine(const std::vector<Text>& fields, HKEY relative)
{
    // An empty line writes nothing and counts as success, so the section install goes on.
    if (fields.empty()) return true;
    const HKEY root = RootOf(fields[0], relative);
    if (root == nullptr) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    // Missing trailing fields read as empty text, so a short line still indexes safely.
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : Text(); };
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Creates the subkey or opens it if it exists. On failure this returns false without setting a
    // last error of its own.
    if (RegCreateKeyExW(root, field(1).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
        return false;
    }
    LSTATUS status = ERROR_SUCCESS;
    // A line with only a root and a subkey creates the key and writes no value.
    if (fields.size() > 2) {
        const uint32_t flags = Number(field(3));
        const Text name = field(2);
        // Both bits must be set for a DWORD, which comes from field 4; 0x00010000 alone gives a
        // multi-string, and anything else a string. For example, flags "0x00020000" store field 4
        // as REG_EXPAND_SZ.
        if ((flags & 0x00010001u) == 0x00010001u) {
            const DWORD value = Number(field(4));
            status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        } else if ((flags & 0x00010000u) != 0) {
            Text list;
            // Each field from the fifth on becomes one NUL-terminated string. Fields "a","b" give
            // a\0b\0 and then the final \0, which is 5 characters or 10 bytes.
            for (size_t i = 4; i < fields.size(); ++i) {
                list += fields[i];
                list.push_back(0);
            }
            list.push_back(0);
            status = RegSetValueExW(key, name.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                                    static_cast<DWORD>(list.size() * sizeof(WCHAR)));
        } else {
            const Text value = field(4);
            // The byte count includes the terminating NUL.
            status = RegSetValueExW(key, name.c_str(), 0, (flags & 0x00020000u) != 0 ? REG_EXPAND_SZ : REG_SZ,
                                    reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
        }
    }
    // The key is closed before the status is checked, so it is released on both the success and
    // the failure path.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return false;
    }
    return true;
}

// A fallback table: ClassGuidsFromName uses it only when no device on the machine names the class.
struct StandardClass {
    const char* name;
    const char* guid;
};

const StandardClass kStandardClasses[] = {
    {"SCSIAdapter", "{4d36e97b-e325-11ce-bfc1-08002be10318}"},
    {"System", "{4d36e97d-e325-11ce-bfc1-08002be10318}"},
    {"HDC", "{4d36e96a-e325-11ce-bfc1-08002be10318}"},
    {"DiskDrive", "{4d36e967-e325-11ce-bfc1-08002be10318}"},
    {"Net", "{4d36e972-e325-11ce-bfc1-08002be10318}"},
};

// Produces lowercase braced text of 38 characters plus a NUL, within the 40-byte buffer. This is
// the class GUID form stored in device records.
std::string GuidText(const GUID& guid)
{
    char text[40];
    std::snprintf(text, sizeof(text), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

// The devInst counter is shared by every device set. It is pre-incremented, so the first created
// entry gets 0x40000001.
uint32_t g_nextCreated = 0x40000000u;

} // namespace

namespace platform::setupapi {

BOOL BuildClassDriverList(SetEntry& entry)
{
    // The list is cleared before the file is read, so a failed read leaves it empty.
    entry.classDrivers.clear();
    std::vector<uint8_t> bytes;
    platform::inf::Document document;
    if (!platform::inf::ReadFileBytes(entry.params.DriverPath, bytes) || !document.Parse(bytes)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const platform::inf::Section* manufacturers = document.Find(u"Manufacturer");
    if (manufacturers != nullptr) {
        // The first field of each Manufacturer line names a models section, and each further field
        // is appended as a decoration. "Maker = Models,NTamd64" searches "Models" and
        // "Models.NTamd64".
        for (const auto& maker : manufacturers->lines) {
            if (maker.fields.empty()) continue;
            std::vector<Text> models{maker.fields[0]};
            for (size_t i = 1; i < maker.fields.size(); ++i) models.push_back(maker.fields[0] + u"." + maker.fields[i]);
            for (const Text& name : models) {
                const platform::inf::Section* section = document.Find(name);
                if (section == nullptr) continue;
                for (const auto& line : section->lines) {
                    // A model line needs a key and at least two fields. The entry takes the line's
                    // key, the manufacturer line's key and those first two fields.
                    if (!line.hasKey || line.fields.size() < 2) continue;
                    entry.classDrivers.push_back(
                        {ToUtf8(line.key), ToUtf8(maker.key), ToUtf8(line.fields[0]), ToUtf8(line.fields[1])});
                }
            }
        }
    }
    // Set even when there is no Manufacturer section: the list is then empty, and enumeration
    // fails at index 0.
    entry.driverList = true;
    return TRUE;
}

BOOL EnumClassDriver(SetEntry& entry, DWORD index, PSP_DRVINFO_DATA_W driver)
{
    // Enumeration needs BuildClassDriverList to have succeeded for this entry.
    if (!entry.driverList || index >= entry.classDrivers.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    const ClassDriver& d = entry.classDrivers[index];
    driver->DriverType = SPDIT_CLASSDRIVER;
    // The index goes in the upper 32 bits and devInst in the lower, and SetupDiSetSelectedDriverW
    // unpacks both. Index 2 with devInst 0x40000001 gives 0x0000000240000001.
    driver->Reserved = (static_cast<ULONG_PTR>(index) << 32) | entry.devInst;
    // Text longer than LINE_LEN-1 characters is cut, and the target is always NUL-terminated.
    const auto copy = [](WCHAR* target, const std::string& utf8) {
        const Text text = FromUtf8(utf8);
        const size_t n = std::min<size_t>(text.size(), LINE_LEN - 1);
        std::memcpy(target, text.data(), n * sizeof(WCHAR));
        target[n] = 0;
    };
    copy(driver->Description, d.description);
    copy(driver->MfgName, d.manufacturer);
    copy(driver->ProviderName, d.manufacturer);
    return TRUE;
}

std::vector<std::string> CreatedHardwareIds(const SetEntry& entry)
{
    // Empty until the class installer has run DIF_INSTALLDEVICE on this entry.
    return entry.hardwareIds;
}

} // namespace platform::setupapi

namespace {

BOOL InstallFromInfSection(HINF inf, LPCWSTR section, UINT flags, HKEY relativeKeyRoot)
{
    InfFile* file = InfOf(inf);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // File copying is refused before the section is looked up, so SPINST_FILES fails even for a
    // missing section.
    if ((flags & SPINST_FILES) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    const platform::inf::Section* found = FindSection(file->document, section);
    if (found == nullptr) {
        SetLastError(ERROR_SECTION_NOT_FOUND);
        return FALSE;
    }
    // Only registry directives are applied; the other flags are just recorded. Referenced sections
    // that are missing are skipped. The first failing line stops the install with earlier lines
    // already written and nothing recorded.
    if ((flags & SPINST_REGISTRY) != 0) {
        for (const auto& line : found->lines) {
            if (!line.hasKey || !EqualNoCase(line.key, u"AddReg")) continue;
            for (const Text& name : line.fields) {
                const platform::inf::Section* entries = file->document.Find(name);
                if (entries == nullptr) continue;
                for (const auto& entry : entries->lines) {
                    if (!AddRegistryLine(entry.fields, relativeKeyRoot)) return FALSE;
                }
            }
        }
    }
    // The record keeps the section name as the document spells it, together with the caller's
    // flags.
    sim::setup_installs::RecordSection({"", ToUtf8(found->name), flags});
    return TRUE;
}

} // namespace

namespace {

BOOL InstallServicesFromInfSection(HINF inf, LPCWSTR section)
{
    InfFile* file = InfOf(inf);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const platform::inf::Section* found = FindSection(file->document, section);
    if (found == nullptr) {
        SetLastError(ERROR_SECTION_NOT_FOUND);
        return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    for (const auto& line : found->lines) {
        // In an AddService line the first field is the service name and the third names the
        // install section; the second field is not read.
        if (!line.hasKey || !EqualNoCase(line.key, u"AddService") || line.fields.empty()) continue;
        const std::string name = ToUtf8(line.fields[0]);
        // Without a third field the install section name is empty. An empty DisplayName falls back
        // to the service name.
        const Text install = line.fields.size() > 2 ? line.fields[2] : Text();
        const std::string display = ToUtf8(file->document.Value(install, u"DisplayName"));
        if (!sim::services::Add({name, display.empty() ? name : display})) {
            // An existing service is skipped, and its key is left untouched. Later lines are still
            // processed, and the call fails with ERROR_SERVICE_EXISTS at the end even when other
            // services were added.
            error = ERROR_SERVICE_EXISTS;
            continue;
        }
        const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + name;
        sim::registry::CreateKey(key);
        const struct {
            const char* value;
            const char16_t* line;
        } numbers[] = {{"Type", u"ServiceType"}, {"Start", u"StartType"}, {"ErrorControl", u"ErrorControl"}};
        for (const auto& number : numbers) {
            sim::registry::Value entry;
            entry.name = number.value;
            entry.type = sim::registry::kDword;
            entry.number = Number(file->document.Value(install, number.line));
            sim::registry::SetValue(key, entry);
        }
        sim::registry::Value image;
        image.name = "ImagePath";
        image.type = sim::registry::kExpandString;
        // ImagePath is stored as the INF writes it, typed as an expandable string.
        image.text = ToUtf8(file->document.Value(install, u"ServiceBinary"));
        sim::registry::SetValue(key, image);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

} // namespace

namespace {

BOOL ClassGuidsFromName(LPCWSTR className, LPGUID guids, DWORD size, PDWORD required)
{
    if (className == nullptr || required == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string name = ToUtf8(className);
    std::string found;
    // The first device whose class name matches and has a non-empty GUID wins. The standard table
    // is consulted only when no device matches, so at most one GUID is ever reported.
    for (const auto& device : sim::pnp::Devices()) {
        if (platform::text::EqualNoCase(device.className, name) && !device.classGuid.empty()) {
            found = device.classGuid;
            break;
        }
    }
    for (const StandardClass& standard : kStandardClasses) {
        if (found.empty() && platform::text::EqualNoCase(standard.name, name)) found = standard.guid;
    }
    *required = found.empty() ? 0 : 1;
    // When the buffer is null or has no room, the call fails with ERROR_INSUFFICIENT_BUFFER, but
    // required is already 1 so the caller can retry.
    if (!found.empty() && size >= 1 && guids != nullptr) {
        ParseGuid(found, guids[0]);
    } else if (!found.empty()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

} // namespace

HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND)
{
    auto* set = new DeviceSet;
    // With no class GUID, the set keeps its default class GUID.
    if (classGuid != nullptr) set->classGuid = *classGuid;
    return static_cast<platform::HandleObject*>(set);
}

namespace {

BOOL CreateDeviceInfo(HDEVINFO set, LPCWSTR name, const GUID* classGuid, DWORD flags, PSP_DEVINFO_DATA data)
{
    DeviceSet* object = SetOf(set);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (name == nullptr || name[0] == 0 || classGuid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string instanceId = ToUtf8(name);
    // The name is uppercased, and the numbers from 0000 upward are tried until one is unknown to
    // both the install records and the PnP devices. "mydev" gives "ROOT\MYDEV\0000", or
    // "ROOT\MYDEV\0001" if that is taken.
    if ((flags & DICD_GENERATE_ID) != 0) {
        for (char& c : instanceId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (unsigned n = 0;; ++n) {
            char suffix[8];
            std::snprintf(suffix, sizeof(suffix), "\\%04u", n % 10000);
            const std::string candidate = "ROOT\\" + instanceId + suffix;
            if (!sim::setup_installs::DeviceExists(candidate) && !sim::pnp::FindByInstanceId(candidate)) {
                instanceId = candidate;
                break;
            }
        }
    }
    SetEntry entry;
    entry.devInst = ++g_nextCreated;
    entry.classGuid = *classGuid;
    entry.params.cbSize = sizeof(SP_DEVINSTALL_PARAMS_W);
    // created marks the entry as made here. Registering, selecting a driver and calling the class
    // installer all require it.
    entry.created = true;
    entry.instanceId = instanceId;
    object->entries.push_back(entry);
    if (data != nullptr) {
        // A caller-supplied record must carry cbSize equal to sizeof(SP_DEVINFO_DATA). It then
        // receives the class GUID and the new devInst.
        if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        data->ClassGuid = entry.classGuid;
        data->DevInst = entry.devInst;
        data->Reserved = 0;
    }
    return TRUE;
}

} // namespace

namespace {

BOOL RegisterDeviceInfo(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD flags)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    // An entry can be registered only once, and only if it was created by CreateDeviceInfo.
    if (!entry->created || entry->registered) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Without SPRDI_FIND_DUPS an instance id that already exists is registered anyway.
    if ((flags & SPRDI_FIND_DUPS) != 0 &&
        (sim::setup_installs::DeviceExists(entry->instanceId) || sim::pnp::FindByInstanceId(entry->instanceId))) {
        SetLastError(ERROR_DEVINST_ALREADY_EXISTS);
        return FALSE;
    }
    // The device starts with no hardware ids, an empty INF and section, and false in its last
    // field. The class installer later updates it.
    sim::setup_installs::AddDevice({entry->instanceId, GuidText(entry->classGuid), {}, "", "", false});
    sim::registry::CreateKey("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\" + entry->instanceId);
    entry->registered = true;
    return TRUE;
}

} // namespace

BOOL SetupDiSetSelectedDriverW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_W driver)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    if (!entry->created || driver == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The index and devInst come from the packing done in EnumClassDriver.
    const ULONG_PTR index = driver->Reserved >> 32;
    // The low half must match this entry's devInst, so driver data enumerated for another entry is
    // refused. The index is checked against the current list.
    if ((driver->Reserved & 0xFFFFFFFFu) != entry->devInst || index >= entry->classDrivers.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    entry->selected = static_cast<int>(index);
    return TRUE;
}

namespace {

BOOL CallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    // Only DIF_INSTALLDEVICE is handled, and only for an entry that was both created and
    // registered.
    if (function != DIF_INSTALLDEVICE || !entry->created || !entry->registered) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A negative selected value means no driver has been chosen for this entry.
    if (entry->selected < 0) {
        SetLastError(ERROR_NO_DRIVER_SELECTED);
        return FALSE;
    }
    const ClassDriver& driver = entry->classDrivers[static_cast<size_t>(entry->selected)];
    // The device's hardware ids are replaced by the single id of the selected driver. The record
    // then stores the INF path, the driver's section and true.
    entry->hardwareIds = {driver.hardwareId};
    sim::setup_installs::UpdateDevice({entry->instanceId, GuidText(entry->classGuid), entry->hardwareIds,
                                       ToUtf8(entry->params.DriverPath), driver.section, true});
    return TRUE;
}

} // namespace

// Entry points: a machine that cannot answer fails the call the Windows way.

BOOL SetupInstallFromInfSectionW(HWND, HINF inf, LPCWSTR section, UINT flags, HKEY relativeKeyRoot, LPCWSTR, UINT,
                                 PSP_FILE_CALLBACK_W, PVOID, HDEVINFO, PSP_DEVINFO_DATA)
{
    // AskMachine returns FALSE when the machine cannot answer; otherwise it returns the wrapped
    // call's result.
    return platform::AskMachine(FALSE, [&] { return InstallFromInfSection(inf, section, flags, relativeKeyRoot); });
}

BOOL SetupInstallServicesFromInfSectionW(HINF inf, LPCWSTR section, DWORD)
{
    return platform::AskMachine(FALSE, [&] { return InstallServicesFromInfSection(inf, section); });
}

BOOL SetupDiClassGuidsFromNameW(LPCWSTR className, LPGUID guids, DWORD size, PDWORD required)
{
    return platform::AskMachine(FALSE, [&] { return ClassGuidsFromName(className, guids, size, required); });
}

BOOL SetupDiCreateDeviceInfoW(HDEVINFO set, LPCWSTR name, const GUID* classGuid, LPCWSTR, HWND, DWORD flags,
                              PSP_DEVINFO_DATA data)
{
    return platform::AskMachine(FALSE, [&] { return CreateDeviceInfo(set, name, classGuid, flags, data); });
}

BOOL SetupDiRegisterDeviceInfo(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD flags, PVOID, PVOID, PSP_DEVINFO_DATA)
{
    return platform::AskMachine(FALSE, [&] { return RegisterDeviceInfo(set, data, flags); });
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data)
{
    return platform::AskMachine(FALSE, [&] { return CallClassInstaller(function, set, data); });
}
