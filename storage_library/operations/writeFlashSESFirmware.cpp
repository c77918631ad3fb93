/*
 * Flashes one SEP by SCSI WRITE BUFFER from the caller's memory. visit checks the arguments;
 * listedMode and readDownload validate the mode, image and transfer size; send issues the mode's
 * commands; waitForSEP then waits for a SEP behind an array controller to answer again. Mode 0xEF
 * runs as a 0x0E download followed by a 0x0F activation once the download succeeds. Mode 0x0F
 * alone sends no data and reads no buffer. The filter and capabilityImpl decide which SEPs are
 * offered and which arguments each mode takes.
 */
#include "storage_library/operations/writeFlashSESFirmware.h"

#include "storage_library/commands/firmwareSegments.h"
#include "storage_library/commands/scsiWriteBuffer.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/timing.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/bufferArguments.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/publishArgumentStatus.h"
#include "storage_library/operations/sepFlashWorkers.h"
#include "storage_library/operations/writeFlashPhysicalDrive.h"
#include "storage_library/operations/writeFlashSEPFirmware.h"

#include <cstdint>

namespace Operations {

namespace {

// WRITE BUFFER modes the operation takes (0xEF: 0x0E, then 0x0F).
constexpr uint8_t kVendorSpecific = 0x01;
constexpr uint8_t kDownloadSaveActivate = 0x05;
constexpr uint8_t kDownloadOffsetsSaveActivate = 0x07;
constexpr uint8_t kDownloadOffsetsDeferred = 0x0E;
constexpr uint8_t kActivateDeferred = 0x0F;
constexpr uint8_t kDownloadThenActivate = 0xEF;
// capabilityImpl publishes the mode instances in this order, and listedMode accepts exactly these
// six values.
constexpr uint8_t kModes[] = {kVendorSpecific,          kDownloadSaveActivate, kDownloadOffsetsSaveActivate,
                              kDownloadOffsetsDeferred, kDownloadThenActivate, kActivateDeferred};

// Linear scan of kModes. A mode outside the six makes visit return
// ATTR_VALUE_STATUS_ARGUMENT_INVALID before any buffer is read.
bool listedMode(uint8_t mode)
{
    for (const uint8_t listed : kModes) {
        if (listed == mode) {
            return true;
        }
    }
    return false;
}

// Modes whose image goes out in segments of the transfer size.
bool segmented(uint8_t mode)
{
    // Mode 0x05 is absent here, so its whole image must fit one command of at most
    // SCSIWriteBuffer::MAX_FIELD bytes; 0x0F sends no image at all.
    return mode == kVendorSpecific || mode == kDownloadOffsetsSaveActivate || mode == kDownloadOffsetsDeferred ||
           mode == kDownloadThenActivate;
}

// The image and the transfer size the mode needs, checked before anything
// is sent: whole decimal buffer texts, a transfer size above 0, and
// segments whose offsets and lengths the 24-bit CDB fields carry. A refusal
// is published as ATTR_VALUE_STATUS_ARGUMENT_INVALID naming the argument.
bool readDownload(const Core::DeviceOperation& operation, uint8_t mode, CallerBuffer& buffer, uint32_t& transfer,
                  Core::OperationReturn& result)
{
    // Set first so that every path, including the early return for 0x0F, leaves a defined value of
    // 4096.
    transfer = WriteFlashSESFirmware::DEFAULT_TRANSFER_SIZE;
    if (mode == kActivateDeferred) {
        return true;
    }
    // The transfer size argument is read only for segmented modes; for 0x05 it is ignored and 4096
    // stays. A text read as 0 or as a negative value is refused.
    if (segmented(mode) && operation.hasArgument(ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE)) {
        const int requested = Common::toInt(operation.getArgumentString(ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE));
        if (requested <= 0) {
            publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, result);
            return false;
        }
        transfer = static_cast<uint32_t>(requested);
    }
    // UINT32_MAX as the limit leaves the size check to the mode-dependent fit test below.
    if (!readCallerBuffer(operation, UINT32_MAX, buffer, result)) {
        return false;
    }
    // Segmented modes pass the image size, transfer size and field limit to segmentsFit. A
    // whole-image mode sends one command, so its size alone must fit the field.
    const bool fits = segmented(mode) ? FirmwareSegments::segmentsFit(buffer.size, transfer, 1, SCSIWriteBuffer::MAX_FIELD)
                                      : buffer.size <= SCSIWriteBuffer::MAX_FIELD;
    if (!fits) {
        // The refusal names the argument the caller would change: the transfer size for segmented
        // modes, the buffer size otherwise.
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                              segmented(mode) ? ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE : ATTR_NAME_BUFFER_SIZE, result);
        return false;
    }
    return true;
}

