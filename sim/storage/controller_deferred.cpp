/*
 * Serves the controller's deferred-update commands for its SAS and SATA drives, keeping per drive
 * a held update image and a status record in the controller's deferred state. WriteDeferredUpdate
 * gathers an image in numbered segments and keeps it only once its layout and CRCs check out,
 * copying its status block into the record. SetDeferredUpdateStatus arms or cancels the update in
 * the drive's firmware and writes the status into both the record and the image. The sense and
 * read commands return the record and the image. At the next machine event, each pending drive's
 * program is run and the outcome is sealed into the record and image.
 */
#include "sim/storage/controller_deferred.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/firmware_image.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <optional>

namespace sim::storage {

namespace {
using namespace sense;

// Additional sense code for segments, or status changes, that come out of order.
constexpr uint8_t kCommandSequenceError = 0x2C;

// Image layout.
constexpr uint32_t kSignature = 0x436C4272; // "rBlC"
// Image layout: a 48-byte header, a 44-byte status block at 48, then at 92 a request of 112 bytes
// plus 40 per instruction, then the data area.
constexpr size_t kHeaderSize = 48;
constexpr size_t kStatusOffset = 48;
constexpr size_t kStatusSize = 44;
constexpr size_t kRequestOffset = 92;
constexpr size_t kRequestFixedSize = 112;
constexpr size_t kInstructionSize = 40;
// Fields of the status block (offsets in the block and in the record).
constexpr size_t kGlobalStatusField = 4;
// Offset of the status value, the same within the record and within the image's status block.
constexpr size_t kStatusField = 8;
constexpr size_t kUpdateDateField = 20;
constexpr size_t kUpdateTimeField = 24;
constexpr size_t kInstructionField = 32;
constexpr size_t kTargetField = 36;
constexpr size_t kBusField = 37;
constexpr size_t kCamField = 40;
// Instruction records.
constexpr uint8_t kScsiTag = 0x53;
// Tag bytes at offset 0 of an instruction; any other tag fails the checks.
constexpr uint8_t kControllerTag = 0x43;
constexpr uint8_t kSleep = 1;
constexpr uint8_t kBusDeviceReset = 2;
// Bit of the flags at instruction offset 4 that makes a SCSI instruction's data go out to the
// drive.
constexpr uint32_t kDataOut = 0x04; // dwSCSIParameterFlags
// bCamStatus values.
constexpr uint8_t kCamDone = 0x01;
// CAM status for a check condition; kCamNoAnswer marks an I/O error or a missing drive.
constexpr uint8_t kCamError = 0x04;
constexpr uint8_t kCamNoAnswer = 0x0A;

uint16_t DriveNumber(const ScsiExchange& x)
{
    // The low byte comes from CDB byte 2 and the high byte from byte 9; the record later stores
    // them as target and bus.
    return static_cast<uint16_t>(x.cdb.U8(2) | (x.cdb.U8(9) << 8));
}

// A drive of the controller that takes deferred updates, or nothing.
std::optional<ControllerModel::DriveAtIndex> UpdatableDrive(const ControllerModel& self, uint16_t number)
{
    const std::optional<ControllerModel::DriveAtIndex> drive = self.DriveAt(number);
    // Only drives with a live model and of SAS or SATA type take deferred updates; the handlers
    // refuse all others as an invalid CDB field.
    if (!drive || drive->model == nullptr || (drive->type != kTypeSas && drive->type != kTypeSata)) {
        return std::nullopt;
    }
    return drive;
}

bool Crc(const wire::Bytes& image, size_t field, size_t offset, size_t size)
{
    // False as well when the span runs past the image, in which case no CRC is computed.
    return image.Fits(offset, size) && Crc32(image.data() + offset, size) == image.Le32(field);
}

// The instructions of a checked image, each a view of its 40 bytes.
std::vector<wire::Bytes> Instructions(const wire::Bytes& image)
{
    // Trusts the count at request offset 104: callers call this only after the request's size and
    // CRC have put every instruction inside the image.
    const uint32_t count = image.Le32(kRequestOffset + 104);
    std::vector<wire::Bytes> out;
    for (uint32_t i = 0; i < count; ++i) {
        // Instruction i starts at 92 + 112 + 40 * i, so the third one (i = 2) starts at 284.
        out.push_back(image.Sub(kRequestOffset + kRequestFixedSize + i * kInstructionSize, kInstructionSize));
    }
    return out;
}

bool GoodInstruction(const wire::Bytes& instruction, size_t dataSize)
{
    const size_t dataOffset = instruction.Le32(8);
    const size_t dataLength = instruction.Le32(12);
    // Checked without adding offset and length, so large values cannot wrap: offset 10 with length
    // FFFFFFF0h against 100 bytes fails, because FFFFFFF0h > 90.
    const bool dataInside = dataOffset <= dataSize && dataLength <= dataSize - dataOffset;
    switch (instruction.U8(0)) {
    // A SCSI instruction needs a CDB length of 6 to 16 in byte 23 and a data span inside the data
    // area.
    case kScsiTag: return instruction.U8(23) >= 6 && instruction.U8(23) <= 16 && dataInside;
    case kControllerTag:
        // A controller instruction must be a sleep or a bus device reset in byte 24, with byte 23
        // from 1 to 16 and no data.
        return (instruction.U8(24) == kSleep || instruction.U8(24) == kBusDeviceReset) && instruction.U8(23) >= 1 &&
               instruction.U8(23) <= 16 && dataLength == 0;
    default: return false;
    }
}

// The length of a good image among the bytes (which may end in the padding
// of the last segment), or nothing.
std::optional<size_t> CheckedImageLength(std::vector<uint8_t>& bytes)
{
    const wire::Bytes image(bytes.data(), bytes.size());
    // Every fixed offset and size must hold its exact expected value before any variable size in
    // the image is trusted.
    if (!image.Fits(0, kRequestOffset + kRequestFixedSize) || image.Le32(0) != kSignature ||
        image.Le32(4) != kHeaderSize || image.Le32(12) != kStatusOffset || image.Le32(16) != kStatusSize ||
        image.Le32(24) != kRequestOffset || image.Le32(kStatusOffset) != kStatusSize ||
        image.Le32(kRequestOffset) != kRequestFixedSize || image.Le32(kRequestOffset + 100) != kRequestFixedSize ||
        image.Le32(kRequestOffset + 108) != kInstructionSize) {
        return std::nullopt;
    }
    // Held as 64 bits so that 112 + count * 40 cannot overflow.
    const uint64_t requestSize = image.Le32(28);
    const uint64_t instructions = image.Le32(kRequestOffset + 104);
    const size_t dataOffset = image.Le32(36);
    const size_t dataSize = image.Le32(40);
    // The data must follow the request directly. The CRC at 8 covers header bytes 12-47, the one
    // at 20 the status block, the one at 32 the request and the one at 44 the data area.
    if (requestSize != kRequestFixedSize + instructions * kInstructionSize ||
        dataOffset != kRequestOffset + requestSize || !Crc(image, 8, 12, kHeaderSize - 12) ||
        !Crc(image, 20, kStatusOffset, kStatusSize) || !Crc(image, 32, kRequestOffset, requestSize) ||
        !Crc(image, 44, dataOffset, dataSize)) {
        return std::nullopt;
    }
    for (const wire::Bytes& instruction : Instructions(image)) {
        if (!GoodInstruction(instruction, dataSize)) return std::nullopt;
    }
    // Any bytes past this length are padding of the last segment.
    return dataOffset + dataSize;
}

void Drop(ControllerDeferredState::Drive& slot)
{
    // Drops only the segments being gathered; the held image and the record stay.
    slot.count = 0;
    slot.received = 0;
    slot.collected.clear();
}

// Copies the record's status block into the held image and reseals it.
void Reseal(ControllerDeferredState::Drive& slot)
{
    // An empty image means none is held, and then only the record changes.
    if (slot.image.size() < kRequestOffset) return;
    std::copy(slot.record.begin(), slot.record.begin() + kStatusSize, slot.image.begin() + kStatusOffset);
    const wire::Bytes image(slot.image.data(), slot.image.size());
    // The status CRC is written first, because the header CRC at 8 covers bytes 12-47, which
    // include the status CRC at 20.
    image.SetLe32(20, Crc32(slot.image.data() + kStatusOffset, kStatusSize));
    image.SetLe32(8, Crc32(slot.image.data() + 12, kHeaderSize - 12));
}

void PutStatus(ControllerDeferredState::Drive& slot, uint32_t status)
{
    wire::Bytes(slot.record.data(), slot.record.size()).SetLe32(kStatusField, status);
    Reseal(slot);
}

// How a run of a drive's program ended.
struct Outcome {
    bool applied = true;
    // On failure this is the index of the failed instruction; on success it is the program's
    // instruction count.
    uint32_t instruction = 0; // the one that failed, or the count
    uint8_t cam = kCamDone;
    Sense sense;
};

// Runs one SCSI instruction against the drive, repeating it while it fails
// as often as it allows.
bool RunScsi(DeviceModel& drive, const wire::Bytes& instruction, const wire::Bytes& dataArea, uint64_t& nowMs,
             Outcome& outcome)
{
    std::array<uint8_t, 16> cdb{};
    const uint8_t cdbLength = instruction.U8(23);
    std::copy_n(instruction.data() + 24, cdbLength, cdb.begin());
    const wire::Bytes slice = dataArea.Sub(instruction.Le32(8), instruction.Le32(12));
    const bool out = (instruction.Le32(4) & kDataOut) != 0;
    // The 16-bit value at offset 16 counts retries beyond the first attempt, so 2 there gives 3
    // attempts; the value at 18 is the delay added after each failure.
    const uint32_t attempts = 1u + instruction.Le16(16);
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        // A fresh copy of the data slice for each attempt, so data returned by the drive never
        // touches the image's data area or the next attempt.
        std::vector<uint8_t> data(slice.data(), slice.data() + slice.size());
        ScsiExchange x;
        x.cdb = wire::Bytes(cdb.data(), cdbLength);
        x.data = wire::Bytes(data.data(), data.size());
        // A zero-length slice means no transfer; otherwise flag bit 04h chooses data-out over
        // data-in.
        x.direction = data.empty() ? Direction::None : (out ? Direction::Out : Direction::In);
        drive.Scsi(x, nowMs);
        if (x.ioError == 0 && x.status == 0) return true;
        // An I/O error is recorded as no answer with blank sense. A check condition keeps the
        // sense key (low nibble of byte 2) and the ASC and ASCQ (bytes 12 and 13). Only the last
        // failure's values remain.
        if (x.ioError != 0) {
            outcome.cam = kCamNoAnswer;
            outcome.sense = {};
        } else {
            outcome.cam = kCamError;
            outcome.sense = {static_cast<uint8_t>(x.sense[2] & 0x0F), x.sense[12], x.sense[13]};
        }
        nowMs += instruction.Le16(18);
    }
    return false;
}

// Runs the checked image's program against the drive.
Outcome RunProgram(DeviceModel& drive, const wire::Bytes& image)
{
    const wire::Bytes dataArea = image.Sub(image.Le32(36), image.Le32(40));
    const std::vector<wire::Bytes> program = Instructions(image);
    Outcome outcome;
    // A clock local to this run, starting at 0 and advanced by sleeps and retry delays, handed to
    // each SCSI call.
    uint64_t nowMs = 0;
    for (uint32_t i = 0; i < program.size(); ++i) {
        const wire::Bytes& instruction = program[i];
        if (instruction.U8(0) == kScsiTag) {
            if (!RunScsi(drive, instruction, dataArea, nowMs, outcome)) {
                outcome.applied = false;
                outcome.instruction = i;
                return outcome;
            }
        } else if (instruction.U8(24) == kSleep) {
            nowMs += instruction.Le16(25);
        } else {
            drive.WithFirmware([](Firmware& firmware) { firmware.Apply(FirmwareEvent::Reset); });
        }
    }
    outcome.instruction = static_cast<uint32_t>(program.size());
    outcome.cam = kCamDone;
    outcome.sense = {};
    return outcome;
}

// The date and time fields of the status block for now, local time.
std::pair<uint32_t, uint32_t> DateAndTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto u = [](int value) { return static_cast<uint32_t>(value); };
    // Packs year << 16 | month << 8 | day, and hour << 16 | minute << 8 | second; for example
    // 14:05:09 gives 0E0509h.
    return {u(local.tm_year + 1900) << 16 | u(local.tm_mon + 1) << 8 | u(local.tm_mday),
            u(local.tm_hour) << 16 | u(local.tm_min) << 8 | u(local.tm_sec)};
}

