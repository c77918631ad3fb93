/*
 * Answers the device I/O control requests the operating system sends to the storage adapter, disk
 * and volume nodes of a simulated machine. Every request enters OsNode::IoControl, which fixes the
 * request's time-out, and then Answer. Answer applies vanished devices and injected faults before
 * calling the node's own Handle, and lets an optional reply source see and rewrite the outcome.
 * One buffer serves as both input and output, sized as the larger of the two lengths. AdapterNode
 * routes pass-through and miniport requests to device models by address or by signature. DiskNode
 * runs pass-through commands against its disk and builds its query, geometry and layout replies
 * from the node description. VolumeNode lists a volume's disk extents.
 */
#include "sim/storage/os_nodes.h"
#include "sim/storage/controller_model.h"
#include "sim/storage/csmi_requests.h"
#include "sim/storage/nvme_requests.h"
#include "sim/storage/sis_requests.h"
#include "sim/storage/reply_source.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sim::storage {

namespace {
// The pass-through header size. The request's own length field at offset 0 must equal it, and the
// CDB, sense and data offsets are measured against it.
constexpr size_t kSptSize = 56;
constexpr size_t kAptSize = 48;
// The smallest CISS command block accepted. Its data area begins at this offset.
constexpr size_t kCissData = 148;
constexpr size_t kCissSense = 40;
constexpr uint16_t kCissTimeout = 0x0B; // CISS command status: time-out
// The fixed geometry gives 255 × 63 = 16065 sectors per cylinder, and cylinders are derived from
// that.
constexpr uint32_t kHeads = 255;
constexpr uint32_t kSectorsPerTrack = 63;
constexpr size_t kLayoutEntries = 48;   // first entry of a drive layout
constexpr size_t kLayoutEntry = 144;
constexpr size_t kProtocolData = 8;     // protocol data in the query and in the reply

// UTF-8 text as UTF-16 code units (the partition names of GPT layouts).
std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Each lead byte gives its count of continuation bytes, and only its payload bits are kept
        // (mask 0x1F, 0x0F or 0x07). Continuation bytes are not checked. A sequence cut off at the
        // end of the text yields a code point built from the bits that are present.
        const size_t extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        uint32_t point = extra == 0 ? c : c & (0x3F >> extra);
        for (size_t k = 1; k <= extra && i + k < text.size(); ++k) {
            point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += extra + 1;
        // Code points above the basic plane become a surrogate pair. For example, U+1F600 minus
        // 0x10000 is 0xF600, which gives 0xD83D and then 0xDE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (point >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (point & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(point));
        }
    }
    return out;
}

size_t SystemSize(uint32_t inLength, uint32_t outLength)
{
    // One system buffer carries both the request and the reply, so its length is the larger of the
    // two.
    return std::max(inLength, outLength);
}

IoResult Failed(uint32_t error, uint32_t delayMs = 0)
{
    // A failed result returns no bytes. Its delay still counts toward the request's time-out in
    // IoControl.
    return {error, 0, delayMs};
}

// The caller's data area of a direct request: the pointer at offset 24 of
// the request and the length it gives; false for a missing pointer.
bool DirectData(const wire::Bytes& request, uint32_t length, wire::Bytes* data)
{
    // A zero length needs no pointer and leaves data untouched.
    if (length == 0) return true;
    const uint64_t address = request.Le64(24);
    if (address == 0) return false;
    *data = wire::Bytes(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)), length);
    return true;
}

