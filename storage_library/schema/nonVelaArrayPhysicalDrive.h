// A drive the operating system exposes directly (behind a host bus adapter
// or an enclosure): no BMIC path; known by a checksum of its addresses.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <string>

namespace Schema {

class NonVelaArrayPhysicalDrive;

class VisitorNonVelaArrayPhysicalDrive {
public:
    virtual ~VisitorNonVelaArrayPhysicalDrive() = default;
    virtual Core::OperationReturn visit(NonVelaArrayPhysicalDrive& device) = 0;
};

class NonVelaArrayPhysicalDrive
    : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, NonVelaArrayPhysicalDrive>,
      public ConcreteSCSIDevice,
      public ConcreteATADevice,
      public ConcreteCSMIDevice,
      public ConcreteNVMEDevice,
      public DeviceOperationRegistry<NonVelaArrayPhysicalDrive> {
public:
    // SCSI, ATA and CSMI go to the drive's own address, NVMe to the second
    // (the adapter's, or the drive's again).
    NonVelaArrayPhysicalDrive(const std::string& address, const std::string& nvmeAddress);
    NonVelaArrayPhysicalDrive(const NonVelaArrayPhysicalDrive& other);
    ~NonVelaArrayPhysicalDrive() override;

    bool Equals(const Core::Device& other) const override;
    // Empties the attributes; the merge brings the new ones.
    void Update(Core::DevicePtr device) override;
    std::string GetUniqueIdImpl() const override { return uniqueId_; }
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

private:
    std::string uniqueId_;
};

} // namespace Schema
