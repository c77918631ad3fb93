// One expansion slot of the server, named by its SMBIOS slot designation.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <string>

namespace Schema {

class Slot;

class VisitorSlot {
public:
    virtual ~VisitorSlot() = default;
    virtual Core::OperationReturn visit(Slot& device) = 0;
};

// BMIC commands sent to a slot go to the controller above it.
class Slot : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Slot>,
             public BMICForwardDevice,
             public DeviceOperationRegistry<Slot> {
public:
    explicit Slot(std::string designation);
    Slot(const Slot& other);
    ~Slot() override;

    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    std::string GetDesignation() const { return designation_; }

private:
    std::string designation_;
};

} // namespace Schema
