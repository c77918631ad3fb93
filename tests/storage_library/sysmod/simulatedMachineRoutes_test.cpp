// End to end through DeviceIoControl against the built-in simulated machine:
// the array controller, the CSMI host bus adapter with its expander and SAS
// and SATA drives, and the NVMe controller answer what the senders send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/storage/device_model.h"
#include "sim/storage/storage_machine.h"
#include "sim/storage/firmware_image.h"
#include "sim/storageRequests.h"
#include "storage_library/commands/nvmeFirmwareMiniport.h"
#include "storage_library/commands/nvmeDevice.h"
#include "storage_library/sysmod/aacapiRequests.h"
#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/csmiRequests.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/transportAddress.h"

using namespace Interface::SysMod::Command;

namespace {

// The three device nodes of the built-in machine, as the tests below use them: Scsi1 is the CSMI
// adapter, Scsi2 the NVMe controller and Scsi0 the array controller.
const char* const kHbaPath = "\\\\.\\Scsi1:";
const char* const kNvmePath = "\\\\.\\Scsi2:";
const char* const kControllerNodePath = "\\\\.\\Scsi0:";

// Fixture that adds helpers which read the simulated machine and a virtual clock held for the
// whole of each test.
class SimulatedMachineRoutes : public simtest::MachineTest {
protected:
    // Only forwards to the base SetUp; the machine the base prepares is the one storage() reads.
    void SetUp() override { simtest::MachineTest::SetUp(); }

    // Reads the machine that is current at the time of the call, so it reflects any overlay a test
    // has applied with UseOverlay.
    static sim::storage::StorageMachine& storage() { return sim::Machine::Current().Storage(); }
    // Gives the SAS address the description assigns to a device. Tests use it to build CSMI own
    // ids and SMP destination addresses, so they never hard-code an address.
    static uint64_t sasAddress(const std::string& id) { return storage().Description().Find(id)->sasAddress; }
    // Sixteen upper-case hex digits padded with zeros, for example 0x5000C500 gives
    // "000000005000C500". The seventeenth byte of the buffer holds the terminator.
    static std::string hex(uint64_t value)
    {
        char text[17];
        std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(value));
        return text;
    }
    // Fills only node path, protocol, own id and device type; every other field stays empty. The
    // NVMe and SMP tests rely on this to pass an empty protocol or own id on purpose.
    static std::string address(const std::string& path, const std::string& protocol, const std::string& ownId,
                               const std::string& deviceType = "")
    {
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = path;
        fields[Core::SysMod::TA_PROTOCOL] = protocol;
        fields[Core::SysMod::TA_OWN_ID] = ownId;
        fields[Core::SysMod::TA_DEVICE_TYPE] = deviceType;
        return Core::SysMod::FormatTransportAddress(fields);
    }
    // Counts the records of one kind that the named device logged. Tests compare the count to show
    // that a request really reached that device and was not answered on the way.
    static size_t commandCount(const std::string& id, const std::string& kind)
    {
        size_t count = 0;
        for (const auto& record : storage().Find(id)->Commands())
            count += record.kind == kind;
        return count;
    }

    // A member, so it is built with the fixture and spans every call in the test body.
    platform::ScopedVirtualClock clock_;
};

// Protocol "0" with an all-zero CISS own id addresses the controller itself. Both the send and the
// two statuses must report success.
TEST_F(SimulatedMachineRoutes, ControllerAnswersBmicThroughTheCissRoute)
{
    unsigned char data[1024] = {};
    BMICRequest request{};
    request.direction = EnTransferDirection::In;
    request.opcode = 0x11;
    request.dataBuffer = data;
    request.transferLength = sizeof(data);
    EXPECT_TRUE(Core::SysMod::SendBMICCommand(address(kControllerNodePath, "0", "CISS:0000000000000000"), request));
    EXPECT_EQ(request.scsiStatus, 0);
    EXPECT_EQ(request.lowLevelStatus, 0u);
}

