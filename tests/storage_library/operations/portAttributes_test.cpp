// Port attributes from the port records of the subsystem-information reply
// and the pending modes of the controller parameters.
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/portAttributes.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;
using Schema::ReplyBytes;

// A controller and port pair. Passing true marks mixed mode as supported on the controller, which
// is what enables the port-mode attributes.
struct Devices {
    explicit Devices(bool mixed)
    {
        controller = DevicePtr(new Schema::ArrayController("address", 0, 32, 128, "PCI-1"));
        port = DevicePtr(new Schema::Port("port", 1));
        if (mixed) {
            controller->setAttribute(
                AttributePair(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE));
        }
    }
    // Tests compare the result against "" for attributes they expect to be unpublished.
    std::string operator[](const char* name) const { return port->getAttributeString(name); }
    DevicePtr controller;
    DevicePtr port;
};

// Builds a 32-byte port record: the SAS address in bytes 0 to 7, then connection number at 8, mode
// at 9, support bitmap at 10 and boot flag at 12. The address is published as "59E7A100ABCDEF01".
std::vector<unsigned char> record(uint8_t connection, uint8_t mode, uint8_t support, uint8_t boot)
{
    std::vector<unsigned char> bytes(32, 0);
    const unsigned char sas[8] = {0x59, 0xE7, 0xA1, 0x00, 0xAB, 0xCD, 0xEF, 0x01};
    std::memcpy(bytes.data(), sas, 8);
    bytes[8] = connection;
    bytes[9] = mode;
    bytes[10] = support;
    bytes[12] = boot;
    return bytes;
}

