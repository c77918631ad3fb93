// Miniport requests that no sender routes: the CSMI general queries of the
// adapter walk, the AACAPI value request and the adapter query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scriptedNodeDevice.h"
#include "storage_library/sysmod/aacapiRequests.h"
#include "storage_library/sysmod/csmiRequests.h"
#include "storage_library/sysmod/miniportRequest.h"

using namespace transport_test;

namespace {

// Reads the signature field at offset 4 of the sent input, up to 8 characters; strnlen stops at
// the first NUL so a field filling all 8 bytes still gives a bounded string.
std::string signatureOf(const RecordedRequest& request)
{
    return std::string(reinterpret_cast<const char*>(request.input.data() + 4),
                       strnlen(reinterpret_cast<const char*>(request.input.data() + 4), 8));
}

// The rows show the signature is not always the maker flag's: the configuration query sends
// CSMIALL even with the flag set, and its MVKCSMI variant sends MVKCSMI without it.
TEST(MiniportRequests, CsmiGeneralQueriesBySignatureFlag)
{
    using Query = bool (*)(Core::SysMod::MiniportRequest&, Core::SysMod::DeviceNode&);
    const struct {
        const char* name;
        Query query;
        bool maker;
        const char* signature;
        uint32_t code;
        size_t size;
        uint32_t length;
    } rows[] = {
        {"driver info", Core::SysMod::CSMIGetDriverInfo, false, "CSMIALL", 1, 204, 176},
        {"driver info, maker", Core::SysMod::CSMIGetDriverInfo, true, "MVKCSMI", 1, 204, 172},
        {"configuration", Core::SysMod::CSMIGetControllerConfig, true, "CSMIALL", 2, 208, 180},
        {"configuration, maker", Core::SysMod::CSMIGetControllerConfigMVKCSMI, false, "MVKCSMI", 2, 196, 168},
        {"status", Core::SysMod::CSMIGetControllerStatus, false, "CSMIALL", 3, 64, 36},
        {"status, maker", Core::SysMod::CSMIGetControllerStatus, true, "MVKCSMI", 3, 64, 36},
    };
    for (const auto& row : rows) {
        ScriptedNode node;
        // The handler echoes the whole output length and puts 1 at offset 28, which the loop then
        // looks for in the request's own buffer.
        node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
            writeField<uint32_t>(b, 28, 1); // controller status OK / first reply field
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        Core::SysMod::DeviceNode device(std::string(NODE_PATH), false);
        Core::SysMod::MiniportRequest request(row.maker);
        EXPECT_TRUE(row.query(request, device)) << row.name;
        ASSERT_EQ(node.device->requests.size(), 1u) << row.name;
        const auto& sent = node.device->requests[0];
        EXPECT_EQ(signatureOf(sent), row.signature) << row.name;
        EXPECT_EQ(sent.input.size(), row.size) << row.name;
        // Offset 12 holds 60 for every row, while the code at offset 16 and the length at offset
        // 24 vary with the query.
        EXPECT_EQ(readField<uint32_t>(sent.input, 12), 60u) << row.name;
        EXPECT_EQ(readField<uint32_t>(sent.input, 16), row.code) << row.name;
        EXPECT_EQ(readField<uint32_t>(sent.input, 24), row.length) << row.name;
        EXPECT_EQ(readField<uint32_t>(std::vector<BYTE>(request.buffer(), request.buffer() + 32), 28), 1u)
            << "the reply stays in the request's buffer";
    }
    // A node path the scripted device does not serve makes the query fail before anything is sent,
    // and no error is recorded in the request.
    ScriptedNode node;
    Core::SysMod::DeviceNode missing(std::string("\\\\.\\Missing0:"), false);
    Core::SysMod::MiniportRequest request(false);
    EXPECT_FALSE(Core::SysMod::CSMIGetDriverInfo(request, missing));
    EXPECT_EQ(request.lastError(), 0u);
    EXPECT_TRUE(node.device->requests.empty());
}

TEST(MiniportRequests, AacapiValueRequestSucceedsOnReturnCodeOne)
{
    // Return code 1 must give success and 0 failure, with the same request layout sent each time.
    for (const uint32_t returnCode : {1u, 0u}) {
        ScriptedNode node;
        node.device->handler = [returnCode](DWORD, BYTE* b, DWORD, DWORD out) {
            writeField<uint32_t>(b, 20, returnCode);
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        EXPECT_EQ(Core::SysMod::AACAPIRequest(makeAddress("2", "SCSI:0:7:0"), 0x1234), returnCode == 1);
        ASSERT_EQ(node.device->requests.size(), 1u);
        const auto& sent = node.device->requests[0];
        EXPECT_EQ(signatureOf(sent), "AACAPI");
        EXPECT_EQ(sent.input.size(), 118u);
        EXPECT_EQ(readField<uint32_t>(sent.input, 16), 0x4203Fu);
        EXPECT_EQ(readField<uint32_t>(sent.input, 24), 2u);
        // Byte 28 carries only the low byte of the value 0x1234 passed in.
        EXPECT_EQ(sent.input[28], 0x34);
        EXPECT_EQ(readField<uint16_t>(sent.input, 30), 88u);
        EXPECT_EQ(sent.input[32], 2);
        EXPECT_EQ(readField<uint32_t>(sent.input, 46), 30u);
    }
}

// The handler sets the flag at byte 284 unless the request's byte 28 is 2, so the query must send
// a third request with 2 and take its values, 7 and 9, over the first reply's 5.
TEST(MiniportRequests, AacapiAdapterQueryAsksAgainWhenFlagged)
{
    ScriptedNode node;
    node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
        // The control code sits at offset 16; only requests with that code get an adapter reply,
        // the others are just echoed back.
        if (readField<uint32_t>(std::vector<BYTE>(b, b + 28), 16) == 0x42033) {
            const bool again = b[28] == 2;
            b[284] = again ? 0 : 0x02;
            writeField<uint32_t>(b, 288, again ? 7u : 5u);
            writeField<uint32_t>(b, 292, 9);
        }
        return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
    };
    Core::SysMod::DeviceNode device(std::string(NODE_PATH), false);
    uint64_t first = 0;
    uint64_t second = 0;
    EXPECT_TRUE(Core::SysMod::AACAPIAdapterQuery(device, &first, &second));
    // Three sends in order: a 32-byte request with code 0x4203B and byte 28 at 1, a 540-byte one,
    // and the repeat with 2 at offset 28.
    ASSERT_EQ(node.device->requests.size(), 3u);
    EXPECT_EQ(readField<uint32_t>(node.device->requests[0].input, 16), 0x4203Bu);
    EXPECT_EQ(node.device->requests[0].input.size(), 32u);
    EXPECT_EQ(node.device->requests[0].input[28], 1);
    EXPECT_EQ(node.device->requests[1].input.size(), 540u);
    EXPECT_EQ(readField<uint32_t>(node.device->requests[2].input, 28), 2u);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(second, 9u);
}

} // namespace
