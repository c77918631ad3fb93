// OPERATION_DISCOVER_ARRAYS on an array controller: reads the configuration
// and status of every configured logical drive, groups the logical drives
// that share a data drive into one array, keeps the arrays of the tree that
// have no logical drive left, and publishes one Schema::Array per group in
// the order the groups were first met, numbered from 0.
//
// Discovery never writes the controller's configuration: a logical drive in
// rapid parity initialization on a controller that does not announce the
// capability is only left out of the pass.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/arrayController.h"

#include <cstdint>
#include <string>

namespace Operations {

// One array under construction.
struct _ArrayInfo {
    LogicalDriveMap logicalDrives;
    PhysicalDriveMap dataDrives;
    PhysicalDriveMap transientDataDrives;
    PhysicalDriveMap spareDrives;
    PhysicalDriveMap activeSpareDrives;
    PhysicalDriveMap failedDrives;
    Schema::Array::LogicalDriveList logicalDriveList;
    // 0 dedicated, 1 roaming.
    uint32_t spareRebuildMode = 0;
    uint8_t ioBypass = 0;
};

typedef Common::list<_ArrayInfo> ArrayInfoList;

class DiscoverArray : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverArray();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // The whole discovery of one controller through its BMIC transport and
    // its operating-system address (for the logical-drive addresses).
    static Core::OperationReturn discoverArrays(Schema::ArrayController& controller, BMICDevice& bmic,
                                                const std::string& scsiAddress);
    // Joins the record to the first array that shares a data drive with it
    // (unless noMerge is set, which leaves that array as it is), or appends
    // it; answers the array the record now belongs to.
    static ArrayInfoList::iterator mergeArrayInfo(ArrayInfoList& arrays, const _ArrayInfo& info, bool noMerge);

private:
    // Controller status OK, no online firmware activation (a pending
    // initiation passes), not in HBA mode: each applied while the verdict
    // still passes.
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
