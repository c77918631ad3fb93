// The storage enclosure information publishers on crafted sense-bus-parameters
// records: environment status, location and connector, multi-domain paths,
// identity, backplane PIC and marketing name; the operation's filter and what
// its visit leaves on an enclosure it cannot read.
#include "storage_library/operations/readStorageEnclosureInfo.h"

#include "storage_library/commands/bmicRecords.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/storageEnclosure.h"
#include "storage_library/sysmod/enclosureProductRows.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Operations;

// Builds a transport address from the node path, protocol "0" and the given own id; all other
// fields are left value-initialised. The controller and the host bus adapter differ only by own
// id.
std::string Address(const std::string& ownId)
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
    fields[Core::SysMod::TA_PROTOCOL] = "0";
    fields[Core::SysMod::TA_OWN_ID] = ownId;
    return Core::SysMod::FormatTransportAddress(fields);
}

// Tree of a root, an array controller with a CISS own id and an explicit type attribute, and one
// storage enclosure under it. The publishers parse a zeroed _SENSE_BUS_PARAMETERS record that each
// test fills byte by byte.
class EnclosureInfo : public ::testing::Test {
protected:
    EnclosureInfo()
    {
        root.reset(new Schema::ModRoot());
        controller.reset(new Schema::ArrayController(Address("CISS:0000000000000000"), 0, 0, 0, "PCI-0"));
        controller->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
        enclosure.reset(new Schema::StorageEnclosure(1, "SN1", "SN110"));
        controller->AddDevice(enclosure);
        root->AddDevice(controller);
        // Zeroing means every byte a test leaves alone reads as 0, so each case only states the
        // offsets it relies on.
        std::memset(record.bytes, 0, sizeof(record.bytes));
    }

    // Offsets must lie inside record.bytes; SetText copies the characters without a terminator, so
    // a shorter text leaves later bytes as they were.
    void Set(std::size_t offset, uint8_t value) { record.bytes[offset] = value; }
    void SetText(std::size_t offset, const std::string& text) { std::memcpy(record.bytes + offset, text.data(), text.size()); }
    // Sets a boolean controller flag whose value is the name with "ATTR_NAME_" replaced by
    // "ATTR_VALUE_" and suffixed "_TRUE" or "_FALSE"; this requires the name to be spelled like
    // its macro.
    void ControllerFlag(const char* name, bool value)
    {
        const std::string valueName = "ATTR_VALUE_" + std::string(name).substr(std::string("ATTR_NAME_").size());
        controller->setAttribute(Core::AttributePair(name, valueName + (value ? "_TRUE" : "_FALSE")));
    }
    // Hands the whole record, at its full sizeof, to the publishers as their reply.
    Schema::ReplyBytes Reply() const { return Schema::ReplyBytes(record.bytes, sizeof(record.bytes)); }
    std::string Attr(const char* name) const { return enclosure->getAttributeString(name); }
    bool Has(const char* name) const { return enclosure->hasAttribute(name); }

    Core::DevicePtr root;
    Core::DevicePtr controller;
    Core::DevicePtr enclosure;
    // The record is a member, so bytes set earlier in a test stay set for later publisher calls in
    // the same test.
    _SENSE_BUS_PARAMETERS record;
};

