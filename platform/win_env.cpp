/*
 * Implements the process environment calls over one table of UTF-16 name/value pairs, shared by
 * every call under one mutex. The table fills itself on first use: first from the machine's
 * environment through AskMachine, then from the host's environ. Where a name occurs twice, the
 * first one stays, and names match case-insensitively through EqualNoCase. The W calls use UTF-16
 * directly, while the A and C runtime calls convert through Windows-1252 both ways.
 * ResetEnvironment empties the table, so the next call loads it afresh.
 */
#include "platform/machine_guard.h"
#include "platform/win_env.h"
#include "platform/win_codepage.h"
#include "platform/win_path.h"
#include "sim/os.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace platform {

namespace {

struct Variable {
    std::u16string name;
    std::u16string value;
};

class EnvironmentTable {
public:
    bool Get(std::u16string_view name, std::u16string& value)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Load runs under the lock, so concurrent first callers fill the table only once.
        Load();
        if (auto* found = Find(name)) {
            value = found->value;
            return true;
        }
        return false;
    }

    void Set(std::u16string_view name, const std::u16string* value)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        Load();
        for (auto it = variables_.begin(); it != variables_.end(); ++it) {
            // Only the first case-insensitive match is changed or removed. Returning at once keeps
            // the erased iterator from being used.
            if (EqualNoCase(std::u16string_view(it->name), name)) {
                if (value == nullptr) {
                    variables_.erase(it);
                } else {
                    it->value = *value;
                }
                return;
            }
        }
        // Removing a name that is not set does nothing. A new name is kept with the case it was
        // given.
        if (value != nullptr) {
            variables_.push_back({std::u16string(name), *value});
        }
    }

    void Reset()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Values set since loading are lost. The next Get or Set reloads from the machine and the
        // host.
        loaded_ = false;
        variables_.clear();
    }

private:
    Variable* Find(std::u16string_view name)
    {
        for (auto& variable : variables_) {
            if (EqualNoCase(std::u16string_view(variable.name), name)) {
                return &variable;
            }
        }
        return nullptr;
    }

    void Load()
    {
        if (loaded_) {
            return;
        }
        // The flag is set before filling, so a Load that throws part-way is not retried.
        loaded_ = true;
        // A machine that cannot say its environment adds nothing to the host's.
        const auto machineEnvironment = AskMachine(std::vector<std::pair<std::string, std::string>>(),
                                                   [] { return sim::MachineEnvironment(); });
        for (const auto& [name, value] : machineEnvironment) {
            const std::u16string wideName = Utf8ToUtf16(name);
            // Empty names are skipped. A duplicate name keeps its first value, so the machine's
            // entries win over the host's below.
            if (!wideName.empty() && Find(wideName) == nullptr) {
                variables_.push_back({wideName, Utf8ToUtf16(value)});
            }
        }
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const char* text = *entry;
            const char* equals = std::strchr(text, '=');
            // Entries with no '=' or with an empty name are skipped.
            if (equals == nullptr || equals == text) {
                continue;
            }
            // Host entries are read as UTF-8, unlike the Windows-1252 of the A calls.
            const std::u16string name = Utf8ToUtf16(std::string_view(text, static_cast<std::size_t>(equals - text)));
            if (Find(name) == nullptr) {
                variables_.push_back({name, Utf8ToUtf16(equals + 1)});
            }
        }
    }

    std::mutex mutex_;
    bool loaded_ = false;
    std::vector<Variable> variables_;
};

EnvironmentTable& Table()
{
    static EnvironmentTable table;
    return table;
}

bool ValidName(std::u16string_view name)
{
    return !name.empty() && name.find(u'=') == std::u16string_view::npos;
}

