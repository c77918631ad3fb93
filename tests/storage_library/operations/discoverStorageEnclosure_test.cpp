// Storage enclosure discovery behind an array controller: the status and
// path rules as tables over crafted bus-parameters replies, one box read
// into a new or an already-seen enclosure, and the filter.
#include "storage_library/operations/discoverStorageEnclosure.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/enclosurePaths.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/storageEnclosure.h"
#include "tests/storage_library/commands/scriptedScsiDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::ScriptedBmicDevice;
using testing_support::ScriptedReply;

// A 1536-byte bus-parameters reply of zeros with the listed offsets set; a later pair for the same
// offset wins.
std::vector<unsigned char> Reply(std::vector<std::pair<size_t, uint8_t>> bytes)
{
    std::vector<unsigned char> reply(1536, 0);
    for (const auto& b : bytes) reply[b.first] = b.second;
    return reply;
}

// Copies the text bytes as they are, with no terminator and no padding, so callers pass padded
// strings when a field needs them.
void PutText(std::vector<unsigned char>& reply, size_t offset, const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) reply[offset + i] = static_cast<unsigned char>(text[i]);
}

// A root device dressed as an array controller with unique id "AC:7", which shows up in the keys
// of boxes without serials. The two flags add the long-connector-name and dual-domain attributes
// that path listing and path publishing look at.
Core::DevicePtr Controller(bool longNames = false, bool dualDomain = false)
{
    Core::DevicePtr device(new Schema::ModRoot());
    device->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    device->setAttribute(Core::AttributePair(ATTR_NAME_UNIQUE_ID, "AC:7"));
    if (longNames) {
        device->setAttribute(Core::AttributePair(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED,
                                                 "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE"));
    }
    if (dualDomain) {
        device->setAttribute(
            Core::AttributePair(ATTR_NAME_DUAL_DOMAIN_ENABLED, "ATTR_VALUE_DUAL_DOMAIN_ENABLED_TRUE"));
    }
    return device;
}

TEST(DiscoverStorageEnclosure, StatusRules)
{
    struct Case {
        const char* what;
        uint8_t monitored, faults, temperature, firstBusDevice;
        const char* fan;
        const char* power;
        const char* temp;
        const char* overall;
    };
    // Offsets used: 109 which parts are monitored, 107 faults, 108 temperature, 325 the first bus
    // device. By the cases, 0x01 in byte 109 brings in the fan, 0x02 the temperature and 0x08 the
    // power supply; an unmonitored part gives empty text even with all fault bits set, except that
    // unmonitored power with a first bus device of 3 reads as not redundant.
    const Case cases[] = {
        {"nothing monitored", 0x00, 0xFF, 0xFF, 0, "", "", "", ATTR_VALUE_STATUS_OK},
        {"power not redundant", 0x00, 0, 0, 3, "", ATTR_VALUE_POWER_SUPPLY_STATUS_NOT_REDUNDANT, "",
         ATTR_VALUE_STATUS_OK},
        {"all well", 0x0B, 0, 0, 0, ATTR_VALUE_FAN_STATUS_OK, ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT,
         ATTR_VALUE_TEMPERATURE_STATUS_OK, ATTR_VALUE_STATUS_OK},
        {"fan degraded before failed", 0x0B, 0x19, 0, 0, ATTR_VALUE_FAN_STATUS_DEGRADED,
         ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED, ATTR_VALUE_TEMPERATURE_STATUS_OK,
         ATTR_VALUE_STATUS_DEGRADED},
        {"fan failure and warm", 0x03, 0x01, 0x01, 0, ATTR_VALUE_FAN_STATUS_FAILURE, "",
         ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION, ATTR_VALUE_STATUS_CRITICAL},
        {"critical temperature", 0x02, 0, 0x02, 0, "", "", ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION,
         ATTR_VALUE_STATUS_CRITICAL},
        {"monitored power wins over the bus device", 0x08, 0, 0, 3, "", ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT, "",
         ATTR_VALUE_STATUS_OK},
    };
    for (const Case& c : cases) {
        const auto reply = Reply({{109, c.monitored}, {107, c.faults}, {108, c.temperature}, {325, c.firstBusDevice}});
        const Operations::EnclosureStatus status = Operations::EnclosureStatusOf(reply);
        EXPECT_EQ(status.fan, c.fan) << c.what;
        EXPECT_EQ(status.powerSupply, c.power) << c.what;
        EXPECT_EQ(status.temperature, c.temp) << c.what;
        EXPECT_EQ(status.overall, c.overall) << c.what;
    }
    // Bit 0x01 of byte 128 marks the box external; with it clear and 0x60 in byte 129 it is
    // internal.
    EXPECT_EQ(Operations::EnclosureLocation(Reply({{128, 0x01}})), ATTR_VALUE_LOCATION_EXTERNAL);
    EXPECT_EQ(Operations::EnclosureLocation(Reply({{128, 0x00}, {129, 0x60}})), ATTR_VALUE_LOCATION_INTERNAL);
    // A reply too short to hold the bits reads as nothing monitored.
    EXPECT_EQ(Operations::EnclosureStatusOf(std::vector<unsigned char>(100, 0xFF)).fan, "");
}

