/*
 * Tests the text form of a transport address: fields written in order with a CRLF pair between
 * each two, parsed back, read one at a time and read through accessors that pull ids, ports and
 * codes out of single fields. FormatTransportAddress turns an address into text, and
 * ParseTransportAddress and GetTransportAddressField read it back, so each test builds text with
 * the Address helper and checks what the readers return. The DeviceNode tests install a scoped
 * opener that records each open request, then check which node path a DeviceNode or withDeviceNode
 * opens, with what access, and that every handle is closed again.
 */
#include "storage_library/sysmod/senderFrame.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Core::SysMod;

// Sets only the listed fields, leaves the rest at their defaults and returns the formatted text,
// so accessors that take text can be fed small addresses.
std::string Address(std::initializer_list<std::pair<unsigned int, std::string>> fields)
{
    TransportAddress address;
    for (const auto& field : fields) {
        address[field.first] = field.second;
    }
    return FormatTransportAddress(address);
}

// An empty address must format to 27 CRLF pairs and nothing else: one separator between each two
// fields, none after the last.
TEST(TransportAddress, FormatAndParseRoundTrip)
{
    TransportAddress empty;
    const std::string emptyText = FormatTransportAddress(empty);
    std::string separators;
    for (int i = 0; i < 27; ++i) {
        separators += "\r\n";
    }
    EXPECT_EQ(emptyText, separators);

    struct Case {
        const char* name;
        std::string text;
        TransportAddress expected;
    };
    TransportAddress ab;
    ab[0] = "A";
    ab[1] = "B";
    TransportAddress a;
    a[0] = "A";
    TransportAddress last;
    last[27] = "Channel 1";
    // Parsing must never leave a field unset: missing fields come back empty, a trailing separator
    // gives an empty next field, a CR or LF that is not part of a pair stays in the text, and
    // field 27 ends at the next separator with the rest ignored.
    const Case cases[] = {
        {"empty text", "", TransportAddress{}},
        {"two fields", "A\r\nB", ab},
        {"trailing separator", "A\r\n", a},
        {"a lone CR or LF is text", "A\rB\nC", TransportAddress{"A\rB\nC"}},
        {"text beyond field 27 dropped", separators + "Channel 1\r\nextra\r\nmore", last},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransportAddress parsed;
        // Prefilling with "stale" shows that the parser overwrites every field, including those
        // the text never reaches.
        parsed.fill("stale");
        ParseTransportAddress(c.text, parsed);
        EXPECT_EQ(parsed, c.expected);
        // Each field read alone is the same field.
        for (unsigned int i = 0; i < TRANSPORT_ADDRESS_FIELDS; ++i) {
            EXPECT_EQ(GetTransportAddressField(c.text, i), c.expected[i]) << "field " << i;
        }
        // An index one past the last field reads as empty rather than failing.
        EXPECT_EQ(GetTransportAddressField(c.text, TRANSPORT_ADDRESS_FIELDS), "");
    }

    TransportAddress full;
    for (unsigned int i = 0; i < TRANSPORT_ADDRESS_FIELDS; ++i) {
        // Tab, colon and backslash must survive the round trip unchanged, so the formatter escapes
        // none of them.
        full[i] = "field " + std::to_string(i) + " \t:\\";
    }
    TransportAddress back;
    ParseTransportAddress(FormatTransportAddress(full), back);
    EXPECT_EQ(back, full);
}

