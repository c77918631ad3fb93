// The registry's keys as the layer sees them, kept per machine so that a
// lookup compares without building texts: the listed keys and the driver
// keys the storage section implies, normalized and lowered once. Rebuilt
// on the first lookup after a change of the "registry" section (the
// registry's own writes mark it stale).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace sim::registry {

struct IndexedKey {
    std::string normalized; // as Normalize gives it
    std::string lower;      // normalized, lowered
    const nlohmann::json* values = nullptr;
};

struct Index {
    bool valid = false;
    const nlohmann::json* section = nullptr; // the section it was built from
    std::size_t sectionSize = 0;
    // In the order of the view's listing (by listed name, byte-wise).
    std::vector<IndexedKey> keys;
};

} // namespace sim::registry
