/*
 * Turns the controller's port replies into attributes of one port device. The mode publisher reads
 * the port's own record and the pending modes from the parameters reply. The phy-rate and
 * managed-cable publishers index into the whole subsystem reply with the layout in PortRecords.
 * Every value goes through publish. A field the reply does not hold is skipped rather than
 * published with a default.
 */
#include "storage_library/operations/portAttributes.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/replyFields.h"

#include <algorithm>
#include <bitset>

namespace Operations {

namespace {

// Byte offsets inside one 32-byte port record, except kPendingModes. kPendingModes is the offset
// of the first connection's pending mode in the parameters reply, one byte per connection number.
constexpr std::size_t kConnectionNumber = 8;
constexpr std::size_t kCurrentMode = 9;
constexpr std::size_t kModeSupport = 10;
constexpr std::size_t kPhyRate = 11;
constexpr std::size_t kBootConnector = 12;
constexpr std::size_t kPendingModes = 207;
// Mode codes of 3 or more all select the last entry of the two mode tables below, so both tables
// need exactly four entries in this order.
constexpr unsigned kUnknownMode = 3;

constexpr const char* kPortModes[] = {ATTR_VALUE_PORT_MODE_VELAARRAY, ATTR_VALUE_PORT_MODE_HBA,
                                      ATTR_VALUE_PORT_MODE_MIXED, ATTR_VALUE_PORT_MODE_UNKNOWN};
constexpr const char* kPendingPortModes[] = {ATTR_VALUE_PENDING_PORT_MODE_VELAARRAY, ATTR_VALUE_PENDING_PORT_MODE_HBA,
                                             ATTR_VALUE_PENDING_PORT_MODE_MIXED,
                                             ATTR_VALUE_PENDING_PORT_MODE_UNKNOWN};

void publish(Core::DevicePtr& port, const char* name, const Core::AttributeValue& value)
{
    port->setAttributeIfNotEmpty(Core::AttributePair(name, value));
}

unsigned modeIndex(uint32_t code)
{
    // Clamps the code so it can index kPortModes; for example, code 7 gives 3, the unknown mode.
    return std::min<uint32_t>(code, kUnknownMode);
}

} // namespace

std::string portPhyRateName(uint8_t code)
{
    // Only codes 8 to 12 name a rate limit; every other code, 0 included, maps to the disabled
    // value.
    switch (code) {
    case 8: return ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_1GB;
    case 9: return ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_3GB;
    case 10: return ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_6GB;
    case 11: return ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_12GB;
    case 12: return ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_24GB;
    default: return ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_DISABLE;
    }
}

void publishPortModeAttributes(Core::DevicePtr controller, Core::DevicePtr port, Schema::ReplyBytes record,
                               Schema::ReplyBytes, Schema::ReplyBytes parameters, uint8_t fallbackConnection)
{
    // The SAS address is the first 8 record bytes in hex, and it is published before the
    // mixed-mode check, so every port with a full record gets it.
    if (record.size() >= 8) {
        publish(port, ATTR_NAME_SAS_ADDRESS, Common::bytesToHex(record.data(), 8));
    }
    // Without mixed-mode support, none of the record's mode fields is read, and the caller's
    // fallback stands in for the connection number.
    if (!controller->isAttributeTrue(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
        publish(port, ATTR_NAME_PORT_CONNECTION_NUMBER, fallbackConnection);
        return;
    }
    const std::optional<uint32_t> connection = replyField(record, kConnectionNumber, 1);
    const std::optional<uint32_t> mode = replyField(record, kCurrentMode, 1);
    const std::optional<uint32_t> support = replyField(record, kModeSupport, 1);
    const std::optional<uint32_t> boot = replyField(record, kBootConnector, 1);
    // If any of the four record fields is missing, nothing past the SAS address is published.
    if (!connection || !mode || !support || !boot) {
        return;
    }
    // A connection number past the parameters reply has no pending mode.
    const std::optional<uint32_t> pending = replyField(parameters, kPendingModes + *connection, 1);
    publish(port, ATTR_NAME_PORT_CONNECTION_NUMBER, static_cast<unsigned char>(*connection));
    publish(port, ATTR_NAME_PORT_MODE, kPortModes[modeIndex(*mode)]);
    // A pending mode is shown only on controllers that cannot change connector mode at run time.
    if (pending && !controller->isAttributeTrue(ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED)) {
        publish(port, ATTR_NAME_PENDING_PORT_MODE, kPendingPortModes[modeIndex(*pending)]);
    }
    publish(port, ATTR_NAME_PORT_MODE_SUPPORT_BITMAP, static_cast<unsigned char>(*support));
    // Counts the supported-mode bits among the low seven. For example, 0x03 has two bits, so the
    // port does not have one mode; 0x00 and 0x04 do count as one mode.
    const bool oneMode = std::bitset<7>(*support & 0x7F).count() <= 1;
    publish(port, ATTR_NAME_PORT_HAS_ONE_MODE,
            oneMode ? ATTR_VALUE_PORT_HAS_ONE_MODE_TRUE : ATTR_VALUE_PORT_HAS_ONE_MODE_FALSE);
    // When there is no pending mode, this is false, so the port is reported as mode changed.
    const bool unchanged = pending && modeIndex(*mode) == modeIndex(*pending);
    publish(port, ATTR_NAME_PORT_MODE_CHANGED,
            unchanged ? ATTR_VALUE_PORT_MODE_CHANGED_FALSE : ATTR_VALUE_PORT_MODE_CHANGED_TRUE);
    // Only bit 0 of the boot-connector byte is tested.
    publish(port, ATTR_NAME_PORT_IS_BOOT_CONNECTOR,
            (*boot & 0x01) != 0 ? ATTR_VALUE_PORT_IS_BOOT_CONNECTOR_TRUE : ATTR_VALUE_PORT_IS_BOOT_CONNECTOR_FALSE);
}

void publishPortPhyRateAttributes(Core::DevicePtr port, Schema::ReplyBytes subsystem, bool internal, unsigned index)
{
    // Indexes 8 and above lie outside the eight records of each kind, so nothing is published for
    // them.
    if (index >= PortRecords::PER_KIND) {
        return;
    }
    // For example, internal index 1 reads byte 708 + 32 + 11 = 751; external index 0 reads byte
    // 964 + 11 = 975.
    const std::optional<uint32_t> code = replyField(subsystem, PortRecords::recordOffset(internal, index) + kPhyRate, 1);
    if (code) {
        publish(port, ATTR_NAME_PORT_PHY_RATE_MAX_LIMIT, portPhyRateName(static_cast<uint8_t>(*code)));
    }
}

void publishManagedCableAttributes(Core::DevicePtr, Core::DevicePtr port, Schema::ReplyBytes subsystem,
                                   unsigned externalIndex)
{
    // Every cable attribute is removed first, so an early return or a cleared flag leaves no value
    // from an earlier read on the port.
    for (const char* name :
         {ATTR_NAME_MANAGED_CABLE_CONNECTED, ATTR_NAME_MANAGED_CABLE_NON_ZV_CABLE_CONNECTED,
          ATTR_NAME_MANAGED_CABLE_HAS_LINK_FAULTS, ATTR_NAME_MANAGED_CABLE_FW_COMMUNICATION_ERROR,
          ATTR_NAME_MANAGED_CABLE_FW_DISABLED, ATTR_NAME_MANAGED_CABLE_LENGTH, ATTR_NAME_MANAGED_CABLE_SERIALNO,
          ATTR_NAME_MANAGED_CABLE_REVISION, ATTR_NAME_MANAGED_CABLE_PARTNO}) {
        port->removeAttribute(constantText(name));
    }
    // If the valid-length field is missing, it counts as 0, so the cable area is never read.
    if (replyField(subsystem, PortRecords::VALID_LENGTH, 4).value_or(0) <= PortRecords::MANAGED_CABLES ||
        externalIndex >= PortRecords::PER_KIND) {
        return;
    }
    // Each cable entry is 40 bytes from offset 1260; for example, external index 2 starts at 1340.
    const std::size_t record = PortRecords::MANAGED_CABLES + PortRecords::MANAGED_CABLE_SIZE * externalIndex;
    const std::optional<uint32_t> flags = replyField(subsystem, record, 4);
    if (!flags) {
        return;
    }
    // Bit 0 of the entry's 4-byte flags marks a connected cable; a cable that is not connected
    // gets only the connected attribute set to false.
    if ((*flags & 0x01) == 0) {
        publish(port, ATTR_NAME_MANAGED_CABLE_CONNECTED, ATTR_VALUE_MANAGED_CABLE_CONNECTED_FALSE);
        return;
    }
    publish(port, ATTR_NAME_MANAGED_CABLE_CONNECTED, ATTR_VALUE_MANAGED_CABLE_CONNECTED_TRUE);
    const struct {
        uint32_t bit;
        const char* name;
        const char* value;
    } flagged[] = {
        {1u << 2, ATTR_NAME_MANAGED_CABLE_NON_ZV_CABLE_CONNECTED, ATTR_VALUE_MANAGED_CABLE_NON_ZV_CABLE_CONNECTED_TRUE},
        {1u << 3, ATTR_NAME_MANAGED_CABLE_HAS_LINK_FAULTS, ATTR_VALUE_MANAGED_CABLE_HAS_LINK_FAULTS_TRUE},
        {1u << 16, ATTR_NAME_MANAGED_CABLE_FW_COMMUNICATION_ERROR, ATTR_VALUE_MANAGED_CABLE_FW_COMMUNICATION_ERROR_TRUE},
        {1u << 17, ATTR_NAME_MANAGED_CABLE_FW_DISABLED, ATTR_VALUE_MANAGED_CABLE_FW_DISABLED_TRUE},
    };
    // Only set bits publish their true value; a clear bit leaves its attribute removed.
    for (const auto& f : flagged) {
        if ((*flags & f.bit) != 0) {
            publish(port, f.name, f.value);
        }
    }
    // The entry holds, from its start: flags (4 bytes), part number (+4, 16 bytes), revision (+20,
    // 2 bytes), serial (+22, 16 bytes) and length (+38, 2 bytes).
    if (const std::optional<uint32_t> length = replyField(subsystem, record + 38, 2)) {
        publish(port, ATTR_NAME_MANAGED_CABLE_LENGTH, static_cast<unsigned short>(*length));
    }
    publish(port, ATTR_NAME_MANAGED_CABLE_SERIALNO, Common::trim(replyText(subsystem, record + 22, 16)));
    publish(port, ATTR_NAME_MANAGED_CABLE_REVISION, Common::trim(replyText(subsystem, record + 20, 2)));
    publish(port, ATTR_NAME_MANAGED_CABLE_PARTNO, Common::trim(replyText(subsystem, record + 4, 16)));
}

} // namespace Operations
