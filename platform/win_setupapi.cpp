/*
 * Answers SetupAPI device, INF, driver-update and private-profile calls from the simulated
 * machine's pnp data and from INF text parsed on demand. A device set is a DeviceSet snapshot of
 * SetEntry records, each holding a devInst, class GUID, install params and a driver-list flag.
 * Each call finds its entry by the caller's DevInst and re-reads the device by devInst, so device
 * changes show through while membership stays fixed. An INF handle wraps a parsed document, and an
 * INFCONTEXT holds section and line indices that LineOf checks on every use.
 * SetupDiBuildDriverInfoList must come before the driver enumeration and detail calls. Every
 * exported function runs its body through AskMachine, which supplies that function's failure
 * value.
 */
#include "platform/machine_guard.h"
#include "platform/win_setupapi.h"
#include "platform/handle_object.h"
#include "platform/setupapi_internal.h"
#include "platform/inf_text.h"
#include "platform/win_registry.h"
#include "platform/win_wide.h"
#include "sim/machine.h"
#include "sim/os.h"
#include "sim/pnp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace platform::setupapi {

// Keeps only the hex digits, so braces and dashes are optional, and requires exactly 32 of them.
// {00112233-4455-6677-8899-AABBCCDDEEFF} gives Data1 0x00112233, Data2 0x4455, Data3 0x6677 and
// Data4 starting 0x88, 0x99, 0xAA. On false, guid is left unchanged.
bool ParseGuid(const std::string& text, GUID& guid)
{
    std::string hex;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
    }
    if (hex.size() != 32) return false;
    auto value = [&](size_t at, size_t digits) { return std::stoull(hex.substr(at, digits), nullptr, 16); };
    guid.Data1 = static_cast<DWORD>(value(0, 8));
    guid.Data2 = static_cast<WORD>(value(8, 4));
    guid.Data3 = static_cast<WORD>(value(12, 4));
    for (size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(value(16 + 2 * i, 2));
    return true;
}

// Null and INVALID_HANDLE_VALUE yield null without setting an error; the callers choose the error.
DeviceSet* SetOf(HDEVINFO set)
{
    if (set == nullptr || set == INVALID_HANDLE_VALUE) return nullptr;
    return platform::ObjectAs<DeviceSet>(set);
}

// Errors are checked in this order: bad set handle, missing record, wrong cbSize, then a DevInst
// that no entry of this set holds. The match uses DevInst alone, and the record's ClassGuid is not
// compared.
SetEntry* EntryOf(HDEVINFO set, const SP_DEVINFO_DATA* data)
{
    DeviceSet* object = SetOf(set);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    for (SetEntry& entry : object->entries) {
        if (entry.devInst == data->DevInst) return &entry;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Null and INVALID_HANDLE_VALUE yield null with no error set.
InfFile* InfOf(const void* inf)
{
    if (inf == nullptr || inf == INVALID_HANDLE_VALUE) return nullptr;
    return platform::ObjectAs<InfFile>(const_cast<void*>(inf));
}

} // namespace platform::setupapi

using namespace platform::setupapi;

namespace {

using platform::inf::Text;
using platform::text::FromUtf8;
using platform::text::ToUtf8;

// ---------------------------------------------------------------- helpers

bool SameGuid(const GUID& a, const GUID& b)
{
    // Compares every byte of the GUIDs, so the same GUID parsed from differently formatted text
    // compares equal.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return platform::text::EqualNoCase(a, b);
}

// A caller's record: present and of the size its cbSize names.
template <typename Record>
bool SizedRecord(const Record* record)
{
    // A null record is reported as ERROR_INVALID_USER_BUFFER, the same as a wrong size.
    if (record == nullptr || record->cbSize != sizeof(Record)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return false;
    }
    return true;
}

// A driver record in either of its sizes: with or without date and version.
bool DriverRecord(const SP_DRVINFO_DATA_V2_W* driver)
{
    // The shorter size ends where DriverDate begins. SetupDiEnumDriverInfoWAnswered checks cbSize
    // again to decide whether it may write the date and version.
    if (driver == nullptr ||
        (driver->cbSize != sizeof(SP_DRVINFO_DATA_V2_W) && driver->cbSize != offsetof(SP_DRVINFO_DATA_V2_W, DriverDate))) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return false;
    }
    return true;
}

// Copies at most capacity - 1 UTF-16 units and always terminates, so capacity must be at least 1.
// Longer text is cut with no error.
void CopyTruncated(WCHAR* target, size_t capacity, const std::string& utf8)
{
    const Text text = FromUtf8(utf8);
    const size_t n = std::min(text.size(), capacity - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), target);
    target[n] = 0;
}

// "a.b.c.d" -> four 16-bit parts packed as Windows keeps a driver version.
DWORDLONG PackedVersion(const std::string& text)
{
    DWORDLONG packed = 0;
    size_t start = 0;
    // Trace: "1.2.3" gives parts 1, 2 and 3, plus 0 for the missing fourth, packed as
    // 0x0001000200030000. A part holding a non-digit counts as 0, as does an empty one such as the
    // middle of "1..2". Parts after the fourth are ignored.
    for (int part = 0; part < 4; ++part) {
        unsigned long value = 0;
        if (start < text.size()) {
            const size_t dot = text.find('.', start);
            const std::string piece = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            // Only the first six digits are parsed, which keeps stoul in range. The value is then
            // masked to 16 bits, so 70000 becomes 4464.
            value = piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos
                        ? 0
                        : std::stoul(piece.substr(0, 6));
            start = dot == std::string::npos ? text.size() : dot + 1;
        }
        // The first part is shifted three more times and ends in the top 16 bits.
        packed = (packed << 16) | (value & 0xFFFF);
    }
    return packed;
}

