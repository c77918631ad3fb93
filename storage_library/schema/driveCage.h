// One cage of bays of an enclosure, reached on one controller bus (port) and
// box number.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/operations/driveMap.h"

#include <string>

namespace Schema {

class DriveCage;

class VisitorDriveCage {
public:
    virtual ~VisitorDriveCage() = default;
    virtual Core::OperationReturn visit(DriveCage& device) = 0;
};

class DriveCage : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, DriveCage>,
                  public BMICForwardDevice,
                  public DeviceOperationRegistry<DriveCage> {
public:
    DriveCage(unsigned char bus, unsigned char box, std::string portName, const PhysicalDriveMap& driveMap);
    DriveCage(const DriveCage& other);
    ~DriveCage() override;

    // The same bus, box and port name.
    bool Equals(const Core::Device& other) const override;
    // Takes bus, box, port name and drive map; the attributes stay for the merge.
    void Update(Core::DevicePtr device) override;
    // The controller's id, ",DC:", bus, box and port name (with "." between
    // them where they could run into each other).
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    unsigned char GetBus() const { return bus_; }
    unsigned char GetBox() const { return box_; }
    PhysicalDriveMap& GetDriveMap() { return driveMap_; }

private:
    unsigned char bus_;
    unsigned char box_;
    std::string portName_;
    PhysicalDriveMap driveMap_;
};

} // namespace Schema
