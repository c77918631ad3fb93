// Files held open by other programs: the "locked_files" section of the
// machine description, Windows paths the layer compares after mapping.
//
//   "locked_files": ["C:\\Windows\\system32\\drivers\\velapqi.sys"]
//
// A locked file cannot be written, replaced, renamed or deleted (sharing
// violation).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace sim::locked_files {

void Load(const nlohmann::json& description);
std::vector<std::string> LockedFiles();
void Lock(const std::string& path);
void Unlock(const std::string& path);

} // namespace sim::locked_files