// SCSI_PASS_THROUGH and SCSI_PASS_THROUGH_DIRECT on a target: the request is
// checked against the bytes given, the command run, the outcome written back.
IoResult PassThrough(DeviceModel* target, uint32_t code, wire::Bytes buffer, uint32_t inLength, uint32_t outLength,
                     const IoContext& context)
{
    // Both lengths must cover the header, because the outcome is written back into it.
    if (inLength < kSptSize || outLength < kSptSize || buffer.Le16(0) != kSptSize) {
        return Failed(kErrorInvalidParameter);
    }
    const uint8_t cdbLength = buffer.U8(6);
    const uint8_t senseLength = buffer.U8(7);
    const uint32_t senseOffset = buffer.Le32(32);
    const uint32_t length = buffer.Le32(12);
    // A CDB must be 1 to 16 bytes long. A sense area, when one is asked for, must lie past the
    // header and inside the buffer.
    if (cdbLength == 0 || cdbLength > 16 ||
        (senseLength > 0 && (senseOffset < kSptSize || !buffer.Fits(senseOffset, senseLength)))) {
        return Failed(kErrorInvalidParameter);
    }
    ScsiExchange x;
    x.ioctl = code;
    x.cdb = buffer.Sub(36, cdbLength);
    // Byte 8 gives the direction: 1 means in and 0 means out. Any other value means no data when
    // the length is 0 and both directions otherwise.
    switch (buffer.U8(8)) {
    case 1: x.direction = Direction::In; break;
    case 0: x.direction = Direction::Out; break;
    default: x.direction = length == 0 ? Direction::None : Direction::Both; break;
    }
    if (length > 0) {
        if (code == kIoctlScsiPassThroughDirect) {
            if (!DirectData(buffer, length, &x.data)) return Failed(kErrorInvalidParameter);
        } else {
            // In the buffered variant, the field at offset 24 is an offset into this buffer rather
            // than an address. The data must start past the header and fit inside the buffer.
            const uint64_t offset = buffer.Le64(24);
            if (offset < kSptSize || offset > buffer.size() || !buffer.Fits(static_cast<size_t>(offset), length)) {
                return Failed(kErrorInvalidParameter);
            }
            x.data = buffer.Sub(static_cast<size_t>(offset), length);
        }
    }
    // The missing-target check comes after every parameter check, so a malformed request still
    // reports an invalid parameter first.
    if (target == nullptr) return Failed(kErrorIoDevice);
    target->Scsi(x, context.nowMs);
    if (x.ioError != 0) return Failed(x.ioError, x.delayMs);
    // The port driver fails a request whose SRB failed; the controller's
    // driver fails one its controller did not complete.
    if (x.srbStatus != 1 || x.commandStatus != 0) return Failed(kErrorIoDevice, x.delayMs);
    buffer.SetU8(2, x.status);
    // Data-in reports the bytes actually transferred. Other directions report the length that was
    // asked for.
    buffer.SetLe32(12, x.direction == Direction::In ? x.transferred : length);
    // Sense data is cut to the smaller of the caller's sense area and what the device produced,
    // and byte 7 then reports that count.
    const uint8_t copied = std::min(senseLength, x.senseLength);
    if (copied > 0) buffer.CopyIn(senseOffset, x.sense.data(), copied);
    buffer.SetU8(7, copied);
    return {0, outLength, x.delayMs};
}

uint32_t BusType(const NodeDescription& node)
{
    // This bus type fills the device descriptor. Node kinds not listed report plain SCSI.
    switch (node.kind) {
    case Kind::LogicalDrive: return 0x08; // RAID
    case Kind::SasDrive: return 0x0A;
    case Kind::SataDrive: return 0x0B;
    case Kind::NvmeDrive: return 0x11;
    default: return 0x01; // SCSI
    }
}

// A request without a time-out of its own (the storage and disk queries)
// gets the disk class driver's time-out of a server, 60 seconds; so does a
// miniport request that gives 0.
constexpr uint32_t kClassTimeoutSeconds = 60;

// The time-out a request carries, in seconds: the pass-through's
// TimeOutValue (SCSI at 16, ATA at 12), the SRB_IO_CONTROL Timeout (12).
uint32_t RequestTimeoutSeconds(uint32_t code, const uint8_t* buffer, uint32_t inLength)
{
    const auto field = [&](size_t offset) -> std::optional<uint32_t> {
        // The lambda reads a little-endian field of the input, or gives nothing when the input is
        // too short to hold it.
        if (buffer == nullptr || inLength < offset + 4) return std::nullopt;
        return wire::Bytes(const_cast<uint8_t*>(buffer), inLength).Le32(offset);
    };
    std::optional<uint32_t> given;
    switch (code) {
    case kIoctlScsiPassThrough:
    case kIoctlScsiPassThroughDirect: given = field(16); break;
    case kIoctlAtaPassThroughDirect: given = field(12); break;
    case kIoctlScsiMiniport: given = field(12); break;
    default: break;
    }
    // A missing or zero time-out falls back to 60 s. A pass-through with TimeOutValue 10 allows
    // 10000 ms, while one with 0 allows 60000 ms.
    return given.value_or(0) != 0 ? *given : kClassTimeoutSeconds;
}

std::string Signature(const uint8_t* buffer, uint32_t inLength)
{
    // Reads eight bytes from offset 4 of the SRB_IO_CONTROL header, or gives empty text when the
    // input is shorter than that header.
    if (buffer == nullptr || inLength < kSrbIoControlSize) return {};
    return wire::Bytes(const_cast<uint8_t*>(buffer), inLength).Text(4, 8);
}
} // namespace

