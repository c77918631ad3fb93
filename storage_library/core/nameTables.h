// Name tables filled at load from the attribute vocabulary.
#pragma once

#include <string>

namespace Core {

// Name of each controller cache disable code (0 to 33), then the end marker.
inline constexpr int cacheDisableCodeNameCount = 35;
extern const std::string cacheDisableCodeNames[cacheDisableCodeNameCount];
inline constexpr const char* cacheDisableCodeEndMarker = "SENTINAL_DO_NOT_REMOVE";

// NVMe firmware-commit actions, in the order the drive flash offers them.
inline constexpr int nvmeFirmwareCommitActionCount = 6;
extern const char* const nvmeFirmwareCommitActionNames[nvmeFirmwareCommitActionCount];

// Model numbers of the maker's drives; an empty text ends the list.
inline constexpr int driveModelListSize = 20;
extern const std::string driveModelList[driveModelListSize];

} // namespace Core
