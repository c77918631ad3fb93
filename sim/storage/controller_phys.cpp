/*
 * Builds the per-phy tables of an identify-physical-drive record from the description tree.
 * LinksOf derives a device's links from the other phy-reached members of its box. FillIdentifyPhys
 * then writes the type, attached index and rate codes for each phy, up to the record's phy count
 * and never more than 256. TypeOf maps description kinds to physical-list types and uses 0 for
 * kinds that have no phy.
 */
#include "sim/storage/controller_phys.h"

#include "sim/storage/description.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace sim::storage {

namespace {

// Offsets of the per-phy tables of the identify record.
constexpr size_t kAttachedType = 196;
// Attached indexes are 16-bit little-endian entries, so this table takes two bytes per phy, while
// the other tables take one.
constexpr size_t kAttachedIndex = 708;
constexpr size_t kNegotiatedRate = 1224;
constexpr size_t kMaximumRate = 2031;
constexpr size_t kPhysicalRate = 2287;
// No more than this many phys are written, whatever phyCount says.
constexpr uint16_t kPhyTable = 256;
constexpr uint8_t kNothingAttached = 0xFF;
constexpr uint8_t kRate6G = 0x0A;
constexpr uint8_t kRate12G = 0x0B;

// The far end of one phy: its physical-list type, the device number found there, and the rate code
// of the link.
struct Link {
    uint8_t type;
    uint16_t index;
    uint8_t rate;
};

// The device type of the physical list a described device has, or 0 for
// devices not reached through a phy.
uint8_t TypeOf(const NodeDescription& node)
{
    switch (node.kind) {
    case Kind::SasDrive:
    // Tapes count as SAS devices here.
    case Kind::TapeDrive: return kTypeSas;
    case Kind::SataDrive: return kTypeSata;
    case Kind::Expander: return kTypeExpander;
    case Kind::Sep: return kTypeSep;
    default: return 0;
    }
}

// The devices of the box the node sits in (the node itself left out).
std::vector<const NodeDescription*> BoxMembers(const NodeDescription& node)
{
    std::vector<const NodeDescription*> out;
    const NodeDescription* box = node.Box();
    // A node outside any box has no members, so its single link falls back to the controller.
    if (box == nullptr) return out;
    // Walks every depth below the box in child order, so link order follows the description; nodes
    // of type 0 are skipped, but their children are still walked.
    std::function<void(const NodeDescription&)> walk = [&](const NodeDescription& n) {
        for (const auto& child : n.children) {
            if (child.get() != &node && TypeOf(*child) != 0) out.push_back(child.get());
            walk(*child);
        }
    };
    walk(*box);
    return out;
}

std::vector<Link> LinksOf(const ControllerModel::DriveAtIndex& device)
{
    std::vector<Link> links;
    const std::vector<const NodeDescription*> members = BoxMembers(*device.node);
    if (device.type == kTypeExpander) {
        for (const NodeDescription* m : members) {
            const uint8_t type = TypeOf(*m);
            // Other expanders in the same box get no phy.
            if (type == kTypeExpander) continue;
            links.push_back({type, m->number, type == kTypeSata ? kRate6G : kRate12G});
        }
        return links;
    }
    // A non-expander gets one link, to the first expander among its box members, or to type 0,
    // index 0 when there is none; a SATA drive beside expander 3 gets {5, 3, 0Ah}.
    const uint8_t rate = device.type == kTypeSata ? kRate6G : kRate12G;
    const auto expander =
        std::find_if(members.begin(), members.end(), [](const NodeDescription* m) { return TypeOf(*m) == kTypeExpander; });
    links.push_back(expander != members.end() ? Link{kTypeExpander, (*expander)->number, rate} : Link{0, 0, rate});
    return links;
}

} // namespace

void FillIdentifyPhys(const ControllerModel::DriveAtIndex& device, uint16_t phyCount, const wire::Bytes& record)
{
    const std::vector<Link> links = LinksOf(device);
    for (uint16_t i = 0; i < std::min(phyCount, kPhyTable); ++i) {
        // Phys past the links get FFh in the type table only; their index and rate bytes are left
        // as they were.
        if (i >= links.size()) {
            record.SetU8(kAttachedType + i, kNothingAttached);
            continue;
        }
        const Link& link = links[i];
        record.SetU8(kAttachedType + i, link.type);
        record.SetLe16(kAttachedIndex + 2u * i, link.index);
        record.SetU8(kNegotiatedRate + i, link.rate);
        record.SetU8(kPhysicalRate + i, link.rate);
        // The maximum rate follows the device's own type, not the link, so a SATA drive always
        // reports 6 Gb/s.
        record.SetU8(kMaximumRate + i, device.type == kTypeSata ? kRate6G : kRate12G);
    }
}

} // namespace sim::storage
