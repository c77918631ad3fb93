// OPERATION_DISCOVER_PARITY_GROUPS on a logical drive: splits the data drives
// of a striped-group logical drive into Schema::ParityGroup children: the
// groups of RAID 50 and 60, the mirror sets of RAID 10QTX and the mirror
// pairs of RAID 10, read from the controller's mirror drive pair
// information (BMIC 5Dh) as the mirror-group discovery reads it.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/operations/discoverMirrorGroup.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/logicalDrive.h"

#include <cstdint>
#include <string>

namespace Operations {

class DiscoverParityGroup : public Schema::VisitorLogicalDrive, public Core::DeviceOperation {
public:
    typedef Common::map<unsigned char, Common::list<unsigned short>> Groups;

    DiscoverParityGroup();

    // Always ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn visit(Schema::LogicalDrive& logicalDrive) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // Whether the RAID level has parity groups.
    static bool hasParityGroups(const std::string& raid);
    // Group number to the group's drives, sorted by group number; empty when
    // the level has no parity groups or the reply lacks a drive's entry.
    static Groups groupsFor(const std::string& raid, const DriveMap& dataDrives, const MirrorDrivePairReply& reply);

private:
    // No online firmware activation on the controller above (a pending
    // initiation passes).
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
