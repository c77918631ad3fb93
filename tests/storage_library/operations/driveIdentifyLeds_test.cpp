// Drive identification LEDs: the identify state read back, and blinking on
// and off per device kind, against the simulated controller; the extended
// record layout of large controllers over a scripted transport; the filter.
#include "maintenanceTree.h"

#include "sim/storage/controller_model.h"
#include "storage_library/commands/bmicCommand.h"
#include "storage_library/operations/readDeviceLEDInfo.h"
#include "storage_library/operations/writeDeviceBlink.h"
#include "storage_library/schema/driveCage.h"
#include "storage_library/schema/port.h"
#include "storage_library/schema/storageEnclosure.h"

#include <cstring>

using namespace maintenance_test;

namespace {

using Arguments = std::vector<std::pair<std::string, Core::AttributeValue>>;

// Builds its own tree: a root holding the base fixture's hba and a 128-position array controller
// with drives at positions 5 and 9. Commands sent for this controller are recorded under ctrl0,
// where the simulated controller answers them.
class DriveIdentifyLedsTest : public MaintenanceTree {
protected:
    DriveIdentifyLedsTest()
    {
        // The simulated controller has 128 drive positions.
        leds.reset(new Schema::ArrayController(Address(kControllerPath, "0", "CISS:0000000000000000"), 0, 64, 128,
                                               "PCI-0"));
        leds->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK));
        leds->setAttribute(Core::AttributePair(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_VELA_ARRAY));
        // In place of the tree's controller of the same address.
        root.reset(new Schema::ModRoot());
        root->AddDevice(leds);
        root->AddDevice(hba);
        // Each drive's address ends in 50 plus its position, 55 and 59. Its device number is the
        // position itself, which is what the identify list reports.
        for (uint16_t index : {5, 9}) {
            Core::DevicePtr d(new Schema::PhysicalDrive(
                Address(kControllerPath, "0", "CISS:00000000000000" + std::to_string(50 + index), "CISS:0000000000000000"),
                index, 0));
            d->setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER, std::to_string(index)));
            leds->AddDevice(d);
            drives.push_back(d);
        }
    }
    // Returns the simulated controller found under ctrl0, cast to its model type.
    static sim::storage::ControllerModel& Model()
    {
        return *static_cast<sim::storage::ControllerModel*>(Storage().Find("ctrl0"));
    }
    bool Identifying(uint16_t position)
    {
        // Virtual monotonic nanoseconds divided by a million give the milliseconds the model
        // compares against, so advancing the fixture clock moves the identify timer.
        return sim::storage::DriveIdentifying(Model(), position, clock.clock().MonotonicNanoseconds() / 1000000ull);
    }
    // Each call uses a new operation, so no argument from an earlier blink carries over.
    Core::OperationReturn Blink(const Core::DevicePtr& device, const Arguments& arguments)
    {
        Operations::WriteDeviceBlink operation;
        return Run(operation, device, arguments);
    }
    // Reads the identify state from the controller, with no arguments.
    Core::OperationReturn Info()
    {
        Operations::ReadDeviceLEDInfo operation;
        return Run(operation, leds, {});
    }

    Core::DevicePtr leds;
    std::vector<Core::DevicePtr> drives; // positions 5 and 9
};

TEST_F(DriveIdentifyLedsTest, NothingIdentifyingReportsDurationAndCountOnly)
{
    const Core::OperationReturn result = Info();
    EXPECT_TRUE(result.isSuccess());
    // With nothing blinking, only the duration and the count appear, both 0.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_IDENTIFY_ORIGINAL_DURATION), "0");
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_NUM_DEVICES_IDENTIFYING), "0");
    EXPECT_FALSE(result.hasAttribute(ATTR_NAME_IDENTIFY_ELAPSED_DURATION));
    EXPECT_FALSE(result.hasAttribute(ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS));
    // Every read reaches the controller.
    const size_t before = Commands("ctrl0").size();
    Info();
    EXPECT_EQ(Commands("ctrl0").size(), before + 1);
    // Byte 6 of this read is 0x17, the same value the scripted transport below answers with the
    // record.
    EXPECT_EQ(Commands("ctrl0").back().bytes[6], 0x17);
}

