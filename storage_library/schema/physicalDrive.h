// A drive behind an array controller, addressed by the controller's drive
// index: BMIC commands go through the controller, SCSI and ATA commands
// straight to the drive.
#pragma once

#include "storage_library/commands/bmicRecords.h"
#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/copy_ptr.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/core/operationReturn.h"

#include <cstdint>
#include <string>

namespace Schema {

class PhysicalDrive;

class VisitorPhysicalDrive {
public:
    virtual ~VisitorPhysicalDrive() = default;
    virtual Core::OperationReturn visit(PhysicalDrive& device) = 0;
};

class PhysicalDrive : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, PhysicalDrive>,
                      public BMICForwardDevice,
                      public ConcreteSCSIDevice,
                      public ConcreteATADevice,
                      public DeviceOperationRegistry<PhysicalDrive> {
public:
    // The kind is the discovery's classification (data, spare, unassigned,
    // HBA mode, ...); it gives the drive-type attribute.
    PhysicalDrive(const std::string& address, uint16_t driveIndex, int32_t kind);
    PhysicalDrive(const PhysicalDrive& other);
    ~PhysicalDrive() override;

    // The same drive index; the parent is not compared.
    bool Equals(const Core::Device& other) const override;
    // Empties the attributes (the merge brings the new ones) and takes the kind.
    void Update(Core::DevicePtr device) override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    uint16_t GetDriveIndex() const { return driveIndex_; }
    int32_t GetDriveKind() const { return kind_; }

private:
    uint16_t driveIndex_;
    int32_t kind_;
};

typedef Common::copy_ptr<_IDENTIFY_PHYSICAL_DRIVE> IdentifyPhysicalDriveReply;

// Reads the identify record (BMIC 15h) of the drive at the index through the
// transport (the controller's own or a drive's forwarding one) into reply,
// which receives the command's buffer whether or not the command succeeded
// (zeros where nothing came back). The result is ATTR_VALUE_STATUS_SUCCESS
// or the command's failure. The controller is held for the call only.
Core::OperationReturn SendIdentifyPhysicalDrive(Core::DevicePtr controller, BMICDevice& transport,
                                                uint16_t driveIndex, IdentifyPhysicalDriveReply& reply);

// Texts of the identify record and of link-rate codes.
std::string GetProtocolInterfaceText(uint8_t deviceType);
// The interface with its solid-state, unknown-medium and 4K variants.
std::string GetPhysicalDriveInterfaceText(IdentifyPhysicalDriveReply reply);
std::string GetMediaTypeText(IdentifyPhysicalDriveReply reply);
std::string GetProtocolAttributeValue(IdentifyPhysicalDriveReply reply);
std::string GetSmrSupportText(IdentifyPhysicalDriveReply reply);
std::string GetLastFailureReasonText(uint8_t code);
std::string GetMaximumLinkRateText(uint8_t code);
std::string GetNegotiatedLinkRateText(uint8_t code);
std::string GetNegotiatedPhysicalLinkRateText(uint8_t code);

} // namespace Schema
