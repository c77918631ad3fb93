// OPERATION_DISCOVER_PHYS: the SAS phys of an expander, physical drive, SEP
// or tape drive behind an array controller become Phy devices under it, with
// their link rates and the type and BMIC index of what is attached, all from
// the device's identify-physical-drive record.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/expander.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/sep.h"
#include "storage_library/schema/tapeDrive.h"

#include <cstdint>
#include <string>

class BMICDevice;

namespace Operations {

class DiscoverPhy : public Schema::VisitorExpander,
                    public Schema::VisitorPhysicalDrive,
                    public Schema::VisitorSEP,
                    public Schema::VisitorTapeDrive,
                    public Core::DeviceOperation {
public:
    DiscoverPhy();

    Core::OperationReturn visit(Schema::Expander& device) override;
    Core::OperationReturn visit(Schema::PhysicalDrive& device) override;
    Core::OperationReturn visit(Schema::SEP& device) override;
    Core::OperationReturn visit(Schema::TapeDrive& device) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // Publishes under the device one phy per entry of its identify record;
    // a failing identify answers its failure and publishes nothing.
    Core::OperationReturn discoverPhys(Core::OperationReturn result, Core::Device& device, BMICDevice& transport,
                                       uint16_t index);
    // The phys an identify record describes, each with its attributes.
    static std::vector<Core::DevicePtr> phyDevices(Schema::ReplyBytes reply);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
