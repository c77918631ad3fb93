/*
 * Flashes array-controller firmware and drives the OFA validate, initiate and abort commands.
 * visit reads the cmd argument; an absent cmd means a plain flash. While OFA is running it refuses
 * flash, initiate and validate, and while OFA is only delaying or pending it refuses flash and
 * initiate. A plain flash takes its image from a file or from buffer arguments, pauses background
 * activity, frees the collected buffer, and sends the image in SEGMENT_SIZE pieces with
 * collect-buffer commands. It then issues the flash command and resumes activity. Validate and
 * initiate require OFA to be supported and enabled, and turn the controller's reply bits into
 * failure-reason attributes.
 */
#include "storage_library/operations/writeFlashArrayControllerFirmware.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerCommands.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/flashArguments.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/publishArgumentStatus.h"
#include "storage_library/operations/readFirmwareFile.h"
#include "storage_library/schema/arrayControllerFunctions.h"

#include <cstring>
#include <memory>

namespace Operations {

namespace {

// The no-transfer commands carry no data record. CollectBuffer is a set command that carries one
// image segment.
typedef NoTransferControllerCommand<PauseBackgroundActivityTrait> PauseBackgroundActivity;
typedef NoTransferControllerCommand<ResumeBackgroundActivityTrait> ResumeBackgroundActivity;
typedef NoTransferControllerCommand<FreeCollectedBufferTrait> FreeCollectedBuffer;
typedef NoTransferControllerCommand<FlashControllerFirmwareTrait> FlashControllerFirmware;
typedef SetControllerCommand<CollectBufferTrait> CollectBuffer;

// Used as the flash command's parameter in place of 0 when the tofu argument is enabled.
constexpr uint32_t TOFU_TARGET = 2;

// Preparing and tidying commands whose outcome is not looked at.
template <class Command>
void sendIgnoringOutcome(Schema::ArrayController& controller)
{
    Command command;
    (void)command.execute(controller);
}

// The failure reasons of an OFA reply: bit b of byte 1, then of byte 2.
const char* const OFA_FAILURE_REASONS[2][6 + 2] = {
    {ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_NOT_ENABLED, ATTR_VALUE_VALIDATE_FAILURE_REASON_UNSUPPORTED_PHYSICAL_CONFIG,
     ATTR_VALUE_VALIDATE_FAILURE_REASON_UNSUPPORTED_LOGICAL_CONFIG, ATTR_VALUE_VALIDATE_FAILURE_REASON_UNSUPPORTED_FEATURE,
     ATTR_VALUE_VALIDATE_FAILURE_REASON_PROHIBITED_CONTROLLER_STATE,
     ATTR_VALUE_VALIDATE_FAILURE_REASON_UNINTERRUPTIBLE_PROCESS,
     ATTR_VALUE_VALIDATE_FAILURE_REASON_INCOMPATIBLE_HEADER_VERSION,
     ATTR_VALUE_VALIDATE_FAILURE_REASON_COMPONENT_REQUIRES_REBOOT},
    {ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_INCOMPATIBLE, ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_UNDEFINED,
     ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_RUNNING, ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_FAILED_INIT,
     ATTR_VALUE_VALIDATE_FAILURE_REASON_NOT_CAPABLE, ATTR_VALUE_VALIDATE_FAILURE_REASON_INVALID_HEADER, nullptr,
     nullptr},
};

// Both the reply decoding and the enable check publish through this helper, so every reason
// appears under the same validate-failure-reason attribute.
void publishValidateReasons(Core::OperationReturn& result, const Core::AttributeValue::List& reasons)
{
    result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_VALIDATE_FAILURE_REASON, Core::AttributeValue(reasons)),
                                  true);
}

} // namespace

WriteFlashArrayControllerFirmware::WriteFlashArrayControllerFirmware() : Core::DeviceOperation(7) {}

std::string WriteFlashArrayControllerFirmware::nameImpl() const
{
    return OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE;
}

Common::shared_ptr<Core::Filter> WriteFlashArrayControllerFirmware::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashArrayControllerFirmwareFilter());
}

