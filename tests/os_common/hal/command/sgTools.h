// Runs the sg3-utils programs as independent decoders and builders of CDBs.
// They are pointed at /dev/null: the pass-through fails there, but the
// programs print the CDB they built (or, with --dry-run, the segments they
// would send) before that.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace sgtools {

inline bool ToolPresent(const std::string& tool)
{
    const std::string command = "command -v " + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

#define SKIP_WITHOUT_TOOL(tool)                                      \
    do {                                                             \
        if (!::sgtools::ToolPresent(tool)) {                         \
            GTEST_SKIP() << tool << " (sg3-utils) is not installed"; \
        }                                                            \
    } while (0)

// A file name private to the running test, so parallel tests do not collide.
inline std::string TestFile(const std::string& suffix)
{
    static int counter = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/' || c == ' ') {
            c = '_';
        }
    }
    return ::testing::TempDir() + "sgtools_" + name + "_" + std::to_string(++counter) + suffix;
}

// Runs the command line and returns what it wrote to both output streams.
inline std::string Run(const std::string& commandLine)
{
    const std::string output = TestFile(".out");
    const std::string command = commandLine + " >" + output + " 2>&1";
    (void)std::system(command.c_str());
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(output.c_str());
    return text.str();
}

// A file of zero bytes for the programs that read the data they would send.
inline std::string ZeroFile(uint64_t size)
{
    const std::string path = TestFile(".bin");
    std::ofstream out(path, std::ios::binary);
    const std::vector<char> zeros(static_cast<size_t>(size), 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    return path;
}

inline std::string HexBytes(const unsigned char* bytes, size_t count)
{
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        if (i != 0) {
            text += ' ';
        }
        text += digits;
    }
    return text;
}

// The bytes of the first "cdb: [..]" the program printed; empty when none.
inline std::vector<uint8_t> PrintedCdb(const std::string& output)
{
    static const std::regex pattern("cdb: (?:[^\\[\\n]*)\\[([0-9a-fA-F ]+)\\]");
    std::smatch match;
    std::vector<uint8_t> bytes;
    if (!std::regex_search(output, match, pattern)) {
        return bytes;
    }
    std::istringstream in(match[1].str());
    std::string byte;
    while (in >> byte) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return bytes;
}

inline std::vector<uint8_t> Bytes(const unsigned char* cdb, size_t count)
{
    return std::vector<uint8_t>(cdb, cdb + count);
}

// The command name sg_decode_sense gives a CDB (first line of its output).
inline std::string DecodedName(const unsigned char* cdb, size_t count)
{
    std::string output = Run("sg_decode_sense --cdb " + HexBytes(cdb, count));
    const auto end = output.find('\n');
    return end == std::string::npos ? output : output.substr(0, end);
}

// One WRITE BUFFER as sg_write_buffer reports it.
struct WriteBufferCommand {
    unsigned mode;
    unsigned modeSpecific;
    unsigned bufferId;
    uint64_t offset;
    uint64_t length;
    bool operator==(const WriteBufferCommand&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WriteBufferCommand& c)
{
    return out << "{mode " << c.mode << ", mspec " << c.modeSpecific << ", id " << c.bufferId << ", offset "
               << c.offset << ", len " << c.length << "}";
}

// The WRITE BUFFER commands "sending [single ]write buffer, mode=.." lines name.
inline std::vector<WriteBufferCommand> WriteBufferCommands(const std::string& output)
{
    static const std::regex pattern("sending (?:single )?write buffer, mode=0x([0-9a-f]+), m(?:spec|psec)=([0-9]+), "
                                    "id=([0-9]+), +offset=([0-9]+), len=([0-9]+)");
    std::vector<WriteBufferCommand> commands;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), pattern); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        commands.push_back({static_cast<unsigned>(std::stoul(m[1].str(), nullptr, 16)),
                            static_cast<unsigned>(std::stoul(m[2].str())), static_cast<unsigned>(std::stoul(m[3].str())),
                            std::stoull(m[4].str()), std::stoull(m[5].str())});
    }
    return commands;
}

// The same fields read from a WRITE/READ BUFFER(10) CDB.
inline WriteBufferCommand FieldsOf(const unsigned char* cdb)
{
    return {static_cast<unsigned>(cdb[1] & 0x1F), static_cast<unsigned>(cdb[1] >> 5), cdb[2],
            (static_cast<uint64_t>(cdb[3]) << 16) | (static_cast<uint64_t>(cdb[4]) << 8) | cdb[5],
            (static_cast<uint64_t>(cdb[6]) << 16) | (static_cast<uint64_t>(cdb[7]) << 8) | cdb[8]};
}

} // namespace sgtools