IoResult OsNode::IoControl(uint32_t code, uint8_t* buffer, uint32_t inLength, uint32_t outLength,
                           const IoContext& context)
{
    if (buffer == nullptr && (inLength > 0 || outLength > 0)) {
        return Failed(kErrorInvalidParameter);
    }
    // A request the device takes longer to answer than the request allows
    // fails, as its port driver fails it, once the time-out has passed.
    const uint32_t timeout = RequestTimeoutSeconds(code, buffer, inLength);
    // The scope is held for the whole of Answer and carries the time-out and this node's device
    // id.
    const RequestScope scope(timeout, deviceId_);
    const IoResult result = Answer(code, buffer, inLength, outLength, context);
    const uint64_t limitMs = uint64_t{timeout} * 1000u;
    // The limit is 64-bit, so timeout × 1000 cannot overflow. A slower reply fails with its delay
    // cut to the limit: with 60 s, a 75000 ms reply fails after 60000 ms.
    if (result.delayMs > limitMs) {
        return Failed(kErrorSemTimeout, static_cast<uint32_t>(limitMs));
    }
    return result;
}

IoResult OsNode::Answer(uint32_t code, uint8_t* buffer, uint32_t inLength, uint32_t outLength,
                        const IoContext& context)
{
    // A vanished device fails before any fault is matched or any handler runs.
    if (machine_.Faults().Vanished(deviceId_, context.nowMs)) {
        return Failed(kErrorDeviceNotConnected);
    }
    FaultProbe probe;
    probe.stage = FaultStage::IoControl;
    probe.device = &deviceId_;
    probe.ioctl = code;
    // The signature string must outlive the probe, because the probe keeps only a pointer into it.
    const std::string signature = code == kIoctlScsiMiniport ? Signature(buffer, inLength) : std::string();
    probe.signature = code == kIoctlScsiMiniport ? signature.c_str() : nullptr;
    probe.nowMs = context.nowMs;
    uint32_t delay = 0;
    if (const auto fault = machine_.Faults().Match(probe)) {
        delay = fault->delayMs;
        // Fault effects are tried in this order: vanish, error, miniport return. The first one
        // present decides the result.
        if (fault->vanishMs != 0) return Failed(kErrorDeviceNotConnected, delay);
        if (fault->error) return Failed(*fault->error, delay);
        if (fault->miniportReturn && code == kIoctlScsiMiniport && inLength >= kSrbIoControlSize) {
            // The forced return code goes into the SRB_IO_CONTROL header at offset 20. Handle
            // never runs, so the rest of the buffer is left as the caller sent it.
            wire::Bytes(buffer, SystemSize(inLength, outLength)).SetLe32(20, *fault->miniportReturn);
            return {0, std::min<uint32_t>(outLength, SystemSize(inLength, outLength)), delay};
        }
    }
    IoResult result = Handle(code, buffer, inLength, outLength, context);
    if (ReplySource* replies = machine_.Replies()) {
        replies->IoControl(deviceId_, code, wire::Bytes(buffer, SystemSize(inLength, outLength)), outLength, result);
        // The reply source receives both the buffer and the result. It may rewrite either, so no
        // part of the buffer is reported as unchanged.
        result.unchangedFrom = UINT32_MAX; // the source may have rewritten any of it
    }
    // The fault's delay is added on top of the handler's, and the byte count never exceeds
    // outLength.
    result.delayMs += delay;
    result.returned = std::min(result.returned, outLength);
    return result;
}

AdapterNode::AdapterNode(StorageMachine& machine, DeviceModel& adapter)
    : OsNode(machine, adapter.Id()), adapter_(adapter), disks_(machine.DisksOf(adapter.Id()))
{
}

IoResult AdapterNode::Handle(uint32_t code, uint8_t* raw, uint32_t inLength, uint32_t outLength,
                             const IoContext& context)
{
    const wire::Bytes buffer(raw, SystemSize(inLength, outLength));
    switch (code) {
    case kIoctlScsiMiniport:
        return Miniport(buffer, inLength, outLength, context);
    case kIoctlScsiPassThrough:
    case kIoctlScsiPassThroughDirect:
        if (inLength < kSptSize) return Failed(kErrorInvalidParameter);
        // Bytes 3, 4 and 5 of the pass-through header give the path, target and LUN.
        return PassThrough(Target(buffer.U8(3), buffer.U8(4), buffer.U8(5)), code, buffer, inLength, outLength,
                           context);
    case kIoctlScsiRescanBus:
    {
        // A bus rescan is only recorded against the adapter and succeeds with no data.
        CommandRecord record;
        record.timeMs = context.nowMs;
        record.ioctl = code;
        record.kind = "ioctl";
        adapter_.Record(std::move(record));
        return {};
    }
    case kIoctlStorageQueryProperty:
        // The storage-port miniport property exists on every adapter.
        if (inLength >= 8 && buffer.Le32(0) == 5 && buffer.Le32(4) == 1) return {};
        return Failed(kErrorNotSupported);
    default:
        return Failed(kErrorInvalidFunction);
    }
}