TEST_F(EnclosureInfo, EnvironmentStatusFollowsTheMonitoredAndFaultBits)
{
    // Each case sets the monitored bits (offset 109), the fault bits (107), the temperature byte
    // (108) and the byte at 325, then gives the expected fan, power, temperature and overall
    // status.
    struct Case {
        uint8_t monitored, faults, temperature, firstCode;
        const char *fan, *power, *temp, *overall;
    };
    // A fan status appears only with monitored bit 0x01, and temperature only with 0x02 (byte 1 is
    // a warning, 2 is critical). A 325 byte of 3 yields a power status, which is redundant only
    // with monitored bit 0x08. For example, 0x0B/0x09 gives fan failure, power redundant-degraded,
    // temperature OK and overall degraded.
    const Case cases[] = {
        {0x00, 0x00, 0x00, 0, "", "", "", ATTR_VALUE_STATUS_OK},
        {0x00, 0x00, 0x00, 3, "", ATTR_VALUE_POWER_SUPPLY_STATUS_NOT_REDUNDANT, "", ATTR_VALUE_STATUS_OK},
        {0x0B, 0x09, 0x00, 0, ATTR_VALUE_FAN_STATUS_FAILURE, ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED,
         ATTR_VALUE_TEMPERATURE_STATUS_OK, ATTR_VALUE_STATUS_DEGRADED},
        {0x03, 0x11, 0x00, 0, ATTR_VALUE_FAN_STATUS_DEGRADED, "", ATTR_VALUE_TEMPERATURE_STATUS_OK,
         ATTR_VALUE_STATUS_DEGRADED},
        // A failed fan with a temperature warning: the warning decides.
        {0x03, 0x01, 0x01, 0, ATTR_VALUE_FAN_STATUS_FAILURE, "", ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION,
         ATTR_VALUE_STATUS_DEGRADED},
        {0x02, 0x00, 0x02, 0, "", "", ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION, ATTR_VALUE_STATUS_CRITICAL},
        {0x08, 0x00, 0x00, 3, "", ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT, "", ATTR_VALUE_STATUS_OK},
        {0x01, 0x00, 0x00, 0, ATTR_VALUE_FAN_STATUS_OK, "", "", ATTR_VALUE_STATUS_OK},
    };
    for (const Case& c : cases) {
        Set(109, c.monitored);
        Set(107, c.faults);
        Set(108, c.temperature);
        Set(325, c.firstCode);
        // The fan status is primed with "stale" each round, so cases without the fan bit prove the
        // publisher removes it rather than keeping an older value.
        enclosure->setAttribute(Core::AttributePair(ATTR_NAME_FAN_STATUS, "stale"));
        publishEnclosureEnvironmentStatus(*enclosure, Reply());
        const std::string label = std::to_string(c.monitored) + "/" + std::to_string(c.faults);
        EXPECT_EQ(Has(ATTR_NAME_FAN_STATUS), *c.fan != 0) << label;
        EXPECT_EQ(Attr(ATTR_NAME_FAN_STATUS), c.fan) << label;
        EXPECT_EQ(Attr(ATTR_NAME_POWER_SUPPLY_STATUS), c.power) << label;
        EXPECT_EQ(Attr(ATTR_NAME_TEMPERATURE_STATUS), c.temp) << label;
        EXPECT_EQ(Attr(ATTR_NAME_STATUS), c.overall) << label;
    }
}

TEST_F(EnclosureInfo, BackplanePicIsLookedForInTheFirstSixteenEntries)
{
    // The byte at 324 is the entry count and 325 onward holds one byte per entry. The 5 at entry
    // index 2 makes the PIC present, while 1190, 1191, 1193 and 1194 supply the application
    // version, bootloader version, bootloader flag and name. The name comes back trimmed at both
    // ends.
    Set(324, 3);
    Set(325, 1);
    Set(326, 2);
    Set(327, 5);
    Set(1190, 7);
    Set(1191, 2);
    Set(1193, 1);
    SetText(1194, " PIC-BP8  ");
    publishBackplanePICAttributes(*enclosure, Reply());
    EXPECT_EQ(Attr(ATTR_NAME_BACKPLANE_PIC_PRESENT), ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION), "7");
    EXPECT_EQ(Attr(ATTR_NAME_BACKPLANE_PIC_BOOTLOADER_FW_VERSION), "2");
    EXPECT_EQ(Attr(ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER), ATTR_VALUE_BACKPLANE_PIC_IN_BOOTLOADER_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME), "PIC-BP8");

    // Only the count's entries, and never more than 16, are examined; the
    // other PIC attributes stay as they were.
    Set(324, 2);
    publishBackplanePICAttributes(*enclosure, Reply());
    EXPECT_EQ(Attr(ATTR_NAME_BACKPLANE_PIC_PRESENT), ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE);
    EXPECT_EQ(Attr(ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION), "7");
    Set(327, 0);
    // With a count of 20, the 5 at entry index 17 lies past the sixteenth entry and is not seen,
    // so the PIC is reported absent.
    Set(324, 20);
    Set(325 + 17, 5);
    publishBackplanePICAttributes(*enclosure, Reply());
    EXPECT_EQ(Attr(ATTR_NAME_BACKPLANE_PIC_PRESENT), ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE);
}

