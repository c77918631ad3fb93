// Host bus adapter discovery: the attributes an adapter publishes from its
// address, and which adapters go into the tree.
#include "storage_library/operations/discoverHostBusAdapter.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace TA = Core::SysMod;

// A complete address for an adapter the name tables list: hexadecimal ids, a node path, an "S:"
// slot location, revisions, a ten-character PCI location, a device type and an IDE channel.
TA::TransportAddress adapterFields()
{
    TA::TransportAddress fields;
    fields[TA::TA_DEVICE_ID] = "10000087";
    fields[TA::TA_SUBSYSTEM_DEVICE_ID] = "1E5A3020";
    fields[TA::TA_NODE_PATH] = "\\\\.\\Scsi2:";
    fields[TA::TA_LOCATION] = "S:2";
    fields[TA::TA_SERIAL_NUMBER] = "PDHBA0001";
    fields[TA::TA_FIRMWARE_REVISION] = "5.04";
    fields[TA::TA_BIOS_REVISION] = "1.10";
    fields[TA::TA_PCI_LOCATION] = "0000020300";
    fields[TA::TA_DESCRIPTION] = "Adapter as the system names it";
    fields[TA::TA_DEVICE_TYPE] = "CSMI_HBA";
    fields[TA::TA_IDE_CHANNEL] = "1";
    return fields;
}

// Holds the adapter by value together with whether the operation would add it to the tree.
struct Published {
    bool added;
    Schema::HostBusAdapter adapter;
};

// Formats the fields into one address string, builds an adapter on that string and lets a fresh
// operation publish attributes from the same string. Its boolean result becomes added.
Published publish(const TA::TransportAddress& fields)
{
    const std::string address = TA::FormatTransportAddress(fields);
    Operations::DiscoverHostBusAdapter operation;
    Published out{false, Schema::HostBusAdapter(address)};
    out.added = Operations::PublishHostBusAdapterAttributes(operation, out.adapter, address);
    return out;
}

TEST(DiscoverHostBusAdapter, ListedAdapterPublishesItsIdentity)
{
    const Published p = publish(adapterFields());
    EXPECT_TRUE(p.added);
    const Schema::HostBusAdapter& a = p.adapter;
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_HBA);
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_ADAPTER_TYPE), ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA);
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_BUS_TYPE), ATTR_VALUE_BUS_TYPE_PCI);
    // "0000020300" splits as domain 0000, bus 02, device 03, function 00.
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_PCI_DOMAIN), "0");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_PCI_BUS), "2");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_PCI_DEVICE), "3");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_PCI_FUNCTION), "0");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_SLOT), "2");
    // Worked conversion: 0x1E5A3020 = 509227040 and 0x10000087 = 268435591. Each is published in
    // decimal beside its hex text.
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_SUBSYSTEM_ID), "509227040");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_SUBSYSTEM_ID_HEX), "1E5A3020");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_DEVICE_ID), "268435591");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_DEVICE_ID_HEX), "10000087");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_HBA_NAME), "ATTR_VALUE_HBA_NAME_FENRIK_12");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_MARKETING_NAME), "Vela Fenrik 12 Host Bus Adapter");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_FIRMWARE_VERSION), "5.04");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_OPTION_ROM_VERSION), "1.10");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_SERIAL_NUMBER), "PDHBA0001");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_DEVICE_NODE_NAME), "\\\\.\\Scsi2:");
    EXPECT_EQ(a.getAttributeString(ATTR_NAME_DEVICE_IDE_CHANNEL), "1");
    // The unique id is read from the node name and channel just published.
    EXPECT_EQ(a.GetUniqueIdImpl().rfind("HBA:", 0), 0u);
    // Channel 1 gives the ":1" ending.
    EXPECT_EQ(a.GetUniqueIdImpl().substr(a.GetUniqueIdImpl().size() - 2), ":1");
}

