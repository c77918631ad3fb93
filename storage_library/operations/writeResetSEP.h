// OPERATION_WRITE_RESET_SEP: makes a SEP activate the firmware that was
// downloaded to it beforehand (WRITE BUFFER mode 0Fh without data), the
// second step of the SEPs that download with mode 0Eh. Offered only for SEP
// products that flash that way, and, behind an array controller, only when
// the controller runs firmware recent enough to let the SEP reset.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/sep.h"

#include <string>

namespace Operations {

class WriteResetSEP : public Schema::VisitorSEP, public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    WriteResetSEP();

    // A command the SEP rejects is a failure with its SCSI details.
    Core::OperationReturn visit(Schema::SEP& sep) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // True when the array controller's name or firmware family, with its
    // firmware version, lets the SEPs behind it be reset.
    static bool controllerFirmwareAllowsSEPReset(const Core::Device& controller);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
