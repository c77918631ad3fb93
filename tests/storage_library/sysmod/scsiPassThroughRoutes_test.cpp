// The routes a CDB takes by protocol and own id, over a scripted node: the
// miniport and pass-through requests each route builds and what each passes
// back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scriptedNodeDevice.h"
#include "storage_library/sysmod/commandSenders.h"

using namespace transport_test;
using Interface::SysMod::Command::EnTransferDirection;
using Interface::SysMod::Command::SCSIRequest;

namespace {

// Owns the CDB, data and sense buffers that the request points into, so an instance must outlive
// the call. A copy would keep pointers to the original's arrays. The CDB's byte 4 asks for 36
// bytes, matching dataLength.
struct ScsiCall {
    unsigned char cdb[16] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[64] = {};
    unsigned char sense[64] = {};
    SCSIRequest request{};

    // The sense length is a parameter so a test can offer more room than a route keeps. The
    // default of 32 matches that limit.
    explicit ScsiCall(EnTransferDirection direction = EnTransferDirection::In, uint32_t senseLength = 32)
    {
        request.direction = direction;
        request.cdb = cdb;
        request.cdbLength = 6;
        request.dataBuffer = data;
        request.dataLength = 36;
        request.senseBuffer = sense;
        request.senseLength = senseLength;
    }
};

// Reads the signature field at offset 4 of the recorded input, up to 8 characters, stopping at the
// first zero byte. A seven-letter signature such as "MVKCISS" therefore compares without padding.
std::string signatureOf(const RecordedRequest& request)
{
    return std::string(reinterpret_cast<const char*>(request.input.data() + 4),
                       strnlen(reinterpret_cast<const char*>(request.input.data() + 4), 8));
}

// Each row must fail with no request reaching the device. This covers protocols 6 to 9, an unknown
// id prefix on protocol 0, an empty id on protocol 1, and protocol 3 ids missing a field.
TEST(ScsiPassThroughRoutes, ProtocolsWithoutARouteSendNothing)
{
    const struct {
        const char* protocol;
        const char* ownId;
    } rows[] = {{"6", "CISS:0000004000000000"}, {"7", "CISS:0000004000000000"}, {"9", "CISS:0000004000000000"},
                {"8", "CISS:0000004000000000"}, {"0", "XYZW:1"},  {"1", ""}, {"3", "CSMI::59E7A11012345678"},
                {"3", "CSMI:2"}};
    // A fresh node per row gives each row an empty request list and its own clock.
    for (const auto& row : rows) {
        ScriptedNode node;
        ScsiCall call;
        EXPECT_FALSE(Core::SysMod::SendSCSICommand(makeAddress(row.protocol, row.ownId), call.request))
            << row.protocol << " " << row.ownId;
        EXPECT_TRUE(node.device->requests.empty()) << row.protocol << " " << row.ownId;
    }
}

TEST(ScsiPassThroughRoutes, CissRequestCarriesTheLunAddressAndPassesTheReplyBack)
{
    ScriptedNode node;
    // Writes the reply into the same buffer the request came in. The sender copies back the status
    // at 76, sense from 92 and data from 148, and returning the whole output length makes the
    // reply count as complete.
    node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
        b[76] = 2;               // SCSI status
        writeField<uint16_t>(b, 78, 1);
        b[92] = 0x70;            // sense
        b[94] = 0x05;
        std::memcpy(b + 148, "INQDATA", 7);
        return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
    };
    ScsiCall call;
    EXPECT_TRUE(Core::SysMod::SendSCSICommand(makeAddress("0", "BMIC:3"), call.request));
    ASSERT_EQ(node.device->requests.size(), 1u);
    const auto& sent = node.device->requests[0];
    EXPECT_EQ(sent.code, static_cast<DWORD>(IOCTL_SCSI_MINIPORT));
    // The data area starts at 148 and is 36 bytes long, the request's dataLength, so the input
    // ends at 184.
    EXPECT_EQ(sent.input.size(), 36u + 148u);
    EXPECT_EQ(signatureOf(sent), "MVKCISS");
    // 180 here, and again at offset 36, is the 184-byte input less its first 4 bytes.
    EXPECT_EQ(readField<uint32_t>(sent.input, 12), 180u);
    EXPECT_EQ(readField<uint32_t>(sent.input, 16), 2u);
    // 156 is the 184-byte input less its first 28 bytes: everything from the LUN address on.
    EXPECT_EQ(readField<uint32_t>(sent.input, 24), 36u + 120u);
    // "BMIC:3" becomes an address with 3 in byte 0 and 0x40 in byte 3.
    EXPECT_EQ(slice(sent.input, 28, 8), (std::vector<BYTE>{0x03, 0, 0, 0x40, 0, 0, 0, 0}));
    EXPECT_EQ(readField<uint16_t>(sent.input, 36), 180u);
    EXPECT_EQ(sent.input[38], 6);
    EXPECT_EQ(slice(sent.input, 40, 6), (std::vector<BYTE>{0x12, 0, 0, 0, 36, 0}));
    EXPECT_EQ(readField<uint32_t>(sent.input, 56), 1u); // read
    EXPECT_EQ(call.request.scsiStatus, 2);
    EXPECT_EQ(call.request.commandStatus, 0u); // the SCSI sender reports no command status
    EXPECT_EQ(call.sense[0], 0x70);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(call.data), 7), "INQDATA");
}