TEST(DiscoverHostBusAdapter, OnlyATenCharacterPciLocationPutsTheAdapterInTheTree)
{
    // "FFFFFFFFFF" still has ten characters, so the adapter is added but no PCI bus is published.
    // Nine, eleven or no characters keep the adapter out of the tree.
    const struct {
        std::string pci;
        bool added;
        bool busPublished;
    } cases[] = {
        {"0000020300", true, true},
        {"FFFFFFFFFF", true, false},
        {"000002030", false, false},
        {"00000203000", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        TA::TransportAddress fields = adapterFields();
        fields[TA::TA_PCI_LOCATION] = c.pci;
        const Published p = publish(fields);
        EXPECT_EQ(p.added, c.added) << c.pci;
        EXPECT_EQ(p.adapter.hasAttribute(ATTR_NAME_PCI_BUS), c.busPublished) << c.pci;
        // The rest is published either way.
        EXPECT_EQ(p.adapter.getAttributeString(ATTR_NAME_SERIAL_NUMBER), "PDHBA0001") << c.pci;
    }
}

// Slot only from the "S:" form; adapter type from the device-type field
// alone, whatever list the address came from.
TEST(DiscoverHostBusAdapter, SingleFieldRules)
{
    // Each case changes one field of the full address and checks the one attribute derived from
    // it. Slot 7 comes only from "S:7", and any device type other than the two listed, empty text
    // included, gives the generic type.
    const struct {
        TA::TransportAddressField field;
        std::string text;
        const char* attribute;
        std::string expected;
    } cases[] = {
        {TA::TA_LOCATION, "S:7", ATTR_NAME_SLOT, "7"},
        {TA::TA_LOCATION, "UNKNOWN", ATTR_NAME_SLOT, ATTR_VALUE_SLOT_UNKNOWN},
        {TA::TA_LOCATION, "T:7:2", ATTR_NAME_SLOT, ATTR_VALUE_SLOT_UNKNOWN},
        {TA::TA_LOCATION, "C:1:2:3:4:5:6", ATTR_NAME_SLOT, ATTR_VALUE_SLOT_UNKNOWN},
        {TA::TA_LOCATION, "7", ATTR_NAME_SLOT, ATTR_VALUE_SLOT_UNKNOWN},
        {TA::TA_DEVICE_TYPE, "CSMI_HBA", ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA},
        {TA::TA_DEVICE_TYPE, "NVME_DEVICE", ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_NVME},
        {TA::TA_DEVICE_TYPE, "DUMB_HBA", ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_GENERIC_HBA},
        {TA::TA_DEVICE_TYPE, "", ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_GENERIC_HBA},
    };
    for (const auto& c : cases) {
        TA::TransportAddress fields = adapterFields();
        fields[c.field] = c.text;
        EXPECT_EQ(publish(fields).adapter.getAttributeString(c.attribute), c.expected) << c.text;
    }
}

TEST(DiscoverHostBusAdapter, UnlistedAdapterNamesAndHexadecimalIds)
{
    TA::TransportAddress fields = adapterFields();
    // Lowercase and short hex are normalised. "9005028f" becomes "9005028F" = 2416247439, which is
    // above the signed 32-bit range. "28f" is padded to "0000028F" = 655.
    fields[TA::TA_SUBSYSTEM_DEVICE_ID] = "9005028f";
    fields[TA::TA_DEVICE_ID] = "28f";
    const Published p = publish(fields);
    // This subsystem id is not in the name tables, so no name code is published and the marketing
    // name is the system's description.
    EXPECT_FALSE(p.adapter.hasAttribute(ATTR_NAME_HBA_NAME));
    EXPECT_EQ(p.adapter.getAttributeString(ATTR_NAME_MARKETING_NAME), "Adapter as the system names it");
    EXPECT_EQ(p.adapter.getAttributeString(ATTR_NAME_SUBSYSTEM_ID_HEX), "9005028F");
    EXPECT_EQ(p.adapter.getAttributeString(ATTR_NAME_SUBSYSTEM_ID), "2416247439");
    EXPECT_EQ(p.adapter.getAttributeString(ATTR_NAME_DEVICE_ID_HEX), "0000028F");
    EXPECT_EQ(p.adapter.getAttributeString(ATTR_NAME_DEVICE_ID), "655");

    // With no description the marketing name becomes the generic "Host Bus Adapter". An empty
    // serial, firmware, option ROM revision or channel publishes no attribute rather than an empty
    // one.
    fields[TA::TA_DESCRIPTION].clear();
    fields[TA::TA_SERIAL_NUMBER].clear();
    fields[TA::TA_FIRMWARE_REVISION].clear();
    fields[TA::TA_BIOS_REVISION].clear();
    fields[TA::TA_IDE_CHANNEL].clear();
    const Published bare = publish(fields);
    EXPECT_EQ(bare.adapter.getAttributeString(ATTR_NAME_MARKETING_NAME), "Host Bus Adapter");
    for (const char* name : {ATTR_NAME_SERIAL_NUMBER, ATTR_NAME_FIRMWARE_VERSION, ATTR_NAME_OPTION_ROM_VERSION,
                             ATTR_NAME_DEVICE_IDE_CHANNEL}) {
        EXPECT_FALSE(bare.adapter.hasAttribute(name)) << name;
    }
}

TEST(DiscoverHostBusAdapter, EveryListedAdapterHasANameCodeAndMarketingText)
{
    // Both tables have five entries and every name-table key is in the marketing table. Every
    // marketing text contains "Host Bus Adapter", and every code starts with the attribute-value
    // prefix.
    const auto& names = Operations::HbaNameMap();
    const auto& marketing = Operations::HbaMarketingNameMap();
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(marketing.size(), names.size());
    for (const auto& [key, code] : names) {
        ASSERT_TRUE(marketing.contains(key)) << key;
        EXPECT_NE(marketing.find(key)->second.find("Host Bus Adapter"), std::string::npos) << key;
        EXPECT_EQ(code.rfind("ATTR_VALUE_HBA_NAME_", 0), 0u) << key;
    }
}

} // namespace
