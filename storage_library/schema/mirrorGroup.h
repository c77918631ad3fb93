// One side of a mirrored logical drive (RAID 1, 10 and the triple mirrors), below its logical drive: the BMIC drive indexes of its physical drives.
#pragma once

#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/schema/driveGroup.h"

#include <cstdint>
#include <string>

namespace Schema {

class MirrorGroup;

class VisitorMirrorGroup {
public:
    virtual ~VisitorMirrorGroup() = default;
    virtual Core::OperationReturn visit(MirrorGroup& device) = 0;
};

class MirrorGroup : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, MirrorGroup>,
           public DeviceOperationRegistry<MirrorGroup>,
           public DriveGroupMembers {
public:
    MirrorGroup(const uint8_t& number, const Common::list<unsigned short>& drives);
    MirrorGroup(const MirrorGroup& other);
    ~MirrorGroup() override;

    // Compared by type and group number only.
    bool Equals(const Core::Device& other) const override;
    // Takes the other group's drive list; the attributes stay for the merge.
    void Update(Core::DevicePtr device) override;
    // The logical drive's id, ",MG:" and the group number.
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;
};

} // namespace Schema
