// The raw command pass-through operations against the built-in simulated
// machine: argument outcomes per operation and device kind, what reaches the
// devices, the SCSI and ATA result texts and the availability filters.
#include "maintenanceTree.h"

#include "storage_library/commands/ataCommand.h"
#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/commands/scsiInquiryCommands.h"
#include "storage_library/commands/smpCommand.h"
#include "storage_library/operations/publishArgumentStatus.h"
#include "storage_library/operations/readBMICCommand.h"
#include "storage_library/operations/readSCSICommand.h"
#include "storage_library/operations/sendATACommand.h"
#include "storage_library/operations/sendSMPCommand.h"
#include "storage_library/operations/writeBMICCommand.h"
#include "storage_library/operations/writeSCSICommand.h"

#include <cstring>
#include <functional>
#include <memory>

using namespace maintenance_test;
using Interface::SysMod::Command::ATARequest;
using Interface::SysMod::Command::BMICRequest;
using Interface::SysMod::Command::EnTransferDirection;
using Interface::SysMod::Command::SCSIRequest;
using Interface::SysMod::Command::SMPRequest;

namespace {

using Arguments = std::vector<std::pair<std::string, Core::AttributeValue>>;

// Fixture whose three request records point at buffers owned by the fixture itself, so their
// addresses can be passed as operation arguments for the whole test and the tests can inspect what
// an operation wrote back.
class PassThroughOperations : public MaintenanceTree {
protected:
    // Prepares ready-to-send records: a BMIC read with opcode 0x11 into 1024 bytes, a six-byte
    // SCSI INQUIRY asking for 96 bytes with a 32-byte sense buffer, and an ATA request with
    // command 0xEC into 512 bytes with a timeout of 9.
    PassThroughOperations()
    {
        identify.direction = EnTransferDirection::In;
        identify.opcode = 0x11;
        identify.dataBuffer = identifyData;
        // Lengths come from sizeof, so each record always describes exactly the buffer it points
        // at.
        identify.transferLength = sizeof(identifyData);
        inquiry.direction = EnTransferDirection::In;
        inquiry.cdb = inquiryCdb;
        inquiry.cdbLength = sizeof(inquiryCdb);
        inquiry.dataBuffer = inquiryData;
        inquiry.dataLength = sizeof(inquiryData);
        inquiry.senseBuffer = sense;
        inquiry.senseLength = sizeof(sense);
        ataIdentify.direction = EnTransferDirection::In;
        // The later ATA test checks that the operation leaves this 9 in the caller's record.
        ataIdentify.timeout = 9;
        ataIdentify.currentTaskFile.command = 0xEC;
        ataIdentify.dataBuffer = ataData;
        ataIdentify.dataLength = sizeof(ataData);
    }

