#include "sim/storage/csmi_requests.h"
#include "sim/storage/controller_maintenance.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/device_model.h"
#include "sim/storage/os_drivers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace sim::storage {

namespace {

constexpr uint32_t kCsmiFailed = 1;       // CSMI_SAS_STATUS_FAILED
constexpr uint8_t kSspStatusWaiting = 1;  // CSMI_SAS_SSP_STATUS_WAITING
constexpr uint32_t kBadControlCode = 3;   // CSMI_SAS_STATUS_BAD_CNTL_CODE
constexpr uint32_t kNoDevice = 0x3E9;     // no device at that address
// An SMP request names the adapter phy or port it leaves through; the
// adapter refuses one it does not have, or a phy outside the named port.
constexpr uint32_t kPhyDoesNotExist = 2002;
constexpr uint32_t kPhyDoesNotMatchPort = 2003;
constexpr uint32_t kSelectPhyOrPort = 2005;
constexpr uint32_t kPortDoesNotExist = 2006;
constexpr uint8_t kUsePort = 0xFF;   // phy field: leave through the named port
constexpr uint8_t kAnyPort = 0xFF;   // port field: leave through the named phy
constexpr size_t kSmpBuffer = 2092;
constexpr size_t kSspData = 368;
constexpr size_t kSmpMax = 1016;

enum SmpFunction : uint8_t { kReportGeneral = 0x00, kReportManufacturer = 0x01, kDiscover = 0x10 };

// Records the request: its control code's low byte, then its bytes. The
// bytes of the longest request (an SMP frame) are put together on the stack.
void RecordRequest(DeviceModel& model, const IoContext& context, uint32_t control, wire::Bytes bytes)
{
    CommandRecord record;
    record.timeMs = context.nowMs;
    record.ioctl = 0x4D008;
    record.kind = "csmi";
    std::array<uint8_t, 1 + 4 + kSmpMax> held;
    if (bytes.size() < held.size()) {
        held[0] = static_cast<uint8_t>(control);
        if (bytes.size() > 0) std::memcpy(held.data() + 1, bytes.data(), bytes.size());
        model.Record(std::move(record), held.data(), 1 + bytes.size());
        return;
    }
    record.bytes.resize(1 + bytes.size());
    record.bytes[0] = static_cast<uint8_t>(control);
    std::memcpy(record.bytes.data() + 1, bytes.data(), bytes.size());
    model.Record(std::move(record));
}

IoResult Done(wire::Bytes buffer, uint32_t returnCode, uint32_t outLength, uint32_t delayMs = 0)
{
    buffer.SetLe32(20, returnCode);
    return {0, outLength, delayMs};
}

uint8_t DeviceTypeBits(const NodeDescription& node)
{
    switch (node.kind) {
    case Kind::Expander: return 0x20;          // expander device
    case Kind::HostBusAdapter: return 0x10;    // end device (initiator)
    default: return 0x10;                      // end device
    }
}

// Target protocols a device offers: SMP for expanders, SATA for SATA drives,
// SSP for every other end device.
uint8_t TargetProtocolBits(const NodeDescription& node)
{
    switch (node.kind) {
    case Kind::Expander: return 0x02;
    case Kind::SataDrive: return 0x01;
    case Kind::HostBusAdapter:
    case Kind::ArrayController: return 0x00;
    default: return 0x08;
    }
}

// The adapter's phys: one per directly attached device, at least the
// model's count, at most 32; each phy is a port of its own.
size_t AdapterPhys(const NodeDescription& adapter, size_t attached)
{
    constexpr size_t kMaxPhys = 32;
    return std::min<size_t>(std::max<size_t>(adapter.model->phys, attached), kMaxPhys);
}

// The adapter phy a device below it is reached through: the position of its
// ancestor attached to the adapter (the adapter's children in description
// order).
std::optional<size_t> PhyReaching(const NodeDescription& adapter, const NodeDescription& node)
{
    const NodeDescription* top = &node;
    while (top->parent != nullptr && top->parent != &adapter) top = top->parent;
    if (top->parent != &adapter) return std::nullopt;
    const auto& attached = adapter.children;
    const auto at =
        std::find_if(attached.begin(), attached.end(), [top](const auto& child) { return child.get() == top; });
    if (at == attached.end()) return std::nullopt;
    return static_cast<size_t>(at - attached.begin());
}

// What each phy of an expander is cabled to (null: nothing): the device
// above on its upstream phy, linked expanders on theirs, and the devices
// below on the phys left, in order. A phy placed by its upstream or link
// side stays taken even when the far end is unknown.
struct CabledPhy {
    const NodeDescription* node = nullptr;
    bool cabled = false;
};

// The phys of one expander, held on the stack up to a count no model
// reaches; grows only.
class CabledPhys {
public:
    explicit CabledPhys(size_t count) { resize(count); }
    size_t size() const { return size_; }
    CabledPhy& operator[](size_t phy) { return phy < kHeld ? held_[phy] : more_[phy - kHeld]; }
    void resize(size_t count)
    {
        if (count > kHeld) more_.resize(count - kHeld);
        size_ = count;
    }

private:
    static constexpr size_t kHeld = 64;
    std::array<CabledPhy, kHeld> held_{};
    std::vector<CabledPhy> more_;
    size_t size_ = 0;
};

CabledPhys ExpanderPhys(StorageMachine& machine, const NodeDescription& expander)
{
    CabledPhys phys(expander.model->phys);
    const auto place = [&](size_t phy, const NodeDescription* node) {
        if (phy >= phys.size()) phys.resize(phy + 1);
        phys[phy] = {node, true};
    };
    if (expander.upstreamPhy) place(*expander.upstreamPhy, expander.parent);
    for (const ExpanderLink& link : expander.links) {
        place(link.phy, machine.Description().Find(link.to));
    }
    size_t next = 0;
    for (const auto& child : expander.children) {
        while (next < phys.size() && phys[next].cabled) ++next;
        place(next++, child.get());
    }
    return phys;
}

// Get phy info: the adapter's phys in order, phy i attached to the adapter's
// i-th directly attached device. Each 64-byte entry from offset 32 holds the
// adapter's own identify (phy identifier at 20), the port identifier (28)
// and the attached device's identify from 36: device type, target
// protocols (39), SAS address (48, big-endian) and phy identifier (56).
IoResult PhyInfo(const DeviceModel& adapter, wire::Bytes b, uint32_t outLength)
{
    constexpr size_t kPhyInfoBuffer = 2080;
    constexpr size_t kFirstEntry = 32;
    constexpr size_t kEntrySize = 64;
    if (b.size() < kPhyInfoBuffer) return Done(b, kBadControlCode, outLength);
    const NodeDescription& node = adapter.Node();
    const auto& attached = node.children;
    const size_t phys = AdapterPhys(node, attached.size());
    b.Sub(28, kPhyInfoBuffer - 28).Zero();
    b.SetU8(28, static_cast<uint8_t>(phys));
    for (size_t i = 0; i < phys; ++i) {
        wire::Bytes entry = b.Sub(kFirstEntry + kEntrySize * i, kEntrySize);
        entry.SetU8(0, DeviceTypeBits(node));
        entry.SetU8(2, 0x08); // SSP initiator
        entry.SetBe64(12, node.sasAddress);
        entry.SetU8(20, static_cast<uint8_t>(i));
        entry.SetU8(28, static_cast<uint8_t>(i));
        if (i < attached.size()) {
            entry.SetU8(29, 0x0B); // negotiated rate 6 Gbit/s
            entry.SetU8(36, DeviceTypeBits(*attached[i]));
            entry.SetU8(39, TargetProtocolBits(*attached[i]));
            entry.SetBe64(48, attached[i]->sasAddress);
        }
    }
    return Done(b, 0, outLength);
}

IoResult Ssp(StorageMachine& machine, DeviceModel& adapter, wire::Bytes b, uint32_t outLength,
             const IoContext& context)
{
    if (b.size() < kSspData) return Done(b, kBadControlCode, outLength);
    const uint8_t cdbLength = b.U8(48);
    const uint32_t length = b.Le32(96);
    if (cdbLength == 0 || cdbLength > 16 || !b.Fits(kSspData, length)) return Done(b, kBadControlCode, outLength);
    DeviceModel* target = nullptr;
    if (adapter.Node().kind == Kind::ArrayController) {
        // A controller's driver takes the 8-byte LUN address in the SAS
        // address field (port 0) and answers for the device it names.
        LunAddress lun{};
        std::memcpy(lun.data(), b.data() + 32, lun.size());
        target = static_cast<ControllerModel&>(adapter).Resolve(lun);
    } else {
        target = DeviceBySasAddress(machine, adapter, b.Be64(32));
    }
    if (target == nullptr) return Done(b, kNoDevice, outLength);
    ScsiExchange x;
    x.ioctl = 0x4D008;
    x.cdb = b.Sub(52, cdbLength);
    switch (b.Le32(68) & 0x7) {
    case 1: x.direction = Direction::In; break;
    case 2: x.direction = Direction::Out; break;
    case 3: x.direction = Direction::Both; break;
    default: x.direction = Direction::None; break;
    }
    if (x.direction != Direction::None) x.data = b.Sub(kSspData, length);
    target->Scsi(x, context.nowMs);
    if (LateInReply(x)) {
        // The driver stopped waiting for the completion once the request's
        // time-out had passed.
        b.SetU8(100, 0);
        b.SetU8(101, kSspStatusWaiting);
        return Done(b, kCsmiFailed, outLength, static_cast<uint32_t>(RequestTimeoutMs()));
    }
    if (x.ioError != 0) return {x.ioError, 0, x.delayMs};
    // The miniport request's SRB failed: the port driver fails it. A command
    // the controller did not complete fails the CSMI request.
    if (x.srbStatus != 1) return {kErrorIoDevice, 0, x.delayMs};
    if (x.commandStatus != 0) return Done(b, kCsmiFailed, outLength, x.delayMs);
    b.SetU8(100, 0);
    b.SetU8(101, 0);
    b.SetU8(105, x.status);
    b.SetU8(104, x.senseLength != 0 ? 2 : 0);
    b.SetBe16(106, x.senseLength);
    b.Sub(108, 256).Zero();
    b.CopyIn(108, x.sense.data(), x.senseLength);
    b.SetLe32(364, x.direction == Direction::Out ? length : std::min<uint32_t>(x.transferred, length));
    IoResult result = Done(b, 0, outLength, x.delayMs);
    // The data a data-out command carried stays as it came.
    if (x.direction == Direction::Out && !x.dataWritten) result.unchangedFrom = kSspData;
    return result;
}

IoResult Smp(StorageMachine& machine, DeviceModel& adapter, wire::Bytes b, uint32_t outLength,
             const IoContext& context)
{
    if (b.size() < kSmpBuffer || b.Le32(40) > kSmpMax) return Done(b, kBadControlCode, outLength);
    const uint8_t phy = b.U8(28);
    const uint8_t port = b.U8(29);
    const size_t phys = AdapterPhys(adapter.Node(), adapter.Node().children.size());
    if (phy == kUsePort && port == kAnyPort) return Done(b, kSelectPhyOrPort, outLength);
    if (phy != kUsePort && phy >= phys) return Done(b, kPhyDoesNotExist, outLength);
    if (port != kAnyPort && port >= phys) return Done(b, kPortDoesNotExist, outLength);
    if (phy != kUsePort && port != kAnyPort && phy != port) return Done(b, kPhyDoesNotMatchPort, outLength);
    const size_t through = phy != kUsePort ? phy : port;
    DeviceModel* expander = DeviceBySasAddress(machine, adapter, b.Be64(32));
    if (expander == nullptr || expander->Node().kind != Kind::Expander ||
        PhyReaching(adapter.Node(), expander->Node()) != through) {
        b.SetU8(1064, 1); // no connection
        return Done(b, kNoDevice, outLength);
    }
    RecordRequest(*expander, context, 23, b.Sub(44, 4 + b.Le32(40)));
    uint8_t functionResult = 0;
    const IoResult fault = SmpFault(machine, *expander, 0x4D008, context.nowMs, functionResult);
    if (fault.error != 0) return fault;
    const uint32_t bytes =
        AnswerSmp(machine, *expander, b.Sub(44, 4 + kSmpMax), b.Sub(1072, 4 + kSmpMax), context.nowMs);
    if (functionResult != 0) b.SetU8(1072 + 2, functionResult);
    b.SetU8(1064, 0);
    b.SetLe32(1068, 4 + bytes);
    return Done(b, 0, outLength, fault.delayMs);
}

} // namespace

