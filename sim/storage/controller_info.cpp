/*
 * Loads and saves the controller-information description and builds the controller's information
 * records from it. When a node has no description, a default-constructed one is used.
 * ApplyIdentifyGates and AppendFeaturePages patch records their callers already built. The sense
 * handlers build whole replies, each refusing anything but the BMIC read 26h.
 */
#include "sim/storage/controller_info.h"
#include "sim/storage/controller_model.h"
#include "sim/storage/controller_volume_config.h"

#include <algorithm>
#include <array>
#include <functional>

namespace sim::storage {

namespace {
using namespace sense;

constexpr size_t kIdentifyLength = 1024;
constexpr size_t kFeaturePagesLength = 512;
constexpr size_t kSubsystemLength = 2048;
constexpr size_t kParametersLength = 512;
constexpr size_t kCacheStatusLength = 512;
constexpr size_t kSurfaceStatusLength = 7168;
constexpr size_t kMnpStatusLength = 16;
constexpr size_t kExpansionLength = 512;

// A static default stands in for a missing description, so handlers never test for its absence.
const ControllerInfoDescription& InfoOf(const ControllerModel& controller)
{
    static const ControllerInfoDescription defaults;
    const auto& info = controller.Node().controllerInfo;
    return info ? *info : defaults;
}

// A BMIC read (26h) answered with the record; anything else is refused.
bool IsRead(ScsiExchange& x)
{
    if (x.Opcode() != 0x26) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return false;
    }
    return true;
}

template <size_t N>
void Answer(ScsiExchange& x, std::array<uint8_t, N>& reply)
{
    x.Reply(reply.data(), reply.size(), x.data.size());
}

// Depth-first over the whole subtree. It also descends below nodes that are not drives, so drives
// behind expanders or enclosures are visited too.
void DrivesOf(const NodeDescription& node, const std::function<void(uint16_t)>& visit)
{
    for (const auto& child : node.children) {
        if (child->kind == Kind::SasDrive || child->kind == Kind::SataDrive) visit(child->number);
        DrivesOf(*child, visit);
    }
}
} // namespace

std::shared_ptr<const ControllerInfoDescription> LoadControllerInfo(const std::optional<JsonReader>& reader)
{
    // An absent object yields null, and InfoOf then falls back to the defaults.
    if (!reader) return nullptr;
    const JsonReader& r = *reader;
    auto info = std::make_shared<ControllerInfoDescription>();
    // Each key missing from the JSON keeps the struct's default value.
    info->identifyFlags = r.Get<uint32_t>("identify_flags", info->identifyFlags);
    info->extendedLength = r.Get<uint32_t>("extended_length", info->extendedLength);
    info->validLength = r.Get<uint32_t>("valid_length", info->validLength);
    info->extendedFlags = r.Get<uint32_t>("extended_flags", info->extendedFlags);
    info->extendedFlags2 = r.Get<uint32_t>("extended_flags2", info->extendedFlags2);
    info->controllerMode = r.Get<uint8_t>("controller_mode", info->controllerMode);
    info->maxPhysicalDrives = r.Get<uint16_t>("max_physical_drives", info->maxPhysicalDrives);
    info->pmsRunning = r.Get<bool>("pms_running", info->pmsRunning);
    // Present feature pages replace the defaults entirely; an empty array leaves none.
    if (r.Has("feature_pages")) {
        info->featurePages.clear();
        // Counts each page's 4-byte header plus its data. Two 200-byte pages reach 412 and fit; a
        // third would reach 616 and fail the 488-byte limit.
        size_t total = 4;
        for (const JsonReader& p : r.Objects("feature_pages")) {
            FeaturePageDescription page;
            page.page = p.Get<uint8_t>("page", 0);
            page.subPage = p.Get<uint8_t>("sub_page", 0);
            // A page without data gets an empty array and so an empty page.
            const nlohmann::json& data = p.Node().contains("data") ? p.Node()["data"] : nlohmann::json::array();
            p.Accept("data");
            if (!data.is_array()) p.Fail("data", "expected an array of bytes");
            for (const auto& byte : data) {
                // Every element must be an integer from 0 to 255, so the narrowing get below
                // cannot wrap.
                if (!byte.is_number_integer() || byte.get<int64_t>() < 0 || byte.get<int64_t>() > 255) p.Fail("data", "expected bytes (0 to 255)");
                page.data.push_back(byte.get<uint8_t>());
            }
            p.Finish();
            total += 4 + page.data.size();
            if (total > kFeaturePagesLength - 24) p.FailHere("expected the pages to fit 488 bytes");
            info->featurePages.push_back(std::move(page));
        }
    }
    info->internalPorts = r.Get<uint8_t>("internal_ports", info->internalPorts);
    info->externalPorts = r.Get<uint8_t>("external_ports", info->externalPorts);
    info->currentPowerMw = r.Get<uint32_t>("current_power_mw", info->currentPowerMw);
    info->temperature = r.Get<uint8_t>("temperature", info->temperature);
    info->configuredMode = r.Get<uint8_t>("configured_mode", info->configuredMode);
    info->bypassThreshold = r.Get<uint32_t>("bypass_threshold", info->bypassThreshold);
    info->expansionAbilities = r.Get<uint32_t>("expansion_abilities", info->expansionAbilities);
    info->expansionParameter = r.Get<uint32_t>("expansion_parameter", info->expansionParameter);
    r.Finish();
    return info;
}

