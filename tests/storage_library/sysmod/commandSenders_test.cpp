// The senders of each command kind over a scripted node: the CDBs and requests
// they build from the request records and what they write back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scriptedNodeDevice.h"
#include "storage_library/sysmod/commandSenders.h"

using namespace transport_test;
using namespace Interface::SysMod::Command;

namespace {

// The CDB of the recorded CISS request.
std::vector<BYTE> cissCdb(const RecordedRequest& request)
{
    // The recorded CISS request carries its CDB length in input byte 38 and the CDB from byte 40.
    // This slice therefore returns exactly the bytes the sender built.
    return slice(request.input, 40, request.input[38]);
}

// The handler writes 2 into reply bytes 78-79 for both protocols. Only protocol 0 copies it into
// commandStatus, so protocol 1 leaves it 0. Both send the same CDB: 0x26 for a read, target
// 0x01020304 in bytes 2-5, opcode 0x11, and the 0x1234-byte length as 12 34.
TEST(CommandSenders, BmicCommandStatusComesOnlyFromTheCissRouteOfProtocolZero)
{
    for (const char* protocol : {"0", "1"}) {
        ScriptedNode node;
        // The handler writes its reply into the buffer it is handed. The sender reads its results
        // back from that buffer, so each offset written here is where the sender looks.
        node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
            writeField<uint16_t>(b, 78, 2);
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        unsigned char data[0x1234] = {};
        BMICRequest request{};
        request.direction = EnTransferDirection::In;
        request.opcode = 0x11;
        request.target = 0x01020304;
        request.dataBuffer = data;
        request.transferLength = sizeof(data);
        EXPECT_TRUE(Core::SysMod::SendBMICCommand(makeAddress(protocol, "CISS:0000000000000000"), request));
        ASSERT_EQ(node.device->requests.size(), 1u);
        EXPECT_EQ(cissCdb(node.device->requests[0]),
                  (std::vector<BYTE>{0x26, 0, 0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x34, 0}));
        EXPECT_EQ(request.commandStatus, std::string(protocol) == "0" ? 2u : 0u) << protocol;
    }
}

// Builds a one-block read with command 0xEC and 512 data bytes. The 64-byte output buffer receives
// the returned sense or task file.
ATARequest identifyRequest(unsigned char* data, unsigned char* output)
{
    ATARequest request{};
    request.direction = EnTransferDirection::In;
    request.currentTaskFile.command = 0xEC;
    request.dataBuffer = data;
    request.dataLength = 512;
    request.outputBuffer = output;
    request.outputLength = 64;
    return request;
}

// Through a controller, the ATA command goes as a 16-byte pass-through CDB. The returned registers
// come from the 0x09 descriptor inside descriptor-format sense (0x72). On CISS, a SCSI status of 0
// makes the call fail even though the sense carries good ATA status.
TEST(CommandSenders, AtaThroughAControllerReadsTheRegistersFromTheStatusReturnDescriptor)
{
    const struct {
        const char* name;
        const char* protocol;
        const char* ownId;
        uint8_t scsiStatus;
        uint8_t ataStatus;
        bool ok;
    } rows[] = {
        {"CSMI, status good", "3", "CSMI:0:59E7A11012345678", 2, 0x50, true},
        {"CSMI, ERR set", "3", "CSMI:0:59E7A11012345678", 2, 0x51, false},
        {"CISS, status good", "0", "CISS:0000004000000000", 2, 0x50, true},
        {"CISS, GOOD status without registers", "0", "CISS:0000004000000000", 0, 0x50, false},
    };
    for (const auto& row : rows) {
        ScriptedNode node;
        const bool csmi = std::string(row.protocol) == "3";
        node.device->handler = [&row, csmi](DWORD, BYTE* b, DWORD, DWORD out) {
            // Status and sense sit at different reply offsets on the two routes: 105 and 108 for
            // CSMI, 76 and 92 for CISS. The CSMI route also needs bytes 104, 107 and 364 filled.
            const size_t status = csmi ? 105 : 76;
            const size_t sense = csmi ? 108 : 92;
            b[status] = row.scsiStatus;
            if (csmi) {
                b[104] = 2;
                b[107] = 22;
                writeField<uint32_t>(b, 364, 512);
            }
            // Trace: bytes 12-13 hold count 0x0001, so count7_0 is 0x01. Bytes 14-15 hold 0x0002,
            // so lba7_0 is 0x02. Byte 20 is the device 0xA0 and byte 21 the status. Status 0x51
            // has the ATA ERR bit set, which fails the call.
            const BYTE descriptor[22] = {0x72, 0, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0x01, 0x00, 0x00, 0x01, 0x00,
                                         0x02, 0x00, 0x03, 0x00, 0x04, 0xA0, row.ataStatus};
            std::memcpy(b + sense, descriptor, sizeof(descriptor));
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        unsigned char data[512] = {};
        unsigned char output[64] = {};
        ATARequest request = identifyRequest(data, output);
        EXPECT_EQ(Core::SysMod::SendATACommand(makeAddress(row.protocol, row.ownId), request), row.ok) << row.name;
        ASSERT_EQ(node.device->requests.size(), 1u) << row.name;
        const auto& sent = node.device->requests[0];
        const std::vector<BYTE> cdb = csmi ? slice(sent.input, 52, 16) : cissCdb(sent);
        // The CDB is 0x85, then 09 2E for a read, count 1 in byte 6 (512 bytes make one block),
        // and command 0xEC in byte 14.
        EXPECT_EQ(cdb, (std::vector<BYTE>{0x85, 0x09, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0})) << row.name;
        const auto& r = request.returnedRegisters;
        EXPECT_EQ(r.count7_0, 0x01) << row.name;
        EXPECT_EQ(r.lba7_0, 0x02) << row.name;
        EXPECT_EQ(r.device, 0xA0) << row.name;
        EXPECT_EQ(r.status, row.ataStatus) << row.name;
        EXPECT_EQ(request.senseResponseCode, 0x72) << row.name;
        // The sense bytes are also copied to the caller's output buffer, so its first byte is the
        // 0x72 response code.
        EXPECT_EQ(output[0], 0x72) << row.name;
    }
}

// A disk on an ATA bus gets IOCTL_ATA_PASS_THROUGH_DIRECT, and a SCSI disk gets
// IOCTL_SCSI_PASS_THROUGH_DIRECT with its registers read from the sense at reply byte 56. Protocol
// 5 with a SCSI own id is refused before anything is sent.
TEST(CommandSenders, AtaToADiskGoesDirectOrThroughScsiByBusType)
{
    {
        ScriptedNode node;
        node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
            b[40 + 6] = 0x50; // returned current task file: status register in the command byte
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        unsigned char data[512] = {};
        unsigned char output[64] = {};
        ATARequest request = identifyRequest(data, output);
        EXPECT_TRUE(Core::SysMod::SendATACommand(makeAddress("", "", "", "", "ATA"), request));
        ASSERT_EQ(node.device->requests.size(), 1u);
        const auto& sent = node.device->requests[0];
        EXPECT_EQ(sent.code, static_cast<DWORD>(IOCTL_ATA_PASS_THROUGH_DIRECT));
        // For this read the flags word at input byte 2 asks for DRDY, data in and a 48-bit
        // command.
        EXPECT_EQ(readField<uint16_t>(sent.input, 2), ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN | ATA_FLAGS_48BIT_COMMAND);
        EXPECT_EQ(sent.input[40 + 6], 0xEC);
        // The status the handler wrote into the returned task file's command byte reaches output
        // byte 6.
        EXPECT_EQ(output[6], 0x50);
    }
    {
        ScriptedNode node;
        node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
            b[2] = 2; // CHECK CONDITION with the ATA registers
            const BYTE descriptor[22] = {0x72, 0, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0xA0, 0x50};
            std::memcpy(b + 56, descriptor, sizeof(descriptor));
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        unsigned char data[512] = {};
        unsigned char output[64] = {};
        ATARequest request = identifyRequest(data, output);
        EXPECT_TRUE(Core::SysMod::SendATACommand(makeAddress("", "", "", "", "SCSI"), request));
        ASSERT_EQ(node.device->requests.size(), 1u);
        EXPECT_EQ(node.device->requests[0].code, static_cast<DWORD>(IOCTL_SCSI_PASS_THROUGH_DIRECT));
        EXPECT_EQ(request.scsiStatus, 2);
        EXPECT_EQ(request.returnedRegisters.status, 0x50);
    }
    {
        ScriptedNode node;
        ATARequest request{};
        EXPECT_FALSE(Core::SysMod::SendATACommand(makeAddress("5", "SCSI:0:1:0"), request));
        EXPECT_TRUE(node.device->requests.empty());
    }
}

// The count comes from the data length in 512-byte blocks when data moves, and from the task file
// when none does. Trace: 512 * 0x102 bytes give 01 02 in bytes 5-6, Out with 512 bytes gives 00
// 01, and None keeps the task-file count 7. Bytes 1-2 change with direction: 09 2E for In, 0B 26
// for Out, 07 26 for None.
TEST(CommandSenders, AtaPassThroughCdbFromTheTaskFiles)
{
    const struct {
        EnTransferDirection direction;
        uint32_t length;
        uint8_t count;
        std::vector<BYTE> cdb;
    } rows[] = {
        {EnTransferDirection::In, 512 * 0x102, 0, {0x85, 0x09, 0x2E, 0xF1, 0xF0, 0x01, 0x02, 0xB1, 0xB0, 0xC1, 0xC0, 0xD1, 0xD0, 0xE0, 0x2F, 0}},
        {EnTransferDirection::Out, 512, 0, {0x85, 0x0B, 0x26, 0xF1, 0xF0, 0x00, 0x01, 0xB1, 0xB0, 0xC1, 0xC0, 0xD1, 0xD0, 0xE0, 0x2F, 0}},
        {EnTransferDirection::None, 0, 7, {0x85, 0x07, 0x26, 0xF1, 0xF0, 0x00, 0x07, 0xB1, 0xB0, 0xC1, 0xC0, 0xD1, 0xD0, 0xE0, 0x2F, 0}},
    };
    for (const auto& row : rows) {
        ATARequest request{};
        request.direction = row.direction;
        request.dataLength = row.length;
        // Previous task-file values fill CDB bytes 3, 7, 9 and 11, and current ones bytes 4, 8, 10
        // and 12. The device 0xE0 goes to byte 13 and the command 0x2F to byte 14.
        request.previousTaskFile = {0xF1, 0, 0xB1, 0xC1, 0xD1, 0, 0, 0};
        request.currentTaskFile = {0xF0, row.count, 0xB0, 0xC0, 0xD0, 0xE0, 0x2F, 0};
        unsigned char cdb[16];
        ASSERT_TRUE(Core::SysMod::BuildATAPassThrough16(request, cdb, 16));
        EXPECT_EQ(std::vector<BYTE>(cdb, cdb + 16), row.cdb);
        // A CDB buffer shorter than 16 bytes is refused.
        EXPECT_FALSE(Core::SysMod::BuildATAPassThrough16(request, cdb, 12));
    }
}

// Status is read from the end of the 0x09 descriptor for descriptor sense (0x72) and from byte 4
// for fixed sense (0x70). 0x50 is good and 0x51 is not. Null, a cut descriptor and response code
// 0x7F are not good, while response code 0 counts as good.
TEST(CommandSenders, AtaStatusFromSense)
{
    const struct {
        std::vector<BYTE> sense;
        bool good;
    } rows[] = {
        {{}, false},
        {{0x72, 0, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50}, true},
        {{0x72, 0, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x51}, false},
        {{0x72, 0, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, 0}, false}, // descriptor cut short
        {{0x70, 0, 0, 0, 0x50, 0, 0, 0}, true},
        {{0x70, 0, 0, 0, 0x51, 0, 0, 0}, false},
        {{0x00, 0, 0, 0}, true},
        {{0x7F, 0, 0, 0}, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Core::SysMod::IsATAStatusGood(row.sense.empty() ? nullptr : row.sense.data(),
                                                static_cast<uint32_t>(row.sense.size())),
                  row.good);
}

// Protocol 0 sends 0x88 or 0x8A, the READ(16)/WRITE(16) opcodes. LBA 0x100000000 goes in bytes
// 2-9, making byte 5 = 01, and 8 blocks (4096 / 512) go in bytes 10-13. Protocol 2 sends a BMIC
// CDB read from input byte 100: 0x26 or 0x27, opcode 0x20 or 0x30, block count 8 in bytes 7-8. The
// drive number is split between bytes 1 and 9: 258 gives 02 and 01, and CISS:0301... gives 03 and
// 01.
TEST(CommandSenders, LogicalIoCdbByProtocol)
{
    const struct {
        const char* protocol;
        const char* ownId;
        uint32_t direction;
        std::vector<BYTE> cdb;
    } rows[] = {
        {"0", "CISS:0000004000000000", 0,
         {0x88, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0}},
        {"0", "CISS:0000004000000000", 1,
         {0x8A, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0}},
        {"2", "BMIC:258", 0,
         {0x26, 0x02, 0, 0, 0, 0, 0x20, 0, 0x08, 0x01, 0, 0, 0, 0x01, 0, 0}},
        {"2", "CISS:0301004000000000", 1,
         {0x27, 0x03, 0, 0, 0, 0, 0x30, 0, 0x08, 0x01, 0, 0, 0, 0x01, 0, 0}},
    };
    for (const auto& row : rows) {
        ScriptedNode node;
        node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
            // The sender reports success only with SRB_STATUS_SUCCESS at reply byte 31.
            b[28 + 3] = SRB_STATUS_SUCCESS;
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        unsigned char data[4096] = {};
        LogicalIORequest request{};
        request.direction = row.direction;
        request.lba = 0x100000000ull;
        request.dataBuffer = data;
        request.dataLength = sizeof(data);
        EXPECT_TRUE(Core::SysMod::SendLogicalIO(makeAddress(row.protocol, row.ownId, "SCSI:0:7:0"), request))
            << row.protocol << " " << row.ownId;
        ASSERT_EQ(node.device->requests.size(), 1u);
        const auto& sent = node.device->requests[0];
        const std::vector<BYTE> cdb =
            std::string(row.protocol) == "0" ? cissCdb(sent) : slice(sent.input, 100, 16);
        EXPECT_EQ(cdb, row.cdb) << row.protocol << " " << row.ownId;
    }
}

// Protocols 1, 3, 5 and 6 are refused before any request goes out. On protocol 0, CHECK CONDITION
// at reply byte 76 fails the call after its one request was sent.
TEST(CommandSenders, LogicalIoFailsOnOtherProtocolsAndOnABadScsiStatus)
{
    for (const char* protocol : {"1", "3", "5", "6"}) {
        ScriptedNode node;
        unsigned char data[512] = {};
        LogicalIORequest request{};
        request.dataBuffer = data;
        request.dataLength = sizeof(data);
        EXPECT_FALSE(Core::SysMod::SendLogicalIO(makeAddress(protocol, "CISS:0000004000000000"), request));
        EXPECT_TRUE(node.device->requests.empty()) << protocol;
    }
    ScriptedNode node;
    node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
        b[76] = 2; // CHECK CONDITION: the write did not happen
        return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
    };
    unsigned char data[512] = {};
    LogicalIORequest request{};
    request.direction = 1;
    request.dataBuffer = data;
    request.dataLength = sizeof(data);
    EXPECT_FALSE(Core::SysMod::SendLogicalIO(makeAddress("0", "CISS:0000004000000000"), request));
    EXPECT_EQ(node.device->requests.size(), 1u);
}

// A pause or resume needs an own id of the form CSMI:port:address; a bare port, a CISS id or an
// empty id is refused unsent. With both parts present, the request is 100 bytes and byte 16 holds
// 37 for pause and 38 otherwise. The 16 hex digits of the address become bytes 28-35.
TEST(CommandSenders, CsmiPauseNeedsAPortAndAnAddress)
{
    for (const char* ownId : {"CSMI:3", "CISS:0000004000000000", ""}) {
        ScriptedNode node;
        CSMIRequest request{};
        request.pause = 1;
        EXPECT_FALSE(Core::SysMod::SendCSMICommand(makeAddress("", ownId), request)) << ownId;
        EXPECT_TRUE(node.device->requests.empty()) << ownId;
    }
    for (const uint8_t pause : {1, 0}) {
        ScriptedNode node;
        CSMIRequest request{};
        request.pause = pause;
        EXPECT_TRUE(Core::SysMod::SendCSMICommand(makeAddress("", "CSMI:3:59E7A11012345678"), request));
        ASSERT_EQ(node.device->requests.size(), 1u);
        const auto& sent = node.device->requests[0];
        EXPECT_EQ(sent.input.size(), 100u);
        EXPECT_EQ(readField<uint32_t>(sent.input, 16), pause ? 37u : 38u);
        EXPECT_EQ(slice(sent.input, 28, 8), (std::vector<BYTE>{0x59, 0xE7, 0xA1, 0x10, 0x12, 0x34, 0x56, 0x78}));
    }
}

// The completion status is bits 17 and up of the dword the handler writes at reply byte 128. 0x111
// << 17 reads back as 0x111, and the low 17 bits are dropped. Each nonzero status in the table
// fails the call. Reply data from byte 152 reaches the caller's buffer only on success.
TEST(CommandSenders, NvmeStatusFieldAndData)
{
    const struct {
        uint32_t dword3;
        bool ok;
        uint16_t status;
    } rows[] = {{0, true, 0}, {0x111u << 17, false, 0x111}, {0x0002u << 17 | 0x1FFFF, false, 0x002},
                // A status of another type (5) with code 0Bh is not the
                // command-specific 10Bh.
                {0x50Bu << 17, false, 0x50B}};
    for (const auto& row : rows) {
        ScriptedNode node;
        node.device->handler = [&row](DWORD, BYTE* b, DWORD, DWORD out) {
            writeField<uint32_t>(b, 128, row.dword3);
            std::memcpy(b + 152, "NVME", 4);
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
        unsigned char data[4096] = {};
        NVMERequest request{};
        request.direction = EnTransferDirection::In;
        request.command[0] = 0x06;
        writeField<uint32_t>(request.command, 36, sizeof(data));
        request.dataBuffer = data;
        request.dataLength = sizeof(data);
        EXPECT_EQ(Core::SysMod::SendNVMECommand(makeAddress("", ""), request), row.ok);
        EXPECT_EQ(request.completionStatus, row.status);
        ASSERT_EQ(node.device->requests.size(), 1u);
        const auto& sent = node.device->requests[0];
        // The header carries the NvmeMini signature at byte 4 and control code 0xE0002000 at byte
        // 16. It also holds the opcode at byte 52, 2 at byte 132, and the data length plus 152 at
        // byte 148.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.input.data() + 4), 8), "NvmeMini");
        EXPECT_EQ(readField<uint32_t>(sent.input, 12), 1u); // zero timeout sent as 1
        EXPECT_EQ(readField<uint32_t>(sent.input, 16), 0xE0002000u);
        EXPECT_EQ(sent.input[52], 0x06);
        EXPECT_EQ(readField<uint32_t>(sent.input, 132), 2u);
        EXPECT_EQ(readField<uint32_t>(sent.input, 148), sizeof(data) + 152u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 4), row.ok ? "NVME" : std::string(4, '\0'));
    }
    // When command bytes 36-39 name a length other than dataLength, the sender refuses before
    // sending anything.
    ScriptedNode node;
    unsigned char data[16] = {};
    NVMERequest request{};
    request.dataBuffer = data;
    request.dataLength = sizeof(data);
    writeField<uint32_t>(request.command, 36, 4096); // the command describes another buffer
    EXPECT_FALSE(Core::SysMod::SendNVMECommand(makeAddress("", ""), request));
    EXPECT_TRUE(node.device->requests.empty());
}

// On protocol 1, SMP to an expander goes through the CISS controller, and the expander id's hex
// becomes input bytes 28-35. The CDB is a write (0x27) with 17 68 in bytes 5-6 and length 2092 as
// 08 2C. That length is the request size less the 148 bytes ahead of the SMP block.
TEST(CommandSenders, SmpToAnExpanderBehindAController)
{
    ScriptedNode node;
    node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
        b[148 + 1072] = 0x41; // response frame type
        b[148 + 1073] = 0x10;
        b[148 + 1074] = 0x00;
        b[148 + 1076] = 0xAB;
        return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
    };
    unsigned char requestBytes[4] = {1, 2, 3, 4};
    unsigned char response[64] = {};
    SMPRequest request{};
    request.frameType = 0x40;
    request.function = 0x10;
    request.requestBytes = requestBytes;
    request.requestLength = sizeof(requestBytes);
    request.responseBuffer = response;
    request.responseLength = sizeof(response);
    EXPECT_TRUE(Core::SysMod::SendSMPCommand(
        makeAddress("1", "CISS:0000000000000000", "CISS:0102030405060708", "EXPANDER"), request));
    ASSERT_EQ(node.device->requests.size(), 1u);
    const auto& sent = node.device->requests[0];
    EXPECT_EQ(slice(sent.input, 28, 8), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(cissCdb(sent), (std::vector<BYTE>{0x27, 0, 0, 0, 0, 0x17, 0x68, 0x08, 0x2C, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sent.input.size(), 2092u + 148u);
    // Inside the SMP block, byte 16 holds 23, byte 44 the frame type 0x40, and bytes 48 onward the
    // request bytes. The handler puts the response frame type at block byte 1072 and the response
    // data at 1076.
    EXPECT_EQ(readField<uint32_t>(sent.input, 148 + 16), 23u);
    EXPECT_EQ(sent.input[148 + 44], 0x40);
    EXPECT_EQ(slice(sent.input, 148 + 48, 4), (std::vector<BYTE>{1, 2, 3, 4}));
    // The reply's frame type overwrites request.frameType, and the data from block byte 1076 fills
    // the caller's response buffer.
    EXPECT_EQ(request.frameType, 0x41);
    EXPECT_EQ(response[0], 0xAB);

    // The same SMP request on protocols 0, 3 and 5 is refused with no request sent. The copy
    // already carries frame type 0x41 from the earlier reply.
    for (const char* protocol : {"0", "3", "5"}) {
        ScriptedNode other;
        SMPRequest again = request;
        EXPECT_FALSE(Core::SysMod::SendSMPCommand(
            makeAddress(protocol, "CISS:0000000000000000", "CISS:0102030405060708", "EXPANDER"), again));
        EXPECT_TRUE(other.device->requests.empty()) << protocol;
    }
}

} // namespace
