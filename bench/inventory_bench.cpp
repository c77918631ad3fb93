// The component's inventory at the size of large machines: the first
// inventory and a re-enumeration of generated machines (machineGenerator.h)
// of 10 to 8,000 devices, with what they cost per device: CPU and wall
// time, commands each device received by kind, questions a device was asked
// more than once in the pass, read-cache hits, the process's peak memory and
// the device time the pass waited for (on the virtual clock). And a 64 MiB
// drive image written through the SCSI route into a simulated drive, next to
// copying the same bytes in memory. scripts/bench.sh runs each case in a
// process of its own and prints the table.
#include "fixtures/machineGenerator.h"
#include "fixtures/componentInventory.h"
#include "fixtures/scopedSandbox.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/threads/taskInterface.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/sysmod/readCache.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using sim::storage::CommandRecord;

// Commands the simulated devices received since a mark, by kind, and the
// questions (anything but a data-out command) a device was asked again.
class CommandTally {
public:
    void Mark()
    {
        seen_.clear();
        for (const sim::storage::NodeDescription* node : Storage().Description().All()) {
            seen_[node->id] = Storage().Find(node->id)->Commands().size();
        }
        virtualStart_ = Now();
    }

    void Count(benchmark::State& state, double devices)
    {
        std::map<std::string, double> kinds{{"bmic", 0}, {"scsi", 0}, {"ata", 0}, {"csmi", 0}, {"other", 0}};
        double repeats = 0;
        const bool show = std::getenv("VELA_BENCH_SHOW_REPEATS") != nullptr;
        for (const sim::storage::NodeDescription* node : Storage().Description().All()) {
            const std::vector<CommandRecord> records = Storage().Find(node->id)->Commands();
            std::set<std::tuple<std::string, uint32_t, std::vector<uint8_t>, uint32_t>> asked;
            for (size_t i = seen_[node->id]; i < records.size(); ++i) {
                const CommandRecord& r = records[i];
                const bool bmic = node->kind == sim::catalog::Kind::ArrayController && r.kind == "scsi" &&
                                  !r.bytes.empty() && (r.bytes[0] == 0x26 || r.bytes[0] == 0x27);
                const auto kind = kinds.find(bmic ? "bmic" : r.kind);
                (kind != kinds.end() ? kind->second : kinds["other"]) += 1;
                if (r.direction != sim::storage::Direction::Out &&
                    !asked.emplace(r.kind, r.ioctl, r.bytes, r.length).second) {
                    ++repeats;
                    if (show) Show(node->id, r);
                }
            }
        }
        double total = 0;
        for (const auto& [name, count] : kinds) {
            state.counters[name + "/dev"] = count / devices;
            total += count;
        }
        state.counters["cmds/dev"] = total / devices;
        state.counters["repeats"] = repeats;
        state.counters["device_ms"] = static_cast<double>(Now() - virtualStart_) / 1e6;
    }

private:
    // A repeated question on the error stream (VELA_BENCH_SHOW_REPEATS set).
    static void Show(const std::string& device, const CommandRecord& r)
    {
        std::fprintf(stderr, "repeat %s %s %x:", device.c_str(), r.kind.c_str(), r.ioctl);
        for (const uint8_t byte : r.bytes) std::fprintf(stderr, " %02x", byte);
        std::fprintf(stderr, " (%u bytes)\n", r.length);
    }
    static sim::storage::StorageMachine& Storage() { return sim::Machine::Current().Storage(); }
    static uint64_t Now() { return platform::CurrentClock().MonotonicNanoseconds(); }

    std::map<std::string, size_t> seen_;
    uint64_t virtualStart_ = 0;
};

void PeakMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A process-wide sandbox for the system drive (the library may write logs).
vela_test::ScopedSandbox& Sandbox()
{
    static vela_test::ScopedSandbox sandbox;
    return sandbox;
}

// The first inventory of a machine: a fresh library and machine each time.
// With `readCache` the transport's read cache is switched on for every
// controller before the pass, so that questions asked again in the pass are
// answered from memory (counted as cache hits).
void Inventory(benchmark::State& state, bool readCache)
{
    Sandbox();
    platform::ScopedVirtualClock clock;
    const auto devices = static_cast<size_t>(state.range(0));
    const nlohmann::json description = VelaTest::GeneratedMachine(devices);
    CommandTally tally;
    uint64_t hits = 0;
    size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sim::Machine::Use(description);
        tally.Mark();
        hits = Core::SysMod::ReadCacheHitCount();
        state.ResumeTiming();
        {
            VelaTest::ComponentInventory inventory;
            if (readCache) {
                Core::SysMod::SetReadCacheOn(true);
                Core::SysMod::SetReadCacheDefault(true);
            }
            nodes = inventory.Build();
            benchmark::DoNotOptimize(inventory.Read());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    tally.Count(state, static_cast<double>(devices));
    state.counters["cache_hits"] = static_cast<double>(Core::SysMod::ReadCacheHitCount() - hits);
    state.counters["nodes"] = static_cast<double>(nodes);
    PeakMemory(state);
}

void BM_Inventory(benchmark::State& state) { Inventory(state, false); }
// Every size is measured alike: one pass in a process of its own (the
// pass the host program makes), repeated in fresh processes by
// scripts/bench.sh. Letting Google Benchmark choose the iterations would
// repeat the small sizes in one process, warm, and time the large ones
// once, cold.
BENCHMARK(BM_Inventory)->Arg(10)->Arg(100)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);

