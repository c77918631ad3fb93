#include "storage_library/sysmod/deviceIdentity.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

namespace TA = Core::SysMod;

using Bytes = std::array<unsigned char, 8>;

Bytes bytesOf(const unsigned char (&from)[8])
{
    Bytes bytes{};
    std::memcpy(bytes.data(), from, bytes.size());
    return bytes;
}

// The LUN address of a CISS id: the hex digits after the prefix, two to a
// byte, at most eight bytes; an odd last digit is left out, and a digit pair
// led by an X reads as its second digit.
TEST(DeviceIdentity, CissIdsGiveTheirLunAddress)
{
    struct Case {
        const char* name;
        const char* ownId;
        const char* parentId;
        const char* type;
        Bytes lun;
    };
    const Case cases[] = {
        {"sixteen digits", "CISS:0011223344556677", "", "PHYSICAL_DRIVE",
         {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
        {"digits beyond sixteen", "CISS:8899AABBCCDDEEFF0102", "", "PHYSICAL_DRIVE",
         {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"nine digits", "CISS:123456789", "", "PHYSICAL_DRIVE", {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}},
        {"ten digits", "CISS:123456789A", "", "PHYSICAL_DRIVE", {0x12, 0x34, 0x56, 0x78, 0x9A, 0, 0, 0}},
        {"three digits", "CISS:ABC", "", "PHYSICAL_DRIVE", {0xAB, 0, 0, 0, 0, 0, 0, 0}},
        {"an X pair in the second half", "CISS:00000000x1000002", "", "PHYSICAL_DRIVE",
         {0, 0, 0, 0, 0x01, 0, 0, 0x02}},
        {"an expander reads its parent", "CISS:0000000000000000", "CISS:4000000000000005", "EXPANDER",
         {0x40, 0, 0, 0, 0, 0, 0, 0x05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TA::DeviceIdentity identity = TA::decodeDeviceIdentity(c.ownId, c.parentId, c.type);
        EXPECT_TRUE(identity.lunValid);
        EXPECT_EQ(bytesOf(identity.lunAddress), c.lun);
    }
}

// A CSMI id names a port and a SAS address; it is valid only with a port.
TEST(DeviceIdentity, CsmiIdsGiveTheirPortAndSasAddress)
{
    struct Case {
        const char* name;
        const char* ownId;
        bool valid;
        unsigned char port;
        Bytes sasAddress;
    };
    const Case cases[] = {
        {"port and address", "CSMI:3:5000C50012345678", true, 3, {0x50, 0x00, 0xC5, 0x00, 0x12, 0x34, 0x56, 0x78}},
        {"a short address", "CSMI:12:50", true, 12, {0x50, 0, 0, 0, 0, 0, 0, 0}},
        {"nine digits", "CSMI:1:500000001", true, 1, {0x50, 0, 0, 0, 0, 0, 0, 0}},
        {"a long address", "CSMI:2:0102030405060708090A", true, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"no port", "CSMI::5000", false, 0, {0x50, 0x00, 0, 0, 0, 0, 0, 0}},
        {"no second colon", "CSMI:7", false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TA::DeviceIdentity identity = TA::decodeDeviceIdentity(c.ownId, "", "");
        EXPECT_EQ(identity.csmiValid, c.valid);
        EXPECT_EQ(identity.csmi.port, c.port);
        EXPECT_EQ(bytesOf(identity.csmi.sasAddress), c.sasAddress);
        EXPECT_FALSE(identity.lunValid);
    }
}

} // namespace
