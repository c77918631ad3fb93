/*
 * Publishes a Phy child for each SAS phy of an expander, physical drive, SEP or tape drive. Each
 * visit passes the device into discoverPhys as both the parent and the transport, together with
 * its own device index. discoverPhys finds the parent array controller, sends Identify Physical
 * Drive and notes whether the listing was answered or given up. phyDevices then reads the phy
 * count and the per-phy tables of the record, which give status, link rates, attached type and
 * attached index. The filter keeps the operation off devices that have no array controller above
 * them.
 */
#include "storage_library/operations/discoverPhy.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/commands/concreteTransports.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/phy.h"
#include "storage_library/operations/setText.h"

#include <algorithm>

namespace Operations {

namespace {

// Identify-physical-drive record: per-phy tables of PHY_TABLE entries.
constexpr std::size_t PHY_COUNT = 194;
// Byte offsets into the identify record. Each table holds one byte per phy, except the
// attached-index table, which holds a 16-bit word per phy.
constexpr std::size_t ATTACHED_TYPE = 196;
constexpr std::size_t ATTACHED_INDEX = 708;
constexpr std::size_t NEGOTIATED_RATE = 1224;
constexpr std::size_t MAXIMUM_RATE = 2031;
constexpr std::size_t NEGOTIATED_PHYSICAL_RATE = 2287;
constexpr std::size_t PHY_TABLE = 256;
constexpr uint8_t NOTHING_ATTACHED = 0xFF;

// Marks a device not applicable when the search up the tree finds no array controller; otherwise
// the default verdict is returned.
class WriteDiscoverPhyFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        Core::DeviceFinder finder(device);
        finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
        if (!finder.findFirst(Core::DeviceFinder::DIRECTION_UP)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
            verdict.setUnavailableComment("Parent controller not found - probably an HBA.");
        }
        return verdict;
    }
};

template <class Device>
Core::OperationReturn discoverThrough(DiscoverPhy& operation, Device& device, uint16_t index)
{
    return operation.discoverPhys(Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS), device, device, index);
}

} // namespace

DiscoverPhy::DiscoverPhy() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION) {}

std::string DiscoverPhy::nameImpl() const
{
    return OPERATION_DISCOVER_PHYS;
}

Common::shared_ptr<Core::Filter> DiscoverPhy::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteDiscoverPhyFilter());
}

Core::OperationReturn DiscoverPhy::visit(Schema::Expander& device)
{
    return discoverThrough(*this, device, Schema::GetExpanderDeviceIndex(device));
}

Core::OperationReturn DiscoverPhy::visit(Schema::PhysicalDrive& device)
{
    return discoverThrough(*this, device, device.GetDriveIndex());
}

Core::OperationReturn DiscoverPhy::visit(Schema::SEP& device)
{
    return discoverThrough(*this, device, Schema::GetSepDeviceIndex(device));
}

Core::OperationReturn DiscoverPhy::visit(Schema::TapeDrive& device)
{
    return discoverThrough(*this, device, device.GetDriveIndex());
}

std::vector<Core::DevicePtr> DiscoverPhy::phyDevices(Schema::ReplyBytes reply)
{
    std::vector<Core::DevicePtr> phys;
    // The per-phy tables hold PHY_TABLE entries; phys counted beyond them,
    // or beyond the bytes received, have no entry to describe them.
    const std::size_t count = std::min<std::size_t>(Schema::replyWord16(reply, PHY_COUNT), PHY_TABLE);
    // NEGOTIATED_PHYSICAL_RATE is the highest table offset read, so phy i is readable only when
    // that offset plus i lies inside the reply; every other table ends before it. Example: a
    // 2300-byte reply gives 13, so even a count of 40 yields only phys 0 to 12.
    const std::size_t whole = reply.size() > NEGOTIATED_PHYSICAL_RATE ? reply.size() - NEGOTIATED_PHYSICAL_RATE : 0;
    for (std::size_t i = 0; i < std::min(count, whole); ++i) {
        auto* phy = new Schema::Phy(static_cast<uint16_t>(i));
        const Core::DevicePtr device(phy);
        const uint8_t attached = Schema::replyByte(reply, ATTACHED_TYPE + i);
        // A phy with nothing attached gets only its status; the rate and attachment attributes are
        // set only for attached phys.
        if (attached == NOTHING_ATTACHED) {
            setText(*phy, ATTR_NAME_STATUS, ATTR_VALUE_STATUS_DEVICE_NOT_ATTACHED);
        } else {
            setText(*phy, ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK);
            setText(*phy, ATTR_NAME_NEGOTIATED_LINK_RATE,
                    Schema::GetNegotiatedLinkRateText(Schema::replyByte(reply, NEGOTIATED_RATE + i)));
            setText(*phy, ATTR_NAME_NEGOTIATED_PHYSICAL_LINK_RATE,
                    Schema::GetNegotiatedPhysicalLinkRateText(Schema::replyByte(reply, NEGOTIATED_PHYSICAL_RATE + i)));
            setText(*phy, ATTR_NAME_MAXIMUM_LINK_RATE,
                    Schema::GetMaximumLinkRateText(Schema::replyByte(reply, MAXIMUM_RATE + i)));
            phy->setAttribute(Core::AttributePair(ATTR_NAME_ATTACHED_DEVICE_TYPE,
                                                  Core::AttributeValue(std::to_string(attached))));
            phy->setAttribute(Core::AttributePair(
                ATTR_NAME_ATTACHED_BMIC_INDEX,
                Core::AttributeValue(std::to_string(Schema::replyWord16(reply, ATTACHED_INDEX + 2 * i)))));
        }
        phys.push_back(device);
    }
    return phys;
}

Core::OperationReturn DiscoverPhy::discoverPhys(Core::OperationReturn result, Core::Device& device,
                                                BMICDevice& transport, uint16_t index)
{
    result = Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
    // A device with no parent sends the identify with an empty controller pointer.
    const Core::DevicePtr controller =
        device.HasParent() ? findParentArrayController(device.GetParent()) : Core::DevicePtr();
    Schema::IdentifyPhysicalDriveReply reply;
    result = Schema::SendIdentifyPhysicalDrive(controller, transport, index, reply);
    // The same reason text is passed whether the identify fails or succeeds; only the failure path
    // returns early, with nothing published.
    const std::string reason =
        "Identify Physical Drive of device " + Common::toString(index) + " failed; its phys were not listed";
    if (!result.isSuccess()) {
        NoteListingGaveUp(device, reason, Core::SysMod::UnreadPart::Information);
        return result;
    }
    NoteListingAnswered(device, reason);
    // Phys are published in index order, each under the visited device.
    for (const Core::DevicePtr& phy : phyDevices(Schema::ReplyBytes(reply.bytes(), reply.byteSize()))) {
        publishDevice(device, phy);
    }
    return result;
}

} // namespace Operations
