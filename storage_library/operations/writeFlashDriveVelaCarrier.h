// OPERATION_WRITE_FLASH_DRIVE_VELA_CARRIER on a physical drive: the firmware
// of the carrier the drive sits in, handed from the caller's memory to the
// drive's array controller in one flash command (6Ch) that names the drive
// by its number.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/physicalDrive.h"

#include <cstdint>
#include <string>

namespace Operations {

class WriteFlashDriveVelaCarrier : public Schema::VisitorPhysicalDrive,
                                   public Core::DeviceOperation,
                                   public Core::CapabilityPublisher {
public:
    static constexpr uint32_t MAX_IMAGE_SIZE = 0xFFFF;

    WriteFlashDriveVelaCarrier();

    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // The target and second parameter that name drive d: its low byte in the
    // top byte of the target with bit 16 set, its high byte apart.
    static uint32_t carrierTarget(uint16_t drive) { return (static_cast<uint32_t>(drive & 0xFF) << 24) + 0x00010000u; }
    static uint8_t carrierSecondParameter(uint16_t drive) { return static_cast<uint8_t>(drive >> 8); }
    // The array controller that carries the command: the first array
    // controller at or below the drive's nearest controller; empty when none.
    static Core::DevicePtr carrierController(Core::DevicePtr drive);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
