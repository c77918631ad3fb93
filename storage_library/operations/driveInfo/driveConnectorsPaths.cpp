// Where a drive is attached and how the host sees it: exposure to the
// operating system, the port mode of its connectors, its connector, box and
// bay, and its paths on controllers with multipath support.
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/driveInfo/driveAttributes.h"
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"

namespace Operations {

namespace {

// Byte offsets into the identify-physical-drive reply that the functions below read.
constexpr std::size_t kShortConnector = 112;
constexpr std::size_t kBox = 114;
constexpr std::size_t kBay = 115;
constexpr std::size_t kPaths = 1736;
constexpr std::size_t kFailedPaths = 1737;
constexpr std::size_t kActivePath = 1738;
constexpr std::size_t kPathShortConnectors = 1739;
constexpr std::size_t kPathBoxes = 1755;
constexpr std::size_t kMiscellaneousFlags = 1932;
constexpr std::size_t kPortMode = 1946;
constexpr std::size_t kPhyConnectors = 1947;
constexpr std::size_t kPathLongConnectors = 1951;
constexpr std::size_t kLongBoxConnector = 2543;
// A phy connector byte with this value has no connector. These bytes are still published, but they
// are not counted or looked up.
constexpr uint8_t kNotConnected = 0xFF;

std::string decimal(uint8_t value)
{
    return Common::toDecimalString(value);
}

std::string trimmedText(Schema::ReplyBytes identify, std::size_t offset, std::size_t width)
{
    return Common::trim(replyText(identify, offset, width));
}

// The first device at or below the start with the attributes.
Core::DevicePtr findBelow(const Core::DevicePtr& start, std::initializer_list<Core::AttributePair> criteria)
{
    // A null start gives a null result, which the controllerAttribute helpers read as false or
    // empty.
    if (!start) {
        return Core::DevicePtr();
    }
    Core::DeviceFinder finder(start);
    for (const Core::AttributePair& criterion : criteria) {
        finder.addAttribute(criterion);
    }
    return finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
}

// The drive kinds that mixed port mode exposes without flag 8, provided the drive has no RIS.
bool isListedKind(int32_t kind)
{
    return kind == 2 || kind == 5 || kind == 6 || kind == 7;
}

} // namespace

const std::string& ReadPhysicalDriveInfo::portModeText(uint8_t mode)
{
    static const std::string table[4] = {ATTR_VALUE_PORT_MODE_VELAARRAY, ATTR_VALUE_PORT_MODE_HBA,
                                         ATTR_VALUE_PORT_MODE_MIXED, ATTR_VALUE_PORT_MODE_UNKNOWN};
    // Modes 0-2 map to their names. Any byte of 3 or more maps to unknown.
    return table[mode < 3 ? mode : 3];
}

void ReadPhysicalDriveInfo::publishHostExposure(Schema::ReplyBytes identify, const Core::DevicePtr& controller,
                                                Schema::PhysicalDrive& drive)
{
    // The reply's mode byte is used only on controllers with mixed-mode support. Otherwise the
    // mode is 1 when the controller mode is HBA and 0 for any other mode.
    uint8_t mode = identifyByte(identify, kPortMode);
    if (!controllerAttributeTrue(controller, ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
        mode = controllerAttributeEquals(controller, ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA) ? 1 : 0;
    }
    // Four flag bytes at 1932. Bit 0x80 is the RIS flag, and bits 0x100 and 0x4000 decide exposure
    // below.
    const uint64_t flags = identifyField(identify, kMiscellaneousFlags, 4);
    const bool hasRis = (flags & 0x80) != 0;
    const bool flag8 = (flags & 0x100) != 0;
    const bool flag14 = (flags & 0x4000) != 0;
    const bool bit14Supported = controllerAttributeTrue(controller, ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT);
    const bool listedKind = isListedKind(drive.GetDriveKind());
    bool exposed = false;
    // Mode 1 exposes any drive without RIS. Mode 0 needs bit 14 (counted only when the controller
    // supports it) or flag 8 without RIS. Mode 2 also accepts a listed drive kind without RIS.
    // Other modes are never exposed. For example, in mode 2 with flags 0 and kind 5 the drive is
    // exposed, while flags 0x80 hide it.
    switch (mode) {
    case 1: exposed = !hasRis; break;
    case 0: exposed = (bit14Supported && flag14) || (flag8 && !hasRis); break;
    case 2: exposed = (bit14Supported && flag14) || (!hasRis && (flag8 || listedKind)); break;
    default: break;
    }
    drive.setAttribute(Core::AttributePair(ATTR_NAME_MASKED_FROM_HBA_HAS_RIS,
                                           booleanAttributeValue(ATTR_NAME_MASKED_FROM_HBA_HAS_RIS, hasRis)));
    publishBoolean(drive, ATTR_NAME_DRIVE_EXPOSED_TO_OS, exposed);
}

void ReadPhysicalDriveInfo::publishPortMode(Core::Device& drive, const Core::DevicePtr& controller,
                                            Schema::ReplyBytes identify)
{
    // Drives of controllers without mixed-mode support get no port mode, connector or drive-type
    // attributes.
    if (!controllerAttributeEquals(controller, ATTR_NAME_HBA_MIXED_MODE_SUPPORTED,
                                   ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE)) {
        return;
    }
    const uint8_t modeByte = identifyByte(identify, kPortMode);
    const uint8_t index = modeByte < 3 ? modeByte : 3;
    publishAttribute(drive, ATTR_NAME_PORT_MODE, portModeText(index));
    static const char* const phyNames[4] = {ATTR_NAME_DRIVE_CONNECTOR_PHY0, ATTR_NAME_DRIVE_CONNECTOR_PHY1,
                                            ATTR_NAME_DRIVE_CONNECTOR_PHY2, ATTR_NAME_DRIVE_CONNECTOR_PHY3};
    for (std::size_t i = 0; i < 4; ++i) {
        publishAttribute(drive, phyNames[i], Core::AttributeValue(identifyByte(identify, kPhyConnectors + i)));
    }

    unsigned count = 0;
    bool match = true;
    bool hba = false;
    bool pending = false;
    bool boot = false;
    // Each connected phy counts toward dual domain. A phy whose port is found under the controller
    // by connection number also feeds the other checks. A port mode that differs from the drive's
    // mode clears the match, but an unknown drive mode never does.
    for (std::size_t i = 0; i < 4; ++i) {
        const uint8_t connector = identifyByte(identify, kPhyConnectors + i);
        if (connector != kNotConnected) {
            ++count;
            const Core::DevicePtr port =
                findBelow(controller, {Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PORT),
                                       Core::AttributePair(ATTR_NAME_PORT_CONNECTION_NUMBER, decimal(connector))});
            if (port) {
                const std::string portMode = port->getAttributeString(ATTR_NAME_PORT_MODE);
                if (index < 3 && portMode != portModeText(index)) {
                    match = false;
                }
                hba = hba || portMode == ATTR_VALUE_PORT_MODE_HBA;
                pending = pending ||
                          port->attributeEquals(ATTR_NAME_PENDING_PORT_MODE, ATTR_VALUE_PENDING_PORT_MODE_HBA);
                boot = boot || port->isAttributeTrue(ATTR_NAME_PORT_IS_BOOT_CONNECTOR);
            }
        }
        publishBoolean(drive, ATTR_NAME_DRIVE_PORTS_MATCH, match);
    }
    // HBA mode on any port takes precedence over a pending change to HBA.
    if (hba) {
        publishAttribute(drive, ATTR_NAME_DRIVE_TYPE, ATTR_VALUE_DRIVE_TYPE_HBA_MODE);
    } else if (pending) {
        publishAttribute(drive, ATTR_NAME_DRIVE_TYPE, ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING);
    }
    publishBoolean(drive, ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR, boot);
    publishBoolean(drive, ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN, count >= 2);
}

void ReadPhysicalDriveInfo::publishLocation(Core::Device& drive, const Core::DevicePtr& parentController,
                                            Schema::ReplyBytes identify)
{
    std::string name;
    if (controllerAttributeTrue(parentController, ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED)) {
        name = trimmedText(identify, kLongBoxConnector, 8);
    } else if (controllerAttributeTrue(parentController, ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED)) {
        // An active path beyond the record reads as no name.
        name = trimmedText(identify, kPathLongConnectors + 8u * identifyByte(identify, kActivePath), 8);
    }
    if (name.empty() || name == "  ") {
        name = replyText(identify, kShortConnector, 2);
    }
    publishAttribute(drive, ATTR_NAME_PORT, name == "??" ? std::string(ATTR_VALUE_PORT_UNKNOWN) : name);
    const uint8_t box = identifyByte(identify, kBox);
    // A box or bay byte of 0xFF publishes the unknown value instead of 255.
    publishAttribute(drive, ATTR_NAME_BOX, box == 0xFF ? std::string(ATTR_VALUE_BOX_UNKNOWN) : decimal(box));
    const uint8_t bay = identifyByte(identify, kBay);
    publishAttribute(drive, ATTR_NAME_BAY, bay == 0xFF ? std::string(ATTR_VALUE_BAY_UNKNOWN) : decimal(bay));
}

void ReadPhysicalDriveInfo::publishMultipath(Core::Device& drive, const Core::DevicePtr& parentController,
                                             Schema::ReplyBytes identify)
{
    // The array controller is looked up at or below the parent. Without multipath support there,
    // no path attributes are published.
    const Core::DevicePtr arrayController =
        findBelow(parentController, {Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)});
    if (!controllerAttributeEquals(arrayController, ATTR_NAME_MULTI_PATH_SUPPORTED,
                                   ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE)) {
        return;
    }
    const bool longNames = controllerAttributeTrue(parentController, ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    const uint8_t paths = identifyByte(identify, kPaths);
    const uint8_t failed = identifyByte(identify, kFailedPaths);
    const uint8_t active = identifyByte(identify, kActivePath);
    const std::string bay = decimal(identifyByte(identify, kBay));

    Core::AttributeValue::List activeList;
    Core::AttributeValue::List inactiveList;
    uint8_t total = 0;
    // Every bit set in either the present or the failed mask is a path. For example, with paths
    // 0x05, failed 0x02 and active 2, the total is 3 and the records are ordered 2, 0, 1, with
    // path 1 marked failed. The active path comes first.
    for (unsigned p = 0; p < 8; ++p) {
        const uint8_t bit = static_cast<uint8_t>(1u << p);
        if (((paths | failed) & bit) == 0) {
            continue;
        }
        ++total;
        Core::AttributeValue::Map record;
        // Long 8-byte names at 8 × path, or short 2-byte names at 2 × path, depending on the
        // parent controller's support.
        record[ATTR_NAME_PORT] = Core::AttributeValue(longNames ? trimmedText(identify, kPathLongConnectors + 8 * p, 8)
                                                                : trimmedText(identify, kPathShortConnectors + 2 * p, 2));
        record[ATTR_NAME_BOX] = Core::AttributeValue(decimal(identifyByte(identify, kPathBoxes + p)));
        record[ATTR_NAME_BAY] = Core::AttributeValue(bay);
        record[ATTR_NAME_MULTI_DOMAIN_STATUS] = Core::AttributeValue(
            (failed & bit) != 0 ? ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE : ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
        record[ATTR_NAME_IS_PATH_ACTIVE] = booleanAttributeValue(ATTR_NAME_IS_PATH_ACTIVE, p == active);
        (p == active ? activeList : inactiveList).push_back(Core::AttributeValue(record));
    }
    for (const Core::AttributeValue& record : inactiveList) {
        activeList.push_back(record);
    }
    publishAttribute(drive, ATTR_NAME_MULTI_DOMAIN_PATHS, Core::AttributeValue(activeList));
    publishAttribute(drive, ATTR_NAME_MULTI_DOMAIN_PATH_ACTIVE_PATH, Core::AttributeValue(active));
    publishAttribute(drive, ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS, Core::AttributeValue(total));
    // Only paths 0-3 with their present bit set get a summary of the form short name:box:bay, for
    // example "AB:1:3". Failed-only paths get none.
    static const char* const pathNames[4] = {ATTR_NAME_MULTI_DOMAIN_PATH_0, ATTR_NAME_MULTI_DOMAIN_PATH_1,
                                             ATTR_NAME_MULTI_DOMAIN_PATH_2, ATTR_NAME_MULTI_DOMAIN_PATH_3};
    for (unsigned k = 0; k < 4; ++k) {
        if ((paths >> k) & 1) {
            publishAttribute(drive, pathNames[k],
                             replyText(identify, kPathShortConnectors + 2 * k, 2) + ":" +
                                 decimal(identifyByte(identify, kPathBoxes + k)) + ":" + bay);
        }
    }
}

void ReadPhysicalDriveInfo::publishPathStatus(Core::Device& drive, Schema::ReplyBytes identify)
{
    // A drive with no present path gets no status. Any set failed bit reports a path failure.
    if (identifyByte(identify, kPaths) == 0) {
        return;
    }
    drive.setAttribute(Core::AttributePair(ATTR_NAME_MULTI_DOMAIN_STATUS,
                                           identifyByte(identify, kFailedPaths) != 0
                                               ? ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                               : ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
}

} // namespace Operations
