/*
 * Turns the "faults" entries of a description into Fault values and back, and counts them as they
 * fire. LoadFault checks what a single entry may combine, CheckFault then checks it against the
 * node it names, and SaveFault writes only the keys that differ from LoadFault's defaults.
 * FaultTable keeps each fault with its seen and fired counters, plus the windows during which
 * devices have vanished, all under one mutex. Match walks the faults in the order they were added
 * and returns the first that fires.
 */
#include "sim/storage/faults.h"
#include "sim/storage/description.h"

#include <utility>

namespace sim::storage {

Fault LoadFault(const JsonReader& r)
{
    Fault f;
    f.device = r.Text("device");
    f.onOpen = r.Bool("open", false);
    // Optional keys stay empty when absent, so a given 0 differs from no value at all.
    if (const auto v = r.OptionalUnsigned("ioctl", UINT32_MAX)) f.ioctl = static_cast<uint32_t>(*v);
    f.signature = r.OptionalText("signature");
    if (const auto v = r.OptionalUnsigned("bmic", 255)) f.bmic = static_cast<uint8_t>(*v);
    if (const auto v = r.OptionalUnsigned("scsi", 255)) f.scsi = static_cast<uint8_t>(*v);
    // A fault on the open may not also select a command, an I/O control or a miniport signature.
    if (f.onOpen && (f.bmic || f.scsi || f.ioctl || f.signature)) {
        r.Fail("open", "a fault on the open matches no command");
    }
    f.start = static_cast<uint32_t>(r.Unsigned("start", UINT32_MAX, 0));
    // With the defaults, a fault fires on the first match and then never again.
    f.count = static_cast<uint32_t>(r.Unsigned("count", UINT32_MAX, 1));
    if (const auto v = r.OptionalUnsigned("error", UINT32_MAX)) f.error = static_cast<uint32_t>(*v);
    if (const auto v = r.OptionalUnsigned("open_error", UINT32_MAX)) f.openError = static_cast<uint32_t>(*v);
    if (const auto v = r.OptionalUnsigned("miniport_return", UINT32_MAX)) f.miniportReturn = static_cast<uint32_t>(*v);
    if (const auto v = r.OptionalUnsigned("smp_result", 255)) f.smpResult = static_cast<uint8_t>(*v);
    if (const auto v = r.OptionalUnsigned("srb_status", 255)) f.srbStatus = static_cast<uint8_t>(*v);
    if (const auto s = r.OptionalObject("check_condition")) {
        Sense sense;
        sense.key = static_cast<uint8_t>(s->Unsigned("key", 15));
        sense.asc = static_cast<uint8_t>(s->Unsigned("asc", 255, 0));
        sense.ascq = static_cast<uint8_t>(s->Unsigned("ascq", 255, 0));
        s->Finish();
        f.checkCondition = sense;
    }
    f.busy = r.Bool("busy", false);
    f.taskSetFull = r.Bool("task_set_full", false);
    if (const auto v = r.OptionalUnsigned("command_status", 65535)) f.commandStatus = static_cast<uint16_t>(*v);
    if (const auto v = r.OptionalUnsigned("nvme_status", 65535)) f.nvmeStatus = static_cast<uint16_t>(*v);
    f.delayMs = static_cast<uint32_t>(r.Unsigned("delay_ms", UINT32_MAX, 0));
    f.vanishMs = static_cast<uint32_t>(r.Unsigned("vanish_ms", UINT32_MAX, 0));
    if (const auto v = r.OptionalUnsigned("corrupt_offset", UINT32_MAX)) f.corruptOffset = static_cast<uint32_t>(*v);
    f.lateInReply = r.Bool("late_in_reply", false);
    if (f.lateInReply && f.delayMs == 0) r.Fail("late_in_reply", "says how a late answer is reported: give \"delay_ms\"");
    // An srb_status given with late_in_reply may only be 9 or 11.
    if (f.lateInReply && f.srbStatus && *f.srbStatus != 0x09 && *f.srbStatus != 0x0B) {
        r.Fail("srb_status", "with \"late_in_reply\" is the SRB status of the late answer: 9 (SRB_STATUS_TIMEOUT) "
                             "or 11 (SRB_STATUS_COMMAND_TIMEOUT)");
    }
    if (f.openError && !f.onOpen) r.Fail("open_error", "applies to a fault with \"open\": true");
    // The match keys alone are not enough: at least one effect must be given.
    if (!f.error && !f.openError && !f.miniportReturn && !f.smpResult && !f.srbStatus && !f.checkCondition &&
        !f.busy && !f.taskSetFull && !f.commandStatus && !f.nvmeStatus && f.delayMs == 0 && f.vanishMs == 0 &&
        !f.corruptOffset) {
        r.FailHere("expected what the fault injects (error, open_error, miniport_return, smp_result, srb_status, "
                   "check_condition, busy, task_set_full, command_status, nvme_status, delay_ms, vanish_ms "
                   "or corrupt_offset)");
    }
    r.Finish();
    return f;
}

namespace {
// The control code of a miniport request; 315400 in decimal, as the messages quote it.
constexpr uint32_t kMiniportIoctl = 0x4D008;
} // namespace

void CheckFault(const Fault& f, const NodeDescription& node, const JsonReader& r)
{
    const bool command = f.bmic || f.scsi;
    const bool hasPath = node.IsAdapter() || node.IsDisk();
    const std::string id = "'" + node.id + "'";
    if (f.onOpen && !hasPath) r.Fail("open", id + " has no device path of its own to open");
    if (f.bmic && node.kind != Kind::ArrayController) {
        r.Fail("bmic", "BMIC commands go to an array controller, not to " + id);
    }
    // An array controller answers for its enclosures and sends them nothing.
    if (node.kind == Kind::Enclosure && node.adapter->kind == Kind::ArrayController) {
        r.Fail(f.scsi ? "scsi" : "device", id + " receives no commands: its array controller answers for it");
    }
    // A signature names a miniport request, so it cannot go with a BMIC or SCSI opcode, or with
    // any other ioctl.
    if (f.signature && (command || (f.ioctl && *f.ioctl != kMiniportIoctl))) {
        r.Fail("signature", "selects a miniport request (ioctl 315400), not a command");
    }
    // Commands reach a device without a path of its own only inside its
    // adapter's miniport requests.
    if (f.signature && !hasPath) {
        r.Fail("signature", "selects a miniport request on a device path; " + id + " has none of its own");
    }
    if (f.ioctl && *f.ioctl != kMiniportIoctl && !hasPath) {
        r.Fail("ioctl", "only miniport requests (ioctl 315400) carry commands to " + id +
                            ", which has no device path of its own");
    }
    // An absent ioctl compares unequal to the miniport code, so without a signature this fails.
    if (f.miniportReturn && (command || !node.IsAdapter() || (!f.signature && f.ioctl != kMiniportIoctl))) {
        r.Fail("miniport_return", "applies to a miniport request of an adapter: give its \"signature\" or "
                                  "\"ioctl\": 315400, without \"scsi\" or \"bmic\"");
    }
    if (f.smpResult && (command || f.onOpen || node.kind != Kind::Expander)) {
        r.Fail("smp_result", "applies to an expander's SMP requests, without \"scsi\", \"bmic\" or \"open\"");
    }
    // What only a command has, by the key that injects it.
    const std::pair<bool, const char*> commandEffects[] = {
        {f.srbStatus.has_value(), "srb_status"},         {f.checkCondition.has_value(), "check_condition"},
        {f.busy, "busy"},                                {f.taskSetFull, "task_set_full"},
        {f.commandStatus.has_value(), "command_status"}, {f.nvmeStatus.has_value(), "nvme_status"},
        {f.corruptOffset.has_value(), "corrupt_offset"}, {f.lateInReply, "late_in_reply"},
    };
    // Each effect in the list needs "scsi" or "bmic", whatever the device.
    for (const auto& [given, key] : commandEffects) {
        if (given && !command) r.Fail(key, "applies to a command: give \"scsi\" or \"bmic\"");
    }
    if (f.onOpen && f.error) r.Fail("error", "an open fails with \"open_error\"");
    // The checks below apply only to faults that select a command.
    if (!command) return;
    const bool admin = node.kind == Kind::NvmeController;
    if (admin) {
        for (const auto& [given, key] : {std::pair{f.checkCondition.has_value(), "check_condition"},
                                         std::pair{f.busy, "busy"},
                                         std::pair{f.taskSetFull, "task_set_full"},
                                         std::pair{f.commandStatus.has_value(), "command_status"}}) {
            if (given) r.Fail(key, "an NVMe controller's admin commands complete with \"nvme_status\"");
        }
    }
    // Reads the node's adapter, so the node is expected to have one set here.
    if (f.commandStatus && node.adapter->kind != Kind::ArrayController) {
        r.Fail("command_status", "is an array controller's; " + id + " is not one nor behind one");
    }
    if (f.nvmeStatus && !admin && node.kind != Kind::NvmeDrive) {
        r.Fail("nvme_status", "completes an NVMe controller's or a namespace's commands; " + id + " is neither");
    }
}

// Keys equal to LoadFault's defaults are left out, so loading the output again gives the same
// fault.
nlohmann::json SaveFault(const Fault& f)
{
    nlohmann::json out = {{"device", f.device}};
    if (f.onOpen) out["open"] = true;
    if (f.ioctl) out["ioctl"] = *f.ioctl;
    if (f.signature) out["signature"] = *f.signature;
    if (f.bmic) out["bmic"] = *f.bmic;
    if (f.scsi) out["scsi"] = *f.scsi;
    if (f.start != 0) out["start"] = f.start;
    if (f.count != 1) out["count"] = f.count;
    if (f.error) out["error"] = *f.error;
    if (f.openError) out["open_error"] = *f.openError;
    if (f.miniportReturn) out["miniport_return"] = *f.miniportReturn;
    if (f.smpResult) out["smp_result"] = *f.smpResult;
    if (f.srbStatus) out["srb_status"] = *f.srbStatus;
    if (f.checkCondition) {
        out["check_condition"] = {
            {"key", f.checkCondition->key}, {"asc", f.checkCondition->asc}, {"ascq", f.checkCondition->ascq}};
    }
    if (f.busy) out["busy"] = true;
    if (f.taskSetFull) out["task_set_full"] = true;
    if (f.commandStatus) out["command_status"] = *f.commandStatus;
    if (f.nvmeStatus) out["nvme_status"] = *f.nvmeStatus;
    if (f.delayMs != 0) out["delay_ms"] = f.delayMs;
    if (f.vanishMs != 0) out["vanish_ms"] = f.vanishMs;
    if (f.corruptOffset) out["corrupt_offset"] = *f.corruptOffset;
    if (f.lateInReply) out["late_in_reply"] = true;
    return out;
}

void FaultTable::Add(const Fault& fault)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // A new entry starts with seen and fired at 0; adding the same fault twice gives two
    // independently counted entries.
    entries_.push_back({fault, 0, 0});
}

