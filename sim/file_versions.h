// Version resources of files: the "files" section of the machine description.
//
//   "files": [
//     {"path": "C:\\Windows\\system32\\drivers\\velapqi.sys", "version": "106.2.0.1004",
//      "product_version": "106.2.0.1004", "company_name": "Vela", "internal_name": "velapqi.sys"}
//   ]
//
// "product_version" defaults to "version". Without "version" the resource
// has no fixed part (a block too short to hold one); "fixed_part_length"
// cuts the fixed part to that many bytes (fewer than its 52). A file that is listed
// has its resource only while it exists in the sandbox.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim::files {

struct VersionResource {
    std::string path; // Windows path as the description gives it
    bool hasFixedPart = false;
    std::optional<size_t> fixedPartLength; // none: the whole fixed part
    std::array<uint16_t, 4> fileVersion{};
    std::array<uint16_t, 4> productVersion{};
    std::string companyName;
    std::string internalName;
    // A file of the machine's installed drivers: present whether or not the
    // sandbox holds it, found without case.
    bool installed = false;
};

// installed: the machine's driver files, entered unless the description
// lists the same path.
void Load(const nlohmann::json& description, const std::vector<VersionResource>& installed = {});
std::vector<VersionResource> VersionResources();
// The same list, shared: it stays as it is while held (a later Load makes a
// new one).
std::shared_ptr<const std::vector<VersionResource>> SharedVersionResources();

} // namespace sim::files