DeviceModel* AdapterNode::Target(uint8_t path, uint8_t target, uint8_t lun)
{
    const NodeDescription& node = adapter_.Node();
    if (node.kind == Kind::ArrayController) {
        // On an array controller, only address 0/0/0 reaches the controller model itself. Its
        // logical drives are reached through CISS or other miniport requests.
        return path == 0 && target == 0 && lun == 0 ? &adapter_ : nullptr;
    }
    // Host bus adapters: their disks by target; NVMe controllers: their
    // namespaces by LUN.
    const bool nvme = node.kind == Kind::NvmeController;
    // For NVMe, the target must be 0 and the LUN indexes the namespaces. Other adapters need LUN 0
    // and index their disks by target. With two namespaces, 0/0/1 reaches the second one, while
    // 0/1/0 gives an index equal to the size and so no target.
    const size_t index = nvme ? (target == 0 ? lun : disks_.size()) : (lun == 0 ? target : disks_.size());
    return path == 0 && index < disks_.size() ? disks_[index] : nullptr;
}

IoResult AdapterNode::Miniport(wire::Bytes buffer, uint32_t inLength, uint32_t outLength, const IoContext& context)
{
    // The header's own length field must equal the header size.
    if (inLength < kSrbIoControlSize || buffer.Le32(0) != kSrbIoControlSize) return Failed(kErrorInvalidParameter);
    // The total is the header plus the payload length at offset 24, widened to 64 bits so a huge
    // length cannot wrap.
    const uint64_t total = kSrbIoControlSize + static_cast<uint64_t>(buffer.Le32(24));
    // A request may send only its head and take a longer reply (the SIS
    // command block); its whole length must fit the larger of the two.
    if (total > SystemSize(inLength, outLength)) return Failed(kErrorInvalidParameter);
    const std::string_view signature = buffer.TextView(4, 8);
    const wire::Bytes request = buffer.Sub(0, static_cast<size_t>(total));
    const Kind kind = adapter_.Node().kind;
    // The first matching signature and adapter kind decides the handler. CISS also needs the
    // control code at 16 to equal 2, and FIRMWARE needs its own control code. Every other pairing
    // is an invalid function.
    if (signature == "MVKCISS" && buffer.Le32(16) == 2 && kind == Kind::ArrayController) {
        return Ciss(request, outLength, context);
    }
    if (signature == "AACAPI" && kind == Kind::ArrayController) {
        return AacapiRequest(static_cast<ControllerModel&>(adapter_), request, outLength, context);
    }
    // CSMI: host bus adapters, and array controllers whose drivers take the
    // SSP pass-through to a LUN address and answer the general queries.
    if ((signature == "CSMISAS" || signature == "CSMIALL" || signature == "MVKCSMI") &&
        (kind == Kind::HostBusAdapter || kind == Kind::ArrayController)) {
        return CsmiRequest(machine_, adapter_, request, outLength, context);
    }
    if (signature == "NvmeMini" && kind == Kind::NvmeController) {
        return NvmeRequest(machine_, adapter_, request, outLength, context);
    }
    if (signature == "FIRMWARE" && buffer.Le32(16) == 0x1B0780 && kind == Kind::NvmeController) {
        return FirmwareRequest(machine_, adapter_, request, outLength, context);
    }
    return Failed(kErrorInvalidFunction);
}