void FaultTable::Clear()
{
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.clear();
    // Clear also drops the windows that Vanish recorded.
    vanishedUntil_.clear();
}

// Returns copies of the faults only; their counters are not part of the result.
std::vector<Fault> FaultTable::All() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Fault> out;
    for (const Entry& e : entries_) out.push_back(e.fault);
    return out;
}

// Only an entry that passes every match test counts the probe as seen. An entry still inside its
// start, or already spent, lets the loop go on to later entries. With start 2 and count 3, the
// first two matches pass, the next three fire, and every later one passes; with count 0, every
// match after start fires.
std::optional<Fault> FaultTable::Match(const FaultProbe& probe)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // With no faults, the probe is not inspected at all.
    if (entries_.empty()) return std::nullopt;
    for (Entry& e : entries_) {
        const Fault& f = e.fault;
        // A probe without a device matches nothing.
        if (probe.device == nullptr || f.device != *probe.device) continue;
        const bool command = f.bmic.has_value() || f.scsi.has_value();
        switch (probe.stage) {
        case FaultStage::Open:
            if (!f.onOpen) continue;
            break;
        case FaultStage::IoControl:
            // I/O controls meet only faults that name neither the open nor a command opcode.
            if (f.onOpen || command) continue;
            break;
        case FaultStage::Command:
            if (f.onOpen) continue;
            // A fault on the device as a whole met the requests sent to its
            // own path as I/O controls.
            if (!command && probe.through != nullptr && *probe.through == f.device) continue;
            // The probe's opcodes are -1 when absent, so they never equal an opcode a fault gives.
            if (f.bmic && *f.bmic != probe.bmic) continue;
            if (f.scsi && *f.scsi != probe.scsi) continue;
            break;
        }
        if (f.ioctl && *f.ioctl != probe.ioctl) continue;
        // A fault with a signature matches only probes that carry one.
        if (f.signature && (probe.signature == nullptr || *f.signature != probe.signature)) continue;
        ++e.seen;
        if (e.seen <= f.start || (f.count != 0 && e.fired >= f.count)) continue;
        ++e.fired;
        // Each firing of a vanishing fault adds a window starting at the probe's time; windows
        // stay in the list until Clear.
        if (f.vanishMs != 0) vanishedUntil_.emplace_back(f.device, probe.nowMs + f.vanishMs);
        return f;
    }
    return std::nullopt;
}

void FaultTable::Vanish(const std::string& device, uint64_t untilMs)
{
    std::lock_guard<std::mutex> guard(mutex_);
    vanishedUntil_.emplace_back(device, untilMs);
}

bool FaultTable::Vanished(const std::string& device, uint64_t nowMs) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [id, until] : vanishedUntil_) {
        // The window's end is exclusive: at nowMs == until the device is back.
        if (id == device && nowMs < until) return true;
    }
    return false;
}

} // namespace sim::storage
