// The ATA, NVMe and CSMI command families over scripted transports, and the
// NVMe firmware requests through the firmware miniport on a scripted node.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../sysmod/scriptedNodeDevice.h"
#include "storage_library/commands/ataCommand.h"
#include "storage_library/commands/ataDevice.h"
#include "storage_library/commands/csmiCommand.h"
#include "storage_library/commands/csmiDevice.h"
#include "storage_library/commands/nvmeCommand.h"
#include "storage_library/commands/nvmeDevice.h"
#include "storage_library/commands/nvmeFirmwareMiniport.h"

using namespace transport_test;

namespace {

// Records a copy of each request. A send fails only on the call whose zero-based index equals
// failAt; the default SIZE_MAX never matches, so by default every send succeeds.
struct RecordingNvme : NVMEDevice {
    std::vector<Interface::SysMod::Command::NVMERequest> sent;
    size_t failAt = SIZE_MAX;
    bool send(NVMECommand& command) override
    {
        sent.push_back(command.getRequest());
        // sent.size() - 1 is the index of the send just recorded.
        return sent.size() - 1 != failAt;
    }
};

// Reads 4 bytes at a byte offset of the submission entry in host byte order. Offset 4 is the
// namespace id and offset 40 is command dword 10; memcpy avoids an unaligned read.
uint32_t dword(const Interface::SysMod::Command::NVMERequest& request, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, request.command + offset, 4);
    return value;
}

TEST(NvmeCommands, FirmwareDownloadChunks)
{
    std::vector<unsigned char> image(400);
    RecordingNvme device;
    NVMEFirmwareDownload download(image.data(), 100, 32);
    EXPECT_TRUE(download.execute(device));
    ASSERT_EQ(device.sent.size(), 4u);
    // 100 dwords in chunks of 32 give offsets 0, 32, 64 and 96 dwords, and the counts are
    // zero-based. So 32 dwords is sent as 31, and the last 4 dwords as 3.
    const uint32_t expected[4][2] = {{31, 0}, {31, 32}, {31, 64}, {3, 96}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(device.sent[i].command[0], 0x11);
        EXPECT_EQ(dword(device.sent[i], 40), expected[i][0]);
        EXPECT_EQ(dword(device.sent[i], 44), expected[i][1]);
        // The data length in bytes is the zero-based count plus one, times 4; for example, (31 +
        // 1) * 4 = 128.
        EXPECT_EQ(device.sent[i].dataLength, (expected[i][0] + 1) * 4);
        EXPECT_EQ(dword(device.sent[i], 36), device.sent[i].dataLength);
        // Each request points straight into the caller's image at the offset in dwords times 4,
        // with no copy.
        EXPECT_EQ(device.sent[i].dataBuffer, image.data() + expected[i][1] * 4);
    }
    RecordingNvme failing;
    failing.failAt = 1;
    NVMEFirmwareDownload broken(image.data(), 100, 32);
    EXPECT_FALSE(broken.execute(failing));
    // The second send fails, execute returns false, and no further chunk is sent after the
    // failure.
    EXPECT_EQ(failing.sent.size(), 2u);
    RecordingNvme none;
    NVMEFirmwareDownload empty(image.data(), 0, 32);
    // A zero-dword image sends nothing and still counts as success.
    EXPECT_TRUE(empty.execute(none));
    EXPECT_TRUE(none.sent.empty());
}

TEST(NvmeCommands, MembersFillTheSubmissionEntry)
{
    RecordingNvme device;
    NVMEIdentifyController controller;
    NVMEIdentifyNamespace ns;
    NVMEGetLogPage log;
    NVMEFirmwareCommit commit(1, 2, 120);
    for (NVMECommand* command : std::vector<NVMECommand*>{&controller, &ns, &log, &commit})
        command->execute(device);
    ASSERT_EQ(device.sent.size(), 4u);
    EXPECT_EQ(device.sent[0].command[0], 0x06);
    // Identify Controller goes out as opcode 06h with 1 in dword 10; Identify Namespace uses
    // namespace 1 with 0 in dword 10.
    EXPECT_EQ(dword(device.sent[0], 40), 1u);
    EXPECT_EQ(dword(device.sent[1], 4), 1u);
    EXPECT_EQ(dword(device.sent[1], 40), 0u);
    EXPECT_EQ(device.sent[2].command[0], 0x02);
    EXPECT_EQ(dword(device.sent[2], 4), 0xFFFFFFFFu);
    // 0x007F0002 holds log id 02h in the low byte and 0x7F in the upper half, a zero-based count
    // of 128 dwords; that is the 512 bytes checked next.
    EXPECT_EQ(dword(device.sent[2], 40), 0x007F0002u);
    EXPECT_EQ(device.sent[2].dataLength, 512u);
    EXPECT_EQ(device.sent[3].command[0], 0x10);
    // NVMEFirmwareCommit(1, 2, 120) puts 2 in bits 0 to 2 and 1 in bits 3 to 5 of dword 10, and
    // carries 120 as the request timeout.
    EXPECT_EQ(dword(device.sent[3], 40), 2u | 1u << 3);
    EXPECT_EQ(device.sent[3].timeout, 120u);
    // A buffer the drive did not fill still holds the fill pattern.
    EXPECT_EQ(controller.getData()[4095], 0x55);
}

