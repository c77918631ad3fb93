/*
 * Builds the list of file version resources from the description's "files" entries plus the
 * machine's installed driver files, and publishes it as one immutable shared list. Load parses
 * every entry, appends each installed resource whose path no entry names, and then replaces
 * g_state's pointer in one step. A caller still holding the pointer from SharedVersionResources
 * keeps the list it had, and VersionResources copies it.
 */
#include "sim/file_versions.h"
#include "sim/json_path.h"
#include "sim/section_state.h"

#include <cstdio>
#include <strings.h>

namespace sim::files {

namespace {

SectionState<std::shared_ptr<const std::vector<VersionResource>>> g_state;

std::array<uint16_t, 4> ParseVersion(const std::string& text, const std::string& path)
{
    std::array<uint16_t, 4> parts{};
    unsigned values[4] = {};
    int used = 0;
    const int n = std::sscanf(text.c_str(), "%u.%u.%u.%u%n", &values[0], &values[1], &values[2], &values[3], &used);
    if (n != 4 || static_cast<size_t>(used) != text.size()) {
        json_path::Fail(path, "expected a version a.b.c.d");
    }
    for (int i = 0; i < 4; ++i) {
        if (values[i] > 0xFFFF) json_path::Fail(path, "expected version parts of at most 65535");
        parts[static_cast<size_t>(i)] = static_cast<uint16_t>(values[i]);
    }
    return parts;
}

} // namespace

void Load(const nlohmann::json& description, const std::vector<VersionResource>& installed)
{
    using namespace json_path;
    std::vector<VersionResource> resources;
    if (const Json* section = Section(description, "files")) {
        const Json& list = Array(*section, "files");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = Join("files", i);
            const Json& entry = Object(list[i], at);
            OnlyKeys(entry, at,
                     {"path", "version", "product_version", "company_name", "internal_name", "fixed_part_length"});
            VersionResource resource;
            resource.path = Text(Member(entry, at, "path"), Join(at, "path"));
            // If "version" is present but is not text, the read fails here, before hasFixedPart is
            // set.
            const std::string version = TextOr(entry, at, "version", "");
            if (entry.contains("version")) {
                resource.hasFixedPart = true;
                resource.fileVersion = ParseVersion(version, Join(at, "version"));
                // The product version falls back to the file version's text, and an error names
                // whichever key supplied the text that was parsed.
                resource.productVersion = ParseVersion(TextOr(entry, at, "product_version", version),
                                                       Join(at, entry.contains("product_version") ? "product_version"
                                                                                                  : "version"));
            }
            if (entry.contains("fixed_part_length")) {
                const std::string where = Join(at, "fixed_part_length");
                if (!resource.hasFixedPart) Fail(where, "needs a \"version\"");
                // The accepted range is 1 to 51, always shorter than a whole fixed part.
                const uint64_t length = Unsigned(entry["fixed_part_length"], where, 51);
                if (length == 0) Fail(where, "expected a number of 1 or more");
                resource.fixedPartLength = static_cast<size_t>(length);
            }
            resource.companyName = TextOr(entry, at, "company_name", "");
            resource.internalName = TextOr(entry, at, "internal_name", "");
            resources.push_back(std::move(resource));
        }
    }
    for (const VersionResource& resource : installed) {
        bool listed = false;
        for (const VersionResource& other : resources) {
            // Equal lengths plus strncasecmp give a whole-path, case-blind match, so a listed
            // "c:\windows\x.sys" covers an installed "C:\WINDOWS\x.sys".
            listed = listed || (other.path.size() == resource.path.size() &&
                                strncasecmp(other.path.c_str(), resource.path.c_str(), other.path.size()) == 0);
        }
        if (!listed) resources.push_back(resource);
    }
    g_state.Reset(std::make_shared<const std::vector<VersionResource>>(std::move(resources)));
}

std::vector<VersionResource> VersionResources()
{
    return *SharedVersionResources();
}

std::shared_ptr<const std::vector<VersionResource>> SharedVersionResources()
{
    auto shared =
        g_state.With([](const std::shared_ptr<const std::vector<VersionResource>>& state) { return state; });
    // A null pointer in the state gives an empty list, so callers can always dereference the
    // result.
    return shared ? shared : std::make_shared<const std::vector<VersionResource>>();
}

} // namespace sim::files
