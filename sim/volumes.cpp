/*
 * Reads the description's "volumes" section into a map from upper-case drive letter to free and
 * total bytes, and keeps that map in a shared section state. Load replaces the state as a whole,
 * so drives from an earlier description do not survive. Find looks a letter up in the map without
 * regard to case.
 */
#include "sim/volumes.h"
#include "sim/json_path.h"
#include "sim/section_state.h"

#include <cctype>
#include <map>

namespace sim::volumes {

namespace {
SectionState<std::map<char, Space>> g_state;
}

void Load(const nlohmann::json& description)
{
    using namespace json_path;
    std::map<char, Space> volumes;
    if (const Json* section = Section(description, "volumes")) {
        for (auto it = Object(*section, "volumes").begin(); it != section->end(); ++it) {
            const std::string at = Join("volumes", it.key());
            const std::string& name = it.key();
            // Only a letter followed by a colon names a drive; "C", "CD:" and "1:" all fail here.
            if (name.size() != 2 || !std::isalpha(static_cast<unsigned char>(name[0])) || name[1] != ':') {
                Fail(at, "expected a drive such as \"C:\"");
            }
            const Json& entry = Object(*it, at);
            OnlyKeys(entry, at, {"free_bytes", "total_bytes"});
            Space space;
            space.freeBytes = Unsigned(Member(entry, at, "free_bytes"), Join(at, "free_bytes"));
            // A missing total takes the free size, so {"free_bytes": 10} gives 10 free of 10
            // total.
            space.totalBytes = UnsignedOr(entry, at, "total_bytes", space.freeBytes);
            // "c:" and "C:" both land on 'C', and the one iterated later overwrites the other.
            volumes[static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])))] = space;
        }
    }
    g_state.Reset(std::move(volumes));
}

std::optional<Space> Find(char driveLetter)
{
    const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(driveLetter)));
    return g_state.With([&](const std::map<char, Space>& state) -> std::optional<Space> {
        const auto found = state.find(key);
        if (found == state.end()) return std::nullopt;
        return found->second;
    });
}

} // namespace sim::volumes