void BM_InventoryReadCache(benchmark::State& state) { Inventory(state, true); }
BENCHMARK(BM_InventoryReadCache)->Arg(10)->Arg(100)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);

// A re-enumeration of a machine the component has inventoried.
void BM_Reenumeration(benchmark::State& state)
{
    Sandbox();
    platform::ScopedVirtualClock clock;
    const auto devices = static_cast<size_t>(state.range(0));
    sim::Machine::Use(VelaTest::GeneratedMachine(devices));
    VelaTest::ComponentInventory inventory;
    inventory.Build();
    CommandTally tally;
    uint64_t hits = 0;
    size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tally.Mark();
        hits = Core::SysMod::ReadCacheHitCount();
        state.ResumeTiming();
        nodes = inventory.Build();
        benchmark::DoNotOptimize(inventory.Read());
    }
    tally.Count(state, static_cast<double>(devices));
    state.counters["cache_hits"] = static_cast<double>(Core::SysMod::ReadCacheHitCount() - hits);
    state.counters["nodes"] = static_cast<double>(nodes);
    PeakMemory(state);
}
// One re-enumeration after the first inventory, in a process of its own.
BENCHMARK(BM_Reenumeration)->Arg(10)->Arg(100)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);

class QuietHeartbeat : public HeartbeatInterface {
public:
    int64_t Beat(double, const std::string&, int) override { return ++beats_; }
    int64_t Beat(double) override { return ++beats_; }
    int64_t Beat(const std::string&, int) override { return ++beats_; }
    int64_t Beat() override { return ++beats_; }
    void ResetCounter() override { beats_ = 0; }
    int64_t GetCounter() override { return beats_; }
    double GetTimeout() override { return 0.0; }
    std::string GetMessage() override { return std::string(); }

private:
    int64_t beats_ = 0;
};

// The first drive of the model in the component's tree.
const hal::DeviceBase* FindDrive(const hal::DeviceBase* node, const std::string& model)
{
    if (dynamic_cast<const hal::FlashDevice::Disk*>(node) != nullptr && node->GetModel() == model) return node;
    for (const hal::DeviceBase* child : node->GetChildren()) {
        if (const hal::DeviceBase* found = FindDrive(child, model)) return found;
    }
    return nullptr;
}

// The CPU time the process has used (user and system, page faults
// included): on a shared machine it counts what the process did, not how
// long it waited for a core.
double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// 64 MiB of drive image into the built-in machine's first SAS drive in the
// component's tree (the one behind the host bus adapter: WRITE BUFFER
// segments through CSMI SSP pass-through), timed in CPU time
// against copying the same bytes in memory in the same iteration. WRITE
// BUFFER's buffer offset has 24 bits, so one download carries at most
// 16 MiB: the 64 MiB go as four whole 16 MiB images.
void BM_ImageThroughScsi(benchmark::State& state)
{
    Sandbox();
    platform::ScopedVirtualClock clock;
    sim::Machine::UseDefault();
    VelaTest::ComponentInventory inventory;
    inventory.Build();
    // The catalogue's SAS drive, whatever the build names it.
    const sim::catalog::Model* sas = sim::catalog::Find(VelaTest::FirstModel(sim::catalog::Kind::SasDrive));
    const hal::DeviceBase* drive = sas ? FindDrive(&inventory.GetRoot().GetRoot(), sas->product) : nullptr;
    if (drive == nullptr) {
        state.SkipWithError("no SAS drive of the catalogue's first model in the tree");
        return;
    }
    const std::string id = drive->GetId();
    const size_t size = 16u << 20;
    const int downloads = 4;
    const std::vector<uint8_t> image = sim::storage::BuildImage(
        sas->imageProduct, "7.00", std::vector<uint8_t>(size - sim::storage::kImageHeaderSize - sim::storage::kImageTrailerSize, 0x5A));
    std::vector<uint8_t> copy(image.size() * downloads);
    QuietHeartbeat beat;
    double scsiSeconds = 0;
    double memcpySeconds = 0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        bool written = true;
        for (int d = 0; d < downloads && written; ++d) {
            written = inventory.GetAdapter().SCSI_WriteBuffer(id, image.data(), image.size(), 0x07, 0, false, beat);
        }
        const double middle = ProcessCpuSeconds();
        for (int d = 0; d < downloads; ++d) std::memcpy(copy.data() + d * image.size(), image.data(), image.size());
        benchmark::ClobberMemory();
        const double end = ProcessCpuSeconds();
        if (!written) {
            state.SkipWithError("the drive refused the image");
            return;
        }
        scsiSeconds += middle - start;
        memcpySeconds += end - middle;
        state.SetIterationTime(middle - start);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size) * downloads);
    state.counters["memcpy_ms"] = memcpySeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = memcpySeconds > 0 ? scsiSeconds / memcpySeconds : 0;
    PeakMemory(state);
}
BENCHMARK(BM_ImageThroughScsi)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
