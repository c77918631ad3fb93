// OPERATION_READ_EXPAND_REBUILD_INFO on logical drives, performed on request
// only: reads the drive's status record fresh from the controller (never
// from the read cache) and publishes how far a rebuild or an expansion has
// come, on the drive and in the result. Offered only on logical drives that
// the logical-drive read marked as expanding or rebuilding.
#pragma once

#include "storage_library/commands/bmicDevice.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/logicalDrive.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Operations {

class ReadExpandRebuildInfo : public Schema::VisitorLogicalDrive, public Core::DeviceOperation {
public:
    ReadExpandRebuildInfo();

    // The command's failure, or success with the progress attributes.
    Core::OperationReturn visit(Schema::LogicalDrive& drive) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }

    // The visit's work with the status command sent through the transport.
    static Core::OperationReturn readProgress(Core::Device& drive, BMICDevice& transport);
    // Blocks left of a status reply: the 32-bit count, or the 64-bit one
    // when the 32-bit field is saturated and the 64-bit one was received and
    // is not 0; none when the reply ends before the 32-bit count.
    static std::optional<uint64_t> blocksLeft(Schema::ReplyBytes status);
    // (total - left) / total in percent; none for a total of 0. More blocks
    // left than the total counts as no progress.
    static std::optional<double> percentComplete(uint64_t total, uint64_t left);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
