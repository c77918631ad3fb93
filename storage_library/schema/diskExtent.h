// One partition of the disk behind a storage volume; everything about it is
// in its attributes.
#pragma once

#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>
#include <string>

namespace Schema {

class DiskExtent;

class VisitorDiskExtent {
public:
    virtual ~VisitorDiskExtent() = default;
    virtual Core::OperationReturn visit(DiskExtent& device) = 0;
};

class DiskExtent : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, DiskExtent>,
                   public DeviceOperationRegistry<DiskExtent> {
public:
    DiskExtent(const uint32_t& number, const uint64_t& start, const uint64_t& length, const std::string& mountPoint,
               const std::string& name, bool dynamicDisk);
    DiskExtent(const DiskExtent& other);
    ~DiskExtent() override;

    // Compared by type and partition number only.
    bool Equals(const Core::Device& other) const override;
    // The storage volume's id, ",DE:" and the partition number.
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;
};

} // namespace Schema