// One path entry as text: port, box, status and activity.
std::vector<std::string> Entries(const Core::AttributeValue::List& paths)
{
    std::vector<std::string> out;
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        Core::AttributeValue::Map copy = it->get<Core::AttributeValue::Map>();
        // Any status other than OK prints as failed and any activity other than true as "-", so an
        // unexpected value still shows in the comparison.
        out.push_back(copy[ATTR_NAME_PORT].toString() + "/" + copy[ATTR_NAME_BOX].toString() + "/" +
                      (copy[ATTR_NAME_MULTI_DOMAIN_STATUS].toString() == ATTR_VALUE_MULTI_DOMAIN_STATUS_OK ? "ok"
                                                                                                           : "failed") +
                      "/" + (copy[ATTR_NAME_IS_PATH_ACTIVE].toString() == ATTR_VALUE_IS_PATH_ACTIVE_TRUE ? "active" : "-"));
    }
    return out;
}

TEST(DiscoverStorageEnclosure, PortAndMultiDomainPaths)
{
    struct Case {
        const char* what;
        bool longNames;
        std::vector<std::pair<size_t, uint8_t>> bytes;
        const char* status;
        const char* port;
        std::vector<std::string> paths;
    };
    // Layout used: 214 the port text, 423 the present-path bits, 424 the failed-path bits, 425 the
    // active path, 426 + 2p the short port names, 442 + p the box numbers and 1210 + 8p the long
    // names. With no present bits one path from entry 0 is still listed, and in every case the
    // active path comes first.
    const Case cases[] = {
        {"no path bits", false, {{425, 0}}, "", "1E", {"A0/1/ok/active"}},
        {"second path failed", false, {{423, 0x03}, {424, 0x02}, {425, 0}}, ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE,
         "1E", {"A0/1/ok/active", "A1/2/failed/-"}},
        {"active path listed first", false, {{423, 0x03}, {425, 1}}, ATTR_VALUE_MULTI_DOMAIN_STATUS_OK, "1E",
         {"A1/2/ok/active", "A0/1/ok/-"}},
        {"cabling not recommended", false, {{423, 0x03}, {129, 0x40}},
         ATTR_VALUE_MULTI_DOMAIN_STATUS_CABLING_NOT_RECOMMENDED, "1E", {"A0/1/ok/active", "A1/2/ok/-"}},
        {"active path 9 without extension", false, {{423, 0x01}, {425, 9}, {1274, 0x02}, {1275, 0x02}},
         ATTR_VALUE_MULTI_DOMAIN_STATUS_OK, "1E", {"A0/1/ok/-"}},
        {"length exactly 1275", false, {{423, 0x01}, {425, 9}, {482, 0xFB}, {483, 0x04}, {1274, 0x02}, {1275, 0x02}},
         ATTR_VALUE_MULTI_DOMAIN_STATUS_OK, "1E", {"A0/1/ok/-"}},
        {"extension bits", false, {{423, 0x01}, {425, 9}, {482, 0xFC}, {483, 0x04}, {1274, 0x02}, {1275, 0x06}},
         ATTR_VALUE_MULTI_DOMAIN_STATUS_OK, "1E", {"A1/2/ok/active", "A0/1/ok/-", "A2/3/ok/-"}},
        {"an extended active path that is not present", false,
         {{423, 0x01}, {425, 9}, {482, 0xFC}, {483, 0x04}, {1274, 0x02}, {1275, 0x04}}, ATTR_VALUE_MULTI_DOMAIN_STATUS_OK,
         "1E", {"A0/1/ok/-", "A2/3/ok/-"}},
        {"long names", true, {{423, 0x03}, {425, 1}}, ATTR_VALUE_MULTI_DOMAIN_STATUS_OK, "Port B",
         {"Port B/2/ok/active", "Port A/1/ok/-"}},
        {"long names, active path beyond the table", true, {{423, 0x01}, {425, 8}}, ATTR_VALUE_MULTI_DOMAIN_STATUS_OK,
         "1E", {"Port A/1/ok/-"}},
    };
    // Bytes 482 and 483 hold a length, low byte first: 0xFB, 0x04 is 1275 and 0xFC, 0x04 is 1276.
    // Only at 1276, which takes in byte 1275, are the extension bytes read; byte 1275 then adds
    // present paths (0x06 gives A1 and A2, 0x04 only A2) and the active path resolves to A1, shown
    // active only when it is present.
    for (const Case& c : cases) {
        auto reply = Reply(c.bytes);
        // Every case gets the same port text, short names, box numbers and long names; only the
        // bytes in the table differ.
        PutText(reply, 214, "1E");
        for (uint8_t p = 0; p < 8; ++p) {
            PutText(reply, 426 + 2 * p, std::string("A") + static_cast<char>('0' + p));
            reply[442 + p] = static_cast<uint8_t>(p + 1);
            PutText(reply, 1210 + 8 * p, std::string(" Port ") + static_cast<char>('A' + p));
        }
        const Core::DevicePtr controller = Controller(c.longNames);
        EXPECT_EQ(Operations::EnclosureMultiDomainStatus(reply), c.status) << c.what;
        // With long names the port is the active path's long name, written as " Port B" and read
        // back as "Port B"; an active path of 8 lies past the eight entries, so the short port
        // text "1E" is used instead.
        EXPECT_EQ(Operations::EnclosurePort(*controller, reply), c.port) << c.what;
        EXPECT_EQ(Entries(Operations::EnclosureMultiDomainPaths(*controller, reply)), c.paths) << c.what;
    }
    // Only a dual-domain controller publishes the paths.
    const auto reply = Reply({{423, 0x01}});
    Core::DevicePtr enclosure(new Schema::StorageEnclosure(1, "S", "K"));
    // A controller without the dual-domain attribute leaves the enclosure without paths, even
    // though the reply has a present path.
    Operations::PublishEnclosureMultiDomainPaths(*enclosure, *Controller(false, false), reply);
    EXPECT_FALSE(enclosure->hasAttribute(ATTR_NAME_MULTI_DOMAIN_PATHS));
    Operations::PublishEnclosureMultiDomainPaths(*enclosure, *Controller(false, true), reply);
    EXPECT_TRUE(enclosure->hasAttribute(ATTR_NAME_MULTI_DOMAIN_PATHS));
}