// Packs the two 16-bit values byte by byte: count high, number high, count low, number low. For
// example, number 3 of count 300 (0x012C) gives 0x01002C03.
uint32_t WriteFlashArrayControllerFirmware::segmentParameter(uint16_t number, uint16_t count)
{
    return (static_cast<uint32_t>(count >> 8) << 24) | (static_cast<uint32_t>(number >> 8) << 16) |
           (static_cast<uint32_t>(count & 0xFF) << 8) | static_cast<uint32_t>(number & 0xFF);
}

// The result of Common::toInt is cast to 32 bits unsigned and capped at 0xFFFF. For example,
// "70000" gives 65535, and a negative value wraps to a large unsigned number and so also gives
// 65535.
uint16_t WriteFlashArrayControllerFirmware::clampInitiateDelay(const std::string& text)
{
    const uint32_t value = static_cast<uint32_t>(Common::toInt(text));
    return value < 0xFFFF ? static_cast<uint16_t>(value) : static_cast<uint16_t>(0xFFFF);
}

void WriteFlashArrayControllerFirmware::publishOFAValidateResult(Core::OperationReturn& result,
                                                                 const unsigned char* reply)
{
    // A zero first byte publishes nothing. Otherwise the bits of bytes 1 and 2 are looked up in
    // OFA_FAILURE_REASONS.
    if (reply[0] == 0) {
        return;
    }
    Core::AttributeValue::List reasons;
    for (int byte = 0; byte < 2; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            const char* reason = OFA_FAILURE_REASONS[byte][bit];
            // The two null slots in row 1 make those bits of byte 2 add no reason. For example,
            // byte 1 = 0x05 adds entries 0 and 2 of row 0.
            if (reason != nullptr && (reply[1 + byte] & (1u << bit)) != 0) {
                reasons.push_back(Core::AttributeValue(reason));
            }
        }
    }
    publishValidateReasons(result, reasons);
}

Core::OperationReturn WriteFlashArrayControllerFirmware::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const Core::DevicePtr self = controller.GetSharedSelf();
    const bool running = Schema::IsOFARunning(self);
    const bool delayingOrPending = Schema::IsOFAInitiateDelayingOrPending(self);
    const std::string command = hasArgument(ATTR_NAME_CMD) ? getArgumentString(ATTR_NAME_CMD) : std::string();
    const bool flashOrInitiate =
        command.empty() || command == ATTR_VALUE_CMD_SIMPLE_FLASH || command == ATTR_VALUE_CMD_OFA_INITIATE;

    // OFA running blocks flash, initiate and validate. OFA only delaying or pending blocks flash
    // and initiate but lets validate through. Abort is never blocked here.
    if ((running || delayingOrPending) &&
        (flashOrInitiate || (command == ATTR_VALUE_CMD_OFA_VALIDATE && running))) {
        result = Core::OperationReturn(ATTR_VALUE_STATUS_FAILED);
        result.setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON, ATTR_VALUE_OPERATION_FAILURE_REASON_OFA_RUNNING));
        return result;
    }

    // A cmd value that matches none of the four leaves result as the initial success, with no
    // command sent.
    if (command.empty() || command == ATTR_VALUE_CMD_SIMPLE_FLASH) {
        simpleFlash(controller, result);
    } else if (command == ATTR_VALUE_CMD_OFA_VALIDATE) {
        validateOFA(controller, result);
    } else if (command == ATTR_VALUE_CMD_OFA_INITIATE) {
        initiateOFA(controller, result);
    } else if (command == ATTR_VALUE_CMD_OFA_ABORT) {
        abortOFA(controller, result);
    }
    return result;
}

bool WriteFlashArrayControllerFirmware::tofuRequested() const
{
    return argumentEquals(ATTR_NAME_TOFU, ATTR_VALUE_TOFU_ENABLE);
}

