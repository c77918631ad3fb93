// The computer-system objects the management query answers: the
// "computer_system" section of the machine description, one object or a
// list of them, each a set of named properties (texts or whole numbers).
//
//   "computer_system": {"Model": "Vela Rack Server Kaldro 48", "Manufacturer": "Vela", "NumberOfProcessors": 2}
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace sim::computer_system {

using Property = std::variant<std::string, uint32_t>;
using Object = std::map<std::string, Property>;

void Load(const nlohmann::json& description);
std::vector<Object> Objects();

} // namespace sim::computer_system
