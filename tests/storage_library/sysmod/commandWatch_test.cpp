#include "storage_library/sysmod/adapterVolumes.h"
#include "storage_library/sysmod/commandWatch.h"
#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/storageAdapterWalk.h"
#include "storage_library/sysmod/transportAddress.h"
#include "storage_library/sysmod/watchedDeviceIoControl.h"
#include "tests/fixtures/scopedSandbox.h"

#include "platform/clock.h"
#include "platform/thread_termination.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes down what it is told; its end leaves a last error of its own.
class RecordingWatch : public Core::SysMod::CommandWatch {
public:
    void CommandBegan(double seconds) override { events.push_back("began " + std::to_string(seconds)); }
    void CommandEnded() override
    {
        events.push_back("ended");
        SetLastError(ERROR_ACCESS_DENIED);
    }
    std::vector<std::string> events;
};

std::string Began(double seconds)
{
    return "began " + std::to_string(seconds);
}

// Answers the first `busy` calls with ERROR_BUSY, then succeeds.
class BusyDevice : public platform::IoDevice {
public:
    explicit BusyDevice(int busy) : busy_(busy) {}
    platform::IoControlAnswer IoControl(DWORD, BYTE*, DWORD, DWORD, const platform::DeviceContext&) override
    {
        return {++calls_ <= busy_ ? static_cast<DWORD>(ERROR_BUSY) : static_cast<DWORD>(ERROR_SUCCESS), 0, 0};
    }

private:
    int busy_;
    int calls_ = 0;
};

