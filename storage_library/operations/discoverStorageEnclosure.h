// OPERATION_DISCOVER_STORAGE_ENCLOSURES: the storage enclosures (disk
// shelves and backplanes) an array controller reports become
// StorageEnclosure children of the controller, with their health, location,
// identity and the (bus, box) places through which they are reached;
// enclosures the controller no longer reports leave the tree with their
// descendants.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/hostBusAdapter.h"

#include <string>
#include <vector>

class BMICDevice;

namespace Operations {

// What the status bits of one sense-bus-parameters reply say; an empty
// text is a status that is not published.
struct EnclosureStatus {
    std::string fan;
    std::string powerSupply;
    std::string temperature;
    std::string overall;
};
EnclosureStatus EnclosureStatusOf(Schema::ReplyBytes reply);
// ATTR_VALUE_LOCATION_EXTERNAL or ATTR_VALUE_LOCATION_INTERNAL.
std::string EnclosureLocation(Schema::ReplyBytes reply);

class DiscoverStorageEnclosure : public Schema::VisitorArrayController,
                                 public Schema::VisitorHostBusAdapter,
                                 public Core::DeviceOperation {
public:
    DiscoverStorageEnclosure();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::HostBusAdapter& adapter) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // Reads the box at the index and, when it holds an enclosure, publishes
    // it under the controller (or merges it into the enclosure of the same
    // key seen earlier in the visit) and takes it out of the known list.
    // True when the box holds an enclosure.
    bool discoverBox(const Core::DevicePtr& controller, BMICDevice& transport, uint8_t boxIndex,
                     std::vector<std::string>& seenKeys, Core::DeviceList& known);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