// "MM/DD/YYYY" -> FILETIME of midnight UTC that day; zero when unreadable.
FILETIME DriverDate(const std::string& text)
{
    unsigned month = 0;
    unsigned day = 0;
    unsigned year = 0;
    FILETIME ft{};
    // Each field is range-checked on its own, so day 31 passes for any month. Years before 1601
    // are refused because FILETIME counts from the start of that year.
    if (std::sscanf(text.c_str(), "%u/%u/%u", &month, &day, &year) != 3 || month < 1 || month > 12 || day < 1 ||
        day > 31 || year < 1601) {
        return ft;
    }
    tm t{};
    t.tm_year = static_cast<int>(year) - 1900;
    t.tm_mon = static_cast<int>(month) - 1;
    t.tm_mday = static_cast<int>(day);
    // timegm reads the fields as UTC and normalises them, so a day past the end of its month rolls
    // into the next month.
    const int64_t seconds = static_cast<int64_t>(timegm(&t));
    // Seconds since 1970 are shifted by the 11644473600 seconds between 1601 and 1970, then
    // counted in 100-nanosecond ticks. The start of 1970 gives 0 + 11644473600 seconds, or
    // 116444736000000000 ticks.
    const uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

// ---------------------------------------------------------- device sets

std::optional<sim::pnp::Device> DeviceOf(const SetEntry& entry)
{
    // A device gone from the simulated machine fails later calls with ERROR_NO_SUCH_DEVINST,
    // though its entry stays in the set.
    auto device = sim::pnp::FindByDevInst(entry.devInst);
    if (!device) SetLastError(ERROR_NO_SUCH_DEVINST);
    return device;
}

// UTF-16 little-endian with a two-byte terminator: "ab" becomes 61 00 62 00 00 00, six bytes.
std::vector<uint8_t> WideBytes(const std::string& utf8)
{
    std::vector<uint8_t> bytes;
    for (WCHAR c : FromUtf8(utf8)) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Each text keeps its own terminator and one more pair ends the list: {"a", "b"} becomes a\0b\0\0,
// ten bytes. An empty text inside the list makes a reader stop there.
std::vector<uint8_t> MultiBytes(const std::vector<std::string>& texts)
{
    std::vector<uint8_t> bytes;
    for (const std::string& text : texts) {
        const auto one = WideBytes(text);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Little-endian: 0x12345678 becomes 78 56 34 12.
std::vector<uint8_t> DwordBytes(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// The driver key of a device: its class GUID and its position in the class.
std::string DriverKey(const sim::pnp::Device& device)
{
    // Counts the devices ahead of this one in Devices() order that share its class, compared
    // without case, and have a driver. With two such devices ahead, the key ends in \0002. The key
    // therefore depends on that order staying the same between calls.
    unsigned index = 0;
    for (const auto& other : sim::pnp::Devices()) {
        if (other.devInst == device.devInst) break;
        if (EqualNoCase(other.classGuid, device.classGuid) && other.driver) ++index;
    }
    char suffix[8];
    // The modulo keeps four digits, so the backslash, the digits and the terminator fit the
    // eight-byte buffer.
    std::snprintf(suffix, sizeof(suffix), "\\%04u", index % 10000);
    return device.classGuid + suffix;
}

// ----------------------------------------------------------------- INFs

const platform::inf::Line* LineOf(const INFCONTEXT* context)
{
    // On every use, checks the handle, the section index and the line index against the document
    // behind CurrentInf; the Inf member is not consulted.
    if (context == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    InfFile* inf = InfOf(context->CurrentInf);
    if (inf == nullptr || context->Section >= inf->document.Sections().size() ||
        context->Line >= inf->document.Sections()[context->Section].lines.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &inf->document.Sections()[context->Section].lines[context->Line];
}

bool DeliverText(const Text& text, LPWSTR buffer, DWORD size, LPDWORD required)
{
    // The count includes the terminator, so "abc" needs 4. It is reported before any failure, so a
    // too-small buffer still tells the caller the size.
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (required != nullptr) *required = needed;
    // A null buffer with size 0 is a size query and succeeds without setting an error. A null
    // buffer with a nonzero size is refused.
    if (buffer == nullptr) {
        if (size != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return true;
    }
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return true;
}

// The section index is not range-checked here. Callers pass one from SectionIndex or from a
// context that LineOf has validated.
bool SearchLine(HINF inf, UINT section, UINT from, LPCWSTR key, PINFCONTEXT context)
{
    InfFile* file = InfOf(inf);
    if (file == nullptr || context == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const auto& lines = file->document.Sections()[section].lines;
    // A null key matches every line, so the search then stops at line from if that line exists.
    for (UINT i = from; i < lines.size(); ++i) {
        if (key == nullptr || platform::inf::EqualNoCase(lines[i].key, Text(key))) {
            // Both Inf and CurrentInf are set to the handle that was searched.
            context->Inf = inf;
            context->CurrentInf = inf;
            context->Section = section;
            context->Line = i;
            return true;
        }
    }
    SetLastError(ERROR_LINE_NOT_FOUND);
    return false;
}

// A null handle or name reports ERROR_INVALID_HANDLE. Otherwise the first section whose name
// matches without case wins.
bool SectionIndex(HINF inf, LPCWSTR section, UINT& index)
{
    InfFile* file = InfOf(inf);
    if (file == nullptr || section == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const auto& sections = file->document.Sections();
    for (UINT i = 0; i < sections.size(); ++i) {
        if (platform::inf::EqualNoCase(sections[i].name, Text(section))) {
            index = i;
            return true;
        }
    }
    SetLastError(ERROR_SECTION_NOT_FOUND);
    return false;
}

// The driver an INF offers for a hardware id: a models line whose device ids
// (fields 2 on) name it.
struct InfDriver {
    // The model line's key, used as the driver description.
    std::string description;
    // The model line's first field, the install section it names.
    std::string section;
};

// Scans every section except Version, Strings and Manufacturer in document order. The first keyed
// line with at least two fields, one of whose later fields equals the id, wins. For PCI\VEN_1, the
// line Widget = Install, PCI\VEN_1 yields description Widget and section Install.
std::optional<InfDriver> FindModel(const platform::inf::Document& document, const std::string& hardwareId)
{
    const Text id = FromUtf8(hardwareId);
    for (const auto& section : document.Sections()) {
        if (platform::inf::EqualNoCase(section.name, u"Version") || platform::inf::EqualNoCase(section.name, u"Strings") ||
            platform::inf::EqualNoCase(section.name, u"Manufacturer")) {
            continue;
        }
        for (const auto& line : section.lines) {
            if (!line.hasKey || line.fields.size() < 2) continue;
            for (size_t i = 1; i < line.fields.size(); ++i) {
                if (platform::inf::EqualNoCase(line.fields[i], id)) {
                    return InfDriver{ToUtf8(line.key), ToUtf8(line.fields[0])};
                }
            }
        }
    }
    return std::nullopt;
}

// Returns false for a null name, an unreadable file or text the parser rejects, and the profile
// calls treat all three alike.
bool ReadProfile(LPCWSTR fileName, platform::inf::Document& document)
{
    std::vector<uint8_t> bytes;
    if (fileName == nullptr || !platform::inf::ReadFileBytes(fileName, bytes)) {
        return false;
    }
    return document.Parse(bytes);
}

// Copies a list of texts as NUL-separated entries ended by an empty one,
// cut to the buffer as the profile functions do.
DWORD DeliverList(const std::vector<Text>& items, LPWSTR buffer, DWORD size)
{
    // Trace: {"ab", "c"} in 10 units gives ab\0c\0\0 and returns 5, the count without the final
    // terminator. An item that does not fit is cut and the buffer ends in two terminators:
    // {"abcd"} in 5 units gives abc\0\0 and returns 3, which is size - 2.
    if (buffer == nullptr || size == 0) return 0;
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    DWORD used = 0;
    for (const Text& item : items) {
        // Comparing against size - 1 keeps the last unit free for the list's closing terminator.
        if (used + item.size() + 1 > size - 1) {
            const DWORD room = size - 2 - used;
            std::copy(item.begin(), item.begin() + room, buffer + used);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        std::copy(item.begin(), item.end(), buffer + used);
        used += static_cast<DWORD>(item.size());
        buffer[used++] = 0;
    }
    buffer[used] = 0;
    return used;
}

} // namespace

// ---------------------------------------------------------------- devices

static HDEVINFO SetupDiGetClassDevsWAnswered(const GUID* classGuid, LPCWSTR enumerator, HWND, DWORD flags)
{
    // A null class GUID is allowed only together with DIGCF_ALLCLASSES.
    if (classGuid == nullptr && (flags & DIGCF_ALLCLASSES) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // An empty enumerator filters nothing.
    const std::string prefix = ToUtf8(enumerator);
    auto* set = new DeviceSet;
    // Membership is fixed now: devices added or removed later do not change the set's entries.
    for (const auto& device : sim::pnp::Devices()) {
        if ((flags & DIGCF_PRESENT) != 0 && !device.present) continue;
        GUID deviceClass{};
        // If the class text does not parse, deviceClass stays value-initialised, and that is what
        // the entry reports.
        ParseGuid(device.classGuid, deviceClass);
        if ((flags & DIGCF_DEVICEINTERFACE) != 0) {
            // In interface mode the GUID names an interface class. A device is kept when any of
            // its interfaces parses to it, unless DIGCF_ALLCLASSES is also set.
            if (classGuid != nullptr && (flags & DIGCF_ALLCLASSES) == 0) {
                const bool has = std::any_of(device.interfaces.begin(), device.interfaces.end(), [&](const auto& i) {
                    GUID g{};
                    return ParseGuid(i.guid, g) && SameGuid(g, *classGuid);
                });
                if (!has) continue;
            }
            // In interface mode the enumerator is compared with the whole instance ID, not its
            // first segment.
            if (!prefix.empty() && !EqualNoCase(device.instanceId, prefix)) continue;
        } else {
            if ((flags & DIGCF_ALLCLASSES) == 0 && !SameGuid(deviceClass, *classGuid)) continue;
            if (!prefix.empty()) {
                // Only the segment before the first backslash is compared: PCI\VEN_1\3 gives PCI.
                const std::string head = device.instanceId.substr(0, device.instanceId.find('\\'));
                if (!EqualNoCase(head, prefix)) continue;
            }
        }
        SetEntry entry;
        entry.devInst = device.devInst;
        entry.classGuid = deviceClass;
        // Only cbSize is set here, so SetupDiGetDeviceInstallParamsW returns a correctly sized
        // record even before any Set call.
        entry.params.cbSize = sizeof(SP_DEVINSTALL_PARAMS_W);
        set->entries.push_back(entry);
    }
    // The returned handle owns the set until SetupDiDestroyDeviceInfoList releases it.
    return static_cast<platform::HandleObject*>(set);
}

static BOOL SetupDiEnumDeviceInfoAnswered(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data)
{
    DeviceSet* object = SetOf(set);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!SizedRecord(data)) {
        return FALSE;
    }
    // Indexes follow the order in which entries were added. ERROR_NO_MORE_ITEMS past the end is
    // how callers stop their loop.
    if (index >= object->entries.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->ClassGuid = object->entries[index].classGuid;
    data->DevInst = object->entries[index].devInst;
    data->Reserved = 0;
    return TRUE;
}

static BOOL SetupDiDestroyDeviceInfoListAnswered(HDEVINFO set)
{
    DeviceSet* object = SetOf(set);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Release();
    return TRUE;
}

static BOOL SetupDiGetDeviceRegistryPropertyWAnswered(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                       PBYTE buffer, DWORD size, PDWORD required)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    std::optional<sim::pnp::Device> device;
    // An entry marked created is answered from CreatedHardwareIds alone; the rest of its device is
    // default-constructed.
    if (entry->created) {
        device.emplace();
        device->hardwareIds = CreatedHardwareIds(*entry);
    } else {
        device = DeviceOf(*entry);
    }
    if (!device) return FALSE;
    std::vector<uint8_t> bytes;
    DWORD valueType = REG_SZ;
    // An empty text leaves bytes empty, which the check below reports as an absent property.
    auto text = [&](const std::string& value) {
        if (!value.empty()) bytes = WideBytes(value);
    };
    // A number's type is reported as DWORD even when the value is absent.
    auto number = [&](const std::optional<uint32_t>& value) {
        valueType = REG_DWORD;
        if (value) bytes = DwordBytes(*value);
    };
    switch (property) {
    case SPDRP_DEVICEDESC: text(device->description); break;
    case SPDRP_HARDWAREID:
        valueType = REG_MULTI_SZ;
        if (!device->hardwareIds.empty()) bytes = MultiBytes(device->hardwareIds);
        break;
    case SPDRP_COMPATIBLEIDS:
        valueType = REG_MULTI_SZ;
        if (!device->compatibleIds.empty()) bytes = MultiBytes(device->compatibleIds);
        break;
    case SPDRP_SERVICE: text(device->service); break;
    case SPDRP_CLASS: text(device->className); break;
    case SPDRP_CLASSGUID: text(device->classGuid); break;
    case SPDRP_DRIVER:
        // A driver key exists only for a device that has both a driver and a class GUID.
        if (device->driver && !device->classGuid.empty()) text(DriverKey(*device));
        break;
    case SPDRP_MFG: text(device->manufacturer); break;
    case SPDRP_FRIENDLYNAME: text(device->friendlyName); break;
    case SPDRP_LOCATION_INFORMATION: text(device->location); break;
    case SPDRP_UI_NUMBER: number(device->uiNumber); break;
    case SPDRP_BUSNUMBER: number(device->busNumber); break;
    case SPDRP_ADDRESS: number(device->address); break;
    default: SetLastError(ERROR_INVALID_REG_PROPERTY); return FALSE;
    }
    // An absent or empty property fails with ERROR_INVALID_DATA before type and required are
    // written.
    if (bytes.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (type != nullptr) *type = valueType;
    // required is written before the size check so a size query learns it. A description "ab"
    // needs 6 bytes, and size 4 fails with ERROR_INSUFFICIENT_BUFFER.
    if (required != nullptr) *required = static_cast<DWORD>(bytes.size());
    if (buffer == nullptr || size < bytes.size()) {
        // A null buffer with size 0 is a size query and gets ERROR_INSUFFICIENT_BUFFER. A null
        // buffer with a nonzero size is an invalid parameter.
        SetLastError(buffer == nullptr && size != 0 ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    return TRUE;
}

static BOOL SetupDiGetDeviceInstanceIdWAnswered(HDEVINFO set, PSP_DEVINFO_DATA data, LPWSTR buffer, DWORD size, PDWORD required)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    // The instance ID is read from the simulated device by devInst, not stored in the entry.
    const auto device = DeviceOf(*entry);
    if (!device) return FALSE;
    return DeliverText(FromUtf8(device->instanceId), buffer, size, required) ? TRUE : FALSE;
}

static BOOL SetupDiGetDeviceInstallParamsWAnswered(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W params)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    if (!SizedRecord(params)) {
        return FALSE;
    }
    *params = entry->params;
    // The caller's record receives the entry's stored params whole, including its cbSize.
    return TRUE;
}

static BOOL SetupDiSetDeviceInstallParamsWAnswered(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W params)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    if (!SizedRecord(params)) {
        return FALSE;
    }
    entry->params = *params;
    // The stored copy is forced to end within DriverPath, even when the caller filled all MAX_PATH
    // units.
    entry->params.DriverPath[MAX_PATH - 1] = 0;
    return TRUE;
}

static BOOL SetupDiBuildDriverInfoListAnswered(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    // Compatible and class driver lists are treated alike.
    if (driverType != SPDIT_COMPATDRIVER && driverType != SPDIT_CLASSDRIVER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (entry->created) {
        // Created entries build their list through BuildClassDriverList. For other devices the
        // list is only the current driver, so building just sets the flag.
        return BuildClassDriverList(*entry);
    }
    entry->driverList = true;
    return TRUE;
}

static BOOL SetupDiEnumDriverInfoWAnswered(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType, DWORD index,
                            PSP_DRVINFO_DATA_W driver)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    if (!DriverRecord(driver)) {
        return FALSE;
    }
    if (driverType != SPDIT_COMPATDRIVER && driverType != SPDIT_CLASSDRIVER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (entry->created) {
        return EnumClassDriver(*entry, index, driver);
    }
    const auto device = DeviceOf(*entry);
    if (!device) return FALSE;
    // The list holds at most the device's current driver, and only after
    // SetupDiBuildDriverInfoList, so 0 is the only valid index.
    if (!entry->driverList || !device->driver || index != 0) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    const sim::pnp::Driver& d = *device->driver;
    driver->DriverType = driverType;
    // Reserved carries the devInst so DriverOf can later tell that a record handed back came from
    // this entry.
    driver->Reserved = entry->devInst;
    CopyTruncated(driver->Description, LINE_LEN, d.description);
    CopyTruncated(driver->MfgName, LINE_LEN, d.manufacturer);
    CopyTruncated(driver->ProviderName, LINE_LEN, d.provider);
    // Date and version are written only into a full-size record, because a short record ends
    // before those members.
    if (driver->cbSize == sizeof(SP_DRVINFO_DATA_V2_W)) {
        driver->DriverDate = DriverDate(d.date);
        driver->DriverVersion = PackedVersion(d.version);
    }
    return TRUE;
}

// Checks a driver record handed back by the caller against the device.
static const sim::pnp::Driver* DriverOf(SetEntry* entry, PSP_DRVINFO_DATA_W driver, std::optional<sim::pnp::Device>& device)
{
    if (!DriverRecord(driver)) {
        return nullptr;
    }
    device = DeviceOf(*entry);
    if (!device) return nullptr;
    if (!entry->driverList || !device->driver || driver->Reserved != entry->devInst) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &*device->driver;
}

static BOOL SetupDiGetDriverInstallParamsWAnswered(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_W driver,
                                    PSP_DRVINSTALL_PARAMS params)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    if (!SizedRecord(params)) {
        return FALSE;
    }
    std::optional<sim::pnp::Device> device;
    const sim::pnp::Driver* d = DriverOf(entry, driver, device);
    if (d == nullptr) return FALSE;
    // Rank and flags come straight from the simulated driver, and the other members are zeroed.
    params->Rank = d->rank;
    params->Flags = d->flags;
    params->PrivateData = 0;
    params->Reserved = 0;
    return TRUE;
}

static BOOL SetupDiGetDriverInfoDetailWAnswered(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_W driver,
                                 PSP_DRVINFO_DETAIL_DATA_W detail, DWORD size, PDWORD required)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    std::optional<sim::pnp::Device> device;
    const sim::pnp::Driver* d = DriverOf(entry, driver, device);
    if (d == nullptr) return FALSE;
    // Hardware id list: the id the driver matched, then the device's
    // compatible ids, each terminated, the list ended by an empty text.
    Text ids;
    // The matched id is the driver's matchingId, or the device's first hardware id when matchingId
    // is empty.
    const Text matching = FromUtf8(d->matchingId.empty() && !device->hardwareIds.empty() ? device->hardwareIds.front()
                                                                                        : d->matchingId);
    ids += matching;
    ids.push_back(0);
    for (const auto& compatible : device->compatibleIds) {
        ids += FromUtf8(compatible);
        ids.push_back(0);
    }
    ids.push_back(0);
    // The size is the fixed part up to HardwareID plus two bytes per unit. For matching X and
    // compatible {Y}, the list X\0Y\0\0 has 5 units, so needed is that offset plus 10.
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DRVINFO_DETAIL_DATA_W, HardwareID) + ids.size() * sizeof(WCHAR));
    if (required != nullptr) *required = needed;
    // A null detail with size 0 is a size query.
    if (detail == nullptr) {
        SetLastError(size == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The buffer must hold the whole fixed structure even when the list would fit in less.
    if (detail->cbSize != sizeof(SP_DRVINFO_DETAIL_DATA_W) || size < sizeof(SP_DRVINFO_DETAIL_DATA_W)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    detail->InfDate = DriverDate(d->date);
    detail->Reserved = 0;
    CopyTruncated(detail->SectionName, LINE_LEN, d->section);
    CopyTruncated(detail->InfFileName, MAX_PATH, sim::Os().windowsDirectory + "\\INF\\" + d->inf);
    CopyTruncated(detail->DrvDescription, LINE_LEN, d->description);
    // Offset and length are in characters from the start of HardwareID. With X\0Y\0\0, the
    // compatible ids start at 2 and take 3 units: Y\0 and the closing terminator. Both are 0 when
    // the device has none.
    detail->CompatIDsOffset = device->compatibleIds.empty() ? 0 : static_cast<DWORD>(matching.size() + 1);
    detail->CompatIDsLength =
        device->compatibleIds.empty() ? 0 : static_cast<DWORD>(ids.size() - matching.size() - 1);
    // When the list does not fit, the fixed members are still filled, HardwareID is left empty and
    // required gives the size.
    if (size < needed) {
        detail->HardwareID[0] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(ids.begin(), ids.end(), detail->HardwareID);
    return TRUE;
}

static BOOL SetupDiDestroyDriverInfoListAnswered(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD)
{
    SetEntry* entry = EntryOf(set, data);
    if (entry == nullptr) return FALSE;
    // Only the flag is cleared, so later driver calls see no list until it is built again.
    entry->driverList = false;
    return TRUE;
}

// -------------------------------------------------------------------- INF

static HINF SetupOpenInfFileWAnswered(LPCWSTR fileName, LPCWSTR infClass, DWORD infStyle, PUINT errorLine)
{
    // Cleared first, so errorLine is 0 on every failure except a parse error.
    if (errorLine != nullptr) *errorLine = 0;
    std::vector<uint8_t> bytes;
    if (fileName == nullptr || !platform::inf::ReadFileBytes(fileName, bytes)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto* file = new InfFile;
    unsigned line = 0;
    // A parse failure reports the parser's line through errorLine and releases the object so that
    // no handle is left behind.
    if (!file->document.Parse(bytes, &line)) {
        if (errorLine != nullptr) *errorLine = line;
        file->Release();
        SetLastError(static_cast<DWORD>(0xE0000001)); // a section header that is not closed
        return INVALID_HANDLE_VALUE;
    }
    // With INF_STYLE_WIN4, the Version signature must be one of the three accepted texts, compared
    // without case.
    if ((infStyle & INF_STYLE_WIN4) != 0) {
        const Text signature = file->document.Value(u"Version", u"Signature");
        if (!platform::inf::EqualNoCase(signature, u"$Windows NT$") &&
            !platform::inf::EqualNoCase(signature, u"$Chicago$") &&
            !platform::inf::EqualNoCase(signature, u"$Windows 95$")) {
            file->Release();
            SetLastError(ERROR_WRONG_INF_STYLE);
            return INVALID_HANDLE_VALUE;
        }
    }
    // A class filter is compared with the Version section's Class value, without case.
    if (infClass != nullptr && !platform::inf::EqualNoCase(file->document.Value(u"Version", u"Class"), Text(infClass))) {
        file->Release();
        SetLastError(static_cast<DWORD>(0xE0000201)); // class mismatch
        return INVALID_HANDLE_VALUE;
    }
    return static_cast<platform::HandleObject*>(file);
}

void SetupCloseInfFile(HINF inf)
{
    // An invalid handle is ignored and no error is set.
    if (InfFile* file = InfOf(inf)) {
        file->Release();
    }
}

static LONG SetupGetLineCountWAnswered(HINF inf, LPCWSTR section)
{
    UINT index = 0;
    // -1 reports either a bad handle or a missing section.
    if (!SectionIndex(inf, section, index)) return -1;
    return static_cast<LONG>(InfOf(inf)->document.Sections()[index].lines.size());
}

static BOOL SetupFindFirstLineWAnswered(HINF inf, LPCWSTR section, LPCWSTR key, PINFCONTEXT context)
{
    UINT index = 0;
    if (!SectionIndex(inf, section, index)) {
        // A missing section is reported as ERROR_LINE_NOT_FOUND, while a bad handle keeps
        // ERROR_INVALID_HANDLE.
        if (GetLastError() == ERROR_SECTION_NOT_FOUND) SetLastError(ERROR_LINE_NOT_FOUND);
        return FALSE;
    }
    return SearchLine(inf, index, 0, key, context) ? TRUE : FALSE;
}

static BOOL SetupFindNextLineAnswered(const INFCONTEXT* contextIn, PINFCONTEXT contextOut)
{
    if (LineOf(contextIn) == nullptr || contextOut == nullptr) return FALSE;
    // The input is copied first because contextIn and contextOut may be the same record.
    const INFCONTEXT in = *contextIn;
    const auto& lines = InfOf(in.CurrentInf)->document.Sections()[in.Section].lines;
    // The search never moves into the next section; the section's last line ends it.
    if (in.Line + 1 >= lines.size()) {
        SetLastError(ERROR_LINE_NOT_FOUND);
        return FALSE;
    }
    *contextOut = in;
    contextOut->Line = in.Line + 1;
    return TRUE;
}

static BOOL SetupFindNextMatchLineWAnswered(const INFCONTEXT* contextIn, LPCWSTR key, PINFCONTEXT contextOut)
{
    if (LineOf(contextIn) == nullptr || contextOut == nullptr) return FALSE;
    const INFCONTEXT in = *contextIn;
    // The search starts after the current line, and the copy above keeps this correct when both
    // pointers name one record.
    return SearchLine(in.CurrentInf, in.Section, in.Line + 1, key, contextOut) ? TRUE : FALSE;
}

static BOOL SetupGetLineByIndexWAnswered(HINF inf, LPCWSTR section, DWORD index, PINFCONTEXT context)
{
    UINT s = 0;
    if (!SectionIndex(inf, section, s)) return FALSE;
    const auto& lines = InfOf(inf)->document.Sections()[s].lines;
    // A null context is reported as ERROR_LINE_NOT_FOUND, not as a bad parameter.
    if (index >= lines.size() || context == nullptr) {
        SetLastError(ERROR_LINE_NOT_FOUND);
        return FALSE;
    }
    context->Inf = inf;
    context->CurrentInf = inf;
    context->Section = s;
    context->Line = index;
    return TRUE;
}

static DWORD SetupGetFieldCountAnswered(const INFCONTEXT* context)
{
    const platform::inf::Line* line = LineOf(context);
    // The key is not counted. A bad context also yields 0, the same as a line with no fields.
    return line == nullptr ? 0 : static_cast<DWORD>(line->fields.size());
}

static BOOL SetupGetStringFieldWAnswered(const INFCONTEXT* context, DWORD fieldIndex, LPWSTR buffer, DWORD size, LPDWORD required)
{
    const platform::inf::Line* line = LineOf(context);
    if (line == nullptr) return FALSE;
    Text value;
    // Field 0 is the key and field n is fields[n - 1]. A line without a key fails for field 0 only
    // when its key text is also empty.
    if (fieldIndex == 0) {
        if (line->key.empty() && !line->hasKey) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        value = line->key;
    } else if (fieldIndex <= line->fields.size()) {
        value = line->fields[fieldIndex - 1];
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return DeliverText(value, buffer, size, required) ? TRUE : FALSE;
}

static BOOL SetupGetIntFieldAnswered(const INFCONTEXT* context, DWORD fieldIndex, PINT value)
{
    const platform::inf::Line* line = LineOf(context);
    if (line == nullptr || value == nullptr || fieldIndex == 0 || fieldIndex > line->fields.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string text = ToUtf8(line->fields[fieldIndex - 1]);
    char* end = nullptr;
    // Base 0 follows C prefixes: 0x10 reads as 16, 010 as 8 and 10 as 10. The whole field must be
    // consumed, so 12abc or a trailing space fails.
    const long number = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || end == nullptr || *end != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    *value = static_cast<INT>(number);
    return TRUE;
}

static BOOL SetupGetLineTextWAnswered(const INFCONTEXT* context, HINF inf, LPCWSTR section, LPCWSTR key, LPWSTR buffer, DWORD size,
                       LPDWORD required)
{
    INFCONTEXT found{};
    if (context == nullptr) {
        // Without a context, the line is found by section and key through the exported
        // SetupFindFirstLineW.
        if (!SetupFindFirstLineW(inf, section, key, &found)) return FALSE;
        context = &found;
    }
    const platform::inf::Line* line = LineOf(context);
    if (line == nullptr) return FALSE;
    Text text;
    // The result is the fields joined by commas without spaces, with the key left out: key a with
    // fields b and c gives b,c.
    for (size_t i = 0; i < line->fields.size(); ++i) {
        if (i != 0) text.push_back(u',');
        text += line->fields[i];
    }
    return DeliverText(text, buffer, size, required) ? TRUE : FALSE;
}

// ------------------------------------------------------- driver packages

static BOOL UpdateDriverForPlugAndPlayDevicesWAnswered(HWND, LPCWSTR hardwareId, LPCWSTR fullInfPath, DWORD installFlags,
                                        PBOOL rebootRequired)
{
    // Cleared first so that every failure reports no reboot.
    if (rebootRequired != nullptr) *rebootRequired = FALSE;
    // These early failures are not recorded as driver updates; every later outcome goes through
    // finish.
    if (hardwareId == nullptr || fullInfPath == nullptr || *hardwareId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sim::pnp::DriverUpdate update;
    update.hardwareId = ToUtf8(hardwareId);
    update.infPath = ToUtf8(fullInfPath);
    update.flags = installFlags;
    // Records the attempt with its outcome, sets the last error even on success, and turns the
    // error into the BOOL result.
    auto finish = [&](DWORD error) {
        update.succeeded = error == ERROR_SUCCESS;
        update.error = error;
        sim::pnp::RecordDriverUpdate(update);
        SetLastError(error);
        return error == ERROR_SUCCESS ? TRUE : FALSE;
    };

    std::vector<sim::pnp::Device> matches;
    // Only present devices match, by hardware or compatible id compared without case, and the
    // matches are copies.
    for (const auto& device : sim::pnp::Devices()) {
        if (!device.present) continue;
        const auto same = [&](const std::string& id) { return EqualNoCase(id, update.hardwareId); };
        if (std::any_of(device.hardwareIds.begin(), device.hardwareIds.end(), same) ||
            std::any_of(device.compatibleIds.begin(), device.compatibleIds.end(), same)) {
            matches.push_back(device);
        }
    }
    std::vector<uint8_t> bytes;
    // The INF is read before the device check, so a missing file is reported even when no device
    // matches.
    if (!platform::inf::ReadFileBytes(fullInfPath, bytes)) {
        return finish(ERROR_FILE_NOT_FOUND);
    }
    if (matches.empty()) {
        return finish(ERROR_NO_SUCH_DEVINST);
    }
    platform::inf::Document document;
    // Text that the parser rejects is reported as ERROR_WRONG_INF_STYLE.
    if (!document.Parse(bytes)) {
        return finish(ERROR_WRONG_INF_STYLE);
    }
    const auto model = FindModel(document, update.hardwareId);
    if (!model) {
        return finish(ERROR_NO_COMPAT_DRIVERS);
    }
    const Text driverVer = document.Value(u"Version", u"DriverVer", 2);
    const std::string version = driverVer.empty() ? std::string("0.0.0.0") : ToUtf8(driverVer);
    const bool force = (installFlags & INSTALLFLAG_FORCE) != 0;
    // The device list is filled before the checks, so a refused update is still recorded with its
    // devices.
    for (const auto& device : matches) {
        update.devices.push_back(device.instanceId);
    }
    for (const auto& device : matches) {
        // A configured per-device error stops the whole update before anything is published or
        // changed.
        if (device.driverUpdateError != 0) {
            return finish(device.driverUpdateError);
        }
        if (!force && device.driver && PackedVersion(device.driver->version) >= PackedVersion(version)) {
            return finish(ERROR_NO_MORE_ITEMS);
        }
    }
    // Published once; every matching device gets the same published name.
    const sim::pnp::OemInf published = sim::pnp::PublishOemInf(update.infPath);
    bool reboot = false;
    {
        auto& machine = sim::Machine::Current();
        // The machine's mutex is held while its description is read. reboot_on_driver_update under
        // pnp defaults to false when absent.
        std::lock_guard<std::recursive_mutex> guard(machine.Mutex());
        const auto& description = machine.Description();
        reboot = description.contains("pnp") && description["pnp"].is_object() &&
                 description["pnp"].value("reboot_on_driver_update", false);
    }
    // Each device keeps its own manufacturer. A reboot is reported if the description or any
    // matched device asks for one.
    for (const auto& device : matches) {
        sim::pnp::Driver driver;
        driver.inf = published.published;
        driver.section = model->section;
        driver.description = model->description;
        driver.provider = ToUtf8(document.Value(u"Version", u"Provider"));
        driver.manufacturer = device.manufacturer;
        driver.version = version;
        driver.date = ToUtf8(document.Value(u"Version", u"DriverVer", 1));
        driver.matchingId = update.hardwareId;
        sim::pnp::SetDriver(device.instanceId, driver);
        reboot = reboot || device.rebootOnDriverUpdate;
    }
    update.reboot = reboot;
    if (rebootRequired != nullptr) *rebootRequired = reboot ? TRUE : FALSE;
    return finish(ERROR_SUCCESS);
}

static BOOL SetupCopyOEMInfWAnswered(LPCWSTR sourceInfFileName, LPCWSTR, DWORD, DWORD, LPWSTR destinationInfFileName,
                      DWORD destinationInfFileNameSize, PDWORD requiredSize, LPWSTR* destinationInfFileNameComponent)
{
    std::vector<uint8_t> bytes;
    // The source must be readable; its contents are not otherwise checked here.
    if (sourceInfFileName == nullptr || !platform::inf::ReadFileBytes(sourceInfFileName, bytes)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const sim::pnp::OemInf published = sim::pnp::PublishOemInf(ToUtf8(sourceInfFileName));
    const Text path = FromUtf8(sim::Os().windowsDirectory + "\\INF\\" + published.published);
    // The required size counts the terminator and is set before the buffer check.
    if (requiredSize != nullptr) *requiredSize = static_cast<DWORD>(path.size() + 1);
    // With no destination buffer nothing is copied and the call still succeeds, so it also serves
    // as a size query.
    if (destinationInfFileName != nullptr) {
        if (destinationInfFileNameSize < path.size() + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::copy(path.begin(), path.end(), destinationInfFileName);
        destinationInfFileName[path.size()] = 0;
        // The component pointer points into the caller's buffer, just past the last backslash, at
        // the file name.
        if (destinationInfFileNameComponent != nullptr) {
            *destinationInfFileNameComponent = destinationInfFileName + path.rfind(u'\\') + 1;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// --------------------------------------------------------------- profiles

static DWORD GetPrivateProfileSectionNamesWAnswered(LPWSTR buffer, DWORD size, LPCWSTR fileName)
{
    platform::inf::Document document;
    if (!ReadProfile(fileName, document)) {
        // An unreadable file leaves an empty list, two terminators when there is room, and returns
        // 0.
        if (buffer != nullptr && size > 0) {
            buffer[0] = 0;
            if (size > 1) buffer[1] = 0;
        }
        return 0;
    }
    std::vector<Text> names;
    for (const auto& section : document.Sections()) names.push_back(section.name);
    return DeliverList(names, buffer, size);
}

static DWORD GetPrivateProfileStringWAnswered(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName)
{
    // With no buffer, the file is not read and 0 is returned.
    if (buffer == nullptr || size == 0) return 0;
    platform::inf::Document document;
    const bool read = ReadProfile(fileName, document);
    // A null section lists the section names. A null key lists that section's keys, skipping lines
    // that have none.
    if (read && section == nullptr) {
        std::vector<Text> names;
        for (const auto& s : document.Sections()) names.push_back(s.name);
        return DeliverList(names, buffer, size);
    }
    const platform::inf::Section* found = read && section != nullptr ? document.Find(section) : nullptr;
    if (found != nullptr && key == nullptr) {
        std::vector<Text> keys;
        for (const auto& line : found->lines) {
            if (line.hasKey) keys.push_back(line.key);
        }
        return DeliverList(keys, buffer, size);
    }
    // The default loses trailing spaces and tabs. It is what is returned when the file, the
    // section or the key is missing.
    Text value = defaultValue != nullptr ? Text(defaultValue) : Text();
    while (!value.empty() && (value.back() == u' ' || value.back() == u'\t')) value.pop_back();
    if (found != nullptr) {
        for (const auto& line : found->lines) {
            if (line.hasKey && platform::inf::EqualNoCase(line.key, Text(key))) {
                // The first matching key wins. Its raw text loses one pair of matching quotes, so
                // "abc" or 'abc' gives abc, while "abc' is kept as it stands.
                value = line.raw;
                if (value.size() >= 2 && ((value.front() == u'"' && value.back() == u'"') ||
                                          (value.front() == u'\'' && value.back() == u'\''))) {
                    value = value.substr(1, value.size() - 2);
                }
                break;
            }
        }
    }
    // Long values are cut to size - 1 units: abcdef in 4 units gives abc and returns 3.
    const size_t n = std::min<size_t>(value.size(), size - 1);
    std::copy(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// The entry points: a call the simulated machine cannot answer (a broken
// description) fails the Windows way instead of throwing (machine_guard.h).

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND unnamed2, DWORD flags)
{
    // INVALID_HANDLE_VALUE is the failure value here, as it is for SetupOpenInfFileW below.
    return platform::AskMachine<HDEVINFO>(static_cast<HDEVINFO>(INVALID_HANDLE_VALUE), [&]() -> HDEVINFO {
        return SetupDiGetClassDevsWAnswered(classGuid, enumerator, unnamed2, flags);
    });
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiEnumDeviceInfoAnswered(set, index, data);
    });
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiDestroyDeviceInfoListAnswered(set);
    });
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type, PBYTE buffer,
                                       DWORD size, PDWORD required)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiGetDeviceRegistryPropertyWAnswered(set, data, property, type, buffer, size, required);
    });
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, PSP_DEVINFO_DATA data, LPWSTR buffer, DWORD size, PDWORD required)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiGetDeviceInstanceIdWAnswered(set, data, buffer, size, required);
    });
}

BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W params)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiGetDeviceInstallParamsWAnswered(set, data, params);
    });
}

BOOL SetupDiSetDeviceInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W params)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiSetDeviceInstallParamsWAnswered(set, data, params);
    });
}

BOOL SetupDiBuildDriverInfoList(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiBuildDriverInfoListAnswered(set, data, driverType);
    });
}

BOOL SetupDiEnumDriverInfoW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType, DWORD index,
                            PSP_DRVINFO_DATA_W driver)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiEnumDriverInfoWAnswered(set, data, driverType, index, driver);
    });
}