// A SCSI INQUIRY through the route of the protocol; the product it names.
std::string inquiryProduct(const std::string& where, bool* ok = nullptr)
{
    // The allocation length in CDB byte 4 (96) equals the data buffer size, so the device may fill
    // the whole buffer.
    unsigned char data[96] = {};
    unsigned char sense[32] = {};
    const unsigned char inquiry[6] = {0x12, 0, 0, 0, 96, 0};
    SCSIRequest request{};
    request.direction = EnTransferDirection::In;
    request.cdb = inquiry;
    request.cdbLength = 6;
    request.dataBuffer = data;
    request.dataLength = sizeof(data);
    request.senseBuffer = sense;
    request.senseLength = sizeof(sense);
    // ok needs both a successful send and GOOD status, so a CHECK CONDITION counts as not ok even
    // when the send itself goes through.
    const bool sent = Core::SysMod::SendSCSICommand(where, request);
    if (ok)
        *ok = sent && request.scsiStatus == 0;
    // The product field of the INQUIRY data is bytes 16 to 31. It is returned even when ok is
    // false, so callers that test for failure ignore the text.
    return simtest::Text(data + 16, 16);
}

// Protocol "2" with own id SCSI:0:0:0 asks the controller itself. Adding a CISS own id with the
// controller as parent wraps the same INQUIRY for a drive behind it.
TEST_F(SimulatedMachineRoutes, SisControllerAnswersDirectlyAndForTheDevicesBehindIt)
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = kControllerNodePath;
    fields[Core::SysMod::TA_PROTOCOL] = "2";
    fields[Core::SysMod::TA_OWN_ID] = "SCSI:0:0:0";
    EXPECT_EQ(inquiryProduct(Core::SysMod::FormatTransportAddress(fields)), "Tarvik72");
    fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000041"; // drive 0 behind the controller
    fields[Core::SysMod::TA_PARENT_ID] = "SCSI:0:0:0";
    bool ok = false;
    EXPECT_EQ(inquiryProduct(Core::SysMod::FormatTransportAddress(fields), &ok), "TOVRIN600SAS");
    EXPECT_TRUE(ok);
    // One "scsi" record on ctrl0.d0 shows the wrapped INQUIRY reached the drive and was not
    // answered by the controller.
    EXPECT_EQ(commandCount("ctrl0.d0", "scsi"), 1u);

    // A LUN that names no device: the wrapped command's CHECK CONDITION.
    fields[Core::SysMod::TA_OWN_ID] = "CISS:00000000000000FF";
    // The parent id set above is kept, so this unknown LUN goes through the same wrapped route.
    inquiryProduct(Core::SysMod::FormatTransportAddress(fields), &ok);
    EXPECT_FALSE(ok);

    unsigned char data[1024] = {};
    BMICRequest bmic{};
    bmic.direction = EnTransferDirection::In;
    bmic.opcode = 0x11;
    bmic.dataBuffer = data;
    bmic.transferLength = sizeof(data);
    // The same protocol "2" address also takes a BMIC command and an AACAPI request with argument
    // 1.
    EXPECT_TRUE(Core::SysMod::SendBMICCommand(address(kControllerNodePath, "2", "SCSI:0:0:0"), bmic));
    EXPECT_TRUE(Core::SysMod::AACAPIRequest(address(kControllerNodePath, "2", "SCSI:0:0:0"), 1));
}

TEST_F(SimulatedMachineRoutes, ExpanderBehindTheControllerAnswersSmpOnBothControllerRoutes)
{
    // Both controller routes, protocol "1" with a CISS parent and "2" with a SCSI parent, use one
    // own id and must reach the same expander.
    const uint64_t expander = sasAddress("ctrl0.exp0");
    const struct {
        const char* protocol;
        const char* parentId;
    } routes[] = {{"1", "CISS:0000000000000000"}, {"2", "SCSI:0:0:0"}};
    for (const auto& route : routes) {
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = kControllerNodePath;
        fields[Core::SysMod::TA_PROTOCOL] = route.protocol;
        fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000341";
        fields[Core::SysMod::TA_PARENT_ID] = route.parentId;
        fields[Core::SysMod::TA_DEVICE_TYPE] = "EXPANDER";
        unsigned char response[64] = {};
        SMPRequest request{};
        for (int i = 0; i < 8; ++i)
            request.destinationSASAddress[i] = static_cast<uint8_t>(expander >> (56 - 8 * i));
        request.frameType = 0x40;
        request.function = 0x01;
        request.responseBuffer = response;
        request.responseLength = sizeof(response);
        ASSERT_TRUE(Core::SysMod::SendSMPCommand(Core::SysMod::FormatTransportAddress(fields), request))
            << route.protocol;
        // A frame type changed to 0x41 shows a response frame was written back on this route.
        EXPECT_EQ(request.frameType, 0x41) << route.protocol;
        EXPECT_EQ(simtest::Text(response + 16, 16), "VEXP24 Expander") << route.protocol;
    }
}

