#include "sim/storage/device_model.h"
#include "sim/storage/storage_machine.h"

#include <algorithm>

namespace sim::storage {

namespace {
using namespace sense;

uint32_t Be24(const wire::Bytes& b, size_t offset)
{
    return (static_cast<uint32_t>(b.U8(offset)) << 16) | (static_cast<uint32_t>(b.U8(offset + 1)) << 8) |
           b.U8(offset + 2);
}

bool IsBlockDevice(const DeviceModel& self)
{
    return self.PeripheralType() == 0x00;
}
} // namespace

const char* DirectionName(Direction direction)
{
    switch (direction) {
    case Direction::None: return "none";
    case Direction::In: return "in";
    case Direction::Out: return "out";
    case Direction::Both: return "both";
    }
    return "none";
}

void ScsiExchange::CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq)
{
    status = 0x02;
    sense.fill(0);
    sense[0] = 0x70;
    sense[2] = key & 0x0F;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    senseLength = 18;
}

void ScsiExchange::Reply(const uint8_t* bytes, size_t size, size_t allocation)
{
    transferred = static_cast<uint32_t>(data.CopyIn(0, bytes, std::min(size, allocation)));
}

DeviceModel::DeviceModel(StorageMachine& machine, const NodeDescription& node)
    : machine_(machine), node_(node), firmware_(node.firmware)
{
}

void DeviceModel::Scsi(ScsiExchange& x, uint64_t nowMs)
{
    std::lock_guard<std::mutex> guard(mutex_);
    FaultProbe probe;
    probe.stage = FaultStage::Command;
    probe.device = &node_.id;
    probe.ioctl = x.ioctl;
    probe.scsi = x.Opcode();
    if ((probe.scsi == 0x26 || probe.scsi == 0x27) && node_.kind == Kind::ArrayController) {
        probe.bmic = x.cdb.U8(6);
    }
    probe.nowMs = nowMs;
    bool run = true;
    if (const auto fault = machine_.Faults().Match(probe)) {
        x.delayMs += fault->delayMs;
        if (fault->error) x.ioError = *fault->error, run = false;
        if (fault->checkCondition) {
            x.CheckCondition(fault->checkCondition->key, fault->checkCondition->asc, fault->checkCondition->ascq);
            run = false;
        }
        if (fault->taskSetFull) x.status = 0x28, run = false;
        if (fault->commandStatus) x.commandStatus = *fault->commandStatus, run = false;
        if (fault->srbStatus) x.srbStatus = *fault->srbStatus, run = false;
        if (fault->nvmeStatus) x.nvmeStatus = *fault->nvmeStatus, run = false;
    }
    if (run) {
        const Handler handler = Table()[x.Opcode()];
        if (handler == nullptr) {
            x.CheckCondition(kIllegalRequest, kInvalidOpcode, 0);
        } else {
            handler(*this, x);
        }
    }
    CommandRecord record;
    record.timeMs = nowMs;
    record.ioctl = x.ioctl;
    record.kind = "scsi";
    record.bytes.assign(x.cdb.data(), x.cdb.data() + x.cdb.size());
    record.direction = x.direction;
    record.length = static_cast<uint32_t>(x.data.size());
    record.status = x.status;
    record.error = x.ioError;
    commands_.push_back(record);
    machine_.LogCommand(node_.id, record);
}

bool DeviceModel::Ata(AtaExchange& x, uint64_t nowMs)
{
    if (!HasAta()) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    AtaCommand(x);
    CommandRecord record;
    record.timeMs = nowMs;
    record.kind = "ata";
    record.bytes.assign(x.current.begin(), x.current.end());
    record.direction = x.direction;
    record.length = static_cast<uint32_t>(x.data.size());
    record.status = x.current[7];
    record.error = x.ioError;
    commands_.push_back(record);
    machine_.LogCommand(node_.id, record);
    return true;
}

void DeviceModel::AtaCommand(AtaExchange& x)
{
    x.current[0] = 0x04; // ABRT
    x.current[7] = 0x51; // DRDY, ERR
}

FirmwareDescription DeviceModel::FirmwareState() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return firmware_.Description();
}

void DeviceModel::WithFirmware(const std::function<void(Firmware&)>& action)
{
    std::lock_guard<std::mutex> guard(mutex_);
    action(firmware_);
}

std::vector<CommandRecord> DeviceModel::Commands() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return commands_;
}

void DeviceModel::Record(CommandRecord record)
{
    std::lock_guard<std::mutex> guard(mutex_);
    machine_.LogCommand(node_.id, record);
    commands_.push_back(std::move(record));
}

DeviceModel::DispatchTable DeviceModel::CommonTable()
{
    DispatchTable table{};
    table[0x00] = &TestUnitReady;
    table[0x12] = &Inquiry;
    table[0x25] = &ReadCapacity10;
    table[0x9E] = &ServiceActionIn16;
    table[0x3B] = &WriteBuffer;
    return table;
}