// With no data the body still ends 8 bytes past 148, giving 156. The direction field holds 4
// rather than the read value 1.
TEST(ScsiPassThroughRoutes, CissRequestWithoutDataStillCarriesAnEightByteArea)
{
    ScriptedNode node;
    ScsiCall call(EnTransferDirection::None);
    call.request.dataLength = 0;
    call.request.dataBuffer = nullptr;
    Core::SysMod::SendSCSICommand(makeAddress("1", "CISS:0000004000000000"), call.request);
    ASSERT_EQ(node.device->requests.size(), 1u);
    EXPECT_EQ(node.device->requests[0].input.size(), 156u);
    EXPECT_EQ(readField<uint32_t>(node.device->requests[0].input, 56), 4u);
}

// The first case refuses through a nonzero word at 20. The second returns only 40 bytes, too few
// to hold the reply.
TEST(ScsiPassThroughRoutes, CissRefusalAndShortReplyFail)
{
    {
        ScriptedNode node;
        node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
            writeField<uint32_t>(b, 20, 1);
            b[76] = 2;
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        ScsiCall call;
        // Preset to a value no reply writes, so the check can tell an untouched field from a
        // written one. The status of 2 at byte 76 must not reach it.
        call.request.scsiStatus = 0x5A;
        EXPECT_FALSE(Core::SysMod::SendSCSICommand(makeAddress("0", "CISS:0000004000000000"), call.request));
        EXPECT_EQ(call.request.scsiStatus, 0x5A); // untouched
        EXPECT_EQ(call.request.lowLevelStatus, 0u);
    }
    {
        // A 40-byte answer ends before the status and sense offsets. The sender reports this as
        // invalid data.
        ScriptedNode node;
        node.device->handler = [](DWORD, BYTE*, DWORD, DWORD) {
            return platform::IoControlAnswer{ERROR_SUCCESS, 40, 0};
        };
        ScsiCall call;
        EXPECT_FALSE(Core::SysMod::SendSCSICommand(makeAddress("0", "CISS:0000004000000000"), call.request));
        EXPECT_EQ(call.request.lowLevelStatus, static_cast<uint32_t>(ERROR_INVALID_DATA));
    }
}

