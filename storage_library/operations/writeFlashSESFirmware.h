// OPERATION_WRITE_FLASH_SES_FIRMWARE on one enclosure processor (SEP): a new
// firmware image from the caller's memory, sent by SCSI WRITE BUFFER with
// the caller's mode, buffer id and transfer size through the SEP's SCSI
// transport. No product table, no background-activity pause and no worker
// threads: the plain counterpart of the SEP firmware flash. After a good
// flash of a SEP behind an array controller it waits up to 60 seconds for
// the SEP to answer again.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/sep.h"

#include <cstdint>
#include <string>

namespace Operations {

class WriteFlashSESFirmware : public Schema::VisitorSEP,
                              public Core::DeviceOperation,
                              public Core::CapabilityPublisher {
public:
    static constexpr uint32_t DEFAULT_TRANSFER_SIZE = 4096;
    static constexpr uint32_t PING_INTERVAL_MS = 15000;
    static constexpr int PING_LIMIT_SECONDS = 60;

    WriteFlashSESFirmware();

    Core::OperationReturn visit(Schema::SEP& sep) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    static uint32_t maxWriteBufferTransferSize(Core::DevicePtr sep);
    static Common::shared_ptr<Core::Capability> transferSizeCapability(Core::DevicePtr sep);
    // The mode's commands; the first failure ends them.
    void send(Schema::SEP& sep, uint8_t mode, const unsigned char* image, uint32_t size, uint32_t transfer,
              uint8_t bufferId, Core::OperationReturn& result) const;
};

// Offers the flash on SEPs behind a CSMI host bus adapter, and on SEPs
// behind an array controller in a good state, without an online firmware
// activation running, whose firmware passes SEP downloads on.
class WriteFlashSESFirmwareFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

} // namespace Operations
