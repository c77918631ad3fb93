/*
 * Fills the logical-drive parts of the controller's configuration, cache-status, identify and
 * SSD-cache replies from each drive's description. LoadVolumeConfig and SaveVolumeConfig move a
 * drive's configuration between the machine description and VolumeConfigDescription. The Put
 * functions write into a record handed in by the caller and leave every field they do not set as
 * it was. IdentifyLogicalDrive and SsdCachePage build and send whole 512-byte replies. Geometry
 * and per-drive counts come from LayoutOf and the drive's block count. ControllerStamp gives the
 * default signature and the volume identifier the same controller-derived bytes.
 */
#include "sim/storage/controller_volume_config.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/description.h"

#include <array>
#include <vector>

namespace sim::storage {

namespace {

// Configuration record.
constexpr size_t kSignature = 0;
// Byte offsets in the logical-drive configuration record; each ...32 and ...64 pair is the narrow
// and wide form that PutCount fills together.
constexpr size_t kLayoutSelector = 6;
constexpr size_t kDrivesForFaultTolerance = 14;
constexpr size_t kUsableBlocks64 = 16;
constexpr size_t kBlockSize = 24;
constexpr size_t kParityGroups = 29;
constexpr size_t kCylinders = 30;
constexpr size_t kHeads = 32;
constexpr size_t kSectors = 44;
constexpr size_t kStripeSize = 50;
constexpr size_t kDataOffset32 = 66;
constexpr size_t kUsableBlocks32 = 74;
constexpr size_t kBlocksPerDrive32 = 78;
constexpr size_t kVolumeFlags = 87;
constexpr size_t kDataOffset64 = 234;
constexpr size_t kBlocksPerDrive64 = 242;
constexpr size_t kCachingHeaderLength = 264;
constexpr size_t kCachingFlags = 268;
constexpr size_t kPartner = 271;
constexpr size_t kAlgorithm = 273;
constexpr size_t kWritePolicy = 274;
constexpr size_t kLineSize = 275;
// The line size at 275 plus its 4 bytes ends the caching block at 279; this length is written even
// for a drive with no SSD cache.
constexpr uint32_t kCachingDefinedLength = 279;
constexpr uint8_t kSingleGroup = 2;
constexpr uint8_t kSeveralGroups = 7;
constexpr uint8_t kSsdCacheVolume = 0x04;
constexpr uint8_t kCacheRole = 0x01;
constexpr uint8_t kPrimaryRole = 0x02;
constexpr uint64_t kBeyond32 = 0xFFFFFFFF;
// 255 heads by 32 sectors makes 8160 blocks per cylinder for the cylinder count.
constexpr uint8_t kHeadCount = 255;
constexpr uint8_t kSectorCount = 32;

// Identify logical drive.
constexpr size_t kIdentifyLength = 512;
constexpr size_t kName = 30;
constexpr size_t kNameLength = 64;
constexpr size_t kVolumeIdentifier = 102;

// Cache configuration status: the extended map's position and count fields
// and where the map goes.
constexpr size_t kMapPosition = 9;
constexpr size_t kMapCount = 20;
constexpr size_t kMapAt = 480;
// Numbers 0-255 are scanned, so the map spans 32 bytes, 480 through 511.
constexpr uint16_t kMapDrives = 256;

// SSD-cache pages.
constexpr size_t kPageLength = 512;
constexpr size_t kPairState = 3;
constexpr size_t kDirtyLines = 4;
constexpr size_t kStartingDirtyLines = 108;
constexpr size_t kRequestedPolicy = 13;
constexpr size_t kPolicyStatus = 14;
// The high 16 bits of the BMIC target select the page; only this value gives statistics, and any
// other value gives the settings.
constexpr uint32_t kStatisticsPage = 1;

uint16_t DriveNumber(const ScsiExchange& x)
{
    // Low byte from CDB byte 1, high byte from byte 9: bytes 05h and 01h give drive 261.
    return static_cast<uint16_t>(x.cdb.U8(1) | (x.cdb.U8(9) << 8));
}

bool IsRead(ScsiExchange& x)
{
    // Only the opcode is checked; a non-read gets ILLEGAL REQUEST / INVALID FIELD IN CDB, and
    // false tells the handler to stop.
    if (x.Opcode() == kBmicRead) return true;
    x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
    return false;
}

// Members, groups and the drives that carry data, by RAID level.
struct Layout {
    uint16_t dataDrives;
    uint16_t faultToleranceDrives;
    bool severalGroups;
    uint8_t groups;
};

// A drive with no members counts as one, and zero parity groups as one. Integer division applies:
// RAID 6 of 8 members gives 6 data and 2 fault-tolerance drives, RAID 60 of 12 in 2 groups gives 8
// and 4, RAID 1 of 5 gives 2 and 2. Any RAID string not matched here is all data with no fault
// tolerance.
Layout LayoutOf(const NodeDescription& drive)
{
    const uint16_t n = static_cast<uint16_t>(drive.members.empty() ? 1 : drive.members.size());
    const uint8_t g = drive.parityGroups == 0 ? 1 : drive.parityGroups;
    const std::string& raid = drive.raid;
    if (raid == "1" || raid == "10") return {static_cast<uint16_t>(n / 2), static_cast<uint16_t>(n / 2), false, 1};
    if (raid == "5" || raid == "4") return {static_cast<uint16_t>(n - 1), 1, false, 1};
    if (raid == "6") return {static_cast<uint16_t>(n - 2), 2, false, 1};
    if (raid == "50") return {static_cast<uint16_t>(n - g), g, true, g};
    if (raid == "60") return {static_cast<uint16_t>(n - 2 * g), static_cast<uint16_t>(2 * g), true, g};
    if (raid == "1qtx" || raid == "10qtx") {
        // Six members give 2 data and 4 fault-tolerance drives.
        return {static_cast<uint16_t>(n / 3), static_cast<uint16_t>(2 * n / 3), false, 1};
    }
    return {n, 0, false, 1};
}

// A 32-bit field, or FFFFFFFFh there and the value in its 64-bit field.
void PutCount(const wire::Bytes& r, size_t narrow, size_t wide, uint64_t value)
{
    // The test is >=, so exactly FFFFFFFFh also goes wide; 4294967296 puts FFFFFFFFh in the narrow
    // field and the count in the wide one. Below that the wide field is not written and keeps what
    // the record held.
    if (value >= kBeyond32) {
        r.SetLe32(narrow, static_cast<uint32_t>(kBeyond32));
        r.SetLe64(wide, value);
    } else {
        r.SetLe32(narrow, static_cast<uint32_t>(value));
    }
}

// Eight bytes made from the controller's id: stable for one machine.
uint64_t ControllerStamp(const ControllerModel& self)
{
    // Each byte of the id is XORed in and the hash multiplied, so the stamp depends only on the id
    // string and repeats for the same machine.
    uint64_t hash = 1469598103934665603ull;
    for (const char c : self.Node().id) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    }
    return hash;
}

} // namespace

