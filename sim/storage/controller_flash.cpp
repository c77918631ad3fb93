/*
 * Keeps the controller's firmware hand-over in one ControllerFlashState reached through the model.
 * A free resets and opens collection. Numbered collect writes then append segments to the buffer.
 * A flash hands the whole buffer to the firmware and empties it. Online activation reads and sets
 * the activation fields of the same state; a successful flash cancels a waiting activation. The
 * boot-strap diagnostic reads or patches the 2048-byte store in that state.
 */
#include "sim/storage/controller_flash.h"

#include "sim/storage/controller_model.h"

#include <algorithm>

namespace sim::storage {

namespace {
using namespace sense;

constexpr uint8_t kCommandSequenceError = 0x2C;

// OFA sub-commands (the target) and the reply's failure bits.
constexpr uint32_t kOfaValidate = 1;
constexpr uint32_t kOfaInitiate = 2;
constexpr uint32_t kOfaInitiateStatus = 3;
constexpr uint32_t kOfaAbort = 4;
constexpr size_t kOfaRecordSize = 16;
constexpr uint8_t kOfaNotCapable = 0x10;       // byte 2 bit 4: nothing to activate
constexpr uint8_t kOfaRunning = 0x04;          // byte 2 bit 2
// Initiate-status codes.
constexpr uint8_t kOfaInitiateDelaying = 251;
constexpr uint8_t kOfaLastAborted = 252;
constexpr uint8_t kOfaNotRunning = 255;

// The I2C device and bus of the boot-strap store.
constexpr uint8_t kI2cDevice = 0xD4;
constexpr uint8_t kI2cBus = 0x01;

// Drops the whole collection and closes it, so after a sequence error the next image needs a fresh
// free before any segment is accepted.
void SequenceError(ControllerFlashState& state, ScsiExchange& x)
{
    state.collecting = false;
    state.collected = 0;
    state.segmentCount = 0;
    state.buffer.clear();
    x.CheckCondition(kIllegalRequest, kCommandSequenceError, 0);
}

bool IsWrite(const ScsiExchange& x)
{
    return x.Opcode() == kBmicWrite;
}
} // namespace

// Also restarts a collection already under way: segments gathered so far are discarded and
// numbering starts again at 1.
void FreeCollectedBuffer(ControllerModel& self, ScsiExchange&)
{
    ControllerFlashState& state = self.FlashState();
    state.buffer.clear();
    state.collected = 0;
    state.segmentCount = 0;
    state.collecting = true;
}

void CollectBuffer(ControllerModel& self, ScsiExchange& x)
{
    ControllerFlashState& state = self.FlashState();
    if (!IsWrite(x) || x.direction != Direction::Out) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // Target bytes: count high, number high, count low, number low.
    const uint32_t target = BmicTarget(x);
    // With count 3 and number 2 the target is 00000302h: count = 0 | 03h = 3, number = 0 | 02h =
    // 2.
    const uint16_t count = static_cast<uint16_t>(((target >> 16) & 0xFF00) | ((target >> 8) & 0xFF));
    const uint16_t number = static_cast<uint16_t>(((target >> 8) & 0xFF00) | (target & 0xFF));
    const size_t length = x.data.size();
    // The first segment sets the count; later ones must repeat it. Duplicate, skipped or
    // past-the-end numbers fail here.
    const bool expected = state.collecting && count != 0 && number == state.collected + 1 && number <= count &&
                          (state.collected == 0 || count == state.segmentCount);
    // Every segment but the last must be exactly 16384 bytes. A 40000-byte image goes as count 3:
    // 16384, 16384 and 7232. An empty segment is refused.
    const bool sized = length > 0 && length <= ControllerFlashState::kSegmentSize &&
                       (number == count || length == ControllerFlashState::kSegmentSize);
    if (!expected || !sized) {
        SequenceError(state, x);
        return;
    }
    state.segmentCount = count;
    state.collected = number;
    state.buffer.insert(state.buffer.end(), x.data.data(), x.data.data() + length);
    // The whole segment is consumed, so the transferred count is its full length.
    x.transferred = static_cast<uint32_t>(length);
}

void FlashControllerFirmware(ControllerModel& self, ScsiExchange& x)
{
    ControllerFlashState& state = self.FlashState();
    // Needs an open collection holding every segment of its count. A flash right after a free,
    // with nothing collected, is a sequence error.
    if (!state.collecting || state.segmentCount == 0 || state.collected != state.segmentCount) {
        SequenceError(state, x);
        return;
    }
    Firmware& firmware = self.FlashFirmware();
    // The controller description's activation setting decides between running the image at once
    // and staging it.
    const ImageInfo info =
        firmware.Accept(state.buffer.data(), state.buffer.size(), firmware.Description().activation);
    // The collected image is used up either way: the next flash collects anew.
    state.collecting = false;
    state.collected = 0;
    state.segmentCount = 0;
    state.buffer.clear();
    if (info.check != ImageCheck::Ok) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0);
        return;
    }
    // A new image replaces what a waiting online activation would have activated, so that wait is
    // cancelled.
    state.activationPending = false;
}