nlohmann::json SaveControllerInfo(const ControllerInfoDescription& info)
{
    // Writes every key the loader reads, and feature_pages as an array even when empty. Loading
    // the result back therefore gives the same values and the same page list.
    nlohmann::json pages = nlohmann::json::array();
    for (const FeaturePageDescription& p : info.featurePages) {
        pages.push_back({{"page", p.page}, {"sub_page", p.subPage}, {"data", p.data}});
    }
    return {{"identify_flags", info.identifyFlags},   {"extended_length", info.extendedLength},
            {"valid_length", info.validLength},       {"extended_flags", info.extendedFlags},
            {"extended_flags2", info.extendedFlags2}, {"controller_mode", info.controllerMode},
            {"max_physical_drives", info.maxPhysicalDrives}, {"pms_running", info.pmsRunning},
            {"feature_pages", pages},                 {"internal_ports", info.internalPorts},
            {"external_ports", info.externalPorts},   {"current_power_mw", info.currentPowerMw},
            {"temperature", info.temperature},        {"configured_mode", info.configuredMode},
            {"bypass_threshold", info.bypassThreshold}, {"expansion_abilities", info.expansionAbilities},
            {"expansion_parameter", info.expansionParameter}};
}

void ApplyIdentifyGates(const ControllerModel& controller, const wire::Bytes& r)
{
    const ControllerInfoDescription& info = InfoOf(controller);
    // The 00100000h bit of the flags at 184 is cleared first, so it ends up set only when
    // identifyFlags carries it; other bits are only ever added.
    r.SetLe32(184, r.Le32(184) & ~0x00100000u);
    r.SetLe32(184, r.Le32(184) | info.identifyFlags);
    r.SetLe32(196, info.validLength);
    r.SetLe32(240, info.extendedLength);
    r.SetLe32(268, r.Le32(268) | info.extendedFlags);
    r.SetLe32(286, r.Le32(286) | info.extendedFlags2);
    r.SetU8(292, info.controllerMode);
    // pmsRunning sets bit 10 of the word at 102 and leaves its other bits.
    if (info.pmsRunning) r.SetLe16(102, static_cast<uint16_t>(r.Le16(102) | 0x0400));
    // Above 128 drives the maps are longer and lie where 162, 164 and 166
    // say: the drives present, then two maps this model keeps empty.
    const uint16_t maxDrives = controller.MaxPhysicalDrives();
    r.SetLe16(156, maxDrives);
    if (maxDrives <= 128) return;
    // With 256 drives each map is 32 bytes, at 512, 544 and 576, and 162, 164 and 166 hold those
    // offsets.
    const size_t mapBytes = (static_cast<size_t>(maxDrives) + 7) / 8;
    const size_t first = 512;
    // The three maps must fit the 1024-byte record: up to 1360 drives (170-byte maps). Beyond that
    // the offsets and maps are left unwritten.
    if (first + 3 * mapBytes > kIdentifyLength) return;
    for (size_t k = 0; k < 3; ++k) r.SetLe16(162 + 2 * k, static_cast<uint16_t>(first + k * mapBytes));
    DrivesOf(controller.Node(), [&](uint16_t n) {
        // Drive n sets bit n % 8 of byte 512 + n / 8; drive 10 sets bit 2 of byte 513. Drives
        // numbered at or above the maximum are left out.
        if (n < maxDrives) r.SetU8(first + n / 8, static_cast<uint8_t>(r.U8(first + n / 8) | (1u << (n % 8))));
    });
}

size_t AppendFeaturePages(const ControllerModel& controller, const wire::Bytes& r, size_t at)
{
    for (const FeaturePageDescription& page : InfoOf(controller).featurePages) {
        // Stops at the first page that would pass 512 bytes, so later pages are dropped even if
        // smaller.
        if (at + 4 + page.data.size() > kFeaturePagesLength) break;
        r.SetU8(at, page.page);
        r.SetU8(at + 1, page.subPage);
        r.SetLe16(at + 2, static_cast<uint16_t>(page.data.size()));
        r.CopyIn(at + 4, page.data.data(), page.data.size());
        at += 4 + page.data.size();
    }
    // Returns the offset after the last page written, for the caller to go on from.
    return at;
}

