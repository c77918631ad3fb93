// The discovery file of the largest machine the benchmarks generate, read
// back as a selection file: the reader's limits admit what the component
// itself writes.
#include "fixtures/componentInventory.h"
#include "fixtures/machineGenerator.h"
#include "fixtures/scopedSandbox.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/file/componentXmlHandler.h"
#include "os_common/xml/file/discoveryXmlHandler.h"
#include "os_common/xml/file/selectionXmlHandler.h"
#include "platform/clock.h"
#include "sim/machine.h"

#include "xmlTestData.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// Every device below the node that can be flashed.
void CollectFlashable(const hal::DeviceBase& node, hal::DeviceSet& out)
{
    for (hal::DeviceBase* child : node.GetChildren()) {
        if (dynamic_cast<hal::FlashDeviceBase*>(child) != nullptr) {
            out.insert(child);
        }
        CollectFlashable(*child, out);
    }
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

// Every device of the machine that can be flashed is listed, in the longer
// entries of a host component, more than any one package offers: the file
// read back selects each of them.
TEST(LargeMachineDiscovery, TheDiscoveryFileOfEightThousandDevicesReadsBackAsASelection)
{
    platform::ScopedVirtualClock clock;
    sim::Machine::Use(VelaTest::GeneratedMachine(8000));
    {
        VelaTest::ComponentInventory inventory;
        inventory.Build();
        hal::DeviceSet listed;
        CollectFlashable(inventory.GetRoot().GetRoot(), listed);

        vela_test::ScopedSandbox sandbox;
        VelaComponent::ComponentXmlHandler component;
        component.ReadFile(xml_test::Install(sandbox, "component/host.xml").c_str());
        VelaComponent::DiscoveryXmlHandler discovery(&component);
        discovery.AddDevices(listed);
        discovery.Generate();
        const std::string text = discovery.ToString();
        // Controllers, host bus adapters, drives and enclosure processors:
        // the machine less its enclosures, expanders and logical drives.
        EXPECT_GT(listed.size(), 6000u);
        EXPECT_EQ(Occurrences(text, "<device id="), listed.size());

        VelaComponent::SelectionXmlHandler selection;
        selection.Parse(text.c_str());
        selection.AddCandidates(listed);
        hal::DeviceSet selected;
        selection.SelectDevices(selected);
        EXPECT_EQ(selected, listed);
    }
    sim::Machine::UseDefault();
}

} // namespace
