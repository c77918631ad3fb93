/*
 * Reads one JSON object of the description through typed getters and records which of its members
 * were touched, so that Finish can refuse the rest. A JsonReader points at its node without owning
 * it. Reads are tracked by member address, so the node must stay unchanged while the reader is in
 * use. Object and Objects hand out child readers for nested objects, each with its own record, so
 * each reader needs its own Finish.
 */
#include "sim/json_reader.h"
#include "sim/machine.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
std::string Join(const std::string& path, const std::string& key)
{
    return path.empty() ? key : path + "/" + key;
}

const char* TypeName(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "text";
    case nlohmann::json::value_t::array: return "a list";
    case nlohmann::json::value_t::object: return "an object";
    default: return "a number";
    }
}
} // namespace

JsonReader::JsonReader(const nlohmann::json& node, std::string path) : node_(&node), path_(std::move(path))
{
    if (!node.is_object()) {
        FailHere("expected an object");
    }
}

std::string JsonReader::PathOf(const std::string& key) const
{
    return Join(path_, key);
}

void JsonReader::See(const nlohmann::json& value) const
{
    // A value read twice is recorded only once, and room for all members is reserved at the first
    // record.
    if (std::find(seen_.begin(), seen_.end(), &value) != seen_.end()) return;
    if (seen_.empty()) seen_.reserve(node_->size());
    seen_.push_back(&value);
}

const nlohmann::json* JsonReader::Find(const std::string& key) const
{
    const auto it = node_->find(key);
    if (it == node_->end()) {
        return nullptr;
    }
    // A present null is recorded as read before it is reported absent. It therefore counts as
    // known to Finish, while the getters treat it like a missing key.
    See(*it);
    return it->is_null() ? nullptr : &*it;
}

const nlohmann::json& JsonReader::Require(const std::string& key) const
{
    const nlohmann::json* value = Find(key);
    if (value == nullptr) {
        Fail(key, "missing");
    }
    return *value;
}

bool JsonReader::Has(const std::string& key) const
{
    // Unlike Find, Has records nothing, so checking a key does not make it known to Finish.
    const auto it = node_->find(key);
    return it != node_->end() && !it->is_null();
}

void JsonReader::Fail(const std::string& key, const std::string& expected) const
{
    throw MachineError(PathOf(key) + ": " + expected);
}

void JsonReader::FailHere(const std::string& expected) const
{
    // A top-level reader with an empty path names itself "machine description".
    throw MachineError((path_.empty() ? std::string("machine description") : path_) + ": " + expected);
}

std::string JsonReader::Text(const std::string& key) const
{
    const nlohmann::json& value = Require(key);
    if (!value.is_string()) {
        Fail(key, std::string("expected text, found ") + TypeName(value));
    }
    return value.get<std::string>();
}

std::string JsonReader::Text(const std::string& key, const std::string& fallback) const
{
    return OptionalText(key).value_or(fallback);
}

std::optional<std::string> JsonReader::OptionalText(const std::string& key) const
{
    if (Find(key) == nullptr) {
        return std::nullopt;
    }
    return Text(key);
}

std::vector<std::string> JsonReader::Texts(const std::string& key) const
{
    std::vector<std::string> out;
    const nlohmann::json* value = Find(key);
    if (value == nullptr) {
        return out;
    }
    if (!value->is_array()) {
        Fail(key, "expected a list of texts");
    }
    for (size_t i = 0; i < value->size(); ++i) {
        if (!(*value)[i].is_string()) {
            Fail(key + "/" + std::to_string(i), "expected text");
        }
        out.push_back((*value)[i].get<std::string>());
    }
    return out;
}

bool JsonReader::Bool(const std::string& key, bool fallback) const
{
    const nlohmann::json* value = Find(key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        Fail(key, "expected true or false");
    }
    return value->get<bool>();
}

uint64_t JsonReader::Unsigned(const std::string& key, uint64_t maximum) const
{
    const nlohmann::json& value = Require(key);
    auto refuse = [&] { Fail(key, "expected a whole number from 0 to " + std::to_string(maximum)); };
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        if (v > maximum) refuse();
        return v;
    }
    if (value.is_number_integer()) {
        const int64_t v = value.get<int64_t>();
        if (v < 0 || static_cast<uint64_t>(v) > maximum) refuse();
        return static_cast<uint64_t>(v);
    }
    if (value.is_number_float()) {
        // Requiring the value to be below 2^64 keeps the cast defined, so 3.0 gives 3.
        const double d = value.get<double>();
        // Exactly representable whole numbers only; 1e300 is out of every range.
        if (!std::isfinite(d) || d < 0 || d != std::floor(d) || d >= 18446744073709551616.0 ||
            static_cast<uint64_t>(d) > maximum) {
            refuse();
        }
        return static_cast<uint64_t>(d);
    }
    refuse();
    // refuse never returns because Fail throws; this return only satisfies the compiler.
    return 0;
}

