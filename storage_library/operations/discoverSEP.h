// OPERATION_DISCOVER_SEPS: the enclosure processors (SEPs) behind an array
// controller, those of the controller itself (box index 255) and those of
// each of its storage enclosures, published with their identity, paths,
// marketing name and, for some enclosure models, the versions of the
// enclosure's components. An enclosure behind a CSMI host bus adapter
// already carries its SEP: it only gets its component versions here.
#pragma once

#include "storage_library/commands/bmicDevice.h"
#include "storage_library/commands/scsiDevice.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/sep.h"
#include "storage_library/schema/storageEnclosure.h"

#include <cstdint>
#include <string>

namespace Operations {

class DiscoverSEP : public Schema::VisitorArrayController,
                    public Schema::VisitorStorageEnclosure,
                    public Core::DeviceOperation {
public:
    DiscoverSEP();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::StorageEnclosure& enclosure) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // The body of both visits: listed device indexes that all name SEPs of
    // the controller are published without a box check; otherwise every SEP
    // whose identify reply names the expected box index, until one fails.
    Core::OperationReturn discoverSEPs(Core::OperationReturn result, Core::Device& visited, BMICDevice& bmic,
                                       SCSIDevice& scsi, uint8_t expectedBox, uint8_t listedCount,
                                       const uint16_t* listedIndexes);
    // Identifies one SEP and, when it qualifies, publishes it under the
    // visited device.
    Core::OperationReturn publishSEP(Core::OperationReturn result, Core::Device& visited, Core::DevicePtr controller,
                                     BMICDevice& bmic, Core::DevicePtr sep, uint8_t expectedBox, bool checkBox);

    // ATTR_NAME_MARKETING_NAME from the SEP's product id ("SEP" when not
    // listed).
    static void publishMarketingName(Core::DevicePtr sep);
    // The versions of the enclosure's components, read from the SEP, for
    // the models that report them.
    static void publishComponentVersions(Core::DevicePtr sep);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
