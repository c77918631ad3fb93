// Writes the seeds of the hostile-device fuzz target into a folder: the
// built-in machine's real answers to one run, and short scripts that keep
// the models' answers up to one record (at evenly spaced places) and turn
// that one into a failure of each kind (after a script ends the models
// answer for themselves).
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
    vela_fuzz::ReplyRecorder recorder;
    vela_fuzz::RunInventory(recorder);
    const std::vector<uint8_t>& script = recorder.Script();
    const std::vector<size_t>& starts = recorder.Starts();
    Write(folder / "real", script);

    // Fixed-format sense: ILLEGAL REQUEST, INVALID FIELD IN CDB.
    const std::vector<uint8_t> sense = {vela_fuzz::kSense, 18, 0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
    const std::vector<std::vector<uint8_t>> failures = {
        sense,
        {vela_fuzz::kShort, 0, 0},
        {vela_fuzz::kError, 0},
        {vela_fuzz::kStatus, 0x08, 0x01, 0x00, 0x04},
        {vela_fuzz::kPatch, 3, 0, 0, 0xFF, 4, 0, 0xFF, 7, 0, 0x80},
    };
    const size_t variants = 16;
    for (size_t v = 0; v < variants && !starts.empty(); ++v) {
        const size_t record = v * starts.size() / variants;
        std::vector<uint8_t> bytes(record, vela_fuzz::kKeep);
        const auto& failure = failures[v % failures.size()];
        bytes.insert(bytes.end(), failure.begin(), failure.end());
        Write(folder / ("record" + std::to_string(record) + "-" + std::to_string(v % failures.size())), bytes);
    }
    std::printf("%zu records, %zu bytes, %zu seeds\n", starts.size(), script.size(), variants + 1);
    return 0;
}
