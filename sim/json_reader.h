// Strict, typed reading of a machine description. Every value is read
// through a reader that knows its JSON path; a missing required key, a
// value of the wrong type, a number out of its field's range or a key
// nobody read is refused with a sim::MachineError naming the path and what
// was expected ("storage/adapters/0/drives/3/firmware/running: expected text").
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class JsonReader {
public:
    JsonReader(const nlohmann::json& node, std::string path);

    const std::string& Path() const { return path_; }
    const nlohmann::json& Node() const { return *node_; }
    // The path of a key below this node.
    std::string PathOf(const std::string& key) const;

    bool Has(const std::string& key) const;

    std::string Text(const std::string& key) const;
    std::string Text(const std::string& key, const std::string& fallback) const;
    std::optional<std::string> OptionalText(const std::string& key) const;
    std::vector<std::string> Texts(const std::string& key) const;
    bool Bool(const std::string& key, bool fallback) const;

    // Whole numbers within [minimum, maximum]; 1e300, 2.5 or 2^31 in a
    // 32-bit signed field are refused.
    uint64_t Unsigned(const std::string& key, uint64_t maximum) const;
    uint64_t Unsigned(const std::string& key, uint64_t maximum, uint64_t fallback) const;
    std::optional<uint64_t> OptionalUnsigned(const std::string& key, uint64_t maximum) const;
    int64_t Signed(const std::string& key, int64_t minimum, int64_t maximum, int64_t fallback) const;
    template <typename T>
    T Get(const std::string& key, T fallback) const
    {
        if constexpr (std::is_same_v<T, bool>) {
            return Bool(key, fallback);
        } else if constexpr (std::is_unsigned_v<T>) {
            return static_cast<T>(Unsigned(key, std::numeric_limits<T>::max(), fallback));
        } else {
            return static_cast<T>(
                Signed(key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), fallback));
        }
    }
    // A 64-bit value given as hexadecimal text ("59E7A11012345678") or as a
    // number.
    std::optional<uint64_t> OptionalHex64(const std::string& key) const;

    // A required object, an optional one, and the elements of an optional
    // array (objects).
    JsonReader Object(const std::string& key) const;
    std::optional<JsonReader> OptionalObject(const std::string& key) const;
    std::vector<JsonReader> Objects(const std::string& key) const;

    // Marks a key as known without reading it (read by another part).
    void Accept(const std::string& key) const;
    // Refuses every key that no read touched.
    void Finish() const;

    [[noreturn]] void Fail(const std::string& key, const std::string& expected) const;
    [[noreturn]] void FailHere(const std::string& expected) const;

private:
    const nlohmann::json* Find(const std::string& key) const;
    const nlohmann::json& Require(const std::string& key) const;

    const nlohmann::json* node_;
    std::string path_;
    // The values of the node's keys read or accepted so far.
    void See(const nlohmann::json& value) const;
    mutable std::vector<const nlohmann::json*> seen_;
};

} // namespace sim
