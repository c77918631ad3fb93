/*
 * Builds the HostBusAdapter children of the tree root from the adapter walk. The walk's array
 * controllers are handed to RenewArrayControllers first. Every CSMI, NVMe and other adapter
 * address then becomes a HostBusAdapter whose attributes are parsed from that address. An adapter
 * is added only when its PCI location was published; a CSMI adapter that fails this is added as an
 * unread device, and the others are dropped. Marketing names and name codes come from two tables
 * keyed by subsystem id text, which are filled from the product rows on first use.
 */
#include "storage_library/operations/discoverHostBusAdapter.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/adapterAttributes.h"
#include "storage_library/operations/discoverArrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/unreadDevice.h"
#include "storage_library/sysmod/makerProductRows.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Operations {

namespace {

namespace TA = Core::SysMod;

// Fallback marketing name. When the table gives this name, a non-empty description from the
// address replaces it.
constexpr const char* kPlainMarketingName = "Host Bus Adapter";

Common::map<std::string, std::string>& marketingNames()
{
    // A function-local static, so it is created on first call and shared by all later calls.
    static Common::map<std::string, std::string> table;
    return table;
}

Common::map<std::string, std::string>& nameCodes()
{
    static Common::map<std::string, std::string> table;
    return table;
}

void buildTables()
{
    // The tables are refilled while either one is empty. With no product rows the loop runs again
    // on each call but adds nothing. A duplicate subsystem id keeps its last row, because
    // operator[] overwrites.
    if (!marketingNames().empty() && !nameCodes().empty()) return;
    for (const TA::HbaRow& row : TA::kHbaRows) {
        marketingNames()[row.subsystemIdText] = row.marketingName;
        nameCodes()[row.subsystemIdText] = row.hbaName;
    }
}

// Any other device type text, the empty one included, counts as a generic HBA.
std::string adapterType(const std::string& deviceType)
{
    if (deviceType == "CSMI_HBA") return ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA;
    if (deviceType == "NVME_DEVICE") return ATTR_VALUE_ADAPTER_TYPE_NVME;
    return ATTR_VALUE_ADAPTER_TYPE_GENERIC_HBA;
}

// Only the "S:<slot>" form names a slot.
std::string adapterSlot(const std::string& location)
{
    if (location == "UNKNOWN") return ATTR_VALUE_SLOT_UNKNOWN;
    const std::size_t colon = location.find(':');
    const std::string prefix = location.substr(0, colon);
    const std::string rest = colon == std::string::npos ? location : location.substr(colon + 1);
    // For example, "S:3" gives prefix "S" and yields "3", while "P:2" yields the unknown-slot
    // value.
    return prefix == "S" ? rest : std::string(ATTR_VALUE_SLOT_UNKNOWN);
}

} // namespace

const Common::map<std::string, std::string>& HbaMarketingNameMap()
{
    // Each accessor fills both tables, so whichever is called first prepares the other.
    buildTables();
    return marketingNames();
}

const Common::map<std::string, std::string>& HbaNameMap()
{
    buildTables();
    return nameCodes();
}

DiscoverHostBusAdapter::DiscoverHostBusAdapter()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverHostBusAdapter::nameImpl() const
{
    return OPERATION_DISCOVER_HOST_BUS_ADAPTERS;
}

