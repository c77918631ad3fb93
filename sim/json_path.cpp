/*
 * Checks the type of each JSON value a description section holds and turns any mismatch into a
 * MachineError whose text starts with the value's slash-separated path. Section readers pass a
 * path down and extend it with Join at each key or index, so a fault deep in a list names, say,
 * "files/3/version". Each checker either returns the value or throws. LimitNesting walks a value
 * with its own stack to bound its depth.
 */
#include "sim/json_path.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace sim::json_path {

void Fail(const std::string& path, const std::string& what)
{
    throw MachineError(path + ": " + what);
}

std::string Join(const std::string& path, const std::string& key)
{
    // An empty path gives the bare key: Join("", "files") is "files", and Join("files", 3) is
    // "files/3".
    return path.empty() ? key : path + "/" + key;
}

std::string Join(const std::string& path, size_t index)
{
    return Join(path, std::to_string(index));
}

const Json* Section(const Json& description, const char* name)
{
    const auto found = description.find(name);
    // A null section is treated like a missing one.
    if (found == description.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

const Json& Object(const Json& value, const std::string& path)
{
    if (!value.is_object()) Fail(path, "expected an object");
    return value;
}

const Json& Array(const Json& value, const std::string& path)
{
    if (!value.is_array()) Fail(path, "expected a list");
    return value;
}

std::string Text(const Json& value, const std::string& path)
{
    if (!value.is_string()) Fail(path, "expected text");
    return value.get<std::string>();
}

bool Flag(const Json& value, const std::string& path)
{
    if (!value.is_boolean()) Fail(path, "expected true or false");
    return value.get<bool>();
}

uint64_t Unsigned(const Json& value, const std::string& path, uint64_t maximum)
{
    // Accepts nlohmann's unsigned numbers and non-negative signed integers. -1 is refused, and so
    // is any number stored as a fraction, even 3.0.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
        Fail(path, "expected a whole number of 0 or more");
    }
    const uint64_t number = value.get<uint64_t>();
    if (number > maximum) Fail(path, "expected a number of at most " + std::to_string(maximum));
    return number;
}

std::vector<std::string> Texts(const Json& value, const std::string& path)
{
    std::vector<std::string> texts;
    const Json& list = Array(value, path);
    for (size_t i = 0; i < list.size(); ++i) {
        texts.push_back(Text(list[i], Join(path, i)));
    }
    return texts;
}

const Json& Member(const Json& object, const std::string& path, const char* key)
{
    const auto found = object.find(key);
    // Only absence fails here; a present null is returned as is, for the caller's type check.
    if (found == object.end()) Fail(Join(path, key), "missing");
    return *found;
}

std::string TextOr(const Json& object, const std::string& path, const char* key, const std::string& fallback)
{
    const auto found = object.find(key);
    // Absence gives the fallback, but a present value of the wrong type, null included, still
    // fails.
    return found == object.end() ? fallback : Text(*found, Join(path, key));
}

bool FlagOr(const Json& object, const std::string& path, const char* key, bool fallback)
{
    const auto found = object.find(key);
    return found == object.end() ? fallback : Flag(*found, Join(path, key));
}

uint64_t UnsignedOr(const Json& object, const std::string& path, const char* key, uint64_t fallback, uint64_t maximum)
{
    const auto found = object.find(key);
    return found == object.end() ? fallback : Unsigned(*found, Join(path, key), maximum);
}

void OnlyKeys(const Json& object, const std::string& path, std::initializer_list<const char*> keys)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The first member not among keys stops the read and is named by its own path.
        const bool known = std::any_of(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; });
        if (!known) Fail(Join(path, it.key()), "unknown name");
    }
}

void LimitNesting(const Json& value, const std::string& path)
{
    if (!value.is_structured()) return;
    struct Level {
        const Json* node;
        Json::const_iterator next;
        size_t index; // of the next member
    };
    std::vector<Level> levels;
    levels.push_back({&value, value.cbegin(), 0});
    while (!levels.empty()) {
        // The reference is taken anew each turn because push_back below can move the stack's
        // elements.
        Level& level = levels.back();
        if (level.next == level.node->cend()) {
            levels.pop_back();
            continue;
        }
        const Json::const_iterator member = level.next++;
        ++level.index;
        if (!member->is_structured()) continue;
        // The value itself is the first level. Failing when levels already holds kMaxNesting
        // entries means the structured member about to be entered would be level kMaxNesting + 1.
        if (levels.size() >= kMaxNesting) {
            std::string at = path;
            for (const Level& l : levels) {
                // Each level's last member taken is one step of the path: its key in an object, or
                // index - 1 in a list. So the name ends at the too-deep value, for example
                // "x/0/a".
                at = l.node->is_object() ? Join(at, std::prev(l.next).key()) : Join(at, l.index - 1);
            }
            Fail(at, "expected at most " + std::to_string(kMaxNesting) + " levels of nested objects and lists");
        }
        levels.push_back({&*member, member->cbegin(), 0});
    }
}

} // namespace sim::json_path
