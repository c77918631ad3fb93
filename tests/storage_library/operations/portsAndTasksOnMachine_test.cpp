// Ports and background tasks of an array controller, re-enumerated from the
// simulated machine: ports numbered internal first, named and sorted by
// connector name, refreshed by the port information read; the surface scan
// task once its discovery is enabled.
#include "storage_library/operations/discoverPorts.h"

#include "storage_library/common/list.h"
#include "storage_library/schema/port.h"
#include "sim/storage/controller_model.h"
#include "tests/storage_library/operations/attachedDiscoveryMachine.h"

#include <algorithm>

namespace attached_test {
namespace {

// Fixture over the simulated machine; each test enumerates it and inspects the port and task
// children of the array controller.
class PortsAndTasks : public AttachedDiscoveryMachine {
protected:
    // Reaches the simulated device registered as "ctrl0" so a test can change its state between
    // enumerations; the cast requires that device to be a ControllerModel.
    static sim::storage::ControllerModel& Model()
    {
        return *static_cast<sim::storage::ControllerModel*>(sim::Machine::Current().Storage().Find("ctrl0"));
    }
};

// Collects one string attribute from each device, in order, so a whole ordered list can be
// compared in one EXPECT_EQ; the tests expect "" from a device that lacks the attribute.
std::vector<std::string> Texts(const std::vector<DevicePtr>& devices, const char* name)
{
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d->getAttributeString(name));
    return out;
}

// The default controller has two internal ports numbered 0 and 1, each with a 16-character SAS
// address and no cable attribute. It has no task child because surface scan discovery starts
// disabled.
TEST_F(PortsAndTasks, BuiltInControllerHasItsInternalPortsAndNoTask)
{
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto ports = Children(controller, ATTR_VALUE_TYPE_PORT);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(Texts(ports, ATTR_NAME_PORT_ID), (std::vector<std::string>{"0", "1"}));
    for (const auto& port : ports) {
        EXPECT_EQ(port->getAttributeString(ATTR_NAME_PORT_LOCATION), ATTR_VALUE_PORT_LOCATION_INTERNAL);
        EXPECT_EQ(port->getAttributeString(ATTR_NAME_SAS_ADDRESS).size(), 16u);
        EXPECT_FALSE(port->hasAttribute(ATTR_NAME_MANAGED_CABLE_CONNECTED));
    }
    // Registered disabled: no surface scan task.
    EXPECT_TRUE(Children(controller, ATTR_VALUE_TYPE_TASK).empty());
}

TEST_F(PortsAndTasks, ExternalPortsFollowTheInternalOnesAndCarryTheirCable)
{
    // The simulated controller is set to two internal and two external ports before the
    // enumeration, so the external ports must get ids 2 and 3, after the internal ones.
    UseController({{"info", {{"internal_ports", 2}, {"external_ports", 2}}}});
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto ports = Children(controller, ATTR_VALUE_TYPE_PORT);
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(Texts(ports, ATTR_NAME_PORT_ID), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(Texts(ports, ATTR_NAME_PORT_LOCATION),
              (std::vector<std::string>{ATTR_VALUE_PORT_LOCATION_INTERNAL, ATTR_VALUE_PORT_LOCATION_INTERNAL,
                                        ATTR_VALUE_PORT_LOCATION_EXTERNAL, ATTR_VALUE_PORT_LOCATION_EXTERNAL}));
    // The reply is long enough to hold the cable records; none is connected.
    EXPECT_EQ(Texts(ports, ATTR_NAME_MANAGED_CABLE_CONNECTED),
              (std::vector<std::string>{"", "", ATTR_VALUE_MANAGED_CABLE_CONNECTED_FALSE,
                                        ATTR_VALUE_MANAGED_CABLE_CONNECTED_FALSE}));
    // A second pass keeps one port per number.
    EXPECT_EQ(Children(Controller(Enumerate()), ATTR_VALUE_TYPE_PORT).size(), 4u);
}

TEST_F(PortsAndTasks, SurfaceScanTaskFollowsTheController)
{
    // Task discovery is switched on for array controllers before enumerating; without this, the
    // controller shows no task, as in the first test.
    Core::OperationRegistry::enableOperation(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_TASKS);
    DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    auto tasks = Children(controller, ATTR_VALUE_TYPE_TASK);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->getAttributeString(ATTR_NAME_TASK_NAME), "SurfaceScan");
    EXPECT_EQ(tasks[0]->getAttributeString(ATTR_NAME_TASK_TYPE), ATTR_VALUE_TASK_TYPE_SURFACE_SCAN);
    EXPECT_EQ(tasks[0]->getAttributeString(ATTR_NAME_TASK_STATUS), ATTR_VALUE_TASK_STATUS_STOPPED);

    // The model is changed and the machine enumerated again, so the running status shows that the
    // task status is read on each pass.
    Model().TaskState().surfaceScanRunning = true;
    controller = Controller(Enumerate());
    tasks = Children(controller, ATTR_VALUE_TYPE_TASK);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->getAttributeString(ATTR_NAME_TASK_STATUS), ATTR_VALUE_TASK_STATUS_RUNNING);
}

// Builds a bare port from an empty first argument and the given number, carrying only a port name,
// which is what lessByPortName compares.
Core::DevicePtr NamedPort(uint16_t number, const std::string& name)
{
    Core::DevicePtr port(new Schema::Port("", number));
    port->setAttribute(Core::AttributePair(ATTR_NAME_PORT_NAME, name));
    return port;
}

// Checks lessByPortName through list::bubbleSort: names compare byte by byte, so "CN10" precedes
// "CN2" because '1' < '2', and a prefix such as "CN1" precedes its extension "CN1x"; an empty list
// stays empty.
TEST(PortOrder, ByteWiseByConnectorNameShorterFirst)
{
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> sorted;
    } cases[] = {
        {{"CN2", "CN10"}, {"CN10", "CN2"}},
        {{"2I", "1I"}, {"1I", "2I"}},
        {{"CN1x", "CN1", "A"}, {"A", "CN1", "CN1x"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        Common::list<Core::DevicePtr> ports;
        uint16_t number = 0;
        // Numbers follow input order, and in every non-empty case the expected order is the
        // reverse of the input, so only sorting by name can pass.
        for (const auto& name : c.names) ports.push_back(NamedPort(number++, name));
        ports.bubbleSort(ports.begin(), ports.end(), &Operations::DiscoverPorts::lessByPortName);
        std::vector<std::string> out;
        for (auto it = ports.begin(); it != ports.end(); ++it) out.push_back((*it)->getAttributeString(ATTR_NAME_PORT_NAME));
        EXPECT_EQ(out, c.sorted);
    }
}

} // namespace
} // namespace attached_test
