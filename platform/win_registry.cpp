/*
 * Answers the Windows registry calls from the simulated machine's registry, where each key is a
 * normalized path string starting with a root name. The predefined root HKEYs are recognized by
 * value and need no object. Other open keys are RegistryKey handle objects that carry their path;
 * opening or creating a key makes one, and RegCloseKey gives it back. Values are kept typed in
 * sim::registry. On read, Encode turns them into Windows byte layouts: UTF-16LE for wide calls and
 * the ANSI code page for the A forms. On write, they are parsed back from bytes. Each exported
 * function wraps its worker in AskMachine.
 */
#include "platform/machine_guard.h"
#include "platform/win_registry.h"
#include "platform/handle_object.h"
#include "platform/win_codepage.h"
#include "platform/win_wide.h"
#include "sim/os.h"
#include "sim/registry.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Text = std::basic_string<WCHAR>;

// The object behind every key handle that is not a root. It keeps only the path, so it stays open
// after its key is deleted, and QueryValue then reports ERROR_KEY_DELETED.
class RegistryKey : public platform::HandleObject {
public:
    explicit RegistryKey(std::string p) : path(std::move(p)) {}
    std::string path; // normalized, root included
};

// Maps each predefined handle to the name that begins its stored paths. Any other value gives
// nullptr, which means the handle must be an opened key.
const char* RootName(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS) return "HKEY_USERS";
    if (key == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
    return nullptr;
}

// The path of an open key; false for a handle that is not a key.
bool PathOf(HKEY key, std::string& path)
{
    // Roots are tested first, so their fixed handle values are never looked up as objects.
    if (const char* root = RootName(key)) {
        path = root;
        return true;
    }
    if (key == nullptr || key == INVALID_HANDLE_VALUE) {
        return false;
    }
    auto* object = platform::ObjectAs<RegistryKey>(key);
    if (object == nullptr) {
        return false;
    }
    path = object->path;
    return true;
}

// Leading separators of the subkey are dropped, so "\Software" and "Software" name the same key.
// An empty or all-separator subkey gives the base key itself, which opens a second handle on it.
std::string Join(const std::string& base, const std::string& sub)
{
    std::string rest = sub;
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) {
        rest.erase(rest.begin());
    }
    return sim::registry::Normalize(rest.empty() ? base : base + "\\" + rest);
}

// The ANSI forms use the layer's ANSI code page.
std::string FromAnsi(LPCSTR text)
{
    // A null ANSI text becomes empty, which Join turns into the base key.
    return text == nullptr ? std::string() : platform::Utf16ToUtf8(platform::AnsiToUtf16(text));
}

std::string ToAnsi(const std::string& utf8)
{
    return platform::Utf16ToAnsi(platform::Utf8ToUtf16(utf8));
}