namespace {

// The first device of the adapter below the node, in description order,
// answering at the SAS address.
DeviceModel* FindBelow(StorageMachine& machine, const NodeDescription& adapter, const NodeDescription& node,
                       uint64_t sasAddress)
{
    for (const auto& child : node.children) {
        if (child->adapter == &adapter) {
            DeviceModel* model = machine.ModelOf(*child);
            if (model != nullptr && model->CurrentAddress(child->sasAddress) == sasAddress) return model;
        }
        if (DeviceModel* below = FindBelow(machine, adapter, *child, sasAddress)) return below;
    }
    return nullptr;
}

} // namespace

DeviceModel* DeviceBySasAddress(StorageMachine& machine, const DeviceModel& adapter, uint64_t sasAddress)
{
    // Only the adapter's own devices: a request never searches the machine.
    return FindBelow(machine, adapter.Node(), adapter.Node(), sasAddress);
}

IoResult SmpFault(StorageMachine& machine, const DeviceModel& expander, uint32_t ioctl, uint64_t nowMs,
                  uint8_t& functionResult)
{
    functionResult = 0;
    if (machine.Faults().Vanished(expander.Id(), nowMs)) return {kErrorDeviceNotConnected, 0, 0};
    FaultProbe probe;
    probe.stage = FaultStage::Command;
    probe.device = &expander.Id();
    probe.through = RequestDevice();
    probe.ioctl = ioctl;
    probe.nowMs = nowMs;
    const std::optional<Fault> fault = machine.Faults().Match(probe);
    if (!fault) return {};
    if (fault->vanishMs != 0) return {kErrorDeviceNotConnected, 0, fault->delayMs};
    functionResult = fault->smpResult.value_or(0);
    return {fault->error.value_or(0), 0, fault->delayMs};
}