IoResult AdapterNode::Ciss(wire::Bytes buffer, uint32_t outLength, const IoContext& context)
{
    // The command block holds the LUN address at 28, the CDB length at 38, the CDB at 40 and the
    // direction at 56. Data follows at kCissData.
    if (buffer.size() < kCissData) return Failed(kErrorInvalidParameter);
    const uint8_t cdbLength = buffer.U8(38);
    if (cdbLength == 0 || cdbLength > 16) return Failed(kErrorInvalidParameter);
    LunAddress lun{};
    std::memcpy(lun.data(), buffer.data() + 28, lun.size());
    ScsiExchange x;
    x.ioctl = kIoctlScsiMiniport;
    x.cdb = buffer.Sub(40, cdbLength);
    switch (buffer.Le32(56)) {
    case 1: x.direction = Direction::In; break;
    case 2: x.direction = Direction::Out; break;
    default: x.direction = Direction::None; break;
    }
    // The data area runs from kCissData to the end of the request, and a short read is measured
    // against its size.
    if (x.direction != Direction::None) x.data = buffer.Sub(kCissData, buffer.size() - kCissData);
    DeviceModel* target = static_cast<ControllerModel&>(adapter_).Resolve(lun);
    bool faultStatus = false;
    if (target == nullptr) {
        // An address the controller cannot resolve completes with a check condition instead of
        // failing the request.
        x.CheckCondition(sense::kIllegalRequest, sense::kLunNotSupported, 0);
    } else {
        target->Scsi(x, context.nowMs);
        if (LateInReply(x)) {
            // The controller gave up on the command once the request's
            // time-out had passed: its command status says so.
            x.status = 0;
            x.senseLength = 0;
            x.commandStatus = kCissTimeout;
            x.delayMs = static_cast<uint32_t>(RequestTimeoutMs());
        }
        if (x.ioError != 0) return Failed(x.ioError, x.delayMs);
        // The miniport request's SRB failed: the port driver fails it.
        if (x.srbStatus != 1) return Failed(kErrorIoDevice, x.delayMs);
        // A command status the device set is kept, as is the time-out status set above. Otherwise
        // the status is derived below.
        faultStatus = x.commandStatus != 0;
    }
    if (!faultStatus) {
        // Target status on a SCSI error, data underrun on a short read.
        x.commandStatus = x.status != 0 ? 1
                          : (x.direction == Direction::In && x.transferred < x.data.size()) ? 2
                                                                                              : 0;
    }
    // The return code is cleared, then the SCSI status goes at 76 and the command status at 78.
    // The 40-byte sense area at 92 is zeroed first, so shorter sense data leaves no old bytes
    // behind.
    buffer.SetLe32(20, 0);
    buffer.SetU8(76, x.status);
    buffer.SetLe16(78, x.commandStatus);
    buffer.Sub(92, kCissSense).Zero();
    buffer.CopyIn(92, x.sense.data(), std::min<size_t>(x.senseLength, kCissSense));
    return {0, outLength, x.delayMs};
}

DiskNode::DiskNode(StorageMachine& machine, DeviceModel& disk) : OsNode(machine, disk.Id()), disk_(disk) {}

