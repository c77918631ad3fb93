// Port discovery and the port information read on crafted controller
// replies: connector names and their fallbacks, PHY rate limits, command
// failures, records that lie beyond the bytes received, and ports whose
// identifier no longer fits the controller's counts.
#include "storage_library/operations/discoverPorts.h"
#include "storage_library/operations/readPortInfo.h"

#include "../commands/scriptedScsiDevice.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/port.h"
#include "tests/storage_library/operations/controllerInfo/controllerReplies.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using controller_replies::attribute;
using controller_replies::Bytes;
using controller_replies::kAbsent;
using controller_replies::put32;
using controller_replies::putText;
using testing_support::ScriptedReply;

constexpr uint8_t kIdentify = 0x11;
constexpr uint8_t kParameters = 0x64;
constexpr uint8_t kSubsystem = 0x66;

// A subsystem-information reply (66h) with its port counts, every record
// carrying a SAS address that names its offset.
struct Subsystem {
    // Port counts go at 492 and 493, and valid length at 704 is set to the full 2048. Sixteen
    // 32-byte records start at 708, and each record's SAS address ends in its own offset: for
    // example, record 804 (0x324) is 50 00 00 00 00 00 03 24.
    Subsystem(uint8_t internal, uint8_t external)
    {
        bytes[492] = internal;
        bytes[493] = external;
        put32(bytes, 704, static_cast<uint32_t>(bytes.size()));
        for (std::size_t at = 708; at < 708 + 16 * 32; at += 32) {
            bytes[at] = 0x50;
            bytes[at + 6] = static_cast<unsigned char>(at >> 8);
            bytes[at + 7] = static_cast<unsigned char>(at);
        }
    }
    // Reproduces the address text that a record at the given offset publishes. The buffer holds 16
    // hex digits plus a NUL.
    static std::string sasAddressOfRecordAt(std::size_t at)
    {
        char text[17];
        std::snprintf(text, sizeof text, "500000000000%04X", static_cast<unsigned>(at));
        return text;
    }
    // Short names are 12-byte slots at 504 (internal) or 600 (external). Long names are 8-byte
    // slots at 1584 or 1648.
    void names(bool internal, unsigned k, const std::string& shortName, const std::string& longName)
    {
        putText(bytes, (internal ? 504 : 600) + 12 * k, shortName);
        putText(bytes, (internal ? 1584 : 1648) + 8 * k, longName);
    }
    // The rate is byte 11 of each record. Internal records start at 708 and external ones at 964,
    // which is 8 × 32 bytes later.
    void rate(bool internal, unsigned k, uint8_t code) { bytes.at((internal ? 719 : 975) + 32 * k) = code; }
    Bytes bytes = Bytes(2048, 0);
};

// A BMIC transport that answers each opcode with its own scripted reply.
class ControllerByOpcode : public testing_support::ScriptedBmicDevice {
public:
    std::map<uint8_t, ScriptedReply> answers;

    // Puts this opcode's reply at the front of the script so the base class answers this very
    // command with it. An opcode with no entry gets transport error 1.
    bool send(BmicCommand& command) override
    {
        const auto found = answers.find(command.getRequest().opcode);
        replies.push_front(found != answers.end() ? found->second : ScriptedReply::TransportError(1));
        return ScriptedBmicDevice::send(command);
    }
    // The opcodes in the order they were sent, used to check which commands discovery reached.
    std::vector<uint8_t> opcodes() const
    {
        std::vector<uint8_t> out;
        for (const auto& s : sends) out.push_back(s.request.opcode);
        return out;
    }
};

ScriptedReply Data(Bytes bytes, std::optional<uint32_t> received = std::nullopt)
{
    ScriptedReply reply;
    reply.data = std::move(bytes);
    reply.returnedLength = received;
    return reply;
}

