/*
 * Runs the installer component end to end in a forked child process, with a fresh temporary folder
 * standing in for the system drive, and hands the parent an Outcome built from what the child
 * reported. The child sets its current folder, environment, command line and hardware interface
 * factory, then calls the entry routine, the exports and the detach, and writes everything it saw
 * to a JSON file. The parent waits for the child, parses that file and scans the log folder the
 * component left behind. Package files, arguments, variables and the hardware setup must be given
 * before Run, and drive files are read after it.
 */
#include "installerScenario.h"

#include "fixtures/componentFixture.h"
#include "os_common/installer/componentExports.h"
#include "os_common/installer/componentMain.h"
#include "os_common/installer/hardwareInterface.h"
#include "platform/clock.h"
#include "platform/win_env.h"
#include "platform/win_process.h"
#include "sim/machine.h"
#include "sim/os.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace InstallerScenario {

namespace {

// Package folder under the drive root; the child makes it its current folder.
const char* const kPackageFolder = "pkg";
// Log folder relative to the drive root, scanned by Run after the child has exited.
const char* const kLogFolder = "mvksystem/log";

std::string ReadWhole(const fs::path& path)
{
    // A file that cannot be opened yields an empty string, which Run relies on when the child
    // wrote no result file.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Log text with LF line ends.
std::string Lines(std::string text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF is dropped, so "a\r\nb\r" becomes "a\nb\r".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

// Units below 256 as bytes; others as '?'.
std::string Narrow(const WCHAR* text)
{
    std::string out;
    // Reads up to the first zero unit, so the text must be zero-terminated.
    for (size_t i = 0; text[i] != 0; ++i) {
        // For example unit 0x00E9 becomes the byte 0xE9, while 0x4E2D becomes '?'.
        out += text[i] < 256 ? static_cast<char>(text[i]) : '?';
    }
    return out;
}

} // namespace

// ------------------------------------------------------------ ScenarioApi

void ScenarioApi::Before(Command command, const std::string& id)
{
    // The hook is optional; an empty function is skipped.
    if (beforeWrite) {
        beforeWrite(command, id);
    }
}

bool ScenarioApi::FlashController(const std::string& id, const unsigned char* image, unsigned long long size)
{
    // The hook runs before the call is handed to the scripted base, and the same holds for the
    // three other writes.
    Before(Command::FlashController, id);
    return ScriptedStorageApi::FlashController(id, image, size);
}

bool ScenarioApi::FlashSEP(const std::string& id, const unsigned char* image, unsigned long long size)
{
    Before(Command::FlashSEP, id);
    return ScriptedStorageApi::FlashSEP(id, image, size);
}

bool ScenarioApi::SCSI_WriteBuffer(const std::string& id, const unsigned char* data, unsigned long long size,
                                   unsigned char mode, unsigned char modeSpecific, bool immediate,
                                   HeartbeatInterface& heartbeat)
{
    Before(Command::WriteBuffer, id);
    return ScriptedStorageApi::SCSI_WriteBuffer(id, data, size, mode, modeSpecific, immediate, heartbeat);
}

bool ScenarioApi::BMIC_WriteDeferredUpdate(const std::string& id, const unsigned char* image,
                                           unsigned long long size, HeartbeatInterface& heartbeat)
{
    Before(Command::WriteDeferredUpdate, id);
    return ScriptedStorageApi::BMIC_WriteDeferredUpdate(id, image, size, heartbeat);
}

// ---------------------------------------------------------------- Outcome

size_t Outcome::Count(Command command, const std::string& id) const
{
    size_t count = 0;
    for (const Call& call : calls) {
        // An empty id matches every device, so Count(command) counts that command on all devices.
        count += call.command == command && (id.empty() || call.id == id) ? 1 : 0;
    }
    return count;
}

std::vector<Call> Outcome::CallsOf(Command command, const std::string& id) const
{
    std::vector<Call> found;
    for (const Call& call : calls) {
        // Unlike Count, the id must match exactly; an empty id finds only calls with an empty id.
        if (call.command == command && call.id == id) {
            found.push_back(call);
        }
    }
    return found;
}

std::string Outcome::Property(int id) const
{
    const auto found = properties.find(id);
    // A missing id gives empty text; the answer code is dropped here.
    return found == properties.end() ? std::string() : found->second.second;
}

// --------------------------------------------------------------- Scenario

Scenario::Scenario()
{
    std::random_device random;
    fs::path folder;
    do {
        // Two random values make up the name, and the loop retries while a folder of that name
        // already exists.
        folder = fs::temp_directory_path() / ("vela-scenario-" + std::to_string(random()) + std::to_string(random()));
    } while (fs::exists(folder));
    // Also creates the root folder itself.
    fs::create_directories(folder / kPackageFolder);
    root = folder.string();
}

Scenario::~Scenario()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(root, ignored);
}

void Scenario::WritePackageFile(const std::string& name, const std::string& content) const
{
    std::ofstream out(fs::path(root) / kPackageFolder / name, std::ios::binary);
    out << content;
}

void Scenario::WriteImage(const std::vector<std::pair<char, std::string>>& tags, const std::string& content) const
{
    WritePackageFile(VelaTest::ImageFileName(tags), content);
}

std::string Scenario::ReadDriveFile(const std::string& relative) const
{
    // Empty when the file is missing.
    return ReadWhole(fs::path(root) / relative);
}

bool Scenario::DriveFileExists(const std::string& relative) const
{
    return fs::exists(fs::path(root) / relative);
}

void Scenario::RunInProcess(const std::string& resultPath) const
{
    // The process of a component loaded by the host: the package folder as
    // its current folder, the host's command line, a fresh environment.
    if (chdir((fs::path(root) / kPackageFolder).c_str()) != 0) {
        // Code 90 marks a failed change of folder; the parent then sees exitedCleanly false.
        std::_Exit(90);
    }
    // Time passes on the process's virtual clock: the pool's supervision
    // cycles cost no real time.
    platform::UseProcessVirtualClock();
    sim::Machine::UseDefault();
    sim::UseSandbox(root);
    platform::ResetEnvironment();
    for (const auto& [name, value] : variables) {
        SetEnvironmentVariableA(name.c_str(), value.c_str());
    }
    // The program name comes first, and each argument is converted from UTF-8 to UTF-16.
    std::vector<std::u16string> line{u"C:\\Program Files\\Vela\\Update Manager\\vela_host.exe"};
    for (const std::string& argument : arguments) {
        line.push_back(platform::Utf8ToUtf16(argument));
    }
    platform::SetCommandLine(platform::BuildCommandLine(line));

    // The factory lambda below captures this pointer by reference and sets it only if the
    // inventory actually calls the factory; ownership of the created interface goes to the caller.
    ScenarioApi* api = nullptr;
    if (interfaceMissing) {
        // Checked first, so it takes precedence over a hardware setup.
        VelaComponent::HardwareInterface::SetFactoryForTesting([]() -> hal::StorageApiInterface* { return nullptr; });
    } else if (hardware) {
        VelaComponent::HardwareInterface::SetFactoryForTesting([&]() -> hal::StorageApiInterface* {
            auto created = std::make_unique<ScenarioApi>();
            hardware(*created);
            api = created.get();
            return created.release();
        });
    } else {
        VelaComponent::HardwareInterface::SetFactoryForTesting({});
    }

    nlohmann::json result;
    // The attach result is recorded even when false, and the exports are still called.
    result["attached"] = DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr) != FALSE;
    INT version = 0;
    GetInterfaceVersion(&version);
    result["interfaceVersion"] = version;
    // Ids 1 to 4 are read as text into 1024 units, with one extra zero unit that keeps the text
    // terminated; ids 5 to 8 are read as a record whose first four bytes are kept as a number.
    for (UINT id = 1; id <= 8; ++id) {
        std::vector<WCHAR> text(1025, 0);
        std::vector<unsigned char> record(2052, 0);
        if (id <= 4) {
            const BOOL answer = GetProperty(id, text.data(), 1024, nullptr);
            result["properties"][std::to_string(id)] = {answer, Narrow(text.data())};
        } else {
            const BOOL answer = GetProperty(id, record.data(), static_cast<UINT>(record.size()), nullptr);
            int32_t value = 0;
            // memcpy reads the leading int32 without relying on the byte buffer's alignment.
            std::memcpy(&value, record.data(), sizeof(value));
            result["properties"][std::to_string(id)] = {answer, std::to_string(value)};
        }
    }
    result["installCalled"] = callInstall;
    if (callInstall) {
        // The capacity passed is 16384, so the extra unit always stays zero and the loop below
        // stops.
        std::vector<WCHAR> summary(16385, 0);
        result["hostStatus"] = Install(0, 0, summary.data(), 16384, nullptr);
        // As code units: the text is not UTF-8.
        std::vector<unsigned> units;
        for (size_t i = 0; summary[i] != 0; ++i) {
            units.push_back(summary[i]);
        }
        result["summary"] = units;
    }
    // Without a live component instance the engineering text is left out of the result.
    if (ComponentMain* component = ComponentMain::PeekInstance()) {
        result["engineeringText"] = component->GetLogger().GetEngineeringLogStream()->GetText();
    }
    result["interfaceCreated"] = api != nullptr;
    if (api != nullptr) {
        for (const auto& call : api->Calls()) {
            result["calls"].push_back({{"command", static_cast<int>(call.command)},
                                       {"id", call.id},
                                       {"param", call.param},
                                       {"param2", call.param2},
                                       {"immediate", call.immediate},
                                       {"size", call.size},
                                       {"result", call.result}});
        }
    }
    // The factory is reset after the detach so its lambda, which holds references to locals of
    // this function, cannot run once they are gone.
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
    VelaComponent::HardwareInterface::SetFactoryForTesting({});
    // The replace handler keeps invalid UTF-8 in the engineering text from making dump throw; -1
    // gives compact output.
    std::ofstream(resultPath) << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Outcome Scenario::Run()
{
    // Both files lie inside the root, so the destructor removes them.
    const std::string resultPath = root + "/result.json";
    const std::string outputPath = root + "/output.txt";
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        // If the file cannot be opened, the child keeps the inherited output and error streams.
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
            close(output);
        }
        try {
            RunInProcess(resultPath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "scenario: %s\n", e.what());
            std::fflush(stderr);
            // Code 91 marks an escaped exception; _Exit skips the exit-time handlers.
            std::_Exit(91);
        }
        std::fflush(stdout);
        // exit, not _exit: the leak check runs at exit.
        std::exit(0);
    }
    Outcome outcome;
    int raw = 0;
    // A failed fork or wait returns the defaults: exitedCleanly false and hostStatus -1.
    if (child < 0 || waitpid(child, &raw, 0) != child) {
        return outcome;
    }
    // A child killed by a signal or ending with a nonzero code is not clean.
    outcome.exitedCleanly = WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    outcome.processOutput = ReadWhole(outputPath);
    const std::string text = ReadWhole(resultPath);
    // Empty when the child died before writing its result; the outcome then holds only the output
    // and logs.
    if (!text.empty()) {
        const nlohmann::json result = nlohmann::json::parse(text);
        outcome.attached = result.value("attached", false);
        outcome.interfaceVersion = result.value("interfaceVersion", 0);
        // The keys are the decimal ids written by the child.
        for (const auto& [id, answer] : result["properties"].items()) {
            outcome.properties[std::stoi(id)] = {answer[0].get<int>(), answer[1].get<std::string>()};
        }
        // The child wrote property 5's number with std::to_string, so stoi can parse it; a missing
        // property counts as 0.
        outcome.installState = std::stoi(outcome.Property(5).empty() ? "0" : outcome.Property(5));
        outcome.installCalled = result.value("installCalled", false);
        outcome.hostStatus = result.value("hostStatus", -1);
        if (result.contains("summary")) {
            for (const unsigned unit : result["summary"]) {
                // The same narrowing as Narrow: units of 256 or more become '?'.
                outcome.summary += unit < 256 ? static_cast<char>(unit) : '?';
            }
        }
        outcome.interfaceCreated = result.value("interfaceCreated", false);
        outcome.engineeringText = Lines(result.value("engineeringText", std::string()));
        if (result.contains("calls")) {
            for (const auto& call : result["calls"]) {
                Call parsed;
                // The child is a fork of the same binary, so the enum's integer values match in
                // both processes.
                parsed.command = static_cast<Command>(call["command"].get<int>());
                parsed.id = call["id"].get<std::string>();
                parsed.param = call["param"].get<unsigned>();
                parsed.param2 = call["param2"].get<unsigned>();
                parsed.immediate = call["immediate"].get<bool>();
                parsed.size = call["size"].get<unsigned long long>();
                parsed.result = call["result"].get<bool>();
                outcome.calls.push_back(parsed);
            }
        }
    }
    const fs::path logs = fs::path(root) / kLogFolder;
    if (fs::exists(logs)) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(logs)) {
            names.push_back(entry.path().filename().string());
        }
        // Sorting fixes the order of logFiles, and when several files qualify as the engineering
        // log, the last one in sorted order wins.
        std::sort(names.begin(), names.end());
        outcome.logFiles = names;
        for (const std::string& name : names) {
            if (name == "mvksetup.log") {
                outcome.setupLog = Lines(ReadWhole(logs / name));
            } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0 &&
                       name.find("_API_") == std::string::npos && name.rfind("mvksetup", 0) != 0) {
                // Any other .log file qualifies unless it contains "_API_" or starts with
                // mvksetup, so "x_API_y.log" and "mvksetup_old.log" are both skipped.
                outcome.engineeringLogName = name;
                outcome.engineeringLog = Lines(ReadWhole(logs / name));
            }
        }
    }
    return outcome;
}

} // namespace InstallerScenario