    unsigned char identifyData[1024] = {};
    BMICRequest identify{};
    // Byte 4 is the INQUIRY allocation length, and 96 matches the size of inquiryData.
    const unsigned char inquiryCdb[6] = {0x12, 0, 0, 0, 96, 0};
    unsigned char inquiryData[96] = {};
    // Large enough for fixed-format sense; the SCSI test reads the sense key from byte 2.
    unsigned char sense[32] = {};
    SCSIRequest inquiry{};
    unsigned char ataData[512] = {};
    ATARequest ataIdentify{};
};

// Table-driven test: each case builds a new operation, runs it on one device with the given
// arguments, and checks the status, the published argument name and how many commands the named
// simulated device received.
TEST_F(PassThroughOperations, ArgumentOutcomesPerOperationAndDevice)
{
    // Typed command objects are valid "command" arguments, while the bare request records are
    // valid "request" arguments; each operation rejects the other kind under the argument's name.
    SenseControllerCommand<IdentifyControllerTrait> identifyCommand;
    ReportStandardInquiry inquiryCommand(inquiryData);
    ATAIdentify ataCommand;
    // A plain text value, which no operation accepts in place of a command or request pointer.
    const Core::AttributeValue text("not a pointer");
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Core::DeviceOperation>()> make;
        Core::DevicePtr device;
        Arguments arguments;
        const char* status;
        const char* argumentName; // "" when none is published
        const char* simId;        // the device that must receive exactly `sent` commands
        size_t sent;
    };
    // Factories rather than shared instances, so no state from one case carries over into the
    // next.
    auto readBmic = [] { return std::unique_ptr<Core::DeviceOperation>(new Operations::ReadBMICCommand()); };
    auto writeBmic = [] { return std::unique_ptr<Core::DeviceOperation>(new Operations::WriteBMICCommand()); };
    auto readScsi = [] { return std::unique_ptr<Core::DeviceOperation>(new Operations::ReadSCSICommand()); };
    auto writeScsi = [] { return std::unique_ptr<Core::DeviceOperation>(new Operations::WriteSCSICommand()); };
    auto sendAta = [] { return std::unique_ptr<Core::DeviceOperation>(new Operations::SendATACommand()); };
    auto sendSmp = [] { return std::unique_ptr<Core::DeviceOperation>(new Operations::SendSMPCommand()); };
    // The expected outcomes differ by operation. With no argument, read BMIC and read SCSI report
    // missing and invalid respectively, and write BMIC and write SCSI report invalid and missing.
    // A bad command argument outranks a good request. A BMIC write through a drive reaches ctrl0.
    // SEND ATA without the transport reports not supported, while the other operations report
    // failure.
    const Case cases[] = {
        {"read bmic without argument", readBmic, controller, {}, ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         ATTR_NAME_BMIC_COMMAND, "ctrl0", 0},
        {"read bmic with text", readBmic, controller, {{ATTR_NAME_BMIC_COMMAND, text}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_COMMAND, "ctrl0", 0},
        {"read bmic with a request record", readBmic, controller, {{ATTR_NAME_BMIC_COMMAND, &identify}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_COMMAND, "ctrl0", 0},
        {"read bmic command", readBmic, controller, {{ATTR_NAME_BMIC_COMMAND, &identifyCommand}},
         ATTR_VALUE_STATUS_SUCCESS, "", "ctrl0", 1},
        {"read bmic without transport", readBmic, plain, {{ATTR_NAME_BMIC_COMMAND, &identifyCommand}},
         ATTR_VALUE_STATUS_FAILURE, "", "ctrl0", 0},
        {"write bmic without argument", writeBmic, controller, {}, ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_BMIC_COMMAND, "ctrl0", 0},
        {"write bmic bad command beside a good request", writeBmic, controller,
         {{ATTR_NAME_BMIC_COMMAND, text}, {ATTR_NAME_BMIC_REQUEST, &identify}}, ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_BMIC_COMMAND, "ctrl0", 0},
        {"write bmic bad request", writeBmic, controller, {{ATTR_NAME_BMIC_REQUEST, text}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_REQUEST, "ctrl0", 0},
        {"write bmic request", writeBmic, controller, {{ATTR_NAME_BMIC_REQUEST, &identify}},
         ATTR_VALUE_STATUS_SUCCESS, "", "ctrl0", 1},
        {"write bmic through a drive", writeBmic, drive, {{ATTR_NAME_BMIC_REQUEST, &identify}},
         ATTR_VALUE_STATUS_SUCCESS, "", "ctrl0", 1},
        {"write bmic without transport", writeBmic, sasDrive, {{ATTR_NAME_BMIC_REQUEST, &identify}},
         ATTR_VALUE_STATUS_FAILURE, "", "hba0.d0", 0},
        {"read scsi without argument", readScsi, drive, {}, ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_SCSI_COMMAND, "ctrl0.d0", 0},
        {"read scsi bad request", readScsi, drive, {{ATTR_NAME_SCSI_REQUEST, text}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_REQUEST, "ctrl0.d0", 0},
        {"read scsi bad command", readScsi, drive, {{ATTR_NAME_SCSI_COMMAND, &identify}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_COMMAND, "ctrl0.d0", 0},
        {"read scsi command", readScsi, drive, {{ATTR_NAME_SCSI_COMMAND, &inquiryCommand}},
         ATTR_VALUE_STATUS_SUCCESS, "", "ctrl0.d0", 1},
        {"read scsi without transport", readScsi, plain, {{ATTR_NAME_SCSI_REQUEST, &inquiry}},
         ATTR_VALUE_STATUS_FAILURE, "", "ctrl0.d0", 0},
        {"write scsi without argument", writeScsi, sasDrive, {}, ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         ATTR_NAME_SCSI_COMMAND, "hba0.d0", 0},
        {"write scsi request", writeScsi, sasDrive, {{ATTR_NAME_SCSI_REQUEST, &inquiry}}, ATTR_VALUE_STATUS_SUCCESS,
         "", "hba0.d0", 1},
        {"write scsi without transport", writeScsi, plain, {{ATTR_NAME_SCSI_REQUEST, &inquiry}},
         ATTR_VALUE_STATUS_FAILURE, "", "hba0.d0", 0},
        {"send ata without argument", sendAta, sataDrive, {}, ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         ATTR_NAME_ATA_COMMAND, "hba0.d1", 0},
        {"send ata bad request", sendAta, sataDrive, {{ATTR_NAME_ATA_REQUEST, text}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_ATA_REQUEST, "hba0.d1", 0},
        {"send ata bad command", sendAta, sataDrive, {{ATTR_NAME_ATA_COMMAND, &inquiryCommand}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_ATA_COMMAND, "hba0.d1", 0},
        {"send ata command", sendAta, sataDrive, {{ATTR_NAME_ATA_COMMAND, &ataCommand}}, ATTR_VALUE_STATUS_SUCCESS,
         "", "hba0.d1", 1},
        {"send ata without transport", sendAta, plain, {{ATTR_NAME_ATA_REQUEST, &ataIdentify}},
         ATTR_VALUE_STATUS_NOT_SUPPORTED, "", "hba0.d1", 0},
        {"send smp without argument", sendSmp, expander, {}, ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         ATTR_NAME_SMP_COMMAND, "hba0.exp0", 0},
        {"send smp bad request", sendSmp, expander, {{ATTR_NAME_SMP_REQUEST, text}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SMP_REQUEST, "hba0.exp0", 0},
        {"send smp bad command", sendSmp, expander, {{ATTR_NAME_SMP_COMMAND, text}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SMP_COMMAND, "hba0.exp0", 0},
    };
    // The command count is taken as a delta per device, because earlier cases have already added
    // commands to the same simulated devices.
    for (const Case& c : cases) {
        const size_t before = Commands(c.simId).size();
        std::unique_ptr<Core::DeviceOperation> operation = c.make();
        // Run is given the device and arguments from the case, so one loop covers every device
        // kind.
        const Core::OperationReturn result = Run(*operation, c.device, c.arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.name;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), c.argumentName) << c.name;
        // A count of 0 confirms that a rejected argument or a missing transport stops the
        // operation before anything is sent.
        EXPECT_EQ(Commands(c.simId).size() - before, c.sent) << c.name;
    }
    // What the caller put in its record went out and the reply landed in its buffer.
    const sim::storage::CommandRecord last = Commands("ctrl0").back();
    // The last command ctrl0 recorded must carry the identify record's opcode at byte 6 and its
    // full 1024-byte length.
    EXPECT_EQ(last.bytes[6], 0x11);
    EXPECT_EQ(last.length, sizeof(identifyData));
    // Bytes 5 to 8 of the caller's buffer are no longer all zero, so the simulated reply was
    // copied into the caller's memory.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(identifyData) + 5, 4), std::string(4, '\0'));
}

// Empty texts are skipped. The first call sets only the status. The second call leaves the status
// at ARGUMENT_INVALID and adds the argument name.
TEST_F(PassThroughOperations, ArgumentStatusSetsOnlyNonEmptyTexts)
{
    Core::OperationReturn result;
    Operations::publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, "", result);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    EXPECT_FALSE(result.hasAttribute(ATTR_NAME_ARGUMENT_NAME));
    Operations::publishArgumentStatus("", ATTR_NAME_ATA_REQUEST, result);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), ATTR_NAME_ATA_REQUEST);
}

// A good INQUIRY publishes SCSI status "0" and no sense texts. An unknown opcode, 0xE7, gets CHECK
// CONDITION (2), which causes a REQUEST SENSE, and then publishes sense key 5 and the ASC and ASCQ
// as decimal text.
TEST_F(PassThroughOperations, ReadScsiPublishesStatusAndTheSenseOfACheckCondition)
{
    struct Case {
        const char* name;
        unsigned char opcode;
        const char* status;
        const char* scsiStatus;
        const char* senseKey; // "" when not published
        const char* asc;
        const char* ascq;
        size_t sent;          // the command, and a REQUEST SENSE after CHECK CONDITION
    };
    const Case cases[] = {
        {"good inquiry", 0x12, ATTR_VALUE_STATUS_SUCCESS, "0", "", "", "", 1},
        {"unknown opcode", 0xE7, ATTR_VALUE_STATUS_FAILURE, "2", "5", "32", "0", 2},
    };
    for (const Case& c : cases) {
        // The CDB is rebuilt with the case's opcode and the same 96-byte allocation length.
        unsigned char cdb[6] = {c.opcode, 0, 0, 0, 96, 0};
        // The fixture record is pointed at this local CDB, which lives only for this iteration and
        // is used only within it.
        inquiry.cdb = cdb;
        // Clearing the sense buffer means the check below sees only the sense from this case.
        std::memset(sense, 0, sizeof(sense));
        const size_t before = Commands("ctrl0.d0").size();
        Operations::ReadSCSICommand operation;
        const Core::OperationReturn result = Run(operation, drive, {{ATTR_NAME_SCSI_REQUEST, &inquiry}});
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.name;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_STATUS), c.scsiStatus) << c.name;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_SENSE_KEY), c.senseKey) << c.name;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_ASC), c.asc) << c.name;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_ASCQ), c.ascq) << c.name;
        const auto commands = Commands("ctrl0.d0");
        ASSERT_EQ(commands.size() - before, c.sent) << c.name;
        if (c.sent == 2) {
            // The follow-up is REQUEST SENSE (opcode 03h), and byte 4 asks for 128 bytes of sense.
            EXPECT_EQ(commands.back().bytes[0], 0x03) << c.name;
            EXPECT_EQ(commands.back().bytes[4], 128) << c.name;
            // The caller's own sense buffer got the device's sense.
            EXPECT_EQ(sense[2] & 0x0F, 5) << c.name;
        }
    }
}

