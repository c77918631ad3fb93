// OPERATION_DISCOVER_MIRROR_GROUPS on a logical drive: splits the data drives
// of a mirrored logical drive (RAID 1 and 10: two sides; the triple mirrors
// RAID 1QTX and 10QTX: three) into Schema::MirrorGroup children, from the
// controller's mirror drive pair information (BMIC 5Dh) and the data-drive
// map of the array above. A failed command only means no groups.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/logicalDrive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Operations {

// The mirror drive pair information of a logical drive as received: one
// 16-bit entry per physical drive index, at byte 2 x index.
class MirrorDrivePairReply {
public:
    MirrorDrivePairReply() = default;
    MirrorDrivePairReply(const uint8_t* bytes, std::size_t received) : bytes_(bytes, bytes + received) {}

    // The entry of the drive; false when it lies beyond the bytes received.
    bool entry(uint64_t drive, uint16_t& value) const;

    // Reads the reply for the logical drive and the data-drive map of the
    // array above it (the nearest present array, walking up). False when
    // there is no array or the controller does not answer.
    static bool read(Schema::LogicalDrive& logicalDrive, MirrorDrivePairReply& reply, DriveMap& dataDrives);
    // The same, only for a logical drive whose ATTR_NAME_RAID the test
    // accepts (the level goes to `raid`); nothing is sent otherwise.
    static bool readForLevel(Schema::LogicalDrive& logicalDrive, bool (*levelWanted)(const std::string&),
                             std::string& raid, MirrorDrivePairReply& reply, DriveMap& dataDrives);

private:
    std::vector<uint8_t> bytes_;
};

class DiscoverMirrorGroup : public Schema::VisitorLogicalDrive, public Core::DeviceOperation {
public:
    typedef std::vector<Common::list<unsigned short>> Groups;

    DiscoverMirrorGroup();

    // Always ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn visit(Schema::LogicalDrive& logicalDrive) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // Whether the RAID level has mirror groups.
    static bool isMirrored(const std::string& raid);
    // The drive lists of mirror groups 0, 1 (and 2 for the triple mirrors)
    // of a logical drive at the level; empty when the level has no mirror
    // groups or the reply is inconsistent.
    static Groups groupsFor(const std::string& raid, const DriveMap& dataDrives, const MirrorDrivePairReply& reply);
};

} // namespace Operations
