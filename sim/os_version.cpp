/*
 * Loads the optional "os_version" section into a Facts value, which Current hands out as a copy. A
 * missing section leaves every fact at its default, and each Load replaces the whole state.
 */
#include "sim/os_version.h"
#include "sim/json_path.h"
#include "sim/section_state.h"

namespace sim::os_version {

namespace {
SectionState<Facts> g_state;
}

void Load(const nlohmann::json& description)
{
    using namespace json_path;
    Facts facts;
    if (const Json* section = Section(description, "os_version")) {
        const std::string at = "os_version";
        Object(*section, at);
        OnlyKeys(*section, at, {"product_info", "second_release", "missing_exports"});
        facts.productInfo = static_cast<uint32_t>(UnsignedOr(*section, at, "product_info", facts.productInfo, 0xFFFFFFFFu));
        facts.secondRelease = FlagOr(*section, at, "second_release", false);
        // missing_exports is read only when present, so without the key the list stays empty.
        if (section->contains("missing_exports")) {
            facts.missingExports = Texts((*section)["missing_exports"], Join(at, "missing_exports"));
        }
    }
    g_state.Reset(std::move(facts));
}

Facts Current()
{
    return g_state.With([](const Facts& facts) { return facts; });
}

} // namespace sim::os_version
