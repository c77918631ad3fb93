/*
 * Translates SCSI WRITE BUFFER sent to an NVMe namespace into admin commands for the namespace's
 * parent controller, then turns the NVMe completion status into SCSI sense data.
 * NvmeTranslatedWriteBuffer checks the CDB and calls Download, then Commit, in that order. Both
 * calls share one IoContext and one carrier, so their delays add up and the first I/O error stops
 * the sequence. The outcome is either the carrier's I/O error or the status mapped by
 * NvmeStatusToSense.
 */
#include "sim/storage/nvme_translation.h"

#include "sim/storage/nvme_requests.h"
#include "sim/storage/storage_machine.h"

namespace sim::storage {

namespace {

constexpr uint8_t kHardwareError = 0x04;
constexpr uint8_t kInternalTargetFailure = 0x44;
constexpr uint8_t kCommitReplaceActivateOnReset = 1;
constexpr uint8_t kCommitReplaceActivateNow = 3;

} // namespace

// Status 0 leaves the exchange as it is, so the command completes with GOOD. The three
// refused-field statuses share one sense code, and any status not listed becomes a hardware error.
void NvmeStatusToSense(uint16_t status, ScsiExchange& x)
{
    switch (status) {
    case 0:
        return;
    case nvme::kInvalidField:
    case nvme::kInvalidSlot:
    case nvme::kOverlappingRange:
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
        return;
    case nvme::kInvalidImage:
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInParameters, 0);
        return;
    default:
        x.CheckCondition(kHardwareError, kInternalTargetFailure, 0);
        return;
    }
}

namespace {

// dword10 holds the transfer length in dwords minus one, and dword11 holds the offset in dwords.
// For example, 4096 bytes at offset 8192 give dword10 = 1023 and dword11 = 2048. The caller has
// already checked that both values are non-zero multiples of four where needed.
uint16_t Download(DeviceModel& ns, DeviceModel& controller, uint32_t offset, wire::Bytes data, const IoContext& io,
                  NvmeCarrier& carrier)
{
    NvmeCommand command;
    command.opcode = 0x11;
    command.dword10 = static_cast<uint32_t>(data.size() / 4) - 1;
    command.dword11 = offset / 4;
    return NvmeAdminCommand(ns.Machine(), controller, command, data, true, io, carrier);
}

uint16_t Commit(DeviceModel& ns, DeviceModel& controller, uint8_t slot, uint8_t action, const IoContext& io,
                NvmeCarrier& carrier)
{
    NvmeCommand command;
    command.opcode = 0x10;
    // The slot goes in the low three bits and the action above them. Slot 2 with action 3 gives 2
    // | 24 = 26. A buffer id of 9 is masked down to slot 1.
    command.dword10 = static_cast<uint32_t>(slot & 7) | (static_cast<uint32_t>(action) << 3);
    uint16_t status = NvmeAdminCommand(ns.Machine(), controller, command, wire::Bytes(), false, io, carrier);
    // The image is in its slot: the driver gives the controller reset an
    // activation asked for now needs; the other resets are the system's.
    if (status == nvme::kNeedsControllerReset && action == kCommitReplaceActivateNow) {
        controller.WithFirmware([](Firmware& firmware) { firmware.Apply(FirmwareEvent::Reset); });
    }
    // Any other reset status counts as success, because the image stays staged for that reset.
    if (nvme::IsResetStatus(status)) status = 0;
    return status;
}

} // namespace

DeviceModel* NvmeControllerOf(DeviceModel& ns)
{
    const NodeDescription* parent = ns.Node().parent;
    return parent == nullptr ? nullptr : ns.Machine().ModelOf(*parent);
}

void NvmeTranslatedWriteBuffer(DeviceModel& ns, ScsiExchange& x)
{
    const uint8_t mode = x.cdb.U8(1) & 0x1F;
    const uint8_t bufferId = x.cdb.U8(2);
    const uint32_t offset = x.cdb.Be24(3);
    const uint32_t length = x.cdb.Be24(6);
    DeviceModel* controller = NvmeControllerOf(ns);
    const bool carriesData = mode == 0x05 || mode == 0x0E;
    // The CDB is refused unless all of these hold: the namespace has a controller; the mode is
    // 05h, 0Eh or 0Fh; a data-carrying mode sends a non-zero, dword-aligned length at a
    // dword-aligned offset with at least that much outbound data; mode 05h starts at offset 0; and
    // mode 0Fh carries no data.
    if (controller == nullptr || (mode != 0x05 && mode != 0x0E && mode != 0x0F) ||
        (carriesData && (length == 0 || length % 4 != 0 || offset % 4 != 0 || x.direction != Direction::Out ||
                         x.data.size() < length)) ||
        (mode == 0x05 && offset != 0) || (mode == 0x0F && length != 0)) {
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
        return;
    }
    // The admin commands are the driver's own: what fails their requests
    // (the controller gone, a busy or failed request) fails this one, and
    // their time is its time.
    const IoContext io{x.nowMs};
    NvmeCarrier carrier;
    uint16_t status = 0;
    if (carriesData) {
        status = Download(ns, *controller, offset, x.data.Sub(0, length), io, carrier);
        // transferred is set only after a download the controller accepted.
        if (status == 0 && carrier.ioError == 0) x.transferred = length;
    }
    // Commit runs after a successful download, or on its own for mode 0Fh. Mode 0Eh only stages
    // the image.
    if (status == 0 && carrier.ioError == 0 && mode != 0x0E) {
        status = Commit(ns, *controller, bufferId,
                        mode == 0x05 ? kCommitReplaceActivateNow : kCommitReplaceActivateOnReset, io, carrier);
    }
    // The delay is added even when a step failed, because the admin commands took that time.
    x.delayMs += carrier.delayMs;
    // A carrier I/O error takes precedence over any completion status and produces no sense data.
    if (carrier.ioError != 0) {
        x.ioError = carrier.ioError;
        return;
    }
    NvmeStatusToSense(status, x);
}

} // namespace sim::storage
