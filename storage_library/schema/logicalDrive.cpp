#include "storage_library/schema/logicalDrive.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/schemaDevice.h"

namespace Schema {

namespace {

constexpr std::size_t kEraseByte = 538;
constexpr uint8_t kEraseInProgress = 0x80;

const char* const kStatusTexts[] = {
    ATTR_VALUE_STATUS_OK,
    ATTR_VALUE_STATUS_FAILED,
    ATTR_VALUE_STATUS_NOT_CONFIGURED,
    ATTR_VALUE_STATUS_INTERIM_RECOVERY,
    ATTR_VALUE_STATUS_READY_FOR_RECOVERY,
    ATTR_VALUE_STATUS_RECOVERING,
    ATTR_VALUE_STATUS_WRONG_DRIVE_REPLACED,
    ATTR_VALUE_STATUS_DRIVE_IMPROPERLY_CONNECTED,
    ATTR_VALUE_STATUS_HARDWARE_IS_OVERHEATING,
    ATTR_VALUE_STATUS_HARDWARE_HAS_OVERHEATED,
    ATTR_VALUE_STATUS_EXPANDING,
    ATTR_VALUE_STATUS_NOT_YET_AVAILABLE,
    ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION,
    ATTR_VALUE_STATUS_DISABLED_FROM_SCSI_ID_CONFLICT,
    ATTR_VALUE_STATUS_EJECTED,
    ATTR_VALUE_STATUS_ERASE_IN_PROGRESS,
    ATTR_VALUE_STATUS_UNKNOWN,
    ATTR_VALUE_STATUS_UNKNOWN,
    ATTR_VALUE_STATUS_RPI_IN_PROGRESS,
    ATTR_VALUE_STATUS_RPI_QUEUED,
    ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_WITHOUT_KEY,
    ATTR_VALUE_STATUS_PLAINTEXT_VOLUME_REJECTED_IN_ENCRYPTING_MODE,
    ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION,
    ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING,
    ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_ENCRYPTION_OFF,
    ATTR_VALUE_STATUS_VOLUME_ENCODE_REQUESTED,
    ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEY_REQUESTED,
    ATTR_VALUE_STATUS_UNSUPPORTED_ON_THIS_CONTROLLER,
};

} // namespace

LogicalDrive::LogicalDrive(const uint16_t& driveNumber, const std::string& address)
    : ConcreteSCSIDevice(address), ConcreteLogicalIODevice(address)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_LOGICAL_DRIVE));
    setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_NUMBER, Common::toString(static_cast<unsigned int>(driveNumber))));
}

LogicalDrive::LogicalDrive(const LogicalDrive& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, LogicalDrive>(other),
      BMICForwardDevice(),
      ConcreteSCSIDevice(other),
      ConcreteLogicalIODevice(other),
      DeviceOperationRegistry<LogicalDrive>()
{
}

LogicalDrive::~LogicalDrive() = default;

bool LogicalDrive::Equals(const Core::Device& other) const
{
    return other.attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_LOGICAL_DRIVE)
        && other.getAttributeString(ATTR_NAME_DRIVE_NUMBER) == getAttributeString(ATTR_NAME_DRIVE_NUMBER);
}

std::string LogicalDrive::GetUniqueIdImpl() const
{
    return parentControllerId(*this) + ",LD:" + getAttributeString(ATTR_NAME_DRIVE_NUMBER);
}

Core::OperationReturn LogicalDrive::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorLogicalDrive>(visitor, *this);
}

uint16_t GetDriveNumberAttribute(const Core::Device& device)
{
    return static_cast<uint16_t>(Common::toUnsignedShort(device.getAttributeString(ATTR_NAME_DRIVE_NUMBER)));
}

std::string GetLogicalDriveStatusText(ReplyBytes status)
{
    const uint8_t code = replyByte(status, 0);
    std::string text = code < sizeof(kStatusTexts) / sizeof(kStatusTexts[0]) ? kStatusTexts[code]
                                                                            : ATTR_VALUE_STATUS_UNKNOWN;
    if (text == ATTR_VALUE_STATUS_OK && (replyByte(status, kEraseByte) & kEraseInProgress) != 0) {
        text = ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
    }
    return text;
}

void AppendStateAttribute(Core::Device& device, const std::string& value)
{
    Core::AttributeValue::List states;
    if (device.hasAttribute(ATTR_NAME_STATE)) {
        states = device.getAttribute(ATTR_NAME_STATE).toAttributeList();
    }
    states.push_back(Core::AttributeValue(value));
    device.setAttribute(Core::AttributePair(ATTR_NAME_STATE, Core::AttributeValue(states)));
}

} // namespace Schema
