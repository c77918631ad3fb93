// Runs the component end to end in a process of its own: the process attach
// of its entry routine, the three exports as the host calls them, and the
// process detach, against a package folder and the scripted hardware
// interface (given to the inventory through the test-only creation point).
// The parent process gets back what the host would have seen, the commands
// the devices received and the files the component left behind.
#pragma once

#include "fixtures/scriptedStorageApi.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace InstallerScenario {

using Command = VelaTest::ScriptedStorageApi::Command;

// The scripted interface with a hook run before every firmware write.
class ScenarioApi : public VelaTest::ScriptedStorageApi {
public:
    typedef std::function<void(Command, const std::string&)> Hook;

    ScenarioApi() : ScriptedStorageApi(true) {}

    bool FlashController(const std::string& id, const unsigned char* image, unsigned long long size) override;
    bool FlashSEP(const std::string& id, const unsigned char* image, unsigned long long size) override;
    using ScriptedStorageApi::SCSI_WriteBuffer;
    bool SCSI_WriteBuffer(const std::string& id, const unsigned char* data, unsigned long long size,
                          unsigned char mode, unsigned char modeSpecific, bool immediate,
                          HeartbeatInterface& heartbeat) override;
    bool BMIC_WriteDeferredUpdate(const std::string& id, const unsigned char* image, unsigned long long size,
                                  HeartbeatInterface& heartbeat) override;

    Hook beforeWrite;

private:
    void Before(Command command, const std::string& id);
};

// One command a device received.
struct Call {
    Command command;
    std::string id;
    unsigned param = 0;
    unsigned param2 = 0;
    bool immediate = false;
    unsigned long long size = 0;
    bool result = false;
};

// What the process saw and left behind.
struct Outcome {
    bool exitedCleanly = false;  // the process ended normally with code 0
    std::string processOutput;   // its standard output and error
    bool attached = false;       // the entry routine accepted the attach
    int interfaceVersion = 0;
    // Property id -> (result, text or number).
    std::map<int, std::pair<int, std::string>> properties;
    int installState = 0;  // property 5's first field
    bool installCalled = false;
    int hostStatus = -1;   // Install's result
    std::string summary;   // the host's buffer, CR LF as received
    std::vector<Call> calls;
    bool interfaceCreated = false;
    // The engineering-log stream's text just before the unload (it keeps
    // everything, also when no file was ever set).
    std::string engineeringText;
    // The logs with LF line ends.
    std::string setupLog;
    std::string engineeringLog;
    std::string engineeringLogName;  // file name in the log folder
    std::vector<std::string> logFiles;

    size_t Count(Command command, const std::string& id = std::string()) const;
    std::vector<Call> CallsOf(Command command, const std::string& id) const;
    // Property text (ids 1 to 4) or number (5 to 8).
    std::string Property(int id) const;
};

class Scenario {
public:
    Scenario();
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    // A file of the package folder (C:\pkg).
    void WritePackageFile(const std::string& name, const std::string& content) const;
    // An image file named by its tags.
    void WriteImage(const std::vector<std::pair<char, std::string>>& tags, const std::string& content) const;
    // The component's command line after the program name.
    void SetArguments(std::vector<std::string> arguments) { this->arguments = std::move(arguments); }
    // Environment variables of the process.
    void SetVariable(const std::string& name, const std::string& value) { variables[name] = value; }

    // Runs in the scenario's process when the inventory creates the
    // hardware interface; without it the component creates the storage
    // library adapter over the simulated machine.
    std::function<void(ScenarioApi&)> hardware;
    // The hardware interface factory makes none (takes precedence).
    bool interfaceMissing = false;
    bool callInstall = true;

    Outcome Run();

    // A file of the system drive, read after the run ("" when missing).
    std::string ReadDriveFile(const std::string& relative) const;
    bool DriveFileExists(const std::string& relative) const;
    std::string DriveFolder() const { return root; }

private:
    void RunInProcess(const std::string& resultPath) const;

    std::string root;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> variables;
};

} // namespace InstallerScenario
