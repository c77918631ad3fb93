// How the install run combines the results of its flash tasks.
#include "installerTestSupport.h"

#include "fixtures/flashTestTree.h"
#include "os_common/flash/flashTask.h"
#include "os_common/xml/file/componentXmlHandler.h"
#include "os_common/xml/file/taskXmlHandler.h"
#include "platform/clock.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using VelaComponent::FlashTask;
using VelaComponent::Installer;

// A task without devices whose run ends with a given status and message.
class FixedStatusTask : public FlashTask {
public:
    FixedStatusTask(int code, std::string text, VelaComponent::ComponentXmlHandler* component,
                    VelaComponent::TaskXmlHandler* task, ComponentLogger* logger, OptionParser* options)
        : FlashTask({}, VelaComponent::Decoder(1, 2, nullptr), ".", component, task, logger, options),
          code(code), text(std::move(text))
    {
    }
    void Run() override
    {
        ++runs;
        status = code;
        statusText = text;
    }
    void Flash(hal::FlashDeviceBase*) override {}

    std::atomic<int> runs{0};

private:
    int code;
    std::string text;
};

// A task whose every device's flash fails with a text naming the device;
// nothing is read before or after the flash.
class FailingTask : public FlashTask {
public:
    FailingTask(const std::vector<hal::FlashDeviceBase*>& devices, VelaComponent::ComponentXmlHandler* component,
                VelaComponent::TaskXmlHandler* task, ComponentLogger* logger, OptionParser* options)
        : FlashTask(devices, VelaComponent::Decoder(1, 2, nullptr), ".", component, task, logger, options)
    {
    }
    void BeginFlash(hal::FlashDeviceBase*) override {}
    void CheckDevice(hal::FlashDeviceBase*) override {}
    void CompleteFlash(hal::FlashDeviceBase* device, int code, const std::string& text) override
    {
        EscalateStatus(device, code, text);
    }
    void Flash(hal::FlashDeviceBase* device) override
    {
        FlashFailedException e(__FILE__, __LINE__);
        e << "Device " << device->GetDescription() << " failed to flash";
        throw FlashFailedException(e);
    }
};

class InstallerRunTest : public InstallerTest::InstallerTestBase {
protected:
    std::unique_ptr<FixedStatusTask> Task(int code, const std::string& text)
    {
        return std::make_unique<FixedStatusTask>(code, text, &component, &taskXml, &logger, &options);
    }

    VelaComponent::ComponentXmlHandler component;
    VelaComponent::TaskXmlHandler taskXml;
    OptionParser options;
};

TEST_F(InstallerRunTest, TheWorstStatusWinsAndKeepsTheFirstMessageOfItsCode)
{
    struct Case {
        std::vector<std::pair<int, std::string>> tasks;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {{{21, "deferred"}, {107, "failed"}}, 107, "failed"},
        {{{107, "failed"}, {21, "deferred"}}, 107, "failed"},
        {{{20, "first"}, {20, "second"}}, 20, "first"},
        {{{1, "one"}, {150, "internal"}, {150, "again"}, {140, "unexpected"}}, 150, "internal"},
        {{{0, "nothing"}, {0, "still nothing"}}, 0, ""},
        {{}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<FixedStatusTask>> owned;
        Installer::TaskList list;
        for (const auto& [code, text] : c.tasks) {
            owned.push_back(Task(code, text));
            owned.back()->Run();
            list.push_back(owned.back().get());
        }
        Installer installer(&logger);
        std::string message;
        EXPECT_EQ(installer.CombineResults(true, list, message), c.code) << c.code;
        EXPECT_EQ(message, c.message) << c.code;
    }
}

TEST_F(InstallerRunTest, AnIncompleteRunIsAFailureWhateverItsTasksSay)
{
    // A heartbeat kill leaves the pool incomplete: never "updated".
    auto done = Task(1, "updated");
    done->Run();
    Installer::TaskList list{done.get()};
    Installer installer(&logger);
    std::string message;
    EXPECT_EQ(installer.CombineResults(false, list, message), 106);
    EXPECT_EQ(message, "Not all threads completed successfully. Any active/pending flashes could have timed-out "
                       "and can not be confirmed successful. See log for details");
}

// Each device the tasks left without its image is named once, among the
// installer's device lines and in the logs: the device the run's message
// names already (the first task's, when every task completed) is left out.
TEST_F(InstallerRunTest, DevicesLeftWithoutTheirImageAreNamedOnce)
{
    VelaTest::FlashTestTree tree;
    tree.Controller("c0");
    tree.Drive("d0", "c0", &hal::StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    tree.Controller("c1");
    tree.Drive("d1", "c1", &hal::StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    // Serial numbers tell the two drives' descriptions apart.
    tree.api.SetAttribute("d0", &hal::StorageApiInterface::PhysicalDriveAttrSerialNumber, "SER-D0");
    tree.api.SetAttribute("d1", &hal::StorageApiInterface::PhysicalDriveAttrSerialNumber, "SER-D1");
    tree.Build();
    const std::string notUpdated = " was not updated; see the engineering log\n";
    for (const bool completed : {true, false}) {
        SCOPED_TRACE(completed ? "completed" : "incomplete");
        FailingTask first({tree.Node("d0")}, &component, &taskXml, &logger, &options);
        FailingTask second({tree.Node("d1")}, &component, &taskXml, &logger, &options);
        first.Run();
        second.Run();
        Installer::TaskList list{&first, &second};
        Installer installer(&logger);
        std::string message;
        installer.CombineResults(completed, list, message);
        installer.NameDevicesNotUpdated(list, completed, message);
        std::vector<std::string> expected;
        for (const char* id : completed ? std::vector<const char*>{"d1"} : std::vector<const char*>{"d0", "d1"}) {
            expected.push_back("Device " + tree.Node(id)->GetDescription() + notUpdated);
            EXPECT_TRUE(Contains(SetupLog(), "Device " + tree.Node(id)->GetDescription() + " was not updated"));
        }
        EXPECT_EQ(installer.GetUnreadDeviceLines(), expected);
    }
}

// On the real clock: on a virtual one the supervisor's sleeps return at
// once, so it can count a worker that the system has not scheduled yet as
// stalled and kill it (one supervision cycle, two seconds).
TEST_F(InstallerRunTest, TwoTasksRunOnThePoolAndTheirStatusesCombine)
{
    auto deferred = Task(21, "Deferred flashes will be performed on next system power cycle");
    auto failed = Task(107, "Flash failed");
    Installer::TaskList list{deferred.get(), failed.get()};
    Installer installer(&logger);
    const bool completed = installer.RunTasks(list);
    EXPECT_TRUE(completed);
    EXPECT_EQ(deferred->runs.load(), 1);
    EXPECT_EQ(failed->runs.load(), 1);
    std::string message;
    EXPECT_EQ(installer.CombineResults(completed, list, message), 107);
    EXPECT_EQ(message, "Flash failed");
}

} // namespace