TEST_F(SimulatedMachineRoutes, LogicalDriveKeepsWhatIsWrittenThroughTheController)
{
    // Protocol "0" with this CISS own id names the logical drive ctrl0.ld0, whose size is read at
    // the end of the test.
    const std::string drive = address(kControllerNodePath, "0", "CISS:0000004000000000");
    std::vector<unsigned char> written(1024);
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<unsigned char>(i * 7);
    LogicalIORequest write{};
    write.direction = 1;
    write.lba = 8;
    write.dataBuffer = written.data();
    write.dataLength = static_cast<uint32_t>(written.size());
    ASSERT_TRUE(Core::SysMod::SendLogicalIO(drive, write));

    std::vector<unsigned char> read(1024, 0xEE);
    // Unlike the write, this request leaves direction at its zero value.
    LogicalIORequest request{};
    request.lba = 8;
    request.dataBuffer = read.data();
    request.dataLength = static_cast<uint32_t>(read.size());
    ASSERT_TRUE(Core::SysMod::SendLogicalIO(drive, request));
    EXPECT_EQ(read, written);

    // Past the end of the drive: CHECK CONDITION, and the write is reported failed.
    LogicalIORequest beyond = write;
    // An LBA equal to the block count is the first block past the end. The copy keeps the write's
    // direction, buffer and length.
    beyond.lba = storage().Description().Find("ctrl0.ld0")->blocks;
    EXPECT_FALSE(Core::SysMod::SendLogicalIO(drive, beyond));
}

TEST_F(SimulatedMachineRoutes, CsmiAdapterReachesItsDrivesByPortAndSasAddress)
{
    bool ok = false;
    // A CSMI own id is "CSMI:0:" followed by the drive's SAS address in sixteen hex digits, sent
    // on protocol "3".
    const std::string own = "CSMI:0:" + hex(sasAddress("hba0.d0"));
    EXPECT_EQ(inquiryProduct(address(kHbaPath, "3", own), &ok), "TOVRIN600SAS");
    EXPECT_TRUE(ok);
    EXPECT_EQ(commandCount("hba0.d0", "scsi"), 1u);

    // An address that names no device: the driver refuses.
    inquiryProduct(address(kHbaPath, "3", "CSMI:0:0000000000000001"), &ok);
    EXPECT_FALSE(ok);
}

TEST_F(SimulatedMachineRoutes, SataDriveBehindTheAdapterAnswersAtaPassThrough)
{
    unsigned char data[512] = {};
    ATARequest request{};
    request.direction = EnTransferDirection::In;
    request.currentTaskFile.command = 0xEC;
    request.dataBuffer = data;
    request.dataLength = sizeof(data);
    const std::string own = "CSMI:0:" + hex(sasAddress("hba0.d1"));
    // The IDENTIFY-style command goes through ATA pass-through to the SATA drive hba0.d1.
    ASSERT_TRUE(Core::SysMod::SendATACommand(address(kHbaPath, "3", own), request));
    // The registers come back in descriptor-format sense (response code 0x72). A clear low bit in
    // the returned status is expected, and the drive logs the command as "scsi".
    EXPECT_EQ(request.scsiStatus, 2); // CHECK CONDITION carrying the registers
    EXPECT_EQ(request.returnedRegisters.status & 0x01, 0);
    EXPECT_EQ(request.senseResponseCode, 0x72);
    EXPECT_EQ(commandCount("hba0.d1", "scsi"), 1u);
}

