// A SAS phy of the device above it. BMIC commands go to the controller above.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>
#include <string>

namespace Schema {

class Phy;

// Visitors of phys implement this; Phy::Accept hands them the phy through acceptAs.
class VisitorPhy {
public:
    virtual ~VisitorPhy() = default;
    virtual Core::OperationReturn visit(Phy& device) = 0;
};

class Phy : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Phy>,
            public BMICForwardDevice,
            public DeviceOperationRegistry<Phy> {
public:
    explicit Phy(const uint16_t& phyNumber);
    Phy(const Phy& other);
    ~Phy() override;

    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    // Reads the field fixed at construction and carried over by the copy constructor, not the phy
    // number attribute.
    uint16_t GetPhyNumber() const { return phyNumber_; }

private:
    // Set only in the constructors; no member shown here changes it afterwards.
    uint16_t phyNumber_;
};

} // namespace Schema