// Pings the SEP every 15 seconds for up to 60 seconds; whether it answered.
bool waitForSEP(const SEPIdentity& identity)
{
    // With the 15000 ms interval and the 60-second limit, pings come at 0, 15, 30, 45 and 60
    // seconds. After each failed ping remaining drops to 45, 30, 15 and then 0, and the fifth
    // failure returns false without sleeping again.
    Common::Trace().printf(Common::TRACE_FLASH, "Waiting for device (max %d seconds)",
                           WriteFlashSESFirmware::PING_LIMIT_SECONDS);
    int remaining = WriteFlashSESFirmware::PING_LIMIT_SECONDS;
    while (!identity.ping()) {
        if (remaining <= 0) {
            Common::Trace().printf(Common::TRACE_FLASH, "WARNING: Device did not answer ping after 60 seconds!");
            return false;
        }
        Common::sleepMilliseconds(WriteFlashSESFirmware::PING_INTERVAL_MS);
        remaining -= static_cast<int>(WriteFlashSESFirmware::PING_INTERVAL_MS / 1000);
    }
    return true;
}

} // namespace

WriteFlashSESFirmware::WriteFlashSESFirmware() : Core::DeviceOperation(7) {}

std::string WriteFlashSESFirmware::nameImpl() const
{
    return OPERATION_WRITE_FLASH_SES_FIRMWARE;
}

Common::shared_ptr<Core::Filter> WriteFlashSESFirmware::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashSESFirmwareFilter());
}

// The verdict of filterSEPFlashController stands unless it is available and the parent is not a
// host bus adapter, which includes finding no parent. In that case the first array controller at
// or below the parent must pass SEP downloads on, or the verdict becomes
// REQUIRE_CONTROLLER_FIRMWARE_UPGRADE.
Core::FilterReturn WriteFlashSESFirmwareFilter::filterImpl(Core::DevicePtr device)
{
    const Core::DevicePtr parent = findParentController(device);
    Core::FilterReturn verdict = filterSEPFlashController(device, parent);
    const bool isHba = parent && parent->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA);
    if (verdict.isAvailable() && !isHba && !controllerPassesSEPFlash(parent)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE);
    }
    return verdict;
}

// The driver's WRITE BUFFER limit for this SEP caps both the advertised transfer size and the
// mode-0x05 image size.
uint32_t WriteFlashSESFirmware::maxWriteBufferTransferSize(Core::DevicePtr sep)
{
    return driverWriteBufferLimit(sep);
}

Common::shared_ptr<Core::Capability> WriteFlashSESFirmware::transferSizeCapability(Core::DevicePtr sep)
{
    return transferSizeArgumentCapability(ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, maxWriteBufferTransferSize(sep),
                                          DEFAULT_TRANSFER_SIZE);
}

