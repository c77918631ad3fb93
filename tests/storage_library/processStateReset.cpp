// Every test of this program starts from the library's state at load, so
// that tests pass in any order and any grouping into processes.
#include "fixtures/libraryState.h"

#include <gtest/gtest.h>

namespace {

class ResetLibraryState : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { VelaTest::ResetLibraryProcessState(); }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetLibraryState());
    return true;
}();

} // namespace