void RecordOutcome(ControllerDeferredState::Drive& slot, uint16_t number, const Outcome& outcome)
{
    const wire::Bytes record(slot.record.data(), slot.record.size());
    const auto [date, time] = DateAndTime();
    // Global status is 0 on success and 1 on failure; the drive number is split into target (low
    // byte) and bus (high byte).
    record.SetLe32(kGlobalStatusField, outcome.applied ? 0 : 1);
    record.SetLe32(kStatusField,
                   outcome.applied ? ControllerDeferredState::kStatusApplied : ControllerDeferredState::kStatusFailed);
    record.SetLe32(kUpdateDateField, date);
    record.SetLe32(kUpdateTimeField, time);
    record.SetLe32(kInstructionField, outcome.instruction);
    record.SetU8(kTargetField, static_cast<uint8_t>(number));
    record.SetU8(kBusField, static_cast<uint8_t>(number >> 8));
    // CAM status, then sense key, ASC and ASCQ, in the four bytes from offset 40.
    record.SetU8(kCamField, outcome.cam);
    record.SetU8(kCamField + 1, outcome.sense.key);
    record.SetU8(kCamField + 2, outcome.sense.asc);
    record.SetU8(kCamField + 3, outcome.sense.ascq);
    Reseal(slot);
}

} // namespace

