// A tape drive behind an array controller, known by the controller's drive
// index.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>
#include <string>

namespace Schema {

class TapeDrive;

class VisitorTapeDrive {
public:
    virtual ~VisitorTapeDrive() = default;
    virtual Core::OperationReturn visit(TapeDrive& device) = 0;
};

class TapeDrive : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, TapeDrive>,
                  public BMICForwardDevice,
                  public ConcreteSCSIDevice,
                  public DeviceOperationRegistry<TapeDrive> {
public:
    TapeDrive(const std::string& address, uint16_t driveIndex);
    TapeDrive(const TapeDrive& other);
    ~TapeDrive() override;

    // The same drive index; the parent is not compared.
    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    uint16_t GetDriveIndex() const { return driveIndex_; }

private:
    uint16_t driveIndex_;
};

} // namespace Schema