TEST(TransportAddress, HostileFieldsCannotShiftTheOthers)
{
    TransportAddress address;
    address[TA_INSTANCE_ID] = "PCI\\VEN_1234";
    // Sixteen CRLF pairs followed by an id would push that id into a later field if written raw;
    // the checks below expect the own and parent ids to stay put.
    address[TA_SERIAL_NUMBER] = "SN1\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nCISS:0000000000000001";
    // The length 17 is passed because the embedded NUL would end a plain C string.
    address[TA_DESCRIPTION] = std::string("desc\0ription\nline", 17);
    address[TA_OWN_ID] = "CISS:0000004300000000";
    address[TA_PARENT_ID] = "CISS:0000000000000000";
    const std::string text = FormatTransportAddress(address);
    TransportAddress parsed;
    ParseTransportAddress(text, parsed);
    EXPECT_EQ(parsed[TA_OWN_ID], "CISS:0000004300000000");
    EXPECT_EQ(parsed[TA_PARENT_ID], "CISS:0000000000000000");
    EXPECT_EQ(parsed[TA_SERIAL_NUMBER].find_first_of(std::string("\r\n\0", 3)), std::string::npos);
    // Each NUL, CR and LF becomes exactly one space, so "desc\0ription\nline" reads back as "desc
    // ription line".
    EXPECT_EQ(parsed[TA_DESCRIPTION], "desc ription line");
    EXPECT_EQ(GetDeviceIdFromAddress(text), "0000004300000000");
    // The second address has only the instance id and own id, so the other fields set here do not
    // keep the two addresses from matching.
    EXPECT_TRUE(IsSameTransportAddress(text, Address({{TA_INSTANCE_ID, "PCI\\VEN_1234"},
                                                      {TA_OWN_ID, "CISS:0000004300000000"}})));
}

// Only NUL, CR and LF are replaced, one byte for one space. Other control bytes, DEL, tab, VT, FF
// and bytes above 0x7F are written as they are.
TEST(TransportAddress, OnlyLineBreaksAndNulBecomeBlanksWhereverTheyStand)
{
    const struct {
        std::string field;
        std::string written;
    } rows[] = {
        {"\x0E\x1F\x7F\xFF" "abcd\r", "\x0E\x1F\x7F\xFF" "abcd "},
        {"12345678\n", "12345678 "},
        {"\xE9\xE9\xE9\xE9\xE9\xE9\xE9\r" "\xE9", "\xE9\xE9\xE9\xE9\xE9\xE9\xE9 \xE9"},
        {std::string("\0\t\x0B\x0C\x0D\x01", 6), std::string(" \t\x0B\x0C \x01", 6)},
        {"", ""},
    };
    for (const auto& row : rows) {
        TransportAddress address;
        address[0] = row.field; // the first field, at the start of the text
        const std::string text = FormatTransportAddress(address);
        // The written length is the field length plus 54 bytes for the 27 separators, which proves
        // each replacement keeps the length unchanged.
        ASSERT_EQ(text.size(), row.written.size() + 27 * 2);
        EXPECT_EQ(text.substr(0, row.written.size()), row.written);
        EXPECT_EQ(text.find_first_not_of("\r\n", row.written.size()), std::string::npos);
    }
}

