// The route matrix: each command kind over each protocol that carries it, on a
// scripted driver that decodes every request the way the drivers do, answers
// it and can inject the fault kinds of the simulated machine. Each row
// asserts the request the driver received (control code, signature and the
// command bytes inside) and the status the route reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "routeRequests.h"
#include "scriptedNodeDevice.h"
#include "storage_library/sysmod/commandSenders.h"

using namespace transport_test;
using namespace Interface::SysMod::Command;

namespace {

// Fault kinds the driver can inject. Busy3 answers ERROR_BUSY while busyLeft lasts. IoError fails
// every request. ReturnCode writes 1 into each miniport request's return code. CheckCondition
// gives non-ATA CDBs status 2 with sense. SrbError sets the AACAPI SRB status to 0x04. NvmeStatus
// writes a nonzero completion field into NvmeMini requests.
enum class Fault { None, Busy3, IoError, ReturnCode, CheckCondition, SrbError, NvmeStatus };

// Error the IoError fault returns for every request; the rows expect it back as the route's
// low-level status.
constexpr DWORD kIoDeviceError = 1117;
// Sense returned with status 2 for every CDB whose first byte is 0x85, whatever the fault, so ATA
// rows over SCSI-style routes expect SCSI status 2 and still succeed.
const BYTE kAtaStatusReturn[22] = {0x72, 0, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x50};
// Sense copied under the CheckCondition fault; the four bytes not listed are zero.
const BYTE kInvalidFieldSense[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};

std::string signatureOf(const BYTE* b)
{
    // Reads at most 8 bytes from offset 4 and stops at the first NUL, so a 7-letter signature such
    // as "CSMISAS" compares equal to its string literal.
    return std::string(reinterpret_cast<const char*>(b + 4), strnlen(reinterpret_cast<const char*>(b + 4), 8));
}

// A driver stack that understands every request the transport sends.
class ScriptedDriver {
public:
    Fault fault = Fault::None;
    int busyLeft = 0;
    // One entry per request that reached the driver: empty for a busy or I/O-error answer,
    // otherwise the bytes decoded from it; the test compares only the last entry.
    std::vector<std::vector<BYTE>> seen; // command bytes of each request

    platform::IoControlAnswer answer(DWORD code, BYTE* b, DWORD in, DWORD out)
    {
        // With busyLeft set to 3, requests one to three get ERROR_BUSY before any decoding and the
        // fourth is served, so a Busy3 row expects exactly four requests.
        if (fault == Fault::Busy3 && busyLeft > 0) {
            --busyLeft;
            seen.push_back({});
            return {ERROR_BUSY, 0, 0};
        }
        // Checked before the control code, so every request fails; the empty entry is what the
        // I/O-error rows list as their command.
        if (fault == Fault::IoError) {
            seen.push_back({});
            return {kIoDeviceError, 0, 0};
        }
        // Unknown control codes return ERROR_INVALID_FUNCTION without adding to seen.
        if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT)
            scsiDirect(b);
        else if (code == IOCTL_ATA_PASS_THROUGH_DIRECT)
            ataDirect(b);
        else if (code == IOCTL_SCSI_MINIPORT)
            miniport(b, in);
        else
            return {ERROR_INVALID_FUNCTION, 0, 0};
        // Every decoded request succeeds and reports the whole output length as transferred.
        return {ERROR_SUCCESS, out, 0};
    }

private:
    bool checkCondition() const { return fault == Fault::CheckCondition; }

