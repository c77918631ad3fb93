/*
 * Reads the "computer_system" section into a list of property maps and keeps it in g_state for the
 * management query. Load parses the whole section before handing it to g_state, so a description
 * that fails part way leaves the previous list in place. Objects returns a copy taken through
 * g_state.With.
 */
#include "sim/computer_system.h"
#include "sim/json_path.h"
#include "sim/section_state.h"

namespace sim::computer_system {

namespace {

SectionState<std::vector<Object>> g_state;

Object ReadObject(const nlohmann::json& value, const std::string& at)
{
    using json_path::Fail;
    using json_path::Unsigned;
    Object object;
    // The value must be an object. Each member becomes text or a uint32_t, so a negative number or
    // one above 4294967295 fails, and so do booleans, fractions, null, lists and nested objects,
    // each under its own path.
    for (auto it = json_path::Object(value, at).begin(); it != value.end(); ++it) {
        const std::string path = json_path::Join(at, it.key());
        if (it->is_string()) {
            object[it.key()] = it->get<std::string>();
        } else if (it->is_number_integer()) {
            object[it.key()] = static_cast<uint32_t>(Unsigned(*it, path, 0xFFFFFFFFu));
        } else {
            Fail(path, "expected text or a whole number");
        }
    }
    return object;
}

} // namespace

void Load(const nlohmann::json& description)
{
    using namespace json_path;
    std::vector<Object> objects;
    if (const Json* section = Section(description, "computer_system")) {
        // A list gives one object per entry; any other value is read as a single object.
        if (section->is_array()) {
            for (size_t i = 0; i < section->size(); ++i) {
                objects.push_back(ReadObject((*section)[i], Join("computer_system", i)));
            }
        } else {
            objects.push_back(ReadObject(*section, "computer_system"));
        }
    }
    g_state.Reset(std::move(objects));
}

std::vector<Object> Objects()
{
    return g_state.With([](const std::vector<Object>& state) { return state; });
}

} // namespace sim::computer_system
