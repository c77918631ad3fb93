/*
 * Checks how BuildBMICCdb lays a BMICRequest into a 10-byte CDB, one table row per field rule.
 * Traced from the rows: byte 0 is 0x26 for In and 0x27 for each other direction shown, and byte 1
 * is the unit. Bytes 2-5 hold the target most significant first, byte 6 the opcode, bytes 7-8 the
 * transfer length or the block count, and byte 9 the second parameter.
 */
#include "storage_library/sysmod/bmicCdb.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Interface::SysMod::Command::BMICRequest;
using Interface::SysMod::Command::EnTransferDirection;

TEST(BmicCdb, FieldsGoToTheirBytes)
{
    struct Case {
        const char* name;
        EnTransferDirection direction;
        uint32_t target;
        uint8_t unit;
        uint8_t opcode;
        uint32_t transferLength;
        uint32_t blockCount;
        uint8_t second;
        std::array<uint8_t, 10> cdb;
    };
    // A nonzero block count replaces the length in bytes 7-8: 3 gives 00 03 instead of 06 00 for
    // 1536. A length above 16 bits keeps only its low half, so 0x11234 becomes 12 34.
    const Case cases[] = {
        {"read: length in bytes 7-8", EnTransferDirection::In, 0, 0, 0x11, 1024, 0, 0,
         {0x26, 0, 0, 0, 0, 0, 0x11, 0x04, 0x00, 0}},
        {"write", EnTransferDirection::Out, 0, 0, 0x51, 1024, 0, 0, {0x27, 0, 0, 0, 0, 0, 0x51, 0x04, 0x00, 0}},
        {"in-out writes", EnTransferDirection::InOut, 2, 0, 0xD4, 16, 0, 0,
         {0x27, 0, 0, 0, 0, 2, 0xD4, 0x00, 0x10, 0}},
        {"no data writes", EnTransferDirection::None, 0, 0, 0x40, 0, 0, 0, {0x27, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}},
        {"target most significant first", EnTransferDirection::In, 0x00010000, 0, 0x80, 256, 0, 0,
         {0x26, 0, 0x00, 0x01, 0x00, 0x00, 0x80, 0x01, 0x00, 0}},
        {"block count 0 sends 1536 bytes", EnTransferDirection::In, 0, 0, 0x65, 1536, 0, 0,
         {0x26, 0, 0, 0, 0, 0, 0x65, 0x06, 0x00, 0}},
        {"block count wins", EnTransferDirection::In, 0, 0, 0x65, 1536, 3, 0,
         {0x26, 0, 0, 0, 0, 0, 0x65, 0x00, 0x03, 0}},
        {"only the low 16 bits of the length", EnTransferDirection::In, 0, 0, 0x26, 0x11234, 0, 0,
         {0x26, 0, 0, 0, 0, 0, 0x26, 0x12, 0x34, 0}},
        {"drive index above 255", EnTransferDirection::In, 0xA5000000, 0, 0x15, 3072, 0, 0x01,
         {0x26, 0, 0xA5, 0, 0, 0, 0x15, 0x0C, 0x00, 0x01}},
        {"logical drive 0x0102", EnTransferDirection::In, 0, 0x02, 0x50, 1024, 0, 0x01,
         {0x26, 0x02, 0, 0, 0, 0, 0x50, 0x04, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BMICRequest request;
        // The request is zeroed first, so fields the table does not set start from zero in every
        // row.
        std::memset(&request, 0, sizeof request);
        request.direction = c.direction;
        request.target = c.target;
        request.unit = c.unit;
        request.opcode = c.opcode;
        request.transferLength = c.transferLength;
        request.blockCount = c.blockCount;
        request.secondParameter = c.second;
        // The CDB buffer starts zeroed, so any byte the builder leaves alone compares as 0.
        std::array<uint8_t, 10> cdb{};
        Core::SysMod::BuildBMICCdb(request, cdb.data());
        EXPECT_EQ(cdb, c.cdb);
    }
}

} // namespace
