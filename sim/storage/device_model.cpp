/*
 * Simulates a SCSI device's command handling. DeviceModel::Scsi takes each exchange under the
 * model's mutex and lets the machine's fault set refuse, delay or alter it. Otherwise the exchange
 * goes by opcode to a static handler from the dispatch table; an optional reply source may then
 * rewrite the answer, and the command is added to the model's command log. Handlers build replies
 * in local buffers and hand them to ScsiExchange::Reply, which cuts them to the allocation length,
 * while errors become fixed-format sense through CheckCondition. Mode pages changed by MODE SELECT
 * live in modePages_, download state in firmware_, and the sense of the last CHECK CONDITION in
 * pendingSense_. RequestScope sets per-thread time-out and device values that Scsi, Ata and Record
 * read, so a request's commands should run inside one.
 */
#include "sim/storage/device_model.h"
#include "sim/storage/controller_maintenance.h"
#include "sim/storage/storage_machine.h"
#include "sim/storage/reply_source.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/nvme_translation.h"
#include "sim/storage/scsi_identity.h"

#include <algorithm>
#include <optional>

namespace sim::storage {

namespace {
// The time-out of the request being answered on this thread, and the device
// whose path it was sent to.
thread_local uint32_t t_requestTimeout = 0;
// Zero and null outside any RequestScope on this thread; the pointer refers to a string owned by
// the scope's caller.
thread_local const std::string* t_requestDevice = nullptr;
} // namespace

namespace {
using namespace sense;

// The allocation length of a data-in command that has one: the most bytes
// the device may return. A device refuses one longer than the buffer the
// request brought (the data would not fit where the host expects it).
std::optional<uint32_t> AllocationLength(const ScsiExchange& x)
{
    // Scsi calls this before the handler runs, so a data-in command whose allocation length
    // exceeds the request's buffer is refused without reaching its handler; opcodes not listed
    // here are never checked this way.
    const wire::Bytes& c = x.cdb;
    switch (x.Opcode()) {
    case 0x03: // REQUEST SENSE
    case 0x1A: // MODE SENSE (6)
        return c.U8(4);
    case 0x12: // INQUIRY
    case 0x1C: // RECEIVE DIAGNOSTIC RESULTS
        return c.Be16(3);
    case 0x4D: // LOG SENSE
    case 0x5A: // MODE SENSE (10)
        return c.Be16(7);
    case 0x3C: // READ BUFFER
        return c.Be24(6);
    case 0xA0: // REPORT LUNS
        return c.Be32(6);
    default:
        return std::nullopt;
    }
}

// Peripheral device type 0 is a direct-access block device; block-only commands are refused on
// every other type.
bool IsBlockDevice(const DeviceModel& self)
{
    return self.PeripheralType() == 0x00;
}

// A mode page the devices keep: its default bytes (page code and length
// first) and the mask of the bits MODE SELECT may change.
struct ModePage {
    // Defaults and changeable are the same length for each page: ModeSense copies the mask over
    // the defaults from byte 2 on, and ModeSelect indexes both with the page's size.
    uint8_t code;
    std::vector<uint8_t> defaults;
    std::vector<uint8_t> changeable;
};

const std::vector<ModePage>& ModePages()
{
    // Built once on first use; FindModePage hands out pointers into this vector, which stay valid
    // for the life of the program.
    static const std::vector<ModePage> pages = {
        // Caching: write cache enabled (WCE), read cache on.
        {0x08,
         {0x88, 0x12, 0x04, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x14, 0xFF, 0xFF, 0, 0, 0, 0},
         {0x00, 0x00, 0x05, 0, 0x00, 0x00, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0}},
        // Control: descriptor sense (D_SENSE) and the error handling bits.
        {0x0A,
         {0x8A, 0x0A, 0x02, 0x10, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0x1E},
         {0x00, 0x00, 0x04, 0x00, 0, 0, 0, 0, 0x00, 0x00, 0, 0x00}},
        // Informational exceptions control: reporting on request (MRIE 6).
        {0x1C,
         {0x9C, 0x0A, 0x10, 0x06, 0, 0, 0, 0, 0, 0, 0, 1},
         {0x00, 0x00, 0x8C, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    return pages;
}

// Linear search over the fixed pages; null means the device does not keep the page, which both
// mode commands treat as an invalid field.
const ModePage* FindModePage(uint8_t code)
{
    for (const ModePage& page : ModePages()) {
        if (page.code == code) return &page;
    }
    return nullptr;
}

// One log parameter: code, control byte (binary list, target save disable
// and disable save set as drives report them) and value.
void PutLogParameter(std::vector<uint8_t>& page, uint16_t code, const std::vector<uint8_t>& value)
{
    page.push_back(static_cast<uint8_t>(code >> 8));
    page.push_back(static_cast<uint8_t>(code));
    // Each parameter's header is four bytes: two-byte code, this control byte, one-byte length.
    // The length byte keeps only the low 8 bits of the size, so values must stay at 255 bytes or
    // fewer (the wear counters use 252).
    page.push_back(0x03);
    page.push_back(static_cast<uint8_t>(value.size()));
    page.insert(page.end(), value.begin(), value.end());
}

// Most significant byte first, width bytes; bits above the width are dropped. BigEndian(12, 2)
// gives 00 0C.
std::vector<uint8_t> BigEndian(uint64_t value, size_t width)
{
    std::vector<uint8_t> out(width);
    for (size_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    return out;
}

// The commands answered under a service action, and the length of a CDB by
// its opcode's group.
uint16_t ServiceActionOf(uint8_t opcode)
{
    // 0xFFFF stands for no service action; MaintenanceIn tests for that value to decide whether a
    // command is reported with one.
    switch (opcode) {
    case 0x9E: return 0x10; // READ CAPACITY(16)
    case 0xA3: return 0x0C; // REPORT SUPPORTED OPERATION CODES
    default: return 0xFFFF;
    }
}

uint16_t CdbLength(uint8_t opcode)
{
    // The group is the opcode's top three bits. 0x12 >> 5 is 0, so INQUIRY is 6 bytes; 0x9E >> 5
    // is 4, giving 16; 0xA3 >> 5 is 5, giving 12; 0x5A >> 5 is 2, which falls to the default 10.
    switch (opcode >> 5) {
    case 0: return 6;
    case 4: return 16;
    case 5: return 12;
    default: return 10;
    }
}

// The order here is the order both the page 00h list and the subpage FFh list report.
constexpr uint8_t kLogPages[] = {0x00, 0x11, 0x15, 0x2F, 0x36};

// The parameters of a log page from the given parameter code on; false
// when the device does not keep the page.
bool LogParameters(const NodeDescription& node, uint8_t code, uint16_t pointer, std::vector<uint8_t>& out)
{
    struct Parameter {
        uint16_t code;
        std::vector<uint8_t> value;
    };
    std::vector<Parameter> parameters;
    switch (code) {
    case 0x00: // the page codes themselves, no parameter headers
        // Page 00h returns its page codes as bare bytes and ignores the parameter pointer.
        for (const uint8_t page : kLogPages) out.push_back(page);
        return true;
    case 0x11: // solid state media: percentage used endurance indicator
        parameters.push_back({0x0001, {0, 0, 0, 3}});
        break;
    case 0x15: { // background scan results: status parameter
        // The minutes value is derived from the block count so each size of device gives a stable
        // figure: 2,097,152 blocks / 1024 = 2048, % 100000 = 2048, + 6000 = 8048.
        std::vector<uint8_t> status = BigEndian(node.blocks / 1024 % 100000 + 6000, 4); // power-on minutes
        status.insert(status.end(), {0x00, 0x01});   // reserved, scan status: active
        const auto scans = BigEndian(12, 2);         // background scans performed
        status.insert(status.end(), scans.begin(), scans.end());
        status.insert(status.end(), {0x80, 0x00});   // scan progress: half way
        const auto medium = BigEndian(3, 2);         // background medium scans performed
        status.insert(status.end(), medium.begin(), medium.end());
        parameters.push_back({0x0000, status});
        break;
    }
    case 0x2F: // informational exceptions: no exception, 35 C, trip 65 C
        parameters.push_back({0x0000, {0x00, 0x00, 35, 65, 0, 0, 0, 0}});
        parameters.push_back({0x0004, {0x00, 0x00, 0x00, 0x00}});
        break;
    case 0x36: { // wear: vendor counters
        // The value is zero-filled and only the listed counters are written; the offsets are into
        // the parameter value, after its 4-byte header.
        std::vector<uint8_t> wear(252, 0);
        wire::Bytes w(wear.data(), wear.size());
        w.SetBe16(13, 97);                  // remaining life, percent
        w.SetBe64(28, node.blocks * 3);     // blocks written
        w.SetBe64(36, node.blocks * 5);     // blocks read
        parameters.push_back({0x0000, wear});
        break;
    }
    default:
        return false;
    }
    for (const Parameter& parameter : parameters) {
        // The parameter pointer from the CDB skips every parameter whose code is below it, so a
        // pointer above the page's last code yields only the page header.
        if (parameter.code >= pointer) PutLogParameter(out, parameter.code, parameter.value);
    }
    return true;
}
} // namespace

// Fixed-format current-error sense (response code 70h) with additional sense length 10, which
// makes 18 bytes. The whole buffer is zeroed first, so nothing from earlier sense survives, and
// status becomes CHECK CONDITION (02h).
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
    // The reply is cut to the allocation length before copying; transferred is what CopyIn
    // reports, not the reply's full size.
    transferred = static_cast<uint32_t>(data.CopyIn(0, bytes, std::min(size, allocation)));
    dataWritten = true;
}

wire::Bytes ScsiExchange::ReplyInPlace(size_t size)
{
    // The area is clamped to the buffer and zeroed, so a caller that fills only part of it returns
    // zeros in the rest; transferred counts the whole area.
    const wire::Bytes area(data.data(), std::min(size, data.size()));
    area.Zero();
    transferred = static_cast<uint32_t>(area.size());
    dataWritten = true;
    return area;
}

DeviceModel::DeviceModel(StorageMachine& machine, const NodeDescription& node)
    : machine_(machine), node_(node), firmware_(node.firmware)
{
}

void DeviceModel::Scsi(ScsiExchange& x, uint64_t nowMs)
{
    // One lock covers dispatch, the reply source and recording, so a device's commands, including
    // firmware and mode page changes, are handled one at a time.
    std::lock_guard<std::mutex> guard(mutex_);
    x.nowMs = nowMs;
    FaultProbe probe;
    probe.stage = FaultStage::Command;
    probe.device = &node_.id;
    // Null when the command was issued outside any RequestScope.
    probe.through = RequestDevice();
    probe.ioctl = x.ioctl;
    probe.scsi = x.Opcode();
    if ((probe.scsi == 0x26 || probe.scsi == 0x27) && node_.kind == Kind::ArrayController) {
        // For these two opcodes on an array controller the probe carries CDB byte 6, so faults can
        // be matched on it.
        probe.bmic = x.cdb.U8(6);
    }
    probe.nowMs = nowMs;
    bool run = true;
    // A device that does not answer or has vanished fails at the I/O level: no SCSI status or
    // sense is set and the handler never runs.
    if (!Answers(nowMs) || machine_.Faults().Vanished(node_.id, nowMs)) {
        x.ioError = kErrorDeviceNotConnected;
        run = false;
    } else if (const auto fault = machine_.Faults().Match(probe)) {
        // Delays add up with any delay already on the exchange, and a delay alone still lets the
        // command run.
        x.delayMs += fault->delayMs;
        // A device that vanishes takes the command with it.
        if (fault->vanishMs != 0) x.ioError = kErrorDeviceNotConnected, run = false;
        // A matched fault may set several fields; they apply in this order, so a later status
        // (busy, task set full) overwrites the CHECK CONDITION set above, and its sense is then
        // not kept as pending.
        if (fault->error) x.ioError = *fault->error, run = false;
        if (fault->checkCondition) {
            x.CheckCondition(fault->checkCondition->key, fault->checkCondition->asc, fault->checkCondition->ascq);
            run = false;
        }
        if (fault->busy) x.status = 0x08, run = false;
        if (fault->taskSetFull) x.status = 0x28, run = false;
        if (fault->commandStatus) x.commandStatus = *fault->commandStatus, run = false;
        // With late_in_reply, srb_status is the status of the late answer.
        if (fault->lateInReply) {
            x.lateInReply = true;
            if (fault->srbStatus) x.lateSrbStatus = *fault->srbStatus;
        } else if (fault->srbStatus) {
            x.srbStatus = *fault->srbStatus;
            run = false;
        }
        // A namespace's commands are the NVMe driver's translation: the
        // status its controller completed them with becomes sense data.
        if (fault->nvmeStatus) NvmeStatusToSense(*fault->nvmeStatus, x), run = false;
        // Flipping every bit of one data-out byte does not stop the command, so the handler sees
        // the damaged data.
        if (fault->corruptOffset && x.direction == Direction::Out) {
            x.data.SetU8(*fault->corruptOffset, static_cast<uint8_t>(~x.data.U8(*fault->corruptOffset)));
            x.dataWritten = true;
        }
    }
    if (run) {
        // Table() is the device's dispatch table; an empty entry means the opcode is unsupported.
        const Handler handler = Table()[x.Opcode()];
        const std::optional<uint32_t> allocation = AllocationLength(x);
        if (handler == nullptr) {
            x.CheckCondition(kIllegalRequest, kInvalidOpcode, 0);
        } else if (allocation && x.direction == Direction::In && *allocation > x.data.size()) {
            x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        } else {
            handler(*this, x);
        }
    }
    if (ReplySource* replies = machine_.Replies()) {
        replies->Scsi(node_.id, x);
        // The cached CRC is dropped so that DataCrc recomputes it over whatever the source left in
        // the buffer.
        x.dataCrc.reset(); // the source may have rewritten the data
        x.dataWritten = true;
    }
    if (x.status == 0x02) {
        // Kept so a following REQUEST SENSE can report the failure; a command that ends with
        // another status leaves the earlier sense in place.
        pendingSense_ = x.sense;
    }
    // The record's fields; its bytes go to the store from where they are.
    CommandRecord record;
    record.timeMs = nowMs;
    record.ioctl = x.ioctl;
    record.kind = "scsi";
    record.direction = x.direction;
    record.length = static_cast<uint32_t>(x.data.size());
    record.status = x.status;
    record.error = x.ioError;
    record.transferred = x.transferred;
    const bool out = x.direction == Direction::Out;
    // Only data-out commands carry a data CRC and data bytes in the record; for data-in the stored
    // bytes are the CDB alone.
    if (out) record.dataOutCrc = x.DataCrc();
    // Taken from the enclosing RequestScope; zero when there is none.
    record.timeoutSeconds = t_requestTimeout;
    commands_.Add(record, x.cdb.data(), x.cdb.size(), out ? x.data.data() : nullptr, out ? x.data.size() : 0);
    if (machine_.Logging()) machine_.LogCommand(node_.id, commands_.Last());
}

bool DeviceModel::Ata(AtaExchange& x, uint64_t nowMs)
{
    // A device without ATA returns false before locking, and nothing is recorded.
    if (!HasAta()) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    AtaCommand(x);
    if (ReplySource* replies = machine_.Replies()) {
        replies->Ata(node_.id, x);
    }
    CommandRecord record;
    record.timeMs = nowMs;
    record.kind = "ata";
    record.direction = x.direction;
    record.length = static_cast<uint32_t>(x.data.size());
    // The status register of the returned task file, after the reply source had its chance to
    // change it.
    record.status = x.current[7];
    record.error = x.ioError;
    record.transferred = x.transferred;
    const bool out = x.direction == Direction::Out;
    if (out) record.dataOutCrc = Crc32(x.data.data(), x.data.size());
    record.timeoutSeconds = t_requestTimeout;
    commands_.Add(record, x.current.data(), x.current.size(), out ? x.data.data() : nullptr,
                  out ? x.data.size() : 0);
    if (machine_.Logging()) machine_.LogCommand(node_.id, commands_.Last());
    return true;
}

void DeviceModel::AtaCommand(AtaExchange& x)
{
    // Aborts every ATA command: the error register reports ABRT and the status register reports
    // DRDY with ERR.
    x.current[0] = 0x04; // ABRT
    x.current[7] = 0x51; // DRDY, ERR
}

uint32_t ScsiExchange::DataCrc()
{
    // Computed once and cached; Scsi resets the cache after a reply source may have rewritten the
    // data.
    if (!dataCrc) dataCrc = Crc32(data.data(), data.size());
    return *dataCrc;
}

std::optional<uint32_t> ScsiExchange::DataCrcOf(size_t length)
{
    // The cached CRC covers the whole buffer, so it is offered only when the requested length
    // matches; a shorter segment gets no CRC.
    if (length != data.size()) return std::nullopt;
    return DataCrc();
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
    return commands_.All();
}

RequestScope::RequestScope(uint32_t seconds, const std::string& device)
    : previousTimeout_(t_requestTimeout), previousDevice_(t_requestDevice)
{
    t_requestTimeout = seconds;
    // Only the address is kept, so the string must outlive the scope.
    t_requestDevice = &device;
}

RequestScope::~RequestScope()
{
    t_requestTimeout = previousTimeout_;
    t_requestDevice = previousDevice_;
}

const std::string* RequestDevice()
{
    return t_requestDevice;
}

uint64_t RequestTimeoutMs()
{
    return uint64_t{t_requestTimeout} * 1000u;
}

bool LateInReply(const ScsiExchange& x)
{
    // Seconds become milliseconds: with a 30 s time-out the limit is 30000 ms, so a delay of 31000
    // ms is late and one of 30000 ms is not.
    return x.lateInReply && x.delayMs > RequestTimeoutMs();
}

void DeviceModel::Record(CommandRecord record)
{
    // A record that names no time-out takes the current request's.
    if (record.timeoutSeconds == 0) record.timeoutSeconds = t_requestTimeout;
    std::lock_guard<std::mutex> guard(mutex_);
    // This overload sends the record to the machine's log whether or not logging is on, and stores
    // it without command bytes.
    machine_.LogCommand(node_.id, record);
    commands_.Add(record);
}

void DeviceModel::Record(CommandRecord record, const uint8_t* bytes, size_t size)
{
    if (record.timeoutSeconds == 0) record.timeoutSeconds = t_requestTimeout;
    std::lock_guard<std::mutex> guard(mutex_);
    // The data-out bytes stored are the ones the record itself carries.
    commands_.Add(record, bytes, size, record.dataOut.data(), record.dataOut.size());
    if (machine_.Logging()) machine_.LogCommand(node_.id, commands_.Last());
}

DeviceModel::DispatchTable DeviceModel::CommonTable()
{
    // Value-initialized, so every opcode not set below has a null handler and Scsi refuses it as
    // an invalid opcode; MODE SENSE and MODE SELECT share one handler for both CDB sizes and tell
    // them apart by opcode.
    DispatchTable table{};
    table[0x00] = &TestUnitReady;
    table[0x12] = &Inquiry;
    table[0x25] = &ReadCapacity10;
    table[0x9E] = &ServiceActionIn16;
    table[0x3B] = &WriteBuffer;
    table[0x1B] = &BlockDeviceNoData; // START STOP UNIT
    table[0x35] = &BlockDeviceNoData; // SYNCHRONIZE CACHE(10)
    table[0x1A] = &ModeSense;         // MODE SENSE(6)
    table[0x5A] = &ModeSense;         // MODE SENSE(10)
    table[0x15] = &ModeSelect;        // MODE SELECT(6)
    table[0x55] = &ModeSelect;        // MODE SELECT(10)
    table[0x4D] = &LogSense;
    table[0x3C] = &ReadBuffer;
    table[0xA3] = &MaintenanceIn;
    table[0xA0] = &ReportSingleLun;
    table[0x03] = &RequestSense;
    return table;
}

void DeviceModel::Inquiry(DeviceModel& self, ScsiExchange& x)
{
    const size_t allocation = x.cdb.Be16(3);
    // CDB byte 1: bit 1 (CmdDt) is always refused, bit 0 (EVPD) selects a VPD page, and without
    // EVPD the page code in byte 2 must be zero.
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
    // The reply is 96 bytes and is cut to the allocation length from bytes 3-4.
    const auto reply =
        StandardInquiryData(self.PeripheralType(), self.InquiryVendor(), self.InquiryProduct(), self.InquiryRevision());
    x.Reply(reply.data(), reply.size(), allocation);
}

std::array<uint8_t, 96> StandardInquiryData(uint8_t type, const std::string& vendor, const std::string& product,
                                            const std::string& revision)
{
    std::array<uint8_t, 96> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetU8(0, type);
    // Only peripheral type 01h reports a removable medium, and only type 0Dh sets EncServ.
    r.SetU8(1, type == 0x01 ? 0x80 : 0x00); // tapes: removable medium
    r.SetU8(2, 0x06);
    r.SetU8(3, 0x12);
    // The additional length counts the bytes after byte 4: 96 - 5 = 91.
    r.SetU8(4, static_cast<uint8_t>(reply.size() - 5));
    r.SetU8(6, type == 0x0D ? 0x40 : 0x00); // EncServ
    r.SetU8(7, 0x02);
    // Fixed-width text fields: vendor 8 bytes at 8, product 16 at 16, revision 4 at 32.
    r.SetText(8, vendor, 8);
    r.SetText(16, product, 16);
    r.SetText(32, revision, 4);
    return reply;
}

void DeviceModel::VpdPage(uint8_t page, ScsiExchange& x)
{
    const size_t allocation = x.cdb.Be16(3);
    // A 4-byte header: peripheral type, page code, and a two-byte page length filled in once the
    // body is known.
    std::vector<uint8_t> reply(4, 0);
    reply[0] = PeripheralType();
    reply[1] = page;
    switch (page) {
    case 0x00:
        // The supported pages, the same ones the switch below answers.
        reply.insert(reply.end(), {0x00, 0x80, 0x83, 0x86});
        break;
    case 0x86: {
        // Extended INQUIRY data: simple, ordered and head-of-queue task
        // attributes; microcode activates after a hard reset. A device that
        // runs a downloaded image at once says so (ACTIVATE_MICROCODE 01b:
        // before the last WRITE BUFFER completes).
        std::vector<uint8_t> extended(60, 0);
        // The first byte's 40h bit is set only when the firmware's configured activation is
        // immediate.
        if (firmware_.Description().activation == Activation::Immediate) extended[0] = 0x40;
        extended[1] = 0x07;
        extended[8] = 0x40; // activation after a hard reset or power cycle
        reply.insert(reply.end(), extended.begin(), extended.end());
        break;
    }
    case 0x80:
        // The serial is copied byte for byte with no padding, so the page length follows its size:
        // a 12-character serial gives length 12 and a 16-byte reply.
        reply.insert(reply.end(), node_.serial.begin(), node_.serial.end());
        break;
    case 0x83: {
        const std::vector<uint8_t> designators = Designators(node_);
        reply.insert(reply.end(), designators.begin(), designators.end());
        break;
    }
    default:
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // The page length excludes the 4-byte header.
    const size_t length = reply.size() - 4;
    reply[2] = static_cast<uint8_t>(length >> 8);
    reply[3] = static_cast<uint8_t>(length);
    x.Reply(reply.data(), reply.size(), allocation);
}

// Always succeeds with GOOD status, which Scsi leaves untouched unless a fault or an offline
// device applies.
void DeviceModel::TestUnitReady(DeviceModel&, ScsiExchange&) {}

void DeviceModel::BlockDeviceNoData(DeviceModel& self, ScsiExchange& x)
{
    // On a block device these commands succeed without doing anything.
    if (!IsBlockDevice(self)) {
        x.CheckCondition(kIllegalRequest, kInvalidOpcode, 0);
    }
}

void DeviceModel::ReadCapacity10(DeviceModel& self, ScsiExchange& x)
{
    if (!IsBlockDevice(self)) {
        x.CheckCondition(kIllegalRequest, kInvalidOpcode, 0);
        return;
    }
    std::array<uint8_t, 8> reply{};
    wire::Bytes r(reply.data(), reply.size());
    // The reply gives the last block's address, not the count; an empty device reports 0.
    const uint64_t last = self.node_.blocks == 0 ? 0 : self.node_.blocks - 1;
    // A last address beyond 32 bits is reported as FFFFFFFFh, so a host has to use READ
    // CAPACITY(16) for the real value.
    r.SetBe32(0, last > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(last));
    r.SetBe32(4, self.node_.blockSize);
    // The reply's own size is the limit here because READ CAPACITY(10) has no allocation length.
    x.Reply(reply.data(), reply.size(), reply.size());
}

void DeviceModel::ServiceActionIn16(DeviceModel& self, ScsiExchange& x)
{
    // The service action is in the low five bits of byte 1; only 10h is answered.
    if (!IsBlockDevice(self) || (x.cdb.U8(1) & 0x1F) != 0x10) { // READ CAPACITY(16) only
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    std::array<uint8_t, 32> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetBe64(0, self.node_.blocks == 0 ? 0 : self.node_.blocks - 1);
    r.SetBe32(8, self.node_.blockSize);
    // Cut to the 32-bit allocation length from bytes 10-13.
    x.Reply(reply.data(), reply.size(), x.cdb.Be32(10));
}

void DeviceModel::WriteBuffer(DeviceModel& self, ScsiExchange& x)
{
    // The mode is in the low five bits of byte 1, the buffer offset in bytes 3-5 and the parameter
    // length in bytes 6-8.
    const uint8_t mode = x.cdb.U8(1) & 0x1F;
    const uint32_t offset = x.cdb.Be24(3);
    const uint32_t length = x.cdb.Be24(6);
    Firmware& firmware = self.firmware_;
    // Any nonzero length needs a data-out transfer at least that long; a zero length passes this
    // check with no data.
    if (!firmware.AcceptsMode(mode) || (length > 0 && (x.direction != Direction::Out || x.data.size() < length))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    if (mode == 0x0F) { // activate deferred microcode
        // Activation sends no data and ends here, whether or not there was a staged image to
        // activate.
        if (!firmware.ActivateStaged()) x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const bool whole = mode == 0x04 || mode == 0x05; // the image in one command
    if (whole && offset != 0) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // Segments must arrive in the order the firmware accepts; the CRC is given only when the
    // segment spans the whole data buffer.
    if (!firmware.AddSegment(offset, x.data.data(), length, x.DataCrcOf(length))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0); // out of order
        return;
    }
    x.transferred = length;
    // A segmented download returns after each accepted segment until the firmware reports the
    // image complete; whole-image modes always finish here.
    if (!whole && !firmware.DownloadComplete()) {
        return;
    }
    // Mode 0Eh defers activation to a power cycle; every other mode takes the firmware's
    // configured activation.
    const Activation when = mode == 0x0E ? Activation::PowerCycle : firmware.Description().activation;
    RefuseImage(x, firmware.FinishDownload(when));
}

void DeviceModel::RefuseImage(ScsiExchange& x, const ImageInfo& info)
{
    // A wrong-product image gets ASCQ 02h; every other failed check gets ASCQ 00h, both under
    // invalid field in parameter list.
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

void DeviceModel::ModeSense(DeviceModel& self, ScsiExchange& x)
{
    const bool ten = x.Opcode() == 0x5A;
    // The block descriptor is sent only when DBD (byte 1, bit 3) is clear and the device is a
    // block device.
    const bool blockDescriptor = (x.cdb.U8(1) & 0x08) == 0 && IsBlockDevice(self);
    // Page control from the top two bits of byte 2: 1 returns the changeable mask, 2 the defaults,
    // and 0 or 3 the current values.
    const uint8_t control = x.cdb.U8(2) >> 6;
    const uint8_t code = x.cdb.U8(2) & 0x3F;
    const uint8_t subpage = x.cdb.U8(3);
    const size_t allocation = ten ? x.cdb.Be16(7) : x.cdb.U8(4);
    // Only subpage 00h is served, apart from the all pages, all subpages request (page 3Fh,
    // subpage FFh); a single page must be one the device keeps.
    if ((subpage != 0x00 && !(code == 0x3F && subpage == 0xFF)) || (code != 0x3F && FindModePage(code) == nullptr)) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    std::vector<uint8_t> reply(ten ? 8 : 4, 0);
    if (blockDescriptor) { // short block descriptor: blocks, reserved, 24-bit block length
        // The block descriptor length sits in the header's last byte: byte 3 for the 6-byte
        // header, byte 7 for the 8-byte one.
        reply[ten ? 7 : 3] = 8;
        const auto count = BigEndian(std::min<uint64_t>(self.node_.blocks, 0xFFFFFFFFull), 4);
        const auto length = BigEndian(self.node_.blockSize, 4);
        reply.insert(reply.end(), count.begin(), count.end());
        reply.insert(reply.end(), length.begin(), length.end());
        // The block length was written as four bytes; zeroing the first leaves the reserved byte
        // and a 24-bit length.
        reply[reply.size() - 4] = 0;
    }
    for (const ModePage& page : ModePages()) {
        if (code != 0x3F && page.code != code) continue;
        std::vector<uint8_t> bytes = page.defaults;
        if (control == 1) { // changeable: the mask under the page's own code and length
            std::copy(page.changeable.begin() + 2, page.changeable.end(), bytes.begin() + 2);
        } else if (control != 2) {
            const auto current = self.modePages_.find(page.code);
            // A page never changed by MODE SELECT has no stored copy and is reported with its
            // defaults.
            if (current != self.modePages_.end()) bytes = current->second;
        }
        reply.insert(reply.end(), bytes.begin(), bytes.end());
    }
    // The mode data length excludes its own field. MODE SENSE(6) of page 08h with a block
    // descriptor is 4 + 8 + 20 = 32 bytes, so byte 0 is 31; the 6-byte form caps the value at FFh.
    if (ten) {
        reply[0] = static_cast<uint8_t>((reply.size() - 2) >> 8);
        reply[1] = static_cast<uint8_t>(reply.size() - 2);
    } else {
        reply[0] = static_cast<uint8_t>(std::min<size_t>(reply.size() - 1, 0xFF));
    }
    x.Reply(reply.data(), reply.size(), allocation);
}

void DeviceModel::ModeSelect(DeviceModel& self, ScsiExchange& x)
{
    const bool ten = x.Opcode() == 0x55;
    const size_t length = ten ? x.cdb.Be16(7) : x.cdb.U8(4);
    // PF (byte 1, bit 4) must be set, and any nonzero parameter list length needs at least that
    // much data-out.
    if ((x.cdb.U8(1) & 0x10) == 0 || (length > 0 && (x.direction != Direction::Out || x.data.size() < length))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const wire::Bytes list = x.data.Sub(0, length);
    const size_t header = ten ? 8 : 4;
    // The block descriptor length is read from the header, and the pages start after it;
    // descriptors are skipped, never applied.
    const size_t descriptors = ten ? list.Be16(6) : list.U8(3);
    if (length == 0) return;
    if (!list.Fits(0, header + descriptors)) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0);
        return;
    }
    // Check every page before changing any.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> changes;
    // Each page's size is its length byte plus the two header bytes, and it must match the page's
    // default size exactly.
    for (size_t offset = header + descriptors; offset < length;) {
        const uint8_t code = list.U8(offset) & 0x3F;
        const ModePage* page = FindModePage(code);
        const size_t size = static_cast<size_t>(list.U8(offset + 1)) + 2;
        // A page with the 40h bit of its first byte set (subpage format), an unknown page, a wrong
        // size or a page running past the list refuses the whole command.
        if ((list.U8(offset) & 0x40) != 0 || page == nullptr || size != page->defaults.size() ||
            !list.Fits(offset, size)) {
            x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0);
            return;
        }
        const auto stored = self.modePages_.find(code);
        std::vector<uint8_t> current = stored != self.modePages_.end() ? stored->second : page->defaults;
        for (size_t i = 2; i < size; ++i) {
            const uint8_t wanted = list.U8(offset + i);
            // Only bits inside the changeable mask may differ from the current value. For the
            // caching page, byte 2 has mask 05h: current 04h to wanted 00h differs by 04h, and 04h
            // & ~05h is 0, so it is accepted; wanted 0Ch differs by 08h, which is outside the
            // mask, so it is refused.
            if (((wanted ^ current[i]) & ~page->changeable[i]) != 0) { // a bit that cannot change
                x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0);
                return;
            }
            current[i] = wanted;
        }
        changes.emplace_back(code, std::move(current));
        offset += size;
    }
    // All pages are applied only after every one has passed. A page repeated in the list is
    // checked against the stored copy each time, and the last copy wins.
    for (auto& [code, bytes] : changes) self.modePages_[code] = std::move(bytes);
    x.transferred = static_cast<uint32_t>(length);
}

void DeviceModel::LogSense(DeviceModel& self, ScsiExchange& x)
{
    const uint8_t code = x.cdb.U8(2) & 0x3F;
    const uint8_t subpage = x.cdb.U8(3);
    // The parameter pointer is in bytes 5-6 and the allocation length in bytes 7-8.
    const uint16_t pointer = x.cdb.Be16(5);
    std::vector<uint8_t> reply = {code, subpage, 0, 0};
    if (subpage == 0xFF) {
        // The supported pages and subpages (page 00h: of every page; another
        // page: its own), as page code and subpage pairs, SPF set.
        reply[0] = static_cast<uint8_t>(code | 0x40);
        for (const uint8_t page : kLogPages) {
            if (code != 0x00 && page != code) continue;
            reply.insert(reply.end(), {page, 0x00});
            if (page == 0x00) reply.insert(reply.end(), {0x00, 0xFF});
        }
        // No pair was added, so the page is not one the device keeps.
        if (reply.size() == 4) {
            x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
            return;
        }
    } else if (subpage != 0 || !LogParameters(self.node_, code, pointer, reply)) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // The page length excludes the 4-byte page header.
    const size_t length = reply.size() - 4;
    reply[2] = static_cast<uint8_t>(length >> 8);
    reply[3] = static_cast<uint8_t>(length);
    x.Reply(reply.data(), reply.size(), x.cdb.Be16(7));
}

void DeviceModel::ReadBuffer(DeviceModel& self, ScsiExchange& x)
{
    constexpr uint8_t kVendorMode = 0x01;
    constexpr uint8_t kVersionBuffer = 0xD0;
    constexpr uint8_t kComponentTypes = 7;
    // Only the vendor-specific mode with buffer ID D0h at offset 0 is answered, and only by an
    // enclosure processor (Kind::Sep).
    if ((x.cdb.U8(1) & 0x1F) != kVendorMode || x.cdb.U8(2) != kVersionBuffer || x.cdb.Be24(3) != 0 ||
        self.node_.kind != Kind::Sep) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // A header with the descriptors' length, then one 8-byte descriptor per
    // component type: tag 10h, the type, the revision text.
    std::vector<uint8_t> reply(4 + 8 * kComponentTypes, 0);
    wire::Bytes r(reply.data(), reply.size());
    r.SetBe16(2, static_cast<uint16_t>(reply.size() - 4));
    // Every component type reports the same revision, the firmware currently running.
    const std::string revision = self.firmware_.Running();
    for (uint8_t type = 0; type < kComponentTypes; ++type) {
        r.SetU8(4 + 8 * type, 0x10);
        r.SetU8(4 + 8 * type + 2, type);
        r.SetText(4 + 8 * type + 4, revision, 4);
    }
    // Cut to the 24-bit allocation length from bytes 6-8.
    x.Reply(reply.data(), reply.size(), x.cdb.Be24(6));
}

void DeviceModel::MaintenanceIn(DeviceModel& self, ScsiExchange& x)
{
    // Only service action 0Ch (REPORT SUPPORTED OPERATION CODES) is answered.
    if ((x.cdb.U8(1) & 0x1F) != 0x0C) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const DispatchTable& table = self.Table();
    // Reporting options from the low three bits of byte 2: 0 lists every command; 1 asks for one
    // opcode without a service action; 2 asks for one with the service action in bytes 4-5; 3
    // accepts either.
    const uint8_t options = x.cdb.U8(2) & 0x07;
    const uint8_t opcode = x.cdb.U8(3);
    const uint16_t asked = x.cdb.Be16(4);
    std::vector<uint8_t> reply;
    if (options == 0) { // every command: header, then one 8-byte descriptor each
        reply.assign(4, 0);
        // Descriptors follow the opcode order of the table. Byte 5 of a descriptor flags a service
        // action, and bytes 6-7 give the CDB length from the opcode's group.
        for (size_t code = 0; code < table.size(); ++code) {
            if (table[code] == nullptr) continue;
            const uint8_t op = static_cast<uint8_t>(code);
            const uint16_t action = ServiceActionOf(op);
            const auto length = CdbLength(op);
            reply.insert(reply.end(), {op, 0, static_cast<uint8_t>(action == 0xFFFF ? 0 : action >> 8),
                                       static_cast<uint8_t>(action == 0xFFFF ? 0 : action), 0,
                                       static_cast<uint8_t>(action == 0xFFFF ? 0 : 1),
                                       static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        }
        const uint32_t length = static_cast<uint32_t>(reply.size() - 4);
        // A 4-byte big-endian length of the descriptors, excluding itself.
        for (size_t i = 0; i < 4; ++i) reply[i] = static_cast<uint8_t>(length >> (8 * (3 - i)));
    } else if (options <= 3) { // one command: support and the CDB usage map
        const uint16_t action = ServiceActionOf(opcode);
        const bool withAction = options == 2 || (options == 3 && action != 0xFFFF);
        // Option 1 is refused for an opcode that has a service action, and option 2 for one that
        // has none.
        if ((options == 1 && action != 0xFFFF) || (options == 2 && action == 0xFFFF)) {
            x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
            return;
        }
        // With a service action, the one asked for in bytes 4-5 must match. For opcode 9Eh,
        // service action 10h, the reply is supported, with a 16-byte usage map.
        const bool supported = table[opcode] != nullptr && (!withAction || asked == action);
        const uint16_t length = CdbLength(opcode);
        // The support field is 3 for supported and 1 for not supported; an unsupported command
        // gets only these four bytes.
        reply = {0, static_cast<uint8_t>(supported ? 0x03 : 0x01), 0, 0};
        if (supported) {
            reply[3] = static_cast<uint8_t>(length);
            reply.push_back(opcode);
            // The usage map is the opcode followed by FFh for every other CDB byte; with a service
            // action, the byte for CDB byte 1 is 1Fh.
            reply.insert(reply.end(), length - 1, 0xFF);
            if (withAction) reply[5] = 0x1F;
        }
    } else {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // Cut to the 32-bit allocation length from bytes 6-9.
    x.Reply(reply.data(), reply.size(), x.cdb.Be32(6));
}

} // namespace sim::storage
