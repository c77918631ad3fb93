// Fuzz target: the controller information publishers that decode replies.
// The input is cut into an identify-controller reply, a sense-feature-pages
// reply, controller parameters, subsystem information and surface status,
// each of a length the input chooses (shorter than the record when the
// controller returned less); every publisher must read only the bytes given.
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The next piece of the input: a 16-bit length (at most the record size),
// then that many bytes, as far as the input reaches.
std::vector<unsigned char> piece(const uint8_t*& data, size_t& size, size_t record)
{
    size_t length = 0;
    if (size >= 2) {
        length = (static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8)) % (record + 1);
        data += 2;
        size -= 2;
    }
    length = std::min(length, size);
    std::vector<unsigned char> bytes(data, data + length);
    data += length;
    size -= length;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Operations::ReadArrayControllerInfo;
    if (size < 1) {
        return 0;
    }
    const bool hasFeaturePages = (data[0] & 1) != 0;
    const bool capabilities = (data[0] & 2) != 0;
    ++data;
    --size;
    const std::vector<unsigned char> identify = piece(data, size, 1024);
    const std::vector<unsigned char> pages = piece(data, size, 512);
    const std::vector<unsigned char> parameters = piece(data, size, 512);
    const std::vector<unsigned char> subsystem = piece(data, size, 2048);
    const std::vector<unsigned char> surface = piece(data, size, 7168);

    Core::DevicePtr controller(new Schema::ArrayController("address", 0, 32, 128, "C"));
    if (capabilities) {
        // Every capability that the settings step tests, so that every setting is read.
        for (const char* name : {ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, ATTR_NAME_BOOT_VOLUME_SUPPORTED,
                                 ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED, ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA,
                                 ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION, ATTR_NAME_VOD_SUPPORTED,
                                 ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED}) {
            controller->setAttribute(Core::AttributePair(name, std::string("ATTR_VALUE_") + (name + 10) + "_TRUE"));
        }
    }
    ReadArrayControllerInfo::publishIdentifyControllerAttributes(controller, identify, pages, hasFeaturePages);
    for (auto publish : {&ReadArrayControllerInfo::publishSoftwareRaidFlag, &ReadArrayControllerInfo::publishRaidFeatureSupport,
                         &ReadArrayControllerInfo::publishNoBatteryWriteCacheCapability,
                         &ReadArrayControllerInfo::publishPathAndPortCapabilities,
                         &ReadArrayControllerInfo::publishSchedulerCapabilities, &ReadArrayControllerInfo::publishSmrCapability,
                         &ReadArrayControllerInfo::publishDriveSupportFlags, &ReadArrayControllerInfo::publishFirmwareFeatureFlags,
                         &ReadArrayControllerInfo::publishRequeryCapability,
                         &ReadArrayControllerInfo::publishConnectorModeCapabilities}) {
        publish(controller, identify, pages, hasFeaturePages);
    }
    ReadArrayControllerInfo::publishControllerSettings(controller, identify, parameters, subsystem, "", pages,
                                                       hasFeaturePages);
    ReadArrayControllerInfo::publishSurfaceAnalysisSettings(controller, identify, surface);
    return 0;
}