// For an EXPANDER device the LUN address comes from the parent id, not the own id.
TEST(ScsiPassThroughRoutes, ExpanderTakesItsParentsLunAddress)
{
    ScriptedNode node;
    ScsiCall call;
    Core::SysMod::SendSCSICommand(makeAddress("0", "CISS:1111111111111111", "CISS:0102030405060708", "EXPANDER"),
                                  call.request);
    ASSERT_EQ(node.device->requests.size(), 1u);
    // The parent's hex pairs land in the address in the order written.
    EXPECT_EQ(slice(node.device->requests[0].input, 28, 8), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The caller offers 64 sense bytes, but only 32 are requested, kept and reported. A nonzero SCSI
// status makes the call return false even though the device answered.
TEST(ScsiPassThroughRoutes, ScsiRouteKeepsAtMostThirtyTwoSenseBytes)
{
    ScriptedNode node;
    node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
        // In this route's reply the status sits at byte 2 and sense starts at 56, the offset the
        // request names at 32.
        b[2] = 2; // ScsiStatus
        for (int i = 0; i < 32; ++i)
            b[56 + i] = static_cast<BYTE>(0xA0 + i);
        return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
    };
    ScsiCall call(EnTransferDirection::In, 64);
    // Filling with 0xEE proves the bytes past 32 are cleared by the sender, not merely left alone.
    std::memset(call.sense, 0xEE, sizeof(call.sense));
    EXPECT_FALSE(Core::SysMod::SendSCSICommand(makeAddress("5", "SCSI:1:2:3"), call.request));
    ASSERT_EQ(node.device->requests.size(), 1u);
    const auto& sent = node.device->requests[0];
    EXPECT_EQ(sent.code, static_cast<DWORD>(IOCTL_SCSI_PASS_THROUGH_DIRECT));
    // 88 is the 56-byte block plus the 32 sense bytes that follow it.
    EXPECT_EQ(sent.input.size(), 88u);
    EXPECT_EQ(sent.input[3], 1); // path
    EXPECT_EQ(sent.input[4], 2); // target
    EXPECT_EQ(sent.input[5], 3); // lun
    EXPECT_EQ(sent.input[7], 32); // sense info length
    EXPECT_EQ(sent.input[8], SCSI_IOCTL_DATA_IN);
    EXPECT_EQ(readField<uint32_t>(sent.input, 16), 1u); // zero timeout sent as 1 second
    EXPECT_EQ(readField<uint32_t>(sent.input, 32), 56u);
    EXPECT_EQ(call.request.scsiStatus, 2);
    EXPECT_EQ(call.request.senseLength, 32u);
    EXPECT_EQ(call.sense[0], 0xA0);
    EXPECT_EQ(call.sense[31], 0xA0 + 31);
    EXPECT_EQ(call.sense[32], 0);
    EXPECT_EQ(call.sense[63], 0);
}

// Protocol 3 takes its id as CSMI:number:address and protocol 4 as CISS:address. Both send the
// same request type, differing only in the bytes at 28 and 40.
TEST(ScsiPassThroughRoutes, CsmiLunFieldFollowsTheNodeProtocol)
{
    for (const char* protocol : {"3", "4"}) {
        ScriptedNode node;
        node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
            b[105] = 0;
            writeField<uint32_t>(b, 364, 4);
            std::memcpy(b + 368, "ABCD", 4);
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        ScsiCall call;
        const std::string own = std::string(protocol) == "3" ? "CSMI:2:59E7A11012345678" : "CISS:59E7A11012345678";
        EXPECT_TRUE(Core::SysMod::SendSCSICommand(makeAddress(protocol, own), call.request)) << protocol;
        ASSERT_EQ(node.device->requests.size(), 1u);
        const auto& sent = node.device->requests[0];
        EXPECT_EQ(signatureOf(sent), "CSMISAS");
        EXPECT_EQ(readField<uint32_t>(sent.input, 16), 24u);
        EXPECT_EQ(sent.input.size(), 36u + 368u);
        const std::vector<BYTE> sas{0x59, 0xE7, 0xA1, 0x10, 0x12, 0x34, 0x56, 0x78};
        EXPECT_EQ(slice(sent.input, 32, 8), sas);
        // Protocol 3 carries the id's middle number here; protocol 4 leaves it 0.
        EXPECT_EQ(sent.input[28], std::string(protocol) == "3" ? 2 : 0);
        EXPECT_EQ(sent.input[29], 0xFF);
        // Only protocol 4 repeats the SAS address in the LUN field; protocol 3 leaves it zero.
        EXPECT_EQ(slice(sent.input, 40, 8), std::string(protocol) == "4" ? sas : std::vector<BYTE>(8, 0));
        EXPECT_EQ(readField<uint32_t>(sent.input, 68), 1u);
        // The handler's length word at 364 says 4, so dataLength shrinks from 36 to 4.
        EXPECT_EQ(call.request.dataLength, 4u); // the bytes the device returned
        EXPECT_EQ(std::string(reinterpret_cast<char*>(call.data), 4), "ABCD");
    }
}

// The reply claims 1000 bytes but only 370 came back. The data area starts at 368, so just 370 -
// 368 = 2 bytes count.
TEST(ScsiPassThroughRoutes, CsmiReplyClaimingMoreDataThanReturnedIsCut)
{
    ScriptedNode node;
    node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD) {
        writeField<uint32_t>(b, 364, 1000);
        return platform::IoControlAnswer{ERROR_SUCCESS, 370, 0};
    };
    ScsiCall call;
    EXPECT_TRUE(Core::SysMod::SendSCSICommand(makeAddress("3", "CSMI:0:59E7A11012345678"), call.request));
    EXPECT_EQ(call.request.dataLength, 2u);
}