uint64_t JsonReader::Unsigned(const std::string& key, uint64_t maximum, uint64_t fallback) const
{
    return OptionalUnsigned(key, maximum).value_or(fallback);
}

std::optional<uint64_t> JsonReader::OptionalUnsigned(const std::string& key, uint64_t maximum) const
{
    if (Find(key) == nullptr) {
        return std::nullopt;
    }
    return Unsigned(key, maximum);
}

int64_t JsonReader::Signed(const std::string& key, int64_t minimum, int64_t maximum, int64_t fallback) const
{
    const nlohmann::json* found = Find(key);
    if (found == nullptr) {
        return fallback;
    }
    const nlohmann::json& value = *found;
    auto refuse = [&] {
        Fail(key, "expected a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum));
    };
    int64_t v = 0;
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        // An unsigned value is checked against maximum before the cast, so 2^63 cannot wrap to a
        // negative number.
        if (u > static_cast<uint64_t>(maximum)) refuse();
        v = static_cast<int64_t>(u);
    } else if (value.is_number_integer()) {
        v = value.get<int64_t>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        // The ±9.2e18 bound keeps the cast inside int64_t's range of about ±9.22e18.
        if (!std::isfinite(d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18) refuse();
        v = static_cast<int64_t>(d);
    } else {
        refuse();
    }
    // All three forms meet this range check; for example, Get<int32_t> of -2147483649 arrives as a
    // signed integer and is refused here.
    if (v < minimum || v > maximum) refuse();
    return v;
}

std::optional<uint64_t> JsonReader::OptionalHex64(const std::string& key) const
{
    const nlohmann::json* value = Find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_string()) {
        const std::string text = value->get<std::string>();
        // One to sixteen hex digits with no sign or 0x prefix always fit in 64 bits, so stoull
        // cannot overflow. Text is always read as hexadecimal: "10" gives 16, while the number 10
        // gives 10.
        if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            Fail(key, "expected up to 16 hexadecimal digits");
        }
        return std::stoull(text, nullptr, 16);
    }
    // Any value that is not text goes through Unsigned with the full range, which refuses
    // fractions, negatives and values that are not numbers.
    return Unsigned(key, UINT64_MAX);
}

JsonReader JsonReader::Object(const std::string& key) const
{
    const nlohmann::json& value = Require(key);
    if (!value.is_object()) {
        Fail(key, std::string("expected an object, found ") + TypeName(value));
    }
    // The child starts with a fresh record of reads; this reader records only the key itself.
    return JsonReader(value, PathOf(key));
}

std::optional<JsonReader> JsonReader::OptionalObject(const std::string& key) const
{
    if (Find(key) == nullptr) {
        return std::nullopt;
    }
    return Object(key);
}

std::vector<JsonReader> JsonReader::Objects(const std::string& key) const
{
    std::vector<JsonReader> out;
    const nlohmann::json* value = Find(key);
    if (value == nullptr) {
        return out;
    }
    if (!value->is_array()) {
        Fail(key, std::string("expected a list, found ") + TypeName(*value));
    }
    out.reserve(value->size());
    for (size_t i = 0; i < value->size(); ++i) {
        if (!(*value)[i].is_object()) {
            // The element's error path is the key's path plus its index, the same path the
            // element's own reader gets.
            Fail(key + "/" + std::to_string(i), std::string("expected an object, found ") + TypeName((*value)[i]));
        }
        out.emplace_back((*value)[i], PathOf(key) + "/" + std::to_string(i));
    }
    return out;
}

void JsonReader::Accept(const std::string& key) const
{
    const auto it = node_->find(key);
    // Records the value whatever its type, null included; an absent key is ignored.
    if (it != node_->end()) See(*it);
}

void JsonReader::Finish() const
{
    for (auto it = node_->begin(); it != node_->end(); ++it) {
        // Each member is looked up in seen_ by address, and the first one that no read or Accept
        // touched fails, named by its path.
        if (std::find(seen_.begin(), seen_.end(), &*it) == seen_.end()) {
            Fail(it.key(), "unknown key");
        }
    }
}

} // namespace sim