void WriteDeferredUpdate(ControllerModel& self, ScsiExchange& x)
{
    const uint16_t number = DriveNumber(x);
    // Byte 3 is the segment count and byte 4 this segment's number, counted from 1.
    const uint8_t count = x.cdb.U8(3);
    const uint8_t segment = x.cdb.U8(4);
    if (x.Opcode() != kBmicWrite || !UpdatableDrive(self, number) || count == 0 || segment == 0 ||
        x.data.size() == 0) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    ControllerDeferredState::Drive& slot = self.DeferredState().drives[number];
    // Segment 1 always starts over and discards any partial gathering. A later segment must be the
    // next number with the same count, else all gathered data is dropped: with count 3, segments 1
    // then 3 give a sequence error.
    if (segment == 1) {
        Drop(slot);
        slot.count = count;
    } else if (segment != slot.received + 1 || count != slot.count) {
        Drop(slot);
        x.CheckCondition(kIllegalRequest, kCommandSequenceError, 0);
        return;
    }
    slot.collected.insert(slot.collected.end(), x.data.data(), x.data.data() + x.data.size());
    slot.received = segment;
    x.transferred = static_cast<uint32_t>(x.data.size());
    // Until the last segment arrives, the data is only gathered.
    if (segment != count) {
        return;
    }
    const std::optional<size_t> length = CheckedImageLength(slot.collected);
    if (!length) {
        Drop(slot);
        x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0);
        return;
    }
    // The held image is replaced only by an image that checks out; a failing image leaves the
    // earlier held image and record untouched.
    slot.image.assign(slot.collected.begin(), slot.collected.begin() + static_cast<std::ptrdiff_t>(*length));
    // The record takes kRecordSize bytes of the image starting at the status block's offset.
    std::copy(slot.image.begin() + kStatusOffset,
              slot.image.begin() + static_cast<std::ptrdiff_t>(kStatusOffset + ControllerDeferredState::kRecordSize),
              slot.record.begin());
    Drop(slot);
}

