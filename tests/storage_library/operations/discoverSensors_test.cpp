// Sensor discovery: the sensor table as read from crafted replies (counts,
// short replies), the sensors and controller temperatures published from it
// (locations, the validity word, zero readings, repeated locations), the
// sensor-support switch, and the sensors of the built-in machine's
// controller.
#include "attachedDiscoveryMachine.h"

#include "storage_library/operations/discoverSensors.h"
#include "storage_library/operations/sensorData.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/modRoot.h"

#include "sim/storage/controller_model.h"

#include <vector>

namespace attached_test {
namespace {

// One table entry as the test writes it; valid is a 16-bit word stored low byte first, so 0x0100
// lands only in the second of its two bytes.
struct Entry {
    uint8_t location;
    uint32_t current;
    uint32_t highest;
    uint16_t valid;
};

// Stores v little-endian at offset at, byte k taking bits 8k to 8k+7, so 0x80000000 becomes 00 00
// 00 80; the caller must leave room for four bytes.
void Put32(std::vector<unsigned char>& b, std::size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

// Builds a full 1516-byte sensor reply: the count in bytes 0 to 3, then entry i at 12 + 47 * i
// with its reading at +4, location at +10, validity word at +13 and +14 and highest reading at
// +15. At most 32 entries are written, and 12 + 47 * 32 is exactly 1516, so the count is free to
// claim more or fewer entries than are filled.
std::vector<unsigned char> SensorReply(const std::vector<Entry>& entries, uint32_t count)
{
    std::vector<unsigned char> reply(1516, 0);
    Put32(reply, 0, count);
    for (std::size_t i = 0; i < entries.size() && i < 32; ++i) {
        const std::size_t at = 12 + 47 * i;
        Put32(reply, at + 4, entries[i].current);
        reply[at + 10] = entries[i].location;
        reply[at + 13] = static_cast<unsigned char>(entries[i].valid & 0xFF);
        reply[at + 14] = static_cast<unsigned char>(entries[i].valid >> 8);
        Put32(reply, at + 15, entries[i].highest);
    }
    return reply;
}

TEST(SensorData, CountsAreCheckedAgainstTheReply)
{
    struct Case {
        uint32_t count;
        std::size_t received;
        uint32_t kept;
    };
    // Each case gives the claimed count, the bytes that arrived and the entries expected. Counts
    // above 32 keep nothing; with 5 claimed but 12 + 47 * 2 + 10 = 116 bytes received, entries end
    // at 59, 106 and 153, so only two are whole; 3 bytes cannot even hold the count.
    const Case cases[] = {
        {3, 1516, 3}, {32, 1516, 32}, {33, 1516, 0}, {0xFFFFFFFF, 1516, 0},
        {5, 12 + 47 * 2 + 10, 2},  // only two whole entries arrived
        {5, 3, 0},
    };
    for (const Case& c : cases) {
        // All 32 entries are filled with reading 40, so the last kept entry can be checked
        // whatever the count.
        const auto reply = SensorReply(std::vector<Entry>(32, Entry{1, 40, 50, 1}), c.count);
        SensorData table{Core::DevicePtr()};
        // Only the first c.received bytes are handed to the parser, which is how a short reply is
        // made.
        table.readSensorTable(Schema::ReplyBytes(reply.data(), c.received));
        EXPECT_EQ(table.sensorCount(), c.kept) << c.count << " " << c.received;
        // The first index past the kept ones must give no entry at all.
        EXPECT_EQ(table.getSensorInfo(c.kept), nullptr);
        if (c.kept > 0) {
            ASSERT_NE(table.getSensorInfo(c.kept - 1), nullptr);
            EXPECT_EQ(table.getSensorInfo(c.kept - 1)->currentValue(), 40u);
        }
    }
}

TEST(DiscoverSensors, SensorsAndControllerTemperaturesFromTheTable)
{
    // Every entry is published as a sensor whatever its validity word; the word only decides which
    // readings feed the controller's temperatures, where a later valid entry of a location
    // overrides an earlier one and an invalid one overrides nothing.
    const std::vector<Entry> entries = {
        {0, 0, 33, 1},           // a zero reading still has its text
        {1, 55, 60, 0},          // ASIC, but not valid for the controller
        {9, 20, 21, 1},          // unknown location
        {6, 41, 44, 1},          // cache module
        {7, 30, 0x80000000, 1},  // capacitor; a large reading stays unsigned
        {1, 57, 66, 0x0100},     // ASIC again, valid: the last one wins
        {6, 99, 99, 0},          // cache again, not valid: keeps 41
    };
    const auto reply = SensorReply(entries, static_cast<uint32_t>(entries.size()));
    SensorData table{Core::DevicePtr()};
    table.readSensorTable(Schema::ReplyBytes(reply.data(), reply.size()));

    Core::DevicePtr root(new Schema::ModRoot());
    auto* controller = new Schema::ArrayController("addr", 0, 1, 2, "C");
    const Core::DevicePtr device(controller);
    root->AddDevice(device);
    Operations::DiscoverSensors operation;
    operation.publishSensors(*controller, "addr", table);

    const auto sensors = Children(device, ATTR_VALUE_TYPE_SENSOR);
    // All seven entries become sensors, repeats and invalid ones included, in table order.
    ASSERT_EQ(sensors.size(), entries.size());
    const char* const locations[] = {
        ATTR_VALUE_SENSOR_LOCATION_INLET_AMBIENT, ATTR_VALUE_SENSOR_LOCATION_ASIC,  ATTR_VALUE_SENSOR_LOCATION_UNKNOWN,
        ATTR_VALUE_SENSOR_LOCATION_CACHE,         ATTR_VALUE_SENSOR_LOCATION_CAPACITOR, ATTR_VALUE_SENSOR_LOCATION_ASIC,
        ATTR_VALUE_SENSOR_LOCATION_CACHE};
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        // Sensor ids are the entry's index in the table, as text.
        EXPECT_EQ(sensors[i]->getAttributeString(ATTR_NAME_SENSOR_ID), std::to_string(i));
        EXPECT_EQ(sensors[i]->getAttributeString(ATTR_NAME_SENSOR_LOCATION), locations[i]) << i;
        EXPECT_EQ(sensors[i]->getAttributeString(ATTR_NAME_SENSOR_CURRENT_VALUE), std::to_string(entries[i].current));
        EXPECT_EQ(sensors[i]->getAttributeString(ATTR_NAME_SENSOR_MAX_VALUE_SINCE_POWER_ON),
                  std::to_string(entries[i].highest));
    }
    EXPECT_EQ(sensors[0]->getAttributeString(ATTR_NAME_SENSOR_CURRENT_VALUE), "0");
    EXPECT_EQ(sensors[4]->getAttributeString(ATTR_NAME_SENSOR_MAX_VALUE_SINCE_POWER_ON), "2147483648");
    // 57 comes from the sixth entry, the valid ASIC one; the second, also ASIC but with validity 0
    // and reading 55, is passed over.
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_TEMPERATURE), "57");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CACHE_MODULE_TEMPERATURE), "41");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_SUPERCAP_TEMPERATURE), "30");
}

