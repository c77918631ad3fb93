/*
 * Holds the locked files and the reboot operations read from the description, and lets the running
 * simulation add to either. Load builds a fresh State and swaps it into g_state only after every
 * entry has passed, so a failing description keeps the old lists. The other functions read or
 * change the same State through g_state.With, and the readers return copies.
 */
#include "sim/file_locks.h"
#include "sim/json_path.h"
#include "sim/section_state.h"

#include <algorithm>

namespace sim::file_locks {

namespace {

struct State {
    std::vector<std::string> locked;
    std::vector<RebootOperation> pending;
};

SectionState<State> g_state;

} // namespace

void Load(const nlohmann::json& description)
{
    using namespace json_path;
    State state;
    if (const Json* section = Section(description, "locked_files")) {
        state.locked = Texts(*section, "locked_files");
    }
    if (const Json* section = Section(description, "pending_reboot_operations")) {
        const Json& list = Array(*section, "pending_reboot_operations");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = Join("pending_reboot_operations", i);
            const Json& entry = Object(list[i], at);
            OnlyKeys(entry, at, {"from", "to"});
            // "from" is required text; a missing "to" becomes empty, which RebootOperation takes
            // as a delete.
            state.pending.push_back({Text(Member(entry, at, "from"), Join(at, "from")), TextOr(entry, at, "to", "")});
        }
    }
    g_state.Reset(std::move(state));
}

std::vector<std::string> LockedFiles()
{
    return g_state.With([](const State& state) { return state.locked; });
}

void Lock(const std::string& path)
{
    g_state.With([&](State& state) { state.locked.push_back(path); });
}

void Unlock(const std::string& path)
{
    // Paths compare exactly, case included, and every copy is removed, so a path locked twice by
    // Lock is gone after one Unlock.
    g_state.With([&](State& state) {
        state.locked.erase(std::remove(state.locked.begin(), state.locked.end(), path), state.locked.end());
    });
}

std::vector<RebootOperation> PendingRebootOperations()
{
    return g_state.With([](const State& state) { return state.pending; });
}

void AddRebootOperation(const RebootOperation& operation)
{
    g_state.With([&](State& state) { state.pending.push_back(operation); });
}

} // namespace sim::file_locks
