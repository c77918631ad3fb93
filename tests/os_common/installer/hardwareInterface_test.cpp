/*
 * Tests HardwareInterface's single process-wide storage interface. Create makes the interface
 * once, either through the factory set by SetFactoryForTesting or, when that factory is empty, as
 * the library adapter. Get returns the current interface, and Destroy deletes it and resets it to
 * null. TearDown destroys the interface and clears the factory, so every fixture test starts with
 * no interface. The last test shows that BackgroundActivityControl's list of controllers left
 * paused is cleared together with the interface.
 */
#include "os_common/installer/hardwareInterface.h"
#include "os_common/flash/backgroundActivityControl.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/hal/storageApiExtension.h"
#include "os_common/hal/storageApiKivo.h"

#include "fixtures/scriptedStorageApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using VelaComponent::HardwareInterface;

// A scripted storage API that increments a caller's counter in its destructor, so a test can see
// exactly when Destroy deletes the interface.
class CountedApi : public VelaTest::ScriptedStorageApi {
public:
    explicit CountedApi(int& destroyed) : destroyed_(destroyed) {}
    ~CountedApi() override { ++destroyed_; }

private:
    int& destroyed_;
};

class HardwareInterfaceTest : public ::testing::Test {
protected:
    // Destroy runs before the factory is cleared, so the next test's Create calls that test's own
    // factory instead of returning a leftover interface.
    void TearDown() override
    {
        HardwareInterface::Destroy();
        HardwareInterface::SetFactoryForTesting({});
    }
};

// The storage library lives for the rest of its process once started: this
// test runs in a process of its own.
TEST(HardwareInterfaceLibraryTest, WithoutATestFactoryTheLibraryAdapterIsCreatedAndReleased)
{
    using LibraryInterface = hal::StorageApiExtension<hal::StorageApiKivo>;
    // An empty factory selects the library adapter, the StorageApiExtension over StorageApiKivo.
    HardwareInterface::SetFactoryForTesting({});
    hal::StorageApiInterface* created = HardwareInterface::Create();
    ASSERT_NE(nullptr, created);
    EXPECT_EQ(created, LibraryInterface::GetInstance());
    EXPECT_EQ(created, HardwareInterface::Create()); // one interface per process
    HardwareInterface::Destroy();
    EXPECT_EQ(nullptr, HardwareInterface::Get());
    // Destroy also releases the library's own instance, not only HardwareInterface's pointer.
    EXPECT_EQ(nullptr, LibraryInterface::GetInstance());
}

TEST_F(HardwareInterfaceTest, TheFactoryMakesOneInterfaceUntilItIsDestroyed)
{
    int made = 0;
    int destroyed = 0;
    HardwareInterface::SetFactoryForTesting([&]() -> hal::StorageApiInterface* {
        ++made;
        return new CountedApi(destroyed);
    });
    EXPECT_EQ(nullptr, HardwareInterface::Get());
    hal::StorageApiInterface* first = HardwareInterface::Create();
    ASSERT_NE(nullptr, first);
    // A second Create returns the stored interface without calling the factory, so made stays at
    // 1.
    EXPECT_EQ(first, HardwareInterface::Create());
    EXPECT_EQ(first, HardwareInterface::Get());
    EXPECT_EQ(1, made);

    HardwareInterface::Destroy();
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(nullptr, HardwareInterface::Get());
    // Destroy with no interface does nothing, and destroyed stays at 1.
    HardwareInterface::Destroy();
    EXPECT_EQ(1, destroyed);

    // After Destroy, Create calls the factory again, so made becomes 2.
    HardwareInterface::Create();
    EXPECT_EQ(2, made);
}

TEST_F(HardwareInterfaceTest, AFactoryThatMakesNothingIsAFailure)
{
    HardwareInterface::SetFactoryForTesting([]() -> hal::StorageApiInterface* { return nullptr; });
    // A null result from the factory is turned into NoHardwareInterfaceException, and nothing is
    // stored.
    EXPECT_THROW(HardwareInterface::Create(), HardwareInterface::NoHardwareInterfaceException);
    EXPECT_EQ(nullptr, HardwareInterface::Get());
}

TEST_F(HardwareInterfaceTest, AFailingFactoryLeavesNoInterface)
{
    HardwareInterface::SetFactoryForTesting([]() -> hal::StorageApiInterface* { throw std::runtime_error("no"); });
    // The factory's own exception reaches the caller unchanged, and no interface is stored.
    EXPECT_THROW(HardwareInterface::Create(), std::runtime_error);
    EXPECT_EQ(nullptr, HardwareInterface::Get());
}

// A controller whose resume failed is named in the summary as left paused
// for as long as the interface it was reached through lives: a component
// loaded again in the process does not name it.
TEST_F(HardwareInterfaceTest, TheControllersLeftPausedGoWithTheInterface)
{
    using VelaComponent::BackgroundActivityControl;
    using Command = VelaTest::ScriptedStorageApi::Command;
    HardwareInterface::SetFactoryForTesting([]() -> hal::StorageApiInterface* { return new VelaTest::ScriptedStorageApi; });
    // The static_cast holds because the factory above makes only ScriptedStorageApi objects.
    auto* api = static_cast<VelaTest::ScriptedStorageApi*>(HardwareInterface::Create());
    api->AddDevice("hwi-left", "", &hal::StorageApiInterface::CtrlAttrNameType);
    api->SetAttribute("hwi-left", &hal::StorageApiInterface::CtrlAttrMarketName, "Left Controller");
    api->SetAttribute("hwi-left", &hal::StorageApiInterface::CtrlAttrSlot, "7");
    // Makes the resume command fail for hwi-left, so Release reports false and the controller is
    // recorded as left paused.
    api->FailCommand("hwi-left", Command::ResumeBackground, 1);
    {
        // The block ends the hold and the controller before the list is read.
        hal::DeviceBase controller("hwi-left", api);
        BackgroundActivityControl hold(&controller);
        EXPECT_FALSE(hold.Release());
    }
    const std::vector<std::string> left = BackgroundActivityControl::GetControllersLeftPaused();
    // The entry is formed as the market name, then "in Slot", then the slot number, from the
    // attributes set above.
    EXPECT_NE(std::find(left.begin(), left.end(), "Left Controller in Slot 7"), left.end());
    HardwareInterface::Destroy();
    // Destroying the interface empties the list, so a later component in the same process does not
    // report this controller.
    EXPECT_TRUE(BackgroundActivityControl::GetControllersLeftPaused().empty());
}

} // namespace
