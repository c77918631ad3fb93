// The simulated NVMe drive held to libnvme's reading of the NVMe layouts:
// its identify data and log pages, fetched by both routes, decoded by a
// program over libnvme's declarations (tests/tools/nvme_decode.c) and
// compared with the machine description; and the firmware commands the
// driver's translation sends compared with libnvme's own encoding of the
// same arguments.
#include "nvmeRequests.h"
#include "sim/storage/firmware_image.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace simtest {
namespace {

using Fields = std::map<std::string, std::string>;

// Runs the decoder; its "name=value" lines.
Fields Decode(const std::vector<std::string>& arguments)
{
    // Builds a shell command by appending each argument in single quotes to the decoder named by
    // VELA_NVME_DECODE, then collects every output line of the form name=value into a map; lines
    // without '=' are skipped.
    std::string command = VELA_NVME_DECODE;
    for (const std::string& a : arguments) command += " '" + a + "'";
    Fields fields;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return fields;
    char line[512];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
        std::string text(line);
        // fgets keeps the newline, which would otherwise end up in the value and break the string
        // comparisons.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const size_t equals = text.find('=');
        if (equals != std::string::npos) fields[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // A nonzero exit fails the test, but the fields read so far are still returned so later checks
    // can report what was missing.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return fields;
}

Fields DecodeData(const std::string& kind, const std::vector<uint8_t>& data)
{
    // The decoder reads its data from a file, so the bytes go to a unique file from mkstemp that
    // is unlinked once the decoder has finished.
    char path[] = "/tmp/nvme_decodeXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    // An empty map makes the caller's field lookups fail, and the test reports that, so nothing
    // decodes stale data.
    if (fd < 0) return {};
    EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    Fields fields = Decode({kind, path});
    unlink(path);
    return fields;
}

// Formats the value as 16 upper-case hex digits with zero padding, so 0x1 becomes
// "0000000000000001"; the 17th byte holds the terminator.
std::string Hex64(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(value));
    return text;
}

class NvmeDecoders : public NvmeTest {
protected:
    // The same data by the miniport pass-through and by the property query.
    struct Fetched {
        std::vector<uint8_t> passThrough, query;
    };
    // Sends the admin command through the adapter and makes the matching property query on the
    // disk; only the first `length` bytes of the pass-through data are kept, so both vectors have
    // the same size when the query succeeds.
    Fetched Fetch(uint8_t opcode, uint32_t nsid, uint32_t dword10, uint32_t type, uint32_t value, uint32_t length)
    {
        const NvmePassThrough request = Admin(opcode, nsid, dword10, 0, length);
        EXPECT_EQ(request.Status(), 0);
        return {std::vector<uint8_t>(request.Data(), request.Data() + length), Query(type, value, length)};
    }
};

TEST_F(NvmeDecoders, IdentifyAndLogPagesReadAsTheDescriptionSays)
{
    const auto& controller = Node("nvme0");
    const auto& ns = Node("nvme0.ns0");
    const std::string firmware = controller.model->firmware;
    struct Case {
        const char* kind;
        uint8_t opcode;
        uint32_t nsid, dword10, type, value, length;
        Fields expected;
    };
    // For the log pages, dword 10 carries the log identifier in its low byte and the zero-based
    // dword count 127 in bits 16 and up, which is 128 dwords, or 512 bytes; nsid 0xFFFFFFFF asks
    // for the controller-wide page.
    const Case cases[] = {
        {"id-ctrl", 0x06, 0, 0x01, 1, 1, 4096,
         {{"sn", controller.serial},
          {"mn", controller.product},
          {"fr", firmware},
          {"vid", std::to_string(controller.model->pciVendorId)},
          {"ver", std::to_string(0x00010300)},
          {"oacs_fw", "1"},
          {"fw_slots", "2"},
          {"fw_slot1_ro", "1"},
          {"fw_activate_without_reset", "0"},
          {"fwug", "1"},
          {"sqes", std::to_string(0x66)},
          {"cqes", std::to_string(0x44)},
          {"nn", "1"}}},
        {"id-ns", 0x06, 1, 0x00, 1, 0, 4096,
         {{"nsze", std::to_string(ns.blocks)},
          {"ncap", std::to_string(ns.blocks)},
          {"block_size", std::to_string(ns.blockSize)},
          {"eui64", Hex64(ns.wwn)}}},
        {"smart", 0x02, 0xFFFFFFFF, 0x02 | (127u << 16), 2, 2, 512,
         {{"critical_warning", "0"}, {"temperature", "310"}, {"avail_spare", "100"}}},
        {"fw-slot", 0x02, 0xFFFFFFFF, 0x03 | (127u << 16), 2, 3, 512,
         {{"active_slot", "1"}, {"next_slot", "0"}, {"frs1", firmware}, {"frs2", ""}}},
    };
    for (const Case& c : cases) {
        const Fetched fetched = Fetch(c.opcode, c.nsid, c.dword10, c.type, c.value, c.length);
        // Query returns an empty vector on failure, so this size check stops the case before an
        // empty buffer is compared or decoded.
        ASSERT_EQ(fetched.query.size(), c.length) << c.kind;
        EXPECT_EQ(fetched.passThrough, fetched.query) << c.kind << ": the two routes differ";
        // Only the pass-through copy is decoded, because the line above has already required it to
        // equal the query copy.
        const Fields decoded = DecodeData(c.kind, fetched.passThrough);
        for (const auto& [name, value] : c.expected) {
            const auto found = decoded.find(name);
            // A field the decoder did not print ends the test, since comparing against end() would
            // be meaningless.
            ASSERT_NE(found, decoded.end()) << c.kind << " " << name;
            EXPECT_EQ(found->second, value) << c.kind << " " << name;
        }
    }
}

TEST_F(NvmeDecoders, FirmwareCommandsMatchLibnvmesEncoding)
{
    // The built image is 48 bytes longer than its 12280-byte payload, and that total is what the
    // two download chunks must add up to.
    const std::vector<uint8_t> image = Image(Node("nvme0").model->imageProduct, "ZQ2A0005", 12280);
    ASSERT_EQ(image.size(), 12328u);
    const size_t mark = Mark();
    // The split gives chunks of 8192 and 4136 bytes, which are the offsets and lengths handed to
    // libnvme below.
    const std::vector<uint8_t> first(image.begin(), image.begin() + 8192);
    const std::vector<uint8_t> rest(image.begin() + 8192, image.end());
    // Mode 0x0E downloads microcode at an offset with activation deferred, and mode 0x0F then
    // activates it; together they should turn into two firmware downloads and one commit.
    EXPECT_EQ(WriteBuffer(0x0E, 0, 0, first).Status(), 0);
    EXPECT_EQ(WriteBuffer(0x0E, 0, 8192, rest).Status(), 0);
    EXPECT_EQ(WriteBuffer(0x0F, 0, 0, {}).Status(), 0);
    const auto sent = NvmeSince(mark);
    // NvmeSince keeps only the "nvme" commands logged after the mark, so any other traffic on the
    // controller does not count toward these three.
    ASSERT_EQ(sent.size(), 3u);
    // The same arguments through libnvme: offset and length in bytes; slot
    // and commit action.
    const std::vector<std::vector<std::string>> arguments = {
        {"fw-download", "0", "8192"}, {"fw-download", "8192", "4136"}, {"fw-commit", "0", "1"}};
    for (size_t i = 0; i < sent.size(); ++i) {
        const Fields libnvme = Decode(arguments[i]);
        // Opcode, dword 10 and dword 11 are compared; the status recorded as the fourth element is
        // not part of libnvme's encoding and is left out.
        EXPECT_EQ(libnvme.at("opcode"), std::to_string(sent[i][0])) << i;
        EXPECT_EQ(libnvme.at("cdw10"), std::to_string(sent[i][1])) << i;
        EXPECT_EQ(libnvme.at("cdw11"), std::to_string(sent[i][2])) << i;
    }
}

} // namespace
} // namespace simtest
