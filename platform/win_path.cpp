/*
 * Maps Windows paths onto host paths inside the sandbox folder that stands for the system drive,
 * and maps host paths back. MapPath runs MapOnMachine through AskMachine. MapOnMachine rejects
 * device, network and other-drive paths, then splits the rest into names, resolving "." and ".."
 * and trimming trailing dots and spaces. It joins the names to the sandbox root (or the current
 * folder), matching each existing component without case. When a symbolic link lies on the way,
 * ResolvesInside makes sure the result still lies under the root. The file also turns errno values
 * into Windows errors and opens only regular files or requested folders.
 */
#include "platform/win_path.h"
#include "platform/machine_guard.h"
#include "platform/win_codepage.h"
#include "platform/win_error.h"
#include "sim/os.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

#ifndef ERROR_BAD_NETPATH
// Fallbacks, used only when the included headers do not already define these codes.
#define ERROR_BAD_NETPATH 53L
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_WRITE_PROTECT
#define ERROR_WRITE_PROTECT 19L
#endif

namespace platform {

namespace {

template <typename Char>
Char FoldAscii(Char c)
{
    // Only ASCII a-z are folded. Any other unit, including non-ASCII letters, must match exactly.
    return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

template <typename View>
bool EqualFolded(View a, View b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool HasPrefix(std::u16string_view text, std::u16string_view prefix)
{
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool IsBadNameChar(char16_t c)
{
    // Control units and reserved punctuation. Separators are split off before names reach this
    // test, so backslash and slash are never seen here.
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// Appends a name to a host folder ("" the current one).
void AppendName(std::string& folder, const std::string& name)
{
    // An empty folder stays relative: "" with "a" gives "a", and "x" or "x/" with "a" both give
    // "x/a".
    if (!folder.empty() && folder.back() != '/') {
        folder.push_back('/');
    }
    folder += name;
}

// The entry of folder whose name equals name without case; "" when none.
std::string FindNoCase(const std::string& folder, const std::string& name)
{
    // Reads every entry. When several differ only by case, the smallest by byte order wins, so
    // "README" beats "readme" whatever order readdir returns. Names that no Windows path could
    // spell are skipped.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return std::string();
    }
    std::string best;
    while (dirent* entry = readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        if (candidate == "." || candidate == ".." || !IsWindowsName(candidate)) {
            continue;
        }
        if (EqualNoCase(candidate, name) && (best.empty() || candidate < best)) {
            best = candidate;
        }
    }
    closedir(dir);
    return best;
}

struct CurrentFolder {
    bool inSandbox = false;
    std::vector<std::u16string> names; // below the sandbox's root
};

// Where the process's current folder lies with respect to the sandbox.
CurrentFolder LocateCurrentFolder()
{
    CurrentFolder result;
    std::error_code error;
    // A failure to read either folder counts as lying outside the sandbox.
    const fs::path current = fs::current_path(error);
    if (error) {
        return result;
    }
    const fs::path sandbox = fs::weakly_canonical(sim::SandboxFolder(), error);
    if (error) {
        return result;
    }
    const fs::path relative = current.lexically_relative(sandbox);
    // An empty result means the paths share no root, and a leading ".." means current lies
    // outside. With sandbox /s and current /s/a/b the names are {a, b}; current /s itself gives
    // ".", which adds no names.
    if (relative.empty() || *relative.begin() == "..") {
        return result;
    }
    result.inSandbox = true;
    for (const auto& part : relative) {
        if (part != ".") {
            result.names.push_back(Utf8ToUtf16(part.string()));
        }
    }
    return result;
}

MappedPath Fail(DWORD error)
{
    MappedPath result;
    result.error = error;
    return result;
}

// True when the host path, its symbolic links followed, lies in the drive
// whose root is given ("" for the current folder). A link that leads
// nowhere does not count as inside: a file created through it would land
// wherever it points.
bool ResolvesInside(const std::string& root, const std::string& host)
{
    std::error_code error;
    // top is the root with every link resolved. The walk below starts from it and appends one part
    // at a time, so each link is judged where it really sits.
    const fs::path top = fs::canonical(root.empty() ? fs::path(".") : fs::path(root), error);
    if (error) {
        return false;
    }
    fs::path resolved = fs::path(root.empty() ? "." : root);
    // host was built as the root plus appended names, so this yields just those names.
    const fs::path relative = fs::path(host).lexically_relative(resolved);
    resolved = top;
    for (const fs::path& part : relative) {
        if (part == ".") {
            continue;
        }
        resolved /= part;
        // Only a part that is itself a link is followed. Other parts, including names not yet
        // created, are appended as written.
        if (!fs::is_symlink(fs::symlink_status(resolved, error))) {
            continue;
        }
        // canonical follows the whole chain, and later parts are appended to the link's target. A
        // link inside a linked folder is thus checked at its real location.
        resolved = fs::canonical(resolved, error);
        if (error) {
            return false;
        }
        const fs::path within = resolved.lexically_relative(top);
        // With top /s, a link resolving to /etc gives "../etc" and fails. A link to /s/x gives "x"
        // and the walk goes on.
        if (within.empty() || *within.begin() == "..") {
            return false;
        }
    }
    return true;
}

} // namespace

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return EqualFolded(a, b);
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    return EqualFolded(a, b);
}

bool IsDevicePath(std::u16string_view path)
{
    auto separator = [](char16_t c) { return c == '\\' || c == '/'; };
    // Needs at least four units, the first, second and fourth being separators, as in "\\.\X".
    // Slash and backslash count alike.
    if (path.size() < 4 || !separator(path[0]) || !separator(path[1]) || !separator(path[3])) {
        return false;
    }
    // "\\.\" always names a device.
    if (path[2] == '.') {
        return true;
    }
    if (path[2] != '?') {
        return false;
    }
    // "\\?\" in front of a drive path ("\\?\C:\...") or a UNC path
    // ("\\?\UNC\...") names a file; anything else (adapter interfaces,
    // "Volume{...}", "PhysicalDrive0") names a device.
    const std::u16string_view rest = path.substr(4);
    // The ASCII test comes before isalpha so a wide unit is never passed to it.
    const bool drive = rest.size() >= 2 && rest[1] == ':' && rest[0] < 0x80 && std::isalpha(static_cast<int>(rest[0]));
    const bool unc = rest.size() >= 4 && EqualNoCase(rest.substr(0, 3), std::u16string_view(u"UNC")) && separator(rest[3]);
    // "\\?\C:\a" and "\\?\UNC\srv\share" are files, while "\\?\PhysicalDrive0" is a device.
    return !drive && !unc;
}

DWORD ErrorFromErrno(int error)
{
    // Values without a case of their own, such as ELOOP, become ERROR_GEN_FAILURE.
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    // Opening or writing a folder as if it were a file reads as a denial, not as a separate error.
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBUSY:
        return ERROR_BUSY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool IsWindowsName(std::string_view hostName)
{
    // Rejects empty names, control bytes and the punctuation Windows forbids in names. Bytes 0x80
    // and up, which make up UTF-8 sequences, pass.
    if (hostName.empty()) {
        return false;
    }
    for (char c : hostName) {
        const auto unit = static_cast<unsigned char>(c);
        if (unit < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr) {
            return false;
        }
    }
    return true;
}

int OpenRegular(const std::string& host, int flags, unsigned permissions)
{
    // Without O_NONBLOCK, opening a FIFO waits for its other end.
    const int fd = open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(permissions));
    if (fd < 0) {
        if (errno == ENXIO) {
            errno = EACCES; // a FIFO without a reader, opened for writing
        }
        return -1;
    }
    struct stat info {};
    // Only regular files pass, plus folders when O_DIRECTORY was asked for. A FIFO, socket or
    // device opened above is closed and reported as EACCES.
    const bool wanted = fstat(fd, &info) == 0 &&
                        (S_ISREG(info.st_mode) || ((flags & O_DIRECTORY) != 0 && S_ISDIR(info.st_mode)));
    if (!wanted) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    // O_NONBLOCK was needed only for the open, so it is cleared so that reads and writes block
    // normally. errno is saved because close may change it.
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int failure = errno;
        close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

namespace {

MappedPath MapOnMachine(std::u16string_view windowsPath)
{
    if (windowsPath.empty()) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    std::u16string path(windowsPath);
    // Slashes become backslashes first, so every later test looks only for backslashes.
    for (char16_t& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    std::u16string_view rest(path);
    if (IsDevicePath(rest)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    // "\\?\" is stripped and the rest is mapped like an ordinary path, except that a following
    // "UNC\" names a network share.
    if (HasPrefix(rest, u"\\\\?\\")) {
        rest.remove_prefix(4);
        if (rest.size() >= 4 && EqualNoCase(rest.substr(0, 4), std::u16string_view(u"UNC\\"))) {
            return Fail(ERROR_BAD_NETPATH);
        }
    } else if (HasPrefix(rest, u"\\\\.\\")) {
        return Fail(ERROR_PATH_NOT_FOUND);
    } else if (HasPrefix(rest, u"\\\\")) {
        // Any other leading double backslash is a network path.
        return Fail(ERROR_BAD_NETPATH);
    }

    bool onDrive = false;
    if (rest.size() >= 2 && rest[1] == ':' && rest[0] < 0x80 && std::isalpha(static_cast<int>(rest[0]))) {
        // The letter is upper-cased and compared with the system drive letter. With system drive
        // C, "c:\x" maps and "d:\x" fails.
        if (FoldAscii(static_cast<char>(rest[0])) != sim::SystemDriveLetter()) {
            return Fail(ERROR_PATH_NOT_FOUND);
        }
        onDrive = true;
        // A letter without a backslash, as in "C:a", is also taken from the drive's root, so it
        // maps like "C:\a".
        rest.remove_prefix(2);
    } else if (!rest.empty() && rest[0] == '\\') {
        // A single leading backslash roots the path at the system drive.
        onDrive = true;
    }

    // A relative path starts at the current folder: below the sandbox's
    // root when it lies in the sandbox, otherwise at a root of its own.
    std::string root = onDrive ? sim::SandboxFolder() : std::string();
    // The names point into path or into the current folder's names.
    CurrentFolder currentFolder;
    std::vector<std::u16string_view> names;
    if (!onDrive) {
        // Outside the sandbox the root stays empty, so the names resolve against the process's
        // real current folder. currentFolder is declared outside this block so the views taken
        // here stay valid.
        currentFolder = LocateCurrentFolder();
        if (currentFolder.inSandbox) {
            root = sim::SandboxFolder();
            names.assign(currentFolder.names.begin(), currentFolder.names.end());
        }
    }
    names.reserve(names.size() + static_cast<std::size_t>(std::count(rest.begin(), rest.end(), u'\\')) + 1);

    // Names, with "." and ".." resolved; ".." never climbs above the root.
    std::size_t position = 0;
    // The "<=" lets a final name without a trailing backslash be read, while empty names from
    // doubled or trailing separators are skipped. For example, "a\.\b\..\c" gives {a, c}.
    while (position <= rest.size()) {
        std::size_t end = rest.find('\\', position);
        if (end == std::u16string_view::npos) {
            end = rest.size();
        }
        std::u16string_view name = rest.substr(position, end - position);
        position = end + 1;
        if (name.empty()) {
            continue;
        }
        if (name == u"." || name == u"..") {
            // For a relative path inside the sandbox, ".." can climb out of the current folder but
            // stops at the sandbox root. Outside it, ".." stops at the process's current folder.
            if (name == u".." && !names.empty()) {
                names.pop_back();
            }
            continue;
        }
        // "file.txt. " becomes "file.txt", and a name made only of dots, such as "...", vanishes.
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
            name.remove_suffix(1);
        }
        if (name.empty()) {
            continue;
        }
        for (char16_t c : name) {
            if (IsBadNameChar(c)) {
                return Fail(ERROR_INVALID_NAME);
            }
        }
        names.push_back(name);
    }

    MappedPath result;
    result.ok = true;
    // True for "C:\", "\" or "C:\a\..", where no names remain.
    result.driveRoot = onDrive && names.empty();
    // Written in place: a separator and at most three bytes per unit for
    // each name.
    std::size_t room = root.size() + 1;
    // This is the worst case: a UTF-16 unit takes at most three UTF-8 bytes (a surrogate pair, two
    // units, takes four), plus one separator per name.
    for (const std::u16string_view name : names) room += 1 + 3 * name.size();
    std::string current;
    current.reserve(room);
    current = root;
    if (root.empty() && names.empty()) {
        // A relative path that resolves to no names is the current folder itself.
        current = ".";
    }
    bool resolving = true;
    bool linked = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t folderLength = current.size();
        if (!current.empty() && current.back() != '/') {
            current.push_back('/');
        }
        const std::size_t nameStart = current.size();
        AppendUtf8(names[i], current);
        // While each prefix exists, a name is kept when it exists as written, else replaced by a
        // case-insensitive match. At the first name with neither, resolving stops and the rest are
        // appended as given. linked records whether any component found is a symbolic link.
        if (resolving) {
            struct stat info {};
            // lstat, not stat, so that a link itself is seen rather than its target.
            if (lstat(current.c_str(), &info) == 0) {
                linked = linked || S_ISLNK(info.st_mode);
                continue;
            }
            const std::string name = current.substr(nameStart);
            current.resize(folderLength);
            // The unmatched name is cut off and the folder is searched, so "Windows" can land on
            // an existing host "windows".
            const std::string match = FindNoCase(current, name);
            AppendName(current, match.empty() ? name : match);
            if (!match.empty()) {
                linked = linked || (lstat(current.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
                continue;
            }
            resolving = false;
        }
    }
    // The drive is the folder it maps to. As ".." never climbs above its
    // root, a symbolic link on the way never leads out of it: what lies
    // beyond is the host, not the machine.
    if (linked && !ResolvesInside(root, current)) {
        // This is checked only when a link was crossed, and it fails as a denial, not as
        // not-found.
        return Fail(ERROR_ACCESS_DENIED);
    }
    result.host = std::move(current);
    return result;
}

} // namespace

// Declared ahead so that HostToWindowsPath's lambda can call it.
std::u16string HostOnMachineToWindowsPath(const std::string& hostPath);

MappedPath MapPath(std::u16string_view windowsPath)
{
    MappedPath failed;
    failed.error = ERROR_GEN_FAILURE;
    MappedPath result = AskMachine(failed, [&] { return MapOnMachine(windowsPath); });
    // MapOnMachine never fails with ERROR_GEN_FAILURE, so that code here means AskMachine returned
    // the fallback. Only this case sets the last error; other failures leave it to the caller, as
    // Map in win_movefile does.
    if (!result.ok && result.error == ERROR_GEN_FAILURE) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return result;
}

MappedPath MapPathAnsi(const char* windowsPath)
{
    if (windowsPath == nullptr) {
        // A null ANSI path fails with the same error as an empty one.
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    return MapPath(AnsiToUtf16(windowsPath));
}

std::u16string HostToWindowsPath(const std::string& hostPath)
{
    return AskMachine(std::u16string(), [&] { return HostOnMachineToWindowsPath(hostPath); });
}

std::u16string HostOnMachineToWindowsPath(const std::string& hostPath)
{
    std::error_code error;
    // A relative host path is made absolute against the process's current folder. If that fails,
    // the path is used as given.
    fs::path absolute = fs::absolute(hostPath, error);
    if (error) {
        absolute = hostPath;
    }
    absolute = absolute.lexically_normal();
    const fs::path sandbox = fs::path(sim::SandboxFolder()).lexically_normal();
    // Both sides are normalized lexically, without following links. With sandbox /s and system
    // drive C, "/s/Users/a" gives "C:\Users\a" and "/s" gives "C:\". Paths outside the sandbox
    // keep their host form with slashes turned into backslashes.
    const fs::path relative = absolute.lexically_relative(sandbox);
    std::string text;
    bool inside = !relative.empty() && *relative.begin() != "..";
    if (inside) {
        text = std::string(1, sim::SystemDriveLetter()) + ":\\";
        if (relative != ".") {
            text += relative.string();
        }
    } else {
        text = absolute.string();
    }
    // Trailing separators are trimmed but never below three characters, so "C:\" keeps its
    // backslash.
    while (text.size() > 3 && (text.back() == '/' || text.back() == '\\')) {
        text.pop_back();
    }
    std::u16string wide = Utf8ToUtf16(text);
    for (char16_t& c : wide) {
        if (c == '/') {
            c = '\\';
        }
    }
    return wide;
}

} // namespace platform
