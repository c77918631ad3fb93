// One array of a controller: the drives that carry one or more logical
// drives, with its drive maps and the list of its logical drives.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/list.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/operations/driveMap.h"

#include <cstdint>
#include <string>

namespace Schema {

class Array;

class VisitorArray {
public:
    virtual ~VisitorArray() = default;
    virtual Core::OperationReturn visit(Array& device) = 0;
};

// A logical drive of the array as array discovery found it.
struct ArrayLogicalDriveRecord {
    std::string address;
    uint16_t number = 0;
};

class Array : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Array>,
              public BMICForwardDevice,
              public DeviceOperationRegistry<Array> {
public:
    typedef Common::list<ArrayLogicalDriveRecord> LogicalDriveList;

    // Spare rebuild mode 0 is dedicated, 1 roaming.
    Array(uint16_t arrayNumber, const LogicalDriveMap& logicalDrives, const PhysicalDriveMap& dataDrives,
          const PhysicalDriveMap& transientDataDrives, const PhysicalDriveMap& spareDrives,
          const PhysicalDriveMap& statusDrives, const PhysicalDriveMap& failedDrives,
          const LogicalDriveList& logicalDriveList, uint32_t spareRebuildMode, uint8_t ioBypass);
    Array(const Array& other);
    ~Array() override;

    // The same data drives; else the same logical drives and a data drive in
    // common.
    bool Equals(const Core::Device& other) const override;
    // Takes number, maps, mode, list and I/O bypass; the attributes stay for
    // the merge.
    void Update(Core::DevicePtr device) override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    uint16_t GetArrayNumber() const { return arrayNumber_; }
    const LogicalDriveList& GetLogicalDriveList() const { return logicalDriveList_; }
    LogicalDriveMap& GetLogicalDriveMap() { return logicalDrives_; }
    PhysicalDriveMap& GetDataDriveMap() { return dataDrives_; }
    PhysicalDriveMap& GetTransientDataDriveMap() { return transientDataDrives_; }
    PhysicalDriveMap& GetSpareDriveMap() { return spareDrives_; }
    PhysicalDriveMap& GetFailedDriveMap() { return failedDrives_; }
    uint32_t GetSpareRebuildMode() const { return spareRebuildMode_; }
    void SetIoBypassEnabled(uint8_t enabled) { ioBypass_ = enabled; }
    uint8_t IsIoBypassEnabled() const { return ioBypass_; }
    bool IsDiscoverySkipped() const { return discoverySkipped_; }

private:
    LogicalDriveList logicalDriveList_;
    uint16_t arrayNumber_;
    LogicalDriveMap logicalDrives_;
    PhysicalDriveMap dataDrives_;
    PhysicalDriveMap transientDataDrives_;
    PhysicalDriveMap spareDrives_;
    PhysicalDriveMap statusDrives_;
    PhysicalDriveMap failedDrives_;
    uint32_t spareRebuildMode_;
    uint8_t ioBypass_;
    bool discoverySkipped_ = false;
};

} // namespace Schema
