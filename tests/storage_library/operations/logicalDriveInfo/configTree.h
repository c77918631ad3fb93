// A logical drive below an array of data drives below the built-in
// machine's first array controller, for the configuration and cache
// publishers, and a configuration reply built field by field. Header-only.
#pragma once

#include "logicalDriveTree.h"
#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"

namespace ldconfig {

using drivetest::Address;
using Reply = ldtest::Record;
using ldtest::Expected;
using ldtest::ExpectAttributes;

class ConfigTree : public ldtest::LogicalDriveTree {
protected:
    void SetUp() override
    {
        simtest::MachineTest::SetUp();
        Build(0, 0);
    }

    // Logical drive `number` below an array whose data-drive map holds
    // `dataDrives` drives.
    void Build(uint16_t number, uint64_t dataDrives) { LogicalDriveTree::Build(32, 128, number, dataDrives); }
};

} // namespace ldconfig
