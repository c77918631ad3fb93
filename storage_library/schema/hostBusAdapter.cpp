/*
 * Gives a host bus adapter a type attribute and an identity built from whichever identifying
 * attributes discovery has set, and hands visitors to VisitorHostBusAdapter. Equality rests only
 * on that identity text, so two adapters whose attributes yield the same id count as the same
 * device.
 */
#include "storage_library/schema/hostBusAdapter.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/schema/schemaDevice.h"
#include "storage_library/sysmod/deviceMaps.h"

namespace Schema {

using Operations::constantText;

HostBusAdapter::HostBusAdapter(const std::string& address) : ConcreteSCSIDevice(address)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA));
}

HostBusAdapter::HostBusAdapter(const HostBusAdapter& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, HostBusAdapter>(other),
      ConcreteSCSIDevice(other),
      DeviceOperationRegistry<HostBusAdapter>()
{
}

HostBusAdapter::~HostBusAdapter() = default;

bool HostBusAdapter::Equals(const Core::Device& other) const
{
    // Any device for which asSameClass yields null is unequal, whatever its id.
    const HostBusAdapter* adapter = asSameClass<HostBusAdapter>(other);
    return adapter != nullptr && adapter->GetUniqueIdImpl() == GetUniqueIdImpl();
}

std::string HostBusAdapter::GetUniqueIdImpl() const
{
    // The sources are tried in a fixed order and the first one present wins: node name, WWN port,
    // first SAS address, PCI location, then device id, subsystem id or marketing name.
    std::string id = "HBA:";
    if (hasAttribute(constantText(ATTR_NAME_DEVICE_NODE_NAME))) {
        std::string node = getAttributeString(constantText(ATTR_NAME_DEVICE_NODE_NAME));
        // The node name enters as the decimal text of its CRC-32, not as the name itself.
        id += Common::toString(static_cast<unsigned long long>(Core::crc32(0, node.data(), node.size())));
        if (hasAttribute(constantText(ATTR_NAME_DEVICE_IDE_CHANNEL))) {
            id += ":" + getAttributeString(constantText(ATTR_NAME_DEVICE_IDE_CHANNEL));
        }
        return id;
    }
    if (hasAttribute(constantText(ATTR_NAME_WWN_PORT))) {
        return id + getAttributeString(constantText(ATTR_NAME_WWN_PORT));
    }
    if (hasAttribute(constantText(ATTR_NAME_SAS_ADDRESS))) {
        Core::AttributeValue::List addresses = getAttribute(ATTR_NAME_SAS_ADDRESS).toAttributeList();
        // An empty SAS address list still returns here, giving the bare "HBA:" instead of falling
        // through to the PCI parts.
        return addresses.empty() ? id : id + addresses.begin()->toString();
    }
    bool hasPci = false;
    for (const char* name : {ATTR_NAME_PCI_DOMAIN, ATTR_NAME_PCI_BUS, ATTR_NAME_PCI_DEVICE}) {
        if (hasAttribute(name)) {
            // Each PCI part present adds its text and "_", so domain 0, bus 3, device 0 and
            // function 1 give "HBA:0_3_0_1"; without a function it ends "HBA:0_3_0_".
            id += getAttributeString(name) + "_";
            hasPci = true;
        }
    }
    if (hasAttribute(constantText(ATTR_NAME_PCI_FUNCTION))) {
        id += getAttributeString(constantText(ATTR_NAME_PCI_FUNCTION));
        hasPci = true;
    }
    if (hasPci) {
        return id;
    }
    for (const char* name : {ATTR_NAME_DEVICE_ID, ATTR_NAME_SUBSYSTEM_ID, ATTR_NAME_MARKETING_NAME}) {
        if (hasAttribute(name)) {
            return id + getAttributeString(name);
        }
    }
    // Every adapter with none of these attributes gets "HBA::Fallthru:", so all such adapters
    // compare equal.
    return id + ":Fallthru:";
}

Core::OperationReturn HostBusAdapter::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorHostBusAdapter>(visitor, *this);
}

} // namespace Schema
