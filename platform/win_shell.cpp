/*
 * Emulates ShellExecuteW by checking the folder and the file on the host through MapPath, without
 * starting anything. The outcome is recorded with the simulated machine and returned as the handle
 * value.
 */
#include "platform/win_shell.h"
#include "platform/machine_guard.h"
#include "platform/win_path.h"
#include "platform/win_wide.h"
#include "sim/shell_requests.h"

#include <string>
#include <sys/stat.h>

namespace {

bool Exists(const std::u16string& path, bool folder)
{
    const platform::MappedPath mapped = platform::MapPath(path);
    struct stat info {};
    // An unmappable path, or one whose kind is not the one asked for, does not count as existing.
    return mapped.ok && stat(mapped.host.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) == folder);
}

bool Rooted(const std::u16string& path)
{
    // Rooted means a drive letter ("C:") or a leading slash or backslash.
    return (path.size() >= 2 && path[1] == u':') || (!path.empty() && (path[0] == u'\\' || path[0] == u'/'));
}

std::string Utf8(LPCWSTR text)
{
    return text == nullptr ? std::string() : platform::text::ToUtf8(text);
}

} // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, INT show)
{
    sim::shell::Request request{Utf8(verb), Utf8(file), Utf8(parameters), Utf8(folder), show, 0};
    const std::u16string dir = folder == nullptr ? std::u16string() : std::u16string(folder);
    std::u16string target = file == nullptr ? std::u16string() : std::u16string(file);
    // A missing folder takes priority and gives SE_ERR_PNF without checking the file.
    if (!dir.empty() && !Exists(dir, true)) {
        request.result = SE_ERR_PNF;
    } else {
        if (!dir.empty() && !Rooted(target)) {
            // A separator is added only when the folder does not already end in one, so "C:\a\"
            // and "x" give "C:\a\x".
            target = dir + (dir.back() == u'\\' || dir.back() == u'/' ? u"" : u"\\") + target;
        }
        // 42 is any value above 32, which signals success.
        request.result = !target.empty() && Exists(target, false) ? 42 : SE_ERR_FNF;
    }
    // The request is recorded after its result is fixed, whatever AskMachine reports.
    platform::AskMachine(false, [&] {
        sim::shell::Record(request);
        return true;
    });
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(request.result));
}