VolumeConfigDescription LoadVolumeConfig(const std::optional<JsonReader>& reader)
{
    VolumeConfigDescription c;
    // Without a configuration object every field keeps its default.
    if (!reader) return c;
    const JsonReader& r = *reader;
    c.name = r.Text("name", "");
    c.stripeBlocks = r.Get<uint16_t>("stripe_blocks", c.stripeBlocks);
    c.blockSize = r.Get<uint16_t>("block_size", c.blockSize);
    c.dataOffset = r.Get<uint64_t>("data_offset", c.dataOffset);
    c.accelerated = r.Bool("accelerated", c.accelerated);
    c.signature = r.Get<uint32_t>("signature", c.signature);
    // The SSD-cache block is set only when the key exists; its fields fall back to
    // SsdCacheDescription's defaults, and any role other than the two names goes to Fail.
    if (const auto cache = r.OptionalObject("ssd_cache")) {
        SsdCacheDescription s;
        const std::string role = cache->Text("role", "cache");
        if (role != "cache" && role != "primary") cache->Fail("role", "expected \"cache\" or \"primary\"");
        s.cacheDrive = role == "cache";
        s.partner = cache->Get<uint16_t>("partner", s.partner);
        s.algorithm = cache->Get<uint8_t>("algorithm", s.algorithm);
        s.writePolicy = cache->Get<uint8_t>("write_policy", s.writePolicy);
        s.requestedPolicy = cache->Get<uint8_t>("requested_policy", s.requestedPolicy);
        s.policyStatus = cache->Get<uint8_t>("policy_status", s.policyStatus);
        s.lineSizeKb = cache->Get<uint32_t>("line_size_kb", s.lineSizeKb);
        s.state = cache->Get<uint8_t>("state", s.state);
        s.dirtyLines = cache->Get<uint32_t>("dirty_lines", s.dirtyLines);
        s.startingDirtyLines = cache->Get<uint32_t>("starting_dirty_lines", s.startingDirtyLines);
        cache->Finish();
        c.ssdCache = s;
    }
    r.Finish();
    return c;
}

