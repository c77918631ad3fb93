// A simulated storage device as its driver sees it: it answers SCSI
// commands (and ATA commands for SATA drives) through a dispatch table of
// its model family, keeps its firmware block, its own lock and the record
// of every command it received.
#pragma once

#include "sim/storage/command_store.h"
#include "sim/storage/description.h"
#include "sim/storage/faults.h"
#include "sim/storage/firmware.h"
#include "sim/storage/wire.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim::storage {

class StorageMachine;

// Sense keys and additional sense codes the models answer with.
namespace sense {
inline constexpr uint8_t kIllegalRequest = 0x05;
inline constexpr uint8_t kInvalidOpcode = 0x20;
inline constexpr uint8_t kInvalidFieldInCdb = 0x24;
inline constexpr uint8_t kLunNotSupported = 0x25;
inline constexpr uint8_t kInvalidFieldInParameters = 0x26;
} // namespace sense

// One SCSI command as the addressed device sees it, and its outcome.
struct ScsiExchange {
    wire::Bytes cdb;
    wire::Bytes data;            // the data area, in or out
    Direction direction = Direction::None;
    uint32_t ioctl = 0;          // the I/O control that carried it
    // Outcome.
    uint8_t status = 0;          // SCSI status
    std::array<uint8_t, 32> sense{};
    uint8_t senseLength = 0;
    uint32_t transferred = 0;    // bytes of data moved
    // The array controller's command status: the CISS route reports it; the
    // controller's driver fails the request on another.
    uint16_t commandStatus = 0;
    uint32_t ioError = 0;        // non-zero: the I/O control fails with this Windows error
    // SRB status (1: success): a route that carries it reports it; on
    // another the port driver fails the request (ERROR_IO_DEVICE).
    uint8_t srbStatus = 1;
    uint32_t delayMs = 0;
    // A late answer is reported inside the reply where the route carries a
    // time-out there (the fault's late_in_reply).
    bool lateInReply = false;
    // The SRB status of such a late answer where the route carries one: 09h
    // (SRB_STATUS_TIMEOUT), or what the fault's srb_status names with it.
    uint8_t lateSrbStatus = 0x09;
    uint64_t nowMs = 0;          // the layer's clock when the command arrived
    std::optional<uint32_t> dataCrc; // DataCrc's answer, once worked out
    bool dataWritten = false;        // the data area was written (a reply, a fault, a reply source)

    uint8_t Opcode() const { return cdb.U8(0); }
    // The CRC-32 of the whole data area, worked out once for every reader
    // (the firmware download, the command record).
    uint32_t DataCrc();
    // DataCrc when the first `length` bytes are the whole data area.
    std::optional<uint32_t> DataCrcOf(size_t length);
    // CHECK CONDITION with fixed-format sense.
    void CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq);
    // Copies a reply into the data area, at most the allocation length.
    void Reply(const uint8_t* bytes, size_t size, size_t allocation);
    // The data area as the place of a reply of `size` bytes built in place:
    // its first min(size, data area) bytes, zeroed, and taken as moved; the
    // reply's bytes beyond it would not be copied (see Reply).
    wire::Bytes ReplyInPlace(size_t size);
};

// One ATA command (task files of 8 bytes: features, count, LBA low, mid,
// high, device, command, reserved).
struct AtaExchange {
    std::array<uint8_t, 8> previous{};
    std::array<uint8_t, 8> current{};
    wire::Bytes data;
    Direction direction = Direction::None;
    uint32_t transferred = 0;
    uint32_t ioError = 0;
    uint32_t delayMs = 0;
};

// Maintenance: the background activity of an adapter, paused and resumed by
// BMIC 98h / 99h (array controllers) or the CSMI vendor requests (host bus
// adapters).
struct BackgroundActivity {
    std::atomic<bool> paused{false};
    std::atomic<bool> hotplugEventsDisabled{false};
    std::atomic<uint32_t> pauses{0};
    std::atomic<uint32_t> resumes{0};
};

// The request being answered on this thread, set for the lifetime of the
// object: its time-out, for the records made meanwhile, and the device whose
// path it was sent to, for the faults of the devices its commands reach.
class RequestScope {
public:
    RequestScope(uint32_t seconds, const std::string& device);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

private:
    uint32_t previousTimeout_;
    const std::string* previousDevice_;
};

// Whether the command is to be reported timed out inside its reply: it asks
// for that and took longer than the time-out of the request being answered.
bool LateInReply(const ScsiExchange& x);
// The time-out of the request being answered, in milliseconds.
uint64_t RequestTimeoutMs();
// The device whose path the request being answered was sent to; null
// outside a request (a controller running a drive's deferred update).
const std::string* RequestDevice();

// The 96 bytes of standard INQUIRY data of a device with these fields.
std::array<uint8_t, 96> StandardInquiryData(uint8_t type, const std::string& vendor, const std::string& product,
                                            const std::string& revision);

