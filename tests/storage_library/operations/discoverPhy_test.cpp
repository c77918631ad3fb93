// Phy discovery: the phys an identify record describes (attached and empty
// phys, link-rate codes, counts beyond the tables or the bytes received),
// the filter that refuses devices without an array controller above them,
// and the phys of the built-in machine's drives.
#include "attachedDiscoveryMachine.h"

#include "storage_library/operations/discoverPhy.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/physicalDrive.h"

#include <vector>

namespace attached_test {
namespace {

// Builds a 3072-byte zeroed record with the phy count little-endian at 194 and 195; for example,
// 300 = 0x12C is stored as 0x2C, 0x01.
std::vector<unsigned char> IdentifyRecord(uint16_t phys)
{
    std::vector<unsigned char> record(3072, 0);
    record[194] = static_cast<unsigned char>(phys & 0xFF);
    record[195] = static_cast<unsigned char>(phys >> 8);
    return record;
}

// Writes phy i into five parallel tables. The type goes at 196 + i and the attached index as two
// little-endian bytes at 708 + 2i; phy 3's index lands at 714 and 715. The negotiated, maximum and
// physical codes go at 1224 + i, 2031 + i and 2287 + i.
void SetPhy(std::vector<unsigned char>& record, std::size_t i, uint8_t type, uint16_t index, uint8_t negotiated,
            uint8_t physical, uint8_t maximum)
{
    record[196 + i] = type;
    record[708 + 2 * i] = static_cast<unsigned char>(index & 0xFF);
    record[709 + 2 * i] = static_cast<unsigned char>(index >> 8);
    record[1224 + i] = negotiated;
    record[2287 + i] = physical;
    record[2031 + i] = maximum;
}

// Shows "(none)" for an absent attribute, so a case can expect absence the same way it expects a
// value.
std::string Attr(const DevicePtr& device, const char* name)
{
    return device->hasAttribute(name) ? device->getAttributeString(name) : std::string("(none)");
}

TEST(DiscoverPhy, AttachedAndEmptyPhysWithTheirLinkRates)
{
    struct Case {
        uint8_t type;
        uint16_t index;
        uint8_t negotiated, physical, maximum;
        const char* status;
        const char* negotiatedText;
        const char* physicalText;
        const char* maximumText;
        const char* typeText;
        const char* indexText;
    };
    // Index 0x1234 is published in decimal as 4660. Type 0xFF marks an empty phy, which gets the
    // not-attached status and none of the rate or attachment attributes. Negotiated codes 4 and 0
    // both give the unknown value.
    const Case cases[] = {
        {2, 7, 10, 11, 11, ATTR_VALUE_STATUS_OK, ATTR_VALUE_NEGOTIATED_LINK_RATE_6_0_GBPS,
         ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_12_0_GBPS, ATTR_VALUE_MAXIMUM_LINK_RATE_12_0_GBPS, "2", "7"},
        {0xFF, 9, 10, 10, 10, ATTR_VALUE_STATUS_DEVICE_NOT_ATTACHED, "(none)", "(none)", "(none)", "(none)",
         "(none)"},
        {5, 0x1234, 4, 8, 1, ATTR_VALUE_STATUS_OK, ATTR_VALUE_NEGOTIATED_LINK_RATE_UNKNOWN,
         ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_1_5_GBPS, ATTR_VALUE_MAXIMUM_LINK_RATE_PHY_DISABLED, "5", "4660"},
        {0, 0, 0, 2, 3, ATTR_VALUE_STATUS_OK, ATTR_VALUE_NEGOTIATED_LINK_RATE_UNKNOWN,
         ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_NEGOTIATION_FAILED, ATTR_VALUE_MAXIMUM_LINK_RATE_SATA_SPIN_UP_HOLD,
         "0", "0"},
    };
    // The count equals the number of cases, so every phy written is read back.
    auto record = IdentifyRecord(static_cast<uint16_t>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SetPhy(record, i, c.type, c.index, c.negotiated, c.physical, c.maximum);
    }
    // phyDevices works on the reply bytes alone and numbers phys from 0 in record order.
    const auto phys = Operations::DiscoverPhy::phyDevices(Schema::ReplyBytes(record.data(), record.size()));
    ASSERT_EQ(phys.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const DevicePtr& phy = phys[i];
        EXPECT_EQ(phy->getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_PHY);
        EXPECT_EQ(phy->getAttributeString(ATTR_NAME_PHY_NUMBER), std::to_string(i));
        EXPECT_EQ(Attr(phy, ATTR_NAME_STATUS), c.status) << i;
        EXPECT_EQ(Attr(phy, ATTR_NAME_NEGOTIATED_LINK_RATE), c.negotiatedText) << i;
        EXPECT_EQ(Attr(phy, ATTR_NAME_NEGOTIATED_PHYSICAL_LINK_RATE), c.physicalText) << i;
        EXPECT_EQ(Attr(phy, ATTR_NAME_MAXIMUM_LINK_RATE), c.maximumText) << i;
        EXPECT_EQ(Attr(phy, ATTR_NAME_ATTACHED_DEVICE_TYPE), c.typeText) << i;
        EXPECT_EQ(Attr(phy, ATTR_NAME_ATTACHED_BMIC_INDEX), c.indexText) << i;
    }
}

TEST(DiscoverPhy, CountsBeyondTheTablesOrTheBytesReceived)
{
    struct Case {
        uint16_t count;
        std::size_t received;
        std::size_t phys;
    };
    // Both 300 and 0xFFFF are capped at the 256 entries the tables hold. The physical-rate table
    // starts at 2287, so 2290 bytes cover only its entries 0 to 2 and three phys result although
    // eight are counted. 100 bytes end before the count at 194, so no phy results.
    const Case cases[] = {
        {0, 3072, 0},      // no phy
        {300, 3072, 256},  // the tables hold 256 entries
        {0xFFFF, 3072, 256},
        {8, 2290, 3},      // only three entries of the last table arrived
        {8, 100, 0},       // not even the count arrived
    };
    for (const Case& c : cases) {
        const auto record = IdentifyRecord(c.count);
        const auto phys =
            Operations::DiscoverPhy::phyDevices(Schema::ReplyBytes(record.data(), std::min(c.received, record.size())));
        EXPECT_EQ(phys.size(), c.phys) << c.count << " " << c.received;
    }
}

TEST(DiscoverPhy, FilterWantsAnArrayControllerAbove)
{
    Operations::DiscoverPhy operation;
    // The same expander shape is tried under an array controller and under an HBA. Only the first
    // is available; the second is refused as not applicable with a comment naming the missing
    // controller.
    for (const char* above : {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ATTR_VALUE_TYPE_HBA}) {
        Core::DevicePtr adapter(new Schema::ModRoot());
        adapter->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, above));
        Core::DevicePtr expander(new Schema::ModRoot());
        expander->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_EXPANDER));
        adapter->AddDevice(expander);
        const Core::FilterReturn verdict = operation.getFilter()->filter(expander);
        const bool underController = std::string(above) == ATTR_VALUE_TYPE_ARRAY_CONTROLLER;
        EXPECT_EQ(verdict.isAvailable(), underController) << above;
        if (underController) continue;
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT),
                  "Parent controller not found - probably an HBA.");
    }
}

