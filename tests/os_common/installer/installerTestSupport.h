// Pieces of the installer's unit tests: a package folder on the sandbox's
// system drive that is the process's current folder for the test's
// lifetime, a fixed start time, and the scripted hardware interface handed
// to the inventory.
#pragma once

#include "fixtures/componentFixture.h"
#include "fixtures/scopedSandbox.h"
#include "fixtures/scriptedStorageApi.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/installer/hardwareInterface.h"
#include "os_common/installer/installer.h"
#include "os_common/installer/libraryContext.h"
#include "os_common/timing/commonTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace InstallerTest {

// Local time 2019-04-23 13:05:09, or none.
class FixedTime : public TimeInterface {
public:
    int64_t GetTime() override { return 1556024709; }
    struct tm* GetLocalTime(int64_t) override
    {
        if (!valid) {
            return nullptr;
        }
        record = {};
        record.tm_year = 119;
        record.tm_mon = 3;
        record.tm_mday = 23;
        record.tm_hour = 13;
        record.tm_min = 5;
        record.tm_sec = 9;
        return &record;
    }
    bool valid = true;

private:
    struct tm record {};
};

// Arguments of a parse, program name first.
class Arguments {
public:
    explicit Arguments(std::vector<std::string> words)
    {
        texts.push_back("vela_host.exe");
        for (auto& word : words) {
            texts.push_back(std::move(word));
        }
        for (auto& text : texts) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(texts.size()); }
    char** Values() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

class InstallerTestBase : public testing::Test {
protected:
    InstallerTestBase() : previousFolder(std::filesystem::current_path())
    {
        CommonTime::SetTimeInterface(&time);
        std::filesystem::create_directories(sandbox.Host("pkg"));
        std::filesystem::current_path(sandbox.Host("pkg"));
    }

    ~InstallerTestBase() override
    {
        std::filesystem::current_path(previousFolder);
        VelaComponent::LibraryContext::Withdraw();
        VelaComponent::HardwareInterface::Destroy();
        VelaComponent::HardwareInterface::SetFactoryForTesting({});
        CommonTime::SetTimeInterface(nullptr);
    }

    void WritePackageFile(const std::string& name, const std::string& content)
    {
        sandbox.WriteFile("pkg/" + name, content);
    }
    // A drive package: product TOVRIN2000SAS, version ZVS4.
    void WriteDrivePackage()
    {
        WritePackageFile("qk123456.xml", VelaTest::ComponentXml("ZVS4", {{"TOVRIN2000SAS", "firmware:sd:SAS"}}));
    }
    // The inventory gets a scripted interface that the setup fills.
    void UseHardware(std::function<void(VelaTest::ScriptedStorageApi&)> setup)
    {
        VelaComponent::HardwareInterface::SetFactoryForTesting([setup]() -> hal::StorageApiInterface* {
            auto* api = new VelaTest::ScriptedStorageApi(true);
            setup(*api);
            return api;
        });
    }

    // Runs Init with the words; the exit exception's code and text, or -1
    // and "" when Init returned.
    std::pair<int, std::string> Init(VelaComponent::Installer& installer, std::vector<std::string> words)
    {
        Arguments arguments(std::move(words));
        try {
            installer.Init(arguments.Count(), arguments.Values());
        } catch (const VelaComponent::Installer::InstallerExitException& e) {
            return {e.GetCode(), e.what()};
        }
        return {-1, std::string()};
    }

    std::string Engineering() { return logger.GetEngineeringLogStream()->GetText(); }
    std::string SetupLog() { return logger.GetSetupLogStream()->GetText(); }
    static bool Contains(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

    FixedTime time;
    vela_test::ScopedSandbox sandbox;
    ComponentLogger logger;

private:
    std::filesystem::path previousFolder;
};

} // namespace InstallerTest
