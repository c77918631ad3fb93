/*
 * Checks AtaRequest, which builds a request record from an ATA command. The command comes either
 * as separate values given to Setup or decoded from a 16-byte pass-through CDB. The record holds
 * current and previous task files, a transfer direction, a data buffer and a pointer to its own
 * status area. Outcome maps each AtaRequest exception type to a short name, so table rows can
 * state their expected refusal. The tests also check that a refused Setup writes nothing and keeps
 * a blank or earlier record.
 */
#include "os_common/hal/command/ataRequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os_common/hal/command/ataPassThrough.h"

namespace {

using Interface::SysMod::Command::ATATaskFile;
using Interface::SysMod::Command::EnTransferDirection;

// Flattens a task file into its eight byte fields, so a whole register set compares in one
// expectation.
std::vector<uint8_t> TaskFile(const ATATaskFile& t)
{
    return {t.features, t.count, t.lbaLow, t.lbaMid, t.lbaHigh, t.device, t.command, t.reserved};
}

// Name of the AtaRequest exception the call raises, or "accepted".
std::string Outcome(const std::function<void()>& call)
{
    // The exception types are told apart by type. Only the oversized-parameter case also checks
    // the message text.
    try {
        call();
    } catch (const hal::AtaRequest::InconsistentCountBufferSizeException&) {
        return "InconsistentCountBufferSize";
    } catch (const hal::AtaRequest::InconsistentSizeDirectionException&) {
        return "InconsistentSizeDirection";
    } catch (const hal::AtaRequest::CountExceedsSizeException&) {
        return "CountExceedsSize";
    } catch (const hal::AtaRequest::UnsupportedCommandFeatureException&) {
        return "UnsupportedCommandFeature";
    } catch (const hal::AtaRequest::ParameterValueTooLargeException& e) {
        EXPECT_STREQ("Parameter value too large for a 28b command", e.what());
        return "ParameterValueTooLarge";
    } catch (const hal::AtaRequest::UndefinedDataDirection&) {
        return "UndefinedDataDirection";
    }
    return "accepted";
}

TEST(AtaRequestTest, NeverSetUpIsEmpty)
{
    // A request that was never set up has no status buffer attached and an output length of 0.
    const hal::AtaRequest request;
    EXPECT_EQ(nullptr, request.GetRequest().outputBuffer);
    EXPECT_EQ(0u, request.GetRequest().outputLength);
}

TEST(AtaRequestTest, IdentifyDevice)
{
    unsigned char buffer[512];
    hal::AtaRequest request;
    // The arguments are command, feature, LBA, count, buffer and size. For this 28-bit identify,
    // the previous task file stays all zero. The output buffer points at the request's own 32-byte
    // status area.
    request.Setup(0xEC, 0, 0, 1, buffer, sizeof(buffer));
    const auto& r = request.GetRequest();
    EXPECT_EQ(EnTransferDirection::In, r.direction);
    EXPECT_EQ(30u, r.timeout);
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0xEC, 0}), TaskFile(r.currentTaskFile));
    EXPECT_EQ((std::vector<uint8_t>(8, 0)), TaskFile(r.previousTaskFile));
    EXPECT_EQ(buffer, r.dataBuffer);
    EXPECT_EQ(512u, r.dataLength);
    EXPECT_EQ(request.GetStatusArea(), r.outputBuffer);
    EXPECT_EQ(32u, r.outputLength);
}

TEST(AtaRequestTest, ReadLogExtFillsBothTaskFiles)
{
    std::vector<unsigned char> buffer(2 * 512);
    hal::AtaRequest request;
    // A 48-bit command splits each value: low bytes go to the current task file and high bytes to
    // the previous one. So feature A1B2h gives B2h and A1h, and count 0102h gives 02h and 01h. LBA
    // 665544332211h gives 11 22 33 and 44 55 66.
    request.Setup(0x2F, 0xA1B2, 0x665544332211ull, 0x0102, buffer.data(), 0x0102 * 512);
    const auto& r = request.GetRequest();
    EXPECT_EQ(EnTransferDirection::In, r.direction);
    EXPECT_EQ((std::vector<uint8_t>{0xB2, 0x02, 0x11, 0x22, 0x33, 0, 0x2F, 0}), TaskFile(r.currentTaskFile));
    EXPECT_EQ((std::vector<uint8_t>{0xA1, 0x01, 0x44, 0x55, 0x66, 0, 0x00, 0}), TaskFile(r.previousTaskFile));
}

// One Setup row. buffer chooses between a real pointer and null, and direction is checked only
// when the row is accepted.
struct SetupCase {
    uint16_t command;
    uint16_t feature;
    uint64_t lba;
    uint16_t count;
    bool buffer;
    uint32_t size;
    const char* outcome;
    EnTransferDirection direction;
};