nlohmann::json SaveVolumeConfig(const VolumeConfigDescription& c)
{
    // A default-constructed description is the baseline, so only changed scalars are written; the
    // name is written when non-empty and the ssd_cache block, when present, in full.
    const VolumeConfigDescription d;
    nlohmann::json out = nlohmann::json::object();
    if (!c.name.empty()) out["name"] = c.name;
    if (c.stripeBlocks != d.stripeBlocks) out["stripe_blocks"] = c.stripeBlocks;
    if (c.blockSize != d.blockSize) out["block_size"] = c.blockSize;
    if (c.dataOffset != d.dataOffset) out["data_offset"] = c.dataOffset;
    if (c.accelerated != d.accelerated) out["accelerated"] = c.accelerated;
    if (c.signature != d.signature) out["signature"] = c.signature;
    if (c.ssdCache) {
        const SsdCacheDescription& s = *c.ssdCache;
        out["ssd_cache"] = {{"role", s.cacheDrive ? "cache" : "primary"},
                            {"partner", s.partner},
                            {"algorithm", s.algorithm},
                            {"write_policy", s.writePolicy},
                            {"requested_policy", s.requestedPolicy},
                            {"policy_status", s.policyStatus},
                            {"line_size_kb", s.lineSizeKb},
                            {"state", s.state},
                            {"dirty_lines", s.dirtyLines},
                            {"starting_dirty_lines", s.startingDirtyLines}};
    }
    return out;
}

void PutVolumeConfiguration(const ControllerModel& self, const wire::Bytes& r, const NodeDescription& drive)
{
    const VolumeConfigDescription& c = drive.volumeConfig;
    const Layout layout = LayoutOf(drive);
    const uint32_t signature =
        c.signature != 0 ? c.signature : static_cast<uint32_t>(ControllerStamp(self)) ^ (0x1000u + drive.number);
    r.SetLe32(kSignature, signature);
    r.SetU8(kLayoutSelector, layout.severalGroups ? kSeveralGroups : kSingleGroup);
    r.SetLe16(kDrivesForFaultTolerance, layout.faultToleranceDrives);
    r.SetLe16(kBlockSize, c.blockSize);
    // Only RAID 50 and 60 have several groups, so the group count is written for them alone.
    if (layout.severalGroups) r.SetU8(kParityGroups, layout.groups);
    const uint64_t usable = drive.blocks;
    r.SetU8(kHeads, kHeadCount);
    r.SetU8(kSectors, kSectorCount);
    // Cylinders are blocks over 8160: 1,000,000 blocks give 122, and the 16-bit field is capped at
    // FFFFh.
    const uint64_t cylinders = usable / (static_cast<uint64_t>(kHeadCount) * kSectorCount);
    r.SetLe16(kCylinders, static_cast<uint16_t>(cylinders > 0xFFFF ? 0xFFFF : cylinders));
    r.SetLe16(kStripeSize, c.stripeBlocks);
    // Usable blocks divided by the data drives: RAID 5 of 4 members with 3,000,000 blocks gives
    // 1,000,000. When the layout leaves no data drive, the whole size is written instead of
    // dividing by zero.
    const uint64_t perDrive = layout.dataDrives == 0 ? usable : usable / layout.dataDrives;
    PutCount(r, kUsableBlocks32, kUsableBlocks64, usable);
    PutCount(r, kBlocksPerDrive32, kBlocksPerDrive64, perDrive);
    PutCount(r, kDataOffset32, kDataOffset64, c.dataOffset);

    r.SetLe32(kCachingHeaderLength, kCachingDefinedLength);
    if (c.ssdCache) {
        const SsdCacheDescription& s = *c.ssdCache;
        // OR keeps any other volume-flag bits already in the record; only a cache-role drive gets
        // the SSD-cache bit.
        if (s.cacheDrive) r.SetU8(kVolumeFlags, static_cast<uint8_t>(r.U8(kVolumeFlags) | kSsdCacheVolume));
        r.SetU8(kCachingFlags, s.cacheDrive ? kCacheRole : kPrimaryRole);
        r.SetLe16(kPartner, s.partner);
        r.SetU8(kAlgorithm, s.algorithm);
        r.SetU8(kWritePolicy, s.writePolicy);
        // Twice the kilobyte figure, so 64 KB is written as 128, a count of 512-byte units.
        r.SetLe32(kLineSize, s.lineSizeKb * 2);
    }
}