void SetDeferredUpdateStatus(ControllerModel& self, ScsiExchange& x)
{
    const uint16_t number = DriveNumber(x);
    const std::optional<ControllerModel::DriveAtIndex> drive = UpdatableDrive(self, number);
    if (x.Opcode() != kBmicWrite || !drive || x.data.size() < 4) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    ControllerDeferredState::Drive& slot = self.DeferredState().drives[number];
    const uint32_t status = x.data.Le32(0);
    // Pending needs a held image whose data area is a good firmware image for the drive's product;
    // the drive then holds that version for activation on reboot.
    if (status == ControllerDeferredState::kStatusPending) {
        if (slot.image.empty()) {
            x.CheckCondition(kIllegalRequest, kCommandSequenceError, 0);
            return;
        }
        const wire::Bytes image(slot.image.data(), slot.image.size());
        const size_t dataOffset = image.Le32(36);
        const size_t dataSize = image.Le32(40);
        const ImageInfo info = CheckImage(dataSize == 0 ? nullptr : slot.image.data() + dataOffset, dataSize,
                                          drive->model->FirmwareState().imageProduct);
        if (info.check != ImageCheck::Ok) {
            x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0);
            return;
        }
        drive->model->WithFirmware([&info](Firmware& firmware) { firmware.Defer(info.version, Activation::Reboot); });
    } else if (status == ControllerDeferredState::kStatusCancel) {
        slot.image.clear();
        drive->model->WithFirmware([](Firmware& firmware) { firmware.CancelDeferred(); });
    }
    // Written into the record and, when an image is held, into the image with its CRCs resealed.
    PutStatus(slot, status);
    x.transferred = 4;
}

