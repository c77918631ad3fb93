// The storage devices of the simulated machine at run time: one model per
// device of the "storage" section, the operating-system nodes that paths
// open, the fault table, and the machine operations (reboot, power cycle).
//
// The machine never calls the Win32-shaped layer: the layer opens a node
// by path and hands it each I/O control; the node answers with an error, a
// returned count and a delay that the layer sleeps on its own clock.
#pragma once

#include "sim/storage/description.h"
#include "sim/storage/device_model.h"
#include "sim/storage/faults.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim::storage {

// Environment variable naming a file that every command a device received is
// appended to, one JSON object a line.
inline constexpr const char* kLogVariable = "VELA_SIM_LOG";

struct IoContext {
    uint64_t nowMs = 0; // the layer's clock
};

struct IoResult {
    uint32_t error = 0;    // a Windows error, 0 for success
    uint32_t returned = 0; // bytes of the buffer to copy back (at most the output length)
    uint32_t delayMs = 0;  // how long the request took
    // The request wrote nothing in the buffer from this offset on (the data
    // a data-out request carried); the default: it may have written anywhere.
    uint32_t unchangedFrom = UINT32_MAX;
};

// Windows errors the nodes and request handlers give.
inline constexpr uint32_t kErrorInvalidFunction = 1;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorSemTimeout = 121; // a request that outlasted its time-out
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorIoDevice = 1117;
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;

// Size of the SRB_IO_CONTROL header that starts every miniport request.
inline constexpr size_t kSrbIoControlSize = 28;

// What a device path opens: an adapter, a disk or a volume.
class OsNode {
public:
    OsNode(StorageMachine& machine, std::string deviceId) : machine_(machine), deviceId_(std::move(deviceId)) {}
    virtual ~OsNode() = default;
    const std::string& DeviceId() const { return deviceId_; }

    // One I/O control. The buffer is the system buffer of a buffered request:
    // it holds the input and receives the output, and is
    // max(inLength, outLength) bytes long.
    IoResult IoControl(uint32_t code, uint8_t* buffer, uint32_t inLength, uint32_t outLength, const IoContext& context);

protected:
    virtual IoResult Handle(uint32_t code, uint8_t* buffer, uint32_t inLength, uint32_t outLength,
                            const IoContext& context) = 0;

private:
    // The answer before the request's time-out is applied.
    IoResult Answer(uint32_t code, uint8_t* buffer, uint32_t inLength, uint32_t outLength, const IoContext& context);

protected:
    StorageMachine& machine_;
    std::string deviceId_;
};

struct OpenResult {
    std::shared_ptr<OsNode> node; // null when the open failed
    uint32_t error = 0;
    uint32_t delayMs = 0;
};

class ReplySource;

class StorageMachine {
public:
    StorageMachine(std::unique_ptr<StorageDescription> description, const std::vector<Fault>& faults);
    ~StorageMachine();

    const StorageDescription& Description() const { return *description_; }

    // The node a device path names (case-blind; "\\.\" and "\\?\"
    // alike), or null. A path names the same node for the machine's life.
    std::shared_ptr<OsNode> NodeAt(const std::string& path);
    // An open of a node NodeAt gave (null: a path that names nothing), with
    // what the faults make of it now.
    OpenResult Open(std::shared_ptr<OsNode> node, const IoContext& context);
    // True when the path is one of the machine's device paths.
    bool Knows(const std::string& path) const;

    DeviceModel* Find(const std::string& id) const;
    // The model of a node of this machine's description (null for another's).
    DeviceModel* ModelOf(const NodeDescription& node) const;
    // The disks behind an adapter, in description order.
    const std::vector<DeviceModel*>& DisksOf(const std::string& adapterId) const;
    // True once a device path of this machine was opened.
    bool Used() const { return used_.load(); }
    FaultTable& Faults() { return faults_; }
    // The source that alters the devices' answers (fuzzing); null for none.
    // The caller keeps it alive while it is installed.
    void SetReplySource(ReplySource* source) { replies_.store(source); }
    ReplySource* Replies() const { return replies_.load(); }

    // Machine operations that activate staged and deferred firmware.
    void Reset(); // a controller reset of every device
    void Reboot();
    void PowerCycle();

    // The "storage" section as it stands (firmware included) and the faults.
    nlohmann::json SaveStorage() const;
    nlohmann::json SaveFaults() const;

    // Appends a command to the log file named by VELA_SIM_LOG, if any.
    void LogCommand(const std::string& device, const CommandRecord& record);
    // True when commands are logged (VELA_SIM_LOG named a file).
    bool Logging() const { return log_ != nullptr; }

    // The key a path is looked up by.
    static std::string PathKey(const std::string& path);
    // True when the two paths have the same key.
    static bool SamePath(std::string_view a, std::string_view b);
    // The disk-interface path of a disk.
    static std::string DiskInterfacePath(const NodeDescription& disk);

    // What a path opens: the node made at its first open and shared by
    // every open after it (a node keeps nothing of an open).
    struct PathNode;

private:
    void Apply(FirmwareEvent event);

    std::unique_ptr<StorageDescription> description_;
    std::unordered_map<std::string, std::unique_ptr<DeviceModel>> models_;
    std::unordered_map<const NodeDescription*, DeviceModel*> byNode_;
    std::unordered_map<std::string, std::shared_ptr<PathNode>> paths_;
    std::unordered_map<std::string, std::vector<DeviceModel*>> disks_;
    FaultTable faults_;
    std::atomic<ReplySource*> replies_{nullptr};
    std::atomic<bool> used_{false};
    std::mutex logMutex_;
    std::unique_ptr<std::ofstream> log_;
};

} // namespace sim::storage
