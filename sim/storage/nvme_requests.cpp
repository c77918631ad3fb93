#include "sim/storage/nvme_requests.h"

#include "sim/storage/device_model.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace sim::storage {

using namespace nvme;

namespace {

constexpr size_t kCommand = 52;
constexpr size_t kData = 152;
constexpr uint32_t kNvmeIoctl = 0x4D008;
constexpr uint8_t kSlots = 2; // slot 1 read-only
constexpr uint32_t kFirmwareError = 0x1;
constexpr uint32_t kPowerCycleRequired = 0x20;
constexpr size_t kIdentifyLength = 4096;
constexpr uint32_t kVersion = 0x00010300; // NVMe 1.3

// The namespace of a controller by its 1-based id; null beyond the last.
const NodeDescription* Namespace(const NodeDescription& controller, uint32_t nsid)
{
    uint32_t index = 0;
    for (const auto& child : controller.children) {
        if (child->kind != Kind::NvmeDrive) continue;
        if (++index == nsid) return child.get();
    }
    return nullptr;
}

uint32_t NamespaceCount(const NodeDescription& controller)
{
    uint32_t count = 0;
    for (const auto& child : controller.children) count += child->kind == Kind::NvmeDrive ? 1 : 0;
    return count;
}

void IdentifyController(const NodeDescription& node, const Firmware& firmware, wire::Bytes d)
{
    d.SetLe16(0, node.model->pciVendorId);
    d.SetLe16(2, node.model->pciSubsystemVendorId);
    d.SetText(4, node.serial, 20);
    d.SetText(24, node.product.empty() ? node.model->product : node.product, 40);
    d.SetText(64, firmware.Running(), 8);
    d.SetLe32(80, kVersion);
    d.SetLe16(256, 0x0004); // OACS: Firmware Commit and Image Download
    d.SetU8(258, 3);        // abort command limit (0-based)
    d.SetU8(259, 3);        // asynchronous event request limit (0-based)
    // FRMW: bit 0 slot 1 read-only, bits 1-3 the slot count, bit 4
    // activation without reset.
    const bool immediate = firmware.Description().activation == Activation::Immediate;
    d.SetU8(260, static_cast<uint8_t>(0x01 | (kSlots << 1) | (immediate ? 0x10 : 0x00)));
    d.SetU8(261, 0x02);     // LPA: the command effects log is not kept; extended data for Get Log Page
    d.SetU8(262, 63);       // error log page entries (0-based)
    d.SetU8(319, static_cast<uint8_t>(kUpdateGranularity / 4096)); // FWUG
    d.SetU8(512, 0x66);     // SQES: 64-byte entries
    d.SetU8(513, 0x44);     // CQES: 16-byte entries
    d.SetLe32(516, NamespaceCount(node));
}

void IdentifyNamespace(const NodeDescription& ns, wire::Bytes d)
{
    d.SetLe64(0, ns.blocks);
    d.SetLe64(8, ns.blocks);
    d.SetLe64(16, ns.blocks);
    d.SetU8(25, 0); // one LBA format
    d.SetU8(26, 0); // format 0 in use
    // NGUID (16 bytes) and EUI64 (8 bytes), big-endian like every IEEE
    // identifier: the namespace's world-wide name, the NGUID ending in its id.
    d.SetBe64(104, ns.wwn);
    d.SetBe64(112, 1);
    d.SetBe64(120, ns.wwn);
    uint8_t lbads = 0;
    while (lbads < 31 && (1u << lbads) < ns.blockSize) ++lbads;
    d.SetLe32(128, static_cast<uint32_t>(lbads) << 16);
}

void HealthLog(wire::Bytes d)
{
    d.SetLe16(1, 310); // composite temperature, kelvin
    d.SetU8(3, 100);   // available spare
    d.SetU8(4, 10);    // available spare threshold
}

// Firmware slot information: AFI (active slot in bits 0-2, the slot active
// after the next reset in bits 4-6), then the revision of slots 1 to 7.
void FirmwareSlotLog(const Firmware& firmware, wire::Bytes d)
{
    d.SetU8(0, static_cast<uint8_t>((firmware.ActiveSlot() & 7) | ((firmware.NextSlot() & 7) << 4)));
    for (uint8_t slot = 1; slot <= kSlots; ++slot) {
        if (const auto image = firmware.SlotImage(slot)) d.SetText(8 * slot, *image, 8);
    }
}

// The status that asks for the reset which activates an image under the
// drive's rule; 0 when it runs at once.
uint16_t ResetStatus(Activation when)
{
    switch (when) {
    case Activation::Immediate: return 0;
    case Activation::Reset: return kNeedsControllerReset;
    case Activation::Reboot: return kNeedsConventionalReset;
    case Activation::PowerCycle: return kNeedsSubsystemReset;
    }
    return kNeedsSubsystemReset;
}

// Firmware Commit: slot in bits 0-2 (0: the drive picks the writable slot),
// action in bits 3-5. Actions 0 and 1 take the downloaded image into the slot
// (1 also for the next reset), 2 stages a slot's image for the next reset, 3
// takes a downloaded image into the slot (when one was downloaded) and
// activates the slot now unless the drive's rule needs a reset, whose status
// it then returns with the image staged for it.
uint16_t Commit(Firmware& firmware, uint32_t dword10)
{
    uint8_t slot = static_cast<uint8_t>(dword10 & 7);
    const uint32_t action = (dword10 >> 3) & 7;
    if (slot == 0) slot = kSlots;
    const bool replaces = action == 0 || action == 1 || (action == 3 && firmware.Downloaded() > 0);
    if (slot > kSlots || (replaces && slot == 1)) {
        firmware.AbandonDownload();
        return kInvalidSlot;
    }
    if (action > 3) return kInvalidField;
    const Activation rule = firmware.Description().activation;
    const Activation atReset = rule == Activation::Immediate ? Activation::Reset : rule;
    if (replaces) {
        const ImageInfo info = firmware.CheckDownload();
        if (info.check != ImageCheck::Ok) return kInvalidImage;
        firmware.StoreInSlot(slot, info.version);
    }
    if (action == 0) return 0;
    const auto image = firmware.SlotImage(slot);
    if (!image) return kInvalidImage;
    if (action != 3) {
        firmware.Stage(*image, atReset, slot);
        return 0;
    }
    firmware.Stage(*image, rule, slot);
    return ResetStatus(rule);
}

uint16_t ImageDownload(Firmware& firmware, const NvmeCommand& command, wire::Bytes data, bool toDevice)
{
    const uint64_t bytes = (static_cast<uint64_t>(command.dword10) + 1) * 4;
    const uint64_t offset = static_cast<uint64_t>(command.dword11) * 4;
    if (!toDevice || bytes > data.size() || offset > UINT32_MAX) return kInvalidField;
    if (offset % kUpdateGranularity != 0) return kInvalidField;
    return firmware.AddSegment(static_cast<uint32_t>(offset), data.data(), static_cast<size_t>(bytes))
               ? 0
               : kOverlappingRange;
}

// Records a request: an admin command with its whole NVMe status, or a
// firmware request with its return code.
void Record(DeviceModel& model, const IoContext& context, const char* kind, wire::Bytes bytes, uint32_t length,
            uint32_t status, uint32_t error = 0)
{
    CommandRecord record;
    record.timeMs = context.nowMs;
    record.ioctl = kNvmeIoctl;
    record.kind = kind;
    record.bytes.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) record.bytes.push_back(bytes.U8(i));
    record.length = length;
    record.status = static_cast<uint8_t>(status);
    record.error = error;
    if (record.kind == "nvme") record.nvmeStatus = static_cast<uint16_t>(status);
    model.Record(std::move(record));
}

} // namespace

