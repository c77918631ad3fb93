/*
 * Tests the controller commands against a scripted BMIC device. An identify command probes with a
 * 1024-byte default, reads the length its reply reports at byte 196, resends with that length and
 * stores it in the device per opcode for later commands. Logical-drive commands probe only on
 * controllers above the classic drive limits, and a retargeted command clears its earlier reply.
 * The last test checks the direction, buffer, length and CDB bytes each command variant produces.
 * Every test runs execute and then inspects the device's record of sends and its stored lengths.
 */
#include "storage_library/commands/controllerCommands.h"

#include "scriptedScsiDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Interface::SysMod::Command::EnTransferDirection;
using testing_support::ScriptedBmicDevice;
using testing_support::ScriptedReply;

// Short names for the two command instantiations exercised most in these tests.
typedef SenseControllerCommand<IdentifyControllerTrait> IdentifyController;
typedef SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> SenseLogicalDriveConfiguration;

// A reply of `size` bytes with a 32-bit little-endian value at `offset`.
ScriptedReply ReplyWithLength(size_t size, size_t offset, uint32_t value)
{
    ScriptedReply reply;
    reply.data.assign(size, 0);
    // Writes the low byte first: 2048 (0x800) at offset 196 fills bytes 196 to 199 with 00 08 00
    // 00, which is where the identify command reads its reported length.
    for (int i = 0; i < 4; ++i) {
        reply.data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return reply;
}

TEST(ControllerCommand, LengthNegotiationProbesRemembersAndResends)
{
    struct Case {
        const char* name;
        uint32_t reported;
        std::vector<uint32_t> lengths; // transfer length of each send
        // The length the device must hold under the identify opcode after the first execute.
        uint32_t remembered;
        // The byte size of the command's reply buffer after the first execute.
        size_t bufferBytes;
    };
    // Traces: 2048 exceeds the 1024 probe, so it is resent at 2048; 0 keeps the default with no
    // resend; 512 is stored but the buffer stays at 1024; 0x7FFFFFFF is clamped to 0xFFFF, the
    // largest value the two CDB length bytes hold.
    const Case cases[] = {
        {"larger: probe then resend", 2048, {1024, 2048}, 2048, 2048},
        {"zero: default kept", 0, {1024}, 1024, 1024},
        {"smaller: remembered, buffer kept", 512, {1024}, 512, 1024},
        {"beyond the CDB: capped", 0x7FFFFFFF, {1024, 0xFFFF}, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBmicDevice device;
        // The fallback answers every send, so the probe and any resend both see the same reported
        // length.
        device.fallback = ReplyWithLength(1024, 196, c.reported);
        IdentifyController first;
        EXPECT_TRUE(first.execute(device));
        std::vector<uint32_t> lengths;
        for (const auto& send : device.sends) {
            lengths.push_back(send.request.transferLength);
            // Probe and resend both carry the same opcode byte at CDB byte 6, and that byte is the
            // key the device stores the length under.
            EXPECT_EQ(send.cdb[6], 0x11);
        }
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(device.transferLengths[0x11], c.remembered);
        EXPECT_EQ(first.getBuffer().byteSize(), c.bufferBytes);
        // A caller's copy of a grown reply keeps all of it.
        const Common::copy_ptr<_IDENTIFY_CONTROLLER> kept(first.getBuffer());
        EXPECT_EQ(kept.byteSize(), c.bufferBytes);
        // The copy reports raw exactly when the buffer size differs from the 1024-byte default.
        EXPECT_EQ(kept.isRaw(), c.bufferBytes != 1024);

        // The next identify on the device sends once with the remembered length.
        device.sends.clear();
        IdentifyController second;
        EXPECT_TRUE(second.execute(device));
        ASSERT_EQ(device.sends.size(), 1u);
        // A stored length below the default still sends 1024, so the "smaller" case sends 1024 and
        // not 512.
        EXPECT_EQ(device.sends[0].request.transferLength, std::max<uint32_t>(c.remembered, 1024));
    }
}

TEST(ControllerCommand, LengthFieldsBeyondTheReturnedBytesReadAsAbsent)
{
    ScriptedBmicDevice device;
    ScriptedReply reply = ReplyWithLength(1024, 196, 4096);
    reply.returnedLength = 100; // the route reports only 100 bytes moved
    device.fallback = reply;
    IdentifyController command;
    EXPECT_TRUE(command.execute(device));
    EXPECT_EQ(device.sends.size(), 1u);
    // The length field at byte 196 lies past the 100 returned bytes, so it is treated as absent:
    // there is no resend and the default stays stored.
    EXPECT_EQ(device.transferLengths[0x11], 1024u);
    uint64_t value = 0;
    // Bytes 196 to 199 lie past the 100 returned bytes, while 96 to 99 end exactly at the boundary
    // and can still be read.
    EXPECT_FALSE(command.readReply(196, 4, value));
    EXPECT_TRUE(command.readReply(96, 4, value));

    ScriptedBmicDevice failing;
    ScriptedReply refused = ReplyWithLength(1024, 196, 4096);
    refused.sent = false;
    failing.fallback = refused;
    IdentifyController notSent;
    EXPECT_FALSE(notSent.execute(failing));
    // Even though execute fails, the device is still expected to hold the default 1024 under the
    // identify opcode.
    EXPECT_EQ(failing.transferLengths[0x11], 1024u);
}

TEST(ControllerCommand, LogicalDriveCommandsProbeOnlyOnLargeControllers)
{
    struct Case {
        const char* name;
        uint16_t maxLogical;
        uint16_t maxPhysical;
        // The expected number of sends: 1 without a probe, 2 with a probe and resend.
        size_t sends;
    };
    const Case cases[] = {
        {"classic limits: no probe", 32, 128, 1},
        {"many logical drives: probe and always resend", 64, 128, 2},
        {"many physical drives: probe and always resend", 32, 256, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBmicDevice device;
        device.maxLogicalDrives = c.maxLogical;
        device.maxPhysicalDrives = c.maxPhysical;
        // The value 600 sits at byte 256, the offset this command reads its reported length from.
        device.fallback = ReplyWithLength(1024, 256, 600); // fits the 1024-byte buffer
        // Drive number 0x0102 is split across the CDB: the low byte 0x02 goes to byte 1 and the
        // high byte 0x01 to byte 9.
        SenseLogicalDriveConfiguration command(0x0102);
        EXPECT_TRUE(command.execute(device));
        ASSERT_EQ(device.sends.size(), c.sends);
        for (const auto& send : device.sends) {
            EXPECT_EQ(send.cdb[1], 0x02);
            EXPECT_EQ(send.cdb[9], 0x01);
            EXPECT_EQ(send.request.target, 0u);
            // The resend after a probe still uses 1024 even though 600 is stored, because the
            // buffer is not shrunk for a smaller report.
            EXPECT_EQ(send.request.transferLength, 1024u);
        }
        // When a probe happened, 600 is stored under the logical-drive opcode; otherwise the
        // default 1024 is.
        EXPECT_EQ(device.transferLengths[0x50], c.sends == 2 ? 600u : 1024u);
    }
}

TEST(ControllerCommand, RetargetedLogicalDriveCommandStartsOverForTheNewDrive)
{
    ScriptedBmicDevice device;
    ScriptedReply full;
    full.data.assign(1024, 0xFF);
    ScriptedReply shortReply;
    shortReply.data = {0x11, 0x22};
    // The first reply fills all 1024 bytes with 0xFF and the second writes only two bytes, so any
    // leftover from the first reply would show as 0xFF.
    device.replies = {full, shortReply};

    SenseLogicalDriveConfiguration command(0x0102);
    ASSERT_TRUE(command.execute(device));
    command.retarget(0x0304);
    EXPECT_EQ(command.getDriveNumber(), 0x0304);
    ASSERT_TRUE(command.execute(device));

    ASSERT_EQ(device.sends.size(), 2u);
    EXPECT_EQ(device.sends[1].cdb[1], 0x04);
    EXPECT_EQ(device.sends[1].cdb[9], 0x03);
    EXPECT_EQ(device.sends[1].request.transferLength, 1024u);
    // The retargeted send starts with a zeroed sense buffer, as a new command would.
    EXPECT_TRUE(device.sends[1].senseZeroed);
    // The bytes the second reply did not write read as zero, as in a new
    // command, not as the first drive's reply.
    uint64_t value = 0;
    ASSERT_TRUE(command.readReply(0, 2, value));
    // The two written bytes read little-endian: 0x11 then 0x22 gives 0x2211.
    EXPECT_EQ(value, 0x2211u);
    ASSERT_TRUE(command.readReply(100, 4, value));
    EXPECT_EQ(value, 0u);
}

TEST(ControllerCommand, DirectionsAndAddressingOfTheVariants)
{
    ScriptedBmicDevice device;
    // Presets a stored length of 16 under the opcode 0xD4, which the activation initiate command's
    // CDB carries at byte 6 with the length at byte 8.
    device.transferLengths[0xD4] = 16;

    NoTransferControllerCommand<SoftResetControllerTrait> reset;
    EXPECT_TRUE(reset.execute(device));
    // The payload is a default-constructed copy_ptr, yet the expected send still carries a
    // 512-byte data-out buffer.
    SetControllerCommand<SetMaintenanceTrait> maintenance(0, 0, Common::copy_ptr<_MAINTENANCE_OPERATION>());
    EXPECT_TRUE(maintenance.execute(device));
    SetOFAInitiate initiate;
    EXPECT_TRUE(initiate.execute(device));
    SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait> drive(0x01A5);
    EXPECT_TRUE(drive.execute(device));
    SenseMNPStatistics statistics(0x0107, 0, 2);
    EXPECT_TRUE(statistics.execute(device));
    SenseControllerCacheRamInfo cacheRam(5);
    EXPECT_TRUE(cacheRam.execute(device));
    SenseSensorInfoTemps sensors;
    EXPECT_TRUE(sensors.execute(device));
    SenseMCTPInfo mctp;
    EXPECT_TRUE(mctp.execute(device));
    SenseEncryptionClass<SenseControllerCommand<SenseEncryptionBootStatusTrait>, SenseEncryptionBootStatusTrait, 8>
        encryption;
    EXPECT_TRUE(encryption.execute(device));

    struct Expected {
        const char* name;
        EnTransferDirection direction;
        bool hasBuffer;
        uint32_t length;
        std::array<uint8_t, 10> cdb;
    };
    // CDB byte 0 is 0x27 for the no-transfer, data-out and in-out commands and 0x26 for data-in
    // ones, and bytes 7 and 8 hold the length big-endian: for example 0x05 0xEC is 1516.
    const Expected expected[] = {
        {"no transfer", EnTransferDirection::None, false, 0, {0x27, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}},
        {"data out", EnTransferDirection::Out, true, 512, {0x27, 0, 0, 0, 0, 0, 0x16, 0x02, 0x00, 0}},
        {"activation initiate in-out", EnTransferDirection::InOut, true, 16, {0x27, 0, 0, 0, 0, 2, 0xD4, 0, 16, 0}},
        {"physical drive 1A5h", EnTransferDirection::In, true, 3072, {0x26, 0, 0xA5, 0, 0, 0, 0x15, 0x0C, 0, 0x01}},
        {"statistics", EnTransferDirection::In, true, 512, {0x26, 0, 0x07, 0, 0x02, 0, 0xA0, 0x02, 0, 0x01}},
        {"cache RAM page", EnTransferDirection::In, true, 512, {0x26, 1, 0, 3, 0, 5, 0xC1, 0x02, 0, 0}},
        {"sensor temperatures", EnTransferDirection::In, true, 1516, {0x26, 0, 0, 0, 0, 0, 0x78, 0x05, 0xEC, 1}},
        {"MCTP", EnTransferDirection::In, true, 256, {0x26, 0, 0, 2, 0, 0, 0x80, 0x01, 0, 0}},
        {"encryption page 8", EnTransferDirection::In, true, 512, {0x26, 0, 0, 0, 0, 8, 0x1E, 0x02, 0, 0}},
    };
    // The device records one send per command, in the order the commands above were executed.
    ASSERT_EQ(device.sends.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const auto& send = device.sends[i];
        EXPECT_EQ(send.request.direction, expected[i].direction);
        EXPECT_EQ(send.request.dataBuffer != nullptr, expected[i].hasBuffer);
        EXPECT_EQ(send.request.transferLength, expected[i].length);
        EXPECT_EQ(send.cdb, expected[i].cdb);
    }
    // Only the data-in commands asked for a remembered length.
    EXPECT_EQ(device.transferLengthQueries, 6);
}

} // namespace