// seen is copied before answer runs, so it holds the request as sent. answer then edits the
// command's own request, which the command reads back afterwards.
struct ScriptedAta : ATADevice {
    Interface::SysMod::Command::ATARequest seen{};
    std::function<void(Interface::SysMod::Command::ATARequest&)> answer;
    bool send(ATACommand& command) override
    {
        seen = command.getRequest();
        if (answer)
            answer(command.getRequest());
        return true;
    }
};

TEST(AtaCommands, IdentifySwapsTheTextFieldsIntoReadingOrder)
{
    ScriptedAta device;
    device.answer = [](Interface::SysMod::Command::ATARequest& request) {
        auto* data = static_cast<unsigned char*>(request.dataBuffer);
        // ATA identify text is stored as 16-bit words with swapped bytes; ATAIdentify must swap
        // each pair back for the model text at byte 54 to read "MODE".
        std::memcpy(data + 54, "OMED", 4); // "MODE" in ATA byte order
        request.returnedRegisters.status = 0x50;
    };
    ATAIdentify identify;
    EXPECT_TRUE(identify.execute(device));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify.getData() + 54), 4), "MODE");
    EXPECT_EQ(device.seen.currentTaskFile.command, 0xEC);
    EXPECT_TRUE(identify.getBypassReadCache());
    EXPECT_EQ(identify.getReturnedRegisters().status, 0x50);
    // Only the status register was set, so the eleven formatted registers are all 00 except the
    // last, 50.
    EXPECT_EQ(formatATARegisters(identify), "00 00 00 00 00 00 00 00 00 00 50");
}

TEST(AtaCommands, SanitizeRequestsAndStatusAccessors)
{
    ScriptedAta device;
    ATAClearFailedSanitize clear;
    clear.execute(device);
    // Clear Failed Sanitize sends count 1 and no data, and asks for no cache store.
    EXPECT_EQ(device.seen.currentTaskFile.count, 1);
    EXPECT_EQ(device.seen.dataLength, 0u);
    EXPECT_TRUE(clear.getNoCacheStore());

    device.answer = [](Interface::SysMod::Command::ATARequest& request) {
        auto& r = request.returnedRegisters;
        r.count15_8 = 0x01;
        r.count7_0 = 0x02;
        r.lba15_8 = 0x80;
        r.lba7_0 = 0x00;
        r.lba47_40 = 0x40;
        r.error = 0x04;
        request.senseResponseCode = 0x70;
    };
    ATAGetSanitizeStatus status;
    status.execute(device);
    EXPECT_EQ(device.seen.currentTaskFile.count, 0);
    EXPECT_EQ(device.seen.currentTaskFile.command, 0xB4);
    // The count output joins count15_8 and count7_0 (0x01, 0x02) into 0x102, and the progress
    // joins lba15_8 and lba7_0 into 0x8000.
    EXPECT_EQ(status.getCountOutput(), 0x102u);
    EXPECT_EQ(status.getProgress(), 0x8000u);
    // The scripted answer sets only lba47_40 = 0x40, error = 0x04 and sense response code 0x70,
    // and these three accessors report all three as set.
    EXPECT_TRUE(status.isInProgressBitSet());
    EXPECT_TRUE(status.hasFailed());
    EXPECT_TRUE(status.hasSenseData());
}

TEST(CsmiCommands, PauseFlagIsTheFirstByte)
{
    struct Recording : CSMIDevice {
        std::vector<uint8_t> flags;
        bool send(Interface::SysMod::Command::CSMIRequest& request) override
        {
            flags.push_back(request.pause);
            return true;
        }
    } device;
    CSMIPauseResumeActivity(true).execute(device);
    CSMIPauseResumeActivity(false).execute(device);
    // The pause flag is 1 for pause and 0 for resume, one request per call.
    EXPECT_EQ(device.flags, (std::vector<uint8_t>{1, 0}));
}

// The firmware miniport requests on the drive's node.
struct FirmwareRow {
    uint32_t totalDwords;
    uint32_t chunkDwords;
    // Expected bytes of each request's segment, which do not simply follow chunkDwords * 4.
    std::vector<uint32_t> segmentBytes;
    // Expected flag value of each request, checked at byte 40 of the input (28 + 12).
    std::vector<uint32_t> flags;
};

