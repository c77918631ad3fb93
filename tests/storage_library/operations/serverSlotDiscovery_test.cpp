// The server and its slots from the firmware's SMBIOS table: the walk over
// hand-built tables (malformed ones included), the server's identity
// attributes, and both discoveries against the simulated machine.
#include "platform/clock.h"
#include "sim/machine.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/operations/discoverServer.h"
#include "storage_library/operations/discoverSlot.h"
#include "storage_library/operations/serverSMBIOSInfoPublisher.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/server.h"
#include "storage_library/schema/slot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// One structure: a formatted area of `length` bytes with the given bytes
// set, then its strings, each NUL-terminated, and the set's closing NUL
// (two NULs for an empty set).
Bytes structure(uint8_t type, uint8_t length, const std::map<std::size_t, uint8_t>& fields,
                const std::vector<std::string>& strings = {})
{
    Bytes out(length, 0);
    out[0] = type;
    out[1] = length;
    // at() throws std::out_of_range for any offset at or past `length`, so a field outside the
    // formatted area fails the test instead of silently growing the record.
    for (const auto& [offset, value] : fields) out.at(offset) = value;
    for (const std::string& text : strings) {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    // With no strings this NUL comes first and the push below adds the second, giving the double
    // NUL of an empty set; with strings, the last terminator plus the push below make the pair.
    if (strings.empty()) out.push_back(0);
    out.push_back(0);
    return out;
}

Bytes slot(const std::string& designation)
{
    // A type 9 record with a 0x11-byte formatted area whose byte 0x04 selects string 1, so
    // slot("A") is 17 formatted bytes, then 'A', NUL, NUL: 20 bytes in all.
    return structure(9, 0x11, {{0x04, 1}, {0x07, 4}}, {designation});
}

Bytes table(const std::vector<Bytes>& structures)
{
    // Eight header bytes come before the first structure; a seven-byte buffer with the same
    // leading bytes is not taken as a table, as the end of the walk test checks.
    Bytes out = {0, 3, 2, 0, 0, 0, 0, 0};
    for (const Bytes& s : structures) out.insert(out.end(), s.begin(), s.end());
    return out;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The designations of the slot records the walk finds, in order.
std::vector<std::string> slotDesignations(const ServerSMBIOSInfoPublisher& publisher)
{
    std::vector<std::string> found;
    // An empty cursor starts the walk at the first structure; each call that finds a record moves
    // the cursor past it, and the loop ends at the first empty result.
    std::optional<std::size_t> cursor;
    while (const auto record = publisher.findStructure(9, cursor)) {
        // The string index is read from byte 0x04; index 0 or an index past the record's strings
        // gives "" rather than ending the walk.
        found.push_back(publisher.stringField(*record, 0x04));
    }
    return found;
}

std::vector<Core::DevicePtr> children(Core::Device& device)
{
    return std::vector<Core::DevicePtr>(device.ChildrenBegin(), device.ChildrenEnd());
}

TEST(ServerSMBIOSInfoPublisher, TheWalkStopsAtWhatDoesNotFitTheTable)
{
    struct Case {
        const char* name;
        Bytes raw;
        std::vector<std::string> designations;
    };
    // Each malformed record is placed after a good slot "A", so only "A" is expected: the walk
    // stops at a record whose claimed 0x40 bytes overrun the buffer, at a two-byte header, or at
    // strings with no closing NUL. A length of 2 is below the four-byte header and stops the walk
    // even though the later slot "C" is well formed. A five-byte record followed by one NUL is
    // accepted as having no strings, so the walk goes on to "B".
    const Case cases[] = {
        {"well formed", table({slot("A"), slot("B")}), {"A", "B"}},
        {"formatted area past the end", concat(table({slot("A")}), Bytes{9, 0x40, 0, 0, 1, 0, 0, 0}), {"A"}},
        {"header cut short", concat(table({slot("A")}), Bytes{9, 0x11}), {"A"}},
        {"string set without its end", concat(table({slot("A")}), Bytes{9, 0x11, 0, 0, 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'B'}),
         {"A"}},
        {"string set without its closing NUL", concat(table({slot("A")}), Bytes{9, 0x05, 0, 0, 1, 'B', 0}), {"A"}},
        {"formatted length below the header", table({slot("A"), Bytes{9, 2, 0, 0, 0, 0}, slot("C")}), {"A"}},
        {"index beyond the string set", table({structure(9, 0x11, {{0x04, 3}}, {"only"})}), {""}},
        {"index 0", table({structure(9, 0x11, {{0x04, 0}}, {"unused"})}), {""}},
        {"single NUL closes an empty set", table({Bytes{9, 0x05, 0, 0, 0, 0}, slot("B")}), {"", "B"}},
        {"header only", table({}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerSMBIOSInfoPublisher publisher(c.raw);
        // Malformed records do not make the table unusable; they only end the walk where they
        // start.
        EXPECT_TRUE(publisher.hasTable());
        EXPECT_EQ(slotDesignations(publisher), c.designations);
    }
    EXPECT_FALSE(ServerSMBIOSInfoPublisher(Bytes{0, 3, 2, 0, 0, 0, 0}).hasTable());
}

TEST(ServerSMBIOSInfoPublisher, FieldsBeyondAShortRecordAreAbsentAndLongTextsAreCut)
{
    const std::string longText(1500, 'x');
    const ServerSMBIOSInfoPublisher publisher(
        table({structure(9, 0x0C, {{0x04, 2}, {0x05, 0xB5}, {0x09, 0x34}, {0x0A, 0x12}}, {"first", longText})}));
    std::optional<std::size_t> cursor;
    const auto record = publisher.findStructure(9, cursor);
    ASSERT_TRUE(record);
    EXPECT_EQ(publisher.getString(1, *record), "first");
    // The 1500-character string comes back cut to its first 1023 characters.
    EXPECT_EQ(publisher.getString(2, *record), std::string(1023, 'x'));
    EXPECT_EQ(publisher.getString(3, *record), "");
    EXPECT_EQ(publisher.byteField(*record, 0x05), std::optional<uint8_t>(0xB5));
    EXPECT_EQ(publisher.wordField(*record, 0x09), std::optional<uint16_t>(0x1234));
    EXPECT_EQ(publisher.wordField(*record, 0x0B), std::nullopt); // would need byte 0x0C
    EXPECT_EQ(publisher.byteField(*record, 0x0F), std::nullopt);
    // After the last record the walk finds nothing and leaves the cursor empty again, as it was
    // before the first call.
    EXPECT_FALSE(publisher.findStructure(9, cursor));
    EXPECT_FALSE(cursor);
}

TEST(ServerSMBIOSInfoPublisher, PublishesTheFirstBiosAndSystemRecordsAndCountsSockets)
{
    const Bytes bios = structure(0, 0x18, {{0x04, 1}, {0x05, 2}, {0x08, 3}}, {"Vela", "VB48", "01/15/2026"});
    // Version index 0 and family index 9 (past the four strings) are left out of the expected
    // attributes below; serial is at 0x07 and SKU at 0x19.
    const Bytes system = structure(1, 0x1B, {{0x04, 1}, {0x05, 2}, {0x06, 0}, {0x07, 3}, {0x19, 4}, {0x1A, 9}},
                                   {"Vela", "Kaldro48", "SN1", "SKU1"});
    const Bytes second = structure(1, 0x1B, {{0x05, 1}}, {"Other"});
    const Bytes processor = structure(4, 0x2A, {{0x04, 1}}, {"Proc"});
    Schema::ModRoot root;
    Common::shared_ptr<Schema::Server> server(new Schema::Server());
    // Two processor records give the socket count of 2, and the second system record's "Other" is
    // ignored because only the first system record is published.
    ServerSMBIOSInfoPublisher publisher(table({bios, processor, system, second, processor}));
    EXPECT_TRUE(publisher.publish(server, root));

    const std::map<std::string, std::string> expected = {
        {ATTR_NAME_BIOS_VENDOR, "Vela"},        {ATTR_NAME_BIOS_VERSION, "VB48"},
        {ATTR_NAME_BIOS_RELEASE_DATE, "01/15/2026"}, {ATTR_NAME_PRODUCT_MANUFACTURER, "Vela"},
        {ATTR_NAME_PRODUCT_NAME, "Kaldro48"},       {ATTR_NAME_PRODUCT_SERIAL_NUMBER, "SN1"},
        {ATTR_NAME_PRODUCT_SKU, "SKU1"},        {ATTR_NAME_PROCESSOR_SOCKETS, "2"},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(server->getAttributeString(name), value) << name;
    }
    // Index 0 and an index past the strings publish nothing.
    EXPECT_FALSE(server->hasAttribute(ATTR_NAME_PRODUCT_VERSION));
    EXPECT_FALSE(server->hasAttribute(ATTR_NAME_PRODUCT_FAMILY));
    // The identity is the product name, and the unique id below is "SERVER:" followed by it.
    EXPECT_EQ(server->GetIdentity(), "Kaldro48");
    ASSERT_EQ(children(root).size(), 1u);
    EXPECT_EQ(children(root)[0]->GetUniqueId(), "SERVER:Kaldro48");
}

TEST(ServerSMBIOSInfoPublisher, WithoutBiosAndSystemTheServerStillComesWithoutIdentity)
{
    Schema::ModRoot root;
    Common::shared_ptr<Schema::Server> server(new Schema::Server());
    ServerSMBIOSInfoPublisher publisher(table({slot("A")}));
    // With no BIOS or system record publish returns false, yet the server is still added to the
    // root with an empty name in its unique id.
    EXPECT_FALSE(publisher.publish(server, root));
    EXPECT_FALSE(server->hasAttribute(ATTR_NAME_PROCESSOR_SOCKETS));
    ASSERT_EQ(children(root).size(), 1u);
    EXPECT_EQ(server->GetUniqueId(), "SERVER:");

    Schema::ModRoot empty;
    // An empty buffer has no table, so nothing is added to the root.
    ServerSMBIOSInfoPublisher none(Bytes{});
    EXPECT_FALSE(none.publish(Common::shared_ptr<Schema::Server>(new Schema::Server()), empty));
    EXPECT_TRUE(children(empty).empty());
}

std::vector<Core::DevicePtr> concatDevices(std::vector<Core::DevicePtr> a, const std::vector<Core::DevicePtr>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ServerAndSlotDiscovery : public ::testing::Test {
protected:
    // Resetting to the built-in machine before and after each test keeps one test's overlay from
    // reaching the next.
    void SetUp() override { sim::Machine::UseDefault(); }
    void TearDown() override { sim::Machine::UseDefault(); }
    static void useOverlay(nlohmann::json overlay)
    {
        // The overlay is applied on top of the built-in machine, so the fields it does not name
        // keep their built-in values.
        overlay["base"] = "default";
        sim::Machine::Use(std::move(overlay));
    }

    // The server discovery on a fresh root; the server it added, or null.
    Core::DevicePtr discoverServer()
    {
        Operations::DiscoverServer discover;
        EXPECT_EQ(discover.visit(root_).getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
        const std::vector<Core::DevicePtr> found = children(root_);
        // The root starts empty, so its first child is the server this discovery added.
        return found.empty() ? Core::DevicePtr() : found.front();
    }

    std::vector<Core::DevicePtr> discoverSlots(Schema::Server& server)
    {
        Operations::DiscoverSlot discover;
        EXPECT_EQ(discover.visit(server).getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
        return children(server);
    }

    Schema::ModRoot root_;
    platform::ScopedVirtualClock clock_;
};

TEST_F(ServerAndSlotDiscovery, TheBuiltInMachineHasItsServerAndSlots)
{
    const Core::DevicePtr server = discoverServer();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->GetUniqueId(), "SERVER:Vela Rack Server Kaldro 48");
    EXPECT_EQ(server->getAttributeString(ATTR_NAME_PRODUCT_NAME), "Vela Rack Server Kaldro 48");
    EXPECT_EQ(server->getAttributeString(ATTR_NAME_BIOS_VERSION), "VB48 v2.40");
    EXPECT_EQ(server->getAttributeString(ATTR_NAME_PROCESSOR_SOCKETS), "2");
    EXPECT_FALSE(server->hasAttribute(ATTR_NAME_PRODUCT_VERSION));

    // The host bus adapter (PCI bus 55) is in the first slot, the network
    // adapter (bus 2) in the second, the array controller (bus 94) in the
    // third; the fourth is empty.
    struct Expected {
        const char* designation;
        const char* inUse;
        const char* id;
        const char* bus;
        const char* deviceFunction;
        const char* type;
    };
    const Expected expected[] = {
        {"PCIe Slot 1", ATTR_VALUE_SLOT_IN_USE_TRUE, "1", "55", "0", "181"},
        {"PCIe Slot 2", ATTR_VALUE_SLOT_IN_USE_TRUE, "2", "2", "0", "181"},
        {"PCIe Slot 3", ATTR_VALUE_SLOT_IN_USE_TRUE, "3", "94", "0", "181"},
        {"PCIe Slot 4", ATTR_VALUE_SLOT_IN_USE_FALSE, "4", "33", "0", "182"},
    };
    // Slots are compared by position, so the discovery keeps the table's slot order.
    const std::vector<Core::DevicePtr> slots = discoverSlots(dynamic_cast<Schema::Server&>(*server));
    ASSERT_EQ(slots.size(), std::size(expected));
    for (std::size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(expected[i].designation);
        const Core::Device& s = *slots[i];
        EXPECT_EQ(s.GetUniqueId(), std::string("Slot:") + expected[i].designation);
        EXPECT_EQ(s.getAttributeString(ATTR_NAME_SLOT_DESIGNATION), expected[i].designation);
        EXPECT_EQ(s.getAttributeString(ATTR_NAME_SLOT_IN_USE), expected[i].inUse);
        EXPECT_EQ(s.getAttributeString(ATTR_NAME_SLOT_ID), expected[i].id);
        EXPECT_EQ(s.getAttributeString(ATTR_NAME_SLOT_BUS), expected[i].bus);
        EXPECT_EQ(s.getAttributeString(ATTR_NAME_SLOT_DEVICE_FUNCTION), expected[i].deviceFunction);
        EXPECT_EQ(s.getAttributeString(ATTR_NAME_SLOT_TYPE), expected[i].type);
        EXPECT_EQ(s.getAttributeString(ATTR_NAME_SLOT_SEGMENT_NUMBER), "0");
    }

    // A second pass finds the same server and slots again.
    discoverServer();
    // Running the server discovery again leaves one server rather than adding a duplicate.
    EXPECT_EQ(children(root_).size(), 1u);
    EXPECT_EQ(discoverSlots(dynamic_cast<Schema::Server&>(*server)).size(), std::size(expected));
}

TEST_F(ServerAndSlotDiscovery, SlotsWithoutDesignationOrDeviceAndALargeTable)
{
    nlohmann::json slots = nlohmann::json::array();
    // This first slot has an empty designation and device 2, function 1; it is expected with no
    // designation attribute and a device-function value of (2 << 3) | 1 = 17.
    slots.push_back({{"designation", ""}, {"bus", 3}, {"device", 2}, {"function", 1}, {"in_use", true}});
    for (int i = 0; i < 400; ++i) {
        // Each designation is 60 to 62 characters, so these 400 strings alone come to over 24,000
        // bytes.
        slots.push_back({{"designation", "Riser slot " + std::to_string(i) + std::string(48, '.')}, {"id", i}});
    }
    useOverlay({{"smbios", {{"slots", slots}}}});
    const Core::DevicePtr server = discoverServer();
    ASSERT_TRUE(server);
    const std::vector<Core::DevicePtr> found = discoverSlots(dynamic_cast<Schema::Server&>(*server));
    ASSERT_EQ(found.size(), 401u); // the table is larger than the first read
    EXPECT_FALSE(found[0]->hasAttribute(ATTR_NAME_SLOT_DESIGNATION));
    EXPECT_EQ(found[0]->getAttributeString(ATTR_NAME_SLOT_DEVICE_FUNCTION), std::to_string((2 << 3) | 1));
    EXPECT_EQ(found[0]->getAttributeString(ATTR_NAME_SLOT_IN_USE), ATTR_VALUE_SLOT_IN_USE_TRUE);
    // The 401st slot is the last riser, whose id is 399, so no slot was lost or reordered across
    // the reads.
    EXPECT_EQ(found[400]->getAttributeString(ATTR_NAME_SLOT_ID), "399");
}

TEST_F(ServerAndSlotDiscovery, ReenumeratingTheRootTwiceKeepsTheServerAndItsSlots)
{
    // Both discoveries are enabled here so that reenumerating the root reaches the server and,
    // through it, the slots.
    Core::OperationRegistry::registerOperations();
    // Both discoveries are off until a client enables them.
    Core::OperationRegistry::enableOperation(ATTR_VALUE_TYPE_MOD_ROOT, OPERATION_DISCOVER_SERVER);
    Core::OperationRegistry::enableOperation(ATTR_VALUE_TYPE_SERVER, OPERATION_DISCOVER_SLOTS);
    Core::DeviceFactory factory;
    const Core::DevicePtr root = factory.getRoot();
    Core::Device::ReenumeratePredicate all;
    const auto pass = [&] {
        root->Reenumerate(all);
        std::vector<Core::DevicePtr> found;
        for (const Core::DevicePtr& child : children(*root)) {
            if (child->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_SERVER)) found.push_back(child);
        }
        EXPECT_EQ(found.size(), 1u);
        // Each pass returns the server followed by its slots, so the two passes can be compared
        // element by element.
        return found.empty() ? found : concatDevices(found, children(*found.front()));
    };
    const std::vector<Core::DevicePtr> first = pass();
    ASSERT_EQ(first.size(), 5u); // the server and its four slots
    EXPECT_EQ(first[0]->GetUniqueId(), "SERVER:Vela Rack Server Kaldro 48");
    EXPECT_EQ(first[1]->GetUniqueId(), "Slot:PCIe Slot 1");
    const std::vector<Core::DevicePtr> second = pass();
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Comparing raw pointers checks that the second reenumeration keeps the same device
        // objects rather than replacing them.
        EXPECT_EQ(second[i].get(), first[i].get()) << first[i]->GetUniqueId();
    }
    Core::DeviceFactory::releaseRoot();
}

TEST_F(ServerAndSlotDiscovery, WithoutATableNothingIsAddedAndBothSucceed)
{
    // With the table switched off, both discoveries must still report success while adding
    // nothing.
    useOverlay({{"smbios", {{"available", false}}}});
    EXPECT_FALSE(discoverServer());
    Schema::Server server;
    EXPECT_TRUE(discoverSlots(server).empty());
}

} // namespace
