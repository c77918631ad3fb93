// OPERATION_WRITE_FLASH_FBWC on an array controller: the firmware of the
// controller's flash-backed write-cache module, handed over from the
// caller's memory in one flash command (6Ch, target 0).
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/arrayController.h"

#include <cstdint>
#include <string>

namespace Operations {

class WriteFlashFBWC : public Schema::VisitorArrayController,
                       public Core::DeviceOperation,
                       public Core::CapabilityPublisher {
public:
    // The image size travels in the 16-bit count of the command.
    static constexpr uint32_t MAX_IMAGE_SIZE = 0xFFFF;

    WriteFlashFBWC();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // The argument description both cache-module and carrier flashes publish:
    // a firmware file name whose default is "".
    static Common::shared_ptr<Core::Capability> firmwareFileCapability();
    // The firmware families whose controllers flash cache modules and
    // carriers.
    static bool supportsModuleFlash(const Core::Device& controller);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