TEST(NvmeFirmwareMiniport, DownloadSegmentsAndFlags)
{
    // 20 dwords (80 bytes) with a 9-dword chunk go as segments of 32, 32 and 16 bytes with flags
    // 5, 1 and 3. A single segment, even an empty one, gets flag 3.
    const FirmwareRow rows[] = {
        {20, 9, {32, 32, 16}, {5, 1, 3}},
        {8, 9, {32}, {3}},
        {0, 4, {0}, {3}},
    };
    for (const auto& row : rows) {
        ScriptedNode node;
        std::vector<unsigned char> image(row.totalDwords * 4);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<unsigned char>(i);
        // This path talks to the node directly; the NVMEDevice passed to execute must receive
        // nothing.
        RecordingNvme unused;
        WindowsSDK10NVMEFirmwareDownload download(makeAddress("5", ""), image.data(), row.totalDwords,
                                                  row.chunkDwords);
        EXPECT_TRUE(download.execute(unused));
        EXPECT_TRUE(unused.sent.empty());
        ASSERT_EQ(node.device->requests.size(), row.segmentBytes.size());
        uint64_t offset = 0;
        for (size_t i = 0; i < row.segmentBytes.size(); ++i) {
            const auto& sent = node.device->requests[i];
            // Every request has an 80-byte header plus room for a full chunk, even when its
            // segment is shorter.
            EXPECT_EQ(sent.input.size(), row.chunkDwords * 4 + 80u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.input.data() + 4), 8), "FIRMWARE");
            EXPECT_EQ(readField<uint32_t>(sent.input, 16), 0x1B0780u);
            EXPECT_EQ(readField<uint32_t>(sent.input, 28 + 8), 2u);
            EXPECT_EQ(readField<uint32_t>(sent.input, 28 + 12), row.flags[i]) << i;
            EXPECT_EQ(readField<uint32_t>(sent.input, 28 + 16), 56u);
            // The offset field at byte 64 accumulates the byte sizes of the earlier segments.
            EXPECT_EQ(readField<uint64_t>(sent.input, 56 + 8), offset);
            EXPECT_EQ(readField<uint64_t>(sent.input, 56 + 16), row.segmentBytes[i]);
            EXPECT_EQ(slice(sent.input, 80, row.segmentBytes[i]),
                      std::vector<BYTE>(image.begin() + offset, image.begin() + offset + row.segmentBytes[i]));
            offset += row.segmentBytes[i];
        }
    }
}

TEST(NvmeFirmwareMiniport, FailedFirstPassIsRepeatedWithoutSegmentFlags)
{
    ScriptedNode node;
    node.device->handler = [&node](DWORD, BYTE* b, DWORD, DWORD out) {
        // A nonzero value at byte 20 of the answer fails the pass. The handler returns it only
        // when two requests have been recorded, so the first pass stops after two requests.
        writeField<uint32_t>(b, 20, node.device->requests.size() == 2 ? 1u : 0u);
        return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
    };
    std::vector<unsigned char> image(64);
    RecordingNvme unused;
    WindowsSDK10NVMEFirmwareDownload download(makeAddress("5", ""), image.data(), 16, 4);
    EXPECT_TRUE(download.execute(unused));
    // The second pass resends the whole 64-byte image in four 16-byte segments, each with flag 1
    // only.
    ASSERT_EQ(node.device->requests.size(), 6u); // two of the first pass, four of the second
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ(readField<uint32_t>(node.device->requests[i].input, 40), 1u);
}

TEST(NvmeFirmwareMiniport, ActivationThatNeedsAPowerCycleFails)
{
    const struct {
        uint32_t returnCode;
        bool ok;
        uint16_t completion;
    } rows[] = {{0, true, 0}, {0x20, false, 0x110}, {0x01, false, 0}};
    for (const auto& row : rows) {
        ScriptedNode node;
        node.device->handler = [&row](DWORD, BYTE* b, DWORD, DWORD out) {
            writeField<uint32_t>(b, 20, row.returnCode);
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        RecordingNvme unused;
        WindowsSDK10NVMEFirmwareCommit commit(makeAddress("5", ""), 2, 0);
        EXPECT_EQ(commit.execute(unused), row.ok);
        EXPECT_EQ(commit.getCommandStatus(), row.completion);
        ASSERT_EQ(node.device->requests.size(), 1u);
        const auto& sent = node.device->requests[0];
        // A commit is a single 68-byte request, and the slot, 2, is carried in byte 64.
        EXPECT_EQ(sent.input.size(), 68u);
        EXPECT_EQ(readField<uint32_t>(sent.input, 24), 40u);
        EXPECT_EQ(readField<uint32_t>(sent.input, 28 + 8), 3u);
        EXPECT_EQ(readField<uint32_t>(sent.input, 28 + 20), 12u);
        EXPECT_EQ(sent.input[64], 2);
    }
    RecordingNvme unused;
    // An address whose path names no scripted node makes execute return false.
    WindowsSDK10NVMEFirmwareCommit missing(makeAddress("5", "", "", "", "", "\\\\.\\Missing0:"), 2, 0);
    EXPECT_FALSE(missing.execute(unused));
}

} // namespace