uint16_t NvmeIdentify(StorageMachine&, DeviceModel& controller, uint8_t cns, uint32_t nsid, wire::Bytes data)
{
    if (data.size() < kIdentifyLength) return kInvalidField;
    const wire::Bytes d = data.Sub(0, kIdentifyLength);
    const NodeDescription& node = controller.Node();
    switch (cns) {
    case 0x00: {
        const NodeDescription* ns = Namespace(node, nsid);
        if (ns == nullptr) return kInvalidNamespace;
        d.Zero();
        IdentifyNamespace(*ns, d);
        return 0;
    }
    case 0x01: {
        d.Zero();
        controller.WithFirmware([&](Firmware& firmware) { IdentifyController(node, firmware, d); });
        return 0;
    }
    case 0x02: { // active namespace ids above nsid, ascending
        if (nsid >= 0xFFFFFFFE) return kInvalidNamespace;
        d.Zero();
        size_t at = 0;
        for (uint32_t id = nsid + 1; id <= NamespaceCount(node) && at + 4 <= kIdentifyLength; ++id, at += 4) {
            d.SetLe32(at, id);
        }
        return 0;
    }
    default:
        return kInvalidField;
    }
}

uint16_t NvmeLogPage(StorageMachine&, DeviceModel& controller, uint8_t log, wire::Bytes data)
{
    switch (log) {
    case 0x01: // error information: no errors logged
        data.Zero();
        return 0;
    case 0x02: {
        std::vector<uint8_t> page(512, 0);
        HealthLog(wire::Bytes(page.data(), page.size()));
        data.Zero();
        data.CopyIn(0, page.data(), std::min(page.size(), data.size()));
        return 0;
    }
    case 0x03: {
        std::vector<uint8_t> page(512, 0);
        controller.WithFirmware(
            [&](Firmware& firmware) { FirmwareSlotLog(firmware, wire::Bytes(page.data(), page.size())); });
        data.Zero();
        data.CopyIn(0, page.data(), std::min(page.size(), data.size()));
        return 0;
    }
    default:
        return kInvalidField; // invalid log page
    }
}

