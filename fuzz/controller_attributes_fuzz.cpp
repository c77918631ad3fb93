// Fuzz target: the controller attribute publishers over crafted replies. The
// input is cut into an identify-controller reply, a cache configuration
// status reply, a subsystem record and a sense-feature-pages reply of the
// lengths the input chooses; every publisher must read only what it was
// given. Publishers that send commands of their own are left out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

namespace {

// The next piece of the input, as long as its first byte (times 8) says.
Schema::ReplyBytes take(const uint8_t*& data, size_t& size)
{
    if (size == 0) {
        return {};
    }
    const size_t length = std::min<size_t>(static_cast<size_t>(data[0]) * 8, size - 1);
    Schema::ReplyBytes piece(data + 1, length);
    data += 1 + length;
    size -= 1 + length;
    return piece;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Operations::ReadArrayControllerInfo;
    const bool hasFeaturePages = size > 0 && (data[0] & 1) != 0;
    const Schema::ReplyBytes identify = take(data, size);
    const Schema::ReplyBytes cache = take(data, size);
    const Schema::ReplyBytes subsystem = take(data, size);
    const Schema::ReplyBytes pages(data, size);

    Core::DevicePtr controller(new Schema::ArrayController("fuzz", 0, 32, 128, "PCI-0"));
    controller->setAttribute(Core::AttributePair(ATTR_NAME_CACHE_OPERATIONS_SUPPORTED,
                                                 ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_TRUE));
    controller->setAttribute(Core::AttributePair(ATTR_NAME_IS_SOFTWARE_RAID, ATTR_VALUE_IS_SOFTWARE_RAID_FALSE));
    controller->setAttribute(Core::AttributePair(ATTR_NAME_LOGICAL_DRIVE_COUNT, "1"));
    ReadArrayControllerInfo::publishSplitCacheAttributes(controller, identify, pages, hasFeaturePages);
    ReadArrayControllerInfo::publishDriveEraseCapabilities(controller, identify, pages, hasFeaturePages);
    ReadArrayControllerInfo::publishNVMeSupport(controller, identify, pages, hasFeaturePages);
    ReadArrayControllerInfo::publishDisabledConfigStatus(controller, identify);
    ReadArrayControllerInfo::publishCacheAttributes(controller, cache, identify, subsystem, pages, hasFeaturePages);
    ReadArrayControllerInfo::buildRaidCapability(controller);
    return 0;
}
