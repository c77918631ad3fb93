// Faults injected into the simulated devices: the "faults" section of the
// machine description (a list keyed by device id) and the same at run time
// for tests.
//
//   "faults": [
//     {"device": "ctrl0", "bmic": 17, "error": 170, "count": 3},
//     {"device": "ctrl0.d2", "scsi": 18, "check_condition": {"key": 2, "asc": 4, "ascq": 1}},
//     {"device": "hba0.d0", "open": true, "open_error": 5},
//     {"device": "ctrl0", "vanish_ms": 30000, "start": 2}
//   ]
//
// What a fault matches: the device, and optionally "open" (the open of its
// node), "ioctl" (a control code), "signature" (of a miniport request),
// "bmic" (a BMIC opcode) or "scsi" (a CDB opcode). A fault without "open",
// "bmic" or "scsi" matches every I/O control on the device's own path and
// every command that reaches the device through another (its adapter's:
// pass-through, CSMI, the controller's requests, an expander's SMP
// requests; "ioctl" then names the I/O control that carries it), each
// request once. It lets the first "start" matches pass, then fires "count"
// times (0: always).
//
// Each effect acts on every route that carries what the fault matches, as
// the device or its driver would show it there (see CheckFault for what a
// description may not combine):
//   open:        open_error, delay_ms, vanish_ms;
//   I/O control: error, delay_ms (longer than the request's time-out: the
//     request fails as timed out), vanish_ms, miniport_return (a miniport
//     request of an adapter), smp_result (an expander's SMP request: it is
//     answered with that function result);
//   command:     error, delay_ms, vanish_ms, corrupt_offset, srb_status (the
//     SRB status where the route carries one, AACAPI; elsewhere the request
//     fails with ERROR_IO_DEVICE), check_condition, busy and task_set_full
//     (not on NVMe admin commands), command_status (devices of an array
//     controller: the CISS pass-through reports it, the controller's SRB
//     fails with SRB_STATUS_ERROR, a CSMI request or a wrapped one fails, a
//     SCSI pass-through fails with ERROR_IO_DEVICE), nvme_status (an NVMe
//     controller's admin commands, whichever route carries them, and a
//     namespace's commands, which the driver's translation turns into sense
//     data), late_in_reply (with delay_ms: a command answered after its
//     request's time-out is reported inside the reply where the route's
//     driver reports it so: the controller's CISS pass-through with the
//     command status 0Bh (time-out); an AACAPI request, the controller's
//     wrapped requests included, with SRB_STATUS_TIMEOUT (09h) in its request
//     block, or with the fault's "srb_status" when it gives one, 11 for
//     SRB_STATUS_COMMAND_TIMEOUT (0Bh) as a driver that timed the command
//     itself reports it (only 9 or 11 go with late_in_reply); a CSMI SSP pass-through with ReturnCode CSMI_SAS_STATUS_FAILED
//     (1) and the SSP status CSMI_SAS_SSP_STATUS_WAITING (1), the driver
//     having stopped waiting for the completion. On every other route (SCSI
//     and ATA pass-through, NVMe and firmware requests, the disk and storage
//     queries), and without the key, the request fails with ERROR_SEM_TIMEOUT
//     as the port driver fails it).
//
// What it injects (one or more): "error" (a Windows error of the I/O
// control; 170 is ERROR_BUSY), "open_error", "miniport_return" (the
// request's return code), "smp_result" (the function result an expander's
// SMP response carries), "srb_status", "check_condition" (sense key, ASC,
// ASCQ), "busy" (the SCSI status BUSY, 08h), "task_set_full" (TASK SET FULL,
// 28h), "command_status" (the controller's), "nvme_status", "delay_ms",
// "late_in_reply" (true), "vanish_ms" (the device is gone for that long:
// opens fail with ERROR_FILE_NOT_FOUND and its I/O controls with
// ERROR_DEVICE_NOT_CONNECTED), "corrupt_offset" (the byte at that offset of
// the data a command carries to the device arrives with its bits flipped;
// the command then runs).
#pragma once

#include "sim/json_reader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim::storage {

struct Sense {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
};

struct Fault {
    // Match.
    std::string device;
    bool onOpen = false;
    std::optional<uint32_t> ioctl;
    std::optional<std::string> signature;
    std::optional<uint8_t> bmic;
    std::optional<uint8_t> scsi;
    uint32_t start = 0;
    uint32_t count = 1;
    // Effects.
    std::optional<uint32_t> error;
    std::optional<uint32_t> openError;
    std::optional<uint32_t> miniportReturn;
    std::optional<uint8_t> smpResult;
    std::optional<uint8_t> srbStatus;
    std::optional<Sense> checkCondition;
    bool busy = false;
    bool taskSetFull = false;
    std::optional<uint16_t> commandStatus;
    std::optional<uint16_t> nvmeStatus;
    uint32_t delayMs = 0;
    uint32_t vanishMs = 0;
    std::optional<uint32_t> corruptOffset;
    bool lateInReply = false;
};

struct NodeDescription;

Fault LoadFault(const JsonReader& reader);
nlohmann::json SaveFault(const Fault& fault);

// Refuses a fault that could never act as it says on the device it names,
// naming what cannot apply: on a device without a device path of its own, a
// fault on the open, "signature", and "ioctl" other than the miniport
// request's (the one control code that carries commands to it); "bmic" on a
// device other than an array controller; a fault on an enclosure of an
// array controller, which receives no commands; "miniport_return" on
// anything but a miniport request of an adapter; "smp_result" on anything
// but an expander's SMP requests; "signature" on anything
// but a miniport request; on the open anything but "open_error", "delay_ms"
// and "vanish_ms"; on an I/O control what only a command has (SCSI status
// and sense, SRB, command or NVMe status, corrupted data); "command_status"
// on a device no array controller answers for; "nvme_status" outside an
// NVMe drive; SCSI status, sense and command status on an NVMe
// controller's admin commands.
void CheckFault(const Fault& fault, const NodeDescription& device, const JsonReader& reader);

// What a probe is: an open, an I/O control, or a command inside one.
enum class FaultStage { Open, IoControl, Command };

struct FaultProbe {
    FaultStage stage = FaultStage::IoControl;
    const std::string* device = nullptr;
    // Commands: the device whose path the request was sent to (null: none).
    const std::string* through = nullptr;
    uint32_t ioctl = 0;
    const char* signature = nullptr; // miniport requests
    int bmic = -1;                   // BMIC opcode of a BMIC CDB
    int scsi = -1;                   // CDB opcode
    uint64_t nowMs = 0;
};

// The faults in force, with their counts; one lock for the table.
class FaultTable {
public:
    void Add(const Fault& fault);
    void Clear();
    std::vector<Fault> All() const;

    // The fault that fires for the probe (counted), if any.
    std::optional<Fault> Match(const FaultProbe& probe);
    // Makes the device vanish until the time (a reset that takes it away).
    void Vanish(const std::string& device, uint64_t untilMs);
    // True while the device has vanished.
    bool Vanished(const std::string& device, uint64_t nowMs) const;

private:
    struct Entry {
        Fault fault;
        uint32_t seen = 0;
        uint32_t fired = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, uint64_t>> vanishedUntil_;
};

} // namespace sim::storage