TEST(AtaRequestTest, SetupChecks)
{
    const auto in = EnTransferDirection::In;
    const auto out = EnTransferDirection::Out;
    const auto none = EnTransferDirection::None;
    // A non-zero count needs a non-null buffer of non-zero size, at least count*512 bytes. A data
    // command with count 0 and no buffer is a direction mismatch. Only listed command and feature
    // pairs pass, such as B0h with D5h. For 28-bit commands, feature and count must fit 8 bits and
    // the LBA 24 bits, while 0Bh takes 16-bit feature and count.
    const SetupCase cases[] = {
        {0xEC, 0, 0, 1, true, 512, "accepted", in},
        {0xEC, 0, 0, 1, true, 511, "CountExceedsSize", in},
        {0xEC, 0, 0, 1, false, 0, "InconsistentCountBufferSize", in},
        {0xEC, 0, 0, 1, true, 0, "InconsistentCountBufferSize", in},
        {0xEC, 0, 0, 0, true, 512, "InconsistentCountBufferSize", in},
        {0xEC, 0, 0, 0, false, 0, "InconsistentSizeDirection", in},
        {0x08, 0, 0, 0, false, 0, "accepted", none},
        {0x00, 0, 0, 0, false, 0, "accepted", none},
        {0x08, 0, 0, 1, true, 512, "InconsistentSizeDirection", none},
        {0x25, 0, 0, 1, true, 512, "UnsupportedCommandFeature", in},
        {0x1EC, 0, 0, 1, true, 512, "UnsupportedCommandFeature", in}, // the whole 16 bits are compared
        {0xB0, 0xD5, 0xC24FE0, 1, true, 512, "accepted", in},
        {0xB0, 0xD0, 0xC24F00, 1, true, 512, "UnsupportedCommandFeature", in},
        {0x2F, 0, 0xFFFFFFFFFFFFull, 1, true, 512, "accepted", in},
        {0x2F, 0, 1ull << 48, 1, true, 512, "ParameterValueTooLarge", in},
        {0x0B, 0x0100, 0, 0x0100, true, 0x100 * 512, "accepted", in},
        {0xEC, 0x100, 0, 1, true, 512, "ParameterValueTooLarge", in},
        {0xEC, 0, 0, 0x100, true, 0x100 * 512, "ParameterValueTooLarge", in},
        {0xEC, 0, 1u << 24, 1, true, 512, "ParameterValueTooLarge", in},
        // DOWNLOAD MICROCODE: blocks in COUNT and LBA low; 0 blocks is the activation.
        {0x92, 0x0E, 0, 64, true, 64 * 512, "accepted", out},
        {0x92, 0x07, 0x02, 0x00, true, 0x200 * 512, "accepted", out},
        {0x92, 0x07, 0x02, 0x00, true, 0x1FF * 512, "CountExceedsSize", out},
        {0x93, 0x0E, 0x4000, 0x40, true, 64 * 512, "accepted", out},
        {0x92, 0x0F, 0, 0, false, 0, "accepted", none},
        {0x92, 0x0F, 0, 0, true, 512, "InconsistentCountBufferSize", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << std::hex << c.command << " feature " << c.feature << " lba "
                                          << c.lba << " count " << c.count << std::dec << " size " << c.size);
        // One byte more than size, so data() is a real pointer even when size is 0. The row
        // passing a buffer of size 0 thus gives a non-null pointer.
        std::vector<unsigned char> buffer(c.size + 1);
        hal::AtaRequest request;
        EXPECT_EQ(c.outcome, Outcome([&] {
                      request.Setup(c.command, c.feature, c.lba, c.count, c.buffer ? buffer.data() : nullptr, c.size);
                  }));
        if (std::string(c.outcome) == "accepted") {
            EXPECT_EQ(c.direction, request.GetRequest().direction);
            EXPECT_EQ(c.size, request.GetRequest().dataLength);
            // Every accepted zero-size row passes no buffer, so the record holds null there.
            EXPECT_EQ(c.size != 0 ? buffer.data() : nullptr, request.GetRequest().dataBuffer);
        } else {
            // Nothing was written.
            EXPECT_EQ(0u, request.GetRequest().outputLength);
            // A zero timeout shows that no field was filled, since an accepted identify sets 30.
            EXPECT_EQ(0u, request.GetRequest().timeout);
        }
    }
}

TEST(AtaRequestTest, RefusedSetupKeepsThePreviousRecord)
{
    unsigned char buffer[512];
    hal::AtaRequest request;
    request.Setup(0xEC, 0, 0, 1, buffer, sizeof(buffer));
    // Two blocks need 1024 bytes but only 512 are given. The refusal must leave the one-block
    // record in place.
    EXPECT_EQ("CountExceedsSize", Outcome([&] { request.Setup(0xEC, 0, 0, 2, buffer, sizeof(buffer)); }));
    EXPECT_EQ(0xEC, request.GetRequest().currentTaskFile.command);
    EXPECT_EQ(1, request.GetRequest().currentTaskFile.count);
    EXPECT_EQ(512u, request.GetRequest().dataLength);
}

