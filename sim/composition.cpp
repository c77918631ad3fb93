/*
 * Turns machine descriptions into one JSON tree: ReadDescriptionFile loads a file under size and
 * nesting limits, Compose follows the "base" chain down to a file or the default description, and
 * Overlay lays each description over its base. Objects merge key by key, a null deletes its key,
 * and arrays whose entries all carry ids merge by id. Anything else replaces the base value, and
 * errors surface as MachineError.
 */
#include "sim/composition.h"
#include "sim/json_path.h"
#include "sim/machine.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sim {

namespace {
// The caller's description is depth 0 and each base file adds one, so at most eight base links are
// followed and a ninth throws.
constexpr int kMaxDepth = 8;

// The entry's id and the key that holds it.
const nlohmann::json* IdOf(const nlohmann::json& entry, const char** keyOut = nullptr)
{
    if (!entry.is_object()) return nullptr;
    for (const char* key : {"id", "instance_id"}) {
        const auto it = entry.find(key);
        if (it != entry.end() && it->is_string()) {
            if (keyOut != nullptr) *keyOut = key;
            return &*it;
        }
    }
    return nullptr;
}

void OverlayAt(nlohmann::json& base, const nlohmann::json& overlay, const std::string& path);

bool Keyed(const nlohmann::json& list)
{
    // An empty overlay list is not keyed, so it replaces its base list and thereby clears it.
    if (list.empty()) return false;
    for (const auto& entry : list) {
        if (IdOf(entry) == nullptr) return false;
    }
    return true;
}

// Called only with lists that pass Keyed, which makes each dereference of IdOf below valid.
void OverlayList(nlohmann::json& base, const nlohmann::json& overlay, const std::string& path)
{
    // Two entries of one list naming the same id would be laid over one
    // base entry in turn, and the second would silently win.
    for (size_t i = 0; i < overlay.size(); ++i) {
        const char* key = nullptr;
        const nlohmann::json& id = *IdOf(overlay[i], &key);
        for (size_t j = 0; j < i; ++j) {
            if (*IdOf(overlay[j]) == id) {
                json_path::Fail(json_path::Join(json_path::Join(path, i), key),
                                "expected an id of its own, '" + id.get<std::string>() + "' is used twice");
            }
        }
    }
    size_t index = 0;
    // Base [{id a},{id b}] with overlay [{id b, remove true},{id c}] gives [{id a},{id c}]; a
    // remove naming no base entry is dropped.
    for (const auto& entry : overlay) {
        const std::string at = json_path::Join(path, index++);
        const nlohmann::json& id = *IdOf(entry);
        bool found = false;
        for (auto it = base.begin(); it != base.end(); ++it) {
            const nlohmann::json* baseId = IdOf(*it);
            if (baseId == nullptr || *baseId != id) continue;
            found = true;
            if (entry.value("remove", false)) {
                base.erase(it);
            } else {
                OverlayAt(*it, entry, at);
            }
            break;
        }
        if (!found && !entry.value("remove", false)) base.push_back(entry);
    }
}

nlohmann::json ComposeAt(nlohmann::json description, const std::string& folder, int depth)
{
    if (!description.is_object()) throw MachineError("a machine description must be a JSON object");
    const auto base = description.find("base");
    if (base == description.end()) return description;
    if (depth >= kMaxDepth) throw MachineError("base: machine descriptions are based on each other too deeply");
    if (!base->is_string()) throw MachineError("base: expected text (\"default\" or a file)");
    const std::string name = base->get<std::string>();
    nlohmann::json composed;
    std::string baseFolder = folder;
    if (name == "default") {
        composed = Machine::DefaultDescription();
    } else {
        std::filesystem::path path(name);
        // A relative base resolves against the folder of the file that names it; with no folder it
        // stays relative to the working directory.
        if (path.is_relative() && !folder.empty()) path = std::filesystem::path(folder) / path;
        // The base file is composed first, with its own folder, so a chain resolves from its
        // deepest base upward.
        composed = ComposeAt(ReadDescriptionFile(path.string()), path.parent_path().string(), depth + 1);
    }
    // Removing base first keeps this level's base key out of the composed result.
    description.erase("base");
    Overlay(composed, description);
    return composed;
}
} // namespace

void Overlay(nlohmann::json& base, const nlohmann::json& overlay)
{
    OverlayAt(base, overlay, "");
}

namespace {

void OverlayAt(nlohmann::json& base, const nlohmann::json& overlay, const std::string& path)
{
    // If either side is not an object, the overlay replaces the base wholesale.
    if (!base.is_object() || !overlay.is_object()) {
        base = overlay;
        return;
    }
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        if (it->is_null()) {
            base.erase(it.key());
            continue;
        }
        const auto existing = base.find(it.key());
        if (existing == base.end()) {
            base[it.key()] = *it;
        } else if (existing->is_object() && it->is_object()) {
            OverlayAt(*existing, *it, json_path::Join(path, it.key()));
        } else if (existing->is_array() && it->is_array() && Keyed(*it) && (existing->empty() || Keyed(*existing))) {
            OverlayList(*existing, *it, json_path::Join(path, it.key()));
        } else {
            *existing = *it;
        }
    }
}

} // namespace

nlohmann::json Compose(nlohmann::json description, const std::string& folder)
{
    return ComposeAt(std::move(description), folder, 0);
}

nlohmann::json ReadDescriptionFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MachineError("cannot open machine description '" + path + "'");
    // A file past the limit is refused as soon as the limit is passed,
    // before the parser builds its tree, which takes many times the text.
    std::string text;
    std::vector<char> chunk(64 * 1024);
    // The final short read sets failbit, but gcount still holds its bytes, so they are appended
    // before the loop ends.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        text.append(chunk.data(), static_cast<size_t>(in.gcount()));
        // At most the limit plus one 64 KiB chunk is held before the file is refused.
        if (text.size() > kMaxDescriptionBytes) {
            throw MachineError("machine description '" + path + "' is longer than the limit of " +
                               std::to_string(kMaxDescriptionBytes) + " bytes");
        }
    }
    nlohmann::json description;
    try {
        // The parser keeps its own stack; the nesting is checked before any
        // walk that recurses (a copy, the overlay) can meet it.
        description = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw MachineError("machine description '" + path + "' is not valid JSON: " + error.what());
    }
    json_path::LimitNesting(description, "");
    return description;
}

} // namespace sim