    // Status and sense of a CDB: a SAT answer for ATA PASS-THROUGH.
    uint8_t scsiAnswer(const BYTE* cdb, BYTE* sense, size_t senseRoom, uint32_t& senseLength)
    {
        senseLength = 0;
        // ATA PASS-THROUGH is checked first, so a CheckCondition fault never replaces the ATA
        // sense.
        if (cdb[0] == 0x85) {
            // The copy is cut to the room the caller gives; with 40 bytes of room (the CISS route)
            // all 22 bytes fit.
            senseLength = std::min<size_t>(sizeof(kAtaStatusReturn), senseRoom);
            std::memcpy(sense, kAtaStatusReturn, senseLength);
            return 2;
        }
        if (checkCondition()) {
            senseLength = std::min<size_t>(sizeof(kInvalidFieldSense), senseRoom);
            std::memcpy(sense, kInvalidFieldSense, senseLength);
            return 2;
        }
        // Status 0 with no sense when no fault applies.
        return 0;
    }

    void scsiDirect(BYTE* b)
    {
        // The CDB length is taken from byte 6 and the CDB from offset 36; the status goes to byte
        // 2 and the sense to offset 56, with room for 32 bytes.
        seen.emplace_back(b + 36, b + 36 + b[6]);
        uint32_t senseLength = 0;
        b[2] = scsiAnswer(b + 36, b + 56, 32, senseLength);
    }

    void ataDirect(BYTE* b)
    {
        // Only the command register at byte 46 is recorded, which is why the direct ATA row
        // expects just {0xEC}.
        seen.push_back({b[40 + 6]});
        // Replaced with 0x50 so the route reads back a status value.
        b[40 + 6] = 0x50; // status register
    }

    void miniport(BYTE* b, DWORD in)
    {
        const std::string signature = signatureOf(b);
        // The return code at offset 20 and the control code at offset 16 follow the signature in
        // the request header.
        const uint32_t control = readLe(b, 16);
        // Written before dispatch, so a refused request is still decoded and recorded; the refused
        // rows expect their command bytes but a failed result.
        if (fault == Fault::ReturnCode)
            writeField<uint32_t>(b, 20, 1);
        if (signature == "MVKCISS") {
            const BYTE* cdb = b + 40;
            // An SMP frame wrapped in the CISS CDB sits at offset 148. Its bytes 44 and 45 hold
            // the frame type 0x40 and function 0 the sender set, giving {0x68, 0x40, 0x00},
            // kReportGeneral.
            if (isSmpWrap(cdb)) {
                seen.push_back({0x68, b[148 + 44], b[148 + 45]});
                smpReply(b + 148);
                return;
            }
            // A plain CDB: length at byte 38, status written to byte 76, sense to offset 92 with
            // 40 bytes of room.
            seen.emplace_back(cdb, cdb + b[38]);
            uint32_t senseLength = 0;
            b[76] = scsiAnswer(cdb, b + 92, 40, senseLength);
        } else if (signature == "CSMISAS" && control == 24) {
            seen.emplace_back(b + 52, b + 52 + b[48]);
            sspReply(b);
        } else if (signature == "CSMISAS" && control == 23) {
            seen.push_back({0x68, b[44], b[45]});
            smpReply(b);
        } else if (signature == "CSMISAS") {
            seen.push_back({static_cast<BYTE>(control)});
        } else if (signature == "AACAPI") {
            aacapi(b, in);
        } else if (signature == "NvmeMini") {
            // Byte 52 is recorded, so an identify request shows as {0x06}. The NvmeStatus value
            // 0x111 << 17 is expected back from the route as completion status 0x111.
            seen.push_back({b[52]});
            writeField<uint32_t>(b, 128, fault == Fault::NvmeStatus ? 0x111u << 17 : 0u);
        }
    }

    // The wrap is recognised by bytes 0, 6 and 5; byte 5 holds the same control codes, 23 for SMP
    // and 24 for SSP, that the CSMISAS branches use.
    static bool isSmpWrap(const BYTE* cdb) { return cdb[0] == 0x27 && cdb[6] == 0x68 && cdb[5] == 23; }
    static bool isSspWrap(const BYTE* cdb) { return cdb[0] == 0x27 && cdb[6] == 0x68 && cdb[5] == 24; }

