/*
 * Keeps the locked file paths from the description's "locked_files" section. Each Load replaces
 * the whole list, and a missing section gives an empty one. LockedFiles returns a copy, and Lock
 * and Unlock edit the list in place, all through g_state.
 */
#include "sim/locked_files.h"
#include "sim/json_path.h"
#include "sim/section_state.h"

#include <algorithm>

namespace sim::locked_files {

namespace {
SectionState<std::vector<std::string>> g_state;
}

void Load(const nlohmann::json& description)
{
    std::vector<std::string> locked;
    if (const json_path::Json* section = json_path::Section(description, "locked_files")) {
        locked = json_path::Texts(*section, "locked_files");
    }
    g_state.Reset(std::move(locked));
}

std::vector<std::string> LockedFiles()
{
    return g_state.With([](const std::vector<std::string>& state) { return state; });
}

void Lock(const std::string& path)
{
    g_state.With([&](std::vector<std::string>& state) { state.push_back(path); });
}

void Unlock(const std::string& path)
{
    g_state.With([&](std::vector<std::string>& state) {
        // Removes every entry equal to path, so one Unlock undoes any number of Locks of it; the
        // match is exact and case-sensitive.
        state.erase(std::remove(state.begin(), state.end(), path), state.end());
    });
}

} // namespace sim::locked_files
