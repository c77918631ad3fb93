#include "sim/storage/controller_logical.h"
#include "sim/storage/controller_volume_config.h"

#include <map>
#include <string>

namespace sim::storage {

namespace {

constexpr size_t kStatusLength = 3584;
constexpr size_t kStatusLengthField = 1020;
constexpr size_t kConfigLength = 1024;
constexpr size_t kConfigLengthField = 256;
constexpr uint16_t kClassicDrives = 128;

constexpr DriveMapPlace kDataMap{46, 98, 250};
constexpr DriveMapPlace kSpareMap{52, 114, 252};
constexpr DriveMapPlace kFailedMap{1, 539, 1004};
constexpr DriveMapPlace kActiveSpareMap{494, 827, 1008};
constexpr DriveMapPlace kProgressMap{490, 811, 1006};
// Position of the per-drive byte array of the extended status record.
constexpr size_t kPerDriveArrayField = 1012;
// The per-drive array of controllers of at most 128 drives: one byte each.
constexpr size_t kPerDriveBytes = 843;

constexpr uint8_t kRoamingSpares = 0x01;
constexpr uint8_t kIoBypass = 0x08;
constexpr uint8_t kOriginalConfiguration = 0x02;

uint16_t DriveNumber(const ScsiExchange& x)
{
    return static_cast<uint16_t>(x.cdb.U8(1) | (x.cdb.U8(9) << 8));
}

// The controller's fault-tolerance code of a RAID level text.
uint8_t FaultTolerance(const NodeDescription& drive)
{
    if (drive.faultTolerance) return *drive.faultTolerance;
    static const std::map<std::string, uint8_t> codes = {
        {"0", 0}, {"4", 1}, {"1", 2}, {"10", 2}, {"5", 3}, {"50", 3},
        {"51", 4}, {"6", 5}, {"60", 5}, {"1qtx", 6}, {"10qtx", 6},
    };
    const auto it = codes.find(drive.raid);
    return it != codes.end() ? it->second : 0;
}

// The layout fields of the configuration record that tell the levels of one
// fault-tolerance code apart: the selector at 6 (2 one parity group, 7
// several, their count at 29) and at 14 the drives that carry redundancy
// (1 for a two-drive mirror).
void PutRaidLayout(const NodeDescription& drive, const wire::Bytes& r)
{
    const size_t members = drive.members.empty() ? 1 : drive.members.size();
    const size_t groups = drive.parityGroups == 0 ? 1 : drive.parityGroups;
    const bool several = drive.raid == "50" || drive.raid == "60";
    r.SetU8(6, several ? 7 : 2);
    if (several) r.SetU8(29, static_cast<uint8_t>(groups));
    size_t redundant = 0;
    if (drive.raid == "1" || drive.raid == "10") redundant = members / 2;
    if (drive.raid == "1qtx" || drive.raid == "10qtx") redundant = members - members / 3;
    if (drive.raid == "4" || drive.raid == "5") redundant = 1;
    if (drive.raid == "6") redundant = 2;
    if (drive.raid == "50") redundant = groups;
    if (drive.raid == "60") redundant = 2 * groups;
    r.SetLe16(14, static_cast<uint16_t>(redundant));
}

bool ReadOnly(ScsiExchange& x)
{
    if (x.Opcode() == 0x26) return true;
    x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
    return false;
}

const NodeDescription* FindBelow(const NodeDescription& node, const std::string& id)
{
    for (const auto& child : node.children) {
        if (child->id == id) return child.get();
        if (const NodeDescription* found = FindBelow(*child, id)) return found;
    }
    return nullptr;
}

// The drive indexes of drive ids of the controller (the description checked
// that each names one of its drives).
std::vector<uint16_t> Indexes(const ControllerModel& self, const std::vector<std::string>& ids)
{
    std::vector<uint16_t> out;
    out.reserve(ids.size());
    for (const std::string& id : ids) {
        if (const NodeDescription* drive = FindBelow(self.Node(), id)) out.push_back(drive->number);
    }
    return out;
}

bool Extended(const ControllerModel& self)
{
    return self.MaxPhysicalDrives() > kClassicDrives;
}

// The current or the original configuration of the addressed logical
// drive; all zero (but for the length and the maps' places) for a number no
// logical drive has, or an original configuration it does not have.
void SenseConfiguration(ControllerModel& self, ScsiExchange& x, bool original)
{
    if (!ReadOnly(x)) return;
    const uint16_t max = self.MaxPhysicalDrives();
    const size_t mapLength = ExtendedMapLength(max);
    const size_t length = kConfigLength + (Extended(self) ? 2 * mapLength : 0);
    const wire::Bytes r = x.ReplyInPlace(length);
    r.SetLe32(kConfigLengthField, static_cast<uint32_t>(length));
    PutDriveMap(r, kDataMap, max, kConfigLength, {});
    PutDriveMap(r, kSpareMap, max, kConfigLength + mapLength, {});
    const NodeDescription* drive = self.LogicalDrive(DriveNumber(x));
    if (drive != nullptr && !original) {
        r.SetLe16(10, static_cast<uint16_t>(drive->members.empty() ? 1 : drive->members.size()));
        r.SetU8(12, FaultTolerance(*drive));
        r.SetU8(82, FaultTolerance(*drive));
        PutRaidLayout(*drive, r);
        r.SetU8(26, static_cast<uint8_t>((drive->roamingSpares ? kRoamingSpares : 0) |
                                         (drive->ioBypass ? kIoBypass : 0)));
        r.SetU8(57, drive->originalMembers ? kOriginalConfiguration : 0);
        PutDriveMap(r, kDataMap, max, kConfigLength, Indexes(self, drive->members));
        PutDriveMap(r, kSpareMap, max, kConfigLength + mapLength, Indexes(self, drive->spares));
        PutVolumeConfiguration(self, r, *drive);
    } else if (drive != nullptr && drive->originalMembers && !drive->originalMembers->empty()) {
        r.SetLe16(10, static_cast<uint16_t>(drive->originalMembers->size()));
        r.SetU8(12, FaultTolerance(*drive));
        PutDriveMap(r, kDataMap, max, kConfigLength, Indexes(self, *drive->originalMembers));
    }
}

} // namespace

void MirrorDrivePairInfo(ControllerModel& self, ScsiExchange& x)
{
    if (!ReadOnly(x)) return;
    constexpr size_t kPairLength = 1536;
    constexpr size_t kPairLengthField = 516;
    const wire::Bytes r = x.ReplyInPlace(kPairLength);
    const NodeDescription* drive = self.LogicalDrive(DriveNumber(x));
    if (drive != nullptr) {
        const std::vector<uint16_t> members = Indexes(self, drive->members);
        const size_t n = members.size();
        const auto put = [&](size_t i, uint16_t value) {
            const size_t at = 2 * static_cast<size_t>(members[i]);
            if (at + 2 <= kPairLengthField) r.SetLe16(at, value);
        };
        const std::string& raid = drive->raid;
        if ((raid == "1" || raid == "10") && n >= 2) {
            const size_t half = n / 2;
            for (size_t i = 0; i < 2 * half; ++i) put(i, members[i < half ? i + half : i - half]);
        } else if ((raid == "1qtx" || raid == "10qtx") && n >= 3) {
            const size_t sets = n / 3;
            for (size_t i = 0; i < n; ++i) put(i, static_cast<uint16_t>(i % sets));
        } else if (raid == "50" || raid == "60") {
            const size_t groups = drive->parityGroups == 0 ? 1 : drive->parityGroups;
            const size_t run = (n + groups - 1) / groups;
            for (size_t i = 0; i < n; ++i) put(i, static_cast<uint16_t>(i / run));
        }
    }
    r.SetLe32(kPairLengthField, static_cast<uint32_t>(kPairLength));
}

size_t ExtendedMapLength(uint16_t maxPhysicalDrives)
{
    return (static_cast<size_t>(maxPhysicalDrives) + 7) / 8;
}

void PutDriveMap(const wire::Bytes& record, const DriveMapPlace& place, uint16_t maxPhysicalDrives,
                 size_t extendedAt, const std::vector<uint16_t>& drives)
{
    const bool extended = maxPhysicalDrives > kClassicDrives;
    if (extended) record.SetLe16(place.offExt, static_cast<uint16_t>(extendedAt));
    const auto setBit = [&](size_t at, uint16_t n) {
        record.SetU8(at + n / 8, static_cast<uint8_t>(record.U8(at + n / 8) | (1u << (n % 8))));
    };
    for (const uint16_t n : drives) {
        if (n < 32) setBit(place.off32, n);
        if (n < kClassicDrives) setBit(place.off128, n);
        if (extended && n < maxPhysicalDrives) setBit(extendedAt, n);
    }
}

// Entry s of the status record's per-drive array names the drive that active
// spare s stands in for: the k-th active spare replaces the k-th failed
// member, or the k-th member when fewer members failed.
void PutReplacedDrives(const wire::Bytes& record, const ControllerModel& self, const NodeDescription& drive,
                       size_t extendedAt)
{
    const uint16_t max = self.MaxPhysicalDrives();
    for (size_t k = 0; k < drive.activeSpares.size(); ++k) {
        const std::vector<std::string>& from = k < drive.failedMembers.size() ? drive.failedMembers : drive.members;
        const NodeDescription* spare = FindBelow(self.Node(), drive.activeSpares[k]);
        const NodeDescription* replaced = k < from.size() ? FindBelow(self.Node(), from[k]) : nullptr;
        if (spare == nullptr || replaced == nullptr) continue;
        if (spare->number < kClassicDrives && replaced->number <= 0xFF) {
            record.SetU8(kPerDriveBytes + spare->number, static_cast<uint8_t>(replaced->number));
        }
        if (Extended(self) && spare->number < max) record.SetLe16(extendedAt + 2 * spare->number, replaced->number);
    }
}

void LogicalDriveStatus(ControllerModel& self, ScsiExchange& x)
{
    if (!ReadOnly(x)) return;
    const uint16_t max = self.MaxPhysicalDrives();
    const size_t mapLength = ExtendedMapLength(max);
    const bool extended = Extended(self);
    // Extended: the failed, active-spare and rebuild maps, the per-drive
    // word array and the per-drive rebuild array behind the fixed part.
    const size_t rebuildMapAt = kStatusLength + 2 * mapLength;
    const size_t perDriveWordsAt = kStatusLength + 3 * mapLength;
    const size_t perDriveRebuildAt = perDriveWordsAt + 2 * static_cast<size_t>(max);
    const size_t length = extended ? perDriveRebuildAt + max : kStatusLength;
    const wire::Bytes r = x.ReplyInPlace(length);
    r.SetLe32(kStatusLengthField, static_cast<uint32_t>(length));
    if (extended) {
        // The maps and arrays the controller leaves empty still have their place.
        PutDriveMap(r, kProgressMap, max, rebuildMapAt, {});
        r.SetLe16(kPerDriveArrayField, static_cast<uint16_t>(perDriveWordsAt));
    }
    PutDriveMap(r, kFailedMap, max, kStatusLength, {});
    PutDriveMap(r, kActiveSpareMap, max, kStatusLength + mapLength, {});
    if (const NodeDescription* drive = self.LogicalDrive(DriveNumber(x))) {
        r.SetU8(0, drive->status);
        if (const LogicalDriveProgress* progress = self.Progress().Drive(drive->number)) {
            PutStatusProgress(r, *progress, max, rebuildMapAt, perDriveRebuildAt);
        }
        PutDriveMap(r, kFailedMap, max, kStatusLength, Indexes(self, drive->failedMembers));
        PutDriveMap(r, kActiveSpareMap, max, kStatusLength + mapLength, Indexes(self, drive->activeSpares));
        PutReplacedDrives(r, self, *drive, perDriveWordsAt);
    }
}

void LogicalDriveConfiguration(ControllerModel& self, ScsiExchange& x)
{
    SenseConfiguration(self, x, false);
}

void OriginalLogicalDriveConfiguration(ControllerModel& self, ScsiExchange& x)
{
    SenseConfiguration(self, x, true);
}

} // namespace sim::storage
