// Box sensing: the bus-parameters length probe, the box map of a controller
// or drive cage and the placement of drives, the port name of a device from
// its identify reply; and the simulated controller's bus parameters and
// special inquiry, whose inquiry data sg_inq decodes.
#include "storage_library/operations/boxSensing.h"

#include "fixtures/scopedSandbox.h"
#include "fixtures/sgTools.h"
#include "fixtures/simulatedController.h"
#include "platform/clock.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/driveCage.h"
#include "storage_library/schema/modRoot.h"
#include "tests/storage_library/commands/scriptedScsiDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScriptedBmicDevice;
using testing_support::ScriptedReply;

// This is the default reply size and also the default transfer length the probe remembers.
constexpr size_t kBusReply = 1536;

// The reply is zero-filled apart from the chosen bytes, and reportedLength is written
// little-endian at bytes 412 to 415. For example, 2048 = 0x800 gives byte 412 = 0x00 and byte 413
// = 0x08.
ScriptedReply BusReply(std::vector<std::pair<size_t, uint8_t>> bytes, uint32_t reportedLength = 0,
                       size_t size = kBusReply)
{
    ScriptedReply reply;
    reply.data.assign(size, 0);
    for (const auto& b : bytes) reply.data[b.first] = b.second;
    for (int i = 0; i < 4; ++i) reply.data[412 + i] = static_cast<uint8_t>(reportedLength >> (8 * i));
    return reply;
}

uint32_t TargetOf(const testing_support::RecordedBmicSend& send)
{
    // The target is read big-endian from CDB bytes 2 to 5, so bytes {0, 0, 0, 5} give box 5.
    return static_cast<uint32_t>(send.cdb[2]) << 24 | static_cast<uint32_t>(send.cdb[3]) << 16 |
           static_cast<uint32_t>(send.cdb[4]) << 8 | send.cdb[5];
}

Core::DevicePtr Controller()
{
    // A ModRoot retyped as an array controller is enough here, because BoxMap and DriveBelongsTo
    // decide by the device's type.
    Core::DevicePtr device(new Schema::ModRoot());
    device->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    return device;
}

TEST(BoxSensing, TheLengthProbeSendsAgainOnlyForALongerReply)
{
    struct Case {
        const char* what;
        uint32_t reported;
        size_t firstSends;
        uint32_t remembered;
    };
    // A reported length of 0 or 1536 needs only the first send. A reported 2048 makes the probe
    // send once more with 2048 and remember that value under key 0x65.
    const Case cases[] = {
        {"no length given", 0, 1, 1536},
        {"the default length", 1536, 1, 1536},
        {"a longer reply", 2048, 2, 2048},
    };
    for (const Case& c : cases) {
        ScriptedBmicDevice transport;
        // The fallback reply is 2048 bytes long, so the longer transfer in the third case can be
        // filled.
        transport.fallback = BusReply({{36, 1}}, c.reported, 2048);
        Operations::SenseBusParametersCommand first(0, 0, 0);
        ASSERT_TRUE(first.execute(transport)) << c.what;
        EXPECT_EQ(transport.sends.size(), c.firstSends) << c.what;
        EXPECT_EQ(transport.sends.back().request.transferLength, c.remembered) << c.what;
        EXPECT_EQ(transport.transferLengths[0x65], c.remembered) << c.what;
        // Later commands send once with the remembered length.
        Operations::SenseBusParametersCommand second(1, 0, 0);
        ASSERT_TRUE(second.execute(transport)) << c.what;
        EXPECT_EQ(transport.sends.size(), c.firstSends + 1) << c.what;
        EXPECT_EQ(transport.sends.back().request.transferLength, c.remembered) << c.what;
    }
    // A failed first send leaves the default remembered.
    ScriptedBmicDevice failing;
    failing.fallback = ScriptedReply::TransportError(5);
    Operations::SenseBusParametersCommand command(0, 0, 0);
    EXPECT_FALSE(command.execute(failing));
    EXPECT_EQ(failing.transferLengths[0x65], 1536u);
}