TEST_F(DriveIdentifyLedsTest, BlinkOnADriveRunsForItsIntervalAndStops)
{
    Core::OperationReturn result = Blink(drives[0], {{ATTR_NAME_BLINK_INTERVAL, "30"}});
    ASSERT_TRUE(result.isSuccess());
    const auto commands = Commands("ctrl0");
    ASSERT_GE(commands.size(), 2u);
    // A blink reads first and then writes. The second-last command carries 0x17 at byte 6; the
    // last one is 512 bytes long and carries 0x27 at byte 0 and 0x16 at byte 6.
    EXPECT_EQ(commands[commands.size() - 2].bytes[6], 0x17);
    EXPECT_EQ(commands.back().bytes[0], 0x27);
    EXPECT_EQ(commands.back().bytes[6], 0x16);
    EXPECT_EQ(commands.back().length, 512u);
    // Only the chosen position is identifying.
    EXPECT_TRUE(Identifying(5));
    EXPECT_FALSE(Identifying(9));

    // Advances virtual time by twelve seconds.
    clock.clock().Advance(12000000000ull);
    result = Info();
    // An interval of 30 reports 301, ten per second plus one, and 12 s elapsed reports 120.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_IDENTIFY_ORIGINAL_DURATION), "301");
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_IDENTIFY_ELAPSED_DURATION), "120");
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_NUM_DEVICES_IDENTIFYING), "1");
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS), "5");

    // Eighteen more seconds bring the total to the 30-second interval, and the identification has
    // ended.
    clock.clock().Advance(18000000000ull);
    EXPECT_FALSE(Identifying(5));
    EXPECT_EQ(Info().getAttributeString(ATTR_NAME_NUM_DEVICES_IDENTIFYING), "0");
}

TEST_F(DriveIdentifyLedsTest, ConcatenateAddsAndTakesDrivesOut)
{
    // The first blink uses interval 600; the concatenated one for drive 9 uses 60.
    ASSERT_TRUE(Blink(drives[0], {{ATTR_NAME_BLINK_INTERVAL, "600"}}).isSuccess());
    ASSERT_TRUE(Blink(drives[1], {{ATTR_NAME_BLINK_INTERVAL, "60"}, {ATTR_NAME_CONCATENATE, ATTR_VALUE_CONCATENATE_TRUE}})
                    .isSuccess());
    Core::OperationReturn info = Info();
    // The reported duration is the last request's, 60 giving 601, while the earlier 600-second
    // drive stays in the list.
    EXPECT_EQ(info.getAttributeString(ATTR_NAME_IDENTIFY_ORIGINAL_DURATION), "601");
    EXPECT_EQ(info.getAttributeString(ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS), "5,9");

    // Interval 0 with concatenate takes one drive out; the duration stays.
    clock.clock().Advance(5000000000ull);
    ASSERT_TRUE(Blink(drives[0], {{ATTR_NAME_BLINK_INTERVAL, "0"}, {ATTR_NAME_CONCATENATE, ATTR_VALUE_CONCATENATE_TRUE}})
                    .isSuccess());
    info = Info();
    EXPECT_EQ(info.getAttributeString(ATTR_NAME_IDENTIFY_ORIGINAL_DURATION), "601");
    EXPECT_EQ(info.getAttributeString(ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS), "9");
    // Position 5 stops at once while position 9 goes on.
    EXPECT_FALSE(Identifying(5));
    EXPECT_TRUE(Identifying(9));

    // Without concatenate (any other text counts as off) the identification
    // is replaced; interval 0 stops it.
    ASSERT_TRUE(Blink(drives[0], {{ATTR_NAME_BLINK_INTERVAL, "0"}, {ATTR_NAME_CONCATENATE, "attr_value_concatenate_true"}})
                    .isSuccess());
    info = Info();
    // Interval 0 without concatenate reports 1 and clears every position.
    EXPECT_EQ(info.getAttributeString(ATTR_NAME_IDENTIFY_ORIGINAL_DURATION), "1");
    EXPECT_EQ(info.getAttributeString(ATTR_NAME_NUM_DEVICES_IDENTIFYING), "0");
    EXPECT_FALSE(Identifying(9));
}

