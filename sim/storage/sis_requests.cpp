#include "sim/storage/sis_requests.h"

#include "sim/storage/csmi_requests.h"

#include <algorithm>

namespace sim::storage {

namespace {

// The command block follows the SRB_IO_CONTROL header.
constexpr size_t kSrb = kSrbIoControlSize;
constexpr size_t kSense = 116;
constexpr uint8_t kSrbSuccess = 0x01;
constexpr uint8_t kSrbError = 0x04;
constexpr uint8_t kSrbNoDevice = 0x08;
constexpr uint8_t kSrbAutosenseValid = 0x80;
constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kInvalidField = 0x24;
constexpr uint8_t kLunNotSupported = 0x25;
constexpr size_t kSspData = 368;
constexpr size_t kSmpMax = 1016;

IoResult ScsiRequest(ControllerModel& controller, wire::Bytes b, uint32_t outLength, const IoContext& context)
{
    if (b.size() < kSense || b.Le16(kSrb) != 88) return {kErrorInvalidParameter, 0, 0};
    const uint8_t cdbLength = b.U8(kSrb + 10);
    const uint8_t senseLength = b.U8(kSrb + 11);
    const uint32_t flags = b.Le32(kSrb + 12);
    const uint32_t length = b.Le32(kSrb + 16);
    const size_t dataOffset = (kSense + senseLength + 7) / 8 * 8;
    if (cdbLength == 0 || cdbLength > 16 || (length != 0 && !b.Fits(dataOffset, length))) {
        return {kErrorInvalidParameter, 0, 0};
    }
    ScsiExchange x;
    x.ioctl = 0x4D008;
    x.cdb = b.Sub(100, cdbLength);
    const bool in = (flags & 0x40) != 0;
    const bool out = (flags & 0x80) != 0;
    x.direction = in && out ? Direction::Both : in ? Direction::In : out ? Direction::Out : Direction::None;
    if (length != 0) x.data = b.Sub(dataOffset, length);
    // The controller is path 0, target 0, LUN 0 of its own bus.
    if (b.U8(kSrb + 5) != 0 || b.U8(kSrb + 6) != 0 || b.U8(kSrb + 7) != 0) {
        b.SetU8(kSrb + 3, kSrbNoDevice);
        return {0, outLength, 0};
    }
    controller.Scsi(x, context.nowMs);
    if (LateInReply(x)) {
        // The driver gave up on the command once the request's time-out had
        // passed: its request block says so, with nothing transferred.
        b.SetU8(kSrb + 3, x.lateSrbStatus);
        b.SetU8(kSrb + 4, 0);
        b.SetLe32(kSrb + 16, 0);
        b.SetU8(kSrb + 11, 0);
        return {0, outLength, static_cast<uint32_t>(RequestTimeoutMs())};
    }
    if (x.ioError != 0) return {x.ioError, 0, x.delayMs};
    b.SetU8(kSrb + 4, x.status);
    // A command the controller did not complete fails its SRB, without sense.
    const uint8_t srbStatus = x.srbStatus != 1       ? x.srbStatus
                              : x.commandStatus != 0 ? kSrbError
                              : x.status == 0        ? kSrbSuccess
                                                     : kSrbError | kSrbAutosenseValid;
    b.SetU8(kSrb + 3, srbStatus);
    b.SetLe32(kSrb + 16, x.direction == Direction::In ? std::min<uint32_t>(x.transferred, length) : length);
    const uint8_t copied = std::min<uint8_t>(senseLength, x.senseLength);
    b.Sub(kSense, senseLength).Zero();
    b.CopyIn(kSense, x.sense.data(), copied);
    b.SetU8(kSrb + 11, copied);
    return {0, outLength, x.delayMs};
}

void WrappedSsp(ControllerModel& controller, ScsiExchange& outer, wire::Bytes c)
{
    if (c.size() < kSspData) {
        outer.CheckCondition(kIllegalRequest, kInvalidField, 0);
        return;
    }
    LunAddress lun{};
    for (size_t i = 0; i < lun.size(); ++i) lun[i] = c.U8(40 + i);
    DeviceModel* target = controller.Resolve(lun);
    const uint8_t cdbLength = c.U8(48);
    const uint32_t length = c.Le32(96);
    if (target == nullptr || target == &controller) {
        outer.CheckCondition(kIllegalRequest, kLunNotSupported, 0);
        return;
    }
    if (cdbLength == 0 || cdbLength > 16 || !c.Fits(kSspData, length)) {
        outer.CheckCondition(kIllegalRequest, kInvalidField, 0);
        return;
    }
    ScsiExchange x;
    x.ioctl = outer.ioctl;
    x.cdb = c.Sub(52, cdbLength);
    switch (c.Le32(68) & 0x7) {
    case 1: x.direction = Direction::In; break;
    case 2: x.direction = Direction::Out; break;
    case 3: x.direction = Direction::Both; break;
    default: x.direction = Direction::None; break;
    }
    if (x.direction != Direction::None) x.data = c.Sub(kSspData, length);
    target->Scsi(x, outer.nowMs);
    outer.delayMs += x.delayMs;
    if (x.lateInReply) {
        outer.lateInReply = true;
        outer.lateSrbStatus = x.lateSrbStatus;
    }
    if (x.ioError != 0 && x.ioError != kErrorDeviceNotConnected) {
        outer.ioError = x.ioError; // the controller's request fails with it
        return;
    }
    // The device is gone, its SRB failed or the controller did not complete
    // the command: the wrapped request fails.
    if (x.ioError != 0 || x.srbStatus != 1 || x.commandStatus != 0) {
        c.SetLe32(20, 1);
        outer.transferred = static_cast<uint32_t>(c.size());
        return;
    }
    c.SetU8(105, x.status);
    c.SetU8(104, x.senseLength != 0 ? 2 : 0);
    c.SetBe16(106, x.senseLength);
    c.CopyIn(108, x.sense.data(), x.senseLength);
    c.SetLe32(364, x.direction == Direction::Out ? length : std::min<uint32_t>(x.transferred, length));
    c.SetLe32(20, 0);
    outer.transferred = static_cast<uint32_t>(c.size());
}

void WrappedSmp(ControllerModel& controller, ScsiExchange& outer, wire::Bytes c)
{
    if (c.size() < 1076 + kSmpMax || c.Le32(40) > kSmpMax) {
        outer.CheckCondition(kIllegalRequest, kInvalidField, 0);
        return;
    }
    DeviceModel* expander = DeviceBySasAddress(controller.Machine(), controller, c.Be64(32));
    const bool found = expander != nullptr && expander->Node().kind == Kind::Expander;
    IoResult fault;
    uint8_t functionResult = 0;
    if (found) {
        // As a wrapped SSP request: the expander's error fails the
        // controller's request.
        fault = SmpFault(controller.Machine(), *expander, outer.ioctl, outer.nowMs, functionResult);
        outer.delayMs += fault.delayMs;
        if (fault.error != 0 && fault.error != kErrorDeviceNotConnected) {
            outer.ioError = fault.error;
            return;
        }
    }
    // No expander there, or one gone: no connection, and the wrapped
    // request fails.
    if (!found || fault.error != 0) {
        c.SetU8(1064, 1);
        c.SetLe32(20, 1);
        outer.transferred = static_cast<uint32_t>(c.size());
        return;
    }
    const uint32_t bytes =
        AnswerSmp(controller.Machine(), *expander, c.Sub(44, 4 + kSmpMax), c.Sub(1072, 4 + kSmpMax), outer.nowMs);
    if (functionResult != 0) c.SetU8(1072 + 2, functionResult);
    c.SetU8(1064, 0);
    c.SetLe32(1068, 4 + bytes);
    c.SetLe32(20, 0);
    outer.transferred = static_cast<uint32_t>(c.size());
}

// The driver's command block (control code 0x42260): block at 28, command
// u16 at 4 of the block. 703 reports the controller's features (bit 0x10000
// of u32 112: an addressable controller device); 706 its SCSI address (u16
// path, target and LUN at 232, 234 and 236).
IoResult CommandBlock(wire::Bytes b, uint32_t outLength)
{
    constexpr size_t kBlock = 512;
    if (b.size() < kSrb + kBlock || outLength < kSrb + kBlock) {
        return {kErrorInvalidParameter, 0, 0};
    }
    const wire::Bytes block = b.Sub(kSrb, kBlock);
    const uint16_t command = block.Le16(4);
    if (command != 703 && command != 706) {
        b.SetLe32(20, 1);
        return {0, outLength, 0};
    }
    block.Zero();
    if (command == 703) {
        block.SetLe32(112, 0x10000);
    } else {
        // The controller is path 0, target 0, LUN 0 of its own bus.
        block.SetLe16(232, 0);
        block.SetLe16(234, 0);
        block.SetLe16(236, 0);
    }
    b.SetLe32(20, 0);
    return {0, outLength, 0};
}

} // namespace

IoResult AacapiRequest(ControllerModel& controller, wire::Bytes b, uint32_t outLength, const IoContext& context)
{
    switch (b.Le32(16)) {
    case 0x42264:
        return ScsiRequest(controller, b, outLength, context);
    case 0x42260:
        return CommandBlock(b, outLength);
    case 0x4203F: // value request
        b.SetLe32(20, 1);
        return {0, outLength, 0};
    case 0x4203B: // adapter open
    case 0x42033: // adapter information
        b.SetLe32(20, 0);
        return {0, outLength, 0};
    default:
        return {1, 0, 0};
    }
}

void BmicCsmiPassThrough(ControllerModel& controller, ScsiExchange& x)
{
    if (x.Opcode() != 0x27) {
        x.CheckCondition(kIllegalRequest, kInvalidField, 0);
        return;
    }
    switch (x.cdb.U8(5)) {
    case 24: WrappedSsp(controller, x, x.data); break;
    case 23: WrappedSmp(controller, x, x.data); break;
    default: x.CheckCondition(kIllegalRequest, kInvalidField, 0); break;
    }
}

} // namespace sim::storage
