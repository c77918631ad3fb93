#include "sim/storage/nvme_requests.h"

#include "sim/storage/device_model.h"

#include <algorithm>

namespace sim::storage {

namespace {

constexpr size_t kCommand = 52;
constexpr size_t kData = 152;
constexpr uint16_t kInvalidOpcode = 0x001;
constexpr uint16_t kInvalidField = 0x002;
constexpr uint16_t kInvalidSlot = 0x106;     // status code type 1: invalid firmware slot
constexpr uint16_t kInvalidImage = 0x107;    // invalid firmware image
constexpr uint16_t kNeedsConventionalReset = 0x10B;
constexpr uint16_t kNeedsSubsystemReset = 0x110;
constexpr uint16_t kNeedsControllerReset = 0x111;
constexpr uint8_t kSlots = 2;                // slot 1 read-only (identify's FRMW)
constexpr uint16_t kOverlappingRange = 0x114;
constexpr uint32_t kFirmwareError = 0x1;
constexpr uint32_t kPowerCycleRequired = 0x20;

void Record(DeviceModel& model, const IoContext& context, const char* kind, wire::Bytes bytes, uint32_t length,
            uint8_t status)
{
    CommandRecord record;
    record.timeMs = context.nowMs;
    record.ioctl = 0x4D008;
    record.kind = kind;
    for (size_t i = 0; i < bytes.size(); ++i) record.bytes.push_back(bytes.U8(i));
    record.length = length;
    record.status = status;
    model.Record(record);
}

} // namespace

void NvmeIdentifyController(const NodeDescription& node, const std::string& firmware, wire::Bytes d)
{
    d.SetLe16(0, node.model->pciVendorId);
    d.SetLe16(2, node.model->pciSubsystemVendorId);
    d.SetText(4, node.serial, 20);
    d.SetText(24, node.product.empty() ? node.model->product : node.product, 40);
    d.SetText(64, firmware, 8);
    d.SetU8(260, 0x02 | 0x04);   // FRMW: 1 slot read-only, 2 slots
    d.SetLe32(516, 1);           // namespaces
}

void NvmeIdentifyNamespace(StorageMachine& machine, const NodeDescription& node, wire::Bytes d)
{
    uint64_t blocks = 0;
    uint32_t blockSize = 512;
    for (const auto& child : node.children) {
        const NodeDescription* n = child.get();
        if (n->kind == Kind::NvmeDrive) {
            blocks = n->blocks;
            blockSize = n->blockSize;
            break;
        }
    }
    d.SetLe64(0, blocks);
    d.SetLe64(8, blocks);
    d.SetLe64(16, blocks);
    uint8_t lbads = 0;
    while ((1u << lbads) < blockSize) ++lbads;
    d.SetU8(130, lbads);
}

void NvmeHealthLog(wire::Bytes d)
{
    d.Zero();
    d.SetLe16(1, 310); // composite temperature, kelvin
    d.SetU8(3, 100);   // available spare
}

namespace {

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
// activates it now unless the drive's rule needs a reset, whose status it
// then returns with the image staged for it.
uint16_t Commit(Firmware& firmware, uint32_t dword10)
{
    uint8_t slot = static_cast<uint8_t>(dword10 & 7);
    const uint32_t action = (dword10 >> 3) & 7;
    if (slot == 0) slot = kSlots;
    if (slot > kSlots || ((action == 0 || action == 1) && slot == 1)) {
        firmware.AbandonDownload();
        return kInvalidSlot;
    }
    const Activation rule = firmware.Description().activation;
    switch (action) {
    case 0:
    case 1: {
        const ImageInfo info = firmware.CheckDownload();
        if (info.check != ImageCheck::Ok) return kInvalidImage;
        firmware.StoreInSlot(slot, info.version);
        if (action == 1) firmware.Stage(info.version, rule == Activation::Immediate ? Activation::Reset : rule);
        return 0;
    }
    case 2:
    case 3: {
        const auto image = firmware.SlotImage(slot);
        if (!image) return kInvalidImage;
        if (action == 2) {
            firmware.Stage(*image, rule == Activation::Immediate ? Activation::Reset : rule);
            return 0;
        }
        firmware.Stage(*image, rule);
        return ResetStatus(rule);
    }
    default:
        return kInvalidField;
    }
}

} // namespace

IoResult NvmeRequest(StorageMachine& machine, DeviceModel& controller, wire::Bytes b, uint32_t outLength,
                     const IoContext& context)
{
    if (b.size() < kData) return {kErrorInvalidParameter, 0, 0};
    const wire::Bytes command = b.Sub(kCommand, 64);
    const uint8_t opcode = command.U8(0);
    const uint32_t dword10 = command.Le32(40);
    const uint32_t dword11 = command.Le32(44);
    const uint32_t direction = b.Le32(132);
    const uint32_t length = direction == 2 ? static_cast<uint32_t>(b.size() - kData) : b.Le32(140);
    if (!b.Fits(kData, length)) return {kErrorInvalidParameter, 0, 0};
    const wire::Bytes data = b.Sub(kData, length);
    uint16_t status = 0;
    const NodeDescription& node = controller.Node();
    FaultProbe probe;
    probe.stage = FaultStage::Command;
    probe.device = &node.id;
    probe.ioctl = 0x4D008;
    probe.scsi = opcode;
    probe.nowMs = context.nowMs;
    const auto fault = machine.Faults().Match(probe);
    if (fault && fault->nvmeStatus) {
        status = *fault->nvmeStatus;
        Record(controller, context, "nvme", command.Sub(0, 48), length, static_cast<uint8_t>(status));
        b.SetLe32(128, static_cast<uint32_t>(status) << 17);
        return {0, std::min<uint32_t>(outLength, kData), fault->delayMs};
    }
    switch (opcode) {
    case 0x06: // identify
        if (length < 4096 || direction != 2) {
            status = kInvalidField;
        } else if ((dword10 & 0xFF) == 1) {
            NvmeIdentifyController(node, controller.FirmwareState().running, data);
        } else {
            NvmeIdentifyNamespace(machine, node, data);
        }
        break;
    case 0x02: // get log page: SMART / health
        if ((dword10 & 0xFF) != 2 || direction != 2) {
            status = kInvalidField;
        } else {
            NvmeHealthLog(data);
        }
        break;
    case 0x11: { // firmware image download
        const uint32_t bytes = (dword10 + 1) * 4;
        bool ok = false;
        if (direction == 1 && bytes <= length) {
            controller.WithFirmware([&](Firmware& firmware) {
                ok = firmware.AddSegment(dword11 * 4, data.data(), bytes);
            });
        }
        status = ok ? 0 : kOverlappingRange;
        break;
    }
    case 0x10: // firmware commit
        controller.WithFirmware([&](Firmware& firmware) { status = Commit(firmware, dword10); });
        break;
    default:
        status = kInvalidOpcode;
        break;
    }
    Record(controller, context, "nvme", command.Sub(0, 48), length, static_cast<uint8_t>(status));
    b.SetLe32(128, static_cast<uint32_t>(status) << 17);
    return {0, status == 0 ? outLength : std::min<uint32_t>(outLength, kData), 0};
}

IoResult FirmwareRequest(StorageMachine&, DeviceModel& controller, wire::Bytes b, uint32_t outLength,
                         const IoContext& context)
{
    const uint32_t function = b.Le32(28 + 8);
    uint32_t returnCode = kFirmwareError;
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
    Record(controller, context, "firmware", b.Sub(28, 24), static_cast<uint32_t>(b.size()),
           static_cast<uint8_t>(returnCode));
    b.SetLe32(20, returnCode);
    return {0, outLength, 0};
}

} // namespace sim::storage
