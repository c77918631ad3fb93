// OPERATION_WRITE_FLASH_NVRAM and OPERATION_READ_NVRAM on an array
// controller: an NVRAM device on the controller's I2C buses (id 4 on bus 0,
// 5 on bus 1, 8 the controller's own on some firmware families) written
// from the caller's memory and read back, or read into a file, with the
// controller's NVRAM pass-through command.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/arrayController.h"

#include <cstdint>
#include <string>

namespace Operations {

class WriteFlashNVRAM : public Schema::VisitorArrayController,
                        public Core::DeviceOperation,
                        public Core::CapabilityPublisher {
public:
    static constexpr uint32_t NVRAM_RECORD_SIZE = 256;
    // The image size travels in the 16-bit count of the command.
    static constexpr uint32_t MAX_IMAGE_SIZE = 0xFFFF;

    WriteFlashNVRAM();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // The targets of the pass-through command for an I2C id.
    static uint32_t writeTarget(uint8_t id) { return (static_cast<uint32_t>(id) << 24) + 0x00010000u; }
    static uint32_t readTarget(uint8_t id) { return static_cast<uint32_t>(id) << 24; }
    // Firmware families whose controller has its own NVRAM at I2C id 8.
    static bool hasOwnNVRAM(const Core::Device& controller);
    // The I2C ids whose bus reports an NVRAM device (4 for bus 0, 5 for
    // bus 1), each as an instance of the id class; true when one was found.
    static bool probeNVRAM(Schema::ArrayController& controller, Core::Capability& idClass);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

class ReadNVRAM : public Schema::VisitorArrayController, public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    ReadNVRAM();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
