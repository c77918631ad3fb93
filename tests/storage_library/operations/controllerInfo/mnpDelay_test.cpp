// The MNP delay: published only for software RAID or VOD controllers, from
// the MNP status reply while logical drives exist, else the default of 60.
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/schema/arrayController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Each row sets the controller-kind attributes, the logical-drive count in the identify reply and
// the length of the MNP status reply, then checks the published delay or that none is published.
TEST(MnpDelay, DelayByControllerKindAndLogicalDriveCount)
{
    struct Row {
        const char* what;
        // A null pointer leaves the matching attribute unset, so the row only marks the controller
        // by the other kind.
        const char* softwareRaid;
        const char* vod;
        // Goes to identify byte 0; the rows with 0xFF take the count from extendedCount instead:
        // 0xFF with an extended count of 0 gives the default "60", and with 300 gives the reply's
        // "30".
        uint8_t countByte;
        uint16_t extendedCount;
        // The 16-byte MNP reply is cut to this length; at 5 the row expects no attribute at all,
        // so bytes 0 to 4 are not enough for the delay.
        std::size_t mnpLength;
        // nullopt expects the attribute to be gone, which also means the "EARLIER" value set
        // before the call was removed.
        std::optional<std::string> delay;
    };
    const Row rows[] = {
        {"neither software RAID nor VOD", "ATTR_VALUE_IS_SOFTWARE_RAID_FALSE", "ATTR_VALUE_VOD_SUPPORTED_FALSE", 2,
         0, 16, std::nullopt},
        {"VOD, no logical drive", nullptr, ATTR_VALUE_VOD_SUPPORTED_TRUE, 0, 0, 16, "60"},
        {"VOD, extended count 0", nullptr, ATTR_VALUE_VOD_SUPPORTED_TRUE, 0xFF, 0, 16, "60"},
        {"software RAID, 2 logical drives", ATTR_VALUE_IS_SOFTWARE_RAID_TRUE, nullptr, 2, 0, 16, "30"},
        {"software RAID, extended count 300", ATTR_VALUE_IS_SOFTWARE_RAID_TRUE, nullptr, 0xFF, 300, 16, "30"},
        {"MNP reply too short for the delay", ATTR_VALUE_IS_SOFTWARE_RAID_TRUE, nullptr, 2, 0, 5, std::nullopt},
        {"no logical drive: the reply is not read", ATTR_VALUE_IS_SOFTWARE_RAID_TRUE, nullptr, 0, 0, 0, "60"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Core::DevicePtr controller(new Schema::ArrayController("address", 0, 1, 2, "C"));
        // Set beforehand so that rows expecting no delay prove publishMNPDelay removes a stale
        // value rather than merely not writing one.
        controller->setAttribute(Core::AttributePair(ATTR_NAME_MNP_DELAY, "EARLIER"));
        if (row.softwareRaid != nullptr) {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_IS_SOFTWARE_RAID, row.softwareRaid));
        }
        if (row.vod != nullptr) {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_VOD_SUPPORTED, row.vod));
        }
        Bytes identify(1024, 0);
        identify[0] = row.countByte;
        // The extended count is stored low byte first at 154 and 155: 300 is 0x012C, so byte 154
        // gets 0x2C and byte 155 gets 0x01.
        identify[154] = static_cast<unsigned char>(row.extendedCount);
        identify[155] = static_cast<unsigned char>(row.extendedCount >> 8);
        Bytes mnp(16, 0);
        // 0x1E is 30, the delay the rows with logical drives expect; the last row cuts the reply
        // to 0 bytes and still gets "60", since without drives the reply is not read.
        mnp[4] = 0x1E;
        mnp.resize(row.mnpLength);
        Operations::ReadArrayControllerInfo::publishMNPDelay(controller, identify, mnp);
        if (row.delay) {
            EXPECT_EQ(controller->getAttributeString(ATTR_NAME_MNP_DELAY), *row.delay);
        } else {
            EXPECT_FALSE(controller->hasAttribute(ATTR_NAME_MNP_DELAY));
        }
    }
}

} // namespace