TEST_F(DriveIdentifyLedsTest, IntervalIsParsedAndCheckedBeforeAnythingIsSent)
{
    // The interval is read as a leading number: blanks and a plus sign are skipped and trailing
    // letters ignored. So " +45abc" gives 45 and a duration of 451, and "abc" gives 0 and 1.
    // Values up to 86400 are accepted. Anything above that, negative or overflowing is refused as
    // an invalid argument before any command is sent.
    struct Case {
        const char* text;
        const char* status;
        const char* duration; // "": nothing sent
    };
    const Case cases[] = {
        {" +45abc", ATTR_VALUE_STATUS_SUCCESS, "451"},
        {"abc", ATTR_VALUE_STATUS_SUCCESS, "1"},
        {"86400", ATTR_VALUE_STATUS_SUCCESS, "864001"},
        {"86401", ATTR_VALUE_STATUS_ARGUMENT_INVALID, ""},
        {"-3", ATTR_VALUE_STATUS_ARGUMENT_INVALID, ""},
        {"99999999999999999999999", ATTR_VALUE_STATUS_ARGUMENT_INVALID, ""},
    };
    for (const Case& c : cases) {
        const size_t before = Commands("ctrl0").size();
        const Core::OperationReturn result = Blink(drives[0], {{ATTR_NAME_BLINK_INTERVAL, c.text}});
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.text;
        // An empty expected duration marks a refusal: no command is sent and the argument is
        // named.
        if (std::string(c.duration).empty()) {
            EXPECT_EQ(Commands("ctrl0").size(), before) << c.text;
            EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), ATTR_NAME_BLINK_INTERVAL) << c.text;
        } else {
            // Accepted cases are checked through the duration the controller then reports.
            EXPECT_EQ(Info().getAttributeString(ATTR_NAME_IDENTIFY_ORIGINAL_DURATION), c.duration) << c.text;
        }
    }
}

TEST_F(DriveIdentifyLedsTest, DriveBeyondTheControllersPositionsIsRefused)
{
    // Position 200 lies past the controller's 128, so the blink fails without sending a command.
    Core::DevicePtr far(new Schema::PhysicalDrive(
        Address(kControllerPath, "0", "CISS:0000000000000999", "CISS:0000000000000000"), 200, 0));
    leds->AddDevice(far);
    const size_t before = Commands("ctrl0").size();
    EXPECT_EQ(Blink(far, {{ATTR_NAME_BLINK_INTERVAL, "30"}}).getAttributeString(ATTR_NAME_STATUS),
              ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(Commands("ctrl0").size(), before);
}

TEST_F(DriveIdentifyLedsTest, ControllerCageAndEnclosureSelectTheirDrives)
{
    // The controller: its drives, and position 0 for the SAS family.
    leds->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_SAS));
    ASSERT_TRUE(Blink(leds, {{ATTR_NAME_BLINK_INTERVAL, "10"}}).isSuccess());
    // Position 0 joins 5 and 9 because of the SAS family.
    EXPECT_EQ(Info().getAttributeString(ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS), "0,5,9");

    // A cage in an enclosure: the bays of its map, whatever the port modes
    // on a controller without mixed mode.
    Core::DevicePtr enclosure(new Schema::StorageEnclosure(2, "SERIAL", "box2"));
    leds->AddDevice(enclosure);
    // The bay map is sized from the controller, and positions 3 and 9 are set in it.
    PhysicalDriveMap bays(dynamic_cast<BMICDevice&>(*leds));
    bays.set(3);
    bays.set(9);
    Core::DevicePtr cage(new Schema::DriveCage(0, 2, "1I", bays));
    enclosure->AddDevice(cage);
    // Without concatenate the cage's blink replaces the controller's, leaving only its bays 3 and
    // 9.
    ASSERT_TRUE(Blink(cage, {{ATTR_NAME_BLINK_INTERVAL, "10"}}).isSuccess());
    EXPECT_EQ(Info().getAttributeString(ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS), "3,9");
    // Interval 0 with concatenate on the enclosure takes out the drives of its cage, leaving none.
    ASSERT_TRUE(Blink(enclosure, {{ATTR_NAME_BLINK_INTERVAL, "0"}, {ATTR_NAME_CONCATENATE, ATTR_VALUE_CONCATENATE_TRUE}})
                    .isSuccess());
    EXPECT_EQ(Info().getAttributeString(ATTR_NAME_NUM_DEVICES_IDENTIFYING), "0");
}

