// The MNP delay of a controller that is software RAID or supports VOD: the
// delay the controller reports while it has logical drives, else the
// library's default.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/replyFields.h"

#include <optional>

namespace Operations {

namespace {

constexpr unsigned short DEFAULT_MNP_DELAY = 60;
constexpr std::size_t MNP_DELAY = 4;

} // namespace

void ReadArrayControllerInfo::publishMNPDelay(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes mnpStatus)
{
    const bool softwareRaid = controller->attributeEquals(ATTR_NAME_IS_SOFTWARE_RAID, ATTR_VALUE_IS_SOFTWARE_RAID_TRUE);
    controller->removeAttribute(constantText(ATTR_NAME_MNP_DELAY));
    if (!softwareRaid && !controller->attributeEquals(ATTR_NAME_VOD_SUPPORTED, ATTR_VALUE_VOD_SUPPORTED_TRUE)) {
        return;
    }
    // A count or delay beyond the bytes received leaves the attribute absent.
    const std::optional<uint16_t> logicalDrives = ReplyFields::logicalDriveCount(identify);
    if (!logicalDrives) {
        return;
    }
    std::optional<uint64_t> delay = DEFAULT_MNP_DELAY;
    if (*logicalDrives != 0) {
        delay = replyField(mnpStatus, MNP_DELAY, 2);
    }
    if (delay) {
        controller->setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_MNP_DELAY, Common::toString(static_cast<unsigned short>(*delay))));
    }
}

} // namespace Operations
