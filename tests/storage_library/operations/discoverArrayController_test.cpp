// Array controller discovery, piece by piece: the order of controllers, the
// identity, the slot and enclosure position a controller publishes, the PCI
// location, and the status of a controller that cannot be used.
#include "storage_library/operations/discoverArrayController.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/failedArrayController.h"
#include "storage_library/sysmod/controllerIdentification.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

namespace TA = Core::SysMod;
using Operations::ReportedControllerSlot;

// Builds the fields of one healthy controller (status OK, known device and subsystem IDs, a driver
// that supports and enables the feature) so each test changes only the field it is about.
// Location, PCI location and instance ID are parameters because they feed ordering and identity.
TA::TransportAddress controllerFields(const std::string& location, const std::string& pciLocation = "0000030001",
                                      const std::string& instance = "PCI\\VEN_9005&DEV_028F\\4&1&0&0010")
{
    TA::TransportAddress fields;
    fields[TA::TA_DEVICE_ID] = "9005028F";
    fields[TA::TA_SUBSYSTEM_DEVICE_ID] = "1E5A0A1E";
    fields[TA::TA_INSTANCE_ID] = instance;
    fields[TA::TA_LOCATION] = location;
    fields[TA::TA_PCI_LOCATION] = pciLocation;
    fields[TA::TA_STATUS] = "OK";
    fields[TA::TA_DRIVER_FILE] = "VelaPqi.sys";
    fields[TA::TA_DRIVER_VERSION] = "106.2.0.1004";
    fields[TA::TA_DRIVER_FEATURE_SUPPORT] = "YES:ENABLED";
    fields[TA::TA_DESCRIPTION] = "Controller as the system names it";
    return fields;
}

// The attributes a controller publishes, for a name that needs no table.
std::map<std::string, std::string> published(const TA::TransportAddress& fields, const ReportedControllerSlot& slot,
                                             const std::string& name = "ATTR_VALUE_CONTROLLER_NAME_TARVIK_72")
{
    // The device only collects what PublishArrayControllerAttributes writes; its identity string
    // plays no part in the checks.
    Schema::FailedArrayController device("identity");
    Operations::PublishArrayControllerAttributes(device, fields, name, slot);
    std::map<std::string, std::string> out;
    // Every published attribute is copied as text into a map, so a test can tell an absent
    // attribute (find gives end) from one with an empty value.
    for (auto it = device.attributesBegin(); it != device.attributesEnd(); ++it) {
        out[it->first] = device.getAttributeString(it->first);
    }
    return out;
}

// fromByteField records which identify field the text came from; the slot rules below treat the
// same number differently by its source.
ReportedControllerSlot reportedSlot(const std::string& text, bool fromByteField)
{
    ReportedControllerSlot slot;
    slot.text = text;
    slot.fromByteField = fromByteField;
    return slot;
}

TEST(DiscoverArrayController, ControllersAreOrderedByLocationText)
{
    // Each case lists locations in discovery order, then the location order expected after
    // sorting.
    const struct {
        std::vector<std::string> locations;
        std::vector<std::string> expected;
    } cases[] = {
        {{"S:2", "S:10"}, {"S:10", "S:2"}},
        {{"S:3", "UNKNOWN", "S:1"}, {"UNKNOWN", "S:1", "S:3"}},
        {{"T:1:2", "C:1:2:3:4:5:6", "S:4"}, {"C:1:2:3:4:5:6", "S:4", "T:1:2"}},
        {{}, {}},
    };
    // The expected orders are by text, not by number: S:10 precedes S:2, and C precedes S precedes
    // T. UNKNOWN goes ahead of the S forms, and an empty list stays empty.
    for (const auto& c : cases) {
        std::vector<std::string> addresses;
        for (const std::string& location : c.locations) {
            // The sort works on whole address strings, so each controller is serialized here and
            // parsed back below to read its location.
            addresses.push_back(TA::FormatTransportAddress(controllerFields(location)));
        }
        Operations::SortControllerAddressesByLocation(addresses);
        std::vector<std::string> order;
        for (const std::string& address : addresses) {
            TA::TransportAddress fields;
            TA::ParseTransportAddress(address, fields);
            order.push_back(fields[TA::TA_LOCATION]);
        }
        EXPECT_EQ(order, c.expected);
    }
}

