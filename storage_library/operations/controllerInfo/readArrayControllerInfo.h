// OPERATION_READ_ARRAY_CONTROLLER_INFO: gives every array controller its full
// attribute set at each re-enumeration. The visit sends the controller's
// identify, feature-page and sense commands and calls the attribute
// publishers below in a fixed order; each group of publishers lives in its
// own source file in this folder.
//
// Replies are passed as byte views of the zero-filled reply records; every
// publisher reads them through bounds-checked accessors, so a field beyond
// the bytes received reads as absent.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Operations {

using Schema::ReplyBytes;

// Extended identify-controller predicates (bit 20 of the word at 184 and the
// extended length at 240 past 268, resp. 286; feature pages: bit 31 of 268).
bool isIdentifyControllerExtended(ReplyBytes identify);
bool isIdentifyControllerExtended2(ReplyBytes identify);
bool supportsFeaturePages(ReplyBytes identify);

// Every present device at or below the start whose type is an array
// (logicalDriveChecks.cpp).
Common::list<Core::DevicePtr> findArrays(Core::DevicePtr start);

class ReadArrayControllerInfo : public Schema::VisitorArrayController,
                                public Core::CapabilityPublisher,
                                public Core::DeviceOperation {
public:
    ReadArrayControllerInfo();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    static bool isCacheOperationsSupported(ReplyBytes identify, ReplyBytes cacheStatus, ReplyBytes featurePages,
                                           bool hasFeaturePages);
    // The smallest data volume SSD caching serves, in blocks: the same for
    // every controller.
    static uint64_t GetMinSsdCacheableVolumeBlocks(Core::DevicePtr controller);
    // Calls the seventeen feature publishers in their order.
    static void publishFeatureAttributes(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes featurePages,
                                         bool hasFeaturePages);

private:
    // The records a controller of a known family answers, from expansion
    // ability to the sideband information.
    void readControllerRecords(Schema::ArrayController& controller, Core::DevicePtr self,
                               Core::OperationReturn& result, ReplyBytes identify, ReplyBytes featurePages,
                               bool hasFeaturePages, bool extendedFeature);
    // The attribute publishers and the reported commands.
    static void publishControllerAttributes(Schema::ArrayController& controller, Core::DevicePtr self,
                                            Core::OperationReturn& result, ReplyBytes identify,
                                            ReplyBytes featurePages, bool hasFeaturePages, bool extendedFeature);

public:
    // --- capability lists (controllerCapabilityLists.cpp) ---
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    static Common::shared_ptr<Core::Capability> buildRaidCapability(Core::DevicePtr controller);
    // Adds one RAID level with its stripe sizes (blocks, doubling from the
    // minimum up to the maximum) to the RAID class.
    static void addRaidLevelCapability(Common::shared_ptr<Core::Capability> raidClass, const std::string& level,
                                       uint64_t minimum, uint64_t maximum, const std::string& defaultText);

    // --- classification and state rules (controllerStateRules.cpp) ---
    // Status OK, no state; firmware family, OEM id and adapter type; the
    // firmware-2.04, generic-controller and dirty-cache rules.
    static void applyClassificationRules(Schema::ArrayController& controller, const std::string& controllerName,
                                         ReplyBytes identify);
    static std::string adapterTypeFor(const std::string& family, const std::string& controllerName);
    static void applyEncryptionLockoutRule(Schema::ArrayController& controller, const std::string& controllerName,
                                           ReplyBytes identify);
    static void applyZmrModeRule(Schema::ArrayController& controller, ReplyBytes identify);
    // True when the controller mode is unknown (the state is then set).
    static bool applyControllerModeRule(Schema::ArrayController& controller);
    static void applyCommunicationRule(Schema::ArrayController& controller, const Core::OperationReturn& result);

    // --- firmware version and identity (controllerFirmwareVersion.cpp) ---
    static void publishFirmwareVersion(Core::DevicePtr controller, const std::string& controllerName,
                                       ReplyBytes identify);
    // The firmware version the identify reply names as pending (staged for
    // the next reboot), trimmed; empty when none.
    static std::string pendingFirmwareVersion(ReplyBytes identify);
    static void publishSubsystemInformation(Core::DevicePtr controller, ReplyBytes subsystem);
    static void publishMinimumStripSizes(Core::DevicePtr controller, ReplyBytes identify);

    // --- logical-drive checks and counts (logicalDriveChecks.cpp) ---
    static void publishDisabledConfigStatus(Core::DevicePtr controller, ReplyBytes identify);
    static void publishAbnormalLogicalDriveState(Core::DevicePtr controller, ReplyBytes identify,
                                                 uint32_t logicalDriveCount);
    static bool checkLogicalDriveRaidLevels(Core::DevicePtr controller, uint32_t logicalDriveCount);
    static void publishDeviceCounts(Core::DevicePtr controller);

    // --- encryption status (controllerEncryptionStatus.cpp) ---
    static void publishEncryptionStatus(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes featurePages,
                                        bool hasFeaturePages);
    // The recovery question by which a controller set up in one-button mode
    // is known: a fixed text of 255 characters.
    static const std::string& encryptionOneButtonMarker();
    // The local key cache, boot password, password, key manager, boot
    // status, initial key and feature pages, in that order
    // (controllerEncryptionPages.cpp). Every read goes through the shared
    // page result; once one has failed, the later pages are not sent.
    static void publishEncryptionPages(Core::DevicePtr controller, Core::OperationReturn& pageResult,
                                       bool standalone, bool featureBreakout);

    // --- backup power (backupPowerStatus.cpp) ---
    static void publishBackupPowerStatus(Core::DevicePtr controller, ReplyBytes cacheStatus);

    // --- MNP delay (mnpDelay.cpp) ---
    static void publishMNPDelay(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes mnpStatus);

    // --- NVMe and online firmware activation (ofaCapabilities.cpp) ---
    static void publishOFASupport(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes featurePages,
                                  bool hasFeaturePages);
    static void publishNVMeSupport(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes featurePages,
                                   bool hasFeaturePages);

    // --- cache status and battery (controllerCacheStatus.cpp) ---
    static void publishCacheAttributes(Core::DevicePtr controller, ReplyBytes cacheStatus, ReplyBytes identify,
                                       ReplyBytes subsystem, ReplyBytes featurePages, bool hasFeaturePages);
    static std::string batteryStatusText(ReplyBytes cacheStatus);

    // --- cache sizes and ratio (controllerCacheSizes.cpp) ---
    static void publishSplitCacheAttributes(Core::DevicePtr controller, ReplyBytes identify,
                                            ReplyBytes featurePages, bool hasFeaturePages);
    static void publishCacheSizes(Core::DevicePtr controller, ReplyBytes cacheStatus, ReplyBytes identify,
                                  ReplyBytes featurePages, bool hasFeaturePages, bool hasSplitCache);
    static void publishCacheRatio(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes cacheStatus);

    // --- drive erase, sanitize and rebuild (driveEraseCapabilities.cpp) ---
    static void publishDriveEraseCapabilities(Core::DevicePtr controller, ReplyBytes identify,
                                              ReplyBytes featurePages, bool hasFeaturePages);

    // --- HBA and mixed mode (hbaModeAttributes.cpp) ---
    static void publishHbaModeAttributes(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes featurePages,
                                         bool hasFeaturePages);

    // --- SSD caching (ssdCachingAttributes.cpp) ---
    static void publishSsdCachingAttributes(Core::DevicePtr controller, ReplyBytes identify,
                                            ReplyBytes featurePages, bool hasFeaturePages);

    // --- paths, ports and connectors (pathPortCapabilities.cpp) ---
    static void publishPathAndPortCapabilities(Core::DevicePtr controller, ReplyBytes identify,
                                               ReplyBytes featurePages, bool hasFeaturePages);
    static void publishConnectorModeCapabilities(Core::DevicePtr controller, ReplyBytes identify,
                                                 ReplyBytes featurePages, bool hasFeaturePages);

    // --- firmware feature flags (firmwareFeatureFlags.cpp) ---
    static void publishNoBatteryWriteCacheCapability(Core::DevicePtr controller, ReplyBytes identify,
                                                     ReplyBytes featurePages, bool hasFeaturePages);
    static void publishSchedulerCapabilities(Core::DevicePtr controller, ReplyBytes identify,
                                             ReplyBytes featurePages, bool hasFeaturePages);
    static void publishSmrCapability(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes featurePages,
                                     bool hasFeaturePages);
    static void publishFirmwareFeatureFlags(Core::DevicePtr controller, ReplyBytes identify,
                                            ReplyBytes featurePages, bool hasFeaturePages);
    static void publishRequeryCapability(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes featurePages,
                                         bool hasFeaturePages);

    // --- identify-controller attributes (identifyControllerAttributes.cpp) ---
    static void publishIdentifyControllerAttributes(Core::DevicePtr controller, ReplyBytes identify,
                                                    ReplyBytes featurePages, bool hasFeaturePages);

    // --- I2C and MCTP sideband (sidebandAttributes.cpp) ---
    static void publishSidebandCapabilities(Core::DevicePtr controller, ReplyBytes identify,
                                            ReplyBytes featurePages, bool hasFeaturePages);
    static void publishSidebandInformation(Core::DevicePtr controller);

    // --- settings and drive write-cache policies (controllerSettings.cpp) ---
    static void publishControllerSettings(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes parameters,
                                          ReplyBytes subsystem, const std::string& text, ReplyBytes featurePages,
                                          bool hasFeaturePages);
    // A drive write-cache policy attribute's value, worked out from its own
    // name: the drive class of the stem it begins with, the controller state
    // its suffix names, and that 2-bit field of the six policy bytes (empty
    // for field value 3 or a byte not received).
    static std::size_t GetDwcPolicyDriveClassIndex(const std::string& name);
    static unsigned GetDwcPolicyStateIndex(const std::string& name);
    static std::string GetDwcPolicyText(const std::string& name, ReplyBytes policyBytes);

    // --- drive support flags (driveSupportFlags.cpp) ---
    static void publishDriveSupportFlags(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes featurePages,
                                         bool hasFeaturePages);

    // --- power modes and survival mode (powerModes.cpp) ---
    static void publishPowerAttributes(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes featurePages,
                                       bool hasFeaturePages);
    // Text of a power-mode code; empty for a code without one.
    static std::string GetPowerModeText(uint32_t code);
    // The reboot a power-mode change asks for, from the warning flags.
    static std::string GetPowerModeRebootWarningText(uint32_t warnings);

    // --- RAID feature support (raidFeatureSupport.cpp) ---
    static void publishSoftwareRaidFlag(Core::DevicePtr controller, ReplyBytes identify, ReplyBytes featurePages,
                                        bool hasFeaturePages);
    static void publishRaidFeatureSupport(Core::DevicePtr controller, ReplyBytes identify,
                                          ReplyBytes featurePages, bool hasFeaturePages);

    // --- surface analysis (surfaceAnalysisSettings.cpp) ---
    static void publishSurfaceAnalysisSettings(Core::DevicePtr controller, ReplyBytes identify,
                                               ReplyBytes surfaceStatus);
};

} // namespace Operations