IoResult DiskNode::Handle(uint32_t code, uint8_t* raw, uint32_t inLength, uint32_t outLength, const IoContext& context)
{
    const wire::Bytes buffer(raw, SystemSize(inLength, outLength));
    switch (code) {
    case kIoctlScsiPassThrough:
    case kIoctlScsiPassThroughDirect:
        return PassThrough(&disk_, code, buffer, inLength, outLength, context);
    case kIoctlAtaPassThroughDirect: {
        if (inLength < kAptSize || outLength < kAptSize || buffer.Le16(0) != kAptSize) {
            return Failed(kErrorInvalidParameter);
        }
        AtaExchange x;
        const uint16_t flags = buffer.Le16(2);
        // Flag 0x02 means in and 0x04 means out; with neither set, no data moves. The data length
        // is read from offset 8, and DirectData reads the address at 24.
        x.direction = (flags & 0x02) != 0 ? Direction::In : (flags & 0x04) != 0 ? Direction::Out : Direction::None;
        if (!DirectData(buffer, buffer.Le32(8), &x.data)) return Failed(kErrorInvalidParameter);
        for (size_t i = 0; i < 8; ++i) {
            x.previous[i] = buffer.U8(32 + i);
            x.current[i] = buffer.U8(40 + i);
        }
        // When Ata returns false, the disk takes no ATA commands, and the request fails as an
        // invalid function.
        if (!disk_.Ata(x, context.nowMs)) return Failed(kErrorInvalidFunction);
        if (x.ioError != 0) return Failed(x.ioError, x.delayMs);
        // The length field is rewritten with the count actually transferred.
        buffer.SetLe32(8, x.transferred);
        // The returned task file as the driver gives it: the error register
        // in the features byte and the status register in the command byte.
        for (size_t i = 0; i < 6; ++i) buffer.SetU8(40 + i, x.current[i]);
        buffer.SetU8(46, x.current[7]);
        buffer.SetU8(47, 0);
        return {0, outLength, x.delayMs};
    }
    case kIoctlStorageQueryProperty:
        return Property(buffer, inLength, outLength);
    case kIoctlDiskGetDriveGeometry: {
        if (outLength < 24) return Failed(kErrorInsufficientBuffer);
        const NodeDescription& node = disk_.Node();
        buffer.Sub(0, 24).Zero();
        // The cylinder count is blocks / 16065 with the remainder dropped, so 1953525168 blocks
        // give 121601 cylinders. The geometry therefore covers slightly less than the disk.
        buffer.SetLe64(0, node.blocks / (kHeads * kSectorsPerTrack));
        buffer.SetLe32(8, 12); // FixedMedia
        buffer.SetLe32(12, kHeads);
        buffer.SetLe32(16, kSectorsPerTrack);
        buffer.SetLe32(20, node.blockSize);
        return {0, 24, 0};
    }
    case kIoctlDiskGetLengthInfo:
        if (outLength < 8) return Failed(kErrorInsufficientBuffer);
        // The length is in bytes: blocks × block size.
        buffer.SetLe64(0, disk_.Node().blocks * disk_.Node().blockSize);
        return {0, 8, 0};
    case kIoctlDiskGetDriveLayoutEx:
        return Layout(buffer, outLength);
    case kIoctlStorageGetDeviceNumber:
        if (outLength < 12) return Failed(kErrorInsufficientBuffer);
        buffer.SetLe32(0, 7); // FILE_DEVICE_DISK
        // A disk without a number reports 0, and the partition field is always 0.
        buffer.SetLe32(4, disk_.Node().diskNumber.value_or(0));
        buffer.SetLe32(8, 0);
        return {0, 12, 0};
    default:
        return Failed(kErrorInvalidFunction);
    }
}

IoResult DiskNode::Layout(wire::Bytes buffer, uint32_t outLength)
{
    const NodeDescription& node = disk_.Node();
    const size_t count = node.partitions.size();
    // Two partitions need 48 + 288 = 336 bytes, and a disk with none needs 48. A smaller buffer
    // fails outright instead of receiving part of the layout.
    const size_t needed = kLayoutEntries + kLayoutEntry * count;
    if (outLength < needed) return Failed(kErrorInsufficientBuffer);
    const wire::Bytes out = buffer.Sub(0, needed);
    out.Zero();
    out.SetLe32(0, static_cast<uint32_t>(node.partitionStyle));
    out.SetLe32(4, static_cast<uint32_t>(count));
    if (node.partitionStyle == PartitionStyle::Gpt) {
        // These are the GPT header fields: 34 × 512 = 17408, the whole disk size in bytes, and
        // 128.
        out.SetLe64(24, 34 * 512);
        out.SetLe64(32, node.blocks * node.blockSize);
        out.SetLe32(40, 128);
    }
    for (size_t i = 0; i < count; ++i) {
        const PartitionDescription& p = node.partitions[i];
        const wire::Bytes e = out.Sub(kLayoutEntries + kLayoutEntry * i, kLayoutEntry);
        e.SetLe32(0, static_cast<uint32_t>(node.partitionStyle));
        e.SetLe64(8, p.offset);
        e.SetLe64(16, p.length);
        // Partition numbers start at 1 and follow description order.
        e.SetLe32(24, static_cast<uint32_t>(i + 1));
        if (node.partitionStyle == PartitionStyle::Gpt) {
            // GUID text that does not parse leaves zero bytes.
            const auto type = GuidBytes(p.typeGuid).value_or(std::array<uint8_t, 16>{});
            const auto id = GuidBytes(p.idGuid).value_or(std::array<uint8_t, 16>{});
            e.CopyIn(32, type.data(), type.size());
            e.CopyIn(48, id.data(), id.size());
            const std::u16string name = Utf16(p.name);
            // The name is cut to 35 UTF-16 units, and a surrogate pair counts as two.
            for (size_t k = 0; k < name.size() && k < 35; ++k) e.SetLe16(72 + 2 * k, name[k]);
        } else {
            e.SetU8(32, p.mbrType);
            e.SetU8(34, 1);
            // The offset is counted in 512-byte sectors whatever the block size, so an offset of
            // 1048576 gives 2048.
            e.SetLe32(36, static_cast<uint32_t>(p.offset / 512));
        }
    }
    return {0, static_cast<uint32_t>(needed), 0};
}