Core::OperationReturn DiscoverHostBusAdapter::visit(Schema::ModRoot& root)
{
    StorageAdapterIterator iterator;
    // The three lists below are turned into adapters in order: CSMI, then NVMe, then others.
    RenewArrayControllers(root, iterator.arrayControllers);
    for (const Common::list<std::string>* list : {&iterator.csmiHbas, &iterator.nvmeDevices, &iterator.others}) {
        for (const std::string& address : *list) {
            // The adapter is built before it is known whether it will be kept.
            Core::DevicePtr adapter(new Schema::HostBusAdapter(address));
            if (PublishHostBusAdapterAttributes(*this, *adapter, address)) {
                root.AddDevice(adapter);
            } else if (list == &iterator.csmiHbas) {
                // The adapter walk found it, but its configuration (and
                // with it its PCI location) could not be read.
                root.AddDevice(Schema::MakeUnreadDeviceOn(
                    *adapter, TA::GetTransportAddressField(address, TA::TA_INSTANCE_ID), std::string()));
            }
        }
    }
    // Success is returned even when adapters were dropped or added as unread.
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

bool PublishHostBusAdapterAttributes(Core::DeviceOperation&, Core::Device& adapter, const std::string& address)
{
    // The thread's parse of the address (no copy of its fields).
    const std::shared_ptr<const TA::TransportAddress> parsed = TA::ParsedTransportAddress(address);
    // A reference into the shared parse, valid only while `parsed` is held.
    const TA::TransportAddress& fields = *parsed;
    PublishIfNotEmpty(adapter, ATTR_NAME_ADAPTER_TYPE, adapterType(fields[TA::TA_DEVICE_TYPE]));
    // When a hex field fails to parse, its id stays 0 and is still published, as "0" and in hex
    // form.
    uint32_t ssDeviceId = 0;
    uint32_t deviceId = 0;
    (void)Common::parseHexU32(fields[TA::TA_SUBSYSTEM_DEVICE_ID], ssDeviceId);
    (void)Common::parseHexU32(fields[TA::TA_DEVICE_ID], deviceId);
    PublishIfNotEmpty(adapter, ATTR_NAME_BUS_TYPE, ATTR_VALUE_BUS_TYPE_PCI);
    // This result alone decides the return value; everything after it is published either way.
    const bool added = PublishPciLocation(adapter, fields[TA::TA_PCI_LOCATION]);
    PublishIfNotEmpty(adapter, ATTR_NAME_SLOT, adapterSlot(fields[TA::TA_LOCATION]));
    PublishIfNotEmpty(adapter, ATTR_NAME_SUBSYSTEM_ID, Common::toString(ssDeviceId));
    PublishIfNotEmpty(adapter, ATTR_NAME_SUBSYSTEM_ID_HEX, Common::toHexString(ssDeviceId));
    PublishIfNotEmpty(adapter, ATTR_NAME_DEVICE_ID, Common::toString(deviceId));
    PublishIfNotEmpty(adapter, ATTR_NAME_DEVICE_ID_HEX, Common::toHexString(deviceId));
    // Must follow the ATTR_NAME_SUBSYSTEM_ID publish above, because both name lookups read that
    // attribute back from the adapter.
    PublishHbaName(adapter);
    std::string marketing = GetHbaMarketingName(adapter);
    // The description only replaces the plain fallback; a listed marketing name wins over it.
    if (marketing == kPlainMarketingName && !fields[TA::TA_DESCRIPTION].empty()) {
        marketing = fields[TA::TA_DESCRIPTION];
    }
    PublishIfNotEmpty(adapter, ATTR_NAME_MARKETING_NAME, marketing);
    PublishIfNotEmpty(adapter, ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK);
    PublishIfNotEmpty(adapter, ATTR_NAME_FIRMWARE_VERSION, fields[TA::TA_FIRMWARE_REVISION]);
    PublishIfNotEmpty(adapter, ATTR_NAME_OPTION_ROM_VERSION, fields[TA::TA_BIOS_REVISION]);
    PublishIfNotEmpty(adapter, ATTR_NAME_SERIAL_NUMBER, fields[TA::TA_SERIAL_NUMBER]);
    PublishIfNotEmpty(adapter, ATTR_NAME_DEVICE_NODE_NAME, fields[TA::TA_NODE_PATH]);
    PublishIfNotEmpty(adapter, ATTR_NAME_DEVICE_IDE_CHANNEL, fields[TA::TA_IDE_CHANNEL]);
    return added;
}

std::string GetHbaMarketingName(const Core::Device& adapter)
{
    if (!adapter.hasAttribute(ATTR_NAME_SUBSYSTEM_ID)) return kPlainMarketingName;
    const auto& table = HbaMarketingNameMap();
    const auto found = table.find(adapter.getAttributeString(ATTR_NAME_SUBSYSTEM_ID));
    return found == table.end() ? std::string(kPlainMarketingName) : found->second;
}

void PublishHbaName(Core::Device& adapter)
{
    if (!adapter.hasAttribute(ATTR_NAME_SUBSYSTEM_ID)) return;
    const auto& table = HbaNameMap();
    const auto found = table.find(adapter.getAttributeString(ATTR_NAME_SUBSYSTEM_ID));
    // An unlisted subsystem id publishes no name code.
    if (found != table.end()) PublishIfNotEmpty(adapter, ATTR_NAME_HBA_NAME, found->second);
}

} // namespace Operations