TEST(DiscoverSensors, LocationTexts)
{
    // Together with the table test, locations 0, 1, 6 and 7 have names, while 8, 9 and 0xFF fall
    // back to unknown.
    EXPECT_EQ(Operations::DiscoverSensors::sensorLocationText(7), ATTR_VALUE_SENSOR_LOCATION_CAPACITOR);
    EXPECT_EQ(Operations::DiscoverSensors::sensorLocationText(8), ATTR_VALUE_SENSOR_LOCATION_UNKNOWN);
    EXPECT_EQ(Operations::DiscoverSensors::sensorLocationText(0xFF), ATTR_VALUE_SENSOR_LOCATION_UNKNOWN);
}

using SensorDiscovery = AttachedDiscoveryMachine;

// Reaches the simulated controller with id "ctrl0" so a test can change its sensor table between
// passes; the reference dynamic_cast throws std::bad_cast if that device is of another model.
sim::storage::ControllerModel& SimController()
{
    return dynamic_cast<sim::storage::ControllerModel&>(*sim::Machine::Current().Storage().Find("ctrl0"));
}

TEST_F(SensorDiscovery, TheControllerOfTheBuiltInMachine)
{
    UseController({{"info", {{"extended_flags2", 0x20000}}}});
    DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    // Sensor checks only make sense once the support switch is confirmed on, so the test stops
    // here before them.
    ASSERT_TRUE(controller->isAttributeTrue(ATTR_NAME_BMIC_SENSOR_SUPPORTED));
    const auto sensors = Children(controller, ATTR_VALUE_TYPE_SENSOR);
    ASSERT_EQ(sensors.size(), 4u);
    // A sensor's unique id is the controller's id followed by ",Sensor:" and its index.
    EXPECT_EQ(sensors[1]->GetUniqueId(), controller->GetUniqueId() + ",Sensor:1");
    EXPECT_EQ(sensors[1]->getAttributeString(ATTR_NAME_SENSOR_LOCATION), ATTR_VALUE_SENSOR_LOCATION_ASIC);
    EXPECT_EQ(sensors[1]->getAttributeString(ATTR_NAME_SENSOR_CURRENT_VALUE), "52");
    EXPECT_EQ(sensors[1]->getAttributeString(ATTR_NAME_SENSOR_MAX_VALUE_SINCE_POWER_ON), "61");
    // The controller temperature equals the ASIC sensor's reading, 52, in the built-in table.
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_TEMPERATURE), "52");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CACHE_MODULE_TEMPERATURE), "38");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_SUPERCAP_TEMPERATURE), "30");

    // A warmer board on the next pass: the reading follows.
    SimController().Sensors()[1].current = 58;
    // A second enumeration rereads the table on the same controller object; the count staying at 4
    // shows the sensors are not duplicated.
    Enumerate();
    const auto again = Children(controller, ATTR_VALUE_TYPE_SENSOR);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[1]->getAttributeString(ATTR_NAME_SENSOR_CURRENT_VALUE), "58");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_TEMPERATURE), "58");
}

TEST_F(SensorDiscovery, AnEmptyTablePublishesNothing)
{
    // An empty table: nothing published, and the pass still succeeds.
    UseController({{"info", {{"extended_flags2", 0x20000}}}});
    // Emptying the model's list makes the controller answer with a table of no entries.
    SimController().Sensors().clear();
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    ASSERT_TRUE(controller->isAttributeTrue(ATTR_NAME_BMIC_SENSOR_SUPPORTED));
    EXPECT_TRUE(Children(controller, ATTR_VALUE_TYPE_SENSOR).empty());
    // Only one read with command 0x78 went out, and support was still reported, so the empty
    // result came from a single successful read.
    EXPECT_EQ(BmicReads(0x78), 1u);
}

} // namespace
} // namespace attached_test