// The SIS controller's SCSI request block, by the case of the own id.
struct SisRow {
    const char* name;
    const char* ownId;
    const char* parentId;
    // True when the command must travel as a nested request inside the block's data area rather
    // than directly in the block.
    bool wrapped;
    uint8_t path, target, lun;
};

// Protocol 2 uses the own SCSI id when there is one and otherwise the parent's path and target. A
// CISS address naming a device behind the controller makes the sender wrap the command.
TEST(ScsiPassThroughRoutes, SisRouteChoosesBlockTargetAndWrapping)
{
    const SisRow rows[] = {
        {"own SCSI id", "SCSI:0:4:0", "SCSI:1:2:0", false, 0, 4, 0},
        {"no LUN address", "", "SCSI:1:2:0", false, 1, 2, 0},
        {"LUN names the controller", "CISS:0000000000000201", "SCSI:1:2:0", false, 1, 2, 0},
        {"device behind the controller", "CISS:0000004000000000", "SCSI:1:2:0", true, 1, 2, 0},
    };
    for (const auto& row : rows) {
        ScriptedNode node;
        node.device->handler = [](DWORD, BYTE* b, DWORD in, DWORD out) {
            b[28 + 3] = SRB_STATUS_SUCCESS;
            // Data area after 32 sense bytes: 116 + 32 rounded up to 8.
            writeField<uint32_t>(b, 28 + 16, in - 152);
            // Only the wrapped request is this large: 152 + 408 = 560 bytes against 152 + 36 = 188
            // for a plain one.
            if (in > 300) {
                b[152 + 105] = 2; // wrapped command: CHECK CONDITION
                b[152 + 104] = 2;
                b[152 + 107] = 18;
                b[152 + 108] = 0x70;
            }
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        ScsiCall call;
        Core::SysMod::SendSCSICommand(makeAddress("2", row.ownId, row.parentId), call.request);
        ASSERT_EQ(node.device->requests.size(), 1u) << row.name;
        const auto& sent = node.device->requests[0];
        EXPECT_EQ(signatureOf(sent), "AACAPI") << row.name;
        // Every row uses the same control code, wrapped or not.
        EXPECT_EQ(readField<uint32_t>(sent.input, 16), 0x42264u) << row.name;
        EXPECT_EQ(readField<uint16_t>(sent.input, 28), 88u) << row.name;
        EXPECT_EQ(sent.input[28 + 5], row.path) << row.name;
        EXPECT_EQ(sent.input[28 + 6], row.target) << row.name;
        EXPECT_EQ(sent.input[28 + 7], row.lun) << row.name;
        if (row.wrapped) {
            // The outer CDB at block offset 72 carries the nested request's length, 0x198, in its
            // bytes 7 and 8.
            EXPECT_EQ(slice(sent.input, 100, 16),
                      (std::vector<BYTE>{0x27, 0, 0, 0, 0, 0x18, 0x68, 0x01, 0x98, 0, 0, 0, 0, 0, 0, 0}))
                << "36 + 372 = 0x198 bytes";
            const size_t wrap = 152; // data area after 32 sense bytes
            EXPECT_EQ(readField<uint32_t>(sent.input, wrap + 16), 24u);
            EXPECT_EQ(slice(sent.input, wrap + 40, 8), (std::vector<BYTE>{0, 0, 0, 0x40, 0, 0, 0, 0}));
            EXPECT_EQ(sent.input[wrap + 52], 0x12);
            EXPECT_EQ(call.request.scsiStatus, 2) << "the wrapped command's status";
            EXPECT_EQ(call.sense[0], 0x70);
        } else {
            // Unwrapped, the caller's CDB sits in the block at 100, that is 28 + 72.
            EXPECT_EQ(sent.input[100], 0x12) << row.name;
            EXPECT_EQ(call.request.scsiStatus, 0) << row.name;
        }
    }
}

// SRB statuses 0x01 and 0x12 pass, as do 0x01 with 0x40 or 0x80 added; 0x00, 0x04 and 0x06 fail.
// In every row the status byte and the 18 sense bytes at 116 still reach the caller.
TEST(ScsiPassThroughRoutes, AacapiSucceedsOnlyForACompleteOrShortTransfer)
{
    const struct {
        uint8_t srbStatus;
        bool ok;
    } rows[] = {{0x01, true}, {0x12, true}, {0x41, true}, {0x81, true}, {0x00, false}, {0x04, false}, {0x06, false}};
    for (const auto& row : rows) {
        ScriptedNode node;
        // The row is captured by reference, so each handler answers with its own row's status.
        node.device->handler = [&row](DWORD, BYTE* b, DWORD, DWORD out) {
            b[28 + 3] = row.srbStatus;
            b[28 + 4] = row.ok ? 0 : 2;
            b[28 + 11] = 18;
            b[116] = 0x70;
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        ScsiCall call;
        EXPECT_EQ(Core::SysMod::SendSCSICommand(makeAddress("2", "SCSI:0:1:0"), call.request), row.ok)
            << int(row.srbStatus);
        EXPECT_EQ(call.request.scsiStatus, row.ok ? 0 : 2) << int(row.srbStatus);
        EXPECT_EQ(call.sense[0], 0x70) << int(row.srbStatus);
    }
}

// An outgoing transfer with no buffer is refused before the node is even asked.
TEST(ScsiPassThroughRoutes, AacapiRequestWithoutItsDataBufferIsNotSent)
{
    ScriptedNode node;
    ScsiCall call(EnTransferDirection::Out);
    call.request.dataBuffer = nullptr;
    EXPECT_FALSE(Core::SysMod::SendSCSICommand(makeAddress("2", "SCSI:0:1:0"), call.request));
    EXPECT_TRUE(node.device->requests.empty());
}

// Every answer is busy, so the sender asks exactly ten times. The virtual clock makes its waits
// between tries cost nothing.
TEST(ScsiPassThroughRoutes, BusyDriverIsAskedTenTimesOnTheVirtualClock)
{
    ScriptedNode node;
    node.device->handler = [](DWORD, BYTE*, DWORD, DWORD) {
        return platform::IoControlAnswer{ERROR_BUSY, 0, 0};
    };
    ScsiCall call;
    EXPECT_FALSE(Core::SysMod::SendSCSICommand(makeAddress("0", "BMIC:0"), call.request));
    EXPECT_EQ(node.device->requests.size(), 10u);
    // 170 is the numeric value of ERROR_BUSY, the last answer received.
    EXPECT_EQ(call.request.lowLevelStatus, 170u);
}

// The opener matches only NODE_PATH, so this path gets the empty open result. The sender must pass
// on file-not-found as the low-level status.
TEST(ScsiPassThroughRoutes, UnopenedNodeGivesItsOpenError)
{
    ScriptedNode node;
    ScsiCall call;
    EXPECT_FALSE(Core::SysMod::SendSCSICommand(makeAddress("0", "BMIC:0", "", "", "", "\\\\.\\Missing0:"),
                                               call.request));
    EXPECT_EQ(call.request.lowLevelStatus, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

} // namespace