void DeviceModel::Inquiry(DeviceModel& self, ScsiExchange& x)
{
    const size_t allocation = x.cdb.Be16(3);
    if ((x.cdb.U8(1) & 0x02) != 0) { // CmdDt
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    if ((x.cdb.U8(1) & 0x01) != 0) {
        self.VpdPage(x.cdb.U8(2), x);
        return;
    }
    if (x.cdb.U8(2) != 0) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    std::array<uint8_t, 96> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetU8(0, self.PeripheralType());
    r.SetU8(1, self.PeripheralType() == 0x01 ? 0x80 : 0x00); // tapes: removable medium
    r.SetU8(2, 0x06);
    r.SetU8(3, 0x12);
    r.SetU8(4, static_cast<uint8_t>(reply.size() - 5));
    r.SetU8(6, self.PeripheralType() == 0x0D ? 0x40 : 0x00); // EncServ
    r.SetU8(7, 0x02);
    r.SetText(8, self.InquiryVendor(), 8);
    r.SetText(16, self.InquiryProduct(), 16);
    r.SetText(32, self.InquiryRevision(), 4);
    x.Reply(reply.data(), reply.size(), allocation);
}

void DeviceModel::VpdPage(uint8_t page, ScsiExchange& x)
{
    const size_t allocation = x.cdb.Be16(3);
    std::vector<uint8_t> reply(4, 0);
    reply[0] = PeripheralType();
    reply[1] = page;
    switch (page) {
    case 0x00:
        reply.insert(reply.end(), {0x00, 0x80, 0x83});
        break;
    case 0x80:
        reply.insert(reply.end(), node_.serial.begin(), node_.serial.end());
        break;
    case 0x83: {
        // One NAA designator: the device's world-wide name.
        reply.insert(reply.end(), {0x01, 0x03, 0x00, 0x08});
        for (int i = 7; i >= 0; --i) reply.push_back(static_cast<uint8_t>(node_.wwn >> (8 * i)));
        break;
    }
    default:
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const size_t length = reply.size() - 4;
    reply[2] = static_cast<uint8_t>(length >> 8);
    reply[3] = static_cast<uint8_t>(length);
    x.Reply(reply.data(), reply.size(), allocation);
}

void DeviceModel::TestUnitReady(DeviceModel&, ScsiExchange&) {}

void DeviceModel::ReadCapacity10(DeviceModel& self, ScsiExchange& x)
{
    if (!IsBlockDevice(self)) {
        x.CheckCondition(kIllegalRequest, kInvalidOpcode, 0);
        return;
    }
    std::array<uint8_t, 8> reply{};
    wire::Bytes r(reply.data(), reply.size());
    const uint64_t last = self.node_.blocks == 0 ? 0 : self.node_.blocks - 1;
    r.SetBe32(0, last > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(last));
    r.SetBe32(4, self.node_.blockSize);
    x.Reply(reply.data(), reply.size(), reply.size());
}

void DeviceModel::ServiceActionIn16(DeviceModel& self, ScsiExchange& x)
{
    if (!IsBlockDevice(self) || (x.cdb.U8(1) & 0x1F) != 0x10) { // READ CAPACITY(16) only
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    std::array<uint8_t, 32> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetBe64(0, self.node_.blocks == 0 ? 0 : self.node_.blocks - 1);
    r.SetBe32(8, self.node_.blockSize);
    x.Reply(reply.data(), reply.size(), x.cdb.Be32(10));
}

void DeviceModel::WriteBuffer(DeviceModel& self, ScsiExchange& x)
{
    const uint8_t mode = x.cdb.U8(1) & 0x1F;
    const uint32_t offset = Be24(x.cdb, 3);
    const uint32_t length = Be24(x.cdb, 6);
    Firmware& firmware = self.firmware_;
    if (!firmware.AcceptsMode(mode) || (length > 0 && (x.direction != Direction::Out || x.data.size() < length))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    if (mode == 0x0F) { // activate deferred microcode
        if (!firmware.ActivateStaged()) x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    if (mode == 0x05 && offset != 0) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    if (!firmware.AddSegment(offset, x.data.data(), length)) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0); // out of order
        return;
    }
    x.transferred = length;
    if (mode != 0x05 && !firmware.DownloadComplete()) {
        return;
    }
    const Activation when = mode == 0x0E ? Activation::PowerCycle : firmware.Description().activation;
    const ImageInfo info = firmware.FinishDownload(when);
    switch (info.check) {
    case ImageCheck::Ok:
        break;
    case ImageCheck::WrongProduct:
        x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0x02);
        break;
    default:
        x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0x00);
        break;
    }
}

} // namespace sim::storage