TEST_F(SimulatedMachineRoutes, ExpanderAnswersSmpThroughTheAdapter)
{
    const uint64_t expander = sasAddress("hba0.exp0");
    struct Case {
        uint8_t function;
        std::vector<unsigned char> request;
    };
    // Three SMP functions. Only the third sends request bytes (six zeros); the others pass a null
    // pointer and a length of zero.
    const Case cases[] = {{0x00, {}}, {0x01, {}}, {0x10, {0, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        unsigned char response[128] = {};
        SMPRequest request{};
        for (int i = 0; i < 8; ++i)
            request.destinationSASAddress[i] = static_cast<uint8_t>(expander >> (56 - 8 * i));
        request.frameType = 0x40;
        request.function = c.function;
        request.requestBytes = c.request.empty() ? nullptr : c.request.data();
        request.requestLength = static_cast<uint32_t>(c.request.size());
        request.responseBuffer = response;
        request.responseLength = sizeof(response);
        // Protocol "4" with an empty own id and device type EXPANDER; the destination address
        // alone picks the expander.
        ASSERT_TRUE(Core::SysMod::SendSMPCommand(address(kHbaPath, "4", "", "EXPANDER"), request)) << int(c.function);
        EXPECT_EQ(request.frameType, 0x41);
        EXPECT_EQ(request.function, c.function);
        EXPECT_EQ(request.functionResult, 0);
        if (c.function == 0x01) {
            EXPECT_EQ(simtest::Text(response + 16, 16), "VEXP24 Expander");
        }
        if (c.function == 0x10) {
            // Eight bytes read big-endian at offset 20 of the response must be nonzero.
            EXPECT_NE(simtest::GetBe(response + 20, 8), 0u) << "phy 0 has an attached device";
        }
    }
    // Exactly three "csmi" records, one for each case, so the adapter passed every request on to
    // the expander.
    EXPECT_EQ(commandCount("hba0.exp0", "csmi"), 3u);
}

TEST_F(SimulatedMachineRoutes, AdapterAnswersTheGeneralQueriesAndPause)
{
    // Opens the adapter node directly and calls the general queries outside the transport-address
    // senders.
    Core::SysMod::DeviceNode node(std::string(kHbaPath), false);
    ASSERT_TRUE(node.IsOpen());
    Core::SysMod::MiniportRequest request(false);
    ASSERT_TRUE(Core::SysMod::CSMIGetControllerStatus(request, node));
    // The four bytes at offset 28, read little-endian, are expected to hold 1.
    EXPECT_EQ(simtest::GetLe(std::vector<uint8_t>(request.buffer(), request.buffer() + 64), 28, 4), 1u);
    ASSERT_TRUE(Core::SysMod::CSMIGetControllerConfig(request, node));
    EXPECT_EQ(request.buffer()[48], 55); // PCI bus of the built-in adapter

    CSMIRequest pause{};
    pause.pause = 1;
    // An empty protocol with a CSMI own id. The count of three on hba0 covers the two queries
    // above and this pause.
    EXPECT_TRUE(Core::SysMod::SendCSMICommand(address(kHbaPath, "", "CSMI:0:" + hex(sasAddress("hba0.d0"))), pause));
    EXPECT_EQ(commandCount("hba0", "csmi"), 3u);
}

TEST_F(SimulatedMachineRoutes, NvmeControllerAnswersIdentifyAndLogPage)
{
    unsigned char data[4096];
    // Filled with 0x55 so that bytes the controller leaves untouched stand out.
    std::memset(data, 0x55, sizeof(data));
    NVMERequest request{};
    request.direction = EnTransferDirection::In;
    request.command[0] = 0x06;
    request.command[40] = 1; // CNS 1: the controller
    request.dataBuffer = data;
    request.dataLength = sizeof(data);
    ASSERT_TRUE(Core::SysMod::SendNVMECommand(address(kNvmePath, "", ""), request));
    EXPECT_EQ(simtest::Text(data + 24, 40), "VELA Nevra16");

    // The request is reused and only the opcode changes. The send fails, and completion status
    // 0x001 is left in the request.
    request.command[0] = 0x7F; // no such admin command
    EXPECT_FALSE(Core::SysMod::SendNVMECommand(address(kNvmePath, "", ""), request));
    EXPECT_EQ(request.completionStatus, 0x001);
}

// An NVMe transport that fails every send. The firmware commands below get it as their transport,
// so they succeed only through the firmware miniport.
struct NoNvmeTransport : NVMEDevice {
    bool send(NVMECommand&) override { return false; }
};

TEST_F(SimulatedMachineRoutes, NvmeFirmwareThroughTheFirmwareMiniport)
{
    struct Case {
        const char* activation;
        bool committed;
        uint16_t completion;
    };
    // With reset activation the commit succeeds with status 0. With power_cycle it reports not
    // committed with status 0x110. In both cases the image is staged as version 2.00.
    const Case cases[] = {{"reset", true, 0}, {"power_cycle", false, 0x110}};
    for (const Case& c : cases) {
        UseOverlay({{"storage", {{"adapters", {{{"id", "nvme0"}, {"firmware", {{"activation", c.activation}}}}}}}}});
        std::vector<uint8_t> image = sim::storage::BuildImage("Nevra16", "2.00", std::vector<uint8_t>(300, 0xA5));
        NoNvmeTransport unused;
        // The length argument is the image size divided by four, so a 400-byte image is passed as
        // 100.
        WindowsSDK10NVMEFirmwareDownload download(address(kNvmePath, "", ""), image.data(),
                                                  static_cast<uint32_t>(image.size() / 4), 32);
        EXPECT_TRUE(download.execute(unused)) << c.activation;
        WindowsSDK10NVMEFirmwareCommit commit(address(kNvmePath, "", ""), 1, 0);
        EXPECT_EQ(commit.execute(unused), c.committed) << c.activation;
        EXPECT_EQ(commit.getCommandStatus(), c.completion) << c.activation;
        const auto firmware = storage().Find("nvme0")->FirmwareState();
        ASSERT_TRUE(firmware.staged.has_value()) << c.activation;
        EXPECT_EQ(firmware.staged->version, "2.00");
    }
}

} // namespace

namespace {

// The adapter checks the phy and port an SMP request leaves through, as its
// driver does: here the expander hangs off adapter phy 1 (a drive of the
// adapter's own takes phy 0).
TEST_F(SimulatedMachineRoutes, AdapterRefusesSmpThroughAPhyOrPortThatDoesNotReachTheExpander)
{
    // Adds drive hba0.d5 to the adapter. Per the comment above, it takes phy 0 and leaves the
    // expander on phy 1.
    UseOverlay({{"storage",
                 {{"adapters",
                   nlohmann::json::array({nlohmann::json::object(
                       {{"id", "hba0"},
                        {"drives", nlohmann::json::array({nlohmann::json::object(
                                       {{"id", "hba0.d5"}, {"model", "TOVRIN600SAS"}})})}})})}}}});
    const uint64_t expander = sasAddress("hba0.exp0");
    struct Case {
        uint8_t phy;
        uint8_t port;
        uint32_t returnCode;
    };
    // 0xFF in either byte leaves that choice open, so phy 1 with any port, or port 1 with any phy,
    // succeeds. Phy 8 is outside the eight phys 0 to 7.
    const Case cases[] = {
        {1, 1, 0},        {1, 0xFF, 0},      {0xFF, 1, 0},
        {0, 0, 0x3E9},    // a phy the expander is not behind: no connection
        {1, 0, 2003},     // the phy is not in that port
        {0xFF, 0xFF, 2005}, // neither a phy nor a port
        {8, 0xFF, 2002},  // the adapter has eight phys
        {0xFF, 8, 2006},
    };
    for (const Case& c : cases) {
        // Each case opens its own node and request, so no state carries over between cases.
        Core::SysMod::DeviceNode node(std::string(kHbaPath), false);
        ASSERT_TRUE(node.IsOpen());
        Core::SysMod::MiniportRequest request(false);
        // Layout as filled here: byte 28 is the phy, byte 29 the port, bytes 32 to 39 the
        // big-endian destination, byte 40 the request length, and bytes 44 and 45 the frame and
        // function.
        std::vector<unsigned char> buffer(2092, 0);
        buffer[28] = c.phy;
        buffer[29] = c.port;
        for (int i = 0; i < 8; ++i) buffer[32 + i] = static_cast<unsigned char>(expander >> (56 - 8 * i));
        buffer[40] = 4;    // request length
        buffer[44] = 0x40; // SMP request frame
        buffer[45] = 0x00; // REPORT GENERAL
        // Starts as all ones, a value none of the cases expects, so a code that is never written
        // fails the check.
        uint32_t returnCode = 0xFFFFFFFF;
        // The request itself must go through in every case; a refusal shows only in the return
        // code.
        ASSERT_TRUE(Core::SysMod::SendCSMIRequest(request, node, 23, buffer.data(),
                                                  static_cast<uint32_t>(buffer.size()), &returnCode));
        EXPECT_EQ(returnCode, c.returnCode) << int(c.phy) << "/" << int(c.port);
        // Byte 1072 gets the response frame type 0x41 only on success; otherwise it keeps the
        // buffer's zero fill.
        EXPECT_EQ(buffer[1072], c.returnCode == 0 ? 0x41 : 0x00) << int(c.phy) << "/" << int(c.port);
    }
}

} // namespace