IoResult DiskNode::ProtocolData(wire::Bytes buffer, uint32_t inLength, uint32_t outLength)
{
    // NVMe identify data and the health log of a namespace's controller.
    const NodeDescription& node = disk_.Node();
    // The query must hold the 8-byte property header plus the 40-byte protocol descriptor.
    if (inLength < kProtocolData + 40) return Failed(kErrorInvalidParameter);
    // Only NVMe namespaces with a parent controller, asking with protocol type 3, are answered.
    if (node.kind != Kind::NvmeDrive || node.parent == nullptr || buffer.Le32(8) != 3) {
        return Failed(kErrorNotSupported);
    }
    const uint32_t type = buffer.Le32(12);
    const uint32_t value = buffer.Le32(16);
    const uint32_t offset = buffer.Le32(24);
    const uint32_t length = buffer.Le32(28);
    // Identify data needs 4096 bytes and a log page 512. The data offset is counted from the
    // protocol descriptor at byte 8, must be at least 40, and the data must fit inside the output
    // length.
    const uint32_t wanted = (type == 1) ? 4096 : 512;
    if (offset < 40 || length < wanted || !buffer.Sub(0, outLength).Fits(kProtocolData + offset, length)) {
        return Failed(kErrorInvalidParameter);
    }
    const wire::Bytes data = buffer.Sub(kProtocolData + offset, length);
    data.Zero();
    const NodeDescription& controller = *node.parent;
    DeviceModel* model = machine_.ModelOf(controller);
    if (model == nullptr) return Failed(kErrorNotSupported);
    // Identify: the request value is the CNS, the sub-value the namespace
    // (0: this disk's own); log pages: the request value is the log.
    uint32_t nsid = buffer.Le32(20);
    // Namespace 0 means this disk's 1-based position among the controller's NVMe children, so the
    // third one is 3. A disk not found among them gets the count of all of them.
    if (nsid == 0) {
        for (const auto& child : controller.children) {
            if (child->kind != Kind::NvmeDrive) continue;
            ++nsid;
            if (child.get() == &node) break;
        }
    }
    uint16_t status = 0;
    // Identify accepts CNS values 0 to 2. Log page ids 1 to 3 are filled into the first 512 bytes
    // of the data area.
    if (type == 1 && value <= 0x02) {
        status = NvmeIdentify(machine_, *model, static_cast<uint8_t>(value), nsid, data);
    } else if (type == 2 && value >= 0x01 && value <= 0x03) {
        status = NvmeLogPage(machine_, *model, static_cast<uint8_t>(value), data.Sub(0, 512));
    } else {
        return Failed(kErrorNotSupported);
    }
    // Any non-zero NVMe status fails the whole query as an invalid parameter.
    if (status != 0) return Failed(kErrorInvalidParameter);
    buffer.SetLe32(0, 48);
    buffer.SetLe32(4, 48);
    buffer.SetLe32(kProtocolData + 20, wanted);
    // The bytes returned run to the end of the data. An offset of 40 with a length of 4096 gives 8
    // + 40 + 4096 = 4144.
    return {0, static_cast<uint32_t>(kProtocolData + offset + length), 0};
}