namespace {

// The fault that fires for an admin command, applied to its carrier and its
// data; true when the command is to run.
bool AdminFaults(StorageMachine& machine, DeviceModel& controller, uint8_t opcode, wire::Bytes data, bool toDevice,
                 const IoContext& context, NvmeCarrier& carrier, std::optional<uint16_t>& status)
{
    if (machine.Faults().Vanished(controller.Id(), context.nowMs)) {
        carrier.ioError = kErrorDeviceNotConnected;
        return false;
    }
    FaultProbe probe;
    probe.stage = FaultStage::Command;
    probe.device = &controller.Node().id;
    probe.through = RequestDevice();
    probe.ioctl = kNvmeIoctl;
    probe.scsi = opcode;
    probe.nowMs = context.nowMs;
    const auto fault = machine.Faults().Match(probe);
    if (!fault) return true;
    carrier.delayMs += fault->delayMs;
    if (fault->srbStatus && *fault->srbStatus != 1) carrier.ioError = kErrorIoDevice;
    if (fault->vanishMs != 0) carrier.ioError = kErrorDeviceNotConnected;
    if (fault->error) carrier.ioError = *fault->error;
    if (carrier.ioError != 0) return false;
    if (fault->corruptOffset && toDevice && *fault->corruptOffset < data.size()) {
        data.SetU8(*fault->corruptOffset, static_cast<uint8_t>(~data.U8(*fault->corruptOffset)));
    }
    if (fault->nvmeStatus) status = *fault->nvmeStatus;
    // A drive answers Firmware Commit with a status asking for a reset only
    // once the commit has taken the image: the commit runs, and the status is
    // its answer.
    if (status && opcode == 0x10 && IsResetStatus(*status)) return true;
    return !status;
}

} // namespace

uint16_t NvmeAdminCommand(StorageMachine& machine, DeviceModel& controller, const NvmeCommand& command,
                          wire::Bytes data, bool toDevice, const IoContext& context, NvmeCarrier& carrier)
{
    std::vector<uint8_t> logged(48, 0);
    const wire::Bytes bytes(logged.data(), logged.size());
    bytes.SetU8(0, command.opcode);
    bytes.SetLe32(4, command.nsid);
    bytes.SetLe32(40, command.dword10);
    bytes.SetLe32(44, command.dword11);

    uint16_t status = 0;
    std::optional<uint16_t> injected;
    if (!AdminFaults(machine, controller, command.opcode, data, toDevice, context, carrier, injected)) {
        status = injected.value_or(0);
    } else {
        switch (command.opcode) {
        case 0x06: // identify
            status = toDevice ? kInvalidField
                              : NvmeIdentify(machine, controller, static_cast<uint8_t>(command.dword10 & 0xFF),
                                             command.nsid, data);
            break;
        case 0x02: { // get log page: dwords (0-based) in bits 16-31
            const uint64_t bytesWanted = ((static_cast<uint64_t>(command.dword10 >> 16) & 0xFFFF) + 1) * 4;
            if (toDevice || bytesWanted > data.size()) {
                status = kInvalidField;
            } else {
                status = NvmeLogPage(machine, controller, static_cast<uint8_t>(command.dword10 & 0xFF),
                                     data.Sub(0, static_cast<size_t>(bytesWanted)));
            }
            break;
        }
        case 0x11: // firmware image download
            controller.WithFirmware(
                [&](Firmware& firmware) { status = ImageDownload(firmware, command, data, toDevice); });
            break;
        case 0x10: // firmware commit
            controller.WithFirmware([&](Firmware& firmware) { status = Commit(firmware, command.dword10); });
            if (injected && (status == 0 || IsResetStatus(status))) status = *injected;
            break;
        default:
            status = kInvalidOpcode;
            break;
        }
    }
    Record(controller, context, "nvme", bytes, static_cast<uint32_t>(data.size()), status, carrier.ioError);
    return status;
}