TEST(BoxSensing, BoxMapCountsPresentBoxesUpToTheIdentifyCount)
{
    // Box 0: present byte and drive 3 (16-byte map at 232); box 5: only
    // bays and drive 9; box 7: only expanders and drive 12.
    const ScriptedReply empty = BusReply({});
    // Byte 232 starts the drive bitmap, so 0x08 there is drive 3, and byte 233 covers drives 8 to
    // 15 (0x02 is drive 9, 0x10 is drive 12). A box counts as present through byte 36, through a
    // bay count at 266, or through an expander count at 267.
    const ScriptedReply box0 = BusReply({{36, 1}, {232, 0x08}});
    const ScriptedReply box5 = BusReply({{266, 4}, {233, 0x02}});
    const ScriptedReply box7 = BusReply({{267, 1}, {233, 0x10}});
    struct Case {
        const char* what;
        uint8_t boxCount;
        size_t sends;
        std::vector<int> inBoxes;
    };
    // With two boxes, boxes 0 and 5 are found and the scan stops after targets 0 to 5, six sends.
    // With four boxes only three ever answer, so all 16 targets are asked. A count of zero sends
    // nothing.
    const Case cases[] = {
        {"two boxes stop the scan at 5", 2, 6, {3, 9}},
        {"more boxes than present try all 16", 4, 16, {3, 9, 12}},
        {"no boxes ask nothing", 0, 0, {}},
    };
    for (const Case& c : cases) {
        ScriptedBmicDevice transport;
        transport.replies = {box0, empty, empty, empty, empty, box5, empty, box7};
        transport.fallback = empty;
        std::vector<unsigned char> identify(1024, 0);
        // The controller's box count is read from byte 160 of the identify data.
        identify[160] = c.boxCount;
        const Core::DevicePtr controller = Controller();
        const PhysicalDriveMap map = Operations::BoxMap(*controller, transport, identify);
        ASSERT_EQ(transport.sends.size(), c.sends) << c.what;
        // Sends go to box 0, 1, 2 and so on in order, one per box.
        for (size_t i = 0; i < transport.sends.size(); ++i) EXPECT_EQ(TargetOf(transport.sends[i]), i) << c.what;
        std::vector<int> set;
        for (int d = 0; d < 128; ++d) {
            if (map.isSet(d)) set.push_back(d);
            // DriveBelongsTo is true exactly for drives that sit in no box, meaning the controller
            // holds them directly.
            EXPECT_EQ(Operations::DriveBelongsTo(*controller, map, static_cast<uint16_t>(d)), !map.isSet(d));
        }
        EXPECT_EQ(set, c.inBoxes) << c.what;
        // Beyond the map: not in a box.
        EXPECT_TRUE(Operations::DriveBelongsTo(*controller, map, 4000)) << c.what;
    }
}

TEST(BoxSensing, ADriveCageUsesItsOwnMap)
{
    ScriptedBmicDevice transport;
    // A cage carries its own map, here holding drive 5. BoxMap returns that map without sending
    // anything, which is why the empty identify data does no harm.
    PhysicalDriveMap cageMap(transport);
    cageMap.set(5);
    Core::DevicePtr cage(new Schema::DriveCage(1, 0, "1I", cageMap));
    const PhysicalDriveMap map = Operations::BoxMap(*cage, transport, {});
    EXPECT_TRUE(transport.sends.empty());
    EXPECT_TRUE(Operations::DriveBelongsTo(*cage, map, 5));
    EXPECT_FALSE(Operations::DriveBelongsTo(*cage, map, 4));
    // Other devices never hold drives directly.
    Core::DevicePtr other = Controller();
    other->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE));
    EXPECT_FALSE(Operations::DriveBelongsTo(*other, map, 4));
}

