// A drive behind an array controller, addressed by the controller's drive
// index: BMIC commands go through the controller, SCSI and ATA commands
// straight to the drive.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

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

} // namespace Schema
