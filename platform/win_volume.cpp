/*
 * Lists the simulated machine's volumes under their GUID names and reports each volume's mount
 * points, reading the storage description on every call. FindFirstVolumeA builds a VolumeFind
 * handle object that holds the full list of names and a cursor. FindNextVolumeA hands out the
 * remaining names one by one, and FindVolumeClose releases the object. The lookup calls run inside
 * AskMachine. The name matching in IsVolumeName ignores letter case.
 */
#include "platform/win_volume.h"
#include "platform/handle_object.h"
#include "platform/machine_guard.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// Search state behind a volume handle. `names` is filled once when the search starts, so later
// calls walk that list and do not read the machine again; `next` is the index of the name
// FindNextVolumeA returns next.
class VolumeFind : public HandleObject {
public:
    std::vector<std::string> names;
    size_t next = 0;
};

std::vector<std::string> VolumeNames()
{
    std::vector<std::string> names;
    for (const auto& volume : sim::Machine::Current().Storage().Description().volumes) {
        // A GUID "{abc}" becomes "\\?\Volume{abc}\", with the trailing backslash included.
        names.push_back("\\\\?\\Volume" + volume.guid + "\\");
    }
    return names;
}

// Copies the name with its NUL; ERROR_FILENAME_EXCED_RANGE when it does not fit.
bool CopyName(const std::string& name, LPSTR out, DWORD length)
{
    // The NUL needs one more character: a 48-character name needs a length of 49. A null buffer is
    // treated as one that is too small.
    if (out == nullptr || name.size() + 1 > length) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

// True when `given` names the volume of the GUID ("\\?\Volume<guid>\"), letters
// of either case alike: as strcasecmp compares the name put together, without
// putting it together.
bool IsVolumeName(const char* given, const std::string& guid)
{
    static constexpr std::string_view kPrefix = "\\\\?\\Volume";
    // The lambda moves `given` forward, so the prefix, the GUID and the final backslash are
    // matched one after another. A NUL inside a part succeeds only where `given` ends at the same
    // point.
    const auto same = [&given](std::string_view part) {
        for (const char c : part) {
            if (c == '\0') return *given == '\0';
            if (std::tolower(static_cast<unsigned char>(c)) != std::tolower(static_cast<unsigned char>(*given))) {
                return false;
            }
            ++given;
        }
        return true;
    };
    // A NUL in the GUID ends the name there.
    if (!same(kPrefix) || !same(guid)) return false;
    // At this point same(guid) has already stopped at that NUL and checked that `given` ends
    // there, so no backslash is required.
    if (guid.find('\0') != std::string::npos) return true;
    // The name must end right after the backslash: "\\?\Volume{abc}" without it, or with text
    // after it, does not match.
    return same("\\") && *given == '\0';
}

} // namespace

} // namespace platform

using platform::AskMachine;

HANDLE FindFirstVolumeA(LPSTR volumeName, DWORD length)
{
    return AskMachine<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        auto* find = new platform::VolumeFind;
        find->names = platform::VolumeNames();
        if (find->names.empty()) {
            find->Release();
            SetLastError(ERROR_NO_MORE_FILES);
            return INVALID_HANDLE_VALUE;
        }
        // On a failed copy the object is released before returning, so no handle leaks; the last
        // error comes from CopyName.
        if (!platform::CopyName(find->names[0], volumeName, length)) {
            find->Release();
            return INVALID_HANDLE_VALUE;
        }
        // Name 0 has already been returned, so the cursor starts at 1.
        find->next = 1;
        return find;
    });
}

BOOL FindNextVolumeA(HANDLE handle, LPSTR volumeName, DWORD length)
{
    // A handle that does not resolve to a VolumeFind counts as invalid.
    auto* find = platform::ObjectAs<platform::VolumeFind>(handle);
    if (find == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (find->next >= find->names.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    // The cursor moves only after a successful copy, so a retry with a larger buffer returns the
    // same name.
    if (!platform::CopyName(find->names[find->next], volumeName, length)) return FALSE;
    ++find->next;
    return TRUE;
}

BOOL FindVolumeClose(HANDLE handle)
{
    auto* find = platform::ObjectAs<platform::VolumeFind>(handle);
    if (find == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    find->Release();
    return TRUE;
}

BOOL GetVolumePathNamesForVolumeNameA(LPCSTR volumeName, LPSTR volumePathNames, DWORD length,
                                      PDWORD returnLength)
{
    if (volumeName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return AskMachine<BOOL>(FALSE, [&]() -> BOOL {
        for (const auto& volume : sim::Machine::Current().Storage().Description().volumes) {
            if (!platform::IsVolumeName(volumeName, volume.guid)) continue;
            // The mount points, each with its NUL, and a NUL after them.
            size_t size = 1;
            for (const std::string& mount : volume.mountPoints) size += mount.size() + 1;
            // The needed size is reported both on success and when the buffer is too small, so a
            // call with a null buffer works as a size query.
            if (returnLength != nullptr) *returnLength = static_cast<DWORD>(size);
            if (volumePathNames == nullptr || size > length) {
                SetLastError(ERROR_MORE_DATA);
                return FALSE;
            }
            char* out = volumePathNames;
            for (const std::string& mount : volume.mountPoints) {
                std::memcpy(out, mount.data(), mount.size());
                out += mount.size();
                *out++ = '\0';
            }
            *out = '\0';
            return TRUE;
        }
        // Reached only when no volume's GUID name matches.
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    });
}
