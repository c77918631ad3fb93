// OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE: wraps a drive firmware image
// from the caller's memory into a deferred-update image (PhysicalDriveMuvra),
// writes it to the drive's array controller in 32,768-byte segments (BMIC
// 36h) and marks it pending (BMIC 37h, status 2): the controller updates
// the drive at the next reboot.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/operations/muvra.h"
#include "storage_library/schema/physicalDrive.h"

#include <string>

namespace Operations {

class PhysicalDriveWriteDeferredUpdate : public Schema::VisitorPhysicalDrive,
                                         public Core::DeviceOperation,
                                         public Core::CapabilityPublisher {
public:
    static constexpr uint32_t SEGMENT_SIZE = 32768;
    // Segment number and count travel in 8 bits each.
    static constexpr uint32_t MAXIMUM_SEGMENTS = 255;
    static constexpr uint32_t DEFAULT_TRANSFER_SIZE = 32768;
    static constexpr uint8_t DEFAULT_MODE = 7;
    static constexpr uint32_t STATUS_PENDING = 2;

    // The builder for one drive: its texts come from the drive's attributes,
    // and its program adds the activation and restart around the download.
    class PhysicalDriveMuvra : public Muvra {
    public:
        static constexpr uint16_t ACTIVATION_SLEEP_MS = 10000;
        static constexpr uint16_t SETTLE_SLEEP_MS = 2000;

    protected:
        void buildInstructions(const unsigned char* firmware, uint32_t size, uint8_t mode, bool flag,
                               uint32_t transferSize) override;
        std::string modelText() const override;
        std::string firmwareRevision() const override;
        std::string serialNumber() const override;
        std::string minimumEngineVersion() const override;

    private:
        static constexpr int UNKNOWN_ACTIVATION = -1;
        // No activation instructions: the drive does not answer as an SPC-4
        // (version 6) device, or it is a SATA drive.
        static constexpr int NO_ACTIVATION_STEP = -2;
        // The drive's ACTIVATE MICROCODE value (VPD page 86h), asked of the
        // drive; failures of these inquiries only choose the instructions.
        int activationValue() const;
    };

    PhysicalDriveWriteDeferredUpdate();

    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // Segments of an image of the size: padded to 512 bytes, then cut into
    // 32,768-byte segments.
    static uint64_t segmentCount(uint64_t imageSize);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

// Writes the image's segments to the drive's controller; the first failure
// ends the write.
Core::OperationReturn writeDeferredUpdateSegments(Schema::PhysicalDrive& drive, const Muvra& image);
// Marks the written image pending.
Core::OperationReturn sendDeferredUpdateStatusPending(Schema::PhysicalDrive& drive);

} // namespace Operations