TEST_F(DriveIdentifyLedsTest, MixedModeLeavesDrivesOnHbaPortsOut)
{
    leds->setAttribute(Core::AttributePair(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, "ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE"));
    // Test drives stand in for ports here; only their type and port mode attributes make them
    // ports.
    Core::DevicePtr hbaPort(new TestTree::TestDrive(40));
    hbaPort->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PORT));
    hbaPort->setAttribute(Core::AttributePair(ATTR_NAME_PORT_MODE, ATTR_VALUE_PORT_MODE_HBA));
    Core::DevicePtr arrayPort(new TestTree::TestDrive(41));
    arrayPort->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PORT));
    arrayPort->setAttribute(Core::AttributePair(ATTR_NAME_PORT_MODE, ATTR_VALUE_PORT_MODE_VELAARRAY));
    leds->AddDevice(hbaPort);
    leds->AddDevice(arrayPort);
    // Links a drive to a port through a port-device association held by the drive.
    const auto link = [](const Core::DevicePtr& device, const Core::DevicePtr& port) {
        Common::shared_ptr<Core::DeviceAssociation> association(new Core::DeviceAssociation(ASSOCIATION_PORT_DEVICE));
        association->AddDevice(port);
        device->AddAssociation(association);
    };
    link(drives[0], hbaPort);
    link(drives[1], arrayPort);

    Operations::WriteDeviceBlink operation;
    // Drive 5, on the HBA-mode port, is refused with the reason and comment below; drive 9, on the
    // array port, passes.
    const Core::FilterReturn refused = operation.getFilter()->filter(drives[0]);
    EXPECT_EQ(refused.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), ATTR_VALUE_UNAVAILABLE_REASON_PORT_IN_HBA_MODE);
    EXPECT_EQ(refused.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT), "Device is connected to HBA mode port");
    EXPECT_TRUE(operation.getFilter()->filter(drives[1]).isAvailable());

    PhysicalDriveMap source(dynamic_cast<BMICDevice&>(*leds));
    source.set(5);
    source.set(9);
    source.set(11); // no drive there: kept
    PhysicalDriveMap target(dynamic_cast<BMICDevice&>(*leds));
    // Copies the source selection into the target, minus any position whose drive sits on an
    // HBA-mode port. Position 11 has no drive and stays.
    Operations::WriteDeviceBlink::selectBlinkableDrives(leds, source, target);
    EXPECT_FALSE(target.isSet(5));
    EXPECT_TRUE(target.isSet(9));
    EXPECT_TRUE(target.isSet(11));
    // A blink on the controller selects the same way, so only position 9 identifies.
    ASSERT_TRUE(Blink(leds, {{ATTR_NAME_BLINK_INTERVAL, "10"}}).isSuccess());
    EXPECT_EQ(Info().getAttributeString(ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS), "9");

    // With HBA-mode LED support every drive may blink.
    leds->setAttribute(Core::AttributePair(ATTR_NAME_HBA_MODE_LED_SUPPORT, "ATTR_VALUE_HBA_MODE_LED_SUPPORT_TRUE"));
    leds->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA));
    // Drive 5 passes only once both of these controller attributes are set.
    EXPECT_TRUE(operation.getFilter()->filter(drives[0]).isAvailable());
}

TEST_F(DriveIdentifyLedsTest, FilterNamesWhyADeviceCannotBlink)
{
    struct Case {
        const char* name;
        const char* attribute;
        const char* value;
        const char* reason;
    };
    // An empty reason means the filter accepts. Each case sets at most one attribute on a new
    // array controller under a new root. Mixed mode with no array-mode ports gives the
    // all-ports-in-HBA-mode reason. A pending activation passes just as no activation does, while
    // a running one is refused.
    const Case cases[] = {
        {"array controller", nullptr, nullptr, ""},
        {"other adapter type", ATTR_NAME_ADAPTER_TYPE, "ATTR_VALUE_ADAPTER_TYPE_OTHER",
         ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE},
        {"HBA mode", ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA,
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_HBA_MODE},
        {"pending HBA mode", ATTR_NAME_PENDING_CONTROLLER_MODE, ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA,
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_PENDING_HBA_MODE},
        {"mixed mode without array ports", ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, "ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE",
         ATTR_VALUE_UNAVAILABLE_REASON_ALL_PORTS_IN_HBA_MODE},
        {"activation running", ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_FLUSHING,
         ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
        {"activation pending", ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, ""},
    };
    for (const Case& c : cases) {
        Core::DevicePtr target(new Schema::ArrayController(Address(kControllerPath, "0", "CISS:0000000000000000"), 0,
                                                           64, 128, "PCI-0"));
        target->setAttribute(Core::AttributePair(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_VELA_ARRAY));
        if (c.attribute) target->setAttribute(Core::AttributePair(c.attribute, c.value));
        Core::DevicePtr tree(new Schema::ModRoot());
        tree->AddDevice(target);
        Operations::WriteDeviceBlink operation;
        const Core::FilterReturn verdict = operation.getFilter()->filter(target);
        EXPECT_EQ(verdict.isAvailable(), std::string(c.reason).empty()) << c.name;
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason) << c.name;
    }
    Operations::WriteDeviceBlink operation;
    // sep from the base tree is refused with a comment naming the missing parent controller.
    const Core::FilterReturn orphan = operation.getFilter()->filter(sep);
    EXPECT_EQ(orphan.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT), "Parent controller not found - probably an HBA.");
}