uint32_t AnswerSmp(StorageMachine& machine, DeviceModel& expander, wire::Bytes request, wire::Bytes response,
                   uint64_t nowMs)
{
    const NodeDescription& node = expander.Node();
    const uint8_t function = request.U8(1);
    response.Zero();
    response.SetU8(0, 0x41); // SMP response frame
    response.SetU8(1, function);
    // Additional response bytes start at frame byte 4.
    switch (function) {
    case kReportGeneral: {
        const auto cabled = ExpanderPhys(machine, node);
        response.SetBe16(4, 0);                                   // expander change count
        response.SetU8(9, static_cast<uint8_t>(std::min<size_t>(cabled.size(), 255))); // phys
        response.SetU8(3, 6);                                     // response length in dwords
        return 24;
    }
    case kReportManufacturer:
        response.SetText(12, node.vendor, 8);
        response.SetText(20, node.product, 16);
        response.SetText(36, expander.FirmwareState().running, 4);
        response.SetU8(3, 14);
        return 56;
    case kDiscover: {
        const uint8_t phy = request.U8(9);
        response.SetU8(9, phy);
        response.SetBe64(16, node.sasAddress);
        auto cabled = ExpanderPhys(machine, node);
        // A device in the middle of a restart leaves its phy without a link.
        const NodeDescription* other = phy < cabled.size() ? cabled[phy].node : nullptr;
        const DeviceModel* model = other != nullptr ? machine.ModelOf(*other) : nullptr;
        if (other != nullptr && (model == nullptr || model->Answers(nowMs))) {
            response.SetU8(12, DeviceTypeBits(*other));
            // An adapter above is an initiator: SSP, STP and SMP.
            if (other->kind == Kind::HostBusAdapter || other->kind == Kind::ArrayController) response.SetU8(14, 0x0E);
            response.SetU8(15, TargetProtocolBits(*other));
            response.SetBe64(24, model != nullptr ? model->CurrentAddress(other->sasAddress) : other->sasAddress);
            response.SetU8(13, 0x0B); // negotiated rate 6 Gbit/s
        }
        response.SetU8(3, 24);
        return 96;
    }
    default:
        response.SetU8(2, 0x01); // unknown SMP function
        return 0;
    }
}