// Copies a name out with its terminator; the count comes back without it.
template <typename Char>
LSTATUS DeliverName(const std::basic_string<Char>& text, Char* name, LPDWORD nameChars)
{
    // The room needed includes the terminator: a 3-character name needs *nameChars of at least 4,
    // and on success *nameChars becomes 3. When the buffer is too small, neither the buffer nor
    // the count changes.
    if (text.size() + 1 > *nameChars) {
        return ERROR_MORE_DATA;
    }
    std::copy(text.begin(), text.end(), name);
    name[text.size()] = 0;
    *nameChars = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

void AppendWide(std::vector<uint8_t>& bytes, const std::string& utf8)
{
    for (WCHAR c : platform::text::FromUtf8(utf8)) {
        // Writes the low byte first, so "A" becomes 41 00; the terminator then adds 00 00.
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

void AppendAnsi(std::vector<uint8_t>& bytes, const std::string& utf8)
{
    for (char c : ToAnsi(utf8)) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    bytes.push_back(0);
}

std::vector<uint8_t> Encode(const sim::registry::Value& value, bool wide)
{
    std::vector<uint8_t> bytes;
    auto appendText = [&](const std::string& text) { wide ? AppendWide(bytes, text) : AppendAnsi(bytes, text); };
    switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: appendText(value.text); break;
    // Each text gets its own terminator, and the final empty text adds one more. So {"a","b"} in
    // wide form is a,0,b,0,0: five units, or ten bytes.
    case REG_MULTI_SZ:
        for (const std::string& text : value.texts) {
            appendText(text);
        }
        appendText({});
        break;
    case REG_DWORD:
        // Little-endian: 0x01020304 gives 04 03 02 01. REG_QWORD writes eight bytes the same way.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value.number >> (8 * i)));
        break;
    case REG_QWORD:
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(value.number >> (8 * i)));
        break;
    // Any other type, binary or unknown, is returned as the raw bytes stored for it.
    default: bytes = value.bytes; break;
    }
    return bytes;
}

// Reads UTF-16LE texts out of registry bytes (the terminator may be missing).
std::vector<std::string> DecodeTexts(const BYTE* data, DWORD size)
{
    std::vector<std::string> texts;
    Text current;
    // The condition i + 1 < size drops an odd last byte. Each zero unit ends a text, so
    // consecutive zeros give empty texts: the units a,0,0 give {"a",""}.
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const WCHAR c = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
        if (c == 0) {
            texts.push_back(platform::text::ToUtf8(current));
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    // A trailing text without a terminator is still kept.
    if (!current.empty()) {
        texts.push_back(platform::text::ToUtf8(current));
    }
    return texts;
}

LSTATUS Deliver(const std::vector<uint8_t>& bytes, DWORD valueType, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    // The type is reported even when the buffer turns out too small.
    if (type != nullptr) {
        *type = valueType;
    }
    const DWORD size = static_cast<DWORD>(bytes.size());
    // With no buffer the call only reports the needed size, so a caller can size a buffer and call
    // again.
    if (data == nullptr) {
        if (dataSize != nullptr) {
            *dataSize = size;
        }
        return ERROR_SUCCESS;
    }
    // Callers have already rejected a buffer given without dataSize, so reading it here is valid.
    // When the buffer is too small, only the required size comes back and nothing is copied.
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (!bytes.empty()) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS QueryValue(HKEY key, const std::string& name, bool wide, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    std::string path;
    if (!PathOf(key, path)) {
        return ERROR_INVALID_HANDLE;
    }
    // A null data pointer with a null dataSize is allowed, to ask for the type alone. A buffer
    // without a size is not allowed.
    if (data != nullptr && dataSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // A handle can outlive its key when the key is deleted elsewhere. That case is reported apart
    // from a missing value.
    if (!sim::registry::KeyExists(path)) {
        return ERROR_KEY_DELETED;
    }
    const auto value = sim::registry::GetValue(path, name);
    if (!value) {
        return ERROR_FILE_NOT_FOUND;
    }
    return Deliver(Encode(*value, wide), value->type, type, data, dataSize);
}

LSTATUS OpenKey(HKEY key, const std::string& subKey, PHKEY result)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string base;
    if (!PathOf(key, base)) {
        return ERROR_INVALID_HANDLE;
    }
    const std::string path = Join(base, subKey);
    // An empty Normalize result is treated as a missing key, and the caller's handle is cleared.
    if (path.empty() || !sim::registry::KeyExists(path)) {
        *result = nullptr;
        return ERROR_FILE_NOT_FOUND;
    }
    *result = static_cast<platform::HandleObject*>(new RegistryKey(path));
    return ERROR_SUCCESS;
}

// RegEnumKeyExW and RegEnumKeyExA, with the conversion of their form.
template <typename Char>
LSTATUS EnumKey(HKEY key, DWORD index, Char* name, LPDWORD nameChars, Char* className, LPDWORD classChars,
                PFILETIME lastWriteTime, std::basic_string<Char> (*convert)(const std::string&))
{
    std::string path;
    if (!PathOf(key, path)) {
        return ERROR_INVALID_HANDLE;
    }
    if (name == nullptr || nameChars == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // The subkey list is fetched again on each call, so indices follow the registry's current
    // contents. Keys added or removed between calls shift the later indices.
    const auto names = sim::registry::SubKeys(path);
    if (index >= names.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    // convert gives the wide or ANSI form of the name. When it does not fit, the call returns
    // before the class and time outputs are touched.
    const LSTATUS named = DeliverName(convert(names[index]), name, nameChars);
    if (named != ERROR_SUCCESS) {
        return named;
    }
    // Keys carry no class or write time: the class name becomes empty when there is room, and the
    // time is zeroed.
    if (className != nullptr && classChars != nullptr && *classChars > 0) {
        className[0] = 0;
        *classChars = 0;
    }
    if (lastWriteTime != nullptr) {
        *lastWriteTime = {};
    }
    return ERROR_SUCCESS;
}

} // namespace

static LSTATUS RegOpenKeyExWAnswered(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result)
{
    return OpenKey(key, platform::text::ToUtf8(subKey), result);
}

static LSTATUS RegOpenKeyExAAnswered(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result)
{
    return OpenKey(key, FromAnsi(subKey), result);
}

LSTATUS RegCloseKey(HKEY key)
{
    // Predefined roots were never allocated, so closing one succeeds and does nothing.
    if (RootName(key) != nullptr) {
        return ERROR_SUCCESS;
    }
    auto* object = key == nullptr || key == INVALID_HANDLE_VALUE ? nullptr : platform::ObjectAs<RegistryKey>(key);
    if (object == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    // Gives the object back through Release, pairing with the new in OpenKey or
    // RegCreateKeyExWAnswered.
    object->Release();
    return ERROR_SUCCESS;
}

static LSTATUS RegConnectRegistryWAnswered(LPCWSTR machineName, HKEY key, PHKEY result)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string name = platform::text::ToUtf8(machineName);
    // "\\host" becomes "host". An empty name, ".", and the simulated host name compared without
    // case all mean this machine.
    while (!name.empty() && name.front() == '\\') {
        name.erase(name.begin());
    }
    if (!name.empty() && name != "." && !platform::text::EqualNoCase(name, sim::Os().hostName)) {
        *result = nullptr;
        return ERROR_BAD_NETPATH;
    }
    // Only HKEY_LOCAL_MACHINE and HKEY_USERS connect. The result is the root handle itself, so
    // closing it later does nothing.
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) {
        return ERROR_INVALID_HANDLE;
    }
    *result = key;
    return ERROR_SUCCESS;
}

static LSTATUS RegQueryValueExWAnswered(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    // A REG_SZ "ab" comes back as six bytes here. The A form gives the text in the ANSI code page
    // with a one-byte terminator.
    return QueryValue(key, platform::text::ToUtf8(valueName), true, type, data, dataSize);
}

static LSTATUS RegQueryValueExAAnswered(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return QueryValue(key, FromAnsi(valueName), false, type, data, dataSize);
}

static LSTATUS RegEnumKeyExWAnswered(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR className,
                      LPDWORD classChars, PFILETIME lastWriteTime)
{
    // The same EnumKey serves both forms; only the name converter differs.
    return EnumKey(key, index, name, nameChars, className, classChars, lastWriteTime, &platform::text::FromUtf8);
}

static LSTATUS RegEnumKeyExAAnswered(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD, LPSTR className,
                      LPDWORD classChars, PFILETIME lastWriteTime)
{
    return EnumKey(key, index, name, nameChars, className, classChars, lastWriteTime, &ToAnsi);
}

static LSTATUS RegEnumValueWAnswered(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize)
{
    std::string path;
    if (!PathOf(key, path)) {
        return ERROR_INVALID_HANDLE;
    }
    if (valueName == nullptr || valueNameChars == nullptr || (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    const auto values = sim::registry::Values(path);
    if (index >= values.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    // The name is delivered first. If it does not fit, the call returns before the type or data
    // are written.
    const LSTATUS named = DeliverName(platform::text::FromUtf8(values[index].name), valueName, valueNameChars);
    if (named != ERROR_SUCCESS) {
        return named;
    }
    return Deliver(Encode(values[index], true), values[index].type, type, data, dataSize);
}

static LSTATUS RegQueryInfoKeyWAnswered(HKEY key, LPWSTR className, LPDWORD classChars, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                         LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes, PFILETIME lastWriteTime)
{
    std::string path;
    if (!PathOf(key, path)) {
        return ERROR_INVALID_HANDLE;
    }
    const auto names = sim::registry::SubKeys(path);
    const auto list = sim::registry::Values(path);
    DWORD longestKey = 0;
    // Name lengths are counted in UTF-16 units without the terminator. The largest value is
    // measured in its wide encoding, so a REG_SZ "abc" counts as 8 bytes.
    for (const auto& n : names) {
        longestKey = std::max<DWORD>(longestKey, static_cast<DWORD>(platform::text::FromUtf8(n).size()));
    }
    DWORD longestName = 0;
    DWORD largest = 0;
    for (const auto& v : list) {
        longestName = std::max<DWORD>(longestName, static_cast<DWORD>(platform::text::FromUtf8(v.name).size()));
        largest = std::max<DWORD>(largest, static_cast<DWORD>(Encode(v, true).size()));
    }
    if (className != nullptr && classChars != nullptr && *classChars > 0) {
        className[0] = 0;
    }
    // Class and security sizes are always zero, and the write time is zeroed.
    if (classChars != nullptr) *classChars = 0;
    if (subKeys != nullptr) *subKeys = static_cast<DWORD>(names.size());
    if (maxSubKeyChars != nullptr) *maxSubKeyChars = longestKey;
    if (maxClassChars != nullptr) *maxClassChars = 0;
    if (values != nullptr) *values = static_cast<DWORD>(list.size());
    if (maxValueNameChars != nullptr) *maxValueNameChars = longestName;
    if (maxValueBytes != nullptr) *maxValueBytes = largest;
    if (securityDescriptorBytes != nullptr) *securityDescriptorBytes = 0;
    if (lastWriteTime != nullptr) *lastWriteTime = {};
    return ERROR_SUCCESS;
}

static LSTATUS RegCreateKeyExWAnswered(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                        LPDWORD disposition)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string base;
    if (!PathOf(key, base)) {
        return ERROR_INVALID_HANDLE;
    }
    const std::string path = Join(base, platform::text::ToUtf8(subKey));
    // Unlike OpenKey, an empty normalized path is a parameter error here rather than a missing
    // key.
    if (path.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    const bool existed = sim::registry::KeyExists(path);
    // An existing key is reused as it is, and its values are left untouched.
    if (!existed) {
        sim::registry::CreateKey(path);
    }
    if (disposition != nullptr) {
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    }
    *result = static_cast<platform::HandleObject*>(new RegistryKey(path));
    return ERROR_SUCCESS;
}

static LSTATUS RegSetValueExWAnswered(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    std::string path;
    if (!PathOf(key, path)) {
        return ERROR_INVALID_HANDLE;
    }
    // Null data is allowed only with a zero size, which stores an empty value.
    if (data == nullptr && dataSize != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    sim::registry::Value value;
    value.name = platform::text::ToUtf8(valueName);
    value.type = type;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // Only the first text is kept, so the bytes for a,0,b,0 store "a".
        const auto texts = DecodeTexts(data, dataSize);
        value.text = texts.empty() ? std::string() : texts.front();
        break;
    }
    case REG_MULTI_SZ:
        value.texts = DecodeTexts(data, dataSize);
        // Trailing empty texts are dropped, so the terminators Encode writes back are not read as
        // extra texts: a,0,0 gives {"a"}. Empty texts in the middle are kept.
        while (!value.texts.empty() && value.texts.back().empty()) {
            value.texts.pop_back();
        }
        break;
    case REG_DWORD:
    case REG_QWORD: {
        // Fewer bytes than the width is an error, and bytes beyond it are ignored. The bytes 04 03
        // 02 01 give 0x01020304.
        const DWORD width = type == REG_DWORD ? 4 : 8;
        if (dataSize < width) {
            return ERROR_INVALID_PARAMETER;
        }
        for (DWORD i = 0; i < width; ++i) value.number |= static_cast<uint64_t>(data[i]) << (8 * i);
        break;
    }
    default:
        // data may be null when the size is zero, so the copy is skipped then.
        if (dataSize != 0) {
            value.bytes.assign(data, data + dataSize);
        }
        break;
    }
    sim::registry::SetValue(path, value);
    return ERROR_SUCCESS;
}

static LSTATUS RegDeleteValueWAnswered(HKEY key, LPCWSTR valueName)
{
    std::string path;
    if (!PathOf(key, path)) {
        return ERROR_INVALID_HANDLE;
    }
    // A value that DeleteValue reports as absent gives ERROR_FILE_NOT_FOUND.
    return sim::registry::DeleteValue(path, platform::text::ToUtf8(valueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

static LSTATUS RegDeleteKeyWAnswered(HKEY key, LPCWSTR subKey)
{
    std::string base;
    if (!PathOf(key, base)) {
        return ERROR_INVALID_HANDLE;
    }
    const std::string path = Join(base, platform::text::ToUtf8(subKey));
    if (!sim::registry::KeyExists(path)) {
        return ERROR_FILE_NOT_FOUND;
    }
    // A key that exists but that DeleteKey refuses to remove gives ERROR_ACCESS_DENIED, which
    // keeps it apart from a missing key.
    return sim::registry::DeleteKey(path) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The entry points: a call the simulated machine cannot answer (a broken
// description) fails the Windows way instead of throwing (machine_guard.h).

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD unnamed2, REGSAM unnamed3, PHKEY result)
{
    // The lambda captures the arguments by reference and runs inside this call. ERROR_GEN_FAILURE
    // is what the caller sees when the machine cannot answer.
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegOpenKeyExWAnswered(key, subKey, unnamed2, unnamed3, result);
    });
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD unnamed2, REGSAM unnamed3, PHKEY result)
{
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegOpenKeyExAAnswered(key, subKey, unnamed2, unnamed3, result);
    });
}

LSTATUS RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result)
{
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegConnectRegistryWAnswered(machineName, key, result);
    });
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD unnamed2, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegQueryValueExWAnswered(key, valueName, unnamed2, type, data, dataSize);
    });
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD unnamed2, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegQueryValueExAAnswered(key, valueName, unnamed2, type, data, dataSize);
    });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD unnamed4, LPWSTR className,
                      LPDWORD classChars, PFILETIME lastWriteTime)
{
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegEnumKeyExWAnswered(key, index, name, nameChars, unnamed4, className, classChars, lastWriteTime);
    });
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD unnamed4, LPSTR className,
                      LPDWORD classChars, PFILETIME lastWriteTime)
{
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegEnumKeyExAAnswered(key, index, name, nameChars, unnamed4, className, classChars, lastWriteTime);
    });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars, LPDWORD unnamed4, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize)
{
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegEnumValueWAnswered(key, index, valueName, valueNameChars, unnamed4, type, data, dataSize);
    });
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classChars, LPDWORD unnamed3, LPDWORD subKeys,
                         LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                         LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes, PFILETIME lastWriteTime)
{
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegQueryInfoKeyWAnswered(key, className, classChars, unnamed3, subKeys, maxSubKeyChars, maxClassChars,
                                        values, maxValueNameChars, maxValueBytes, securityDescriptorBytes,
                                        lastWriteTime);
    });
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD unnamed2, LPWSTR unnamed3, DWORD unnamed4, REGSAM unnamed5,
                        LPSECURITY_ATTRIBUTES unnamed6, PHKEY result, LPDWORD disposition)
{
    // The reserved, class, options, access and security arguments reach the worker, which ignores
    // them.
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegCreateKeyExWAnswered(key, subKey, unnamed2, unnamed3, unnamed4, unnamed5, unnamed6, result,
                                       disposition);
    });
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD unnamed2, DWORD type, const BYTE* data, DWORD dataSize)
{
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegSetValueExWAnswered(key, valueName, unnamed2, type, data, dataSize);
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegDeleteValueWAnswered(key, valueName);
    });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    // Through Join, an empty or all-separator subkey names the key of the handle itself, so that
    // key is the one deleted.
    return platform::AskMachine<LSTATUS>(static_cast<LSTATUS>(ERROR_GEN_FAILURE), [&]() -> LSTATUS {
        return RegDeleteKeyWAnswered(key, subKey);
    });
}