TEST(AtaRequestTest, FromPassThroughCdbs)
{
    std::vector<unsigned char> buffer(1024);

    const hal::ATAReadLogExt readLog(0x30, 0x102, 2);
    const hal::AtaRequest fromReadLog(readLog.GetCdb(), buffer.data(), 1024);
    // The decoder reads the CDB's 48-bit layout. The log address 30h lands in LBA low and count 2
    // in COUNT. The page's low byte 02h goes to the current LBA mid, and its high byte 01h to the
    // previous one.
    EXPECT_EQ((std::vector<uint8_t>{0, 2, 0x30, 0x02, 0, 0, 0x2F, 0}), TaskFile(fromReadLog.GetRequest().currentTaskFile));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0x01, 0, 0, 0, 0}), TaskFile(fromReadLog.GetRequest().previousTaskFile));

    const hal::ATASMARTReadLog smart(0xE0, 0, 1);
    const hal::AtaRequest fromSmart(smart.GetCdb(), buffer.data(), 512);
    // The SMART feature D5h and the fixed LBA mid and high bytes carry over from the CDB
    // unchanged.
    EXPECT_EQ((std::vector<uint8_t>{0xD5, 1, 0xE0, 0x4F, 0xC2, 0, 0xB0, 0}), TaskFile(fromSmart.GetRequest().currentTaskFile));
    EXPECT_EQ(EnTransferDirection::In, fromSmart.GetRequest().direction);

    const hal::ATAIdentifyDevice identify;
    const hal::AtaRequest fromIdentify(identify.GetCdb(), buffer.data(), 512);
    EXPECT_EQ(0xEC, fromIdentify.GetRequest().currentTaskFile.command);

    const hal::ATADeviceReset reset;
    // A reset carries no data, so it is set up with a null buffer and zero size and has direction
    // None.
    const hal::AtaRequest fromReset(reset.GetCdb(), nullptr, 0);
    EXPECT_EQ(EnTransferDirection::None, fromReset.GetRequest().direction);
    EXPECT_EQ(0x08, fromReset.GetRequest().currentTaskFile.command);
}

TEST(AtaRequestTest, FromDownloadMicrocodeCdbs)
{
    // Every command a download builds, activation included, can be set up.
    std::vector<unsigned char> image(0x200 * 512);
    hal::ATADownloadMicrocode builder;
    uint32_t offset = 0;
    uint32_t remaining = 0x200;
    builder.NextSegment(0x07, offset, remaining); // 512 blocks: COUNT 00h, LBA low 02h
    const hal::AtaRequest whole(builder.GetCdb(), image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_EQ(EnTransferDirection::Out, whole.GetRequest().direction);
    // Mode 07h lands in FEATURE, with COUNT 00h and LBA low 02h exactly as the builder placed
    // them.
    EXPECT_EQ((std::vector<uint8_t>{0x07, 0x00, 0x02, 0, 0, 0, 0x92, 0}), TaskFile(whole.GetRequest().currentTaskFile));

    offset = 0;
    remaining = 0;
    builder.NextSegment(0x0F, offset, remaining);
    const hal::AtaRequest activate(builder.GetCdb(), nullptr, 0);
    EXPECT_EQ(EnTransferDirection::None, activate.GetRequest().direction);
    // Activation carries only the mode and the command, with no buffer and direction None.
    EXPECT_EQ((std::vector<uint8_t>{0x0F, 0, 0, 0, 0, 0, 0x92, 0}), TaskFile(activate.GetRequest().currentTaskFile));
}

TEST(AtaRequestTest, CdbDecodeRefusals)
{
    // A null CDB is refused as an unsupported command.
    EXPECT_EQ("UnsupportedCommandFeature", Outcome([] { hal::AtaRequest r(nullptr, nullptr, 0); }));
    // A 28-bit CDB whose DEVICE field carries LBA bits 27-24 is not cut to 24 bits.
    hal::ATAPassThrough16 builder;
    // LBA 01000000h has bit 24 set. The builder puts it in the DEVICE field as 01h, so the decoded
    // LBA exceeds 24 bits and is refused.
    builder.BuildCdb(0, 1, 0x01000000, 0xEC, false, hal::ATAPassThrough16::PROTOCOL_PIO_DATA_IN, true, 512);
    unsigned char buffer[512];
    EXPECT_EQ("ParameterValueTooLarge", Outcome([&] { hal::AtaRequest r(builder.GetCdb(), buffer, 512); }));
}

} // namespace