struct Controller {
    // By default, all three commands discovery sends succeed, and the parameters reply is all
    // zeros.
    explicit Controller(const Subsystem& subsystem, bool longNames = false, bool rateLimit = false)
    {
        transport.answers[kIdentify] = Data(controller_replies::identify());
        transport.answers[kSubsystem] = Data(subsystem.bytes);
        transport.answers[kParameters] = Data(Bytes(512, 0));
        // The publishers reach the controller through the tree.
        root->AddDevice(device);
        if (longNames) flag(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
        if (rateLimit) flag(ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED);
    }
    void flag(const char* name)
    {
        device->setAttribute(Core::AttributePair(name, controller_replies::flag(name, true)));
    }
    Schema::ArrayController& array() { return controller_replies::asController(device); }

    // Runs port discovery; the ports in the order they were published.
    std::vector<Core::DevicePtr> discover()
    {
        // Keeps the status text, then lists the controller's children, which are the ports
        // discovery published, in order.
        status = Operations::DiscoverPorts().discoverPorts(array(), transport).getAttributeString(ATTR_NAME_STATUS);
        std::vector<Core::DevicePtr> ports;
        for (auto it = device->ChildrenBegin(); it != device->ChildrenEnd(); ++it) ports.push_back(*it);
        return ports;
    }

    Core::DevicePtr root = Core::DevicePtr(new Schema::ModRoot());
    Core::DevicePtr device = controller_replies::newController();
    ControllerByOpcode transport;
    std::string status;
};

std::vector<std::string> Texts(const std::vector<Core::DevicePtr>& ports, const char* name)
{
    std::vector<std::string> out;
    for (const auto& port : ports) out.push_back(attribute(port, name));
    return out;
}

// The long name is used when supported and non-blank after trimming; otherwise the short name;
// otherwise a position like "1I" or "1E". A short name of a single space also falls through.
TEST(PortDiscoveryReplies, ConnectorNamesFallBackFromLongToShortToPosition)
{
    const struct Case {
        const char* what;
        bool longNames;
        std::string shortName;
        std::string longName;
        const char* internalName;
        const char* externalName;
    } cases[] = {
        {"long name used", true, "P1", "CN0     ", "CN0", "CN0"},
        {"blank long name", true, "P1", "        ", "P1", "P1"},
        {"long name of NULs", true, "P1", std::string(8, '\0'), "P1", "P1"},
        {"long name trimmed", true, "P1", "  CN7 ", "CN7", "CN7"},
        {"long names unsupported", false, "P1", "CN0", "P1", "P1"},
        {"blank short name too", true, " ", "        ", "1I", "1E"},
        {"no names at all", false, "", "", "1I", "1E"},
    };
    for (const Case& c : cases) {
        Subsystem reply(1, 1);
        reply.names(true, 0, c.shortName, c.longName);
        reply.names(false, 0, c.shortName, c.longName);
        Controller controller(reply, c.longNames);
        const auto ports = controller.discover();
        EXPECT_EQ(Texts(ports, ATTR_NAME_PORT_NAME), (std::vector<std::string>{c.internalName, c.externalName}))
            << c.what;
        // Internal ports are numbered first, and numbering continues across both kinds, so the two
        // ports are 0 and 1.
        EXPECT_EQ(Texts(ports, ATTR_NAME_PORT_ID), (std::vector<std::string>{"0", "1"})) << c.what;
    }
}

// Without the controller's rate-limit flag, no limit is published even when the record holds a
// valid code.
TEST(PortDiscoveryReplies, PhyRateLimitOnlyWhereTheControllerLimitsRates)
{
    const struct Case {
        bool rateLimit;
        uint8_t code;
        const char* expected;
    } cases[] = {
        {false, 11, kAbsent},
        {true, 11, ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_12GB},
        {true, 8, ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_1GB},
        {true, 0, ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_DISABLE},
    };
    for (const Case& c : cases) {
        Subsystem reply(1, 1);
        reply.rate(true, 0, c.code);
        reply.rate(false, 0, c.code);
        Controller controller(reply, false, c.rateLimit);
        const auto ports = controller.discover();
        EXPECT_EQ(Texts(ports, ATTR_NAME_PORT_PHY_RATE_MAX_LIMIT), (std::vector<std::string>{c.expected, c.expected}))
            << int(c.code) << " limited " << c.rateLimit;
    }
}

// An identify failure fails the operation and stops discovery. A failure of the subsystem or
// parameters command leaves success with no ports, and a subsystem failure also means the
// parameters command is never sent.
TEST(PortDiscoveryReplies, CommandFailures)
{
    const struct Case {
        uint8_t failing;
        bool success;
        std::vector<uint8_t> sent;
    } cases[] = {
        // Identify fails the operation and nothing else is sent.
        {kIdentify, false, {kIdentify}},
        // The port records failing only means there are no ports.
        {kSubsystem, true, {kIdentify, kSubsystem}},
        {kParameters, true, {kIdentify, kSubsystem, kParameters}},
    };
    for (const Case& c : cases) {
        Controller controller(Subsystem(2, 2));
        // Only the answer for the failing opcode is replaced; the other commands keep their
        // scripted replies.
        controller.transport.answers[c.failing] = ScriptedReply::TransportError(31);
        const auto ports = controller.discover();
        EXPECT_TRUE(ports.empty()) << int(c.failing);
        EXPECT_EQ(controller.status == ATTR_VALUE_STATUS_SUCCESS, c.success) << int(c.failing) << controller.status;
        EXPECT_EQ(controller.transport.opcodes(), c.sent) << int(c.failing);
    }
}

// Counts are capped at 8 internal and 8 external. A record counts only when all 32 of its bytes
// were received. For example, 803 bytes leaves record 772 incomplete, and 996 fits exactly one
// external record at 964.
TEST(PortDiscoveryReplies, PortsStopAtTheLayoutAndAtTheBytesReceived)
{
    const struct Case {
        const char* what;
        uint8_t internal;
        uint8_t external;
        std::optional<uint32_t> received;
        std::size_t internalPorts;
        std::size_t externalPorts;
    } cases[] = {
        {"counts above the layout", 12, 200, std::nullopt, 8, 8},
        {"third internal record cut short", 4, 2, 708 + 32 * 2 + 31, 2, 0},
        {"external records cut off", 2, 3, 964 + 32, 2, 1},
        {"counts not received", 2, 2, 492, 0, 0},
    };
    for (const Case& c : cases) {
        Controller controller(Subsystem(c.internal, c.external));
        controller.transport.answers[kSubsystem] = Data(Subsystem(c.internal, c.external).bytes, c.received);
        const auto ports = controller.discover();
        std::size_t internal = 0;
        for (const auto& port : ports) {
            // The comparison result is a bool, which adds 0 or 1 to the count.
            internal += port->getAttributeString(ATTR_NAME_PORT_LOCATION) == ATTR_VALUE_PORT_LOCATION_INTERNAL;
        }
        EXPECT_EQ(internal, c.internalPorts) << c.what;
        EXPECT_EQ(ports.size() - internal, c.externalPorts) << c.what;
    }
}

// A port left by an earlier discovery, refreshed by the port information read.
struct ExistingPort {
    // A null location leaves the attribute unset. The "EARLIER" address shows whether the read
    // rewrote the port.
    ExistingPort(const char* location, uint8_t id)
    {
        if (location != nullptr) port->setAttribute(Core::AttributePair(ATTR_NAME_PORT_LOCATION, location));
        port->setAttribute(Core::AttributePair(ATTR_NAME_PORT_ID, static_cast<unsigned char>(id)));
        port->setAttribute(Core::AttributePair(ATTR_NAME_SAS_ADDRESS, "EARLIER"));
    }
    std::string read(Controller& controller)
    {
        // The port must sit under the controller before the read, as the publishers reach the
        // controller through the tree.
        controller.device->AddDevice(port);
        auto& typed = dynamic_cast<Schema::Port&>(*port);
        return Operations::ReadPortInfo()
            .readPortInfo(typed, controller.array(), controller.transport)
            .getAttributeString(ATTR_NAME_STATUS);
    }
    Core::DevicePtr port = Core::DevicePtr(new Schema::Port("port", 0));
};

// Internal id 3 reads record 708 + 3 × 32 = 804. External id 5 with 4 internal ports is external
// index 1, which reads record 964 + 32 = 996 and cable 1300. An id that no longer fits the counts
// or the layout leaves the port unchanged but still reports success.
TEST(PortInformationReplies, RecordByIdentifierAndLocation)
{
    const struct Case {
        const char* what;
        const char* location;
        uint8_t id;
        uint8_t internal;
        uint8_t external;
        std::optional<uint32_t> received;
        // The record offset read, or 0 when the port is left as it was.
        std::size_t record;
        const char* cable;
    } cases[] = {
        {"internal port 3", ATTR_VALUE_PORT_LOCATION_INTERNAL, 3, 4, 0, std::nullopt, 804, kAbsent},
        {"external port 5 after 4 internal", ATTR_VALUE_PORT_LOCATION_EXTERNAL, 5, 4, 2, std::nullopt, 996,
         ATTR_VALUE_MANAGED_CABLE_CONNECTED_TRUE},
        {"no location counts as external", nullptr, 5, 4, 2, std::nullopt, 996,
         ATTR_VALUE_MANAGED_CABLE_CONNECTED_TRUE},
        {"stale: internal id past the count", ATTR_VALUE_PORT_LOCATION_INTERNAL, 3, 2, 2, std::nullopt, 0, kAbsent},
        {"stale: external id past the count", ATTR_VALUE_PORT_LOCATION_EXTERNAL, 5, 4, 1, std::nullopt, 0, kAbsent},
        {"stale: external id below the internal count", ATTR_VALUE_PORT_LOCATION_EXTERNAL, 2, 4, 2, std::nullopt, 0,
         kAbsent},
        {"stale: internal id above the layout", ATTR_VALUE_PORT_LOCATION_INTERNAL, 9, 12, 0, std::nullopt, 0,
         kAbsent},
        {"record not received", ATTR_VALUE_PORT_LOCATION_INTERNAL, 3, 4, 0, 804 + 31, 0, kAbsent},
        // The cable record lies past the bytes received: none is read.
        {"cable record not received", ATTR_VALUE_PORT_LOCATION_EXTERNAL, 5, 4, 2, 1300 + 3, 996, kAbsent},
    };
    for (const Case& c : cases) {
        Subsystem reply(c.internal, c.external);
        // The external port 1's cable: connected.
        put32(reply.bytes, 1300, 0x01);
        Controller controller(reply);
        controller.transport.answers[kSubsystem] = Data(reply.bytes, c.received);
        ExistingPort existing(c.location, c.id);
        EXPECT_EQ(existing.read(controller), ATTR_VALUE_STATUS_SUCCESS) << c.what;
        EXPECT_EQ(attribute(existing.port, ATTR_NAME_SAS_ADDRESS),
                  c.record != 0 ? Subsystem::sasAddressOfRecordAt(c.record) : "EARLIER")
            << c.what;
        EXPECT_EQ(attribute(existing.port, ATTR_NAME_MANAGED_CABLE_CONNECTED), c.cable) << c.what;
        // The read never renumbers the port.
        EXPECT_EQ(attribute(existing.port, ATTR_NAME_PORT_ID), std::to_string(c.id)) << c.what;
    }
}

// An identify failure is reported and nothing else is sent, so the earlier address survives.
TEST(PortInformationReplies, IdentifyFailureIsReportedAndNothingChanges)
{
    Controller controller(Subsystem(4, 0));
    controller.transport.answers[kIdentify] = ScriptedReply::TransportError(31);
    ExistingPort existing(ATTR_VALUE_PORT_LOCATION_INTERNAL, 1);
    EXPECT_NE(existing.read(controller), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(attribute(existing.port, ATTR_NAME_SAS_ADDRESS), "EARLIER");
    EXPECT_EQ(controller.transport.opcodes(), std::vector<uint8_t>{kIdentify});
}

} // namespace
