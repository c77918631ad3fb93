// Background work on the array controller's logical drives: the status,
// rebuild, expansion and parity-initialisation progress, encryption and
// spare flags that the logical-drive status record (BMIC 12h) reports, and
// the surface-analysis results of the surface status record (BMIC 70h).
//
// A logical drive's "progress" in the machine description sets where its
// work starts (every key optional):
//   "progress": {"blocks_left": 250, "rebuilding": "ctrl0.d3",
//                "rebuild": ["ctrl0.d3", "ctrl0.d5"], "rebuild_by_array": false,
//                "missing_drives": 0, "spare_flags": 0, "encryption": 0,
//                "data_keys": 0, "path_failure": false,
//                "media_exchange_ready": false, "expand_failed": false,
//                "surface": {"flags": 8, "pass_time": 0, "pass_count": 0,
//                            "blocks_reassigned": 0, "parity_percent": 0}}
// The controller keeps that state from then on; tests read, change and
// advance it between commands.
#pragma once

#include "sim/json_reader.h"
#include "sim/storage/wire.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::storage {

class ControllerModel;
struct NodeDescription;

// Logical-drive status codes of the status record's byte 0 that progress
// changes.
inline constexpr uint8_t kLogicalDriveOk = 0;
inline constexpr uint8_t kLogicalDriveRecovering = 5;
inline constexpr uint8_t kLogicalDriveExpanding = 10;
inline constexpr uint8_t kLogicalDriveParityInitialising = 18;
inline constexpr uint8_t kLogicalDriveEncryptionMigration = 22;
inline constexpr uint8_t kLogicalDriveRekeying = 23;

// Surface flags of a logical drive: parity initialisation completed (bit 0),
// failed (1), not started (2), those bits valid (3), uncorrected errors in
// the previous (4) and the current pass (5), in progress without a
// percentage (7), in progress (9).
inline constexpr uint16_t kSurfaceParityCompleted = 0x0001;
inline constexpr uint16_t kSurfaceParityValid = 0x0008;
inline constexpr uint16_t kSurfaceParityRunning = 0x0200;

struct SurfaceDescription {
    uint16_t flags = 0;
    uint32_t passTime = 0;
    uint32_t passCount = 0;
    uint32_t blocksReassigned = 0;
    uint8_t parityPercent = 0;
};

// What a logical drive's description says of its work at the start.
struct ProgressDescription {
    uint64_t blocksLeft = 0;
    std::string rebuilding;            // drive id; empty: none
    std::vector<std::string> rebuild;  // drive ids still to be rebuilt
    bool rebuildByArray = false;
    uint16_t missingDrives = 0;
    uint8_t spareFlags = 0;
    uint8_t encryption = 0;
    uint8_t dataKeys = 0;
    bool pathFailure = false;
    bool mediaExchangeReady = false;
    bool expandFailed = false;
    SurfaceDescription surface;
};

std::optional<ProgressDescription> LoadProgress(const std::optional<JsonReader>& reader);
nlohmann::json SaveProgress(const ProgressDescription& progress);

// One logical drive's state as the controller reports it.
struct LogicalDriveProgress {
    uint8_t status = kLogicalDriveOk;
    // Blocks left to rebuild, expand or initialise: up to FFFFFFFEh in the
    // 32-bit field, beyond it FFFFFFFFh there and the count in the 64-bit one.
    uint64_t blocksLeft = 0;
    // Drive indexes still to be rebuilt (the rebuild map) and the one being
    // rebuilt now: below 255 in the byte field, else in the 16-bit one; with
    // byArray (controllers of more than 128 drives) only in the per-drive
    // rebuild array.
    std::vector<uint16_t> rebuildMap;
    std::optional<uint16_t> rebuilding;
    bool byArray = false;
    uint16_t missingDrives = 0;
    uint8_t spareFlags = 0;   // byte 498
    uint8_t encryption = 0;   // byte 1026
    uint8_t dataKeys = 0;     // byte 1051
    bool pathFailure = false; // byte 1027 bit 1
    bool mediaExchangeReady = false;
    bool expandFailed = false;
    SurfaceDescription surface;
};

class ControllerProgressState {
public:
    // Every logical drive of the controller, from its status code and
    // progress description (drive ids become the controller's indexes).
    static ControllerProgressState FromDescription(const NodeDescription& controller);

    // The state of logical drive n, or null when the controller has none.
    LogicalDriveProgress* Drive(uint16_t number);
    const LogicalDriveProgress* Drive(uint16_t number) const;

    // Moves the drive's work on by `blocks`. When no block is left, a
    // rebuild, expansion, encryption change or parity initialisation is
    // done: the drive is OK, its rebuild map empty, and a finished parity
    // initialisation reads as completed in the surface flags.
    void Advance(uint16_t number, uint64_t blocks);

private:
    std::map<uint16_t, LogicalDriveProgress> drives_;
};

// The status record's progress fields for the drive (the caller has placed
// the extended maps: the rebuild map at rebuildMapAt, the per-drive rebuild
// array at perDriveAt; both ignored at 128 drives or fewer).
void PutStatusProgress(const wire::Bytes& record, const LogicalDriveProgress& drive, uint16_t maxPhysicalDrives,
                       size_t rebuildMapAt, size_t perDriveAt);
// The surface status record's per-logical-drive arrays: the 32-drive forms
// and the extended ones, with the header length saying the extended ones
// are there.
void PutSurfaceProgress(const ControllerModel& self, const wire::Bytes& record);

} // namespace sim::storage
