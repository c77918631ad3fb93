/*
 * Keeps the reboot operations in one shared state: Load replaces the list from the description's
 * section, Add appends to it while the machine runs, and Pending hands out a copy.
 */
#include "sim/reboot_operations.h"
#include "sim/json_path.h"
#include "sim/section_state.h"

namespace sim::reboot_operations {

namespace {
SectionState<std::vector<RebootOperation>> g_state;
}

void Load(const nlohmann::json& description)
{
    using namespace json_path;
    std::vector<RebootOperation> pending;
    if (const Json* section = Section(description, "pending_reboot_operations")) {
        const Json& list = Array(*section, "pending_reboot_operations");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = Join("pending_reboot_operations", i);
            const Json& entry = Object(list[i], at);
            OnlyKeys(entry, at, {"from", "to"});
            // A missing "to" becomes empty, which marks a deletion.
            pending.push_back({Text(Member(entry, at, "from"), Join(at, "from")), TextOr(entry, at, "to", "")});
        }
    }
    // Replaces the whole list, so operations added before a reload are dropped; when Section gives
    // null the list becomes empty.
    g_state.Reset(std::move(pending));
}

std::vector<RebootOperation> Pending()
{
    return g_state.With([](const std::vector<RebootOperation>& state) { return state; });
}

void Add(const RebootOperation& operation)
{
    g_state.With([&](std::vector<RebootOperation>& state) { state.push_back(operation); });
}

} // namespace sim::reboot_operations
