// Services known to the service control manager: the "services" section of
// the machine description. Their configuration lives in the registry
// ("System\CurrentControlSet\Services\<name>").
//
//   "services": [{"name": "VelaPqi", "display_name": "Vela array controller driver"}]
//
// Services installed while the machine runs join the list.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sim::services {

struct Service {
    std::string name;
    std::string displayName;
};

// installed: services of the machine's drivers, entered after the listed
// ones unless a listed one has the same name.
void Load(const nlohmann::json& description, const std::vector<Service>& installed = {});
std::vector<Service> Services();
// Found without case.
std::optional<Service> Find(const std::string& name);
// Adds the service; false when one of that name exists already.
bool Add(const Service& service);

} // namespace sim::services