// The result registers are published as 11 hex bytes separated by spaces, which is 32 characters.
// The status register is the last pair, at offset 30.
TEST_F(PassThroughOperations, AtaRequestHandsBackRegistersAndKeepsTheCallersTimeout)
{
    Operations::SendATACommand operation;
    // Working on a copy keeps the fixture's ataIdentify unchanged, so it can serve as the
    // reference in the failure check below.
    ATARequest request = ataIdentify;
    Core::OperationReturn result = Run(operation, sataDrive, {{ATTR_NAME_ATA_REQUEST, &request}});
    ASSERT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    const std::string registers = result.getAttributeString(ATTR_NAME_ATA_RESULT_REGISTERS);
    EXPECT_EQ(registers.size(), 32u);
    // Room for two hex digits and the terminating NUL.
    char expected[4];
    std::snprintf(expected, sizeof(expected), "%02X", request.returnedRegisters.status);
    EXPECT_EQ(registers.substr(30), expected);
    EXPECT_EQ(request.timeout, 9u);
    EXPECT_NE(ataData[0] | ataData[1], 0) << "identify data reached the caller's buffer";

    // A failed send leaves the caller's record as it was.
    sim::storage::Fault vanished;
    // Registers a fault on hba0, the adapter in front of the SATA drive hba0.d1, so the next send
    // through it fails.
    vanished.device = "hba0";
    vanished.error = 1117;
    Storage().Faults().Add(vanished);
    ATARequest failing = ataIdentify;
    result = Run(operation, sataDrive, {{ATTR_NAME_ATA_REQUEST, &failing}});
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILURE);
    // A failed send still publishes register text of the same 32-character shape, all zeros.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_ATA_RESULT_REGISTERS), "00 00 00 00 00 00 00 00 00 00 00");
    // The whole record is compared byte for byte with the untouched fixture copy.
    EXPECT_EQ(std::memcmp(&failing, &ataIdentify, sizeof(failing)), 0);
}