using PhyDiscovery = AttachedDiscoveryMachine;

TEST_F(PhyDiscovery, TheDrivesOfTheBuiltInMachine)
{
    Use(nlohmann::json::object());
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    // Phy discovery is never enabled: a pass publishes no phy.
    EXPECT_TRUE(Below(controller, ATTR_VALUE_TYPE_PHY).empty());
    Operations::DiscoverPhy operation;
    std::size_t behindExpander = 0;

    // Every drive: its first phy leads to the expander of its box, or to the
    // controller; SATA links run at 6 Gb/s.
    for (const DevicePtr& device : Below(controller, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
        auto& drive = dynamic_cast<Schema::PhysicalDrive&>(*device);
        // Visiting a drive directly adds its phys as its children, although the enumeration pass
        // above published none.
        ASSERT_TRUE(operation.visit(drive).isSuccess());
        const auto drivePhys = Children(device, ATTR_VALUE_TYPE_PHY);
        ASSERT_FALSE(drivePhys.empty());
        const std::string type = drivePhys[0]->getAttributeString(ATTR_NAME_ATTACHED_DEVICE_TYPE);
        // Worked id: phy 0 of a drive with id D gets D + ",PY:0".
        EXPECT_EQ(drivePhys[0]->GetUniqueId(), device->GetUniqueId() + ",PY:0");
        // Attached type 5 counts as behind the expander and must also carry a BMIC index. Any
        // other first phy must report type 0.
        if (type == "5") {
            ++behindExpander;
            EXPECT_FALSE(drivePhys[0]->getAttributeString(ATTR_NAME_ATTACHED_BMIC_INDEX).empty());
        } else {
            EXPECT_EQ(type, "0");
        }
        // A drive with one phy is taken as SATA and expected at 6 Gb/s. The others are expected at
        // 12 Gb/s with their second phy not attached.
        const bool sata = drivePhys.size() == 1;
        EXPECT_EQ(drivePhys[0]->getAttributeString(ATTR_NAME_NEGOTIATED_LINK_RATE),
                  sata ? ATTR_VALUE_NEGOTIATED_LINK_RATE_6_0_GBPS : ATTR_VALUE_NEGOTIATED_LINK_RATE_12_0_GBPS);
        if (!sata) {
            EXPECT_EQ(drivePhys[1]->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_DEVICE_NOT_ATTACHED);
        }
    }
    // The one drive of the box with an expander.
    EXPECT_EQ(behindExpander, 1u);
}

} // namespace
} // namespace attached_test