class DeviceModel {
public:
    DeviceModel(StorageMachine& machine, const NodeDescription& node);
    virtual ~DeviceModel() = default;
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    const NodeDescription& Node() const { return node_; }
    const std::string& Id() const { return node_.id; }
    StorageMachine& Machine() { return machine_; }

    // Runs one SCSI command under the device's lock: faults first, then the
    // model's handler for the opcode; recorded with its outcome.
    void Scsi(ScsiExchange& exchange, uint64_t nowMs);
    // Runs one ATA command (SATA drives); false when the device has no ATA side.
    bool Ata(AtaExchange& exchange, uint64_t nowMs);

    // Firmware and the command record, each read under the device's lock.
    // A device whose firmware is another's (a namespace runs its
    // controller's) reports that one.
    virtual FirmwareDescription FirmwareState() const;
    void WithFirmware(const std::function<void(Firmware&)>& action);
    std::vector<CommandRecord> Commands() const;
    void Record(CommandRecord record);
    // Record with the given bytes in place of the record's own.
    void Record(CommandRecord record, const uint8_t* bytes, size_t size);
    // What a saved description carries of the device as it stands.
    virtual NodeState State() const { return {FirmwareState(), {}}; }
    // What the device does for others at a machine reboot or power cycle,
    // before the firmware of every device takes the event (a controller runs
    // the deferred drive updates it holds).
    virtual void BeforeMachineEvent(FirmwareEvent /*event*/) {}

    // Maintenance: background activity and the sense data of the last
    // CHECK CONDITION, which REQUEST SENSE returns (controller_maintenance.cpp).
    BackgroundActivity& Activity() { return activity_; }
    const BackgroundActivity& Activity() const { return activity_; }
    // Under the device's lock, as every handler runs.
    std::array<uint8_t, 32>& PendingSense() { return pendingSense_; }

protected:
    using Handler = void (*)(DeviceModel& self, ScsiExchange& exchange);
    // The model family's handlers by CDB opcode.
    using DispatchTable = std::array<Handler, 256>;
    virtual const DispatchTable& Table() const = 0;
    virtual void AtaCommand(AtaExchange& exchange);
    virtual bool HasAta() const { return false; }

public:
    // Shared SCSI handlers; the model families' tables start from these.
    static DispatchTable CommonTable();
    static void Inquiry(DeviceModel& self, ScsiExchange& x);
    static void TestUnitReady(DeviceModel& self, ScsiExchange& x);
    // A command without data that block devices accept (START STOP UNIT,
    // SYNCHRONIZE CACHE) and others refuse.
    static void BlockDeviceNoData(DeviceModel& self, ScsiExchange& x);
    static void ReadCapacity10(DeviceModel& self, ScsiExchange& x);
    static void ServiceActionIn16(DeviceModel& self, ScsiExchange& x);
    static void WriteBuffer(DeviceModel& self, ScsiExchange& x);
    // The CHECK CONDITION of an image the device refuses (nothing for a
    // good one).
    static void RefuseImage(ScsiExchange& x, const ImageInfo& info);
    // MODE SENSE(6/10) and MODE SELECT(6/10) of the caching, control and
    // informational exceptions pages; LOG SENSE of the pages the drives keep.
    static void ModeSense(DeviceModel& self, ScsiExchange& x);
    static void ModeSelect(DeviceModel& self, ScsiExchange& x);
    static void LogSense(DeviceModel& self, ScsiExchange& x);
    // READ BUFFER: the enclosure processors' vendor version buffer (D0h).
    static void ReadBuffer(DeviceModel& self, ScsiExchange& x);
    // MAINTENANCE IN: REPORT SUPPORTED OPERATION CODES from the model
    // family's own dispatch table.
    static void MaintenanceIn(DeviceModel& self, ScsiExchange& x);
    // A device that restarts is gone for a while: it answers no command and
    // its host does not list it. Read without the device's lock.
    virtual bool Answers(uint64_t /*nowMs*/) const { return true; }
    // The address the device goes by now, given the one it was described
    // with (a device may come back from a restart under another).
    virtual uint64_t CurrentAddress(uint64_t described) const { return described; }
    // INQUIRY pieces a family may change.
    virtual uint8_t PeripheralType() const { return node_.model->peripheralType; }
    virtual std::string InquiryVendor() const { return node_.vendor; }
    virtual std::string InquiryProduct() const { return node_.product; }
    virtual std::string InquiryRevision() const { return firmware_.Running(); }
    virtual void VpdPage(uint8_t page, ScsiExchange& x);

protected:
    StorageMachine& machine_;
    const NodeDescription& node_;
    mutable std::mutex mutex_;
    Firmware firmware_;
    CommandStore commands_;
    // Current values of the mode pages, whole pages by page code; filled
    // from the defaults on first use.
    std::map<uint8_t, std::vector<uint8_t>> modePages_;
    BackgroundActivity activity_;
    std::array<uint8_t, 32> pendingSense_{};
};

} // namespace sim::storage
