// OPERATION_READ_STORAGE_ENCLOSURE_INFO on storage enclosures: reads the
// sense-bus-parameters record of the enclosure's box from its array
// controller and publishes environment status, location, multi-domain
// paths, identity, backplane PIC and marketing name on the enclosure. The
// publishers also serve enclosure discovery, which reads the same record.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/storageEnclosure.h"

#include <string>

namespace Operations {

class ReadStorageEnclosureInfo : public Schema::VisitorStorageEnclosure,
                                 public Core::DeviceOperation,
                                 public Core::CapabilityPublisher {
public:
    ReadStorageEnclosureInfo();

    // Always succeeds; what it learns goes onto the enclosure.
    Core::OperationReturn visit(Schema::StorageEnclosure& enclosure) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }

    Core::OperationReturn readFromArrayController(Schema::StorageEnclosure& enclosure, Core::DevicePtr controller);
    // Nothing to read behind a host bus adapter.
    Core::OperationReturn readFromHostBusAdapter(Schema::StorageEnclosure& enclosure);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

// The publishers write only onto the enclosure. The record is the part of a
// sense-bus-parameters reply that came back; fields beyond it read as 0.
void publishEnclosureEnvironmentStatus(Core::Device& enclosure, Schema::ReplyBytes record);
void publishEnclosureLocation(Core::Device& enclosure, Schema::ReplyBytes record);
void publishEnclosureMultiDomainPaths(Core::Device& enclosure, Schema::ReplyBytes record);
void publishEnclosureIdentity(Core::Device& enclosure, Schema::ReplyBytes record);
void publishBackplanePICAttributes(Core::Device& enclosure, Schema::ReplyBytes record);
// The listed marketing text of the product id, else of its product key,
// else "Storage Enclosure"; always set.
void publishEnclosureMarketingName(Core::DevicePtr enclosure);

} // namespace Operations