TEST(TransportAddress, Accessors)
{
    // A CSMI own id splits at its colons: "CSMI:3:59E7A11012345678" gives port 3 and device id
    // "59E7A11012345678", and the parent id splits the same way to port 7. The index "  261"
    // parses despite its leading spaces.
    const std::string csmi = Address({{TA_OWN_ID, "CSMI:3:59E7A11012345678"},
                                      {TA_PARENT_ID, "CSMI:7:500605B000000001"},
                                      {TA_DEVICE_INDEX, "  261"},
                                      {TA_DEVICE_TYPE, "SEP"}});
    EXPECT_EQ(GetCSMIPortFromAddress(csmi), 3);
    EXPECT_EQ(GetDeviceIdFromAddress(csmi), "59E7A11012345678");
    EXPECT_EQ(GetParentCSMIPortFromAddress(csmi), 7);
    EXPECT_EQ(GetParentCSMIAddressFromAddress(csmi), "500605B000000001");
    EXPECT_EQ(GetDeviceIndexFromAddress(csmi), 261);
    EXPECT_EQ(GetDeviceTypeCodeFromAddress(csmi), 6);
    EXPECT_EQ(GetCISSTargetFromAddress(csmi), 0);
    unsigned char bytes[8] = {};
    // The 16 hex digits become 8 bytes in the order written, so "59E7…" gives 0x59, 0xE7 and so
    // on.
    GetDeviceIdBytesFromAddress(csmi, bytes);
    const unsigned char expected[8] = {0x59, 0xE7, 0xA1, 0x10, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(0, memcmp(bytes, expected, 8));

    // Without a second colon the port reads 0 and the device id is empty.
    const std::string noSecondColon = Address({{TA_OWN_ID, "CSMI:3"}});
    EXPECT_EQ(GetCSMIPortFromAddress(noSecondColon), 0);
    EXPECT_EQ(GetDeviceIdFromAddress(noSecondColon), "");

    struct TypeCase {
        const char* type;
        uint8_t code;
    };
    // Type names match case-sensitively: "sep", an empty type and an unlisted name all map to 8.
    const TypeCase types[] = {{"PHYSICAL_DRIVE", 0}, {"TAPE_DRIVE", 1}, {"EXPANDER", 5}, {"SEP", 6},
                              {"sep", 8},            {"", 8},           {"EXTERNAL_ARRAY_CONTROLLER", 8}};
    for (const TypeCase& c : types) {
        EXPECT_EQ(GetDeviceTypeCodeFromAddress(Address({{TA_DEVICE_TYPE, c.type}})), c.code) << c.type;
    }

    struct TargetCase {
        const char* ownId;
        const char* type;
        uint8_t target;
    };
    // The same CISS id gives target 5 for the logical device types and 3 for a physical drive. An
    // id with the CSMI prefix gives 0.
    const TargetCase targets[] = {
        {"CISS:0000054300000000", "LOCAL_LOGICAL_DEVICE", 5},
        {"CISS:0000054300000000", "EXTERNAL_LOGICAL_DEVICE", 5},
        {"CISS:0000054300000000", "PHYSICAL_DRIVE", 3},
        {"CISS:0000", "PHYSICAL_DRIVE", 0}, // bytes the text does not give read as 0
        {"CSMI:0000054300000000", "PHYSICAL_DRIVE", 0},
    };
    for (const TargetCase& c : targets) {
        EXPECT_EQ(GetCISSTargetFromAddress(Address({{TA_OWN_ID, c.ownId}, {TA_DEVICE_TYPE, c.type}})), c.target)
            << c.ownId << " " << c.type;
    }

    // A different location alone does not make the addresses differ, but a different instance id
    // does.
    EXPECT_TRUE(IsSameTransportAddress(Address({{TA_INSTANCE_ID, "X"}, {TA_OWN_ID, "BMIC:1"}, {TA_LOCATION, "S:1"}}),
                                       Address({{TA_INSTANCE_ID, "X"}, {TA_OWN_ID, "BMIC:1"}})));
    EXPECT_FALSE(IsSameTransportAddress(Address({{TA_INSTANCE_ID, "X"}, {TA_OWN_ID, "BMIC:1"}}),
                                        Address({{TA_INSTANCE_ID, "Y"}, {TA_OWN_ID, "BMIC:1"}})));
    EXPECT_EQ(GetInstanceIdFromAddress("arbitrary text"), "");
}

// Returns a default answer to every call and counts nothing itself. It only supplies a device for
// the opener to hand out, while open handles are counted by platform::OpenDeviceHandleCount.
class CountingDevice : public platform::IoDevice {
public:
    platform::IoControlAnswer IoControl(DWORD, BYTE*, DWORD, DWORD, const platform::DeviceContext&) override
    {
        return {};
    }
};

TEST(DeviceNode, OpensTheNodePathAndClosesItOnce)
{
    auto device = std::make_shared<CountingDevice>();
    std::string openedPath;
    DWORD openedAccess = 0;
    // Only the Scsi2 path opens. Any other path gets a default result, which DeviceNode reports as
    // ERROR_FILE_NOT_FOUND.
    platform::ScopedDeviceOpener opener([&](const platform::DeviceContext& request) {
        openedPath.assign(request.path.begin(), request.path.end());
        openedAccess = request.access;
        if (request.path == u"\\\\.\\Scsi2:") {
            return platform::DeviceOpenResult{device, ERROR_SUCCESS};
        }
        return platform::DeviceOpenResult{};
    });
    TransportAddress address;
    address[TA_NODE_PATH] = "\\\\.\\Scsi2::CSMIDEVID:7";
    address[TA_PROTOCOL] = "3";
    {
        // The node path's "::CSMIDEVID:7" suffix is cut off before opening and read as CSMI device
        // id 7. Passing true opens for read only.
        DeviceNode node(address, true);
        EXPECT_TRUE(node.IsOpen());
        EXPECT_EQ(node.lastError(), 0u);
        EXPECT_EQ(node.protocol(), "3");
        EXPECT_EQ(node.csmiDeviceId(), 7);
        EXPECT_EQ(openedPath, "\\\\.\\Scsi2:");
        EXPECT_EQ(openedAccess, GENERIC_READ);
        EXPECT_EQ(platform::OpenDeviceHandleCount(), 1u);
    }
    // Leaving scope must close the node's one handle, bringing the count back to zero.
    EXPECT_EQ(platform::OpenDeviceHandleCount(), 0u);
    {
        // A path with no suffix gives device id -1, and false asks for read and write access.
        DeviceNode node(std::string("\\\\.\\Scsi2:"), false);
        EXPECT_TRUE(node.IsOpen());
        EXPECT_EQ(openedAccess, GENERIC_READ | GENERIC_WRITE);
        EXPECT_EQ(node.csmiDeviceId(), -1);
    }
    DeviceNode missing(std::string("\\\\.\\Scsi9:"), true);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.lastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

// A sender's frame parses an address once for a run of commands to it; every
// command still opens its own address's node and sees that address's fields
// alone, whatever address came before (a shorter one included), and a worker
// that sends elsewhere meanwhile keeps its own.
TEST(DeviceNode, EachCommandOpensItsOwnAddressWhateverCameBefore)
{
    auto device = std::make_shared<CountingDevice>();
    std::vector<std::string> opened;
    platform::ScopedDeviceOpener opener([&](const platform::DeviceContext& request) {
        opened.emplace_back(request.path.begin(), request.path.end());
        return platform::DeviceOpenResult{device, ERROR_SUCCESS};
    });
    const std::string first = Address({{TA_NODE_PATH, "\\\\.\\Scsi1:"}, {TA_PROTOCOL, "3"}, {TA_OWN_ID, "CSMI:01"}});
    const std::string second = Address({{TA_NODE_PATH, "\\\\.\\Scsi2:"}, {TA_PROTOCOL, "8"}});
    const std::string shorter = Address({{TA_NODE_PATH, "\\\\.\\Scsi1:"}});
    std::vector<std::string> seen;
    // Repeats of the same address still produce one open each, and the shorter address must not
    // inherit the protocol or own id of the address before it.
    for (const std::string* address : {&first, &first, &second, &first, &shorter, &first}) {
        EXPECT_TRUE(withDeviceNode(*address, [&](const TransportAddress& fields, DeviceNode& node) {
            seen.push_back(fields[TA_PROTOCOL] + "|" + fields[TA_OWN_ID] + "|" + node.protocol());
            return node.IsOpen();
        }));
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"\\\\.\\Scsi1:", "\\\\.\\Scsi1:", "\\\\.\\Scsi2:",
                                                "\\\\.\\Scsi1:", "\\\\.\\Scsi1:", "\\\\.\\Scsi1:"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"3|CSMI:01|3", "3|CSMI:01|3", "8||8", "3|CSMI:01|3", "||", "3|CSMI:01|3"}));

    // The inner call parses a different address while the outer callback still holds its fields.
    // The outer fields must read as the first address's after the inner call returns.
    withDeviceNode(first, [&](const TransportAddress& outer, DeviceNode&) {
        withDeviceNode(second, [&](const TransportAddress& inner, DeviceNode&) {
            EXPECT_EQ(inner[TA_PROTOCOL], "8");
            return true;
        });
        EXPECT_EQ(outer[TA_NODE_PATH], "\\\\.\\Scsi1:");
        EXPECT_EQ(outer[TA_PROTOCOL], "3");
        EXPECT_EQ(outer[TA_OWN_ID], "CSMI:01");
        return true;
    });
}

} // namespace
