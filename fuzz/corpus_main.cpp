// A fuzz target's corpus as a regression test: feeds every file of the
// folders (and every file) named on the command line to the target once, in
// name order, and says how many it ran. A finding crashes the process as it
// would crash the fuzzer.
//
// With -times first, it also prints one line per input to standard output:
// the CPU milliseconds the input took, its first byte in hex (the plan of
// targets whose first byte picks one) and the file, e.g. to see where a
// slow target's time goes:
//   fuzz_corpus_device_replies -times fuzz/corpus/device_replies
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

double CpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    const bool times = argc > 1 && std::strcmp(argv[1], "-times") == 0;
    if (times) ++first;
    std::vector<std::filesystem::path> files;
    for (int i = first; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no corpus files given\n");
        return 1;
    }
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const double start = times ? CpuMilliseconds() : 0;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        if (times) {
            std::printf("%.1f %02x %s\n", CpuMilliseconds() - start, bytes.empty() ? 0u : unsigned{bytes[0]},
                        file.c_str());
        }
    }
    std::printf("%zu inputs ran\n", files.size());
    return 0;
}
