/*
 * Keeps the per-logical-drive progress of the controller model and writes it into two reply
 * records. LoadProgress and SaveProgress convert between the JSON progress object and
 * ProgressDescription. FromDescription walks the controller's description once to seed a state
 * keyed by logical drive number, turning drive ids into drive numbers. Advance counts blocks down
 * and ends background work at zero. PutStatusProgress fills one logical drive's status record,
 * while PutSurfaceProgress fills the surface record for every logical drive, both in legacy arrays
 * and in extended arrays laid out past offset 2048.
 */
#include "sim/storage/controller_progress.h"

#include "sim/storage/controller_logical.h"
#include "sim/storage/controller_model.h"
#include "sim/storage/description.h"

#include <algorithm>
#include <functional>

namespace sim::storage {

namespace {

// Status record.
constexpr size_t kMissingDrives = 5;
// Holds the 32-bit count; counts of FFFFFFFFh or more put FFFFFFFFh here and the full count at
// kBlocksLeft64.
constexpr size_t kBlocksLeft32 = 421;
constexpr size_t kSpareFlags = 498;
constexpr size_t kMediaExchangeReady = 535;
constexpr size_t kExpandFailed = 537;
constexpr size_t kRebuildingByte = 987;
constexpr size_t kBlocksLeft64 = 988;
constexpr size_t kRebuildingWord = 1002;
constexpr size_t kPerDriveRebuildField = 1016;
constexpr size_t kEncryptionFlags = 1026;
constexpr size_t kPathFlags = 1027;
constexpr size_t kStatusHeaderLength = 1044;
constexpr size_t kDataKeys = 1051;
constexpr uint32_t kStatusDefinedLength = 1052;
constexpr uint8_t kPathFailure = 0x02;
constexpr DriveMapPlace kRebuildMap{490, 811, 1006};
constexpr uint32_t kBlocksLeftBeyond32 = 0xFFFFFFFF;
// The byte the per-drive rebuild array holds for a drive being rebuilt.
constexpr uint8_t kRebuildingInArray = 1;

// Surface status record.
constexpr size_t kLegacyDrives = 32;
// The legacy arrays cover logical drives 0-31: 4-byte entries for pass times, pass counts and
// reassigned blocks, and one flags byte each.
constexpr size_t kLegacyPassTimes = 270;
constexpr size_t kLegacyPassCounts = 398;
constexpr size_t kLegacyReassigned = 590;
constexpr size_t kLegacyFlags = 1230;
constexpr size_t kLegacyParityDrive = 1390;
constexpr size_t kLegacyParityPercent = 1392;
// These fields hold offsets, within the record, of the extended arrays.
constexpr size_t kFlagsField = 1394;
constexpr size_t kPassTimesField = 1398;
constexpr size_t kPassCountsField = 1402;
constexpr size_t kReassignedField = 1410;
constexpr size_t kExtendedCount = 1426;
constexpr size_t kSurfaceHeaderLength = 1430;
constexpr size_t kPercentagesField = 1442;
// Past the percentages' offset field: every extended array is there.
constexpr uint32_t kSurfaceDefinedLength = 1446;
// Where the extended arrays begin, and how many drives fit behind it.
constexpr size_t kExtendedAt = 2048;
// Per drive: 2 bytes of flags, 4 each for pass time, pass count and reassigned blocks, and 1 for
// the parity percentage, 15 in all.
constexpr size_t kExtendedBytesPerDrive = 2 + 4 + 4 + 4 + 1;

// A depth-first search in child order that returns the first descendant with the id; the node
// itself is not checked.
const NodeDescription* FindBelow(const NodeDescription& node, const std::string& id)
{
    for (const auto& child : node.children) {
        if (child->id == id) return child.get();
        if (const NodeDescription* found = FindBelow(*child, id)) return found;
    }
    return nullptr;
}

// Visits logical drives at any depth in depth-first order, including any found below another
// logical drive.
void ForEachLogicalDrive(const NodeDescription& node, const std::function<void(const NodeDescription&)>& visit)
{
    for (const auto& child : node.children) {
        if (child->kind == Kind::LogicalDrive) visit(*child);
        ForEachLogicalDrive(*child, visit);
    }
}

SurfaceDescription LoadSurface(const JsonReader& r)
{
    SurfaceDescription s;
    // Every field defaults to 0 when its key is absent.
    s.flags = r.Get<uint16_t>("flags", 0);
    s.passTime = r.Get<uint32_t>("pass_time", 0);
    s.passCount = r.Get<uint32_t>("pass_count", 0);
    s.blocksReassigned = r.Get<uint32_t>("blocks_reassigned", 0);
    s.parityPercent = r.Get<uint8_t>("parity_percent", 0);
    r.Finish();
    return s;
}

// Advance finishes only these statuses when blocks reach zero; drives in any other status keep it.
bool Working(uint8_t status)
{
    return status == kLogicalDriveRecovering || status == kLogicalDriveExpanding ||
           status == kLogicalDriveParityInitialising || status == kLogicalDriveEncryptionMigration ||
           status == kLogicalDriveRekeying;
}

} // namespace

std::optional<ProgressDescription> LoadProgress(const std::optional<JsonReader>& reader)
{
    // A description with no progress object yields no progress at all, not a zeroed one.
    if (!reader) return std::nullopt;
    const JsonReader& r = *reader;
    ProgressDescription p;
    p.blocksLeft = r.Get<uint64_t>("blocks_left", 0);
    p.rebuilding = r.Text("rebuilding", "");
    p.rebuild = r.Texts("rebuild");
    p.rebuildByArray = r.Bool("rebuild_by_array", false);
    p.missingDrives = r.Get<uint16_t>("missing_drives", 0);
    p.spareFlags = r.Get<uint8_t>("spare_flags", 0);
    p.encryption = r.Get<uint8_t>("encryption", 0);
    p.dataKeys = r.Get<uint8_t>("data_keys", 0);
    p.pathFailure = r.Bool("path_failure", false);
    p.mediaExchangeReady = r.Bool("media_exchange_ready", false);
    p.expandFailed = r.Bool("expand_failed", false);
    if (const auto surface = r.OptionalObject("surface")) p.surface = LoadSurface(*surface);
    r.Finish();
    return p;
}

nlohmann::json SaveProgress(const ProgressDescription& p)
{
    nlohmann::json out = nlohmann::json::object();
    out["blocks_left"] = p.blocksLeft;
    // These three keys are omitted only when they hold the empty or false defaults that
    // LoadProgress falls back to; the surface object is always written.
    if (!p.rebuilding.empty()) out["rebuilding"] = p.rebuilding;
    if (!p.rebuild.empty()) out["rebuild"] = p.rebuild;
    if (p.rebuildByArray) out["rebuild_by_array"] = true;
    out["missing_drives"] = p.missingDrives;
    out["spare_flags"] = p.spareFlags;
    out["encryption"] = p.encryption;
    out["data_keys"] = p.dataKeys;
    out["path_failure"] = p.pathFailure;
    out["media_exchange_ready"] = p.mediaExchangeReady;
    out["expand_failed"] = p.expandFailed;
    out["surface"] = {{"flags", p.surface.flags},
                      {"pass_time", p.surface.passTime},
                      {"pass_count", p.surface.passCount},
                      {"blocks_reassigned", p.surface.blocksReassigned},
                      {"parity_percent", p.surface.parityPercent}};
    return out;
}

ControllerProgressState ControllerProgressState::FromDescription(const NodeDescription& controller)
{
    ControllerProgressState state;
    // Turns a drive id into that drive's number. An empty id, or one not found below the
    // controller, gives none, so unknown rebuild ids are dropped and an unknown rebuilding id
    // names no drive.
    const auto index = [&](const std::string& id) -> std::optional<uint16_t> {
        const NodeDescription* drive = id.empty() ? nullptr : FindBelow(controller, id);
        return drive != nullptr ? std::optional<uint16_t>(drive->number) : std::nullopt;
    };
    ForEachLogicalDrive(controller, [&](const NodeDescription& ld) {
        // Every logical drive gets an entry with its status even without progress, so Drive can
        // find it; a second logical drive with the same number reuses that entry.
        LogicalDriveProgress& d = state.drives_[ld.number];
        d.status = ld.status;
        if (!ld.progress) return;
        const ProgressDescription& p = *ld.progress;
        d.blocksLeft = p.blocksLeft;
        for (const std::string& id : p.rebuild) {
            if (const auto n = index(id)) d.rebuildMap.push_back(*n);
        }
        d.rebuilding = index(p.rebuilding);
        d.byArray = p.rebuildByArray;
        d.missingDrives = p.missingDrives;
        d.spareFlags = p.spareFlags;
        d.encryption = p.encryption;
        d.dataKeys = p.dataKeys;
        d.pathFailure = p.pathFailure;
        d.mediaExchangeReady = p.mediaExchangeReady;
        d.expandFailed = p.expandFailed;
        d.surface = p.surface;
    });
    return state;
}

LogicalDriveProgress* ControllerProgressState::Drive(uint16_t number)
{
    const auto it = drives_.find(number);
    return it != drives_.end() ? &it->second : nullptr;
}

const LogicalDriveProgress* ControllerProgressState::Drive(uint16_t number) const
{
    const auto it = drives_.find(number);
    return it != drives_.end() ? &it->second : nullptr;
}

void ControllerProgressState::Advance(uint16_t number, uint64_t blocks)
{
    LogicalDriveProgress* d = Drive(number);
    if (d == nullptr) return;
    // Stops at 0: 100 blocks left, advanced by 250, leaves 0.
    d->blocksLeft = blocks >= d->blocksLeft ? 0 : d->blocksLeft - blocks;
    // A working drive at 0 finishes on this call, even when it was already at 0 and blocks is 0.
    if (d->blocksLeft != 0 || !Working(d->status)) return;
    if (d->status == kLogicalDriveParityInitialising) {
        // Ending parity initialisation replaces every surface flag with parity valid and
        // completed.
        d->surface.flags = kSurfaceParityValid | kSurfaceParityCompleted;
        d->surface.parityPercent = 0;
    }
    // Every finished kind of work returns the drive to OK and forgets which drives were being
    // rebuilt.
    d->status = kLogicalDriveOk;
    d->rebuildMap.clear();
    d->rebuilding.reset();
}

void PutStatusProgress(const wire::Bytes& r, const LogicalDriveProgress& d, uint16_t maxPhysicalDrives,
                       size_t rebuildMapAt, size_t perDriveAt)
{
    // Above 128 physical drives the extended layout applies: the drive maps and the per-drive
    // rebuild array use the offsets the caller passes.
    const bool extended = maxPhysicalDrives > 128;
    r.SetU8(0, d.status);
    r.SetLe16(kMissingDrives, d.missingDrives);
    // 5,000,000,000 blocks puts FFFFFFFFh in the 32-bit field and the full value in the 64-bit
    // one; smaller counts write only the 32-bit field.
    if (d.blocksLeft >= kBlocksLeftBeyond32) {
        r.SetLe32(kBlocksLeft32, kBlocksLeftBeyond32);
        r.SetLe64(kBlocksLeft64, d.blocksLeft);
    } else {
        r.SetLe32(kBlocksLeft32, static_cast<uint32_t>(d.blocksLeft));
    }
    PutDriveMap(r, kRebuildMap, maxPhysicalDrives, rebuildMapAt, d.rebuildMap);
    r.SetU8(kSpareFlags, d.spareFlags);
    r.SetU8(kMediaExchangeReady, d.mediaExchangeReady ? 1 : 0);
    r.SetU8(kExpandFailed, d.expandFailed ? 1 : 0);
    // The drive being rebuilt: the byte field, else the 16-bit one; with
    // neither (FFh, FFFFh) the per-drive array of a large controller says it.
    const bool inArray = d.byArray && extended;
    const bool named = d.rebuilding && !inArray;
    // Drives below FFh go in the byte field with FFFFh in the word; FFh and above put FFh in the
    // byte and the number in the word, so drive 300 gives FFh and 012Ch.
    r.SetU8(kRebuildingByte, named && *d.rebuilding < 0xFF ? static_cast<uint8_t>(*d.rebuilding) : 0xFF);
    r.SetLe16(kRebuildingWord, named && *d.rebuilding >= 0xFF ? *d.rebuilding : 0xFFFF);
    // The array offset is written only in the extended layout, and a drive is marked there only
    // when byArray is set and its number is below the drive limit.
    if (extended) {
        r.SetLe16(kPerDriveRebuildField, static_cast<uint16_t>(perDriveAt));
        if (inArray && d.rebuilding && *d.rebuilding < maxPhysicalDrives) {
            r.SetU8(perDriveAt + *d.rebuilding, kRebuildingInArray);
        }
    }
    r.SetU8(kEncryptionFlags, d.encryption);
    r.SetU8(kPathFlags, d.pathFailure ? kPathFailure : 0);
    r.SetLe32(kStatusHeaderLength, kStatusDefinedLength);
    r.SetU8(kDataKeys, d.dataKeys);
}

void PutSurfaceProgress(const ControllerModel& self, const wire::Bytes& r)
{
    // The extended arrays hold as many drives as fit past offset 2048, capped at the model's
    // logical-drive limit: a 4096-byte record fits (4096 - 2048) / 15 = 136.
    const size_t room = r.size() > kExtendedAt ? (r.size() - kExtendedAt) / kExtendedBytesPerDrive : 0;
    const size_t count = std::min<size_t>(self.Node().model->maxLogicalDrives, room);
    const size_t flagsAt = kExtendedAt;
    // The arrays sit back to back: with count 64, flags start at 2048, times at 2176, counts at
    // 2432, reassigned at 2688 and percentages at 2944.
    const size_t timesAt = flagsAt + 2 * count;
    const size_t countsAt = timesAt + 4 * count;
    const size_t reassignedAt = countsAt + 4 * count;
    const size_t percentAt = reassignedAt + 4 * count;
    r.SetLe32(kFlagsField, static_cast<uint32_t>(flagsAt));
    r.SetLe32(kPassTimesField, static_cast<uint32_t>(timesAt));
    r.SetLe32(kPassCountsField, static_cast<uint32_t>(countsAt));
    r.SetLe32(kReassignedField, static_cast<uint32_t>(reassignedAt));
    r.SetLe32(kPercentagesField, static_cast<uint32_t>(percentAt));
    r.SetLe16(kExtendedCount, static_cast<uint16_t>(count));
    r.SetLe32(kSurfaceHeaderLength, kSurfaceDefinedLength);
    // FFFFh means no parity drive has been reported yet.
    r.SetLe16(kLegacyParityDrive, 0xFFFF);
    const ControllerProgressState& state = self.Progress();
    ForEachLogicalDrive(self.Node(), [&](const NodeDescription& ld) {
        const LogicalDriveProgress* d = state.Drive(ld.number);
        // A number with no progress entry leaves its slots as the record had them.
        if (d == nullptr) return;
        const SurfaceDescription& s = d->surface;
        const size_t n = ld.number;
        // Drives 32 and above appear only in the extended arrays, and only when below count.
        if (n < kLegacyDrives) {
            r.SetLe32(kLegacyPassTimes + 4 * n, s.passTime);
            r.SetLe32(kLegacyPassCounts + 4 * n, s.passCount);
            r.SetLe32(kLegacyReassigned + 4 * n, s.blocksReassigned);
            // The legacy flags keep only the low byte of the 16-bit flags.
            r.SetU8(kLegacyFlags + n, static_cast<uint8_t>(s.flags));
        }
        // Only the first drive in walk order with parity running fills the legacy parity fields,
        // since later drives find the slot already taken.
        if ((s.flags & kSurfaceParityRunning) != 0 && r.Le16(kLegacyParityDrive) == 0xFFFF) {
            r.SetLe16(kLegacyParityDrive, ld.number);
            r.SetU8(kLegacyParityPercent, s.parityPercent);
        }
        if (n < count) {
            r.SetLe16(flagsAt + 2 * n, s.flags);
            r.SetLe32(timesAt + 4 * n, s.passTime);
            r.SetLe32(countsAt + 4 * n, s.passCount);
            r.SetLe32(reassignedAt + 4 * n, s.blocksReassigned);
            r.SetU8(percentAt + n, s.parityPercent);
        }
    });
}

} // namespace sim::storage