    void sspReply(BYTE* p)
    {
        uint32_t senseLength = 0;
        // Sense goes to offset 108 with 256 bytes of room, which ends at offset 364, where the
        // 32-bit value from offset 96 is copied.
        p[105] = scsiAnswer(p + 52, p + 108, 256, senseLength);
        // Byte 104 is 2 only when sense was written, as with ATA PASS-THROUGH or a CheckCondition.
        p[104] = senseLength != 0 ? 2 : 0;
        p[106] = 0;
        p[107] = static_cast<BYTE>(senseLength);
        writeField<uint32_t>(p, 364, readLe(p, 96));
    }

    static void smpReply(BYTE* p)
    {
        // The reply frame type 0x41 and the response byte 0xAB at offset 1076 are what the test
        // checks as smpFrameType and firstResponseByte. The function byte is echoed from the
        // request, and 28 is written as the reply length.
        p[1072] = 0x41;
        p[1073] = p[45];
        p[1074] = 0;
        writeField<uint32_t>(p, 1068, 28);
        p[1076] = 0xAB;
    }

    void aacapi(BYTE* b, DWORD in)
    {
        const BYTE* cdb = b + 100;
        // Data follows the sense area at offset 116, rounded up to a multiple of 8. Example: 32
        // bytes of sense room gives (116 + 32 + 7) / 8 * 8 = 152. It is computed before byte 28 +
        // 11 is overwritten below.
        const size_t dataOffset = (116 + b[28 + 11] + 7) / 8 * 8;
        BYTE* data = b + dataOffset;
        // The SRB status byte is 0x01 normally; the srb-error rows expect 0x04 to fail the sender.
        b[28 + 3] = fault == Fault::SrbError ? 0x04 : 0x01;
        // Reports all input past the data offset as the data length.
        writeField<uint32_t>(b, 28 + 16, in - static_cast<DWORD>(dataOffset));
        if (isSmpWrap(cdb)) {
            seen.push_back({0x68, data[44], data[45]});
            smpReply(data);
        } else if (isSspWrap(cdb)) {
            seen.emplace_back(data + 52, data + 52 + data[48]);
            sspReply(data);
        } else {
            seen.emplace_back(cdb, cdb + b[28 + 10]);
            uint32_t senseLength = 0;
            // The status goes to byte 28 + 4 and the sense is cut to the room given in byte 28 +
            // 11; that byte then gets the sense length actually written.
            b[28 + 4] = scsiAnswer(cdb, b + 116, b[28 + 11], senseLength);
            b[28 + 11] = static_cast<BYTE>(senseLength);
        }
    }

    static uint32_t readLe(const BYTE* b, size_t offset)
    {
        // Copies four bytes in host order, with no aligned load from the buffer.
        uint32_t value;
        std::memcpy(&value, b + offset, 4);
        return value;
    }
};

// One route: the kind of command, the address fields passed to makeAddress, the fault to inject,
// and what the driver and the sender are expected to show.
struct Row {
    const char* name;
    Kind kind;
    const char* protocol;
    const char* ownId;
    const char* parentId;
    const char* deviceType;
    const char* busType;
    Fault fault;
    DWORD code;                 // control code of the requests; 0: none is sent
    std::vector<BYTE> command;  // command bytes the driver received
    bool ok;                    // the sender's result
    uint32_t lowLevel;          // low-level status written back
    uint8_t scsiStatus;         // SCSI status written back (SCSI, BMIC, ATA)
};