void SenseDeferredUpdateStatus(ControllerModel& self, ScsiExchange& x)
{
    const uint16_t number = DriveNumber(x);
    const std::optional<ControllerModel::DriveAtIndex> drive = UpdatableDrive(self, number);
    if (x.Opcode() != kBmicRead || !drive) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    ControllerDeferredState::Drive& slot = self.DeferredState().drives[number];
    // Zeroed first, so the part of the buffer past the record reads as zero.
    x.data.Zero();
    x.Reply(slot.record.data(), slot.record.size(), x.data.size());
}

void ReadDeferredUpdate(ControllerModel& self, ScsiExchange& x)
{
    // The whole target names the drive here.
    const uint32_t target = BmicTarget(x);
    // Here the drive number is the whole target rather than CDB bytes 2 and 9, and any target
    // above FFFFh is refused.
    if (x.Opcode() != kBmicRead || target > 0xFFFF || !UpdatableDrive(self, static_cast<uint16_t>(target))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const ControllerDeferredState::Drive& slot = self.DeferredState().drives[static_cast<uint16_t>(target)];
    x.data.Zero();
    // With no held image, the reply is all zero.
    x.Reply(slot.image.data(), slot.image.size(), x.data.size());
}

ControllerDeferredState ControllerDeferredState::Held(const std::vector<HeldDeferredUpdate>& held)
{
    ControllerDeferredState state;
    for (const HeldDeferredUpdate& update : held) {
        Drive& slot = state.drives[update.drive];
        // A longer saved record is cut to kRecordSize, and a shorter one fills only the first
        // bytes.
        std::copy_n(update.record.begin(), std::min(update.record.size(), kRecordSize), slot.record.begin());
        // An image that does not pass the checks is not held.
        std::vector<uint8_t> image = update.image;
        const std::optional<size_t> length = CheckedImageLength(image);
        // The saved image must be exactly the checked length, so trailing bytes reject it; its
        // record is kept either way.
        if (length && *length == image.size()) slot.image = std::move(image);
    }
    return state;
}

std::vector<HeldDeferredUpdate> ControllerDeferredState::Held() const
{
    std::vector<HeldDeferredUpdate> held;
    for (const auto& [number, slot] : drives) {
        // A drive with no image and an all-zero record is not saved.
        const bool blank = std::all_of(slot.record.begin(), slot.record.end(), [](uint8_t b) { return b == 0; });
        if (slot.image.empty() && blank) continue;
        // A held image passed its checks: its data area runs from the
        // offset its header gives to its end.
        const size_t dataOffset = wire::Bytes(const_cast<uint8_t*>(slot.image.data()), slot.image.size()).Le32(36);
        held.push_back(
            {number, slot.image, std::vector<uint8_t>(slot.record.begin(), slot.record.end()), dataOffset});
    }
    return held;
}

NodeState ControllerModel::State() const
{
    NodeState state{FirmwareState(), {}};
    std::lock_guard<std::mutex> guard(mutex_);
    state.deferredUpdates = deferred_.Held();
    return state;
}

void ControllerModel::BeforeMachineEvent(FirmwareEvent /*event*/)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Every drive whose record says pending is updated now, before the event goes on.
    for (auto& [number, slot] : deferred_.drives) {
        const wire::Bytes record(slot.record.data(), slot.record.size());
        if (record.Le32(kStatusField) != ControllerDeferredState::kStatusPending) continue;
        const std::optional<ControllerModel::DriveAtIndex> drive = UpdatableDrive(*this, number);
        // The controller runs the update itself, or fails it.
        if (drive) drive->model->WithFirmware([](Firmware& firmware) { firmware.CancelDeferred(); });
        // A drive that is no longer updatable, or one without a held image, records a failure at
        // instruction 0 with no answer and blank sense.
        if (!drive || slot.image.empty()) {
            Outcome gone;
            gone.applied = false;
            gone.cam = kCamNoAnswer;
            RecordOutcome(slot, number, gone);
            continue;
        }
        const Outcome outcome = RunProgram(*drive->model, wire::Bytes(slot.image.data(), slot.image.size()));
        // After an update the controller powers the drive's bay off and on
        // as it brings its drives up, so an image the drive keeps for its
        // next power-on runs now; a failed run leaves nothing half done.
        drive->model->WithFirmware([&outcome](Firmware& firmware) {
            if (outcome.applied) {
                firmware.Apply(FirmwareEvent::PowerCycle);
            } else {
                firmware.AbandonDownload();
            }
        });
        // The outcome replaces the pending status with applied or failed, and the record is sealed
        // into the held image.
        RecordOutcome(slot, number, outcome);
    }
}

} // namespace sim::storage