void WriteFlashArrayControllerFirmware::transferAndFlash(Schema::ArrayController& controller,
                                                         const unsigned char* image, uint32_t size, bool bufferForm,
                                                         Core::OperationReturn& result)
{
    // The count rounds up in 64 bits, so a size near 4 GiB cannot overflow the addition. The
    // 16-bit cast relies on callers having limited size to MAX_IMAGE_SIZE.
    const uint16_t count = static_cast<uint16_t>((static_cast<uint64_t>(size) + SEGMENT_SIZE - 1) / SEGMENT_SIZE);
    uint32_t offset = 0;
    // Segments are numbered from 1. The offset test also ends the loop once the whole image has
    // been copied.
    for (uint32_t number = 1; number <= count && offset < size; ++number) {
        const uint32_t length = size - offset < SEGMENT_SIZE ? size - offset : SEGMENT_SIZE;
        // Each segment gets a record of exactly its length, so the last one may be shorter than
        // SEGMENT_SIZE.
        Common::copy_ptr<CollectBufferTrait::Record> segment = Common::copy_ptr<CollectBufferTrait::Record>::raw(length);
        std::memcpy(segment.bytes(), image + offset, length);
        CollectBuffer collect(segmentParameter(static_cast<uint16_t>(number), count), 0, segment);
        executeCommandAndPublishStatus(collect, controller, result);
        if (bufferForm) {
            Common::Trace().printf(Common::TRACE_FLASH, "Firmware segment (%u B) %u/%u %s", length, number,
                                   static_cast<unsigned>(count),
                                   result.isSuccess() ? "transferred" : "failed to transfer");
        }
        offset += length;
        // A failed segment returns before the flash command. The trace line above is written only
        // for buffer-sourced images.
        if (!result.isSuccess()) {
            return;
        }
    }
    const bool tofu = tofuRequested();
    // With tofu, the parameter is TOFU_TARGET; otherwise it is 0. Only a buffer-sourced flash
    // without tofu gets FLASH_TIMEOUT_SECONDS as its timeout.
    FlashControllerFirmware flash(tofu ? TOFU_TARGET : 0);
    if (bufferForm && !tofu) {
        flash.setTimeout(FLASH_TIMEOUT_SECONDS);
    }
    executeCommandAndPublishStatus(flash, controller, result);
}

void WriteFlashArrayControllerFirmware::simpleFlash(Schema::ArrayController& controller, Core::OperationReturn& result)
{
    // Buffer arguments win when both address and size are present. With only one of them, the file
    // path below is used.
    if (hasArgument(ATTR_NAME_BUFFER_ADDRESS) && hasArgument(ATTR_NAME_BUFFER_SIZE)) {
        result = simpleFlashFromBuffer(controller);
        return;
    }
    if (!hasArgument(ATTR_NAME_FIRMWARE_FILE_NAME)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_FIRMWARE_FILE_NAME, result);
        return;
    }
    uint32_t size = 0;
    unsigned char* data = nullptr;
    readFirmwareFile(getArgumentString(ATTR_NAME_FIRMWARE_FILE_NAME), size, data, result);
    // From here unique_ptr owns the image, so every return below frees it.
    const std::unique_ptr<unsigned char[]> image(data);
    // A read failure returns with the status readFirmwareFile published. An empty file returns
    // success with nothing sent to the controller.
    if (!result.isSuccess() || size == 0) {
        return;
    }
    // An image whose segments the 16-bit fields cannot number is refused
    // before anything reaches the controller.
    if (size > MAX_IMAGE_SIZE) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_FIRMWARE_FILE_NAME, result);
        return;
    }
    // The collected buffer is freed again and background activity resumed after the transfer, even
    // when a segment or the flash failed.
    sendIgnoringOutcome<PauseBackgroundActivity>(controller);
    sendIgnoringOutcome<FreeCollectedBuffer>(controller);
    transferAndFlash(controller, image.get(), size, false, result);
    sendIgnoringOutcome<FreeCollectedBuffer>(controller);
    sendIgnoringOutcome<ResumeBackgroundActivity>(controller);
}

Core::OperationReturn WriteFlashArrayControllerFirmware::simpleFlashFromBuffer(Schema::ArrayController& controller)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // A size of 0, or one whose segments the 16-bit fields cannot number, is
    // refused before any command.
    const unsigned char* image = nullptr;
    uint32_t size = 0;
    // readBufferArguments checks the address and size against MAX_IMAGE_SIZE and publishes its own
    // status when it refuses.
    if (!readBufferArguments(*this, MAX_IMAGE_SIZE, image, size, result)) {
        return result;
    }
    sendIgnoringOutcome<PauseBackgroundActivity>(controller);
    sendIgnoringOutcome<FreeCollectedBuffer>(controller);
    transferAndFlash(controller, image, size, true, result);
    sendIgnoringOutcome<ResumeBackgroundActivity>(controller);
    return result;
}

