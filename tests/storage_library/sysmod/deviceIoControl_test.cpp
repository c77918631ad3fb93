#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/timedOutTargets.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// Answers the first `failures` calls with `error`, then succeeds.
class FlakyDevice : public platform::IoDevice {
public:
    FlakyDevice(int failures, DWORD error) : failures_(failures), error_(error) {}
    int calls = 0;
    platform::IoControlAnswer IoControl(DWORD, BYTE*, DWORD, DWORD, const platform::DeviceContext&) override
    {
        ++calls;
        if (calls <= failures_) {
            return {error_, 0, 0};
        }
        return {ERROR_SUCCESS, 0, 0};
    }

private:
    int failures_;
    DWORD error_;
};

TEST(SendDeviceIoControl, BusyDriversAreAskedAgainWithGrowingPauses)
{
    struct Case {
        const char* name;
        int failures;
        DWORD error;
        unsigned int attempts;
        bool result;
        int calls;
        std::vector<uint32_t> sleeps;
        uint32_t lastError;
    };
    const Case cases[] = {
        {"busy ten times", 10, ERROR_BUSY, 10, false, 10, {1000, 2000, 4000, 8000, 10000, 10000, 10000, 10000, 10000},
         170},
        {"ready on the third attempt", 2, ERROR_BUSY, 10, true, 3, {1000, 2000}, 0},
        {"other error at once", 1, ERROR_ACCESS_DENIED, 10, false, 1, {}, 5},
        {"one attempt never sleeps", 3, ERROR_BUSY, 1, false, 1, {}, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScopedVirtualClock clock;
        auto device = std::make_shared<FlakyDevice>(c.failures, c.error);
        platform::ScopedDeviceOpener opener([device](const platform::DeviceContext&) {
            return platform::DeviceOpenResult{device, ERROR_SUCCESS};
        });
        HANDLE handle = CreateFileA("\\\\.\\Scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        BYTE buffer[16] = {};
        DWORD returned = 0;
        uint32_t lastError = 99;
        EXPECT_EQ(Core::SysMod::SendDeviceIoControl(handle, IOCTL_SCSI_MINIPORT, buffer, sizeof buffer, buffer,
                                                    sizeof buffer, &returned, &lastError, c.attempts),
                  c.result);
        EXPECT_EQ(device->calls, c.calls);
        EXPECT_EQ(clock.clock().Sleeps(), c.sleeps);
        EXPECT_EQ(lastError, c.lastError);
        EXPECT_TRUE(CloseHandle(handle));
    }
    const std::vector<uint32_t> all = cases[0].sleeps;
    EXPECT_EQ(std::accumulate(all.begin(), all.end(), 0u), 65000u);
}

// A controller node, opened in a new pass on the virtual clock, whose driver
// answers the first `failures` commands with the error and then succeeds.
class NodeInAPass {
public:
    NodeInAPass(int failures, DWORD error) : device(std::make_shared<FlakyDevice>(failures, error))
    {
        Core::SysMod::BeginCommandPass();
        const std::shared_ptr<platform::IoDevice> answering = device;
        opener.emplace(
            [answering](const platform::DeviceContext&) { return platform::DeviceOpenResult{answering, ERROR_SUCCESS}; });
        handle = CreateFileA("\\\\.\\Scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~NodeInAPass()
    {
        EXPECT_TRUE(CloseHandle(handle));
        Core::SysMod::BeginCommandPass();
    }

    // A miniport command to the target through the node, sent at most
    // `attempts` times while the driver answers busy.
    bool Send(const std::string& target, unsigned int attempts = 10)
    {
        return Core::SysMod::SendTargetIoControl(target, handle, IOCTL_SCSI_MINIPORT, buffer, sizeof buffer, buffer,
                                                 sizeof buffer, &returned, &lastError, attempts);
    }

    platform::ScopedVirtualClock clock;
    std::shared_ptr<FlakyDevice> device;
    std::optional<platform::ScopedDeviceOpener> opener;
    HANDLE handle = INVALID_HANDLE_VALUE;
    BYTE buffer[16] = {};
    DWORD returned = 0;
    uint32_t lastError = 0;
};

// Two drives behind one controller node: the first drive's command times
// out; its next command in the pass fails at once with the same error and
// never reaches the driver, while the second drive's commands through the
// same node go on; the next pass asks the first drive again. Errors other
// than a time-out, and commands without a target, are never remembered.
TEST(SendTargetIoControl, ADeviceThatTimedOutIsNotAskedAgainInThePass)
{
    struct Case {
        const char* name;
        DWORD error;           // the driver's answer to the first command
        const char* target;    // the first and second command's target
        int callsAfterSecond;  // driver calls after the second command
        uint32_t secondError;  // the second command's error (0: it succeeded)
    };
    const Case cases[] = {
        {"semaphore time-out", ERROR_SEM_TIMEOUT, "inst\nCISS:0000000000000040", 1, ERROR_SEM_TIMEOUT},
        {"time-out", ERROR_TIMEOUT, "inst\nCISS:0000000000000040", 1, ERROR_TIMEOUT},
        {"device error", ERROR_IO_DEVICE, "inst\nCISS:0000000000000040", 2, 0},
        {"no target", ERROR_SEM_TIMEOUT, "", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeInAPass node(1, c.error);
        ASSERT_NE(node.handle, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(node.Send(c.target));
        EXPECT_EQ(node.lastError, c.error);
        node.returned = 99;
        const bool second = node.Send(c.target);
        EXPECT_EQ(second, c.secondError == 0);
        EXPECT_EQ(node.lastError, c.secondError);
        EXPECT_EQ(node.device->calls, c.callsAfterSecond);
        if (c.secondError != 0) {
            EXPECT_EQ(GetLastError(), c.secondError);
            EXPECT_EQ(node.returned, 0u);
            EXPECT_TRUE(node.clock.clock().Sleeps().empty());
            // Another drive behind the same node answers.
            EXPECT_TRUE(node.Send("inst\nCISS:0000000000000041"));
            EXPECT_EQ(node.device->calls, 2);
            // The next pass asks the first drive again.
            Core::SysMod::BeginCommandPass();
            EXPECT_TRUE(node.Send(c.target));
            EXPECT_EQ(node.device->calls, 3);
        }
    }
}

// A drive whose command failed with an error telling that it did not answer
// counts as not answering for the rest of the pass, as one that timed out
// does, but its further commands are still sent (such an error costs no
// wait); the drive beside it and the next pass are not affected. A refused
// command marks nothing.
TEST(SendTargetIoControl, AnErrorOfADeviceThatDidNotAnswerMarksItForThePass)
{
    const auto address = [](const char* ownId) {
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
        fields[Core::SysMod::TA_INSTANCE_ID] = "inst";
        fields[Core::SysMod::TA_OWN_ID] = ownId;
        return Core::SysMod::FormatTransportAddress(fields);
    };
    const std::string drive = address("CISS:0000000000000040");
    const std::string beside = address("CISS:0000000000000041");
    struct Case {
        const char* name;
        DWORD error;
        bool notAnswered;
        int callsAfterSecond; // driver calls after the second command
    };
    const Case cases[] = {
        {"time-out", ERROR_SEM_TIMEOUT, true, 1},
        {"I/O device error", ERROR_IO_DEVICE, true, 2},
        {"device not functioning", ERROR_GEN_FAILURE, true, 2},
        {"device no longer exists", ERROR_DEV_NOT_EXIST, true, 2},
        {"device not connected", ERROR_DEVICE_NOT_CONNECTED, true, 2},
        {"refused as not supported", ERROR_NOT_SUPPORTED, false, 2},
        {"refused as an invalid function", ERROR_INVALID_FUNCTION, false, 2},
        {"refused as an invalid parameter", ERROR_INVALID_PARAMETER, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeInAPass node(1, c.error);
        ASSERT_NE(node.handle, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(node.Send("inst\nCISS:0000000000000040"));
        EXPECT_EQ(Core::SysMod::HasAddressNotAnswered(drive), c.notAnswered);
        EXPECT_FALSE(Core::SysMod::HasAddressNotAnswered(beside));
        // Refused at once after a time-out; sent, and answered, otherwise.
        EXPECT_EQ(node.Send("inst\nCISS:0000000000000040"), c.callsAfterSecond == 2);
        EXPECT_EQ(node.device->calls, c.callsAfterSecond);
        EXPECT_EQ(Core::SysMod::HasAddressNotAnswered(drive), c.notAnswered);
        Core::SysMod::BeginCommandPass();
        EXPECT_FALSE(Core::SysMod::HasAddressNotAnswered(drive));
    }
}

// A device still busy when its command's retries have run out did not answer
// it and is marked for the pass; one busy once answers the retry. A command
// sent only once that the device answers busy was answered: busy is its
// answer, and nothing is marked.
TEST(SendTargetIoControl, ADeviceStillBusyWhenItsRetriesRanOutIsMarkedForThePass)
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
    fields[Core::SysMod::TA_INSTANCE_ID] = "inst";
    fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000040";
    const std::string drive = Core::SysMod::FormatTransportAddress(fields);
    const struct Case {
        const char* name;
        int failures;
        unsigned int attempts;
        bool sent;
        int calls;
        bool marked;
    } cases[] = {
        {"busy once", 1, 10, true, 2, false},
        {"busy through all ten attempts", 10, 10, false, 10, true},
        {"busy once, a command sent only once", 1, 1, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeInAPass node(c.failures, ERROR_BUSY);
        ASSERT_NE(node.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(node.Send("inst\nCISS:0000000000000040", c.attempts), c.sent);
        EXPECT_EQ(node.device->calls, c.calls);
        EXPECT_EQ(Core::SysMod::HasAddressNotAnswered(drive), c.marked);
    }
}

// A flash's own commands (an image write, its retry in another mode, the
// activation, the confirmation) reach a drive that timed out in the pass,
// each under its own time-out; one of them that times out is noted all the
// same, and the commands after the flash are refused again.
TEST(SendTargetIoControl, AFlashsOwnCommandsAreSentWhateverThePassLearned)
{
    const std::string drive = "inst\nCISS:0000000000000040";
    NodeInAPass node(2, ERROR_SEM_TIMEOUT);
    ASSERT_NE(node.handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(node.Send(drive));
    EXPECT_EQ(node.device->calls, 1);

    EXPECT_FALSE(Core::SysMod::MarkFlashCommands(true));
    EXPECT_FALSE(node.Send(drive)); // the image write times out too
    EXPECT_EQ(node.device->calls, 2);
    EXPECT_EQ(node.lastError, static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
    EXPECT_TRUE(node.Send(drive)); // its retry in another mode is answered
    EXPECT_EQ(node.device->calls, 3);
    EXPECT_TRUE(Core::SysMod::MarkFlashCommands(false));

    EXPECT_FALSE(node.Send(drive));
    EXPECT_EQ(node.device->calls, 3);
    EXPECT_EQ(node.lastError, static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
}

} // namespace
