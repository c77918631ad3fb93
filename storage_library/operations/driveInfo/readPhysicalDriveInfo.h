// OPERATION_READ_PHYSICAL_DRIVE_INFO: gives every drive behind an array
// controller its attributes at each re-enumeration. The visit sends the
// controller's identify-physical-drive command for the drive and hands the
// reply to the publisher groups below, each in its own source file of this
// folder: identity, capacity and firmware; health and statistics;
// authentication, encryption, sanitize and erase; connectors, paths and host
// exposure.
//
// Every publisher reads the reply through bounds-checked accessors, so a field
// beyond the bytes held reads as 0 (the reply buffer is zero-filled).
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/physicalDrive.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Operations {

class Sanitize;

// Fields of the identify-physical-drive reply: little-endian unsigned values
// of width 1, 2, 4 or 8 and fixed-width texts, 0 (resp. empty, or cut) where
// the field lies beyond the bytes held.
inline uint64_t identifyField(Schema::ReplyBytes identify, std::size_t offset, unsigned int width)
{
    return replyField(identify, offset, width).value_or(0);
}
inline uint8_t identifyByte(Schema::ReplyBytes identify, std::size_t offset)
{
    return static_cast<uint8_t>(identifyField(identify, offset, 1));
}
inline Schema::ReplyBytes identifyBytes(const Schema::IdentifyPhysicalDriveReply& reply)
{
    return Schema::ReplyBytes(reply.bytes(), reply.byteSize());
}

bool isNvmeInterface(const std::string& interfaceText);

class ReadPhysicalDriveInfo : public Schema::VisitorPhysicalDrive, public Core::DeviceOperation {
public:
    ReadPhysicalDriveInfo();

    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }

    // What the steps of one visit hand on to later steps.
    struct VisitFacts {
        std::string interfaceText;
        std::string protocolText;
        std::string smrText;
        bool largeDrivesSupported = false;
        bool erasePublished = false;
    };

    // --- the visit's own rules (readPhysicalDriveInfo.cpp) ---
    // The u32 at 4, or the u64 at 122 when that is FFFFFFFFh and large drives
    // are supported.
    static uint64_t totalBlocks(Schema::ReplyBytes identify, bool largeDrivesSupported);
    // The drive state after a successful identify.
    static void publishDriveState(Schema::PhysicalDrive& drive, Schema::ReplyBytes identify,
                                  const VisitFacts& facts);
    static void publishFailedIdentifyState(Core::Device& drive, Schema::ReplyBytes identify);
    static void publishRaidSuitability(Core::Device& drive, const Core::DevicePtr& controller,
                                       Schema::ReplyBytes identify, const VisitFacts& facts);
    static void publishBootTarget(Core::Device& drive, const Core::DevicePtr& controller);
    static void publishUnsupportedFormatAndSecurity(Core::Device& drive, Schema::ReplyBytes identify);

    // --- identity, capacity and firmware (driveIdentityAttributes.cpp) ---
    // Interface, protocol, media type and shingled recording; fills the
    // facts' texts.
    static void publishInterface(Core::Device& drive, const Schema::IdentifyPhysicalDriveReply& reply,
                                 VisitFacts& facts);
    static void publishWriteBufferModes(Core::Device& drive, Schema::ReplyBytes identify);
    static void publishDriveUniqueId(Core::Device& drive, Schema::ReplyBytes identify);
    static void publishCapacityAndIdentity(Core::Device& drive, const Core::DevicePtr& parentController,
                                           Schema::ReplyBytes identify, const VisitFacts& facts);
    // The minimum-good-firmware rule: the revision to publish (empty for
    // none) and whether the drive needs an update.
    static std::string minimumGoodFirmware(Schema::ReplyBytes identify, bool& requiresUpdate);
    static void publishUnsupportedConfigMember(Core::Device& drive, Schema::ReplyBytes identify);
    static void publishRapidParityAndCreator(Schema::PhysicalDrive& drive, const Core::DevicePtr& controller,
                                             Schema::ReplyBytes identify);

    // --- health and statistics (driveHealthStatistics.cpp) ---
    static void publishSsdWear(Schema::PhysicalDrive& drive, const Core::DevicePtr& controller,
                               Schema::ReplyBytes identify, const VisitFacts& facts);
    static void publishMnpStatistics(Schema::PhysicalDrive& drive, Schema::ReplyBytes identify);
    // The MNP statistics reply's attributes, in their order.
    static void publishMnpFields(Core::Device& drive, Schema::ReplyBytes statistics);
    static void publishTemperatures(Core::Device& drive, const Core::DevicePtr& controller,
                                    Schema::ReplyBytes identify);

    // --- authentication, encryption, sanitize and erase (driveSecurityStates.cpp) ---
    static void publishAuthentication(Core::Device& drive, const Core::DevicePtr& controller,
                                      Schema::ReplyBytes identify);
    static void publishEncryptionKeyState(Core::Device& drive, const Core::DevicePtr& controller,
                                          Schema::ReplyBytes identify);
    static void publishSanitizeCapabilities(Core::Device& drive, const Core::DevicePtr& controller,
                                            Schema::ReplyBytes identify, const Sanitize& sanitize,
                                            const VisitFacts& facts);
    // True when it published an erase state.
    static bool publishEraseRunning(Core::Device& drive, const Core::DevicePtr& controller, Sanitize& sanitize);

    // --- connectors, paths and host exposure (driveConnectorsPaths.cpp) ---
    static void publishHostExposure(Schema::ReplyBytes identify, const Core::DevicePtr& controller,
                                    Schema::PhysicalDrive& drive);
    static void publishPortMode(Core::Device& drive, const Core::DevicePtr& controller, Schema::ReplyBytes identify);
    static void publishLocation(Core::Device& drive, const Core::DevicePtr& parentController,
                                Schema::ReplyBytes identify);
    static void publishMultipath(Core::Device& drive, const Core::DevicePtr& parentController,
                                 Schema::ReplyBytes identify);
    static void publishPathStatus(Core::Device& drive, Schema::ReplyBytes identify);
    // The port-mode value of a port mode byte (3 and above: unknown).
    static const std::string& portModeText(uint8_t mode);
};

} // namespace Operations