TEST_F(EnclosureInfo, LocationTakesTheLongConnectorNameOfTheActivePathOrTheShortName)
{
    // Offset 214 holds the short name "1E". The long-name table starts at 1210 in 8-byte entries
    // indexed by the active path at 425, so path 1 reads "CN2 " at 1218, published trimmed. Byte
    // 105 gives box 4, and bit 0x01 of 128 makes the location external.
    SetText(214, "1E");
    SetText(1210 + 8, "CN2 ");
    Set(425, 1);
    Set(105, 4);
    Set(128, 0x01);
    publishEnclosureLocation(*enclosure, Reply());
    EXPECT_EQ(Attr(ATTR_NAME_PORT), "1E"); // long names not supported
    EXPECT_EQ(Attr(ATTR_NAME_BOX), "4");
    EXPECT_EQ(Attr(ATTR_NAME_LOCATION), ATTR_VALUE_LOCATION_EXTERNAL);

    ControllerFlag(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED, true);
    Set(128, 0);
    publishEnclosureLocation(*enclosure, Reply());
    EXPECT_EQ(Attr(ATTR_NAME_PORT), "CN2");
    EXPECT_EQ(Attr(ATTR_NAME_LOCATION), ATTR_VALUE_LOCATION_INTERNAL);

    // Blanks, or a path beyond the name table (even one whose name would lie
    // past the record's end), fall back to the short name.
    for (uint8_t path : {uint8_t(2), uint8_t(8), uint8_t(40), uint8_t(255)}) {
        // Path 2's entry at 1226 is blanked by the memset. For path 255, the entry would start at
        // 1210 + 255 × 8 = 3250.
        Set(425, path);
        std::memset(record.bytes + 1210 + 16, ' ', 8);
        publishEnclosureLocation(*enclosure, Reply());
        EXPECT_EQ(Attr(ATTR_NAME_PORT), "1E") << int(path);
    }
}

