// Writes the seeds of the machine-description fuzz target into a folder:
// the built-in machine and each machine description named after the folder,
// composed with its base and saved as the full description a run would
// leave (the target leaves descriptions that name a base to their files).
//   build-fuzz/fuzz/fuzz_seeds_sim_description fuzz/corpus/sim_description examples/machines/*.json
#include "sim/machine.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void Write(const std::filesystem::path& file, const nlohmann::json& description)
{
    std::ofstream out(file, std::ios::trunc);
    out << description.dump(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [DESCRIPTION...]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    sim::Machine::UseDefault();
    Write(folder / "default.json", sim::Machine::Current().Save());
    int written = 1;
    for (int i = 2; i < argc; ++i) {
        try {
            sim::Machine::UseFile(argv[i]);
            Write(folder / std::filesystem::path(argv[i]).filename(), sim::Machine::Current().Save());
            ++written;
        } catch (const sim::MachineError& error) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
        }
    }
    std::printf("%d seeds\n", written);
    return 0;
}