TEST(BoxSensing, PortNameFromTheIdentifyReply)
{
    struct Case {
        const char* what;
        bool longNames;
        uint8_t activePath;
        std::string longName;   // of path 1
        std::string connector;  // at 112
        std::string expected;
    };
    const Case cases[] = {
        {"long name trimmed", true, 1, " Port 1E", "1I", "Port 1E"},
        {"blank long name", true, 1, "        ", "2I", "2I"},
        {"two blanks", true, 1, "  ", "2I", "2I"},
        {"active path beyond the table", true, 9, "Port 1E", "3I", "3I"},
        {"no long names", false, 1, "Port 1E", "1I", "1I"},
        {"unknown connector", false, 1, "", "??", ATTR_VALUE_PORT_UNKNOWN},
        {"nothing at all", false, 1, "", "", ""},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> reply(3072, 0);
        reply[1738] = c.activePath;
        // The long name of path 1 is written at byte 1959.
        for (size_t i = 0; i < c.longName.size(); ++i) reply[1951 + 8 + i] = static_cast<unsigned char>(c.longName[i]);
        for (size_t i = 0; i < c.connector.size(); ++i) reply[112 + i] = static_cast<unsigned char>(c.connector[i]);
        const Core::DevicePtr controller = Controller();
        if (c.longNames) {
            controller->setAttribute(
                Core::AttributePair(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED, "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE"));
        }
        EXPECT_EQ(Operations::PortName(*controller, reply), c.expected) << c.what;
    }
    // Connectors of paths, and a reply too short to hold them.
    std::vector<unsigned char> reply(3072, 0);
    // The connector of path n takes the two bytes at 1739 + 2n, so path 3 uses bytes 1745 and
    // 1746. Path 8 gives an empty name, and so does a reply cut to 1740 bytes.
    reply[1739 + 2 * 3] = '2';
    reply[1739 + 2 * 3 + 1] = 'E';
    EXPECT_EQ(Operations::PathConnector(reply, 3), "2E");
    EXPECT_EQ(Operations::PathConnector(reply, 8), "");
    reply.resize(1740);
    EXPECT_EQ(Operations::PathConnector(reply, 3), "");
}

class BoxSensingOnMachine : public ::testing::Test {
protected:
    static sim::storage::ControllerModel& Model() { return vela_test::SimulatedController::Model(); }
    // The dynamic_cast throws if the simulated controller is not a BMICDevice.
    BMICDevice& Transport() { return dynamic_cast<BMICDevice&>(*simulated_.controller); }

    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
    vela_test::SimulatedController simulated_;
};

TEST_F(BoxSensingOnMachine, BuiltInBoxesAnswerWithTheirDrivesAndDevices)
{
    // Box 0 (8 bays, drives 0-3 in bays 1-4) and box 1 (drive 4, its SEP 512
    // and expander 768) of the built-in controller; nothing at bus 2.
    Operations::SenseBusParametersCommand box0(0, 0, 0);
    ASSERT_TRUE(box0.execute(Transport()));
    const Schema::ReplyBytes r0 = Operations::ReceivedReply(box0);
    // The vendor is 8 space-padded bytes at offset 8, and the product is 16 bytes at offset 16.
    EXPECT_EQ(Operations::ReplyText(r0, 8, 8), "VELA    ");
    EXPECT_EQ(Operations::ReplyText(r0, 16, 16), "VCAGE8          ");
    EXPECT_EQ(r0[36], 1);
    EXPECT_EQ(r0[105], 1);
    EXPECT_EQ(r0[266], 8);
    // 0x0F marks drives 0 to 3 in box 0's bitmap, and byte 266 gives its eight bays.
    EXPECT_EQ(r0[232], 0x0F);
    EXPECT_EQ(Operations::ReplyText(r0, 214, 2), "1I");

    Operations::SenseBusParametersCommand box1(1, 0, 0);
    ASSERT_TRUE(box1.execute(Transport()));
    const Schema::ReplyBytes r1 = Operations::ReceivedReply(box1);
    EXPECT_EQ(r1[105], 2);
    EXPECT_EQ(r1[232], 0x10);
    EXPECT_EQ(r1[267], 1);
    // Device ids are 16-bit little-endian. The expander 768 sits at 373. A device count of 2 sits
    // at 324, followed by the list 512, 768 at 341.
    EXPECT_EQ(r1[373] | r1[374] << 8, 768);
    EXPECT_EQ(r1[324], 2);
    EXPECT_EQ(r1[341] | r1[342] << 8, 512);
    EXPECT_EQ(r1[343] | r1[344] << 8, 768);
    EXPECT_EQ(Operations::ReplyText(r1, 214, 2), "2I");
    // Its backplane NVRAM (I2C id 5) is not there: no bays reported.
    EXPECT_EQ(r1[266], 0);
    // Giving box 1 an NVRAM at I2C id 5 makes it report 12 bays. The entry is erased afterwards to
    // restore the built-in state.
    Model().NvramState().nvram[5] = std::vector<uint8_t>(1024, 0);
    Operations::SenseBusParametersCommand again(1, 0, 0);
    ASSERT_TRUE(again.execute(Transport()));
    EXPECT_EQ(Operations::ReceivedReply(again)[266], 12);
    Model().NvramState().nvram.erase(5);

    Operations::SenseBusParametersCommand none(2, 0, 0);
    ASSERT_TRUE(none.execute(Transport()));
    const Schema::ReplyBytes r2 = Operations::ReceivedReply(none);
    // Bus 2 reports no presence, no bays and no expanders.
    EXPECT_EQ(r2[36] | r2[266] | r2[267], 0);

    // The controller reports two boxes; drives 0 to 4 sit in them.
    std::vector<unsigned char> identify(1024, 0);
    // With two boxes reported, the map covers drives 0 to 4, while drives 5 to 7 stay in no box.
    identify[160] = 2;
    const PhysicalDriveMap map = Operations::BoxMap(*simulated_.controller, Transport(), identify);
    for (int d = 0; d < 8; ++d) EXPECT_EQ(map.isSet(d), d <= 4) << d;
}