// A controller of 256 drive positions whose maintenance record keeps the
// identify map at 1024 of a 1280-byte record.
class LargeController : public BMICDevice {
public:
    // The record's 16-bit fields are stored low byte first, so 0x00 then 0x04 is 1024 and 0x00
    // then 0x05 is 1280.
    LargeController() : record(1280, 0)
    {
        record[264] = 0x00;
        record[265] = 0x04; // map at 1024
        record[268] = 0x00;
        record[269] = 0x05; // 1280 bytes
        record[1024 + 17] = 2; // a byte other than 1 counts too
    }
    uint16_t getMaxLogicalDrives() override { return 64; }
    uint16_t getMaxPhysicalDrives() override { return 256; }
    // Logs each opcode with its requested length. Opcode 0x17 is answered with as much of the
    // record as fits, and the length actually copied is reported back. Any other opcode's data is
    // kept as the written record, and every send succeeds.
    bool send(BmicCommand& command) override
    {
        auto& request = command.getRequest();
        sends.push_back({request.opcode, request.transferLength});
        if (request.opcode == 0x17) {
            const uint32_t n = std::min<uint32_t>(request.transferLength, static_cast<uint32_t>(record.size()));
            std::memcpy(request.dataBuffer, record.data(), n);
            request.transferLength = n;
        } else {
            const uint8_t* data = static_cast<const uint8_t*>(request.dataBuffer);
            written.assign(data, data + request.transferLength);
        }
        return true;
    }
    // An opcode never set reads as 0, since the map's operator[] inserts it.
    uint32_t getTransferLength(uint8_t opcode) override { return lengths[opcode]; }
    void setTransferLength(uint8_t opcode, uint32_t length) override { lengths[opcode] = length; }

    // record answers the reads, written holds the last data sent, sends logs every request, and
    // lengths keeps the transfer length per opcode.
    std::vector<uint8_t> record;
    std::vector<uint8_t> written;
    std::vector<std::pair<uint8_t, uint32_t>> sends;
    std::map<uint8_t, uint32_t> lengths;
};

TEST(DriveIdentifyExtendedLayoutTest, LargeControllersKeepTheMapAtTheStoredPosition)
{
    LargeController transport;
    Common::copy_ptr<_MAINTENANCE_OPERATION> record;
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // Sensing should succeed on this record and fill record, which the identify map below reads.
    ASSERT_TRUE(Operations::senseMaintenanceRecord(transport, record, result));
    // The first read probes with 512 bytes and reads again with the length
    // the record reports.
    ASSERT_EQ(transport.sends.size(), 2u);
    EXPECT_EQ(transport.sends[0].second, 512u);
    EXPECT_EQ(transport.sends[1].second, 1280u);
    // The map reads 256 entries from offset 1024 of the 1280-byte record. Entry 17 holds 2 and
    // counts as set.
    const IdentifyMap map(transport, record, record.byteSize());
    EXPECT_TRUE(map.loaded());
    EXPECT_EQ(map.entryCount(), 256u);
    EXPECT_TRUE(map.isEntrySet(17));

    Operations::WriteDeviceBlink operation;
    operation.addArgument(ATTR_NAME_BLINK_INTERVAL, "30");
    operation.addArgument(ATTR_NAME_CONCATENATE, ATTR_VALUE_CONCATENATE_TRUE);
    PhysicalDriveMap selection(transport);
    // 256 positions take 32 bytes, one bit each.
    ASSERT_EQ(selection.length(), 32u);
    selection.set(200);
    transport.record[8 + 3] = 1; // a stray byte in the direct area
    // The blink reads the record again, marks position 200 and, with concatenate on, keeps 17.
    ASSERT_TRUE(operation.applyDeviceBlink(transport, selection).isSuccess());
    ASSERT_EQ(transport.written.size(), 1280u);
    // The duration 301, which is 0x012D, is written low byte first at the record's start.
    EXPECT_EQ(transport.written[0], 0x2D); // 301
    EXPECT_EQ(transport.written[1], 0x01);
    EXPECT_EQ(transport.written[1024 + 17], 2);
    EXPECT_EQ(transport.written[1024 + 200], 1);
    EXPECT_EQ(transport.written[8 + 3], 0); // the direct area is cleared

    // A record that gives the extended map no position is not edited.
    transport.record[265] = 0;
    transport.written.clear();
    // A map position of 0 makes the blink fail with nothing written.
    EXPECT_EQ(operation.applyDeviceBlink(transport, selection).getAttributeString(ATTR_NAME_STATUS),
              ATTR_VALUE_STATUS_FAILURE);
    EXPECT_TRUE(transport.written.empty());
}

} // namespace