// Runs discoverBox against a fresh scripted transport whose only reply is the fallback, while
// controller_, seen_ and known_ persist across calls within one test, which the merge and
// known-list tests rely on.
class DiscoverBox : public ::testing::Test {
protected:
    bool Discover(uint8_t boxIndex, ScriptedReply reply)
    {
        ScriptedBmicDevice transport;
        transport.fallback = std::move(reply);
        return operation_.discoverBox(controller_, transport, boxIndex, seen_, known_);
    }

    std::vector<Core::DevicePtr> Enclosures()
    {
        std::vector<Core::DevicePtr> out;
        for (auto it = controller_->ChildrenBegin(); it != controller_->ChildrenEnd(); ++it) out.push_back(*it);
        return out;
    }

    static ScriptedReply Box(std::vector<unsigned char> bytes)
    {
        ScriptedReply reply;
        reply.data = std::move(bytes);
        return reply;
    }

    Operations::DiscoverStorageEnclosure operation_;
    Core::DevicePtr controller_ = Controller();
    // Keys of the enclosures met so far in this test.
    std::vector<std::string> seen_;
    // Enclosures from an earlier pass; one that answers again is taken out of this list.
    Core::DeviceList known_;
};

TEST_F(DiscoverBox, ANewEnclosureCarriesItsIdentityAndPlace)
{
    // Byte 36 marks the box present, 105 gives its box number 4, 109 monitors only the fan and bit
    // 0x01 of 128 makes it external; vendor, product, firmware and serial text sit at 8, 16, 32
    // and 268.
    auto bytes = Reply({{36, 1}, {105, 4}, {109, 0x01}, {128, 0x01}});
    PutText(bytes, 8, "VELA    ");
    PutText(bytes, 16, "MELK26          ");
    PutText(bytes, 32, "3.40");
    PutText(bytes, 268, " SER42 ");
    PutText(bytes, 214, "1E");
    // The box index 3 comes from the argument, separate from the box number read from the reply.
    ASSERT_TRUE(Discover(3, Box(bytes)));
    const auto enclosures = Enclosures();
    ASSERT_EQ(enclosures.size(), 1u);
    const Core::DevicePtr& e = enclosures.front();
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_STORAGE_ENCLOSURE);
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_BOX), "4");
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_BOX_INDEX), "3");
    // Identity text is published untrimmed, spaces included; only the key trims the serial.
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_SERIAL_NUMBER), " SER42 ");
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_PRODUCT_ID), "MELK26          ");
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_VENDOR_ID), "VELA    ");
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_FIRMWARE_REVISION), "3.40");
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_LOCATION), ATTR_VALUE_LOCATION_EXTERNAL);
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_FAN_STATUS), ATTR_VALUE_FAN_STATUS_OK);
    // Power and temperature were not monitored, so their attributes are left off rather than set
    // to empty text.
    EXPECT_FALSE(e->hasAttribute(ATTR_NAME_POWER_SUPPLY_STATUS));
    EXPECT_FALSE(e->hasAttribute(ATTR_NAME_TEMPERATURE_STATUS));
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_PORT), "1E");
    EXPECT_FALSE(e->hasAttribute(ATTR_NAME_MULTI_DOMAIN_STATUS));
    auto& enclosure = dynamic_cast<Schema::StorageEnclosure&>(*e);
    ASSERT_EQ(enclosure.GetBusBoxMap().size(), 1u);
    // The bus-box map keys on box index 3 and holds 0 for it.
    EXPECT_EQ(enclosure.GetBusBoxMap().begin()->first, 3);
    EXPECT_EQ(enclosure.GetBusBoxMap().begin()->second, 0);
    // The key: the trimmed serial, the box index and "0".
    EXPECT_TRUE(e->Equals(Schema::StorageEnclosure(0, "", "SER4230")));
    EXPECT_EQ(seen_, std::vector<std::string>{"SER4230"});
}

