// The readers of a disk's identity replies (device-id descriptor, VPD page
// 83h, device descriptor) over crafted bytes, the IDE channel match and the
// bus type texts.
#include "storage_library/sysmod/adapterVolumes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Core::SysMod;

// One identifier record for deviceIds. Type and association are written as single bytes, and the
// payload goes in verbatim.
struct Identifier {
    uint32_t type;
    uint32_t association;
    std::vector<uint8_t> bytes;
};

// A STORAGE_DEVICE_ID_DESCRIPTOR holding the identifiers, each followed by
// its successor at NextOffset; count overrides the identifier count.
std::vector<uint8_t> deviceIds(const std::vector<Identifier>& ids, int count = -1)
{
    // A 12-byte header whose byte 8 is the identifier count, cut to one byte. Passing a count lets
    // a test claim more identifiers than the reply holds.
    std::vector<uint8_t> out(12, 0);
    out[8] = static_cast<uint8_t>(count < 0 ? ids.size() : static_cast<size_t>(count));
    for (const Identifier& id : ids) {
        const size_t at = out.size();
        // Each record is a 16-byte header plus the payload rounded up to a multiple of 4. An
        // 8-byte payload gives 24, a 12-byte one 28, a 16-byte one 32. This size is also stored as
        // the offset to the next record.
        const size_t next = 16 + ((id.bytes.size() + 3) & ~size_t{3});
        out.resize(at + next, 0);
        // Record layout: 1 at byte 0, type at 4, payload size at 8, next offset at 10, association
        // at 12, payload from 16.
        out[at] = 1;
        out[at + 4] = static_cast<uint8_t>(id.type);
        out[at + 8] = static_cast<uint8_t>(id.bytes.size());
        out[at + 10] = static_cast<uint8_t>(next);
        out[at + 12] = static_cast<uint8_t>(id.association);
        std::copy(id.bytes.begin(), id.bytes.end(), out.begin() + static_cast<long>(at + 16));
    }
    return out;
}

// Returns n consecutive byte values starting at first, wrapping past 0xFF. The payloads are
// therefore easy to recognise in the hex results.
std::vector<uint8_t> bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

// The reader returns uppercase hex of the chosen payload, or the text itself for type 8. Trace: a
// 16-byte type 3 identifier with association 1 ends the search, so the later association-0 one is
// ignored. Without it, the last association-0 name wins. A 12-byte type 3 is skipped for the
// EUI-64. 'naa.50' stops at its first zero byte. A count of 9 reads until the bytes run out and
// still finds the second identifier.
TEST(DiskDeviceIds, WorldWideIdChoice)
{
    const std::vector<uint8_t> name = {'n', 'a', 'a', '.', '5', '0', 0, 0};
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        std::string expected;
    } cases[] = {
        {"port FCPH name ends the pass",
         deviceIds({{3, 0, bytes(8, 0x10)}, {3, 1, bytes(16, 0x20)}, {3, 0, bytes(8, 0x40)}}),
         "202122232425262728292A2B2C2D2E2F"},
        {"the last device FCPH name without a port one", deviceIds({{3, 0, bytes(8, 0x10)}, {3, 0, bytes(8, 0x50)}}),
         "5051525354555657"},
        {"FCPH of another size is not a name", deviceIds({{3, 1, bytes(12, 0x10)}, {2, 0, bytes(8, 0xA0)}}),
         "A0A1A2A3A4A5A6A7"},
        {"EUI-64 alone", deviceIds({{2, 0, bytes(8, 0x01)}}), "0102030405060708"},
        {"the first of name string and EUI-64", deviceIds({{8, 0, name}, {2, 0, bytes(8, 0x01)}}), "naa.50"},
        {"no usable identifier", deviceIds({{0, 0, bytes(8, 0x01)}}), ""},
        {"a count beyond the reply", deviceIds({{0, 0, bytes(8, 0x01)}, {2, 0, bytes(8, 0x30)}}, 9),
         "3031323334353637"},
        {"too short for its header", std::vector<uint8_t>(8, 0), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorldWideIdFromDeviceIds(c.reply.data(), c.reply.size()), c.expected) << c.what;
    }
    // An identifier whose size runs past the bytes received is not read.
    std::vector<uint8_t> cut = deviceIds({{2, 0, bytes(8, 0x01)}});
    // The reply is 12 + 24 = 36 bytes. Cutting 4 drops half of the 8-byte payload at bytes 28-35,
    // so nothing is returned.
    cut.resize(cut.size() - 4);
    EXPECT_EQ(WorldWideIdFromDeviceIds(cut.data(), cut.size()), "");
}

