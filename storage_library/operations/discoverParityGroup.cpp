/*
 * Turns a logical drive's data drives into ParityGroup children. visit reads the RAID level, the
 * mirror drive pair reply and the data-drive map through MirrorDrivePairReply::readForLevel.
 * groupsFor then pairs drives for RAID 10, or numbers them by the low byte of each drive's entry
 * for the other grouped levels. Each resulting group is published under the logical drive in the
 * map's key order, and a grouping that cannot finish yields no groups at all.
 */
#include "storage_library/operations/discoverParityGroup.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/schema/parityGroup.h"

namespace Operations {

namespace {

// RAID 50, 60 and 10QTX: each drive joins the group its entry's low byte
// names.
bool numberedGroups(const DriveMap& dataDrives, const MirrorDrivePairReply& reply, DiscoverParityGroup::Groups& groups)
{
    // firstSet gives a negative value once no bit is left, and indices above 0xFFFF would not fit
    // the unsigned short list. Example: drives 0 to 3 with entries 0, 0, 1, 1 give group 0 = {0,
    // 1} and group 1 = {2, 3}.
    for (int64_t d = dataDrives.firstSet(); d >= 0 && d <= 0xFFFF; d = dataDrives.firstSet(static_cast<uint64_t>(d) + 1)) {
        uint16_t entry = 0;
        if (!reply.entry(static_cast<uint64_t>(d), entry)) {
            return false;
        }
        groups[static_cast<unsigned char>(entry & 0xFF)].push_back(static_cast<unsigned short>(d));
    }
    return true;
}

// RAID 10: each drive not yet taken forms a group with its partner.
bool pairedGroups(const DriveMap& dataDrives, const MirrorDrivePairReply& reply, DiscoverParityGroup::Groups& groups)
{
    // A copy, so each drive paired away can be cleared without touching the caller's map. Example:
    // 0 pairs with 2 and 1 with 3, giving group 0 = {0, 2} and group 1 = {1, 3}.
    DriveMap left(dataDrives);
    unsigned int group = 0;
    for (int64_t d = left.firstSet(); d >= 0 && d <= 0xFFFF; d = left.firstSet(static_cast<uint64_t>(d) + 1)) {
        uint16_t partner = 0;
        // A 257th pair fails the whole grouping rather than wrapping the unsigned char key.
        if (!reply.entry(static_cast<uint64_t>(d), partner) || group > 0xFF) {
            return false;
        }
        Common::list<unsigned short>& drives = groups[static_cast<unsigned char>(group)];
        drives.push_back(static_cast<unsigned short>(d));
        drives.push_back(partner);
        // Builds a mask with every bit set except the drive and its partner; intersecting with it
        // clears just those two from what is left.
        DriveMap taken(left.length());
        taken.set(static_cast<uint64_t>(d));
        taken.set(partner);
        taken.complement();
        left.intersect(taken);
        ++group;
    }
    return true;
}

} // namespace

DiscoverParityGroup::DiscoverParityGroup()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverParityGroup::nameImpl() const
{
    return OPERATION_DISCOVER_PARITY_GROUPS;
}

Common::shared_ptr<Core::Filter> DiscoverParityGroup::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new FilterOFAStatus(false));
}

bool DiscoverParityGroup::hasParityGroups(const std::string& raid)
{
    return raid == ATTR_VALUE_RAID_50 || raid == ATTR_VALUE_RAID_60 || raid == ATTR_VALUE_RAID_10 ||
           raid == ATTR_VALUE_RAID_10QTX;
}

DiscoverParityGroup::Groups DiscoverParityGroup::groupsFor(const std::string& raid, const DriveMap& dataDrives,
                                                           const MirrorDrivePairReply& reply)
{
    Groups groups;
    bool complete = false;
    if (raid == ATTR_VALUE_RAID_10) {
        complete = pairedGroups(dataDrives, reply, groups);
    } else if (hasParityGroups(raid)) {
        complete = numberedGroups(dataDrives, reply, groups);
    }
    return complete ? groups : Groups();
}

Core::OperationReturn DiscoverParityGroup::visit(Schema::LogicalDrive& logicalDrive)
{
    const Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    std::string raid;
    MirrorDrivePairReply reply;
    DriveMap dataDrives;
    if (!MirrorDrivePairReply::readForLevel(logicalDrive, &hasParityGroups, raid, reply, dataDrives)) {
        return result;
    }
    const Groups groups = groupsFor(raid, dataDrives, reply);
    for (Groups::const_iterator it = groups.begin(); it != groups.end(); ++it) {
        publishDevice(logicalDrive, Core::DevicePtr(new Schema::ParityGroup(it->first, it->second)));
    }
    return result;
}

} // namespace Operations
