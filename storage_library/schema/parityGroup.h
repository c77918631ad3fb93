// One parity group of a RAID 50 or 60 logical drive, below its logical drive: the BMIC drive indexes of its physical drives.
#pragma once

#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/schema/driveGroup.h"

#include <cstdint>
#include <string>

namespace Schema {

class ParityGroup;

class VisitorParityGroup {
public:
    virtual ~VisitorParityGroup() = default;
    virtual Core::OperationReturn visit(ParityGroup& device) = 0;
};

class ParityGroup : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, ParityGroup>,
           public DeviceOperationRegistry<ParityGroup>,
           public DriveGroupMembers {
public:
    ParityGroup(const uint8_t& number, const Common::list<unsigned short>& drives);
    ParityGroup(const ParityGroup& other);
    ~ParityGroup() override;

    // Compared by type and group number only.
    bool Equals(const Core::Device& other) const override;
    // Takes the other group's drive list; the attributes stay for the merge.
    void Update(Core::DevicePtr device) override;
    // The logical drive's id, ",PG:" and the group number.
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;
};

} // namespace Schema
