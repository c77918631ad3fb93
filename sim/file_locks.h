// Files held open by other programs, and the file operations waiting for the
// next reboot: the "locked_files" and "pending_reboot_operations" sections
// of the machine description.
//
//   "locked_files": ["C:\\Windows\\system32\\drivers\\velapqi.sys"],
//   "pending_reboot_operations": [{"from": "C:\\a.tmp", "to": "C:\\a.sys"}, {"from": "C:\\old.sys"}]
//
// A locked file cannot be written, replaced, renamed or deleted (sharing
// violation). An operation without "to" deletes its file at the reboot.
// Paths are Windows paths; the layer compares them after mapping.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace sim::file_locks {

struct RebootOperation {
    std::string from;
    std::string to; // empty: delete
};

void Load(const nlohmann::json& description);

std::vector<std::string> LockedFiles();
void Lock(const std::string& path);
void Unlock(const std::string& path);

std::vector<RebootOperation> PendingRebootOperations();
void AddRebootOperation(const RebootOperation& operation);

} // namespace sim::file_locks
