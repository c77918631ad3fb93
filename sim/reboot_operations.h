// File operations waiting for the next reboot: the
// "pending_reboot_operations" section of the machine description, joined
// by the moves and deletions asked for while the machine runs.
//
//   "pending_reboot_operations": [{"from": "C:\\a.tmp", "to": "C:\\a.sys"}, {"from": "C:\\old.sys"}]
//
// An operation without "to" deletes its file at the reboot.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace sim::reboot_operations {

struct RebootOperation {
    std::string from;
    std::string to; // empty: delete
};

void Load(const nlohmann::json& description);
std::vector<RebootOperation> Pending();
void Add(const RebootOperation& operation);

} // namespace sim::reboot_operations
