/*
 * Builds and runs the simulated machine's storage. The constructor makes one device model per
 * description node, then registers the adapter, disk and volume paths, and each node's paths share
 * one lazily made OS node. Look-ups use a key that is lower-cased, uses backslashes, drops
 * trailing separators and reads "\\?\" as "\\.\", so different spellings of a path reach the same
 * node. Open applies vanish and open faults to a node, the machine operations pass firmware events
 * to every model, and command logging appends JSON lines under a mutex.
 */
#include "sim/storage/storage_machine.h"
#include "sim/storage/controller_model.h"
#include "sim/storage/drive_models.h"
#include "sim/storage/os_nodes.h"
#include "sim/storage/sep_model.h"

#include <cstdio>
#include <cstdlib>

namespace sim::storage {

namespace {
// Any kind not listed here gets a SCSI drive model.
std::unique_ptr<DeviceModel> MakeModel(StorageMachine& machine, const NodeDescription& node)
{
    switch (node.kind) {
    case Kind::ArrayController: return std::make_unique<ControllerModel>(machine, node);
    case Kind::SataDrive: return std::make_unique<SataDriveModel>(machine, node);
    case Kind::LogicalDrive: return std::make_unique<LogicalDriveModel>(machine, node);
    case Kind::NvmeDrive: return std::make_unique<NamespaceModel>(machine, node);
    case Kind::Sep: return std::make_unique<SepModel>(machine, node);
    case Kind::Expander: return std::make_unique<ExpanderModel>(machine, node);
    default: return std::make_unique<ScsiDriveModel>(machine, node);
    }
}

// ASCII-only lowering, used on the generated disk interface path.
std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A character of a path as its key holds it: lower case, "/" as "\\".
char KeyChar(char c)
{
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c == '/' ? '\\' : c;
}

// The length of a path's key: separators at its end dropped, its first four
// characters kept.
size_t KeyLength(std::string_view path)
{
    size_t length = path.size();
    while (length > 4 && KeyChar(path[length - 1]) == '\\') --length;
    return length;
}

// True when the key of the path starts "\\?\", which it holds as "\\.\".
bool QueriedDevicePrefix(std::string_view path)
{
    return path.size() >= 4 && KeyChar(path[0]) == '\\' && KeyChar(path[1]) == '\\' && path[2] == '?' &&
           KeyChar(path[3]) == '\\';
}

// StorageMachine::PathKey, written into `key`.
void WritePathKey(const std::string& path, std::string& key)
{
    // Assigning into an existing string reuses its storage, which lets NodeAt's thread-local key
    // avoid a new allocation on each look-up.
    key.assign(path, 0, KeyLength(path));
    for (char& c : key) c = KeyChar(c);
    // Only index 2 changes, turning "\\?\Volume..." and "\\.\Volume..." into the same key.
    if (QueriedDevicePrefix(key)) key[2] = '.';
}

} // namespace

// The mutex guards the one-time Make, and node keeps its result; PathNodeOf supplies Make for each
// node type.
struct StorageMachine::PathNode {
    virtual ~PathNode() = default;
    virtual std::shared_ptr<OsNode> Make() const = 0;
    std::mutex mutex;
    std::shared_ptr<OsNode> node;
};

namespace {

template <class Node, class Of>
struct PathNodeOf final : StorageMachine::PathNode {
    // Holds references to the machine and to a model or volume description that the machine owns.
    PathNodeOf(StorageMachine& machine, Of& of) : machine(machine), of(of) {}
    std::shared_ptr<OsNode> Make() const override { return std::make_shared<Node>(machine, of); }
    StorageMachine& machine;
    Of& of;
};

template <class Node, class Of>
std::shared_ptr<StorageMachine::PathNode> SharedNode(StorageMachine& machine, Of& of)
{
    // Each call makes a separate PathNode; the constructor registers one such object under each of
    // a node's paths.
    return std::make_shared<PathNodeOf<Node, Of>>(machine, of);
}

} // namespace

StorageMachine::StorageMachine(std::unique_ptr<StorageDescription> description, const std::vector<Fault>& faults)
    : description_(std::move(description))
{
    for (NodeDescription* node : description_->All()) {
        // If two nodes share an id, emplace keeps the first model and byNode_ maps the second node
        // to that same model.
        const auto made = models_.emplace(node->id, MakeModel(*this, *node));
        byNode_.emplace(node, made.first->second.get());
    }
    // A second pass, run once every model already exists.
    for (NodeDescription* node : description_->All()) {
        DeviceModel& model = *models_.at(node->id);
        if (node->kind == Kind::ArrayController) static_cast<ControllerModel&>(model).Attach();
        if (node->IsAdapter()) {
            auto open = SharedNode<AdapterNode>(*this, model);
            // One adapter node serves both the interface path and the port path; for example,
            // scsiPort 2 gives the key "\\.\scsi2:".
            paths_.emplace(PathKey(node->interfacePath), open);
            paths_.emplace(PathKey("\\\\.\\Scsi" + std::to_string(node->scsiPort) + ":"), open);
        }
        if (node->IsDisk()) {
            // Disks are listed per adapter id in description order, which DisksOf hands back; disk
            // number 3 is opened as "\\.\PhysicalDrive3".
            disks_[node->adapter->id].push_back(&model);
            auto open = SharedNode<DiskNode>(*this, model);
            paths_.emplace(PathKey("\\\\.\\PhysicalDrive" + std::to_string(*node->diskNumber)), open);
            paths_.emplace(PathKey(DiskInterfacePath(*node)), open);
        }
    }
    for (const VolumeDescription& volume : description_->volumes) {
        // Volume paths are written with "\\?\", and their keys hold that prefix as "\\.\".
        paths_.emplace(PathKey("\\\\?\\Volume" + volume.guid), SharedNode<VolumeNode>(*this, volume));
    }
    for (const Fault& fault : faults) faults_.Add(fault);
    // Logging is enabled only when the variable names a non-empty path; the file is opened for
    // appending.
    if (const char* log = std::getenv(kLogVariable); log != nullptr && *log != '\0') {
        log_ = std::make_unique<std::ofstream>(log, std::ios::app);
    }
}

StorageMachine::~StorageMachine() = default;

std::string StorageMachine::PathKey(const std::string& path)
{
    std::string key;
    WritePathKey(path, key);
    return key;
}

bool StorageMachine::SamePath(std::string_view a, std::string_view b)
{
    // Compares the two paths character by character under WritePathKey's rules, without building
    // the keys.
    const size_t length = KeyLength(a);
    if (length != KeyLength(b)) return false;
    const bool queriedA = QueriedDevicePrefix(a);
    const bool queriedB = QueriedDevicePrefix(b);
    for (size_t i = 0; i < length; ++i) {
        const char x = i == 2 && queriedA ? '.' : KeyChar(a[i]);
        const char y = i == 2 && queriedB ? '.' : KeyChar(b[i]);
        if (x != y) return false;
    }
    return true;
}

std::string StorageMachine::DiskInterfacePath(const NodeDescription& disk)
{
    std::string product = disk.product;
    for (char& c : product) {
        if (c == ' ') c = '_';
    }
    char tail[96];
    // Uses the low 28 bits of the WWN in hex and the disk number padded to six digits. For
    // example, a WWN ending in 12345678h on disk 3 gives "#5&2345678&0&000003#". diskNumber must
    // be set.
    std::snprintf(tail, sizeof tail, "#5&%llx&0&%06u#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                  static_cast<unsigned long long>(disk.wwn & 0xFFFFFFF), static_cast<unsigned>(*disk.diskNumber));
    // SATA drives report the vendor "ATA" whatever the description says, and the whole path is
    // lower-cased.
    const std::string vendor = disk.kind == Kind::SataDrive ? "ATA" : disk.vendor;
    return Lower("\\\\?\\scsi#disk&ven_" + vendor + "&prod_" + product + tail);
}

bool StorageMachine::Knows(const std::string& path) const
{
    return paths_.count(PathKey(path)) != 0;
}

std::shared_ptr<OsNode> StorageMachine::NodeAt(const std::string& path)
{
    // The thread's key of its last look-up serves again.
    thread_local std::string key;
    WritePathKey(path, key);
    const auto found = paths_.find(key);
    if (found == paths_.end()) return nullptr;
    PathNode& opened = *found->second;
    std::lock_guard<std::mutex> guard(opened.mutex);
    // The node is made under the path's mutex at the first look-up, so look-ups that race on the
    // same path all get one shared node.
    if (!opened.node) opened.node = opened.Make();
    return opened.node;
}

OpenResult StorageMachine::Open(std::shared_ptr<OsNode> node, const IoContext& context)
{
    if (!node) return {nullptr, kErrorFileNotFound, 0};
    // Set before fault checks, so an open that a fault then fails still counts as use.
    used_.store(true);
    if (faults_.Vanished(node->DeviceId(), context.nowMs)) return {nullptr, kErrorFileNotFound, 0};
    FaultProbe probe;
    probe.stage = FaultStage::Open;
    probe.device = &node->DeviceId();
    probe.nowMs = context.nowMs;
    if (const auto fault = faults_.Match(probe)) {
        // A matched fault that vanishes the device or sets an open error fails the open, with
        // FileNotFound when no error is given; any other matched fault only adds its delay.
        if (fault->vanishMs != 0 || fault->openError) {
            return {nullptr, fault->openError.value_or(kErrorFileNotFound), fault->delayMs};
        }
        return {std::move(node), 0, fault->delayMs};
    }
    return {std::move(node), 0, 0};
}

DeviceModel* StorageMachine::ModelOf(const NodeDescription& node) const
{
    const auto found = byNode_.find(&node);
    return found == byNode_.end() ? nullptr : found->second;
}

const std::vector<DeviceModel*>& StorageMachine::DisksOf(const std::string& adapterId) const
{
    // A static empty list lets an unknown adapter id still return a reference.
    static const std::vector<DeviceModel*> none;
    const auto found = disks_.find(adapterId);
    return found == disks_.end() ? none : found->second;
}

DeviceModel* StorageMachine::Find(const std::string& id) const
{
    const auto found = models_.find(id);
    return found == models_.end() ? nullptr : found->second.get();
}

void StorageMachine::Apply(FirmwareEvent event)
{
    // Except on Reset, every model's BeforeMachineEvent runs before any model's firmware sees the
    // event.
    if (event != FirmwareEvent::Reset) {
        for (NodeDescription* node : description_->All()) models_.at(node->id)->BeforeMachineEvent(event);
    }
    for (NodeDescription* node : description_->All()) {
        models_.at(node->id)->WithFirmware([event](Firmware& firmware) { firmware.Apply(event); });
    }
}

void StorageMachine::Reset()
{
    Apply(FirmwareEvent::Reset);
}

void StorageMachine::Reboot()
{
    Apply(FirmwareEvent::Reboot);
}

void StorageMachine::PowerCycle()
{
    Apply(FirmwareEvent::PowerCycle);
}

nlohmann::json StorageMachine::SaveStorage() const
{
    // Writes the description back with each node's current model state.
    return storage::SaveStorage(*description_, [this](const NodeDescription& node) {
        return models_.at(node.id)->State();
    });
}

nlohmann::json StorageMachine::SaveFaults() const
{
    nlohmann::json out = nlohmann::json::array();
    for (const Fault& fault : faults_.All()) out.push_back(SaveFault(fault));
    return out;
}

void StorageMachine::LogCommand(const std::string& device, const CommandRecord& record)
{
    if (!log_) return;
    nlohmann::json line = {{"time_ms", record.timeMs},   {"device", device},
                                 {"ioctl", record.ioctl},      {"kind", record.kind},
                                 {"bytes", wire::HexText(record.bytes.data(), record.bytes.size())},
                                 {"direction", DirectionName(record.direction)},
                                 {"length", record.length},    {"status", record.status},
                                 {"error", record.error},      {"transferred", record.transferred},
                                 {"timeout_s", record.timeoutSeconds}};
    // Outgoing data and its CRC are logged only for data-out commands, and the NVMe status only
    // for "nvme" records.
    if (record.direction == Direction::Out) {
        line["data_out"] = wire::HexText(record.dataOut.data(), record.dataOut.size());
        line["data_out_crc"] = record.dataOutCrc;
    }
    if (record.kind == "nvme") line["nvme_status"] = record.nvmeStatus;
    // The lock keeps lines from concurrent threads whole, and flushing after each line keeps the
    // file up to date.
    std::lock_guard<std::mutex> guard(logMutex_);
    *log_ << line.dump() << '\n';
    log_->flush();
}

} // namespace sim::storage
