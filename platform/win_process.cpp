/*
 * Implements the process-level Windows calls on the host. The command line is built lazily from
 * /proc/self/cmdline by quoting each argument the Windows way. It is cached in wide and ANSI forms
 * under one mutex, and SetCommandLine can replace it. CommandLineToArgvW parses such a line back.
 * Local and process-heap memory map onto malloc, calloc and free, with the heap handle being the
 * address of a private byte. Module handles are load base addresses found through dladdr, with a
 * private marker address standing for the main program. Module file names come from the machine's
 * programPath or from a shared object's host path in Windows form.
 */
#include "platform/machine_guard.h"
#include "platform/win_process.h"
#include "platform/win_codepage.h"
#include "platform/win_path.h"
#include "sim/os.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

// Guards the three values below. EnsureCommandLine touches them without locking, so every caller
// must take this mutex first.
std::mutex g_commandLineMutex;
// GetCommandLineW hands out a pointer into this string, so a later SetCommandLine may invalidate
// that pointer.
std::u16string g_commandLine;
std::string g_commandLineAnsi;
// False until the line is first built or set. SetCommandLine with an empty text clears it, which
// forces a rebuild from the process's own arguments.
bool g_commandLineSet = false;

// /proc/self/cmdline holds each argument followed by a NUL, so "prog\0a b\0" splits into "prog"
// and "a b". A last argument without a NUL still counts. An unreadable or empty file gives no
// arguments, and BuildCommandLine then gives an empty line.
std::vector<std::u16string> ProcessArguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> arguments;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) {
            end = raw.size();
        }
        arguments.push_back(Utf8ToUtf16(std::string_view(raw).substr(start, end - start)));
        // Steps past the NUL. After the last piece, start passes raw.size() and the loop ends.
        start = end + 1;
    }
    return arguments;
}

// The ANSI copy is derived from the wide text at the same moment, so both forms describe the same
// line.
void EnsureCommandLine()
{
    if (!g_commandLineSet) {
        g_commandLine = BuildCommandLine(ProcessArguments());
        g_commandLineAnsi = Utf16ToAnsi(g_commandLine);
        g_commandLineSet = true;
    }
}

bool IsBlank(char16_t c)
{
    return c == ' ' || c == '\t';
}

// Only its address matters. GetModuleHandleW(nullptr) returns it as the main program's handle, and
// ModulePath recognizes it.
const char kProgramMarker = 0;

std::u16string ModulePath(HMODULE module)
{
    // When the machine cannot answer, programPath falls back to an empty string.
    const std::string programPath = AskMachine(std::string(), [] { return sim::Os().programPath; });
    if (module == nullptr || module == reinterpret_cast<HMODULE>(const_cast<char*>(&kProgramMarker))) {
        return AnsiToUtf16(programPath);
    }
    Dl_info info{};
    // Only a load base address counts as a module. An address inside an object resolves, but its
    // dli_fbase differs, so the result is an empty path and callers report ERROR_MOD_NOT_FOUND.
    if (dladdr(module, &info) == 0 || info.dli_fname == nullptr || info.dli_fbase != module) {
        return std::u16string();
    }
    // The main program reports itself under its Windows name.
    char exe[PATH_MAX] = {};
    char named[PATH_MAX] = {};
    // An empty object name, or one resolving to the same file as /proc/self/exe, is the main
    // program. It is reported by programPath rather than by its host path.
    if (info.dli_fname[0] == '\0' ||
        (realpath("/proc/self/exe", exe) != nullptr && realpath(info.dli_fname, named) != nullptr &&
         std::strcmp(exe, named) == 0)) {
        return AnsiToUtf16(programPath);
    }
    return HostToWindowsPath(info.dli_fname);
}

// Copies a module path out; a buffer too small gets what fits, terminated.
template <typename Char>
DWORD CopyModulePath(const std::basic_string<Char>& path, Char* buffer, DWORD size)
{
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A truncation example: the path "C:\a.exe" (8 characters) with size 5 copies "C:\a" plus a
    // terminator and returns 5, not 4, which marks the cut.
    if (path.size() + 1 > size) {
        std::memcpy(buffer, path.data(), (size - 1) * sizeof(Char));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.data(), path.size() * sizeof(Char));
    buffer[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    // On success the count leaves out the terminator.
    return static_cast<DWORD>(path.size());
}

} // namespace

std::u16string QuoteArgument(const std::u16string& argument)
{
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos) {
        return argument;
    }
    std::u16string quoted = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, u'\\');
        } else {
            quoted.append(backslashes, u'\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, u'\\');
    quoted.push_back(u'"');
    return quoted;
}

std::u16string BuildCommandLine(const std::vector<std::u16string>& arguments)
{
    std::u16string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i == 0) {
            // The program name is quoted but never escaped. This matches CommandLineToArgvW, which
            // reads it up to the next quote and takes backslashes literally.
            const std::u16string& program = arguments[0];
            if (program.find_first_of(u" \t") != std::u16string::npos) {
                line += u"\"" + program + u"\"";
            } else {
                line += program;
            }
        } else {
            line += u' ';
            line += QuoteArgument(arguments[i]);
        }
    }
    return line;
}

void SetCommandLine(const std::u16string& commandLine)
{
    std::lock_guard<std::mutex> guard(g_commandLineMutex);
    // Clearing the flag makes EnsureCommandLine rebuild from /proc/self/cmdline; the mutex is
    // already held here.
    if (commandLine.empty()) {
        g_commandLineSet = false;
        EnsureCommandLine();
        return;
    }
    g_commandLine = commandLine;
    g_commandLineAnsi = Utf16ToAnsi(commandLine);
    g_commandLineSet = true;
}

} // namespace platform