// The same six bytes sendKind builds, for a 36-byte INQUIRY.
const std::vector<BYTE> kInquiry{0x12, 0, 0, 0, 36, 0};
// The CDB the BMIC route is expected to build from opcode 0x11 and a 64-byte transfer: the opcode
// at byte 6, the length at byte 8.
const std::vector<BYTE> kIdentifyController{0x26, 0, 0, 0, 0, 0, 0x11, 0, 64, 0};
// The ATA PASS-THROUGH CDB expected from task-file command 0xEC, which lands at byte 14.
const std::vector<BYTE> kAtaIdentify{0x85, 0x09, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
// The 16-byte read expected for LBA 16 (byte 9) and one block (byte 13).
const std::vector<BYTE> kRead16{0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0};
const std::vector<BYTE> kBmicRead{0x26, 0x02, 0, 0, 0, 0x10, 0x20, 0, 1, 0, 0, 0, 0, 0, 0, 0};
// Not a CDB: the 0x68 marker the SMP branches record, then the frame type and function.
const std::vector<BYTE> kReportGeneral{0x68, 0x40, 0x00};

const DWORD MP = IOCTL_SCSI_MINIPORT;
const DWORD SPTD = IOCTL_SCSI_PASS_THROUGH_DIRECT;
const DWORD ATAPT = IOCTL_ATA_PASS_THROUGH_DIRECT;

const char* const CISS_LD = "CISS:0000004000000000";
const char* const CSMI_DRIVE = "CSMI:1:59E7A11012345678";

// Rows with control code 0 expect the sender to fail without sending any request, since the route
// goes no further for that address.
const Row kRows[] = {
    // SCSI commands by protocol.
    {"scsi ciss", Kind::Scsi, "0", CISS_LD, "", "", "", Fault::None, MP, kInquiry, true, 0, 0},
    {"scsi ciss check condition", Kind::Scsi, "0", CISS_LD, "", "", "", Fault::CheckCondition, MP, kInquiry, true, 0, 2},
    {"scsi ciss refused", Kind::Scsi, "0", CISS_LD, "", "", "", Fault::ReturnCode, MP, kInquiry, false, 0, 0},
    {"scsi ciss busy", Kind::Scsi, "1", CISS_LD, "", "", "", Fault::Busy3, MP, kInquiry, true, 0, 0},
    {"scsi ciss i/o error", Kind::Scsi, "1", CISS_LD, "", "", "", Fault::IoError, MP, {}, false, kIoDeviceError, 0},
    {"scsi sis own path", Kind::Scsi, "2", "SCSI:0:3:0", "SCSI:0:7:0", "", "", Fault::None, MP, kInquiry, true, 0, 0},
    {"scsi sis srb error", Kind::Scsi, "2", "SCSI:0:3:0", "SCSI:0:7:0", "", "", Fault::SrbError, MP, kInquiry, false, 0, 0},
    {"scsi sis wrapped", Kind::Scsi, "2", CISS_LD, "SCSI:0:7:0", "", "", Fault::None, MP, kInquiry, true, 0, 0},
    {"scsi sis wrapped check condition", Kind::Scsi, "2", CISS_LD, "SCSI:0:7:0", "", "", Fault::CheckCondition, MP, kInquiry, true, 0, 2},
    {"scsi csmi", Kind::Scsi, "3", CSMI_DRIVE, "", "", "", Fault::None, MP, kInquiry, true, 0, 0},
    {"scsi csmi check condition", Kind::Scsi, "3", CSMI_DRIVE, "", "", "", Fault::CheckCondition, MP, kInquiry, true, 0, 2},
    {"scsi csmi refused", Kind::Scsi, "3", CSMI_DRIVE, "", "", "", Fault::ReturnCode, MP, kInquiry, false, 0, 0},
    {"scsi csmi pqi", Kind::Scsi, "4", CISS_LD, "", "", "", Fault::None, MP, kInquiry, true, 0, 0},
    {"scsi direct", Kind::Scsi, "5", "SCSI:1:0:0", "", "", "", Fault::None, SPTD, kInquiry, true, 0, 0},
    {"scsi direct check condition", Kind::Scsi, "5", "SCSI:1:0:0", "", "", "", Fault::CheckCondition, SPTD, kInquiry, false, 0, 2},
    {"scsi direct i/o error", Kind::Scsi, "5", "SCSI:1:0:0", "", "", "", Fault::IoError, SPTD, {}, false, kIoDeviceError, 0},
    {"scsi esx", Kind::Scsi, "7", CISS_LD, "", "", "", Fault::None, 0, {}, false, 0, 0},
    {"scsi failed drive", Kind::Scsi, "9", CISS_LD, "", "", "", Fault::None, 0, {}, false, 0, 0},
    // BMIC commands to a controller.
    {"bmic ciss", Kind::Bmic, "0", "CISS:0000000000000000", "", "", "", Fault::None, MP, kIdentifyController, true, 0, 0},
    {"bmic ciss busy", Kind::Bmic, "0", "CISS:0000000000000000", "", "", "", Fault::Busy3, MP, kIdentifyController, true, 0, 0},
    {"bmic sis", Kind::Bmic, "2", "SCSI:0:7:0", "", "", "", Fault::None, MP, kIdentifyController, true, 0, 0},
    {"bmic direct", Kind::Bmic, "5", "SCSI:0:7:0", "", "", "", Fault::CheckCondition, SPTD, kIdentifyController, false, 0, 2},
    // SMP to expanders.
    {"smp behind ciss", Kind::Smp, "1", "CISS:0000000000000000", "CISS:0000000000000000", "EXPANDER", "", Fault::None, MP, kReportGeneral, true, 0, 0},
    {"smp behind ciss refused", Kind::Smp, "1", "CISS:0000000000000000", "CISS:0000000000000000", "EXPANDER", "", Fault::ReturnCode, MP, kReportGeneral, false, 0, 0},
    {"smp behind sis", Kind::Smp, "2", "SCSI:0:9:0", "SCSI:0:7:0", "EXPANDER", "", Fault::None, MP, kReportGeneral, true, 0, 0},
    {"smp csmi pqi", Kind::Smp, "4", CISS_LD, "", "EXPANDER", "", Fault::None, MP, kReportGeneral, true, 0, 0},
    {"smp csmi pqi refused", Kind::Smp, "4", CISS_LD, "", "EXPANDER", "", Fault::ReturnCode, MP, kReportGeneral, false, 0, 0},
    {"smp esx pqi", Kind::Smp, "8", CISS_LD, "", "EXPANDER", "", Fault::None, 0, {}, false, 0, 0},
    {"smp ciss", Kind::Smp, "0", CISS_LD, "", "EXPANDER", "", Fault::None, 0, {}, false, 0, 0},
    // ATA commands to SATA drives.
    {"ata behind csmi", Kind::Ata, "3", CSMI_DRIVE, "", "", "", Fault::None, MP, kAtaIdentify, true, 0, 2},
    {"ata behind ciss", Kind::Ata, "0", "CISS:0000000100000000", "", "", "", Fault::None, MP, kAtaIdentify, true, 0, 2},
    {"ata behind ciss refused", Kind::Ata, "0", "CISS:0000000100000000", "", "", "", Fault::ReturnCode, MP, kAtaIdentify, false, 0, 0},
    {"ata disk through scsi", Kind::Ata, "5", "", "", "", "SCSI", Fault::None, SPTD, kAtaIdentify, true, 0, 2},
    {"ata disk direct", Kind::Ata, "5", "", "", "", "ATA", Fault::None, ATAPT, {0xEC}, true, 0, 0},
    {"ata disk direct i/o error", Kind::Ata, "5", "", "", "", "ATA", Fault::IoError, ATAPT, {}, false, kIoDeviceError, 0},
    {"ata other id", Kind::Ata, "5", "SCSI:0:1:0", "", "", "", Fault::None, 0, {}, false, 0, 0},
    // Logical-drive I/O.
    {"logical read ciss", Kind::LogicalIo, "0", CISS_LD, "", "", "", Fault::None, MP, kRead16, true, 0, 0},
    {"logical read ciss check condition", Kind::LogicalIo, "0", CISS_LD, "", "", "", Fault::CheckCondition, MP, kRead16, false, 0, 0},
    {"logical read sis", Kind::LogicalIo, "2", "BMIC:2", "SCSI:0:7:0", "", "", Fault::None, MP, kBmicRead, true, 0, 0},
    {"logical read sis srb error", Kind::LogicalIo, "2", "BMIC:2", "SCSI:0:7:0", "", "", Fault::SrbError, MP, kBmicRead, false, 0, 0},
    {"logical read scsi", Kind::LogicalIo, "5", "SCSI:0:1:0", "", "", "", Fault::None, 0, {}, false, 0, 0},
    // NVMe and CSMI.
    {"nvme identify", Kind::Nvme, "", "", "", "", "", Fault::None, MP, {0x06}, true, 0, 0},
    {"nvme status", Kind::Nvme, "", "", "", "", "", Fault::NvmeStatus, MP, {0x06}, false, 0, 0},
    {"nvme busy", Kind::Nvme, "", "", "", "", "", Fault::Busy3, MP, {0x06}, true, 0, 0},
    {"csmi pause", Kind::Csmi, "", CSMI_DRIVE, "", "", "", Fault::None, MP, {37}, true, 0, 0},
    {"csmi pause i/o error", Kind::Csmi, "", CSMI_DRIVE, "", "", "", Fault::IoError, MP, {}, false, 0, 0},
};

TEST(RouteMatrix, EachKindOverEachProtocol)
{
    for (const Row& row : kRows) {
        // A fresh node and driver for each row, so requests, seen, sleeps and busyLeft never carry
        // over between rows.
        ScriptedNode node;
        ScriptedDriver driver;
        driver.fault = row.fault;
        // Set for every row but read only under Busy3.
        driver.busyLeft = 3;
        // The handler captures the driver by reference; both live until the end of the iteration.
        node.device->handler = [&driver](DWORD code, BYTE* b, DWORD in, DWORD out) {
            return driver.answer(code, b, in, out);
        };
        const RouteOutcome outcome =
            sendKind(row.kind, makeAddress(row.protocol, row.ownId, row.parentId, row.deviceType, row.busType));
        EXPECT_EQ(outcome.ok, row.ok) << row.name;
        EXPECT_EQ(outcome.lowLevel, row.lowLevel) << row.name;
        EXPECT_EQ(outcome.scsiStatus, row.scsiStatus) << row.name;
        // Only a successful SMP reply is checked for the frame type and first byte smpReply wrote.
        if (row.kind == Kind::Smp && outcome.ok) {
            EXPECT_EQ(outcome.smpFrameType, 0x41) << row.name;
            EXPECT_EQ(outcome.firstResponseByte, 0xAB) << row.name;
        }
        if (row.fault == Fault::NvmeStatus) {
            EXPECT_EQ(outcome.completionStatus, 0x111) << row.name;
        }
        const auto& requests = node.device->requests;
        if (row.code == 0) {
            EXPECT_TRUE(requests.empty()) << row.name;
            continue;
        }
        // Busy3 needs three retries and a served fourth request, and IoError needs one request
        // with no retry; for other rows any count passes, as long as it is not zero.
        const size_t expected = row.fault == Fault::Busy3 ? 4 : row.fault == Fault::IoError ? 1 : requests.size();
        ASSERT_EQ(requests.size(), expected) << row.name;
        ASSERT_FALSE(requests.empty()) << row.name;
        for (const auto& request : requests)
            EXPECT_EQ(request.code, row.code) << row.name;
        if (row.fault == Fault::Busy3) {
            // The waits between the three busy retries double from 1000.
            EXPECT_EQ(node.clock.clock().Sleeps(), (std::vector<uint32_t>{1000, 2000, 4000})) << row.name;
        }
        // Only the last request's bytes are compared; for I/O-error rows that is the empty entry.
        EXPECT_EQ(driver.seen.back(), row.command) << row.name;
    }
}

} // namespace