void OnlineFirmwareActivation(ControllerModel& self, ScsiExchange& x)
{
    ControllerFlashState& state = self.FlashState();
    Firmware& firmware = self.FlashFirmware();
    std::array<uint8_t, kOfaRecordSize> reply{};
    const uint32_t subCommand = BmicTarget(x);
    switch (subCommand) {
    case kOfaValidate:
        if (state.activationPending) {
            // Byte 0 set with a failure bit in byte 2. An all-zero record, when none of these
            // cases applies, means activation can proceed.
            reply = {1, 0, kOfaRunning};
        } else if (!firmware.Description().staged) {
            reply = {1, 0, kOfaNotCapable};
        }
        break;
    case kOfaInitiate: {
        // The record (delay, little-endian) comes in; the outcome goes back
        // in the same buffer.
        const uint16_t delay = x.data.Le16(0);
        if (state.activationPending) {
            reply = {1, 0, kOfaRunning};
        } else if (!firmware.Description().staged) {
            reply = {1, 0, kOfaNotCapable};
        } else if (delay == 0) {
            // With no delay the staged image is activated at once, and the status afterwards reads
            // 255, not running.
            firmware.ActivateStaged();
            state.activationOutcome = kOfaNotRunning;
        } else {
            // A nonzero delay only records the wait, with remaining equal to the delay set; the
            // delaying status then reports both.
            state.activationPending = true;
            state.activationDelay = delay;
            state.activationRemaining = delay;
        }
        break;
    }
    case kOfaInitiateStatus: {
        // Byte 0 the status code, 1 the percentage, 2-3 the delay set, 4-5
        // the delay remaining (little-endian).
        wire::Bytes r(reply.data(), reply.size());
        // Priority: a stage set by a test, then a waiting initiate, then the last outcome.
        if (state.activationStage != 0) {
            r.SetU8(0, state.activationStage);
            r.SetU8(1, state.activationPercent);
        } else if (state.activationPending) {
            r.SetU8(0, kOfaInitiateDelaying);
            r.SetLe16(2, state.activationDelay);
            r.SetLe16(4, state.activationRemaining);
        } else {
            r.SetU8(0, state.activationOutcome);
        }
        break;
    }
    case kOfaAbort:
        // Abort must be a write and needs a waiting initiate; otherwise it is a sequence error and
        // the outcome is left unchanged.
        if (!IsWrite(x) || !state.activationPending) {
            x.CheckCondition(kIllegalRequest, kCommandSequenceError, 0);
            return;
        }
        state.activationPending = false;
        state.activationDelay = 0;
        state.activationRemaining = 0;
        state.activationOutcome = kOfaLastAborted;
        // Abort returns without a reply record and consumes at most the 16-byte record size of
        // what was sent.
        x.transferred = static_cast<uint32_t>(std::min(x.data.size(), kOfaRecordSize));
        return;
    default:
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // Clears the host buffer before the reply goes in; for an initiate that buffer still holds the
    // incoming delay record.
    x.data.Zero();
    x.Reply(reply.data(), reply.size(), x.data.size());
}

void BootStrapDiagnostic(ControllerModel& self, ScsiExchange& x)
{
    ControllerFlashState& state = self.FlashState();
    // CDB bytes 8 and 9 must name the boot-strap store's device and bus, for both reads and
    // writes.
    if (x.cdb.U8(8) != kI2cDevice || x.cdb.U8(9) != kI2cBus) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const size_t length = x.data.size();
    if (!IsWrite(x)) {
        if (x.direction != Direction::In || length == 0 || length > ControllerFlashState::kBootStrapSize) {
            x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
            return;
        }
        // A read returns the store from byte 0, with the host's length of 1 to 2048 bytes passed
        // as the limit.
        x.Reply(state.bootStrap.data(), state.bootStrap.size(), length);
        return;
    }
    // Write: offset in bytes 2-3, size in bytes 4-5, both little-endian; the
    // bytes must lie inside the store and arrive whole.
    const size_t offset = x.cdb.U8(2) | (static_cast<size_t>(x.cdb.U8(3)) << 8);
    const size_t size = x.cdb.U8(4) | (static_cast<size_t>(x.cdb.U8(5)) << 8);
    // The size is checked against the room left after the offset, so the sum cannot overflow. With
    // offset 2000, size 48 fits and 49 is refused; data beyond size is ignored.
    if (x.direction != Direction::Out || size == 0 || offset >= ControllerFlashState::kBootStrapSize ||
        size > ControllerFlashState::kBootStrapSize - offset || length < size) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    std::copy(x.data.data(), x.data.data() + size, state.bootStrap.begin() + static_cast<std::ptrdiff_t>(offset));
    x.transferred = static_cast<uint32_t>(size);
}

} // namespace sim::storage