TEST_F(DiscoverBox, PresenceAndKeysWithoutSerialNumbers)
{
    // No presence byte: no enclosure. Only expanders: an enclosure without
    // identity. Empty serials: the controller's id keeps boxes apart.
    EXPECT_FALSE(Discover(0, Box(Reply({{105, 1}}))));
    EXPECT_TRUE(Discover(1, Box(Reply({{267, 1}}))));
    EXPECT_TRUE(Discover(2, Box(Reply({{266, 8}}))));
    ScriptedBmicDevice failing;
    failing.fallback = ScriptedReply::TransportError(5);
    // A transport error reports failure and adds neither an enclosure nor a key.
    EXPECT_FALSE(operation_.discoverBox(controller_, failing, 4, seen_, known_));
    const auto enclosures = Enclosures();
    ASSERT_EQ(enclosures.size(), 2u);
    EXPECT_FALSE(enclosures[0]->hasAttribute(ATTR_NAME_PRODUCT_ID));
    EXPECT_FALSE(enclosures[0]->hasAttribute(ATTR_NAME_VENDOR_ID));
    // Without serials the controller id takes the serial's place: "AC:7" + "1" + "0" and "AC:7" +
    // "2" + "0".
    EXPECT_EQ(seen_, (std::vector<std::string>{"AC:710", "AC:720"}));
}