// Mode codes 0, 1 and 2 decode to their named modes, and 7 decodes to unknown. Pending 3 and 7 are
// unknown. Support 0x81 and 0x00 still give one mode, but 0x03 does not. Mode 7 with pending 3
// reports no change, while mode 2 with pending 7 reports a change.
TEST(PortModeAttributes, ModesPendingModesAndBitMaps)
{
    struct Case {
        uint8_t mode;
        uint8_t pending;
        uint8_t support;
        const char* modeValue;
        const char* pendingValue;
        const char* oneMode;
        const char* changed;
    } const cases[] = {
        {0, 0, 0x01, ATTR_VALUE_PORT_MODE_VELAARRAY, ATTR_VALUE_PENDING_PORT_MODE_VELAARRAY,
         ATTR_VALUE_PORT_HAS_ONE_MODE_TRUE, ATTR_VALUE_PORT_MODE_CHANGED_FALSE},
        {1, 2, 0x03, ATTR_VALUE_PORT_MODE_HBA, ATTR_VALUE_PENDING_PORT_MODE_MIXED, ATTR_VALUE_PORT_HAS_ONE_MODE_FALSE,
         ATTR_VALUE_PORT_MODE_CHANGED_TRUE},
        {7, 3, 0x81, ATTR_VALUE_PORT_MODE_UNKNOWN, ATTR_VALUE_PENDING_PORT_MODE_UNKNOWN,
         ATTR_VALUE_PORT_HAS_ONE_MODE_TRUE, ATTR_VALUE_PORT_MODE_CHANGED_FALSE},
        {2, 7, 0x00, ATTR_VALUE_PORT_MODE_MIXED, ATTR_VALUE_PENDING_PORT_MODE_UNKNOWN,
         ATTR_VALUE_PORT_HAS_ONE_MODE_TRUE, ATTR_VALUE_PORT_MODE_CHANGED_TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Devices d(true);
        std::vector<unsigned char> parameters(512, 0);
        // The pending mode is read at offset 207 plus the record's connection number, so
        // connection 5 is read at byte 212.
        parameters[207 + 5] = c.pending;
        const std::vector<unsigned char> bytes = record(5, c.mode, c.support, 1);
        // In mixed mode the connection number comes from the record, which is 5 here. The trailing
        // 9 is used only in the non-mixed case below.
        Operations::publishPortModeAttributes(d.controller, d.port, ReplyBytes(bytes), {}, ReplyBytes(parameters), 9);
        EXPECT_EQ(d[ATTR_NAME_SAS_ADDRESS], "59E7A100ABCDEF01");
        EXPECT_EQ(d[ATTR_NAME_PORT_CONNECTION_NUMBER], "5");
        EXPECT_EQ(d[ATTR_NAME_PORT_MODE], c.modeValue);
        EXPECT_EQ(d[ATTR_NAME_PENDING_PORT_MODE], c.pendingValue);
        // The bitmap is published in decimal, so 0x81 reads "129".
        EXPECT_EQ(d[ATTR_NAME_PORT_MODE_SUPPORT_BITMAP], std::to_string(c.support));
        EXPECT_EQ(d[ATTR_NAME_PORT_HAS_ONE_MODE], c.oneMode);
        EXPECT_EQ(d[ATTR_NAME_PORT_MODE_CHANGED], c.changed);
        EXPECT_EQ(d[ATTR_NAME_PORT_IS_BOOT_CONNECTOR], ATTR_VALUE_PORT_IS_BOOT_CONNECTOR_TRUE);
    }
}

// Without mixed mode, only the connection number is published, taken from the argument (9). With
// runtime changes supported, the pending mode is dropped, the mode is reported as changed, and
// boot byte 0 reads FALSE.
TEST(PortModeAttributes, WithoutMixedModeOrWithRuntimeChanges)
{
    std::vector<unsigned char> parameters(512, 0);
    const std::vector<unsigned char> bytes = record(5, 1, 0x03, 0);
    Devices plain(false);
    Operations::publishPortModeAttributes(plain.controller, plain.port, ReplyBytes(bytes), {}, ReplyBytes(parameters), 9);
    EXPECT_EQ(plain[ATTR_NAME_PORT_CONNECTION_NUMBER], "9");
    for (const char* absent : {ATTR_NAME_PORT_MODE, ATTR_NAME_PENDING_PORT_MODE, ATTR_NAME_PORT_MODE_SUPPORT_BITMAP,
                               ATTR_NAME_PORT_HAS_ONE_MODE, ATTR_NAME_PORT_MODE_CHANGED,
                               ATTR_NAME_PORT_IS_BOOT_CONNECTOR}) {
        EXPECT_FALSE(plain.port->hasAttribute(absent)) << absent;
    }

    Devices runtime(true);
    // The attribute is set to this literal text.
    runtime.controller->setAttribute(AttributePair(ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED,
                                                   "ATTR_VALUE_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED_TRUE"));
    Operations::publishPortModeAttributes(runtime.controller, runtime.port, ReplyBytes(bytes), {},
                                          ReplyBytes(parameters), 9);
    EXPECT_FALSE(runtime.port->hasAttribute(ATTR_NAME_PENDING_PORT_MODE));
    EXPECT_EQ(runtime[ATTR_NAME_PORT_MODE_CHANGED], ATTR_VALUE_PORT_MODE_CHANGED_TRUE);
    EXPECT_EQ(runtime[ATTR_NAME_PORT_IS_BOOT_CONNECTOR], ATTR_VALUE_PORT_IS_BOOT_CONNECTOR_FALSE);
}

// With false, the rate byte is read at 975 + 32 × index, so index 3 reads byte 1071. Code 8 is
// 1GB, 11 is 12GB, 12 is 24GB, and both 0 and 13 give DISABLE.
TEST(PortPhyRateAndCable, RatesAndManagedCables)
{
    std::vector<unsigned char> subsystem(2048, 0);
    const struct {
        uint8_t code;
        const char* name;
    } rates[] = {{8, ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_1GB},  {11, ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_12GB},
                 {12, ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_24GB}, {0, ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_DISABLE},
                 {13, ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_DISABLE}};
    for (const auto& rate : rates) {
        subsystem[975 + 32 * 3] = rate.code;
        Devices d(false);
        Operations::publishPortPhyRateAttributes(d.port, ReplyBytes(subsystem), false, 3);
        EXPECT_EQ(d[ATTR_NAME_PORT_PHY_RATE_MAX_LIMIT], rate.name);
    }
    // An index past the eight records of the layout reads nothing.
    Devices beyond(false);
    // Only eight records exist in the layout, so index 8 publishes no limit.
    Operations::publishPortPhyRateAttributes(beyond.port, ReplyBytes(subsystem), true, 8);
    EXPECT_FALSE(beyond.port->hasAttribute(ATTR_NAME_PORT_PHY_RATE_MAX_LIMIT));

    // Managed cable of external port 1.
    const std::size_t cable = 1260 + 40;
    const uint32_t flags = 0x01 | 0x08 | 0x20000;
    std::memcpy(subsystem.data() + cable, &flags, 4);
    // The part number is space-padded in the reply and published trimmed. The revision is at
    // offset 20 and the length byte at offset 38.
    std::memcpy(subsystem.data() + cable + 4, " PN-77        ", 14);
    std::memcpy(subsystem.data() + cable + 20, "B1", 2);
    subsystem[cable + 38] = 3;
    struct Case {
        uint32_t validLength;
        bool published;
    } const cases[] = {{1260, false}, {2048, true}};
    for (const Case& c : cases) {
        std::memcpy(subsystem.data() + 704, &c.validLength, 4);
        Devices d(false);
        d.port->setAttribute(AttributePair(ATTR_NAME_MANAGED_CABLE_SERIALNO, "from the last reading"));
        Operations::publishManagedCableAttributes(d.controller, d.port, ReplyBytes(subsystem), 1);
        EXPECT_FALSE(d.port->hasAttribute(ATTR_NAME_MANAGED_CABLE_SERIALNO));
        EXPECT_EQ(d[ATTR_NAME_MANAGED_CABLE_CONNECTED], c.published ? ATTR_VALUE_MANAGED_CABLE_CONNECTED_TRUE : "");
        EXPECT_EQ(d[ATTR_NAME_MANAGED_CABLE_HAS_LINK_FAULTS],
                  c.published ? ATTR_VALUE_MANAGED_CABLE_HAS_LINK_FAULTS_TRUE : "");
        EXPECT_EQ(d[ATTR_NAME_MANAGED_CABLE_FW_DISABLED], c.published ? ATTR_VALUE_MANAGED_CABLE_FW_DISABLED_TRUE : "");
        EXPECT_FALSE(d.port->hasAttribute(ATTR_NAME_MANAGED_CABLE_NON_ZV_CABLE_CONNECTED));
        EXPECT_EQ(d[ATTR_NAME_MANAGED_CABLE_PARTNO], c.published ? "PN-77" : "");
        EXPECT_EQ(d[ATTR_NAME_MANAGED_CABLE_REVISION], c.published ? "B1" : "");
        EXPECT_EQ(d[ATTR_NAME_MANAGED_CABLE_LENGTH], c.published ? "3" : "");
    }
    // A cable that is not connected says only that.
    Devices unplugged(false);
    // Index 0 reads the record at 1260, whose flags are all zero, and valid length is still 2048
    // from the loop. Only "not connected" is published.
    Operations::publishManagedCableAttributes(unplugged.controller, unplugged.port, ReplyBytes(subsystem), 0);
    EXPECT_EQ(unplugged[ATTR_NAME_MANAGED_CABLE_CONNECTED], ATTR_VALUE_MANAGED_CABLE_CONNECTED_FALSE);
    EXPECT_FALSE(unplugged.port->hasAttribute(ATTR_NAME_MANAGED_CABLE_LENGTH));
}

} // namespace
