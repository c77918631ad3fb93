// The built-in machine's array controller, discovered and read through the
// storage library adapter as the component does it, answers every
// controller attribute the component reads.
#include "fixtures/collectingSink.h"
#include "fixtures/libraryState.h"
#include "os_common/hal/storageApiExtension.h"
#include "os_common/hal/storageApiKivo.h"
#include "os_common/installer/libraryContext.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/core/library.h"
#include "storage_library/core/testTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using hal::StorageApiInterface;
// The component's adapter: the library adapter behind its attribute cache,
// which adds the attributes read from the identify record.
using Adapter = hal::StorageApiExtension<hal::StorageApiKivo>;

namespace {

class BuiltInControllerAttributes : public ::testing::Test {
protected:
    BuiltInControllerAttributes()
    {
        VelaTest::ResetLibraryProcessState();
        TestTree::resetTestClasses();
        sim::Machine::UseDefault();
        VelaComponent::LibraryContext::Publish(&log, &setup, nullptr);
        adapter.reset(new Adapter());
    }
    ~BuiltInControllerAttributes() override
    {
        adapter.reset();
        VelaComponent::LibraryContext::Withdraw();
        VelaTest::ResetLibraryProcessState();
        TestTree::resetTestClasses();
        sim::Machine::UseDefault();
    }

    // The unique id of the one array controller of the tree.
    std::string ControllerId()
    {
        Core::DeviceFinder finder(adapter->FindLibraryDevice(""));
        finder.addAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
        Core::DeviceList found;
        finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::string() : found.front()->getAttributeString(ATTR_NAME_UNIQUE_ID);
    }

    platform::ScopedVirtualClock clock;
    VelaTest::CollectingSink log;
    VelaTest::CollectingSink setup;
    std::unique_ptr<Adapter> adapter;
};

TEST_F(BuiltInControllerAttributes, EveryAttributeTheComponentReadsIsPublished)
{
    adapter->ReenumerateDeviceTree();
    const std::string id = ControllerId();
    ASSERT_FALSE(id.empty());

    // What the flash tasks, the device descriptions, the discovery file and
    // the filters read of a controller. Three are published only when there
    // is something to say: the PCI domain when the driver reports the PCI
    // segment (this controller's location comes from the location text), the
    // firmware build when the firmware has a build number, the cache state
    // when the cache is not healthy.
    const std::string StorageApiInterface::*const read[] = {
        &StorageApiInterface::CtrlAttrMarketName,
        &StorageApiInterface::CtrlAttrSlot,
        &StorageApiInterface::CtrlAttrName,
        &StorageApiInterface::CtrlAttrFirmware,
        &StorageApiInterface::CtrlAttrFirmwareFamily,
        &StorageApiInterface::CtrlAttrCPLDRevision,
        &StorageApiInterface::CtrlAttrDriverName,
        &StorageApiInterface::CtrlAttrDriverVersion,
        &StorageApiInterface::CtrlAttrSerialNumber,
        &StorageApiInterface::CtrlAttrStatus,
        &StorageApiInterface::CtrlCacheAttrStatus,
        &StorageApiInterface::CtrlAttrControllerMode,
        &StorageApiInterface::CtrlAttrZmrMode,
        &StorageApiInterface::CtrlAttrPciBus,
        &StorageApiInterface::CtrlAttrPciFunction,
        &StorageApiInterface::CtrlAttrPciDevice,
        &StorageApiInterface::CtrlAttrPciDeviceID,
        &StorageApiInterface::CtrlAttrSubSystemIdHex,
        &StorageApiInterface::CtrlAttrZoningEnabled,
        &StorageApiInterface::CtrlAttrImmediate,
        &StorageApiInterface::CtrlAttrFlashDirect,
        &StorageApiInterface::CtrlAttr4KiBMuvra,
    };
    for (const auto member : read) {
        const std::string& identifier = (*adapter).*member;
        EXPECT_FALSE(adapter->GetAttribute(id, identifier).empty()) << identifier;
    }
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlAttrStatus), adapter->CtrlAttrStatusValueOk);
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlCacheAttrStatus), adapter->CtrlCacheAttrStatusValueOk);
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlAttrControllerMode), adapter->CtrlAttrControllerModeValueVa);
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlAttrFirmware), "6.60");
    // A controller that reads OK has no state, its healthy cache none either.
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlAttrState), "");
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlCacheAttrState), "");
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlAttrFirmwareBuild), "");
    EXPECT_EQ(adapter->GetAttribute(id, adapter->CtrlAttrPciDomain), "");
}

} // namespace
