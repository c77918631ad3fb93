// Writes the seeds of the hostile-device fuzz target into a folder: for each
// scope of the built-in machine a plan can pick, the real answers to one run
// with a re-enumeration, and short scripts that keep the models' answers up
// to one record (at evenly spaced places) and turn that one into a failure
// of each kind, every other one with a re-enumeration (after a script ends
// the models answer for themselves).
//   build-fuzz/fuzz/fuzz_seeds_device_replies fuzz/corpus/device_replies
#include "device_replies_run.h"
#include "reply_script.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Write(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    // Fixed-format sense: ILLEGAL REQUEST, INVALID FIELD IN CDB.
    const std::vector<uint8_t> sense = {vela_fuzz::kSense, 18, 0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
    const std::vector<std::vector<uint8_t>> failures = {
        sense,
        {vela_fuzz::kShort, 0, 0},
        {vela_fuzz::kError, 0},
        {vela_fuzz::kStatus, 0x08, 0x01, 0x00, 0x04},
        {vela_fuzz::kPatch, 3, 0, 0, 0xFF, 4, 0, 0xFF, 7, 0, 0x80},
    };
    const size_t variants = 10;
    size_t seeds = 0;
    // Each scope of the machine with a re-enumeration (device_replies_run.h).
    for (uint8_t scope = 0; scope < vela_fuzz::kPlanScopes; ++scope) {
        const uint8_t plan = static_cast<uint8_t>(scope | vela_fuzz::kPlanReenumerate);
        vela_fuzz::ReplyRecorder recorder;
        vela_fuzz::RunInventory(plan, recorder);
        std::vector<uint8_t> script = {plan};
        script.insert(script.end(), recorder.Script().begin(), recorder.Script().end());
        const std::vector<size_t>& starts = recorder.Starts();
        const std::string name = "scope" + std::to_string(scope);
        Write(folder / (name + "-real"), script);
        ++seeds;
        for (size_t v = 0; v < variants && !starts.empty(); ++v) {
            const size_t record = v * starts.size() / variants;
            std::vector<uint8_t> bytes(record + 1, vela_fuzz::kKeep);
            bytes[0] = v % 2 == 0 ? scope : plan;
            const auto& failure = failures[v % failures.size()];
            bytes.insert(bytes.end(), failure.begin(), failure.end());
            Write(folder / (name + "-record" + std::to_string(record) + "-" + std::to_string(v % failures.size())),
                  bytes);
            ++seeds;
        }
        std::printf("scope %u: %zu records, %zu bytes\n", static_cast<unsigned>(scope), starts.size(), script.size());
    }
    std::printf("%zu seeds\n", seeds);
    return 0;
}