IoResult NvmeRequest(StorageMachine& machine, DeviceModel& controller, wire::Bytes b, uint32_t outLength,
                     const IoContext& context)
{
    if (b.size() < kData) return {kErrorInvalidParameter, 0, 0};
    const wire::Bytes command = b.Sub(kCommand, 64);
    const uint32_t direction = b.Le32(132);
    const uint32_t length = direction == 2 ? static_cast<uint32_t>(b.size() - kData) : b.Le32(140);
    if (!b.Fits(kData, length)) return {kErrorInvalidParameter, 0, 0};
    NvmeCommand c;
    c.opcode = command.U8(0);
    c.nsid = command.Le32(4);
    c.dword10 = command.Le32(40);
    c.dword11 = command.Le32(44);
    NvmeCarrier carrier;
    const uint16_t status =
        NvmeAdminCommand(machine, controller, c, b.Sub(kData, length), direction == 1, context, carrier);
    if (carrier.ioError != 0) return {carrier.ioError, 0, carrier.delayMs};
    b.SetLe32(128, static_cast<uint32_t>(status & 0x7FF) << 17);
    return {0, status == 0 ? outLength : std::min<uint32_t>(outLength, kData), carrier.delayMs};
}

IoResult FirmwareRequest(StorageMachine& machine, DeviceModel& controller, wire::Bytes b, uint32_t outLength,
                         const IoContext& context)
{
    const uint32_t function = b.Le32(28 + 8);
    uint32_t returnCode = kFirmwareError;
    // The driver sends the request as Firmware Image Download or Firmware
    // Commit; a status other than success fails the request.
    NvmeCarrier carrier;
    std::optional<uint16_t> injected;
    const bool download = function == 2;
    const wire::Bytes image = download && b.Fits(80, 1) ? b.Sub(80, b.size() - 80) : wire::Bytes();
    if ((function == 2 || function == 3) &&
        !AdminFaults(machine, controller, download ? 0x11 : 0x10, image, download, context, carrier, injected)) {
        Record(controller, context, "firmware", b.Sub(28, 24), static_cast<uint32_t>(b.size()), kFirmwareError,
               carrier.ioError);
        if (carrier.ioError != 0) return {carrier.ioError, 0, carrier.delayMs};
        b.SetLe32(20, kFirmwareError);
        return {0, outLength, carrier.delayMs};
    }
    if (function == 2) {
        const uint64_t offset = b.Le64(64);
        const uint64_t size = b.Le64(72);
        if (size <= b.size() && b.Fits(80, static_cast<size_t>(size)) && offset <= UINT32_MAX) {
            bool ok = false;
            controller.WithFirmware([&](Firmware& firmware) {
                ok = firmware.AddSegment(static_cast<uint32_t>(offset), b.Sub(80, size).data(),
                                         static_cast<size_t>(size));
            });
            returnCode = ok ? 0 : kFirmwareError;
        }
    } else if (function == 3) {
        const Activation when = controller.FirmwareState().activation;
        ImageInfo info;
        controller.WithFirmware([&](Firmware& firmware) { info = firmware.FinishDownload(when); });
        if (info.check != ImageCheck::Ok)
            returnCode = kFirmwareError;
        else
            returnCode = when == Activation::PowerCycle ? kPowerCycleRequired : 0;
    }
    Record(controller, context, "firmware", b.Sub(28, 24), static_cast<uint32_t>(b.size()), returnCode);
    b.SetLe32(20, returnCode);
    return {0, outLength, carrier.delayMs};
}

} // namespace sim::storage