TEST_F(BoxSensingOnMachine, SpecialInquiryCarriesTheDevicesInquiryData)
{
    // The test is skipped when sg_inq is not installed.
    SKIP_WITHOUT_TOOL("sg_inq");
    struct Case {
        uint16_t index;
        const char* vendor;
        const char* product;
        const char* type;
        const char* makerVendor;
    };
    // Index 512 is the SEP that box 1 lists.
    const Case cases[] = {
        {0, "ZV", "TOVRIN600SAS", "disk", "ZV      "},
        {2, "ATA", "TOVRIN480SATA", "disk", "ATA     "},
        {512, "VELA", "VBP12 LFF", "enclosure services device", "VELA    "},
    };
    for (const Case& c : cases) {
        Operations::SpecialInquiryCommand command(c.index);
        ASSERT_TRUE(command.execute(Transport())) << c.index;
        const Schema::ReplyBytes r = Operations::ReceivedReply(command);
        ASSERT_EQ(r.size(), 802u);
        // The reply is 802 bytes long, with standard inquiry data starting at byte 14. Byte 280
        // must repeat the peripheral device type, which is the low 5 bits of inquiry byte 0.
        EXPECT_EQ(r[280], r[14] & 0x1F) << c.index;
        EXPECT_EQ(Operations::ReplyText(r, 554, 8), c.makerVendor) << c.index;
        EXPECT_FALSE(Operations::ReplyText(r, 284, 64).empty()) << c.index;

        // The 96 inquiry bytes are written as hex to a temporary file, decoded by sg_inq --inhex,
        // and the file is removed before the checks.
        const std::string file = sgtools::TestFile(".hex");
        std::ofstream(file) << sgtools::HexBytes(r.data() + 14, 96) << "\n";
        const std::string decoded = sgtools::Run("sg_inq --inhex=" + file);
        std::remove(file.c_str());
        EXPECT_NE(decoded.find(std::string("Peripheral device type: ") + c.type), std::string::npos) << decoded;
        EXPECT_NE(decoded.find(std::string("Vendor identification: ") + c.vendor), std::string::npos) << decoded;
        EXPECT_NE(decoded.find(std::string("Product identification: ") + c.product), std::string::npos) << decoded;
    }
    // An index with no device is refused.
    Operations::SpecialInquiryCommand missing(77);
    // Index 77 names no device, so execute returns false.
    EXPECT_FALSE(missing.execute(Transport()));
}

} // namespace