TEST_F(EnclosureInfo, MultiDomainPathsListTheActivePathFirst)
{
    // Mask 0x03 at 423 reports two paths, and 425 makes path 1 active. From 426, two-character
    // port names give "1E" and "2E", and 442/443 give boxes 3 and 4. The active path 1 ("2E", box
    // 4) is listed first.
    Set(423, 0x03);
    Set(425, 1);
    SetText(426, "1E2E");
    Set(442, 3);
    Set(443, 4);
    publishEnclosureMultiDomainPaths(*enclosure, Reply());
    EXPECT_EQ(Attr(ATTR_NAME_MULTI_DOMAIN_STATUS), ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
    EXPECT_FALSE(Has(ATTR_NAME_MULTI_DOMAIN_PATHS)); // dual domain not enabled

    ControllerFlag(ATTR_NAME_DUAL_DOMAIN_ENABLED, true);
    publishEnclosureMultiDomainPaths(*enclosure, Reply());
    const Core::AttributeValue::List paths = enclosure->getAttribute(ATTR_NAME_MULTI_DOMAIN_PATHS).toAttributeList();
    ASSERT_EQ(paths.size(), 2u);
    auto it = paths.begin();
    Core::AttributeValue::Map first = it->toAttributeMap();
    Core::AttributeValue::Map second = (++it)->toAttributeMap();
    EXPECT_EQ(first[ATTR_NAME_PORT].toString(), "2E");
    EXPECT_EQ(first[ATTR_NAME_BOX].toString(), "4");
    EXPECT_EQ(first[ATTR_NAME_IS_PATH_ACTIVE].toString(), ATTR_VALUE_IS_PATH_ACTIVE_TRUE);
    EXPECT_EQ(first[ATTR_NAME_MULTI_DOMAIN_STATUS].toString(), ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
    EXPECT_EQ(second[ATTR_NAME_PORT].toString(), "1E");
    EXPECT_EQ(second[ATTR_NAME_IS_PATH_ACTIVE].toString(), ATTR_VALUE_IS_PATH_ACTIVE_FALSE);

    // A failed path, and cabling flags that only count without a failure.
    Set(424, 0x01);
    Set(129, 0x20);
    publishEnclosureMultiDomainPaths(*enclosure, Reply());
    EXPECT_EQ(Attr(ATTR_NAME_MULTI_DOMAIN_STATUS), ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE);
    Set(424, 0);
    publishEnclosureMultiDomainPaths(*enclosure, Reply());
    EXPECT_EQ(Attr(ATTR_NAME_MULTI_DOMAIN_STATUS), ATTR_VALUE_MULTI_DOMAIN_STATUS_CABLING_NOT_RECOMMENDED);

    // Path 9 is no path: none is active unless the longer record says so.
    Set(425, 9);
    publishEnclosureMultiDomainPaths(*enclosure, Reply());
    for (const Core::AttributeValue& path :
         enclosure->getAttribute(ATTR_NAME_MULTI_DOMAIN_PATHS).toAttributeList()) {
        EXPECT_EQ(path.toAttributeMap()[ATTR_NAME_IS_PATH_ACTIVE].toString(), ATTR_VALUE_IS_PATH_ACTIVE_FALSE);
    }
    // The length field at 482–483, low byte first, lets the publisher read byte 1274, which the
    // shorter record above left out of reach. The 0x01 there makes path 0, "1E", active and first.
    Set(1274, 0x01);
    Set(482, 0xFC);
    Set(483, 0x04); // 1276 bytes
    publishEnclosureMultiDomainPaths(*enclosure, Reply());
    const auto longer = enclosure->getAttribute(ATTR_NAME_MULTI_DOMAIN_PATHS).toAttributeList();
    ASSERT_EQ(longer.size(), 2u);
    EXPECT_EQ(longer.begin()->toAttributeMap()[ATTR_NAME_PORT].toString(), "1E");
    EXPECT_EQ(longer.begin()->toAttributeMap()[ATTR_NAME_IS_PATH_ACTIVE].toString(), ATTR_VALUE_IS_PATH_ACTIVE_TRUE);

    // No reported or failed path: the status is left alone.
    Set(423, 0);
    // The status is removed first, so the check sees that the publisher wrote nothing rather than
    // an older value.
    enclosure->removeAttribute(ATTR_NAME_MULTI_DOMAIN_STATUS);
    publishEnclosureMultiDomainPaths(*enclosure, Reply());
    EXPECT_FALSE(Has(ATTR_NAME_MULTI_DOMAIN_STATUS));
}

TEST_F(EnclosureInfo, IdentityNeedsItsValidByteWhileTheSerialNumberIsAlwaysSet)
{
    // Vendor at 8, product id at 16 (kept with its padding), revision at 32, serial at 268. The
    // product id is withheld until byte 36 is nonzero, while the serial is published either way.
    SetText(8, "VELA");
    SetText(16, "MELK26          ");
    SetText(32, "3.40");
    SetText(268, "2M220100CX");
    publishEnclosureIdentity(*enclosure, Reply());
    EXPECT_FALSE(Has(ATTR_NAME_PRODUCT_ID));
    EXPECT_EQ(Attr(ATTR_NAME_SERIAL_NUMBER), "2M220100CX");
    Set(36, 1);
    publishEnclosureIdentity(*enclosure, Reply());
    EXPECT_EQ(Attr(ATTR_NAME_VENDOR_ID), "VELA");
    EXPECT_EQ(Attr(ATTR_NAME_PRODUCT_ID), "MELK26          ");
    EXPECT_EQ(Attr(ATTR_NAME_FIRMWARE_REVISION), "3.40");
}

TEST_F(EnclosureInfo, MarketingNameByProductIdThenByProductKey)
{
    struct Case {
        const char* productId; // null: none
        const char* name;
    };
    // Padded ids from the table get their marketing names. The unpadded "MELK26", an unknown id
    // and a missing id all get the generic "Storage Enclosure".
    const Case cases[] = {
        {"MELK26          ", "Vela Melk 26 Disk Enclosure"},
        {"ORVA52 IOM B    ", "Vela Orva 52 Disk Enclosure"},
        {"VEN60 IOM-A     ", "Vela EN60 LFF Disk Enclosure"},
        {"MELK26", "Storage Enclosure"},
        {"OTHER BOX       ", "Storage Enclosure"},
        {nullptr, "Storage Enclosure"},
    };
    for (const Case& c : cases) {
        // The id is removed before each case, so an earlier case's id cannot leak into the null
        // case.
        enclosure->removeAttribute(ATTR_NAME_PRODUCT_ID);
        if (c.productId != nullptr) enclosure->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, c.productId));
        publishEnclosureMarketingName(enclosure);
        EXPECT_EQ(Attr(ATTR_NAME_MARKETING_NAME), c.name) << (c.productId ? c.productId : "<none>");
    }
    // The row table's size is pinned at 20.
    EXPECT_EQ(std::size(Core::SysMod::kEnclosureMarketingRows), 20u);
}

