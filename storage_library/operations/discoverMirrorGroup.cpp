/*
 * Splits the data drives of a mirrored logical drive into MirrorGroup children. readForLevel
 * checks the RAID level, then fetches the controller's mirror drive pair reply and the data-drive
 * map of the nearest array above. groupsFor then pairs the drives (RAID 1, 10) or groups them in
 * threes (1QTX, 10QTX). Each resulting list becomes a MirrorGroup numbered by its index. Any
 * inconsistency yields empty Groups, so nothing is published, and the visit reports success in
 * every case.
 */
#include "storage_library/operations/discoverMirrorGroup.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stack.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/mirrorGroup.h"

#include <algorithm>

namespace Operations {

namespace {

// Mirror-set numbers a triple-mirror reply may carry.
constexpr uint16_t kMirrorSets = 96;

bool contains(const Common::list<unsigned short>& list, unsigned short value)
{
    // A linear search, which is enough for the small per-group lists.
    return std::find(list.begin(), list.end(), value) != list.end();
}

// RAID 1 and 10: each drive not yet seen as a partner on side A, its
// partner on side B.
DiscoverMirrorGroup::Groups pairGroups(const DriveMap& dataDrives, const MirrorDrivePairReply& reply)
{
    Common::list<unsigned short> sideA;
    Common::list<unsigned short> sideB;
    // Drives are taken in ascending number. For example, with drives 0 to 3 and entries 0→2 and
    // 1→3, sides become A {0,1} and B {2,3}, and drives 2 and 3 are skipped as known partners.
    for (int64_t d = dataDrives.firstSet(); d >= 0 && d <= 0xFFFF; d = dataDrives.firstSet(static_cast<uint64_t>(d) + 1)) {
        const unsigned short drive = static_cast<unsigned short>(d);
        if (contains(sideB, drive)) {
            continue;
        }
        uint16_t partner = 0;
        if (!reply.entry(drive, partner)) {
            // A single drive without an entry empties the whole result, not just its pair.
            return DiscoverMirrorGroup::Groups();
        }
        sideA.push_back(drive);
        sideB.push_back(partner);
    }
    return DiscoverMirrorGroup::Groups{sideA, sideB};
}

// RAID 1QTX and 10QTX: the drives of each mirror set, in arrival order, go
// to groups 2, 1 and 0.
DiscoverMirrorGroup::Groups tripleGroups(const DriveMap& dataDrives, const MirrorDrivePairReply& reply)
{
    // One container per mirror-set number, indexed by the set value the reply gives for each
    // drive.
    std::vector<Common::stack<unsigned short>> sets(kMirrorSets);
    uint64_t count = 0;
    for (int64_t d = dataDrives.firstSet(); d >= 0 && d <= 0xFFFF; d = dataDrives.firstSet(static_cast<uint64_t>(d) + 1)) {
        uint16_t set = 0;
        // A set number of 96 or more cannot be indexed, so it empties the result.
        if (!reply.entry(static_cast<uint64_t>(d), set) || set >= kMirrorSets) {
            return DiscoverMirrorGroup::Groups();
        }
        sets[set].push(static_cast<unsigned short>(d));
        ++count;
    }
    if (count % 3 != 0) {
        return DiscoverMirrorGroup::Groups();
    }
    DiscoverMirrorGroup::Groups groups(3);
    // Sets are expected to be numbered 0 to count/3 - 1. For example, six drives in sets
    // 0,0,0,1,1,1 give two sets of three. Drives left over in a set beyond its first three are not
    // placed.
    for (uint64_t k = 0; k < count / 3; ++k) {
        // More drives than three per set in use: a set beyond the last one
        // holds no drives.
        if (k >= kMirrorSets) {
            return DiscoverMirrorGroup::Groups();
        }
        Common::stack<unsigned short>& set = sets[k];
        for (int group = 2; group >= 0; --group) {
            if (set.empty()) {
                return DiscoverMirrorGroup::Groups();
            }
            // The set's front drive goes to group 2, the next to group 1, and the third to group
            // 0.
            groups[static_cast<std::size_t>(group)].push_back(set.front());
            set.pop();
        }
    }
    return groups;
}

} // namespace

bool MirrorDrivePairReply::entry(uint64_t drive, uint16_t& value) const
{
    // Entries are little-endian pairs: drive 5 reads bytes 10 and 11, so 0x34 then 0x12 gives
    // 0x1234.
    const uint64_t at = 2 * drive;
    if (at + 2 > bytes_.size()) {
        return false;
    }
    value = static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    return true;
}

bool MirrorDrivePairReply::read(Schema::LogicalDrive& logicalDrive, MirrorDrivePairReply& reply, DriveMap& dataDrives)
{
    Schema::Array* array = nullptr;
    for (Core::DevicePtr up = logicalDrive.HasParent() ? logicalDrive.GetParent() : Core::DevicePtr(); up;
         up = up->HasParent() ? up->GetParent() : Core::DevicePtr()) {
        if (!up->IsDeleted() && up->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY)) {
            array = dynamic_cast<Schema::Array*>(up.get());
            break;
        }
    }
    if (array == nullptr) {
        return false;
    }
    // Set before the command runs, so dataDrives is filled even when the command later fails.
    dataDrives = array->GetDataDriveMap();
    SenseLogicalDriveCommand<MirrorDrivePairInfoTrait> command(Schema::GetDriveNumberAttribute(logicalDrive));
    if (!command.execute(logicalDrive)) {
        return false;
    }
    // Only the received length is kept, so entry() reports false for drives past it.
    reply = MirrorDrivePairReply(command.getBuffer().bytes(), command.replyLength());
    return true;
}