HANDLE OpenAnsweredBy(const std::shared_ptr<platform::IoDevice>& device, std::optional<platform::ScopedDeviceOpener>& opener)
{
    opener.emplace([device](const platform::DeviceContext&) { return platform::DeviceOpenResult{device, ERROR_SUCCESS}; });
    return CreateFileA("\\\\.\\Scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// The seconds the watch is told are the request's own time-out, read where
// the request carries it (offsets of the x64 layouts), or the disk class
// driver's 60 s.
TEST(CommandWatch, IsToldEachCommandWithTheTimeOutItsRequestCarries)
{
    struct Case {
        const char* name;
        DWORD code;
        DWORD length;  // of the request
        size_t offset; // where the case writes its time-out
        uint32_t timeout;
        double told;
    };
    const Case cases[] = {
        {"SCSI pass-through", IOCTL_SCSI_PASS_THROUGH_DIRECT, 56, 16, 20, 20.0},
        {"SCSI pass-through without its own time-out", IOCTL_SCSI_PASS_THROUGH_DIRECT, 56, 16, 0, 60.0},
        {"SCSI pass-through too short for its time-out", IOCTL_SCSI_PASS_THROUGH_DIRECT, 19, 16, 20, 60.0},
        {"ATA pass-through", IOCTL_ATA_PASS_THROUGH_DIRECT, 48, 12, 45, 45.0},
        {"miniport request", IOCTL_SCSI_MINIPORT, 28, 12, 180, 180.0},
        {"another request", IOCTL_STORAGE_QUERY_PROPERTY, 28, 12, 180, 60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScopedVirtualClock clock;
        std::optional<platform::ScopedDeviceOpener> opener;
        HANDLE handle = OpenAnsweredBy(std::make_shared<BusyDevice>(0), opener);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        BYTE request[64] = {};
        std::memcpy(request + c.offset, &c.timeout, sizeof c.timeout);
        RecordingWatch watch;
        {
            const Core::SysMod::CommandWatch::Installed installed(&watch);
            DWORD returned = 0;
            uint32_t lastError = 99;
            EXPECT_TRUE(Core::SysMod::SendDeviceIoControl(handle, c.code, request, c.length, request, sizeof request,
                                                          &returned, &lastError, 10));
            EXPECT_EQ(lastError, 0u);
        }
        EXPECT_EQ(watch.events, (std::vector<std::string>{Began(c.told), "ended"}));
        EXPECT_TRUE(CloseHandle(handle));
    }
}

// Each attempt at a busy driver is a command of its own, told and ended
// before the pause; the caller still gets the driver's last error; the
// watch is the installing thread's only, and only for the scope.
TEST(CommandWatch, TellsEachAttemptOnItsOwnThreadForTheScope)
{
    platform::ScopedVirtualClock clock;
    std::optional<platform::ScopedDeviceOpener> opener;
    HANDLE handle = OpenAnsweredBy(std::make_shared<BusyDevice>(100), opener);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    BYTE request[28] = {};
    const uint32_t timeout = 180;
    std::memcpy(request + 12, &timeout, sizeof timeout);
    const auto send = [&] {
        DWORD returned = 0;
        uint32_t lastError = 0;
        EXPECT_FALSE(Core::SysMod::SendDeviceIoControl(handle, IOCTL_SCSI_MINIPORT, request, sizeof request, request,
                                                       sizeof request, &returned, &lastError, 3));
        EXPECT_EQ(lastError, static_cast<uint32_t>(ERROR_BUSY));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    };
    RecordingWatch watch;
    {
        const Core::SysMod::CommandWatch::Installed installed(&watch);
        EXPECT_EQ(Core::SysMod::CommandWatch::Current(), &watch);
        send();
        std::thread other(send);
        other.join();
    }
    EXPECT_EQ(Core::SysMod::CommandWatch::Current(), nullptr);
    send();
    EXPECT_EQ(watch.events,
              (std::vector<std::string>{Began(180), "ended", Began(180), "ended", Began(180), "ended"}));
    EXPECT_EQ(clock.clock().Sleeps(), (std::vector<uint32_t>{1000, 2000, 1000, 2000, 1000, 2000}));
    EXPECT_TRUE(CloseHandle(handle));
}

// An open of a device node is a wait on its driver: told with the class
// driver's 60 s around the open itself, whether it opens or fails; the
// node keeps the open's own error.
TEST(CommandWatch, IsToldEachOpenOfADeviceNodeWithTheClassDriversTimeOut)
{
    const std::string node = "\\\\.\\Scsi0:";
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = node;
    fields[Core::SysMod::TA_INSTANCE_ID] = "PCI\\VEN_1234";
    const struct Case {
        const char* name;
        bool byAddress;
        DWORD error; // the open's
    } cases[] = {
        {"a node named by its transport address", true, ERROR_SUCCESS},
        {"a node named by its path", false, ERROR_SUCCESS},
        {"a node that refuses the open", true, ERROR_ACCESS_DENIED},
        {"a node that is not there", false, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWatch watch;
        const platform::ScopedDeviceOpener opener([&](const platform::DeviceContext&) {
            watch.events.push_back("open");
            if (c.error != ERROR_SUCCESS) return platform::DeviceOpenResult{nullptr, c.error};
            return platform::DeviceOpenResult{std::make_shared<BusyDevice>(0), ERROR_SUCCESS};
        });
        const Core::SysMod::CommandWatch::Installed installed(&watch);
        const Core::SysMod::DeviceNode opened =
            c.byAddress ? Core::SysMod::DeviceNode(fields, true) : Core::SysMod::DeviceNode(node, true);
        EXPECT_EQ(opened.IsOpen(), c.error == ERROR_SUCCESS);
        EXPECT_EQ(opened.lastError(), static_cast<uint32_t>(c.error));
        EXPECT_EQ(watch.events, (std::vector<std::string>{Began(60), "open", "ended"}));
    }
}

// Each walk of the configuration manager is one wait of the class driver's
// 60 s: the adapters' walk (every adapter taken as another kind, so that it
// reads only the configuration manager) and the walk of an adapter's disks.
TEST(CommandWatch, IsToldEachWalkOfTheConfigurationManagerWithTheClassDriversTimeOut)
{
    vela_test::ScopedSandbox sandbox;
    {
        RecordingWatch watch;
        const Core::SysMod::CommandWatch::Installed installed(&watch);
        Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate asOthers;
        Common::list<std::string> lists[4];
        EXPECT_EQ(Interface::SysMod::Discovery::DiscoverStorageAdapters(lists[0], lists[1], lists[2], lists[3],
                                                                         asOthers),
                  3u);
        EXPECT_EQ(lists[3].size(), 3u);
        EXPECT_EQ(watch.events, (std::vector<std::string>{Began(60), "ended"}));
    }
    {
        RecordingWatch watch;
        const Core::SysMod::CommandWatch::Installed installed(&watch);
        Core::SysMod::TransportAddress adapter{};
        adapter[Core::SysMod::TA_INSTANCE_ID] = "PCI\\VEN_FFFF&DEV_FFFF\\0";
        Common::list<std::string> disks;
        EXPECT_EQ(Core::SysMod::DiscoverAdapterVolumes(Core::SysMod::FormatTransportAddress(adapter), disks), 0u);
        EXPECT_EQ(watch.events, (std::vector<std::string>{Began(60), "ended"}));
    }
}

// Takes every adapter as a host bus adapter that speaks CSMI.
class AllAsCsmiHbas : public Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate {
public:
    bool Classify(const Core::SysMod::TransportAddress&, Interface::SysMod::Discovery::EnStorageAdapterType& type) override
    {
        type = Interface::SysMod::Discovery::STORAGE_ADAPTER_CSMI_HBA;
        return true;
    }
};

// The adapters' walk opens the node of each adapter that speaks CSMI to ask
// for its miniport's property: each open is told on its own, inside the
// walk's wait (here every open fails, so nothing more is sent).
TEST(CommandWatch, IsToldEachOpenOfAnAdaptersNodeInTheWalk)
{
    vela_test::ScopedSandbox sandbox;
    RecordingWatch watch;
    const platform::ScopedDeviceOpener opener([&](const platform::DeviceContext&) {
        watch.events.push_back("open");
        return platform::DeviceOpenResult{nullptr, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)};
    });
    const Core::SysMod::CommandWatch::Installed installed(&watch);
    AllAsCsmiHbas asHbas;
    Common::list<std::string> lists[4];
    EXPECT_EQ(Interface::SysMod::Discovery::DiscoverStorageAdapters(lists[0], lists[1], lists[2], lists[3], asHbas),
              3u);
    EXPECT_EQ(lists[1].size(), 3u);
    const std::vector<std::string> open = {Began(60), "open", "ended"};
    std::vector<std::string> expected = {Began(60)};
    for (int adapter = 0; adapter < 3; ++adapter) expected.insert(expected.end(), open.begin(), open.end());
    expected.push_back("ended");
    EXPECT_EQ(watch.events, expected);
}

// Answers every call after ten minutes, counting the calls it was handed.
class SlowDevice : public platform::IoDevice {
public:
    platform::IoControlAnswer IoControl(DWORD, BYTE*, DWORD, DWORD, const platform::DeviceContext&) override
    {
        ++calls;
        return {ERROR_SUCCESS, 0, 600000};
    }
    std::atomic<int> calls{0};
};

struct SlowCommand {
    HANDLE handle = INVALID_HANDLE_VALUE;
    RecordingWatch watch;
    std::atomic<bool> returned{false};
};

unsigned SendSlowCommand(void* raw)
{
    auto* command = static_cast<SlowCommand*>(raw);
    const Core::SysMod::CommandWatch::Installed installed(&command->watch);
    BYTE out[4] = {};
    DWORD returned = 0;
    Core::SysMod::WatchedDeviceIoControl(command->handle, IOCTL_SCSI_RESCAN_BUS, nullptr, 0, out, sizeof out,
                                         &returned);
    command->returned = true;
    return 0;
}

// A worker stopped inside a device call unwinds out of it: the watch is
// told the command ended all the same.
TEST(CommandWatch, IsToldTheEndOfACommandItsWorkerWasStoppedIn)
{
    const auto device = std::make_shared<SlowDevice>();
    std::optional<platform::ScopedDeviceOpener> opener;
    SlowCommand command;
    command.handle = OpenAnsweredBy(device, opener);
    ASSERT_NE(command.handle, INVALID_HANDLE_VALUE);
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, SendSlowCommand, &command, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    while (device->calls.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(TerminateThread(thread, 7));
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_FALSE(command.returned.load());
    EXPECT_EQ(command.watch.events, (std::vector<std::string>{Began(60), "ended"}));
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(CloseHandle(command.handle));
}

} // namespace
