// Typed reading of machine-description sections: every mismatch names its
// JSON path ("files/3/version: expected text").
#pragma once

#include "sim/machine.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sim::json_path {

using Json = nlohmann::json;

[[noreturn]] void Fail(const std::string& path, const std::string& what);

std::string Join(const std::string& path, const std::string& key);
std::string Join(const std::string& path, size_t index);

// The section of the description, or null when it is absent or null.
const Json* Section(const Json& description, const char* name);

const Json& Object(const Json& value, const std::string& path);
const Json& Array(const Json& value, const std::string& path);
std::string Text(const Json& value, const std::string& path);
bool Flag(const Json& value, const std::string& path);
uint64_t Unsigned(const Json& value, const std::string& path, uint64_t maximum = UINT64_MAX);
std::vector<std::string> Texts(const Json& value, const std::string& path);

// A member of an object: required, or left at `fallback` when absent.
const Json& Member(const Json& object, const std::string& path, const char* key);
std::string TextOr(const Json& object, const std::string& path, const char* key, const std::string& fallback);
bool FlagOr(const Json& object, const std::string& path, const char* key, bool fallback);
uint64_t UnsignedOr(const Json& object, const std::string& path, const char* key, uint64_t fallback,
                    uint64_t maximum = UINT64_MAX);

// Refuses members other than the named ones.
void OnlyKeys(const Json& object, const std::string& path, std::initializer_list<const char*> keys);

// Objects and lists may be nested this many levels deep (the value itself is
// the first), as deep as the component's XML reader lets elements nest.
inline constexpr size_t kMaxNesting = 256;

// Refuses a value nested deeper than kMaxNesting, naming the first object or
// list too deep. The walk keeps its own stack: every walk that recurses over
// the value may run once it has passed.
void LimitNesting(const Json& value, const std::string& path);

} // namespace sim::json_path