TEST_F(DiscoverBox, TheSameKeyTwiceMergesIntoTheFirstEnclosure)
{
    // "AB1" at box index 1 and "AB" at box index 11 both give "AB110".
    auto first = Reply({{36, 1}, {109, 0x0B}, {107, 0x00}});
    PutText(first, 268, "AB1");
    auto second = Reply({{36, 1}, {109, 0x0B}, {107, 0x09}, {108, 0x01}});
    PutText(second, 268, "AB");
    ASSERT_TRUE(Discover(1, Box(first)));
    // The second call finds "AB110" already in seen_ and folds into the first enclosure instead of
    // adding another.
    ASSERT_TRUE(Discover(11, Box(second)));
    const auto enclosures = Enclosures();
    ASSERT_EQ(enclosures.size(), 1u);
    const Core::DevicePtr& e = enclosures.front();
    auto& enclosure = dynamic_cast<Schema::StorageEnclosure&>(*e);
    // The merged enclosure holds two bus-box entries, while its box index is overwritten by the
    // latest call's 11.
    EXPECT_EQ(enclosure.GetBusBoxMap().size(), 2u);
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_BOX_INDEX), "11");
    // The enclosure's own fan, power and temperature stay; with none of
    // them degraded or critical, the new reply's overall status (its fan
    // failed) stands.
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_FAN_STATUS), ATTR_VALUE_FAN_STATUS_OK);
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_POWER_SUPPLY_STATUS), ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT);
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_TEMPERATURE_STATUS), ATTR_VALUE_TEMPERATURE_STATUS_OK);
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_CRITICAL);
}

TEST_F(DiscoverBox, AKnownEnclosureThatAnswersAgainLeavesTheKnownList)
{
    // Both known keys follow the serial + box index + "0" form, and "X10" is what a box with
    // serial "X" at index 1 produces.
    Core::DevicePtr old(new Schema::StorageEnclosure(1, "X", "X10"));
    Core::DevicePtr other(new Schema::StorageEnclosure(1, "Y", "Y20"));
    known_.push_back(old);
    known_.push_back(other);
    auto bytes = Reply({{36, 1}});
    PutText(bytes, 268, "X");
    ASSERT_TRUE(Discover(1, Box(bytes)));
    // The matching enclosure leaves known_, so what remains are the known enclosures that did not
    // answer.
    ASSERT_EQ(known_.size(), 1u);
    EXPECT_EQ(known_.front(), other);
}

TEST(DiscoverStorageEnclosureFilter, AcceptsControllersAndCsmiAdapters)
{
    Operations::DiscoverStorageEnclosure operation;
    const auto filter = operation.getFilter();
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> attributes;
        const char* reason;  // null: available
    };
    // A controller passes only with OK status, and a pending activation does not block it. An
    // adapter passes only as a CSMI adapter; other types, enclosures included, are marked not
    // applicable.
    const Case cases[] = {
        {"controller OK", {{ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER}, {ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK}},
         nullptr},
        {"controller failed",
         {{ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER}, {ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_FAILED"}},
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK},
        {"activation pending passes",
         {{ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER},
          {ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK},
          {ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING}},
         nullptr},
        {"CSMI adapter", {{ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA}, {ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA}},
         nullptr},
        {"other adapter", {{ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA}}, ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE},
        {"enclosure", {{ATTR_NAME_TYPE, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE}}, ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE},
    };
    for (const Case& c : cases) {
        Core::DevicePtr device(new Schema::ModRoot());
        for (const auto& a : c.attributes) device->setAttribute(Core::AttributePair(a.first, a.second));
        const Core::FilterReturn verdict = filter->filter(device);
        EXPECT_EQ(verdict.isAvailable(), c.reason == nullptr) << c.what;
        if (c.reason != nullptr) {
            EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason) << c.what;
        }
    }
}

} // namespace