BOOL SetupDiGetDriverInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_W driver,
                                    PSP_DRVINSTALL_PARAMS params)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiGetDriverInstallParamsWAnswered(set, data, driver, params);
    });
}

BOOL SetupDiGetDriverInfoDetailW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_W driver,
                                 PSP_DRVINFO_DETAIL_DATA_W detail, DWORD size, PDWORD required)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiGetDriverInfoDetailWAnswered(set, data, driver, detail, size, required);
    });
}

BOOL SetupDiDestroyDriverInfoList(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD unnamed2)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupDiDestroyDriverInfoListAnswered(set, data, unnamed2);
    });
}

HINF SetupOpenInfFileW(LPCWSTR fileName, LPCWSTR infClass, DWORD infStyle, PUINT errorLine)
{
    return platform::AskMachine<HINF>(static_cast<HINF>(INVALID_HANDLE_VALUE), [&]() -> HINF {
        return SetupOpenInfFileWAnswered(fileName, infClass, infStyle, errorLine);
    });
}

LONG SetupGetLineCountW(HINF inf, LPCWSTR section)
{
    // -1 is this call's failure value, the same one a missing section gives.
    return platform::AskMachine<LONG>(-1, [&]() -> LONG {
        return SetupGetLineCountWAnswered(inf, section);
    });
}