TEST(DiskDeviceIds, Page83GivesTheLogicalUnitsNaaDesignator)
{
    // Builds a page: 4-byte header, page code 0x83 in byte 1, and bytes 2-3 holding the designator
    // length big-endian. extraLength lets a page claim more bytes than it holds.
    auto page = [](std::vector<std::vector<uint8_t>> designators, int extraLength = 0) {
        std::vector<uint8_t> out(4, 0);
        out[1] = 0x83;
        for (const auto& d : designators) out.insert(out.end(), d.begin(), d.end());
        const size_t length = out.size() - 4 + static_cast<size_t>(extraLength);
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
        return out;
    };
    // In byte 1 of each designator, the association bits (0x10 for the port, 0 for the logical
    // unit) sit above the designator type 3. Byte 3 is the length, so only luNaa qualifies as the
    // logical unit's NAA.
    const std::vector<uint8_t> portNaa = {0x01, 0x13, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> luNaa = {0x01, 0x03, 0x00, 0x08, 0x50, 0, 0, 0, 0, 0, 0, 0x09};
    const std::vector<uint8_t> vendor = {0x02, 0x00, 0x00, 0x02, 'A', 'B'};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string expected;
    } cases[] = {
        {"after a port designator", page({vendor, portNaa, luNaa}), "5000000000000009"},
        {"none of the logical unit", page({vendor, portNaa}), ""},
        {"a page longer than received", page({luNaa}, 1), ""},
        {"a designator past the page", page({vendor, {0x01, 0x03, 0x00, 0x20, 1}}), ""},
        {"too short", {0x00, 0x83}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WorldWideIdFromPage83(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
}

TEST(DiskDeviceIds, ProductIdentityPadsTheVendorToEightCharacters)
{
    // Builds a 40-byte descriptor and appends each text with its terminating zero. The text's
    // offset is stored little-endian at byte 12 (vendor), 16 (product) or 24 (serial). A null text
    // leaves its offset 0.
    auto descriptor = [](const char* vendor, const char* product, const char* serial) {
        std::vector<uint8_t> out(40, 0);
        auto put = [&out](const char* text, size_t field) {
            if (text == nullptr) return;
            const uint32_t at = static_cast<uint32_t>(out.size());
            out.insert(out.end(), text, text + std::char_traits<char>::length(text) + 1);
            for (int i = 0; i < 4; ++i) out[field + i] = static_cast<uint8_t>(at >> (8 * i));
        };
        put(vendor, 12);
        put(product, 16);
        put(serial, 24);
        return out;
    };
    struct Case {
        const char* vendor;
        const char* product;
        const char* serial;
        bool ok;
        std::string identity;
        std::string serialText;
    } cases[] = {
        {"ATA", "TOVRIN2000", " S1 ", true, "ATA     TOVRIN2000", "S1"},
        {"VENDORXYZ", "P ", "S", true, "VENDORXYZP", "S"},
        {nullptr, "  DISK", "S", true, "DISK", "S"},
        {"V", nullptr, "S", false, "", ""},
        {"V", "P", nullptr, false, "", ""},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> reply = descriptor(c.vendor, c.product, c.serial);
        std::string identity;
        std::string serial;
        EXPECT_EQ(DiskIdentityFromDescriptor(reply.data(), reply.size(), identity, serial), c.ok) << c.product;
        EXPECT_EQ(identity, c.identity);
        EXPECT_EQ(serial, c.serialText);
    }
    // Texts that are not terminated stop at the end of the reply.
    std::vector<uint8_t> open = descriptor("V", "PRODUCT", "SERIAL");
    // Dropping the last byte removes the serial's terminator. The serial is then read up to the
    // end of the reply.
    open.pop_back();
    std::string identity;
    std::string serial;
    ASSERT_TRUE(DiskIdentityFromDescriptor(open.data(), open.size(), identity, serial));
    EXPECT_EQ(serial, "SERIAL");
    // Offsets beyond the bytes received.
    open[16] = 0xF0;
    EXPECT_FALSE(DiskIdentityFromDescriptor(open.data(), open.size(), identity, serial));
}

TEST(AdapterVolumes, IdeChannelMatchAndBusTypes)
{
    // The trailing channel digit of the name is compared with the last character of the instance
    // id: &0&1 matches Channel 1, &0&0 does not, and '7' matches 'XXXXXXXX7'. An empty name does
    // not match.
    EXPECT_TRUE(IsMatchingIdeChannel("Channel 1", "PCIIDE\\IDECHANNEL\\4&2617AEAE&0&1"));
    EXPECT_FALSE(IsMatchingIdeChannel("Channel 1", "PCIIDE\\IDECHANNEL\\4&2617AEAE&0&0"));
    EXPECT_TRUE(IsMatchingIdeChannel("XXXXXXXX7", "7"));
    EXPECT_FALSE(IsMatchingIdeChannel("", "PCIIDE\\IDECHANNEL\\4&1"));

    // Bus codes follow the Windows STORAGE_BUS_TYPE numbering. SAS (10) folds into SCSI and SATA
    // (11) into ATA, and unlisted codes give OTHER.
    const std::pair<unsigned, const char*> types[] = {{1, "SCSI"}, {10, "SCSI"}, {3, "ATA"}, {11, "ATA"},
                                                      {8, "RAID"}, {17, "NVME"}, {2, "OTHER"}, {0, "OTHER"}};
    for (const auto& [code, text] : types) EXPECT_EQ(DiskBusTypeText(code), text) << code;
}

} // namespace
