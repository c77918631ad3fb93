// Machine descriptions built on others: a description with "base" (the
// built-in "default" or a file, relative to the naming file's folder) is
// that base with the description laid over it.
//
// Overlay rules: objects merge key by key; null removes a key; a list whose
// entries carry "id" (or "instance_id") merges entry by entry, matching ids
// merged, new ids appended, and {"id": x, "remove": true} removing one; any
// other list or value replaces the base's.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace sim {

// Resolves "base" recursively; folder is where relative base files are found.
nlohmann::json Compose(nlohmann::json description, const std::string& folder);

// Lays overlay over base in place.
void Overlay(nlohmann::json& base, const nlohmann::json& overlay);

// The longest description file read: sixteen MiB, a few times the saved
// description of a machine of 8,000 devices.
inline constexpr size_t kMaxDescriptionBytes = 16u * 1024u * 1024u;

// Reads a description file (JSON), with a clear error; a file longer than
// kMaxDescriptionBytes is refused before it is parsed.
nlohmann::json ReadDescriptionFile(const std::string& path);

} // namespace sim