// Publishes the buffer id argument, then one instance per mode in kModes order. Segmented modes
// take a transfer size, the address and a buffer size up to 0xFFFFFFFF. Mode 0x05 takes the
// address and a buffer size capped at the driver limit. Mode 0x0F takes no arguments.
Common::shared_ptr<Core::Capability> WriteFlashSESFirmware::capabilityImpl(Core::DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    // One address argument, attached below every mode that sends data.
    const Common::shared_ptr<Core::Capability> address = bufferArgumentCapability(ATTR_NAME_BUFFER_ADDRESS);

    root->addChild(writeBufferIdCapability());

    Common::shared_ptr<Core::Capability> modes = flashCapabilityClass(
        ATTR_NAME_SCSI_WRITE_BUFFER_MODE, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    for (const uint8_t mode : kModes) {
        Common::shared_ptr<Core::Capability> instance =
            flashCapabilityInstance(Core::AttributeValue(static_cast<unsigned char>(mode)));
        if (segmented(mode)) {
            instance->addChild(transferSizeCapability(device));
            instance->addChild(address);
            instance->addChild(bufferArgumentCapability(ATTR_NAME_BUFFER_SIZE, std::to_string(0xFFFFFFFFu)));
        } else if (mode == kDownloadSaveActivate) {
            instance->addChild(address);
            instance->addChild(
                bufferArgumentCapability(ATTR_NAME_BUFFER_SIZE, std::to_string(maxWriteBufferTransferSize(device))));
        }
        modes->addChild(instance);
    }
    root->addChild(modes);
    return root;
}

// Recurses at most once: the 0xEF branch calls send with 0x0F, which returns from the first
// branch.
void WriteFlashSESFirmware::send(Schema::SEP& sep, uint8_t mode, const unsigned char* image, uint32_t size,
                                 uint32_t transfer, uint8_t bufferId, Core::OperationReturn& result) const
{
    if (mode == kActivateDeferred) {
        FlashSESFirmware activation(kActivateDeferred, nullptr, 0, 0, 0);
        executeCommandAndPublishStatus(activation, static_cast<SCSIDevice&>(sep), result);
        return;
    }
    // 0xEF downloads as 0x0E; every other mode is sent under its own number. For 0xEF the
    // download's status decides whether the activation follows.
    FlashSESFirmware download(mode == kDownloadThenActivate ? kDownloadOffsetsDeferred : mode, image, size, transfer,
                              bufferId);
    executeCommandAndPublishStatus(download, static_cast<SCSIDevice&>(sep), result);
    if (mode != kDownloadThenActivate) {
        return;
    }
    // On a flash error of the 0xEF download, the sense information is attached as
    // ATTR_NAME_ADDITIONAL_STATUS. The activation below goes out only while the result is still a
    // success.
    if (result.attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR)) {
        result.setAttribute(Core::AttributePair(
            ATTR_NAME_ADDITIONAL_STATUS, Common::toString(static_cast<unsigned long long>(download.getSenseInformation()))));
        Common::Trace().printf(Common::TRACE_FLASH, "ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR");
    }
    if (result.isSuccess()) {
        send(sep, kActivateDeferred, nullptr, 0, 0, 0, result);
    }
}

Core::OperationReturn WriteFlashSESFirmware::visit(Schema::SEP& sep)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const uint8_t mode = Common::toUnsignedChar(getArgumentString(ATTR_NAME_SCSI_WRITE_BUFFER_MODE));
    // 0x0F needs only the mode; every other mode also needs the buffer address and size. A missing
    // argument makes the result unsuccessful, and visit returns before sending.
    if (mode == kActivateDeferred) {
        publishMissingArguments(*this, {ATTR_NAME_SCSI_WRITE_BUFFER_MODE}, result);
    } else {
        publishMissingArguments(*this, {ATTR_NAME_SCSI_WRITE_BUFFER_MODE, ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_BUFFER_SIZE},
                                result);
    }
    const Core::DevicePtr self = sep.GetSharedSelf();
    // Recorded before anything is sent: behind an array controller the SEP
    // is found again by it after the flash.
    const SEPIdentity identity(self);
    if (!result.isSuccess()) {
        return result;
    }
    const uint8_t bufferId = hasArgument(ATTR_NAME_SCSI_WRITE_BUFFER_ID)
                                 ? Common::toUnsignedChar(getArgumentString(ATTR_NAME_SCSI_WRITE_BUFFER_ID))
                                 : 0;
    // Used only for the trace; readDownload decides the transfer size actually sent.
    const int tracedTransfer = hasArgument(ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE)
                                   ? Common::toInt(getArgumentString(ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE))
                                   : static_cast<int>(DEFAULT_TRANSFER_SIZE);
    Common::Trace().printf(Common::TRACE_FLASH, "Flash started SCSI WRITE BUFFER - mode:0x%02X,ts:%d", mode,
                           tracedTransfer);
    CallerBuffer buffer;
    uint32_t transfer = DEFAULT_TRANSFER_SIZE;
    // An unlisted mode is refused without naming an argument, and nothing is read or sent.
    // readDownload publishes its own refusals into result.
    if (!listedMode(mode)) {
        result = Core::OperationReturn(ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    } else if (readDownload(*this, mode, buffer, transfer, result)) {
        send(sep, mode, buffer.data, buffer.size, transfer, bufferId, result);
        // A SEP that does not answer again after its flash is not a success.
        if (result.isSuccess() && identity.behindArrayController() && !waitForSEP(identity)) {
            // The send status is replaced by a failure with SEP_NOT_RECOVERED. A SEP behind a host
            // bus adapter is not waited for.
            result = Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
            result.setAttribute(Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON,
                                                    ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_RECOVERED));
        }
    }
    Common::Trace().printf(Common::TRACE_FLASH, "%s", result.isSuccess() ? "Flash succeeded" : "Flash failed");
    result.setAttributeIfNotEmpty(
        Core::AttributePair(ATTR_NAME_UNIQUE_ID, Core::AttributeValue(sep.getAttributeString(ATTR_NAME_UNIQUE_ID))));
    return result;
}

} // namespace Operations