bool WriteFlashArrayControllerFirmware::checkOFAEnabled(Schema::ArrayController& controller,
                                                        Core::OperationReturn& result)
{
    // Not-supported is reported before not-enabled, and only one reason is ever published.
    const char* reason = nullptr;
    if (!controller.isAttributeTrue(ATTR_NAME_CONTROLLER_OFA_SUPPORTED)) {
        reason = ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_NOT_SUPPORTED;
    } else if (!controller.isAttributeTrue(ATTR_NAME_CONTROLLER_OFA_ENABLED)) {
        reason = ATTR_VALUE_VALIDATE_FAILURE_REASON_DRIVER_NOT_LOADED;
    } else {
        return true;
    }
    Core::AttributeValue::List reasons;
    reasons.push_back(Core::AttributeValue(reason));
    publishValidateReasons(result, reasons);
    return false;
}

void WriteFlashArrayControllerFirmware::validateOFA(Schema::ArrayController& controller, Core::OperationReturn& result)
{
    if (!checkOFAEnabled(controller, result)) {
        return;
    }
    SenseOFAValidate validate;
    executeCommandAndPublishStatus(validate, controller, result);
    if (result.isSuccess()) {
        // The reply is copied into a zeroed fixed-size buffer, limited to that size. A short reply
        // leaves the remaining bytes zero for publishOFAValidateResult.
        unsigned char reply[OFA_RECORD_SIZE] = {};
        std::memcpy(reply, validate.getBuffer().bytes(), std::min<std::size_t>(validate.replyLength(), sizeof(reply)));
        publishOFAValidateResult(result, reply);
    }
}

void WriteFlashArrayControllerFirmware::initiateOFA(Schema::ArrayController& controller, Core::OperationReturn& result)
{
    if (!checkOFAEnabled(controller, result)) {
        return;
    }
    // The delay is 0 when absent and clamped to 16 bits otherwise. It is stored little-endian in
    // the first two record bytes; for example, 300 gives 0x2C then 0x01.
    const uint16_t delay =
        hasArgument(ATTR_NAME_OFA_INITIATE_DELAY) ? clampInitiateDelay(getArgumentString(ATTR_NAME_OFA_INITIATE_DELAY)) : 0;
    SetOFAInitiate initiate;
    unsigned char* record = initiate.getBuffer().bytes();
    // The record is zeroed first, so every field other than the delay is sent as 0.
    std::memset(record, 0, initiate.getBuffer().byteSize());
    record[0] = static_cast<unsigned char>(delay & 0xFF);
    record[1] = static_cast<unsigned char>(delay >> 8);
    executeCommandAndPublishStatus(initiate, controller, result);
    if (result.isSuccess()) {
        // The controller's reply has replaced the record in the buffer.
        unsigned char reply[OFA_RECORD_SIZE] = {};
        std::memcpy(reply, initiate.getBuffer().bytes(), std::min<std::size_t>(initiate.replyLength(), sizeof(reply)));
        publishOFAValidateResult(result, reply);
    }
}

void WriteFlashArrayControllerFirmware::abortOFA(Schema::ArrayController& controller, Core::OperationReturn& result)
{
    SetOFAAbort abort;
    // Abort sends an all-zero record and, unlike validate and initiate, skips the
    // supported-and-enabled check.
    std::memset(abort.getBuffer().bytes(), 0, abort.getBuffer().byteSize());
    executeCommandAndPublishStatus(abort, controller, result);
}