IoResult CsmiRequest(StorageMachine& machine, DeviceModel& adapter, wire::Bytes b, uint32_t outLength,
                     const IoContext& context)
{
    const std::string_view signature = b.TextView(4, 8);
    const uint32_t control = b.Le32(16);
    const NodeDescription& node = adapter.Node();
    if (node.kind != Kind::HostBusAdapter && node.kind != Kind::ArrayController) {
        return {1, 0, 0}; // ERROR_INVALID_FUNCTION
    }
    if (signature == "CSMISAS") {
        switch (control) {
        case 20:
            if (node.kind != Kind::HostBusAdapter) return Done(b, kBadControlCode, outLength);
            RecordRequest(adapter, context, control, {});
            return PhyInfo(adapter, b, outLength);
        case 23:
            if (node.kind != Kind::HostBusAdapter) return Done(b, kBadControlCode, outLength);
            return Smp(machine, adapter, b, outLength, context);
        case 24: return Ssp(machine, adapter, b, outLength, context);
        case 37:
        case 38: {
            // The adapter's activity; a SEP the request names pauses and
            // resumes its own as well.
            RecordRequest(adapter, context, control, b.Sub(28, 8));
            CsmiPauseResumeActivity(adapter, control == 37);
            DeviceModel* device = DeviceBySasAddress(machine, adapter, b.Be64(28));
            if (device != nullptr && device->Node().kind == Kind::Sep) {
                RecordRequest(*device, context, control, b.Sub(28, 8));
                CsmiPauseResumeActivity(*device, control == 37);
            }
            return Done(b, 0, outLength);
        }
        default: return Done(b, kBadControlCode, outLength);
        }
    }
    RecordRequest(adapter, context, control, {});
    switch (control) {
    case 1: { // driver info: the driver's file name and version, as installed
        b.SetText(28, node.model->service + ".sys", 81, '\0');
        b.SetText(109, node.model->description, 81, '\0');
        const std::array<uint16_t, 4> version = DriverVersionParts(node.model->driverVersion);
        for (size_t i = 0; i < 4; ++i) b.SetLe16(190 + 2 * i, version[i]);
        b.SetLe16(198, 0);
        b.SetLe16(200, 82);
        return Done(b, 0, outLength);
    }
    case 2: // controller configuration
        b.SetU8(48, static_cast<uint8_t>(node.pciBus));
        b.SetU8(49, static_cast<uint8_t>(node.pciDevice));
        b.SetU8(50, static_cast<uint8_t>(node.pciFunction));
        b.SetText(80, node.serial, 81, '\0');
        return Done(b, 0, outLength);
    case 3: // controller status, with the lock-up code of a failed controller
        b.SetLe32(28, node.controllerState);
        b.SetLe32(32, 0);
        b.SetLe16(36, node.controllerState == 2 ? node.lockupCode : 0);
        return Done(b, 0, outLength);
    default: return Done(b, kBadControlCode, outLength);
    }
}

} // namespace sim::storage
