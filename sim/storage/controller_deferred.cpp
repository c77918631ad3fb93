#include "sim/storage/controller_deferred.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/firmware_image.h"

#include <algorithm>
#include <optional>

namespace sim::storage {

namespace {
using namespace sense;

constexpr uint8_t kCommandSequenceError = 0x2C;

// Image layout.
constexpr uint32_t kSignature = 0x436C4272; // "rBlC"
constexpr size_t kHeaderSize = 48;
constexpr size_t kStatusOffset = 48;
constexpr size_t kStatusSize = 44;
constexpr size_t kRequestOffset = 92;
constexpr size_t kRequestFixedSize = 112;
constexpr size_t kStatusField = 8; // dwStatus in the record

uint16_t DriveNumber(const ScsiExchange& x)
{
    return static_cast<uint16_t>(x.cdb.U8(2) | (x.cdb.U8(9) << 8));
}

// A drive of the controller that takes deferred updates, or nothing.
std::optional<ControllerModel::DriveAtIndex> UpdatableDrive(const ControllerModel& self, uint16_t number)
{
    const std::optional<ControllerModel::DriveAtIndex> drive = self.DriveAt(number);
    if (!drive || drive->model == nullptr || (drive->type != kTypeSas && drive->type != kTypeSata)) {
        return std::nullopt;
    }
    return drive;
}

bool Crc(const wire::Bytes& image, size_t field, size_t offset, size_t size)
{
    return image.Fits(offset, size) && Crc32(image.data() + offset, size) == image.Le32(field);
}

// The length of a good image among the collected bytes (which end in the
// padding of the last segment), or nothing.
std::optional<size_t> CheckedImageLength(std::vector<uint8_t>& collected)
{
    const wire::Bytes image(collected.data(), collected.size());
    if (!image.Fits(0, kRequestOffset + kRequestFixedSize) || image.Le32(0) != kSignature ||
        image.Le32(4) != kHeaderSize || image.Le32(12) != kStatusOffset || image.Le32(16) != kStatusSize ||
        image.Le32(24) != kRequestOffset) {
        return std::nullopt;
    }
    const size_t requestSize = image.Le32(28);
    const size_t dataOffset = image.Le32(36);
    const size_t dataSize = image.Le32(40);
    if (requestSize < kRequestFixedSize || !Crc(image, 8, 12, kHeaderSize - 12) ||
        !Crc(image, 20, kStatusOffset, kStatusSize) || !Crc(image, 32, kRequestOffset, requestSize)) {
        return std::nullopt;
    }
    if (dataSize == 0) {
        return kRequestOffset + requestSize;
    }
    if (dataOffset < kRequestOffset + requestSize || !Crc(image, 44, dataOffset, dataSize)) {
        return std::nullopt;
    }
    return dataOffset + dataSize;
}

void Drop(ControllerDeferredState::Drive& slot)
{
    slot.count = 0;
    slot.received = 0;
    slot.collected.clear();
}

void PutStatus(ControllerDeferredState::Drive& slot, uint32_t status)
{
    wire::Bytes(slot.record.data(), slot.record.size()).SetLe32(kStatusField, status);
}

} // namespace

void WriteDeferredUpdate(ControllerModel& self, ScsiExchange& x)
{
    const uint16_t number = DriveNumber(x);
    const uint8_t count = x.cdb.U8(3);
    const uint8_t segment = x.cdb.U8(4);
    if (x.Opcode() != kBmicWrite || !UpdatableDrive(self, number) || count == 0 || segment == 0 ||
        x.data.size() == 0) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    ControllerDeferredState::Drive& slot = self.DeferredState().drives[number];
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
    if (segment != count) {
        return;
    }
    const std::optional<size_t> length = CheckedImageLength(slot.collected);
    if (!length) {
        Drop(slot);
        x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0);
        return;
    }
    slot.image.assign(slot.collected.begin(), slot.collected.begin() + static_cast<std::ptrdiff_t>(*length));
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
    const wire::Bytes record(slot.record.data(), slot.record.size());
    // A pending update the drive no longer holds was applied by a reboot.
    if (record.Le32(kStatusField) == ControllerDeferredState::kStatusPending &&
        !drive->model->FirmwareState().deferred) {
        PutStatus(slot, 0);
        slot.image.clear();
    }
    x.data.Zero();
    x.Reply(slot.record.data(), slot.record.size(), x.data.size());
}

void ReadDeferredUpdate(ControllerModel& self, ScsiExchange& x)
{
    // The whole target names the drive here.
    const uint32_t target = BmicTarget(x);
    if (x.Opcode() != kBmicRead || target > 0xFFFF || !UpdatableDrive(self, static_cast<uint16_t>(target))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const ControllerDeferredState::Drive& slot = self.DeferredState().drives[static_cast<uint16_t>(target)];
    x.data.Zero();
    x.Reply(slot.image.data(), slot.image.size(), x.data.size());
}

} // namespace sim::storage
