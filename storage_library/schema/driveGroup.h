// What mirror groups and parity groups share: the BMIC drive indexes of
// their physical drives, and the rule that compares numbered devices by the
// number attribute of their type.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/core/device.h"

namespace Schema {

class DriveGroupMembers {
public:
    explicit DriveGroupMembers(const Common::list<unsigned short>& drives) : drives_(drives) {}
    // The drive indexes in the order the discovery found them.
    Common::list<unsigned short>& GetDriveSet() { return drives_; }
    const Common::list<unsigned short>& GetDriveSet() const { return drives_; }

protected:
    void ReplaceDrives(const Common::list<unsigned short>& drives) { drives_ = drives; }

private:
    Common::list<unsigned short> drives_;
};

// The other device's ATTR_NAME_TYPE is the type, and both devices carry the
// number attribute with equal texts.
bool SameNumberedDevice(const Core::Device& self, const Core::Device& other, const char* type,
                        const char* numberName);

} // namespace Schema
