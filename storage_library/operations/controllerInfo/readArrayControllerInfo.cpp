#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/arrayControllerFunctions.h"

namespace Operations {

namespace {

bool extendedPast(ReplyBytes identify, uint32_t bound)
{
    return (Schema::replyWord32(identify, 184) & 0x100000u) != 0 && Schema::replyWord32(identify, 240) > bound;
}

// Every array controller is read.
class ReadArrayControllerInfoFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr) override { return Core::FilterReturn(); }
};

} // namespace

bool isIdentifyControllerExtended(ReplyBytes identify)
{
    return extendedPast(identify, 268);
}

bool isIdentifyControllerExtended2(ReplyBytes identify)
{
    return extendedPast(identify, 286);
}

bool supportsFeaturePages(ReplyBytes identify)
{
    return isIdentifyControllerExtended(identify) && (Schema::replyWord32(identify, 268) & 0x80000000u) != 0;
}

ReadArrayControllerInfo::ReadArrayControllerInfo() : Core::DeviceOperation(15) {}

std::string ReadArrayControllerInfo::nameImpl() const
{
    return OPERATION_READ_ARRAY_CONTROLLER_INFO;
}

Common::shared_ptr<Core::Filter> ReadArrayControllerInfo::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadArrayControllerInfoFilter());
}

Core::OperationReturn ReadArrayControllerInfo::visit(Schema::ArrayController&)
{
    // The visit's steps are not built yet.
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

bool ReadArrayControllerInfo::isCacheOperationsSupported(ReplyBytes, ReplyBytes, ReplyBytes, bool)
{
    // Not built yet.
    return false;
}

void ReadArrayControllerInfo::publishFeatureAttributes(Core::DevicePtr controller, ReplyBytes identify,
                                                       ReplyBytes featurePages, bool hasFeaturePages)
{
    using Publisher = void (*)(Core::DevicePtr, ReplyBytes, ReplyBytes, bool);
    static constexpr Publisher kInOrder[] = {
        &publishSplitCacheAttributes,
        &publishSsdCachingAttributes,
        &publishSoftwareRaidFlag,
        &publishRaidFeatureSupport,
        &publishNoBatteryWriteCacheCapability,
        &publishPathAndPortCapabilities,
        &publishSchedulerCapabilities,
        &publishPowerAttributes,
        &publishSmrCapability,
        &publishDriveSupportFlags,
        &publishDriveEraseCapabilities,
        &publishFirmwareFeatureFlags,
        &publishRequeryCapability,
        &publishSidebandCapabilities,
        &publishConnectorModeCapabilities,
        &publishOFASupport,
        &publishNVMeSupport,
    };
    for (Publisher publish : kInOrder) {
        publish(controller, identify, featurePages, hasFeaturePages);
    }
}

} // namespace Operations