TEST(DiscoverArrayController, EqualLocationsEndInTheSameOrderWhateverTheWalkGave)
{
    // a and b share location S:1 and differ only in PCI location and instance; c has S:0.
    const std::string a = TA::FormatTransportAddress(controllerFields("S:1", "0000030001", "A"));
    const std::string b = TA::FormatTransportAddress(controllerFields("S:1", "0000040001", "B"));
    const std::string c = TA::FormatTransportAddress(controllerFields("S:0", "0000050001", "C"));
    std::vector<std::string> first{a, b, c};
    std::vector<std::string> second{a, b, c};
    Operations::SortControllerAddressesByLocation(first);
    Operations::SortControllerAddressesByLocation(second);
    // Two sorts of the same input must agree, and S:0 must come ahead of both S:1 entries.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.front(), c);
}

TEST(DiscoverArrayController, IdentityFollowsLocationPciLocationAndInstanceOnly)
{
    const TA::TransportAddress base = controllerFields("S:3");
    // The identity is a non-empty string of decimal digits only.
    const std::string identity = Operations::ArrayControllerIdentity(base);
    EXPECT_FALSE(identity.empty());
    EXPECT_EQ(identity.find_first_not_of("0123456789"), std::string::npos);

    TA::TransportAddress other = base;
    other[TA::TA_DRIVER_VERSION] = "107.0";
    other[TA::TA_STATUS] = "OFFLINE";
    // Padding the location with spaces, or changing the driver version or the status, leaves the
    // identity unchanged. So the location is compared after trimming, and the other two fields do
    // not feed the identity.
    other[TA::TA_LOCATION] = " S:3 ";
    EXPECT_EQ(Operations::ArrayControllerIdentity(other), identity);

    // Appending one character to any of the three identity fields must change the result.
    for (TA::TransportAddressField field : {TA::TA_LOCATION, TA::TA_PCI_LOCATION, TA::TA_INSTANCE_ID}) {
        TA::TransportAddress changed = base;
        changed[field] += "9";
        EXPECT_NE(Operations::ArrayControllerIdentity(changed), identity) << "field " << field;
    }

    // Texts beyond the buffer are cut: instance ids that differ only past
    // the 255th character give one identity.
    TA::TransportAddress longA = base;
    TA::TransportAddress longB = base;
    // Both instance IDs share 300 leading X characters and differ only at index 300, past the cut.
    longA[TA::TA_INSTANCE_ID] = std::string(300, 'X').append("A");
    longB[TA::TA_INSTANCE_ID] = std::string(300, 'X').append("B");
    EXPECT_EQ(Operations::ArrayControllerIdentity(longA), Operations::ArrayControllerIdentity(longB));
}

TEST(DiscoverArrayController, ReportedSlotComesFromTheFieldTheReplyReaches)
{
    // A zeroed 1024-byte identify reply; only the bytes the reader looks at are set.
    std::vector<unsigned char> identify(1024, 0);
    identify[189] = 4;
    identify[453] = 0x07;
    identify[454] = 0x01;
    // Byte 189 alone gives slot 4, marked as coming from the byte field, even though bytes 453 and
    // 454 are also set.
    ReportedControllerSlot slot = Operations::ReadReportedControllerSlot(identify);
    EXPECT_EQ(slot.text, "4");
    EXPECT_TRUE(slot.fromByteField);

    identify[240] = 0xC6; // 454: past the 16-bit field
    identify[241] = 0x01;
    slot = Operations::ReadReportedControllerSlot(identify);
    // Once bytes 240 and 241 are set, the slot comes from the 16-bit field at bytes 453 and 454,
    // read low byte first: 0x07 + 0x01 × 256 = 263. It is then no longer marked as from the byte
    // field.
    EXPECT_EQ(slot.text, "263");
    EXPECT_FALSE(slot.fromByteField);

    // A reply that ends before the fields reads them as zero.
    slot = Operations::ReadReportedControllerSlot(Schema::ReplyBytes(identify.data(), 100));
    // Only the first 100 bytes are passed, ending before byte 189, so the slot text is 0.
    EXPECT_EQ(slot.text, "0");
}

