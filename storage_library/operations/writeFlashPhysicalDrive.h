// OPERATION_WRITE_FLASH_PHYSICAL_DRIVE on a drive behind an array controller
// or a drive the operating system shows directly: a new firmware image from
// the caller's memory, sent by SCSI WRITE BUFFER or by ATA DOWNLOAD
// MICROCODE through the drive's SCSI transport, or, for a directly attached
// NVMe drive, by NVMe firmware download and commit
// (writeFlashPhysicalDriveNvme.cpp).
#pragma once

#include "storage_library/commands/commandStatus.h"
#include "storage_library/commands/scsiDevice.h"
#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"
#include "storage_library/schema/physicalDrive.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Operations {

// The largest data length of one WRITE BUFFER command that the driver of
// the nearest array controller at or above the device takes: 0x3F000 for
// the drivers that cap it, else the 24-bit field's largest value.
uint32_t driverWriteBufferLimit(Core::DevicePtr device);

// How a drive takes a firmware download: the modes it takes whole and in
// segments, the argument that sets the segment size, and the units and
// largest counts of the CDB fields that carry a segment's offset and length.
struct DownloadModes {
    std::initializer_list<uint8_t> whole;
    std::initializer_list<uint8_t> segmented;
    const char* transferSizeArgument;
    uint32_t fieldUnit;
    uint32_t fieldMaximum;
    const char* activationText; // traced before the activation of mode 0xEF
};

// Runs after every download command that was run (a status dump, or nothing).
typedef void (*AfterDownloadCommand)(const SCSIStatus& command);

// The image of the buffer arguments by the mode (0xEF: mode 0x0E in
// segments, then mode 0x0F to activate), through the transport; the first
// failure ends it. Refused with ATTR_VALUE_STATUS_ARGUMENT_INVALID before
// anything is sent: a mode the drive does not take, a segment size of 0 or
// below, and images whose segments the CDB fields cannot carry.
void sendWriteBufferDownload(const Core::DeviceOperation& operation, const DownloadModes& modes, uint8_t mode,
                             uint8_t bufferId, SCSIDevice& transport, Core::OperationReturn& result,
                             AfterDownloadCommand afterEach);
void sendDownloadMicrocode(const Core::DeviceOperation& operation, const DownloadModes& modes, uint8_t subcommand,
                           SCSIDevice& transport, Core::OperationReturn& result);

// Publishes ATTR_VALUE_STATUS_ARGUMENT_MISSING for a buffer argument that is
// absent (address first, then size, the later one naming the argument);
// true when both are given.
bool requireBufferArguments(const Core::DeviceOperation& operation, Core::OperationReturn& result);

// Capability builders shared by the drive flash operations.
Common::shared_ptr<Core::Capability> flashCapabilityClass(const char* name, const char* instanceType,
                                                          const char* range);
Common::shared_ptr<Core::Capability> flashCapabilityInstance(const Core::AttributeValue& value,
                                                             bool isDefault = false, bool isCurrent = false);
// ATTR_NAME_BUFFER_ADDRESS or ATTR_NAME_BUFFER_SIZE (with its maximum when
// one is given): numeric, open, one empty instance.
Common::shared_ptr<Core::Capability> bufferArgumentCapability(const char* name, const std::string& maximum = "",
                                                              const std::string& minimum = "");
// ATTR_NAME_SCSI_WRITE_BUFFER_ID: numeric, open, maximum 255, one instance
// holding 0, marked default and current.
Common::shared_ptr<Core::Capability> writeBufferIdCapability();
// A transfer-size argument: maximum the driver limit, one instance holding
// the default, marked default and current.
Common::shared_ptr<Core::Capability> transferSizeArgumentCapability(const char* name, uint32_t maximum,
                                                                    uint32_t defaultValue);

class WriteFlashPhysicalDrive : public Schema::VisitorPhysicalDrive,
                                public Schema::VisitorNonVelaArrayPhysicalDrive,
                                public Core::DeviceOperation,
                                public Core::CapabilityPublisher {
public:
    static constexpr uint32_t DEFAULT_TRANSFER_SIZE = 0x8000;
    static constexpr uint32_t ATA_MAXIMUM_WHOLE_IMAGE = 130560;
    static constexpr uint32_t NVME_COMMIT_TIMEOUT_SECONDS = 60;
    static constexpr uint8_t NVME_HIGHEST_SLOT = 7;

    WriteFlashPhysicalDrive();

    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    Core::OperationReturn visit(Schema::NonVelaArrayPhysicalDrive& drive) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // The NVMe commit actions, by name and value; unknown names give 0 and
    // unknown values the first name.
    static std::string nvmeCommitActionName(int value);
    static int nvmeCommitActionValue(const std::string& name);
    // The reset an NVMe Firmware Commit completion status asks for; empty
    // for any other status.
    static std::string nvmeResetRequiredFor(uint16_t completionStatus);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    static uint32_t maxWriteBufferTransferSize(Core::DevicePtr drive);
    static Common::shared_ptr<Core::Capability> transferSizeCapability(Core::DevicePtr drive, const char* name);
    Common::shared_ptr<Core::Capability> scsiAtaCapability(Core::DevicePtr drive);
    Core::OperationReturn flashScsiAtaDrive(Core::DevicePtr drive);

    // NVMe branch.
    Common::shared_ptr<Core::Capability> nvmeCapability(Core::DevicePtr drive);
    Core::OperationReturn flashNvmeDrive(Core::DevicePtr drive);
    static int defaultNvmeCommitAction(Core::DevicePtr drive);
    static uint32_t defaultNvmeTransferSize(Core::DevicePtr drive);

    Core::OperationReturn flashAndName(Core::Device& drive, bool nvme);
};

// Refuses devices that are neither drive type, and drives behind a
// controller that is not OK or runs an online firmware activation.
class WriteFlashPhysicalDriveFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

// Refusals of a drive behind an array controller: the controller's status
// and its online firmware activation.
Core::FilterReturn filterDriveBehindController(Core::DevicePtr device);

} // namespace Operations
