// Every test of this program starts from the library's state at load, so
// that tests pass in any order and any grouping into processes.
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/library.h"
#include "storage_library/operations/allowedControllerList.h"
#include "storage_library/operations/writeSetCapabilityMask.h"
#include "storage_library/sysmod/readCache.h"

#include <gtest/gtest.h>

namespace {

class ResetLibraryState : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        Core::resetProcessState();
        Core::SysMod::ResetReadCache();
        Operations::ResetCapabilityFlags();
        Operations::allowedControllers().clear();
        Operations::allowedControllerMaskType() = ATTR_VALUE_MASK_TYPE_DISABLED;
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetLibraryState());
    return true;
}();

} // namespace