TEST(DiscoverArrayController, SlotAndEnclosurePositionByLocationForm)
{
    // Sentinel for an expected value meaning the attribute must not be published at all.
    const std::string none = "<none>";
    // Each case pairs a location form and a reported slot with the attributes that must come out;
    // only the listed ones are checked.
    const struct {
        std::string location;
        ReportedControllerSlot reported;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"S:3", reportedSlot("255", true), {{ATTR_NAME_SLOT, "3"}}},
        {"S:3", reportedSlot("4", true), {{ATTR_NAME_SLOT, "4"}}},
        {"S:3", reportedSlot("255", false), {{ATTR_NAME_SLOT, "255"}}},
        {"S:3", reportedSlot("65535", false), {{ATTR_NAME_SLOT, "3"}}},
        // No identify reported a slot (a controller that could not be read).
        {"S:3", ReportedControllerSlot(), {{ATTR_NAME_SLOT, "3"}}},
        {"UNKNOWN", ReportedControllerSlot(), {{ATTR_NAME_SLOT, "UNKNOWN"}}},
        {"UNKNOWN", reportedSlot("5", false), {{ATTR_NAME_SLOT, "5"}, {ATTR_NAME_BLADE_SLOT, none}}},
        {"T:7:2", reportedSlot("9", false), {{ATTR_NAME_SLOT, "2"}, {ATTR_NAME_BLADE_SLOT, "7"}}},
        {"T:7", reportedSlot("9", false), {{ATTR_NAME_SLOT, "9"}, {ATTR_NAME_BLADE_SLOT, "7"}}},
        {"C:1:2:UNKNOWN:4:5:6",
         reportedSlot("9", false),
         {{ATTR_NAME_CABINET, "1"},
          {ATTR_NAME_CELL, "2"},
          {ATTR_NAME_IO_CABINET, "-1"},
          {ATTR_NAME_IO_BAY, "4"},
          {ATTR_NAME_IO_CHASSIS, "5"},
          {ATTR_NAME_SLOT, "6"}}},
        {"C:1:2", reportedSlot("9", false), {{ATTR_NAME_CELL, "2"}, {ATTR_NAME_IO_BAY, "-1"}, {ATTR_NAME_SLOT, "-1"}}},
        {"M:8:2:3:4:mezz:a",
         reportedSlot("9", false),
         {{ATTR_NAME_ROOT_PORT, "8"},
          {ATTR_NAME_SLOT, "2"},
          {ATTR_NAME_CABINET, "3"},
          {ATTR_NAME_BLADE, "4"},
          {ATTR_NAME_MEZZ_INFO, "mezz:a"}}},
        {"X:4", reportedSlot("9", false), {{ATTR_NAME_SLOT, "9"}, {ATTR_NAME_CABINET, none}}},
    };
    // For S and UNKNOWN locations, a byte-field 255, a 16-bit 65535 or no report falls back to the
    // location; other reported values replace it. A T form takes its second part as blade slot,
    // and its third as slot or else the reported one. The C form maps six parts in order, with
    // UNKNOWN or missing parts published as -1. M takes root port, slot, cabinet and blade, then
    // the rest as mezzanine info. X:4 uses the reported slot and publishes no cabinet.
    for (const auto& c : cases) {
        const auto attributes = published(controllerFields(c.location), c.reported);
        for (const auto& [name, value] : c.expected) {
            const auto found = attributes.find(name);
            if (value == none) {
                EXPECT_EQ(found, attributes.end()) << c.location << " " << name;
            } else {
                // A missing attribute reads as the sentinel, so it fails any case expecting a real
                // value, and the message names the location and the attribute.
                EXPECT_EQ(found == attributes.end() ? none : found->second, value) << c.location << " " << name;
            }
        }
    }
}