bool MirrorDrivePairReply::readForLevel(Schema::LogicalDrive& logicalDrive, bool (*levelWanted)(const std::string&),
                                        std::string& raid, MirrorDrivePairReply& reply, DriveMap& dataDrives)
{
    if (!logicalDrive.hasAttribute(ATTR_NAME_RAID)) {
        return false;
    }
    raid = logicalDrive.getAttributeString(ATTR_NAME_RAID);
    // The command is sent only for a wanted level; `raid` is filled whenever the attribute exists.
    return levelWanted(raid) && read(logicalDrive, reply, dataDrives);
}

DiscoverMirrorGroup::DiscoverMirrorGroup()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverMirrorGroup::nameImpl() const
{
    return OPERATION_DISCOVER_MIRROR_GROUPS;
}

bool DiscoverMirrorGroup::isMirrored(const std::string& raid)
{
    return raid == ATTR_VALUE_RAID_1 || raid == ATTR_VALUE_RAID_10 || raid == ATTR_VALUE_RAID_1QTX ||
           raid == ATTR_VALUE_RAID_10QTX;
}

DiscoverMirrorGroup::Groups DiscoverMirrorGroup::groupsFor(const std::string& raid, const DriveMap& dataDrives,
                                                           const MirrorDrivePairReply& reply)
{
    if (raid == ATTR_VALUE_RAID_1 || raid == ATTR_VALUE_RAID_10) {
        return pairGroups(dataDrives, reply);
    }
    if (raid == ATTR_VALUE_RAID_1QTX || raid == ATTR_VALUE_RAID_10QTX) {
        return tripleGroups(dataDrives, reply);
    }
    return Groups();
}

Core::OperationReturn DiscoverMirrorGroup::visit(Schema::LogicalDrive& logicalDrive)
{
    // The same success result is returned on every path.
    const Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    std::string raid;
    MirrorDrivePairReply reply;
    DriveMap dataDrives;
    if (!MirrorDrivePairReply::readForLevel(logicalDrive, &isMirrored, raid, reply, dataDrives)) {
        return result;
    }
    const Groups groups = groupsFor(raid, dataDrives, reply);
    for (std::size_t n = 0; n < groups.size(); ++n) {
        // The group's index in the list is its mirror group number, from 0 to 2.
        publishDevice(logicalDrive, Core::DevicePtr(new Schema::MirrorGroup(static_cast<uint8_t>(n), groups[n])));
    }
    return result;
}

} // namespace Operations
