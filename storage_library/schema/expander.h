// A SAS expander.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>
#include <string>

namespace Schema {

class Expander;

// Accept hands the expander to this visit through acceptAs when the visitor implements this
// interface.
class VisitorExpander {
public:
    virtual ~VisitorExpander() = default;
    virtual Core::OperationReturn visit(Expander& device) = 0;
};

// Combines the cloneable composite base, BMIC forwarding, a SCSI transport on its own address and
// an operation registry.
class Expander : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Expander>,
                 public BMICForwardDevice,
                 public ConcreteSCSIDevice,
                 public DeviceOperationRegistry<Expander> {
public:
    explicit Expander(const std::string& address);
    Expander(const Expander& other);
    ~Expander() override;

    // The two addresses denote the same device.
    bool Equals(const Core::Device& other) const override;
    // The parent controller's id, ",E:" and the device index; for example parent id C and index 5
    // give "C,E:5".
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;
};

// Field 19 of the expander's transport address.
uint16_t GetExpanderDeviceIndex(const Expander& expander);

} // namespace Schema
