// The host program's whole run ("/s": discovery, the update of the sample
// package's controllers and the logs) over a generated machine of N devices
// (machineGenerator.h), in a process of its own on the virtual clock. Its
// time is the child's CPU time (user and system), so that it compares with
// the inventory benchmark's CPU time of the same machine; the size of the
// logs it wrote is given beside it, and the commands the simulated devices
// received per device (counted in one more, untimed run), to set against the
// inventory's. scripts/bench.sh prints it in its table.
// With VELA_BENCH_KEEP set the scratch folder (package, machine, sandbox with
// the logs, the program's output) stays and its path is printed, so that a
// run can be repeated or profiled on its own.
#include "fixtures/machineGenerator.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// A scratch folder holding the package and the machine, removed at the end.
class HostSetting {
public:
    explicit HostSetting(size_t devices)
    {
        std::string pattern = (fs::temp_directory_path() / "vela-host-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        const std::string generate = std::string(VELA_SOURCE_DIR) + "/examples/make-sample-package.sh '" +
                                     (root_ / "package").string() + "' >/dev/null";
        if (std::system(generate.c_str()) != 0) return;
        std::ofstream(root_ / "machine.json") << VelaTest::GeneratedMachine(devices).dump();
        ready_ = true;
    }
    ~HostSetting()
    {
        std::error_code ignored;
        if (root_.empty()) return;
        if (std::getenv("VELA_BENCH_KEEP") != nullptr) {
            std::fprintf(stderr, "kept %s\n", root_.c_str());
            return;
        }
        fs::remove_all(root_, ignored);
    }
    HostSetting(const HostSetting&) = delete;
    HostSetting& operator=(const HostSetting&) = delete;

    bool Ready() const { return ready_; }

    // Runs the host program once with a fresh sandbox; false when it could
    // not run or ended with a fatal error (host status 0). With a command
    // log the simulated devices write every command they receive into it,
    // one line each.
    bool Run(double& cpuSeconds, double& logBytes, const fs::path& commandLog = fs::path()) const
    {
        const fs::path sandbox = root_ / "sandbox";
        std::error_code ignored;
        fs::remove_all(sandbox, ignored);
        const pid_t child = fork();
        if (child == 0) {
            const int output = open((root_ / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
            close(output);
            setenv("VELA_PACKAGE", (root_ / "package").c_str(), 1);
            setenv("VELA_SIM_SANDBOX", sandbox.c_str(), 1);
            setenv("VELA_SIM_MACHINE", (root_ / "machine.json").c_str(), 1);
            setenv("VELA_SIM_CLOCK", "virtual", 1);
            if (!commandLog.empty()) setenv("VELA_SIM_LOG", commandLog.c_str(), 1);
            std::string program = VELA_HOST_PROGRAM;
            std::string silent = "/s";
            char* argv[] = {program.data(), silent.data(), nullptr};
            execv(program.c_str(), argv);
            _exit(127);
        }
        if (child < 0) return false;
        int raw = 0;
        rusage usage{};
        if (wait4(child, &raw, 0, &usage) != child || !WIFEXITED(raw)) return false;
        cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        logBytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(sandbox, ignored)) {
            if (entry.is_regular_file(ignored) && entry.path().extension() == ".log") {
                logBytes += static_cast<double>(entry.file_size(ignored));
            }
        }
        const int status = WEXITSTATUS(raw);
        return status != 0 && status != 127;
    }

    // The commands the devices received in one more run (untimed: writing
    // the command log costs time of its own).
    double CountCommands() const
    {
        const fs::path log = root_ / "commands.jsonl";
        std::error_code ignored;
        fs::remove(log, ignored);
        double cpu = 0;
        double bytes = 0;
        if (!Run(cpu, bytes, log)) return 0;
        std::ifstream in(log);
        double lines = 0;
        for (std::string line; std::getline(in, line);) lines += 1;
        fs::remove(log, ignored);
        return lines;
    }

private:
    fs::path root_;
    bool ready_ = false;
};

void BM_HostRun(benchmark::State& state)
{
    const HostSetting setting(static_cast<size_t>(state.range(0)));
    if (!setting.Ready()) {
        state.SkipWithError("the package or the machine could not be written");
        return;
    }
    double logBytes = 0;
    for (auto _ : state) {
        double cpu = 0;
        if (!setting.Run(cpu, logBytes)) {
            state.SkipWithError("the host program failed");
            return;
        }
        state.SetIterationTime(cpu);
    }
    state.counters["logs_MiB"] = logBytes / (1024.0 * 1024.0);
    state.counters["cmds/dev"] = setting.CountCommands() / static_cast<double>(state.range(0));
}
BENCHMARK(BM_HostRun)->Arg(100)->Arg(1000)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
