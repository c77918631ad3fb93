// OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE on an array controller:
// a simple flash of a new firmware image (from the caller's memory or from a
// file; 16 KiB collect-buffer segments, then the flash command, with the
// controller's background activity paused meanwhile), or one step of the
// controller's online firmware activation (validate, initiate, abort),
// chosen by ATTR_NAME_CMD.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/arrayController.h"

#include <cstdint>
#include <string>

namespace Operations {

class WriteFlashArrayControllerFirmware : public Schema::VisitorArrayController,
                                          public Core::DeviceOperation,
                                          public Core::CapabilityPublisher {
public:
    static constexpr uint32_t SEGMENT_SIZE = 0x4000;
    // Segment number and count travel as 16-bit values.
    static constexpr uint32_t MAX_SEGMENTS = 0xFFFF;
    static constexpr uint64_t MAX_IMAGE_SIZE = static_cast<uint64_t>(MAX_SEGMENTS) * SEGMENT_SIZE;
    // Time-out of the flash command of the buffer form without TOFU.
    static constexpr uint32_t FLASH_TIMEOUT_SECONDS = 60;
    static constexpr uint32_t OFA_RECORD_SIZE = 16;

    WriteFlashArrayControllerFirmware();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // The target of collect-buffer segment n of c: bytes 2 to 5 of the CDB
    // carry the count's high byte, the number's high byte, the count's low
    // byte and the number's low byte.
    static uint32_t segmentParameter(uint16_t number, uint16_t count);
    // The OFA initiate delay of an argument text: values at or above 65535,
    // and negative ones, become 65535.
    static uint16_t clampInitiateDelay(const std::string& text);
    // ATTR_NAME_VALIDATE_FAILURE_REASON from a 16-byte OFA reply whose first
    // byte reports a failure; nothing when it reports none.
    static void publishOFAValidateResult(Core::OperationReturn& result, const unsigned char* reply);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    void simpleFlash(Schema::ArrayController& controller, Core::OperationReturn& result);
    Core::OperationReturn simpleFlashFromBuffer(Schema::ArrayController& controller);
    void validateOFA(Schema::ArrayController& controller, Core::OperationReturn& result);
    void initiateOFA(Schema::ArrayController& controller, Core::OperationReturn& result);
    void abortOFA(Schema::ArrayController& controller, Core::OperationReturn& result);
    bool checkOFAEnabled(Schema::ArrayController& controller, Core::OperationReturn& result);
    bool tofuRequested() const;
    // Collect-buffer segments of the image, then the flash command; stops at
    // the first failure. The buffer form traces each segment and gives the
    // flash command without TOFU its own time-out.
    void transferAndFlash(Schema::ArrayController& controller, const unsigned char* image, uint32_t size,
                          bool bufferForm, Core::OperationReturn& result);
};

// Refuses devices that are not array controllers and controllers whose
// firmware is locked by encryption.
class WriteFlashArrayControllerFirmwareFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

} // namespace Operations