void PutUnacceleratedDrives(const ControllerModel& self, const wire::Bytes& r)
{
    std::vector<uint16_t> unaccelerated;
    for (uint16_t n = 0; n < kMapDrives; ++n) {
        const NodeDescription* drive = self.LogicalDrive(n);
        // Numbers without a logical drive are skipped.
        if (drive != nullptr && !drive->volumeConfig.accelerated) unaccelerated.push_back(n);
    }
    // With every drive accelerated, the position and count fields stay as the record had them and
    // no map is written.
    if (unaccelerated.empty()) return;
    r.SetLe16(kMapPosition, static_cast<uint16_t>(kMapAt));
    r.SetLe16(kMapCount, kMapDrives);
    for (const uint16_t n : unaccelerated) {
        // Bit n%8 of byte 480 + n/8: drive 10 sets bit 2 of byte 481.
        r.SetU8(kMapAt + n / 8, static_cast<uint8_t>(r.U8(kMapAt + n / 8) | (1u << (n % 8))));
    }
}

void IdentifyLogicalDrive(ControllerModel& self, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    std::array<uint8_t, kIdentifyLength> reply{};
    wire::Bytes r(reply.data(), reply.size());
    // An unknown number still gets the 512-byte reply, all zero.
    if (const NodeDescription* drive = self.LogicalDrive(DriveNumber(x))) {
        // The default name counts from one, so drive 0 is "Logical Drive 1"; longer names are cut
        // at 64 bytes, and shorter ones keep the zeroed reply as padding.
        const std::string name = drive->volumeConfig.name.empty()
                                     ? "Logical Drive " + std::to_string(drive->number + 1)
                                     : drive->volumeConfig.name;
        for (size_t i = 0; i < name.size() && i < kNameLength; ++i) r.SetU8(kName + i, static_cast<uint8_t>(name[i]));
        // An NAA-6 identifier: the controller's stamp and the drive number.
        const uint64_t stamp = ControllerStamp(self);
        // Byte 102 is 60h, bytes 103-110 hold the stamp low byte first, 111-115 stay zero, and
        // 116-117 hold the drive number high byte first.
        r.SetU8(kVolumeIdentifier, 0x60);
        for (size_t i = 0; i < 8; ++i) r.SetU8(kVolumeIdentifier + 1 + i, static_cast<uint8_t>(stamp >> (8 * i)));
        r.SetU8(kVolumeIdentifier + 14, static_cast<uint8_t>(drive->number >> 8));
        r.SetU8(kVolumeIdentifier + 15, static_cast<uint8_t>(drive->number));
    }
    x.Reply(reply.data(), reply.size(), x.data.size());
}

void SsdCachePage(ControllerModel& self, ScsiExchange& x)
{
    if (!IsRead(x)) return;
    std::array<uint8_t, kPageLength> reply{};
    wire::Bytes r(reply.data(), reply.size());
    const uint32_t target = BmicTarget(x);
    // The low 16 bits pick the drive and the high 16 bits the page: target 00010003h asks for
    // drive 3's statistics.
    const NodeDescription* drive = self.LogicalDrive(static_cast<uint16_t>(target & 0xFFFF));
    // A missing drive or one without an SSD-cache pair leaves the reply all zero.
    if (drive != nullptr && drive->volumeConfig.ssdCache) {
        const SsdCacheDescription& s = *drive->volumeConfig.ssdCache;
        if ((target >> 16) == kStatisticsPage) {
            r.SetU8(kPairState, s.state);
            r.SetLe32(kDirtyLines, s.dirtyLines);
            r.SetLe32(kStartingDirtyLines, s.startingDirtyLines);
        } else {
            r.SetU8(kRequestedPolicy, s.requestedPolicy);
            r.SetU8(kPolicyStatus, s.policyStatus);
        }
    }
    x.Reply(reply.data(), reply.size(), x.data.size());
}

} // namespace sim::storage