BOOL SetupFindFirstLineW(HINF inf, LPCWSTR section, LPCWSTR key, PINFCONTEXT context)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupFindFirstLineWAnswered(inf, section, key, context);
    });
}

BOOL SetupFindNextLine(const INFCONTEXT* contextIn, PINFCONTEXT contextOut)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupFindNextLineAnswered(contextIn, contextOut);
    });
}

BOOL SetupFindNextMatchLineW(const INFCONTEXT* contextIn, LPCWSTR key, PINFCONTEXT contextOut)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupFindNextMatchLineWAnswered(contextIn, key, contextOut);
    });
}

BOOL SetupGetLineByIndexW(HINF inf, LPCWSTR section, DWORD index, PINFCONTEXT context)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupGetLineByIndexWAnswered(inf, section, index, context);
    });
}

DWORD SetupGetFieldCount(const INFCONTEXT* context)
{
    // A count of 0 is the failure value.
    return platform::AskMachine<DWORD>(0, [&]() -> DWORD {
        return SetupGetFieldCountAnswered(context);
    });
}

BOOL SetupGetStringFieldW(const INFCONTEXT* context, DWORD fieldIndex, LPWSTR buffer, DWORD size, LPDWORD required)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupGetStringFieldWAnswered(context, fieldIndex, buffer, size, required);
    });
}

