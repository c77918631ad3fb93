// An enclosure processor, found behind a controller or through CSMI.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>
#include <string>

namespace Schema {

class SEP;

class VisitorSEP {
public:
    virtual ~VisitorSEP() = default;
    virtual Core::OperationReturn visit(SEP& device) = 0;
};

class SEP : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, SEP>,
            public BMICForwardDevice,
            public ConcreteSCSIDevice,
            public ConcreteCSMIDevice,
            public DeviceOperationRegistry<SEP> {
public:
    // csmi is 1 for a SEP found through CSMI, whose identity then names it.
    SEP(const std::string& address, uint8_t csmi, std::string csmiIdentity);
    SEP(const SEP& other);
    ~SEP() override;

    // The two addresses denote the same device.
    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

private:
    uint8_t csmi_;
    std::string csmiIdentity_;
};

// Field 19 of the SEP's transport address.
uint16_t GetSepDeviceIndex(const SEP& sep);

} // namespace Schema