TEST_F(PassThroughOperations, SmpRequestWritesBackOnlyTheResponseHeader)
{
    // Reads the simulated expander's SAS address so that the request is addressed to the expander
    // itself.
    const uint64_t sas = Storage().Description().Find("hba0.exp0")->sasAddress;
    unsigned char response[64] = {};
    SMPRequest request{};
    for (int i = 0; i < 8; ++i) {
        // Big-endian: byte 0 gets the top 8 bits and byte 7 gets the lowest 8 bits.
        request.destinationSASAddress[i] = static_cast<uint8_t>(sas >> (56 - 8 * i));
    }
    request.frameType = 0x40;
    request.function = 0x01;
    request.responseBuffer = response;
    request.responseLength = sizeof(response);
    // A marker value, so any write to this field would show up in the memcmp below.
    request.lowLevelStatus = 0xABCD;
    // Snapshot taken before sending, to compare against after the reply.
    SMPRequest before = request;
    Operations::SendSMPCommand operation;
    const Core::OperationReturn result = Run(operation, expander, {{ATTR_NAME_SMP_REQUEST, &request}});
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(request.frameType, 0x41);
    // Every byte other than 10, 11, 28 and 29 is the caller's.
    before.frameType = request.frameType;
    before.function = request.function;
    before.functionResult = request.functionResult;
    before.responseReserved = request.responseReserved;
    EXPECT_EQ(std::memcmp(&before, &request, sizeof(request)), 0);
    // The reply payload landed in the caller's response buffer, with text starting at offset 16.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(response) + 16, 15), "VEXP24 Expander");
}