Common::shared_ptr<Core::Capability> WriteFlashArrayControllerFirmware::capabilityImpl(Core::DevicePtr device)
{
    const bool running = Schema::IsOFARunning(device);
    const bool delayingOrPending = Schema::IsOFAInitiateDelayingOrPending(device);
    Common::shared_ptr<Core::Capability> root(new Core::Capability());

    Common::shared_ptr<Core::Capability> file =
        capabilityClass(ATTR_NAME_FIRMWARE_FILE_NAME, ATTR_VALUE_INSTANCE_TYPE_FILE, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    file->addChild(capabilityInstance("", true));

    Common::shared_ptr<Core::Capability> size =
        capabilityClass(ATTR_NAME_BUFFER_SIZE, ATTR_VALUE_INSTANCE_TYPE_NUMERIC, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    // The buffer size offers a maximum of 0xFFFFFFFF and an instance "0".
    size->setAttribute(Core::AttributePair(ATTR_NAME_MAXIMUM_VALUE, Common::toString(0xFFFFFFFFull)));
    size->addChild(capabilityInstance("0"));

    Common::shared_ptr<Core::Capability> address =
        capabilityClass(ATTR_NAME_BUFFER_ADDRESS, ATTR_VALUE_INSTANCE_TYPE_NUMERIC, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    // Size is nested under the address instance, so a buffer size is advertised only together with
    // an address.
    Common::shared_ptr<Core::Capability> addressZero = capabilityInstance("0");
    addressZero->addChild(size);
    address->addChild(addressZero);

    Common::shared_ptr<Core::Capability> delay =
        capabilityClass(ATTR_NAME_OFA_INITIATE_DELAY, ATTR_VALUE_INSTANCE_TYPE_BLOCK, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    delay->setAttribute(Core::AttributePair(ATTR_NAME_MINIMUM_VALUE, Core::AttributeValue(0)));
    delay->setAttribute(Core::AttributePair(ATTR_NAME_MAXIMUM_VALUE, Core::AttributeValue(65535)));
    delay->addChild(capabilityInstance(Core::AttributeValue(0), true));

    // The same address and file objects are children of the simple-flash instance and, when OFA is
    // not running, of the root as well.
    Common::shared_ptr<Core::Capability> simpleFlash = capabilityInstance(ATTR_VALUE_CMD_SIMPLE_FLASH, true);
    simpleFlash->addChild(file);
    simpleFlash->addChild(address);
    Common::shared_ptr<Core::Capability> initiate = capabilityInstance(ATTR_VALUE_CMD_OFA_INITIATE);
    initiate->addChild(delay);

    if (!running) {
        root->addChild(address);
        root->addChild(file);
    }
    // The tofu class appears only for that firmware family when the device also reports tofu
    // support.
    if (device->attributeEquals(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QLM_GUVELK) &&
        device->attributeEquals(ATTR_NAME_IS_TOFU_SUPPORTED, ATTR_VALUE_IS_TOFU_SUPPORTED_TRUE)) {
        Common::shared_ptr<Core::Capability> tofu =
            capabilityClass(ATTR_NAME_TOFU, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
        tofu->addChild(capabilityInstance(ATTR_VALUE_TOFU_ENABLE));
        tofu->addChild(capabilityInstance(ATTR_VALUE_TOFU_DISABLE, true, true));
        root->addChild(tofu);
    }

    Common::shared_ptr<Core::Capability> cmd =
        capabilityClass(ATTR_NAME_CMD, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // With OFA supported and enabled: abort is offered only while delaying or pending, validate
    // unless running, and flash and initiate only when neither. Otherwise only simple flash is
    // offered.
    if (device->isAttributeTrue(ATTR_NAME_CONTROLLER_OFA_SUPPORTED) &&
        device->isAttributeTrue(ATTR_NAME_CONTROLLER_OFA_ENABLED)) {
        if (delayingOrPending) {
            cmd->addChild(capabilityInstance(ATTR_VALUE_CMD_OFA_ABORT));
        }
        if (!running) {
            cmd->addChild(capabilityInstance(ATTR_VALUE_CMD_OFA_VALIDATE));
        }
        if (!running && !delayingOrPending) {
            cmd->addChild(simpleFlash);
            cmd->addChild(initiate);
        }
    } else {
        cmd->addChild(simpleFlash);
    }
    root->addChild(cmd);
    return root;
}

Core::FilterReturn WriteFlashArrayControllerFirmwareFilter::filterImpl(Core::DevicePtr device)
{
    Core::FilterReturn verdict;
    // Non-controllers are not applicable, and a controller with encryption-locked firmware is
    // refused with that reason. Otherwise the default verdict stands.
    if (!device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE);
    } else if (device->attributeEquals(ATTR_NAME_ENCRYPTION_FW_LOCKED, ATTR_VALUE_ENCRYPTION_FW_LOCKED_TRUE)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_ENCRYPTION_FW_LOCKED);
    }
    return verdict;
}

} // namespace Operations
