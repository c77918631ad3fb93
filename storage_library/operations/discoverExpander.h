// OPERATION_DISCOVER_EXPANDERS: the SAS expanders that the operating system
// lists for an array controller become Expander devices under the
// controller (those outside any box) or under the storage enclosure whose
// box lists them or holds them, with identity, port and active-path
// attributes from the controller's identify-physical-drive record.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/storageEnclosure.h"

#include <cstdint>
#include <string>
#include <vector>

class BMICDevice;
class ConcreteSCSIDevice;

namespace Operations {

class DiscoverExpander : public Schema::VisitorArrayController,
                         public Schema::VisitorStorageEnclosure,
                         public Core::DeviceOperation {
public:
    DiscoverExpander();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::StorageEnclosure& enclosure) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // Publishes under the parent the listed expanders, or with an empty
    // list those whose box index is boxIndex; stops at the first identify
    // that fails and answers its failure.
    Core::OperationReturn discoverExpanders(Core::Device& parent, BMICDevice& transport, ConcreteSCSIDevice& scsi,
                                            uint8_t boxIndex, const std::vector<uint16_t>& listed);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