// Each case sets the controller's activation status, asks a fresh filter about one device, and
// checks availability and the reason text.
TEST_F(PassThroughOperations, FiltersGateOnTransportProtocolAndActivation)
{
    struct Case {
        const char* name;
        std::function<Common::shared_ptr<Core::Filter>()> filter;
        Core::DevicePtr device;
        const char* ofaStatus; // of the controller; "" leaves it absent
        const char* reason;    // "" when available
    };
    // Captures a shared operation and returns a callable that fetches a new filter from it for
    // each case.
    auto filterOf = [](auto operation) {
        return [operation]() { return operation->getFilter(); };
    };
    auto readBmic = filterOf(std::make_shared<Operations::ReadBMICCommand>());
    auto writeScsi = filterOf(std::make_shared<Operations::WriteSCSICommand>());
    auto sendAta = filterOf(std::make_shared<Operations::SendATACommand>());
    auto sendSmp = filterOf(std::make_shared<Operations::SendSMPCommand>());
    const char* pending = ATTR_VALUE_OFA_STATUS_INITIATE_PENDING;
    const char* running = "ATTR_VALUE_OFA_STATUS_RUNNING";
    // BMIC is blocked only while activation is running, including for a drive under the
    // controller. SCSI on the controller is blocked even while activation is pending, but on a
    // drive it stays available while activation runs.
    const Case cases[] = {
        {"bmic on the controller", readBmic, controller, "", ""},
        {"bmic while activation is pending", readBmic, controller, pending, ""},
        {"bmic while activation runs", readBmic, controller, running, ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
        {"bmic on a drive while activation runs above it", readBmic, drive, running,
         ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
        {"bmic on a device without the transport", readBmic, sasDrive, "",
         ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_BMIC_DEVICE},
        {"scsi while activation is pending", writeScsi, controller, pending, ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
        {"scsi on a drive while activation runs", writeScsi, drive, running, ""},
        {"scsi without the transport", writeScsi, plain, "", ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_SCSI_DEVICE},
        {"ata on a SATA drive", sendAta, sataDrive, "", ""},
        {"ata on a SAS drive", sendAta, sasDrive, "", ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE},
        {"ata without the transport", sendAta, plain, "", ATTR_VALUE_UNAVAILABLE_REASON_NOT_AN_ATA_DEVICE},
        {"smp on an expander", sendSmp, expander, "", ""},
        {"smp on a drive", sendSmp, sasDrive, "", ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE},
    };
    for (const Case& c : cases) {
        // The status is reset at the start of every case so that it does not leak from the
        // previous case.
        controller->removeAttribute(ATTR_NAME_OFA_STATUS);
        // An empty text leaves the attribute absent.
        if (*c.ofaStatus != '\0') {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, c.ofaStatus));
        }
        const Core::FilterReturn verdict = c.filter()->filter(c.device);
        // A device counts as available exactly when the case expects no reason.
        EXPECT_EQ(verdict.isAvailable(), *c.reason == '\0') << c.name;
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason) << c.name;
    }
}

} // namespace
