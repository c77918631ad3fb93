// The host program over the component library, each run a process of its
// own: the fixture every scenario shares, and the readers of what a run
// leaves behind (saved machines, command logs).
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace VelaHostTest {

struct HostRun {
    int status = -1;
    std::string output;
};

class HostProgramTest : public testing::Test {
protected:
    HostProgramTest()
    {
        std::random_device random;
        do {
            root = fs::temp_directory_path() / ("vela-host-test-" + std::to_string(random()));
        } while (fs::exists(root));
        fs::create_directories(root);
        package = root / "package";
        sandbox = root / "sandbox";
        Generate("make-sample-package.sh");
    }
    ~HostProgramTest() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Runs the host program with the arguments (the component's command
    // line) and the environment variables added to the test's own.
    HostRun Run(const std::vector<std::string>& arguments, std::map<std::string, std::string> variables = {})
    {
        variables.emplace("VELA_PACKAGE", package.string());
        variables.emplace("VELA_SIM_SANDBOX", sandbox.string());
        // The supervision cycles of the flash tasks pass on a virtual clock.
        variables.emplace("VELA_SIM_CLOCK", "virtual");
        const fs::path outputPath = root / "output.txt";
        HostRun run;
        const pid_t child = fork();
        if (child == 0) {
            const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
            close(output);
            for (const auto& [name, value] : variables) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            std::vector<char*> argv;
            std::string program = VELA_HOST_PROGRAM;
            argv.push_back(program.data());
            std::vector<std::string> copies = arguments;
            for (std::string& argument : copies) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int raw = 0;
        bool reaped = false;
        // A run that outlasts the limit is killed and has no status.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(runLimitSeconds);
        while (child > 0) {
            const pid_t done = waitpid(child, &raw, runLimitSeconds > 0 ? WNOHANG : 0);
            if (done != 0) {
                reaped = done == child;
                break;
            }
            if (std::chrono::steady_clock::now() > limit) {
                kill(child, SIGKILL);
                waitpid(child, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (reaped && WIFEXITED(raw)) {
            run.status = WEXITSTATUS(raw);
        }
        std::ifstream in(outputPath, std::ios::binary);
        run.output.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return run;
    }

    // Writes the package folder anew with one of the example generators.
    // Reboots the saved machine with vela-machine, its commands logged.
    void Reboot(const fs::path& saved, const fs::path& log)
    {
        const std::string reboot = "VELA_SIM_LOG='" + log.string() + "' " + std::string(VELA_BINARY_DIR) +
                                   "/vela-machine reboot '" + saved.string() + "' >/dev/null";
        ASSERT_EQ(std::system(reboot.c_str()), 0);
    }

    void Generate(const std::string& generator)
    {
        const std::string generate = std::string(VELA_SOURCE_DIR) + "/examples/" + generator + " '" +
                                     package.string() + "' >/dev/null";
        EXPECT_EQ(std::system(generate.c_str()), 0) << generator;
    }

    std::string SetupLog() const
    {
        std::ifstream in(sandbox / "mvksystem/log/mvksetup.log", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The engineering logs the component left in its log folder (every log
    // but the setup log), joined.
    std::string EngineeringLogs() const
    {
        std::string text;
        for (const fs::directory_entry& entry : fs::directory_iterator(sandbox / "mvksystem/log")) {
            if (entry.path().extension() == ".log" && entry.path().filename() != "mvksetup.log") {
                std::ifstream in(entry.path(), std::ios::binary);
                text.append((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }
        }
        return text;
    }

    static bool Contains(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

    fs::path root;
    fs::path package;
    fs::path sandbox;
    // Real seconds a run may take before it is killed (0: no limit).
    int runLimitSeconds = 0;
};

inline std::vector<unsigned char> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Every drive of a model in a saved machine, wherever it sits.
inline void DrivesOfModel(const nlohmann::json& node, const std::string& model, std::vector<nlohmann::json>& found)
{
    if (node.is_object()) {
        if (node.contains("model") && node["model"] == model) {
            found.push_back(node);
        }
        for (const auto& [key, value] : node.items()) {
            DrivesOfModel(value, model, found);
        }
    } else if (node.is_array()) {
        for (const nlohmann::json& item : node) {
            DrivesOfModel(item, model, found);
        }
    }
}

// The WRITE BUFFER commands a device received, from a command log.
inline std::vector<nlohmann::json> WriteBuffers(const fs::path& log, const std::string& device)
{
    std::vector<nlohmann::json> sent;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json record = nlohmann::json::parse(line);
        const std::string bytes = record["bytes"];
        if (record["device"] == device && record["kind"] == "scsi" && bytes.size() == 20 &&
            (bytes.compare(0, 2, "3B") == 0 || bytes.compare(0, 2, "3b") == 0)) {
            sent.push_back(record);
        }
    }
    return sent;
}

} // namespace VelaHostTest
