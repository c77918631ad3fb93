/*
 * Publishes the controller's surface analysis delay and parallel surface scan figures from the
 * surface status reply. The four attributes it manages are removed first, so a controller that
 * reports nothing does not keep values from an earlier read. Nothing more is published when bit 11
 * of the identify word at 184 is set or unreadable.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/operations/controllerInfo/replyFields.h"

namespace Operations {

void ReadArrayControllerInfo::publishSurfaceAnalysisSettings(Core::DevicePtr controller, ReplyBytes identify,
                                                             ReplyBytes surfaceStatus)
{
    using namespace ReplyFields;
    if (!controller) {
        return;
    }
    Core::Device& device = *controller;
    erase(device, {ATTR_NAME_SURFACE_ANALYSIS_DELAY, ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED,
                   ATTR_NAME_CURRENT_PARALLEL_SURFACE_SCAN_COUNT, ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT});
    // Controllers with the alternate surface-delay algorithm report none of these.
    if (wordBit(identify, 184, 11) != false) {
        return;
    }
    // The 16-bit delay at 100 is published raw as the extended value and divided by ten as the
    // plain value: 35 gives "35" and "3". Aggressive mode is a delay of exactly 1.
    if (const std::optional<uint16_t> delay = word16At(surfaceStatus, 100)) {
        publishText(device, ATTR_NAME_SURFACE_ANALYSIS_DELAY_EXTENDED, Common::toString(*delay));
        publishText(device, ATTR_NAME_SURFACE_ANALYSIS_DELAY,
                          Common::toString(static_cast<unsigned short>(*delay / 10)));
        setFlag(device, ATTR_NAME_SURFACE_ANALYSIS_MODE_AGGRESSIVE, *delay == 1);
    }
    const std::optional<uint32_t> valid = word32At(surfaceStatus, 1430);
    const std::optional<uint8_t> maximum = byteAt(surfaceStatus, 1446);
    const std::optional<uint8_t> current = byteAt(surfaceStatus, 1447);
    // Parallel scan counts are used only when the 32-bit value at 1430 exceeds 1447, so it covers
    // the current-count byte, both count bytes arrived, and the maximum is above 1. In every other
    // case the flag is published as false.
    if (valid && *valid > 1447 && maximum && current && *maximum > 1) {
        setFlag(device, ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED, true);
        publishText(device, ATTR_NAME_CURRENT_PARALLEL_SURFACE_SCAN_COUNT,
                          Common::toString(static_cast<unsigned>(*current)));
        publishText(device, ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT,
                          Common::toString(static_cast<unsigned>(*maximum)));
    } else {
        setFlag(device, ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED, false);
    }
}

} // namespace Operations
