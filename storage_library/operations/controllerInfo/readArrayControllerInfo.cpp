/*
 * Builds an array controller's attribute set from its identify reply, its feature pages and a
 * chain of sense commands, passing each reply as a byte view to the publishers declared in the
 * header. The visit sends identify, publishes the firmware version and reads feature pages when
 * identify says they exist. On a bottom-up walk it stops there, apart from device counts.
 * Otherwise it classifies the controller and, for a known firmware family, reads the records in
 * readControllerRecords, which leads into publishControllerAttributes. The identify and
 * feature-page reads report failures through local results. Only the sense commands in
 * publishControllerAttributes share the operation's result, and its first failure stops the
 * commands after it.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerCommands.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/filter.h"
#include "storage_library/operations/busRescanSwitches.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/ssdCaching.h"
#include "storage_library/sysmod/controllerIdentification.h"
#include "storage_library/sysmod/controllerMarketingName.h"

#include <algorithm>

namespace Operations {

namespace {

// Identify-controller reply.
constexpr std::size_t kPmsFlags = 102;
// This mask is tested against the 2-byte field at kPmsFlags, so the bit must lie within the low 16
// bits.
constexpr uint32_t kPmsRunning = 0x400;
constexpr std::size_t kIdentifyFlags = 184;
constexpr uint32_t kExpansionSupported = 0x400000;
// The 4-byte value at this offset must exceed kIdsNeedLengthAbove before the vendor and product
// ids are read. That bound equals kProductId.
constexpr std::size_t kValidLength = 196;
constexpr uint32_t kIdsNeedLengthAbove = 208;
constexpr std::size_t kVendorId = 200;
constexpr std::size_t kProductId = 208;
constexpr std::size_t kExtendedFlags2 = 286;
constexpr uint32_t kCacheOperationsUnsupported = 0x80;
constexpr std::size_t kFamilyId = 389;
// The value is in blocks and is halved when published in KB, so 0x2000000 blocks are reported as
// 16777216 KB.
constexpr uint64_t kMinSsdCacheableVolumeBlocks = 0x2000000;

// Other replies.
constexpr std::size_t kFeaturePagesLength = 512;
// The subsystem reply is cut to this length. kCurrentPower (1580) plus its 4 bytes still falls
// inside it.
constexpr std::size_t kSubsystemLength = 2048;
constexpr std::size_t kCurrentPower = 1580;
constexpr std::size_t kCacheConfigured = 210;
constexpr uint32_t kFeaturePagesTarget = 0xFFFF0000;
// Sense Expansion Ability: word 0 bits 0-3 and 5, the parameter at 4.
constexpr std::size_t kExpansionParameter = 4;
// Bit 5 of word 0 sets the unidentified-controller flag, and bits 0 to 3 become the four
// sense-support attributes.
constexpr uint32_t kExpansionFlag = 0x20;

// The bytes the controller returned for a command.
template <class Command>
ReplyBytes received(const Command& command)
{
    // The view is limited to the reply length, so buffer bytes the controller did not fill read as
    // absent rather than as zeros.
    return ReplyBytes(command.getBuffer().bytes(), command.replyLength());
}

const char* trueOrFalse(bool value, const char* whenTrue, const char* whenFalse)
{
    return value ? whenTrue : whenFalse;
}

// Expansion ability: with feature pages, page 4 sub-page 1 says whether it
// is supported; without, the identify flags do.
bool expansionSupported(ReplyBytes identify, ReplyBytes featurePages, bool hasFeaturePages)
{
    // When feature pages exist they decide alone: if page 4 sub-page 1 is missing, the answer is
    // false even when the identify flag is set.
    if (hasFeaturePages) {
        const std::optional<std::size_t> page = Schema::FindFeaturePage(featurePages, 4, 1);
        return page && (replyField(featurePages, *page + 4, 1).value_or(0) & 0x01) != 0;
    }
    return (replyField(identify, kIdentifyFlags, 4).value_or(0) & kExpansionSupported) != 0;
}

void readExpansionAbility(Schema::ArrayController& controller)
{
    // A failed sense is only skipped here; it is not recorded in the operation's result.
    SenseControllerCommand<SenseExpansionAbilityTrait> sense(0, 0, 0);
    if (!sense.execute(controller)) {
        return;
    }
    const ReplyBytes reply = received(sense);
    const std::optional<uint32_t> abilities = replyField(reply, 0, 4);
    const std::optional<uint32_t> parameter = replyField(reply, kExpansionParameter, 4);
    // If either word falls outside the reply, nothing is published, not even the flag.
    if (!abilities || !parameter) {
        return;
    }
    controller.SetUnidentifiedControllerFlag((*abilities & kExpansionFlag) != 0);
    controller.SetUnidentifiedControllerParameter(*parameter);
    const struct {
        const char* name;
        uint32_t bit;
        const char* whenTrue;
        const char* whenFalse;
    } abilityAttributes[] = {
        {ATTR_NAME_SENSE_SUPPORT_VOLUME_EXPANSION, 0x01, ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXPANSION_TRUE,
         ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXPANSION_FALSE},
        {ATTR_NAME_SENSE_SUPPORT_STRIPE_MIGRATION, 0x02, ATTR_VALUE_SENSE_SUPPORT_STRIPE_MIGRATION_TRUE,
         ATTR_VALUE_SENSE_SUPPORT_STRIPE_MIGRATION_FALSE},
        {ATTR_NAME_SENSE_SUPPORT_RAID_MIGRATION, 0x04, ATTR_VALUE_SENSE_SUPPORT_RAID_MIGRATION_TRUE,
         ATTR_VALUE_SENSE_SUPPORT_RAID_MIGRATION_FALSE},
        {ATTR_NAME_SENSE_SUPPORT_VOLUME_EXTENSION, 0x08, ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXTENSION_TRUE,
         ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXTENSION_FALSE},
    };
    for (const auto& attribute : abilityAttributes) {
        controller.setAttribute(Core::AttributePair(
            attribute.name, trueOrFalse((*abilities & attribute.bit) != 0, attribute.whenTrue, attribute.whenFalse)));
    }
}

// The extended reply: bit 20 of the flags and an extended length past the
// bound, both wholly inside the reply.
bool extendedPast(ReplyBytes identify, uint32_t bound)
{
    // Worked example: with flag bit 0x100000 set and 300 at offset 240, the reply counts as
    // extended (300 > 268) and extended2 (300 > 286). With 280, it is only extended. A reply too
    // short for either field reads 0, so the answer is false.
    return (replyField(identify, kIdentifyFlags, 4).value_or(0) & 0x100000u) != 0 &&
           replyField(identify, 240, 4).value_or(0) > bound;
}

// Every array controller is read.
class ReadArrayControllerInfoFilter : public Core::Filter {
private:
    // A default verdict passes every device the filter is asked about.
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
    return isIdentifyControllerExtended(identify) && (replyField(identify, 268, 4).value_or(0) & 0x80000000u) != 0;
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

Core::OperationReturn ReadArrayControllerInfo::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // Without a shared self, no command is sent and the operation still reports success.
    Core::DevicePtr self = controller.GetSharedSelf();
    if (!self) {
        // Only a controller in the tree is read.
        return result;
    }

    // A failed identify is not the operation's failure. Its reply is then
    // taken as empty, so no firmware version is published from it and every
    // rule that reads it skips.
    SenseControllerCommand<IdentifyControllerTrait> identifyCommand(0, 0, 0);
    // Identify gets its own result, so its failure never turns the operation's result into a
    // failure.
    Core::OperationReturn identifyResult(ATTR_VALUE_STATUS_SUCCESS);
    publishCommandFailure(identifyCommand, controller, identifyResult);
    // The empty view makes every replyField on identify return nullopt, so every identify-driven
    // check below reads 0 or skips.
    const ReplyBytes identify = identifyResult.isSuccess() ? received(identifyCommand) : ReplyBytes();

    const bool extendedFeature = controller.GetExtendedFeatureFlag();
    const std::string controllerName = controller.getAttributeString(ATTR_NAME_CONTROLLER_NAME);

    publishFirmwareVersion(self, controllerName, identify);

    // A failed feature-pages read leaves no pages to find.
    const bool hasFeaturePages = supportsFeaturePages(identify);
    GetSenseFeaturePages featurePagesCommand(kFeaturePagesTarget);
    ReplyBytes featurePages;
    // Feature pages are read only when identify supports them. A failure goes into a local result
    // and leaves the view empty.
    if (hasFeaturePages) {
        Core::OperationReturn local(ATTR_VALUE_STATUS_SUCCESS);
        publishCommandFailure(featurePagesCommand, controller, local);
        if (local.isSuccess()) {
            // Worked example: a 600-byte reply is cut to 512 bytes, while a 300-byte reply keeps
            // all 300.
            featurePages = received(featurePagesCommand).first(
                std::min(received(featurePagesCommand).size(), kFeaturePagesLength));
        }
    }

    // A bottom-up walk ends here, with success, after the firmware version. There is no rescan,
    // classification, records or ids, and device counts are published only with the extended
    // feature flag.
    if (getContext()->isBottomUp()) {
        if (extendedFeature) {
            publishDeviceCounts(self);
        }
        return result;
    }

    // Both switches must allow the rescan, and its outcome does not affect the result.
    if (getAllowBusScans() && getAllowDiscoveryBusScans()) {
        (void)controller.rescanBus();
    }

    // Classification sets the firmware family that knownFamily reads next, so it must run first.
    applyClassificationRules(controller, controllerName, identify);
    const bool knownFamily =
        controller.getAttributeString(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY) != ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN;
    if (knownFamily) {
        readControllerRecords(controller, self, result, identify, featurePages, hasFeaturePages, extendedFeature);
    }

    // Worked example: a length of 208 or less, or a missing field, publishes neither id.
    if (replyField(identify, kValidLength, 4).value_or(0) > kIdsNeedLengthAbove) {
        controller.setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_CONTROLLER_VENDOR_ID, replyText(identify, kVendorId, 8)));
        controller.setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_CONTROLLER_PRODUCT_ID, replyText(identify, kProductId, 16)));
    }
    // The marketing name and the communication rule below run whether or not the family is known.
    controller.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_MARKETING_NAME, GetControllerMarketingName(controller)));

    // This runs last, so it sees any failure recorded by the sense commands.
    applyCommunicationRule(controller, result);
    return result;
}

void ReadArrayControllerInfo::readControllerRecords(Schema::ArrayController& controller, Core::DevicePtr self,
                                                    Core::OperationReturn& result, ReplyBytes identify,
                                                    ReplyBytes featurePages, bool hasFeaturePages,
                                                    bool extendedFeature)
{
    const std::string controllerName = controller.getAttributeString(ATTR_NAME_CONTROLLER_NAME);
    if (expansionSupported(identify, featurePages, hasFeaturePages)) {
        readExpansionAbility(controller);
    }
    applyEncryptionLockoutRule(controller, controllerName, identify);
    applyZmrModeRule(controller, identify);
    // PMS running is published only when both bytes at offset 102 lie inside the identify reply.
    if (const std::optional<uint32_t> pms = replyField(identify, kPmsFlags, 2)) {
        controller.setAttribute(Core::AttributePair(
            ATTR_NAME_PMS_RUNNING,
            trueOrFalse((*pms & kPmsRunning) != 0, ATTR_VALUE_PMS_RUNNING_TRUE, ATTR_VALUE_PMS_RUNNING_FALSE)));
    }
    publishHbaModeAttributes(self, identify, featurePages, hasFeaturePages);
    if (extendedFeature) {
        publishDisabledConfigStatus(self, identify);
    }
    // A count missing from the reply is taken as zero.
    const uint32_t logicalDrives = ReplyFields::logicalDriveCount(identify).value_or(0);
    // When the controller mode is unknown, the logical-drive checks and every controller attribute
    // are skipped. Sideband information is still published.
    if (!applyControllerModeRule(controller)) {
        publishAbnormalLogicalDriveState(self, identify, logicalDrives);
        // Controller attributes and their sense commands follow only when the RAID-level check
        // passes.
        if (checkLogicalDriveRaidLevels(self, logicalDrives)) {
            publishControllerAttributes(controller, self, result, identify, featurePages, hasFeaturePages,
                                        extendedFeature);
        }
    }
    publishSidebandInformation(self);
}

void ReadArrayControllerInfo::publishControllerAttributes(Schema::ArrayController& controller, Core::DevicePtr self,
                                                          Core::OperationReturn& result, ReplyBytes identify,
                                                          ReplyBytes featurePages, bool hasFeaturePages,
                                                          bool extendedFeature)
{
    publishIdentifyControllerAttributes(self, identify, featurePages, hasFeaturePages);
    publishFeatureAttributes(self, identify, featurePages, hasFeaturePages);
    publishMinimumStripSizes(self, identify);

    // This reads the attribute as it stands after the publishers above have run.
    if (controller.isAttributeTrue(ATTR_NAME_FAMILY_ID_SUPPORTED)) {
        controller.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_FAMILY_ID, replyText(identify, kFamilyId, 32)));
    }
    if (extendedFeature && controller.isAttributeTrue(ATTR_NAME_SSD_CACHING_ENABLED)) {
        controller.setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_SSD_CACHING_MAX_CACHEABLE_DATA_VOLUME_SIZE_KB,
                                static_cast<unsigned long long>(Schema::GetMaxSsdCacheableVolumeBlocks(self) / 2)));
        controller.setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_SSD_CACHING_MIN_CACHEABLE_DATA_VOLUME_SIZE_KB,
                                static_cast<unsigned long long>(GetMinSsdCacheableVolumeBlocks(self) / 2)));
    }

    // Each of these commands is sent only while the result is still a
    // success: the first failure is the operation's and ends the reads.
    SenseControllerCommand<SenseSubsystemInformationTrait> subsystemCommand(0, 0, 0);
    // The view stays empty when the subsystem read is skipped or fails, and the cache and settings
    // publishers then get that empty view.
    ReplyBytes subsystem;
    // The read goes ahead only when the result was a success before the call, the call returns
    // true, and the result is still a success afterwards. A failure here also blocks every later
    // command.
    if (result.isSuccess() && publishCommandFailure(subsystemCommand, controller, result) && result.isSuccess()) {
        subsystem = received(subsystemCommand).first(std::min(received(subsystemCommand).size(), kSubsystemLength));
        publishSubsystemInformation(self, subsystem);
        if (isIdentifyControllerExtended2(identify)) {
            // Current power is read only from an extended2 identify reply and only when offset
            // 1580 was received.
            if (const std::optional<uint32_t> power = replyField(subsystem, kCurrentPower, 4)) {
                controller.setAttribute(
                    Core::AttributePair(ATTR_NAME_CONTROLLER_CURRENT_POWER_MW, static_cast<unsigned int>(*power)));
            }
        }
    }

    SenseControllerCommand<SenseControllerCacheConfigStatusTrait> cacheCommand(0, 0, 0);
    if (result.isSuccess() && publishCommandFailure(cacheCommand, controller, result) && result.isSuccess()) {
        const ReplyBytes cacheStatus = received(cacheCommand);
        controller.setAttribute(Core::AttributePair(
            ATTR_NAME_CACHE_OPERATIONS_SUPPORTED,
            trueOrFalse(isCacheOperationsSupported(identify, cacheStatus, featurePages, hasFeaturePages),
                        ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_TRUE, ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_FALSE)));
        // Cache attributes and backup power use the cache reply only after it has been received
        // successfully.
        publishCacheAttributes(self, cacheStatus, identify, subsystem, featurePages, hasFeaturePages);
        publishBackupPowerStatus(self, cacheStatus);
    }

    SenseControllerCommand<SenseControllerParametersTrait> parametersCommand(0, 0, 0);
    if (result.isSuccess() && publishCommandFailure(parametersCommand, controller, result) && result.isSuccess()) {
        // Settings are given an empty text and the possibly empty subsystem view.
        publishControllerSettings(self, identify, received(parametersCommand), subsystem, std::string(), featurePages,
                                  hasFeaturePages);
    }

    // Without the extended feature flag, neither the surface-analysis command nor the MNP command
    // is sent.
    if (!extendedFeature) {
        return;
    }
    SenseControllerCommand<SenseSurfaceStatusTrait> surfaceCommand(0, 0, 0);
    if (result.isSuccess() && publishCommandFailure(surfaceCommand, controller, result) && result.isSuccess()) {
        publishSurfaceAnalysisSettings(self, identify, received(surfaceCommand));
    }
    // This family stops after surface analysis, so its MNP status is never read.
    if (controller.getAttributeString(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY) ==
        ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QLM_GUVELK) {
        return;
    }
    SenseControllerCommand<SenseMNPStatusTrait> mnpCommand(0, 0, 0);
    if (result.isSuccess() && publishCommandFailure(mnpCommand, controller, result) && result.isSuccess()) {
        publishMNPDelay(self, identify, received(mnpCommand));
    }
}

uint64_t ReadArrayControllerInfo::GetMinSsdCacheableVolumeBlocks(Core::DevicePtr)
{
    // The device is ignored; every controller gets kMinSsdCacheableVolumeBlocks.
    return kMinSsdCacheableVolumeBlocks;
}

bool ReadArrayControllerInfo::isCacheOperationsSupported(ReplyBytes identify, ReplyBytes cacheStatus,
                                                         ReplyBytes featurePages, bool hasFeaturePages)
{
    // Worked example: if page 1 sub-page 1 is at p and the 2-byte value at p+2 is zero, the answer
    // is false. Otherwise bit 0x04 of the byte at p+4 decides.
    if (hasFeaturePages) {
        const std::optional<std::size_t> page = Schema::FindFeaturePage(featurePages, 1, 1);
        if (!page || replyField(featurePages, *page + 2, 2).value_or(0) == 0) {
            return false;
        }
        return (replyField(featurePages, *page + 4, 1).value_or(0) & 0x04) != 0;
    }
    // Without feature pages, an extended2 identify decides, and a clear 0x80 bit in the word at
    // 286 means supported.
    if (isIdentifyControllerExtended2(identify)) {
        return (replyField(identify, kExtendedFlags2, 4).value_or(0) & kCacheOperationsUnsupported) == 0;
    }
    // As a last resort, a nonzero byte at offset 210 of the cache reply means supported. A reply
    // too short for it reads as false.
    return replyField(cacheStatus, kCacheConfigured, 1).value_or(0) != 0;
}

void ReadArrayControllerInfo::publishFeatureAttributes(Core::DevicePtr controller, ReplyBytes identify,
                                                       ReplyBytes featurePages, bool hasFeaturePages)
{
    using Publisher = void (*)(Core::DevicePtr, ReplyBytes, ReplyBytes, bool);
    // The publishers are called in this array's order, and each gets the same identify and
    // feature-page views.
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
