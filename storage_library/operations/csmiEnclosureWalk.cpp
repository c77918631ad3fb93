/*
 * Finds storage enclosures behind a host bus adapter from the adapter's physical device map and
 * publishes them. discoverCSMIEnclosures sorts every address into per-node lists: a node's devices
 * and its child expanders, keyed by a hex number followed by address text. It then starts
 * walkCSMINode at each expander on the adapter's ports. The walk reads each enclosure processor at
 * a node with INQUIRY and the unit serial number page, builds an enclosure that owns the node's
 * drives, publishes it, and recurses into the child expanders one level deeper. The map entries
 * are consumed as they are walked.
 */
#include "storage_library/operations/csmiEnclosureWalk.h"

#include "storage_library/commands/scsiInquiryCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/adapterAttributes.h"
#include "storage_library/operations/readStorageEnclosureInfo.h"
#include "storage_library/operations/settledCommand.h"
#include "storage_library/schema/sep.h"
#include "storage_library/schema/storageEnclosure.h"
#include "storage_library/schema/unreadDevice.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/transportAddress.h"

#include <algorithm>

namespace Operations {

namespace {

namespace SM = Core::SysMod;

// The csmiTextA value that marks a device attached directly to an adapter port.
constexpr const char* kAdapterPort = "0000000000000000";
constexpr uint8_t kPhysicalDrive = 0;
constexpr uint8_t kExpander = 5;
constexpr uint8_t kSep = 6;

// These offsets follow standard SCSI layouts: the INQUIRY product identification occupies bytes 16
// to 31 and the revision bytes 32 to 35; in VPD page 80h, byte 3 holds the serial length and the
// serial starts at byte 4.
constexpr uint32_t kInquiryLength = 96;
constexpr std::size_t kProductId = 16;
constexpr std::size_t kProductRevision = 32;
constexpr uint32_t kSerialPageTimeout = 15;
constexpr std::size_t kSerialLength = 3;
constexpr std::size_t kSerialText = 4;

std::string ownKey(const std::string& address)
{
    // Both keys start with the same hex number form, so an expander's ownKey matches the parentKey
    // of the devices behind it.
    return Common::byteToHex(SM::AddressPolicy::csmiNumberB(address)) + SM::AddressPolicy::addressTextB(address);
}

std::string parentKey(const std::string& address)
{
    return Common::byteToHex(SM::AddressPolicy::csmiNumberA(address)) + SM::AddressPolicy::csmiTextA(address);
}

// The unit serial number, empty when the page fails. A length byte beyond
// what came back is cut to what came back.
std::string serialNumber(Schema::SEP& sep)
{
    unsigned char page[VPDPage80::LENGTH] = {};
    VPDPage80 read(page);
    read.setBypassReadCache(true);
    read.setTimeout(kSerialPageTimeout);
    if (!read.execute(sep)) {
        return std::string();
    }
    // The received count is capped at the buffer size, and anything up to the four header bytes
    // means there is no serial.
    const std::size_t received = std::min<std::size_t>(read.getRequest().dataLength, VPDPage80::LENGTH);
    if (received <= kSerialText) {
        return std::string();
    }
    // The length byte is capped by what arrived: with 20 bytes received and a length byte of 30,
    // only 16 characters are taken.
    const std::size_t length = std::min<std::size_t>(page[kSerialLength], received - kSerialText);
    return Common::trim(std::string(reinterpret_cast<const char*>(page + kSerialText), length));
}

} // namespace

Core::OperationReturn discoverCSMIEnclosures(Core::DevicePublisher& publisher, Schema::HostBusAdapter& adapter)
{
    SM::PhysicalDeviceMap devices(adapter.getAddress());
    CSMINodeMap devicesAtNode;
    CSMINodeMap childNodes;
    for (auto it = devices.allBegin(); it != devices.allEnd(); ++it) {
        const std::string& address = *it;
        const uint8_t type = SM::AddressPolicy::deviceType(address);
        const bool atAdapterPort = SM::AddressPolicy::csmiTextA(address) == kAdapterPort;
        // Devices that did not answer are published at once as unread devices on the adapter and
        // take no part in the walk.
        if (type == SM::kNotAnsweringTypeCode) {
            // Found by the adapter's walk, but it did not answer INQUIRY.
            publisher.publishDevice(adapter,
                                    Schema::MakeUnreadSasDeviceOn(adapter, SM::AddressPolicy::addressTextB(address)));
        } else if (type == kExpander) {
            // An expander is recorded under two keys: as a child of its parent node, and in the
            // device list of its own node. The walk skips it in that list because it is neither a
            // drive nor an enclosure processor.
            childNodes[parentKey(address)].push_back(ownKey(address));
            devicesAtNode[ownKey(address)].push_back(address);
        } else if (!atAdapterPort && (type == kPhysicalDrive || type == kSep)) {
            devicesAtNode[parentKey(address)].push_back(address);
        }
    }
    // The expanders at the adapter's ports, in key order; the walk changes
    // the map, so they are taken first.
    Common::list<std::string> atPorts;
    for (auto entry = childNodes.begin(); entry != childNodes.end(); ++entry) {
        // substr(2) drops the two leading characters of the key, leaving the parent's address text
        // to compare with the adapter port.
        if (entry->first.size() >= 2 && entry->first.substr(2) == kAdapterPort) {
            for (const std::string& child : entry->second) {
                atPorts.push_back(child);
            }
        }
    }
    for (const std::string& child : atPorts) {
        // Walking starts at depth 1, so an enclosure behind a port expander is box 1 and one
        // behind that expander's child is box 2.
        walkCSMINode(publisher, adapter, child, devicesAtNode, childNodes, 1);
    }
    // Success is returned whatever happened to individual enclosures.
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

void walkCSMINode(Core::DevicePublisher& publisher, Schema::HostBusAdapter& adapter, const std::string& node,
                  CSMINodeMap& devicesAtNode, CSMINodeMap& childNodes, unsigned int depth)
{
    Schema::StorageEnclosure::AddressList drives;
    Core::DevicePtr enclosure;
    // Each node is walked once, even where the addresses describe a loop.
    const Common::list<std::string> here = devicesAtNode[node];
    const Common::list<std::string> children = childNodes[node];
    devicesAtNode.erase(node);
    childNodes.erase(node);
    for (const std::string& address : here) {
        const uint8_t type = SM::AddressPolicy::deviceType(address);
        if (type == kPhysicalDrive) {
            drives.push_back(address);
            continue;
        }
        if (type != kSep) {
            continue;
        }
        const std::string sasAddress = SM::AddressPolicy::addressTextB(address);
        // The new processor device is published only through the enclosure that takes it via
        // SetSEP.
        Core::DevicePtr sep(new Schema::SEP(address, 1, sasAddress));
        auto& sepDevice = static_cast<Schema::SEP&>(*sep);
        unsigned char inquiry[kInquiryLength] = {};
        SCSIIdentify identify(inquiry, kInquiryLength);
        identify.setBypassReadCache(true);
        if (sendSettledCommand(identify, sepDevice) != Core::SysMod::SettledEnd::Good) {
            // Its drives stay the adapter's; the processor is named as one
            // that could not be read.
            publisher.publishDevice(
                adapter, Schema::MakeUnreadDeviceOn(adapter, sasAddress, "Enclosure processor " + sasAddress + " on "));
            continue;
        }
        // Product ID and revision both come from the INQUIRY buffer; only the revision is trimmed.
        const std::string productId =
            std::string(reinterpret_cast<const char*>(inquiry + kProductId), 16);
        const std::string revision =
            Common::trimRight(std::string(reinterpret_cast<const char*>(inquiry + kProductRevision), 4));
        PublishIfNotEmpty(*sep, ATTR_NAME_BOX, Common::toString(depth));
        PublishIfNotEmpty(*sep, ATTR_NAME_PORT,
                      Common::toString(static_cast<unsigned int>(SM::AddressPolicy::csmiNumberB(address))));
        PublishIfNotEmpty(*sep, ATTR_NAME_WWID, sasAddress);
        PublishIfNotEmpty(*sep, ATTR_NAME_FIRMWARE_REVISION, revision);
        PublishIfNotEmpty(*sep, ATTR_NAME_PRODUCT_ID, productId);
        // A failed serial page leaves the serial empty, but the enclosure is still built.
        const std::string serial = serialNumber(sepDevice);
        Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "CSMI Enclosure Found. Index: %d, SN: %s",
                               static_cast<int>(depth), serial.c_str());
        // When a node holds several readable processors, each one replaces the previous enclosure
        // here, and only the last is published.
        enclosure.reset(new Schema::StorageEnclosure(static_cast<unsigned char>(depth), serial, sasAddress));
        static_cast<Schema::StorageEnclosure&>(*enclosure).SetSEP(sep);
        PublishIfNotEmpty(*enclosure, ATTR_NAME_FIRMWARE_REVISION, revision);
        PublishIfNotEmpty(*enclosure, ATTR_NAME_PRODUCT_ID, productId);
    }
    if (enclosure) {
        // Every drive at the node goes to the enclosure; when no processor could be read, the
        // drives are not assigned here.
        static_cast<Schema::StorageEnclosure&>(*enclosure).SetDriveAddresses(drives);
        publishEnclosureMarketingName(enclosure);
        publisher.publishDevice(adapter, enclosure);
    }
    // Child nodes are walked after this node's enclosure is published, each one level deeper.
    for (const std::string& child : children) {
        walkCSMINode(publisher, adapter, child, devicesAtNode, childNodes, depth + 1);
    }
}

} // namespace Operations