using namespace platform;

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes)
{
    // A zero-byte request still allocates one byte, so success returns a non-null block.
    // LMEM_ZEROINIT is the only flag consulted.
    void* block = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(bytes == 0 ? 1 : bytes, 1)
                                               : std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return block;
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

namespace {
// A distinct, never-dereferenced value standing for the process heap.
char processHeap;
} // namespace

HANDLE GetProcessHeap()
{
    return &processHeap;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    // Only the handle from GetProcessHeap is accepted, and it is compared by address.
    if (heap != GetProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Blocks come from LocalAlloc, so free releases them whether they go back through HeapFree or
    // LocalFree. HEAP_ZERO_MEMORY is the only flag honored.
    return LocalAlloc((flags & HEAP_ZERO_MEMORY) != 0 ? LMEM_ZEROINIT : LMEM_FIXED, bytes);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID memory)
{
    if (heap != GetProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::free(memory);
    return TRUE;
}

LPWSTR GetCommandLineW()
{
    std::lock_guard<std::mutex> guard(g_commandLineMutex);
    EnsureCommandLine();
    return g_commandLine.data();
}

LPSTR GetCommandLineA()
{
    std::lock_guard<std::mutex> guard(g_commandLineMutex);
    EnsureCommandLine();
    return g_commandLineAnsi.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argc)
{
    if (argc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> arguments;
    if (commandLine == nullptr || *commandLine == 0) {
        arguments.push_back(ModulePath(nullptr));
    } else {
        const std::u16string_view line(commandLine);
        std::size_t i = 0;
        // The program name.
        std::u16string program;
        // A quoted program name runs to the next quote, with backslashes taken literally. An
        // unclosed quote takes the rest of the line.
        if (line[0] == '"') {
            i = 1;
            while (i < line.size() && line[i] != '"') {
                program.push_back(line[i++]);
            }
            if (i < line.size()) {
                ++i; // closing quote
            }
        } else {
            while (i < line.size() && !IsBlank(line[i])) {
                program.push_back(line[i++]);
            }
        }
        arguments.push_back(program);
        // The other arguments.
        while (true) {
            while (i < line.size() && IsBlank(line[i])) {
                ++i;
            }
            if (i >= line.size()) {
                break;
            }
            std::u16string argument;
            bool quoted = false;
            // A trace for the arguments a\\\"b "c d": three backslashes before a quote give one
            // backslash and a literal quote, so the first argument is a\"b. The quoted part keeps
            // its blank, so the second argument is c d.
            while (i < line.size() && (quoted || !IsBlank(line[i]))) {
                if (line[i] == '\\') {
                    std::size_t backslashes = 0;
                    while (i < line.size() && line[i] == '\\') {
                        ++backslashes;
                        ++i;
                    }
                    if (i < line.size() && line[i] == '"') {
                        // Two backslashes before a quote give one backslash. The quote is left in
                        // place so the toggle below opens or closes a quoted part.
                        argument.append(backslashes / 2, u'\\');
                        if (backslashes % 2 == 1) {
                            argument.push_back(u'"');
                            ++i;
                        }
                        // even: the quote is handled below
                    } else {
                        argument.append(backslashes, u'\\');
                    }
                    continue;
                }
                if (line[i] == '"') {
                    // Inside quotes, two quotes in a row give one literal quote and the part stays
                    // open, so "a""b" gives a"b.
                    if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                        argument.push_back(u'"');
                        i += 2;
                        continue;
                    }
                    quoted = !quoted;
                    ++i;
                    continue;
                }
                argument.push_back(line[i++]);
            }
            arguments.push_back(argument);
        }
    }

    // One block: the pointer array (with a final null), then the texts.
    std::size_t textUnits = 0;
    for (const auto& argument : arguments) {
        textUnits += argument.size() + 1;
    }
    // For the arguments "ab" and "c", the block holds 3 pointers followed by 5 text units, so one
    // LocalFree releases everything.
    const std::size_t pointerBytes = (arguments.size() + 1) * sizeof(LPWSTR);
    auto* block = static_cast<char*>(LocalAlloc(LPTR, pointerBytes + textUnits * sizeof(WCHAR)));
    // LocalAlloc has already set ERROR_NOT_ENOUGH_MEMORY, and argc is left unchanged.
    if (block == nullptr) {
        return nullptr;
    }
    auto** pointers = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<LPWSTR>(block + pointerBytes);
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        pointers[k] = text;
        std::memcpy(text, arguments[k].data(), arguments[k].size() * sizeof(WCHAR));
        text[arguments[k].size()] = 0;
        text += arguments[k].size() + 1;
    }
    pointers[arguments.size()] = nullptr;
    *argc = static_cast<int>(arguments.size());
    return pointers;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    if (moduleName == nullptr) {
        // Named modules are never found; only nullptr resolves, and it resolves to the marker.
        return reinterpret_cast<HMODULE>(const_cast<char*>(&kProgramMarker));
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleNameOrAddress, HMODULE* module)
{
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    // Without FROM_ADDRESS the argument is a name and goes through GetModuleHandleW. The PIN and
    // UNCHANGED_REFCOUNT flags are not examined.
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
        *module = GetModuleHandleW(moduleNameOrAddress);
        return *module != nullptr ? TRUE : FALSE;
    }
    Dl_info info{};
    if (moduleNameOrAddress == nullptr || dladdr(moduleNameOrAddress, &info) == 0 || info.dli_fbase == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    *module = static_cast<HMODULE>(info.dli_fbase);
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    const std::u16string path = ModulePath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyModulePath(path, buffer, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    const std::u16string wide = ModulePath(module);
    if (wide.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // The path is converted to ANSI before copying, so size and the returned count are in ANSI
    // bytes.
    return CopyModulePath(Utf16ToAnsi(wide), buffer, size);
}
