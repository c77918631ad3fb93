// Tape drive discovery: a tape behind the simulated controller appears with
// its inquiry identity, location and status; the accepted device types, the
// cage's bays by drives per port and the boot-mode rule as tables.
#include "attachedDiscoveryMachine.h"

#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/discoverTapeDrive.h"
#include "storage_library/schema/driveCage.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/tapeDrive.h"
#include "fixtures/sgTools.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

namespace attached_test {
namespace {

using PhysicalDriveMapBits = std::set<uint64_t>;

using TapeDriveDiscovery = AttachedDiscoveryMachine;

TEST_F(TapeDriveDiscovery, ATapeBehindTheControllerWithItsIdentity)
{
    // A controller model with one tape, "ctrl0.t0", given without a box, so it is found as a
    // direct child of the controller.
    UseController({{"tapes", {{{"id", "ctrl0.t0"}}}}});
    const DevicePtr controller = Controller(Enumerate());
    const auto tapes = Children(controller, ATTR_VALUE_TYPE_TAPE_DRIVE);
    ASSERT_EQ(tapes.size(), 1u);
    const DevicePtr& tape = tapes[0];
    // The tape gets device number 256, which also ends its unique id after ",TD:".
    EXPECT_EQ(tape->getAttributeString(ATTR_NAME_DEVICE_NUMBER), "256");
    EXPECT_EQ(tape->GetUniqueId(), controller->GetUniqueId() + ",TD:256");
    EXPECT_EQ(tape->getAttributeString(ATTR_NAME_VENDOR_ID), "VELA    ");
    EXPECT_EQ(tape->getAttributeString(ATTR_NAME_PRODUCT_ID), "Tamrik 8-SCSI   ");
    EXPECT_EQ(tape->getAttributeString(ATTR_NAME_ZAVE_MODE), ATTR_VALUE_ZAVE_MODE_NOT_SUPPORTED);
    EXPECT_EQ(tape->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
    // Only the WWID's length is fixed here: 16 characters.
    EXPECT_EQ(tape->getAttributeString(ATTR_NAME_WWID).size(), 16u);
    EXPECT_TRUE(tape->hasAttribute(ATTR_NAME_BOX));
    // A second pass keeps the object.
    Enumerate();
    // Comparing raw pointers shows the second pass reuses the existing tape object rather than
    // making a new one.
    EXPECT_EQ(Children(controller, ATTR_VALUE_TYPE_TAPE_DRIVE).front().get(), tape.get());
}

TEST_F(TapeDriveDiscovery, PathsOfATapeInABoxWithAFailedPath)
{
    // One box reachable over two paths, 1I to box 1 and 2I to box 3, the second failed and the
    // first active, with the tape in bay 6.
    Use({{"storage",
          {{"adapters",
            {{{"id", "ctrl0"},
              // Bit 17 of the identify flags: multiple paths supported.
              {"info", {{"identify_flags", 0x00520000}}},
              {"boxes",
               {{{"id", "ctrl0.box1"},
                 {"paths", {{{"port", "1I"}, {"box", 1}}, {{"port", "2I"}, {"box", 3}, {"failed", true}}}},
                 {"active_path", 0},
                 {"tapes", {{{"id", "ctrl0.t0"}, {"bay", 6}}}}}}}}}}}}});
    const DevicePtr controller = Controller(Enumerate());
    const auto tapes = Below(controller, ATTR_VALUE_TYPE_TAPE_DRIVE);
    ASSERT_EQ(tapes.size(), 1u);
    const DevicePtr& tape = tapes[0];
    EXPECT_EQ(tape->getAttributeString(ATTR_NAME_BAY), "6");
    // One failed path is enough for the tape's overall multi-domain status to read path failure.
    EXPECT_EQ(tape->getAttributeString(ATTR_NAME_MULTI_DOMAIN_STATUS), ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE);
    // Paths are only expected once the controller reports multi-path support, so the test stops
    // here if the identify flags did not take.
    ASSERT_TRUE(controller->attributeEquals(ATTR_NAME_MULTI_PATH_SUPPORTED, ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE));
    const auto paths = tape->getAttribute(ATTR_NAME_MULTI_DOMAIN_PATHS).toAttributeList();
    ASSERT_EQ(paths.size(), 2u);
    // Expected values per path in the model's order: the active, healthy path first.
    const char* const status[] = {ATTR_VALUE_MULTI_DOMAIN_STATUS_OK, ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE};
    const char* const active[] = {ATTR_VALUE_IS_PATH_ACTIVE_TRUE, ATTR_VALUE_IS_PATH_ACTIVE_FALSE};
    const char* const port[] = {"1I", "2I"};
    const char* const box[] = {"1", "3"};
    size_t i = 0;
    for (auto it = paths.begin(); it != paths.end(); ++it, ++i) {
        auto path = it->toAttributeMap();
        EXPECT_EQ(path[ATTR_NAME_MULTI_DOMAIN_STATUS].toString(), status[i]);
        EXPECT_EQ(path[ATTR_NAME_IS_PATH_ACTIVE].toString(), active[i]);
        EXPECT_EQ(path[ATTR_NAME_PORT].toString(), port[i]);
        EXPECT_EQ(path[ATTR_NAME_BOX].toString(), box[i]);
        // Each path entry repeats the tape's bay.
        EXPECT_EQ(path[ATTR_NAME_BAY].toString(), "6");
    }
}

TEST_F(TapeDriveDiscovery, TheTapesInquiryDataDecodesAsATape)
{
    // Skipped when sg_inq is not installed, since the check decodes the bytes with it.
    SKIP_WITHOUT_TOOL("sg_inq");
    UseController({{"tapes", {{{"id", "ctrl0.t0"}}}}});
    const DevicePtr controller = Controller(Enumerate());
    Operations::SpecialInquiryCommand command(256);
    ASSERT_TRUE(command.execute(dynamic_cast<Schema::ArrayController&>(*controller)));
    const Schema::ReplyBytes r = Operations::ReceivedReply(command);
    // Only the low seven bits of the device-type byte are tested; the top bit is masked off with
    // 0x7F.
    ASSERT_TRUE(Operations::IsTapeDeviceType(r[Operations::SpecialInquiryField::DEVICE_TYPE] & 0x7F));
    const std::string file = sgtools::TestFile(".hex");
    // The 96 bytes of inquiry data in the special inquiry reply are written as hex so sg_inq can
    // decode them from a file.
    std::ofstream(file) << sgtools::HexBytes(r.data() + Operations::SpecialInquiryField::INQUIRY_DATA, 96) << "\n";
    const std::string decoded = sgtools::Run("sg_inq --inhex=" + file);
    // The file is removed before the checks, which are EXPECTs and so would not end the test early
    // anyway.
    std::remove(file.c_str());
    EXPECT_NE(decoded.find("Peripheral device type: tape"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("Vendor identification: VELA"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("Product identification: Tamrik 8-SCSI"), std::string::npos) << decoded;
}

TEST(TapeDriveRules, AcceptedDeviceTypes)
{
    // Every type below 0x20 is checked, so a newly accepted type fails this test until it is
    // listed here.
    for (uint8_t type = 0; type < 0x20; ++type) {
        EXPECT_EQ(Operations::IsTapeDeviceType(type), type == 1 || type == 4 || type == 7) << int(type);
    }
}

TEST(TapeDriveRules, CageBaysFromDrivesPerPort)
{
    struct Case {
        uint8_t bus;
        uint8_t box;
        uint8_t drivesPerPort;
        uint64_t first;
    };
    // Byte 53 of the identify reply carries the drives per port; for bus 2, box 1 and 32 drives
    // per port the 16 expected bays are 80 to 95.
    const Case cases[] = {{2, 1, 32, 80}, {3, 7, 128, 240}, {0, 0, 16, 0}};
    // A transport that reports 64 logical and 256 physical drives and fails every send, so the map
    // has to come from the cage and the identify bytes.
    struct Transport : BMICDevice {
        uint16_t getMaxLogicalDrives() override { return 64; }
        uint16_t getMaxPhysicalDrives() override { return 256; }
        bool send(BmicCommand&) override { return false; }
        uint32_t getTransferLength(uint8_t) override { return 0; }
        void setTransferLength(uint8_t, uint32_t) override {}
    } transport;
    for (const Case& c : cases) {
        std::array<uint8_t, 1024> identify{};
        identify[53] = c.drivesPerPort;
        Schema::DriveCage cage(c.bus, c.box, "1I", PhysicalDriveMap());
        PhysicalDriveMapBits expected;
        // Each case expects exactly 16 consecutive bays starting at first.
        for (uint64_t bay = 0; bay < 16; ++bay) expected.insert(c.first + bay);
        EXPECT_EQ(Bits(Operations::TapeCageBoxMap(cage, transport, Schema::ReplyBytes(identify))), expected);
    }
    // No drives per port: the cage's own map.
    PhysicalDriveMap own;
    own.set(9);
    Schema::DriveCage cage(1, 0, "2I", own);
    std::array<uint8_t, 1024> identify{};
    // With byte 53 zero the cage's own map, holding only bay 9, comes back unchanged.
    EXPECT_EQ(Bits(Operations::TapeCageBoxMap(cage, transport, Schema::ReplyBytes(identify))), PhysicalDriveMapBits{9});
}

TEST(TapeDriveRules, BootModeFromVendorMarkAndReportedType)
{
    struct Case {
        const char* vendor;  // 8 bytes
        const char* mark;    // 3 bytes
        uint8_t reported;
        const char* mode;
    };
    // Vendor, mark and reported type are checked together: the vendor must match byte for byte, so
    // "ZV" padded with zeros instead of spaces is not supported, and neither is a mark other than
    // "DR-". Of the first two vendors, one gives enabled with type 5 and the other disabled with
    // type 1.
    const Case cases[] = {
        {"ZV      ", "DR-", 5, ATTR_VALUE_ZAVE_MODE_SUPPORTED_ENABLED},
        {"MORVEK  ", "DR-", 1, ATTR_VALUE_ZAVE_MODE_SUPPORTED_DISABLED},
        {"ZV\0\0\0\0\0\0", "DR-", 5, ATTR_VALUE_ZAVE_MODE_NOT_SUPPORTED},
        {"ZV      ", "DX-", 5, ATTR_VALUE_ZAVE_MODE_NOT_SUPPORTED},
        {"VELA    ", "DR-", 5, ATTR_VALUE_ZAVE_MODE_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        // The reply stays zero except for the vendor, the three mark bytes and the first byte of
        // the inquiry data.
        std::array<uint8_t, 802> inquiry{};
        std::memcpy(&inquiry[Operations::SpecialInquiryField::VENDOR_ID], c.vendor, 8);
        std::memcpy(&inquiry[Operations::SpecialInquiryField::VENDOR_SPECIFIC], c.mark, 3);
        inquiry[Operations::SpecialInquiryField::INQUIRY_DATA] = c.reported;
        EXPECT_EQ(Operations::ZaveMode(Schema::ReplyBytes(inquiry)), c.mode) << c.vendor;
    }
}

} // namespace
} // namespace attached_test