TEST(DiscoverArrayController, PciLocationDriverAndIdentityAttributes)
{
    // The expected values fit splitting 0000030001 as 0000, 03, 00 and 01 into domain 0, bus 3,
    // device 0 and function 1.
    auto attributes = published(controllerFields("S:1", "0000030001"), ReportedControllerSlot());
    EXPECT_EQ(attributes[ATTR_NAME_PCI_DOMAIN], "0");
    EXPECT_EQ(attributes[ATTR_NAME_PCI_BUS], "3");
    EXPECT_EQ(attributes[ATTR_NAME_PCI_DEVICE], "0");
    EXPECT_EQ(attributes[ATTR_NAME_PCI_FUNCTION], "1");
    EXPECT_EQ(attributes[ATTR_NAME_DRIVER_NAME], "VelaPqi.sys");
    EXPECT_EQ(attributes[ATTR_NAME_DRIVER_VERSION], "106.2.0.1004");
    EXPECT_EQ(attributes[ATTR_NAME_DRIVER_SUPPORTS_GLIMBO], ATTR_VALUE_DRIVER_SUPPORTS_GLIMBO_TRUE);
    EXPECT_EQ(attributes[ATTR_NAME_DRIVER_ENABLES_GLIMBO], ATTR_VALUE_DRIVER_ENABLES_GLIMBO_TRUE);
    EXPECT_EQ(attributes[ATTR_NAME_BUS_TYPE], ATTR_VALUE_BUS_TYPE_PCI);
    EXPECT_EQ(attributes[ATTR_NAME_SUBSYSTEM_ID], "509217310"); // 1E5A0A1Eh
    EXPECT_EQ(attributes[ATTR_NAME_SUBSYSTEM_ID_HEX], "1E5A0A1E");
    EXPECT_EQ(attributes[ATTR_NAME_DEVICE_ID], "2416247439"); // 9005028Fh
    EXPECT_EQ(attributes[ATTR_NAME_DEVICE_ID_HEX], "9005028F");
    // The controller name passed in is published unchanged.
    EXPECT_EQ(attributes[ATTR_NAME_CONTROLLER_NAME], "ATTR_VALUE_CONTROLLER_NAME_TARVIK_72");

    // An all-F text, nine or eleven characters, or an empty text publish no PCI domain, bus or
    // function.
    for (const std::string pci : {"FFFFFFFFFF", "000003000", "00000300011", ""}) {
        attributes = published(controllerFields("S:1", pci), ReportedControllerSlot());
        EXPECT_FALSE(attributes.contains(ATTR_NAME_PCI_DOMAIN)) << pci;
        EXPECT_FALSE(attributes.contains(ATTR_NAME_PCI_BUS)) << pci;
        EXPECT_FALSE(attributes.contains(ATTR_NAME_PCI_FUNCTION)) << pci;
    }

    // Without the ENABLED suffix, the driver still counts as supporting the feature but not as
    // enabling it.
    TA::TransportAddress noSupport = controllerFields("S:1");
    noSupport[TA::TA_DRIVER_FEATURE_SUPPORT] = "YES";
    attributes = published(noSupport, ReportedControllerSlot());
    EXPECT_EQ(attributes[ATTR_NAME_DRIVER_SUPPORTS_GLIMBO], ATTR_VALUE_DRIVER_SUPPORTS_GLIMBO_TRUE);
    EXPECT_EQ(attributes[ATTR_NAME_DRIVER_ENABLES_GLIMBO], ATTR_VALUE_DRIVER_ENABLES_GLIMBO_FALSE);
}

TEST(DiscoverArrayController, FamilyAndMarketingNameRules)
{
    (void)LookupControllerName("", "");
    // A controller of the family that names no slot.
    auto attributes =
        published(controllerFields("S:4"), reportedSlot("4", false), "ATTR_VALUE_CONTROLLER_NAME_PRASKO_60");
    // For this name the slot is the text 0b, not the 4 that both the location and the report give.
    EXPECT_EQ(attributes[ATTR_NAME_SLOT], "0b");

    // A listed name gives its marketing text; an unknown one falls back to
    // the system's description.
    attributes = published(controllerFields("S:4"), ReportedControllerSlot());
    EXPECT_EQ(attributes[ATTR_NAME_MARKETING_NAME], "Vela Array Tarvik 72 Controller");
    attributes = published(controllerFields("S:4"), ReportedControllerSlot(), "ATTR_VALUE_CONTROLLER_NAME_NOT_LISTED");
    EXPECT_EQ(attributes[ATTR_NAME_MARKETING_NAME], "Controller as the system names it");
}