TEST_F(EnclosureInfo, OnlyEnclosuresOfArrayControllersAreReadAndUnreadOnesLoseTheirAttributes)
{
    // The filter accepts the enclosure under the array controller but refuses one under a host bus
    // adapter as NOT_IMPLEMENTED.
    ReadStorageEnclosureInfo read;
    EXPECT_TRUE(read.getFilter()->filter(enclosure).isAvailable());

    Core::DevicePtr hba(new Schema::HostBusAdapter(Address("")));
    Core::DevicePtr behindHba(new Schema::StorageEnclosure(1, "SN2", "5000000000000001"));
    hba->AddDevice(behindHba);
    root->AddDevice(hba);
    const Core::FilterReturn refused = read.getFilter()->filter(behindHba);
    EXPECT_FALSE(refused.isAvailable());
    EXPECT_EQ(refused.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), ATTR_VALUE_UNAVAILABLE_REASON_NOT_IMPLEMENTED);

    // Each attribute primed with "x" on the refused enclosure is stripped by a visit that still
    // succeeds. The serial number given at construction survives.
    for (const char* name : {ATTR_NAME_FAN_STATUS, ATTR_NAME_PRODUCT_ID, ATTR_NAME_MARKETING_NAME,
                             ATTR_NAME_BACKPLANE_PIC_PRESENT, ATTR_NAME_BOX}) {
        behindHba->setAttribute(Core::AttributePair(name, "x"));
    }
    EXPECT_TRUE(read.visit(*behindHba).isSuccess());
    EXPECT_FALSE(behindHba->hasAttribute(ATTR_NAME_FAN_STATUS));
    EXPECT_FALSE(behindHba->hasAttribute(ATTR_NAME_PRODUCT_ID));
    EXPECT_FALSE(behindHba->hasAttribute(ATTR_NAME_MARKETING_NAME));
    EXPECT_FALSE(behindHba->hasAttribute(ATTR_NAME_BACKPLANE_PIC_PRESENT));
    EXPECT_FALSE(behindHba->hasAttribute(ATTR_NAME_BOX));
    EXPECT_EQ(behindHba->getAttributeString(ATTR_NAME_SERIAL_NUMBER), "SN2");

    // An enclosure of an array controller without a box index: nothing to read.
    enclosure->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK));
    // Visiting succeeds and still removes the OK status set just before, so an enclosure that
    // cannot be read keeps no stale status.
    EXPECT_TRUE(read.visit(*enclosure).isSuccess());
    EXPECT_FALSE(Has(ATTR_NAME_STATUS));
}

} // namespace
