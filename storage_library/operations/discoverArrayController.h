// OPERATION_DISCOVER_ARRAY_CONTROLLERS on the tree root: every array
// controller of the adapter walk becomes an ArrayController when it answers
// identify, or a FailedArrayController that says why it cannot be used, and
// receives its placement and identity attributes (driver, PCI location,
// slot, enclosure position, PCI ids, names) before it is handed to the root.
// Controllers with an unknown PCI identity or left out by the allowed list
// produce no device.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/sysmod/transportAddress.h"

#include <string>
#include <vector>

namespace Operations {

class DiscoverArrayController : public Core::DeviceOperation, public Schema::VisitorModRoot {
public:
    DiscoverArrayController();

    Core::OperationReturn visit(Schema::ModRoot& root) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }
};

// The pieces of one controller's discovery, each usable on its own.

// Orders addresses by their location text ("UNKNOWN" counts as "S:0"),
// exchanging neighbours unless the first is strictly smaller, so that equal
// locations end in the same order at every discovery.
void SortControllerAddressesByLocation(std::vector<std::string>& addresses);

// The controller's identity: the decimal CRC-32 of a zero-padded 256-byte
// buffer holding location, PCI location and instance id joined by ":".
std::string ArrayControllerIdentity(const Core::SysMod::TransportAddress& fields);

// The slot the controller reports in its identify reply: the 16-bit field
// when the extended reply reaches it, else the 8-bit one. Each source has its
// own "not set" value (65535, 255); a controller never asked stays "UNKNOWN".
struct ReportedControllerSlot {
    std::string text = "UNKNOWN";
    bool fromByteField = true;

    // Unset: the field's unset value, or no identify reported a slot at all
    // (a controller that could not be read keeps the slot of its location).
    bool IsUnset() const { return text == "UNKNOWN" || text == (fromByteField ? "255" : "65535"); }
};
ReportedControllerSlot ReadReportedControllerSlot(Schema::ReplyBytes identify);

// Status and lock-up code of a controller that cannot be used, from the
// status text of its address ("FAILED_COMMUNICATION" when identify failed).
void PublishFailedControllerStatus(Core::Device& controller, const std::string& statusText);

// Driver, bus, PCI location, slot and enclosure position, PCI ids and the
// controller and marketing names, in that order.
void PublishArrayControllerAttributes(Core::Device& controller, const Core::SysMod::TransportAddress& fields,
                                      const std::string& controllerName, const ReportedControllerSlot& reported);

// One controller: the device to hand to the root, or none when its PCI
// identity is unknown or its discovery is not allowed.
Core::DevicePtr DiscoverOneArrayController(const std::string& address);

// A later adapter walk of the pass (the walked addresses of its array
// controllers) may read what the walk of the calling thread's last
// controller discovery could not: a controller's status, or its
// configuration, and with it the PCI location its identity is made of. Each
// such controller is built again from the later walk (what only the first
// read kept) and takes the place of the first one under the root, so that
// its identity, and its devices' ids, are made from what the pass answered.
// Each controller of that discovery is renewed by one later walk at most.
void RenewArrayControllers(Core::Device& root, const Common::list<std::string>& walked);

} // namespace Operations
