// Helpers shared by the host and drive flash task tests: a scripted hardware
// interface whose commands can run a hook first (to change the device under
// the task's feet or to raise), a device tree built from it, and the
// component XML, TASK.xml, logger, options and sandboxed package folder a
// task needs, all on the virtual clock.
#pragma once

#include "fixtures/findFlashDevice.h"
#include "fixtures/componentFixture.h"
#include "fixtures/scopedSandbox.h"
#include "fixtures/scriptedStorageApi.h"
#include "os_common/flash/backgroundActivityControl.h"
#include "os_common/flash/flashTask.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/hal/systemRoot.h"
#include "os_common/image/decoder.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/ui/optionParser.h"
#include "os_common/xml/file/componentXmlHandler.h"
#include "os_common/xml/file/taskXmlHandler.h"
#include "os_dep_windows/signal/interruptFlag.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FlashTaskTest {

using Command = VelaTest::ScriptedStorageApi::Command;
using hal::StorageApiInterface;

// The scripted interface, with a hook run before some commands.
class HookedStorageApi : public VelaTest::ScriptedStorageApi {
public:
    typedef std::function<void(Command, const std::string&)> Hook;

    HookedStorageApi() : ScriptedStorageApi(true) {}

    void ReenumerateDevice(const std::string& id) override
    {
        ScriptedStorageApi::ReenumerateDevice(id);
        Run(reenumerateHook, Command::IdentifyController, id);
    }
    bool FlashController(const std::string& id, const unsigned char* image, unsigned long long size) override
    {
        Run(hook, Command::FlashController, id);
        return ScriptedStorageApi::FlashController(id, image, size);
    }
    bool FlashSEP(const std::string& id, const unsigned char* image, unsigned long long size) override
    {
        Run(hook, Command::FlashSEP, id);
        return ScriptedStorageApi::FlashSEP(id, image, size);
    }
    using ScriptedStorageApi::SCSI_WriteBuffer;
    bool SCSI_WriteBuffer(const std::string& id, const unsigned char* data, unsigned long long size,
                          unsigned char mode, unsigned char modeSpecific, bool immediate,
                          HeartbeatInterface& heartbeat) override
    {
        Run(hook, Command::WriteBuffer, id);
        return ScriptedStorageApi::SCSI_WriteBuffer(id, data, size, mode, modeSpecific, immediate, heartbeat);
    }
    bool BMIC_WriteDeferredUpdate(const std::string& id, const unsigned char* image, unsigned long long size,
                                  HeartbeatInterface& heartbeat) override
    {
        Run(hook, Command::WriteDeferredUpdate, id);
        return ScriptedStorageApi::BMIC_WriteDeferredUpdate(id, image, size, heartbeat);
    }

    // Run before flash and download commands.
    Hook hook;
    // Run after a device is re-enumerated.
    Hook reenumerateHook;

private:
    static void Run(const Hook& h, Command command, const std::string& id)
    {
        if (h) {
            h(command, id);
        }
    }
};

// Everything a flash task is built with.
class TaskTest : public testing::Test {
protected:
    typedef VelaTest::ScriptedStorageApi::Identifier Identifier;

    TaskTest() { VelaComponent::ClearInterrupted(); }
    // The controllers a task left paused are the scripted interface's,
    // which goes with the test.
    ~TaskTest() override
    {
        VelaComponent::ClearInterrupted();
        VelaComponent::BackgroundActivityControl::ForgetControllersLeftPaused();
    }

    void Set(const std::string& id, Identifier identifier, const std::string& value)
    {
        api.SetAttribute(id, identifier, value);
    }
    void SetValue(const std::string& id, Identifier identifier, Identifier value) { api.SetValue(id, identifier, value); }

    void Build() { root.BuildDeviceTree(&api); }
    hal::FlashDeviceBase* Node(const std::string& id)
    {
        hal::FlashDeviceBase* found = VelaTest::FindFlashDevice(&root.GetRoot(), id);
        EXPECT_NE(found, nullptr) << id;
        return found;
    }
    std::vector<hal::FlashDeviceBase*> Nodes(const std::vector<std::string>& ids)
    {
        std::vector<hal::FlashDeviceBase*> nodes;
        for (const std::string& id : ids) {
            nodes.push_back(Node(id));
        }
        return nodes;
    }

    // A firmware image file in the package folder "C:\pkg".
    void WriteImage(const std::vector<std::pair<char, std::string>>& tags, const std::string& content)
    {
        sandbox.WriteFile("pkg/" + VelaTest::ImageFileName(tags), content);
    }
    static std::string Pattern(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 13 + 5) & 0xFF);
        }
        return bytes;
    }

    void GiveOption(const std::string& name)
    {
        const std::string argument = "/" + name;
        char program[] = "host";
        std::vector<char> text(argument.begin(), argument.end());
        text.push_back('\0');
        char* argv[] = {program, text.data(), nullptr};
        options.Parse(2, argv);
    }

    std::string Engineering() { return logger.GetEngineeringLogStream()->GetText(); }
    std::string SetupLog() { return logger.GetSetupLogStream()->GetText(); }
    static bool Contains(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }
    static std::size_t CountOf(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }
    // The commands of one kind sent to a device, in order.
    std::vector<VelaTest::ScriptedStorageApi::Call> CallsOf(Command command, const std::string& id)
    {
        std::vector<VelaTest::ScriptedStorageApi::Call> found;
        for (const auto& call : api.Calls()) {
            if (call.command == command && call.id == id) {
                found.push_back(call);
            }
        }
        return found;
    }

    platform::ScopedVirtualClock clock;
    vela_test::ScopedSandbox sandbox;
    HookedStorageApi api;
    hal::SystemRoot root;
    VelaComponent::ComponentXmlHandler component;
    VelaComponent::TaskXmlHandler taskXml;
    ComponentLogger logger;
    OptionParser options;
    VelaComponent::Decoder decoder{1, 2, nullptr};
    const std::string folder = "C:\\pkg";

    void SetUpOptions() { options.AddLongOption("force-ignore-bad-dev-status", OptionParser::NoArgument, ""); }

};

} // namespace FlashTaskTest