BOOL SetupGetIntField(const INFCONTEXT* context, DWORD fieldIndex, PINT value)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupGetIntFieldAnswered(context, fieldIndex, value);
    });
}

BOOL SetupGetLineTextW(const INFCONTEXT* context, HINF inf, LPCWSTR section, LPCWSTR key, LPWSTR buffer, DWORD size,
                       LPDWORD required)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupGetLineTextWAnswered(context, inf, section, key, buffer, size, required);
    });
}

BOOL UpdateDriverForPlugAndPlayDevicesW(HWND unnamed0, LPCWSTR hardwareId, LPCWSTR fullInfPath, DWORD installFlags,
                                        PBOOL rebootRequired)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return UpdateDriverForPlugAndPlayDevicesWAnswered(unnamed0, hardwareId, fullInfPath, installFlags, rebootRequired);
    });
}

BOOL SetupCopyOEMInfW(LPCWSTR sourceInfFileName, LPCWSTR unnamed1, DWORD unnamed2, DWORD unnamed3,
                      LPWSTR destinationInfFileName, DWORD destinationInfFileNameSize, PDWORD requiredSize,
                      LPWSTR* destinationInfFileNameComponent)
{
    return platform::AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        return SetupCopyOEMInfWAnswered(sourceInfFileName, unnamed1, unnamed2, unnamed3, destinationInfFileName, destinationInfFileNameSize, requiredSize, destinationInfFileNameComponent);
    });
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName)
{
    // 0 is the failure value for the profile calls, the same as an empty result.
    return platform::AskMachine<DWORD>(0, [&]() -> DWORD {
        return GetPrivateProfileSectionNamesWAnswered(buffer, size, fileName);
    });
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName)
{
    return platform::AskMachine<DWORD>(0, [&]() -> DWORD {
        return GetPrivateProfileStringWAnswered(section, key, defaultValue, buffer, size, fileName);
    });
}