void SenseSubsystemInformation(ControllerModel& self, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    const ControllerInfoDescription& info = InfoOf(self);
    const NodeDescription& node = self.Node();
    std::array<uint8_t, kSubsystemLength> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetText(4, node.serial, 32);
    r.SetBe64(36, node.wwn);
    r.SetText(44, node.serial, 32, '\0');
    r.SetText(76, "CM" + node.serial, 32, '\0');
    r.SetU8(492, info.internalPorts);
    r.SetU8(493, info.externalPorts);
    // The counts at 492 and 493 are reported as configured, but at most 8 internal and 8 external
    // ports get records.
    const unsigned internal = std::min<unsigned>(info.internalPorts, 8);
    const unsigned external = std::min<unsigned>(info.externalPorts, 8);
    for (unsigned i = 0; i < internal + external; ++i) {
        const bool inside = i < internal;
        const unsigned k = inside ? i : i - internal;
        // With two internal and one external port, i = 0 and 1 give "1I" and "2I" at 504 and 516,
        // with records at 708 and 740. i = 2 gives "1E" at 600, its record at 964 and SAS address
        // sasAddress + 300h.
        const std::string name = (inside ? std::to_string(k + 1) + "I" : std::to_string(k + 1) + "E");
        r.SetText((inside ? 504 : 600) + 12 * k, name, 2, '\0');
        r.SetText((inside ? 1584 : 1648) + 8 * k, "Port " + name, 8, '\0');
        const size_t record = (inside ? 708 : 964) + 32 * k;
        r.SetBe64(record, node.sasAddress + 0x100 * (i + 1));
        r.SetU8(record + 8, static_cast<uint8_t>(i));
        r.SetU8(record + 9, 0);     // the controller's own RAID mode
        r.SetU8(record + 10, 0x01); // supports RAID
        r.SetU8(record + 11, 11);   // 12 Gb/s
    }
    // The valid length at 704 is the whole 2048-byte record.
    r.SetLe32(704, static_cast<uint32_t>(reply.size()));
    r.SetU8(1220, info.temperature);
    r.SetLe32(1580, info.currentPowerMw);
    Answer(x, reply);
}

void SenseControllerParameters(ControllerModel& self, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    const ControllerInfoDescription& info = InfoOf(self);
    std::array<uint8_t, kParametersLength> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetU8(123, info.configuredMode);
    r.SetLe32(224, info.bypassThreshold);
    Answer(x, reply);
}

void SenseCacheConfigStatus(ControllerModel& self, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    std::array<uint8_t, kCacheStatusLength> reply{};
    wire::Bytes r(reply.data(), reply.size());
    // A healthy battery-backed cache: configured, one charged battery pack
    // present and none failed, no dirty data left on the module.
    r.SetLe32(16, static_cast<uint32_t>(reply.size()));
    r.SetLe32(24, static_cast<uint32_t>(reply.size())); // the battery-present map is valid
    r.SetLe32(32, 0x00000001);                           // configured
    r.SetLe16(38, 4096);                                 // total cache size
    r.SetLe16(40, 1);                                    // battery packs
    r.SetLe16(42, 0x0001);                               // charged
    r.SetLe16(208, 0);                                   // failed
    r.SetU8(210, 1);                                     // cache board present
    r.SetLe16(218, 0);                                   // no cache without battery backing
    r.SetLe16(228, 0x0001);                              // present
    r.SetU8(256, 1);                                     // supercap temperature valid
    // The unaccelerated-drive fields come from the volume configuration and go into the same
    // record.
    PutUnacceleratedDrives(self, r);
    Answer(x, reply);
}

void SenseSurfaceStatus(ControllerModel& self, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    // The 7168-byte record is built in a vector; the reply limit is still the host's buffer size.
    std::vector<uint8_t> reply(kSurfaceStatusLength, 0);
    wire::Bytes r(reply.data(), reply.size());
    // The word at 100 is 1 while a surface scan runs, else 0; the per-volume progress follows from
    // the volume configuration.
    r.SetLe16(100, self.TaskState().surfaceScanRunning ? 1 : 0);
    r.SetLe32(1422, static_cast<uint32_t>(reply.size()));
    PutSurfaceProgress(self, r);
    x.Reply(reply.data(), reply.size(), x.data.size());
}

void SenseMnpStatus(ControllerModel&, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    std::array<uint8_t, kMnpStatusLength> reply{};
    // An all-zero 16-byte record.
    Answer(x, reply);
}

void SenseExpansionAbility(ControllerModel& self, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    const ControllerInfoDescription& info = InfoOf(self);
    std::array<uint8_t, kExpansionLength> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetLe32(0, info.expansionAbilities);
    r.SetLe32(4, info.expansionParameter);
    // The length field at 44 gives the full 512-byte record.
    r.SetLe32(44, static_cast<uint32_t>(reply.size()));
    Answer(x, reply);
}

} // namespace sim::storage