IoResult DiskNode::Property(wire::Bytes buffer, uint32_t inLength, uint32_t outLength)
{
    if (inLength < 8) return Failed(kErrorInvalidParameter);
    const uint32_t property = buffer.Le32(0);
    const uint32_t query = buffer.Le32(4);
    // Properties 49 and 50 with a standard query go to the protocol-specific path.
    if ((property == 49 || property == 50) && query == 0) return ProtocolData(buffer, inLength, outLength);
    const bool known = property == 0 || property == 2 || property == 5 || property == 6;
    // An exists query succeeds with no data for the four known properties. Property 5 is answered
    // only this way, because its standard query is refused below.
    if (query == 1) return known ? IoResult{} : Failed(kErrorNotSupported);
    if (query != 0 || !known || property == 5) return Failed(kErrorNotSupported);
    if (outLength < 8) return Failed(kErrorInsufficientBuffer);
    const NodeDescription& node = disk_.Node();
    std::vector<uint8_t> reply;
    // put appends NUL-terminated text and returns its offset, which the descriptor fields record.
    auto put = [&](const std::string& text) {
        const size_t at = reply.size();
        reply.insert(reply.end(), text.begin(), text.end());
        reply.push_back(0);
        return static_cast<uint32_t>(at);
    };
    if (property == 0) { // STORAGE_DEVICE_DESCRIPTOR
        reply.assign(40, 0);
        // SATA drives report the vendor "ATA". The revision comes from the running firmware, so it
        // follows an activated update.
        const uint32_t vendor = put(node.kind == Kind::SataDrive ? "ATA" : node.vendor);
        const uint32_t product = put(node.product);
        const uint32_t revision = put(disk_.FirmwareState().running);
        const uint32_t serial = put(node.serial);
        wire::Bytes r(reply.data(), reply.size());
        r.SetLe32(0, 40);
        r.SetLe32(4, static_cast<uint32_t>(reply.size()));
        r.SetU8(8, disk_.PeripheralType());
        r.SetU8(11, 1);
        r.SetLe32(12, vendor);
        r.SetLe32(16, product);
        r.SetLe32(20, revision);
        r.SetLe32(24, serial);
        r.SetLe32(28, BusType(node));
    } else if (property == 2) { // STORAGE_DEVICE_ID_DESCRIPTOR with one NAA identifier
        // The reply is a 12-byte header plus one 24-byte identifier, and the WWN is stored
        // big-endian at 28.
        reply.assign(12 + 24, 0);
        wire::Bytes r(reply.data(), reply.size());
        r.SetLe32(0, 12);
        r.SetLe32(4, static_cast<uint32_t>(reply.size()));
        r.SetLe32(8, 1);
        r.SetLe32(12, 1);       // binary
        r.SetLe32(16, 3);       // NAA
        r.SetLe16(20, 8);
        r.SetLe16(22, 24);
        r.SetLe32(24, 0);       // the device itself
        r.SetBe64(28, node.wwn);
    } else { // STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR
        reply.assign(28, 0);
        wire::Bytes r(reply.data(), reply.size());
        r.SetLe32(0, 28);
        r.SetLe32(4, 28);
        r.SetLe32(8, 64);
        r.SetLe32(16, node.blockSize);
        // The physical sector size is 4096 for SATA and SAS drives and the logical block size
        // otherwise.
        r.SetLe32(20, node.kind == Kind::SataDrive || node.kind == Kind::SasDrive ? 4096 : node.blockSize);
    }
    // The reply is cut to outLength, and the count returned is what fit.
    const size_t copied = buffer.Sub(0, outLength).CopyIn(0, reply.data(), reply.size());
    return {0, static_cast<uint32_t>(copied), 0};
}

VolumeNode::VolumeNode(StorageMachine& machine, const VolumeDescription& volume)
    : OsNode(machine, volume.id), volume_(volume)
{
}

IoResult VolumeNode::Handle(uint32_t code, uint8_t* raw, uint32_t inLength, uint32_t outLength, const IoContext&)
{
    if (code != kIoctlVolumeGetDiskExtents) return Failed(kErrorInvalidFunction);
    const wire::Bytes buffer(raw, SystemSize(inLength, outLength));
    if (outLength < 32) return Failed(kErrorInsufficientBuffer);
    const size_t count = volume_.extents.size();
    buffer.Sub(0, outLength).Zero();
    // The count is written before any entry, so a caller with only 32 bytes still learns how many
    // extents there are.
    buffer.SetLe32(0, static_cast<uint32_t>(count));
    const wire::Bytes out = buffer.Sub(0, outLength);
    for (size_t i = 0; i < count; ++i) {
        const VolumeExtent& e = volume_.extents[i];
        const NodeDescription* disk = machine_.Description().Find(e.disk);
        const uint64_t bytes = disk == nullptr ? 0 : disk->blocks * disk->blockSize;
        // A zero length runs to the end of the disk. For example, 4000000 blocks of 512 bytes with
        // offset 1048576 give 2046951424 bytes. An unknown disk reports number 0 and, unless a
        // length is given, length 0.
        const uint64_t length = e.length != 0 ? e.length : (bytes > e.offset ? bytes - e.offset : 0);
        const size_t at = 8 + 24 * i;
        out.SetLe32(at, disk == nullptr ? 0 : disk->diskNumber.value_or(0));
        out.SetLe64(at + 8, e.offset);
        out.SetLe64(at + 16, length);
    }
    const size_t needed = 8 + 24 * count;
    // With two extents, needed is 56 bytes. A 32-byte buffer therefore gets kErrorMoreData with
    // outLength bytes returned.
    if (needed > outLength) return {kErrorMoreData, outLength, 0};
    return {0, static_cast<uint32_t>(needed), 0};
}

} // namespace sim::storage
