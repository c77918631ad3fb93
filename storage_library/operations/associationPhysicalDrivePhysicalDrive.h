// OPERATION_ASSOCIATION_PHYSICAL_DRIVE_PHYSICAL_DRIVE on a spare drive: links
// a spare that stands in for a data drive with that drive, both ways, under
// ASSOCIATION_ACTIVE_SPARE. Only the controller knows which spare replaces
// which drive: each logical drive's status record (BMIC 12h) carries an
// active-spare map and, per drive, the number of the drive it replaces.
#pragma once

#include "storage_library/common/map.h"
#include "storage_library/core/deviceAssociationOperation.h"
#include "storage_library/core/filter.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Operations {

// Drive number of an active spare -> number of the drive it replaces.
typedef Common::map<unsigned short, unsigned short> ActiveSpareMap;

// The active-spare map of one logical drive from its status record, read
// through the logical drive's BMIC transport; empty when the command fails.
ActiveSpareMap buildActiveSpareMap(Core::Device& logicalDrive);

// Refuses the operation on a drive whose controller has no configured
// logical drive (ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_NOT_CONFIGURED) and
// on every device that is not a spare physical drive
// (ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE).
class AssociationPhysicalDrivePhysicalDriveFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

// The source spare stands in for the candidate data drive in one of the
// logical drives of the source's controller. Drive numbers are the
// ATTR_NAME_DEVICE_NUMBER values, 16 bits wide. The maps read for one
// source are kept for the predicate's lifetime (one visit).
class ActiveSparePredicate : public Core::DeviceAssociationOperation::AssociationPredicate {
public:
    ActiveSparePredicate();
    bool test(Core::DevicePtr source, Core::DevicePtr candidate) override;

private:
    // The map of the controller's logical drive at the position, read when
    // first asked for.
    const ActiveSpareMap& mapAt(std::size_t position);

    bool collected_ = false;
    Core::Device* controller_ = nullptr;
    std::vector<Core::DevicePtr> logicalDrives_;
    std::vector<ActiveSpareMap> maps_;
};

class AssociationPhysicalDrivePhysicalDrive : public Core::DeviceAssociationOperation {
public:
    AssociationPhysicalDrivePhysicalDrive();
    // Always ATTR_VALUE_STATUS_SUCCESS.
    Core::OperationReturn visit(Core::Device& drive) override;
    std::string nameImpl() const override;

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