// Copies text and a NUL when it fits: the length, or the size needed.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size)
{
    // A null or short buffer gets the size needed including the NUL. A copy returns the length
    // without it, e.g. "abc" returns 4 for size 3 and 3 for size 4.
    if (buffer == nullptr || text.size() + 1 > size) {
        return static_cast<DWORD>(text.size() + 1);
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// A variable's value; false, with the last error set, when it is not set.
bool Lookup(std::u16string_view name, std::u16string& value)
{
    if (!Table().Get(name, value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return false;
    }
    // The last error is cleared on success, so an empty value (0 returned) can be told apart from
    // a missing one.
    SetLastError(ERROR_SUCCESS);
    return true;
}

std::u16string Expand(std::u16string_view source)
{
    std::u16string out;
    std::size_t i = 0;
    while (i < source.size()) {
        if (source[i] == '%') {
            // For example, "%A%" with A=1 gives "1". "%X%Y%" with X unset keeps "%X" and resumes
            // at the second %, which opens "%Y%".
            const std::size_t close = source.find('%', i + 1);
            // With "%%" the name would be empty, so the first % is copied as text and the scan
            // goes on.
            if (close != std::u16string_view::npos && close > i + 1) {
                std::u16string value;
                if (Table().Get(source.substr(i + 1, close - i - 1), value)) {
                    out += value;
                    i = close + 1;
                    continue;
                }
                // Not set: keep the text up to the second %; it may open
                // the next name.
                out.append(source.substr(i, close - i));
                i = close;
                continue;
            }
        }
        out.push_back(source[i]);
        ++i;
    }
    return out;
}

} // namespace

void ResetEnvironment()
{
    Table().Reset();
}

} // namespace platform

using namespace platform;

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string value;
    // The size is in UTF-16 units and includes the NUL.
    return Lookup(name, value) ? CopyOut(value, buffer, size) : 0;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string value;
    // The name and value pass through Windows-1252, so characters without a byte come back as '?'.
    return Lookup(AnsiToUtf16(name), value) ? CopyOut(Utf16ToAnsi(value), buffer, size) : 0;
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    // Empty names and names containing '=' are refused.
    if (name == nullptr || !ValidName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (value == nullptr) {
        // A null value removes the variable.
        Table().Set(name, nullptr);
    } else {
        const std::u16string text(value);
        Table().Set(name, &text);
    }
    return TRUE;
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string wideName = AnsiToUtf16(name);
    if (value == nullptr) {
        return SetEnvironmentVariableW(wideName.c_str(), nullptr);
    }
    return SetEnvironmentVariableW(wideName.c_str(), AnsiToUtf16(value).c_str());
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size)
{
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string expanded = Expand(source);
    // The size needed including the NUL is returned in every case. The text is copied only when it
    // fits.
    if (destination != nullptr && expanded.size() + 1 <= size) {
        std::memcpy(destination, expanded.data(), expanded.size() * sizeof(WCHAR));
        destination[expanded.size()] = 0;
    }
    return static_cast<DWORD>(expanded.size() + 1);
}

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size)
{
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Expansion runs on UTF-16, and the result is then narrowed, with '?' for characters that have
    // no byte.
    const std::string expanded = Utf16ToAnsi(Expand(AnsiToUtf16(source)));
    if (destination != nullptr && expanded.size() + 1 <= size) {
        std::memcpy(destination, expanded.data(), expanded.size());
        destination[expanded.size()] = 0;
    }
    return static_cast<DWORD>(expanded.size() + 1);
}

int _putenv(const char* assignment)
{
    if (assignment == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const char* equals = std::strchr(assignment, '=');
    if (equals == nullptr || equals == assignment) {
        errno = EINVAL;
        return -1;
    }
    const std::u16string name = AnsiToUtf16(std::string_view(assignment, static_cast<std::size_t>(equals - assignment)));
    // "NAME=" with nothing after it removes the variable.
    if (equals[1] == '\0') {
        Table().Set(name, nullptr);
    } else {
        const std::u16string value = AnsiToUtf16(equals + 1);
        Table().Set(name, &value);
    }
    return 0;
}

errno_t _putenv_s(const char* name, const char* value)
{
    if (name == nullptr || value == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
        errno = EINVAL;
        return EINVAL;
    }
    // The pair goes through _putenv, so an empty value removes the variable.
    std::string assignment = std::string(name) + "=" + value;
    return _putenv(assignment.c_str()) == 0 ? 0 : errno;
}

errno_t getenv_s(std::size_t* required, char* buffer, std::size_t size, const char* name)
{
    if (required == nullptr || name == nullptr || (buffer == nullptr && size > 0)) {
        errno = EINVAL;
        return EINVAL;
    }
    // The buffer is emptied first, so a missing variable leaves "".
    if (buffer != nullptr && size > 0) {
        buffer[0] = '\0';
    }
    std::u16string value;
    if (!Table().Get(AnsiToUtf16(name), value)) {
        *required = 0;
        // A missing variable is not an error here: it reports 0 with *required set to 0.
        return 0;
    }
    const std::string text = Utf16ToAnsi(value);
    *required = text.size() + 1;
    if (buffer == nullptr) {
        return 0;
    }
    // *required is already set, so on ERANGE the caller knows the size to retry with.
    if (text.size() + 1 > size) {
        errno = ERANGE;
        return ERANGE;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}
