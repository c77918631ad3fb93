// How the install run combines the results of its flash tasks.
#include "installerTestSupport.h"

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