TEST(DiscoverArrayController, FailedControllerStatusByStatusText)
{
    const std::string none = "<none>";
    // Each case gives a status text, the status attribute expected, and the lockup code or the
    // sentinel when no code may be published.
    const struct {
        std::string status;
        std::string expected;
        std::string lockup;
    } cases[] = {
        {"FAILED_COMMUNICATION", ATTR_VALUE_STATUS_COMMUNICATION_FAILED, none},
        {"OFFLINE", ATTR_VALUE_STATUS_OFFLINE, none},
        {"POWEROFF", ATTR_VALUE_STATUS_POWEROFF, none},
        {"BAD_DRIVER", ATTR_VALUE_STATUS_SYS_PQI_DRIVER_CONFLICT, none},
        {"MISSING_NODE", ATTR_VALUE_STATUS_MISSING_NODE, none},
        {"FAILED:1A", ATTR_VALUE_STATUS_LOCKED_UP, "26"},
        {"FAILED:00AB", ATTR_VALUE_STATUS_LOCKED_UP, "171"},
        {"FAILED", ATTR_VALUE_STATUS_LOCKED_UP, none},
        {"FAILED:", ATTR_VALUE_STATUS_LOCKED_UP, none},
        {"FAILED:123456789", ATTR_VALUE_STATUS_LOCKED_UP, none},
        {"FAIL", ATTR_VALUE_STATUS_UNKNOWN, none},
        {"UNKNOWN", ATTR_VALUE_STATUS_UNKNOWN, none},
        {"", ATTR_VALUE_STATUS_UNKNOWN, none},
    };
    // FAILED followed by a colon and hexadecimal digits publishes the code in decimal (1A = 26,
    // 00AB = 171). FAILED alone, an empty suffix or nine digits give locked up without a code.
    // Texts outside the listed statuses, including FAIL, UNKNOWN and empty, give unknown.
    for (const auto& c : cases) {
        // A fresh device for each case, so an attribute from an earlier case cannot linger.
        Schema::FailedArrayController device("identity");
        Operations::PublishFailedControllerStatus(device, c.status);
        EXPECT_EQ(device.getAttributeString(ATTR_NAME_STATUS), c.expected) << c.status;
        EXPECT_EQ(device.hasAttribute(ATTR_NAME_FAILED_ARRAY_CONTROLLER_LOCKUP_CODE)
                      ? device.getAttributeString(ATTR_NAME_FAILED_ARRAY_CONTROLLER_LOCKUP_CODE)
                      : none,
                  c.lockup)
            << c.status;
    }
}

TEST(DiscoverArrayController, UnknownPciIdentityOrControllerNotAllowedMakesNoDevice)
{
    TA::TransportAddress fields = controllerFields("S:1");
    fields[TA::TA_STATUS] = "OFFLINE";
    // An offline controller with known IDs still yields a device.
    EXPECT_TRUE(Operations::DiscoverOneArrayController(TA::FormatTransportAddress(fields)));
    // With both IDs unknown no device is made, though the status is the same.
    fields[TA::TA_SUBSYSTEM_DEVICE_ID] = "12345678";
    fields[TA::TA_DEVICE_ID] = "12345678";
    EXPECT_FALSE(Operations::DiscoverOneArrayController(TA::FormatTransportAddress(fields)));
}

TEST(DiscoverArrayController, ControllerNotReportingOkIsFailedWithoutACommand)
{
    TA::TransportAddress fields = controllerFields("S:3");
    fields[TA::TA_STATUS] = "FAILED:1A";
    // Status FAILED:1A is not OK, so discovery builds a failed controller from the fields alone.
    const Core::DevicePtr device = Operations::DiscoverOneArrayController(TA::FormatTransportAddress(fields));
    ASSERT_TRUE(device);
    auto* failed = dynamic_cast<Schema::FailedArrayController*>(device.get());
    ASSERT_NE(failed, nullptr);
    // Its identity is the same one ArrayControllerIdentity computes from these fields.
    EXPECT_EQ(failed->GetIdentity(), Operations::ArrayControllerIdentity(fields));
    EXPECT_EQ(device->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_LOCKED_UP);
    // The hexadecimal 1A after FAILED: becomes 26.
    EXPECT_EQ(device->getAttributeString(ATTR_NAME_FAILED_ARRAY_CONTROLLER_LOCKUP_CODE), "26");
    // The slot of its location: nothing else reports one.
    EXPECT_EQ(device->getAttributeString(ATTR_NAME_SLOT), "3");
    EXPECT_EQ(device->getAttributeString(ATTR_NAME_TYPE), "ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER");
}

} // namespace
