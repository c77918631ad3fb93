// OPERATION_WRITE_FLASH_BACKPLANE_PIC: sends a new firmware image for the PIC
// on a storage enclosure's backplane, held by the caller in its own memory,
// in one BMIC flash command (6Ch) through the array controller that owns the
// enclosure, addressed to the enclosure's box. Offered only for enclosures
// that report a PIC, and not while their controller runs an online firmware
// activation.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/storageEnclosure.h"

#include <cstdint>
#include <string>

namespace Operations {

class WriteFlashBackplanePIC : public Schema::VisitorStorageEnclosure,
                               public Core::DeviceOperation,
                               public Core::CapabilityPublisher {
public:
    // The BMIC CDB carries the image length as a 16-bit block count.
    static constexpr uint32_t MAX_IMAGE_SIZE = 0xFFFF;

    WriteFlashBackplanePIC();

    // Missing, malformed or out-of-range buffer arguments are reported and
    // nothing is sent; an enclosure without an array controller above it is
    // a failure.
    Core::OperationReturn visit(Schema::StorageEnclosure& enclosure) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // The command target of a box: the box in the top byte, 02h in the next.
    static uint32_t backplaneTarget(unsigned char box) { return (static_cast<uint32_t>(box) << 24) | 0x20000u; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
