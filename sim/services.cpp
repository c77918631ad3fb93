/*
 * Keeps the machine's service list as one shared state. Load builds it from the description's
 * services section, where each entry is a name with an optional display name, and then appends
 * driver-installed services whose names are not already present, replacing the whole state at
 * once. Lookups, adds and duplicate checks compare names without regard to case, and Services and
 * Find hand out copies.
 */
#include "sim/services.h"
#include "sim/json_path.h"
#include "sim/section_state.h"

#include <strings.h>

namespace sim::services {

namespace {

SectionState<std::vector<Service>> g_state;

bool SameName(const std::string& a, const std::string& b)
{
    // Equal lengths are required before the case-blind comparison.
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

void Load(const nlohmann::json& description, const std::vector<Service>& installed)
{
    using namespace json_path;
    std::vector<Service> services;
    if (const Json* section = Section(description, "services")) {
        const Json& list = Array(*section, "services");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = Join("services", i);
            const Json& entry = Object(list[i], at);
            OnlyKeys(entry, at, {"name", "display_name"});
            Service service;
            service.name = Text(Member(entry, at, "name"), Join(at, "name"));
            // The display name falls back to the service's own name.
            service.displayName = TextOr(entry, at, "display_name", service.name);
            // Checks against the entries accepted so far, so "Disk" listed after "disk" is
            // refused.
            for (const Service& other : services) {
                if (SameName(other.name, service.name)) Fail(Join(at, "name"), "a service of this name is listed twice");
            }
            services.push_back(std::move(service));
        }
    }
    for (const Service& service : installed) {
        bool listed = false;
        // Each installed entry is compared with the listed ones and with installed ones already
        // appended, so a repeated installed name is kept once.
        for (const Service& other : services) listed = listed || SameName(other.name, service.name);
        if (!listed) services.push_back(service);
    }
    g_state.Reset(std::move(services));
}

std::vector<Service> Services()
{
    return g_state.With([](const std::vector<Service>& state) { return state; });
}

std::optional<Service> Find(const std::string& name)
{
    return g_state.With([&](const std::vector<Service>& state) -> std::optional<Service> {
        for (const Service& service : state) {
            if (SameName(service.name, name)) return service;
        }
        return std::nullopt;
    });
}

bool Add(const Service& service)
{
    return g_state.With([&](std::vector<Service>& state) {
        for (const Service& other : state) {
            if (SameName(other.name, service.name)) return false;
        }
        state.push_back(service);
        return true;
    });
}

} // namespace sim::services
