// The read cache over a scripted SCSI pass-through node: hits, misses,
// writes emptying a controller's cache, replies that are never kept, and the
// switches and controller states.
#include "storage_library/sysmod/readCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/commands/scsiDriveCommands.h"
#include "storage_library/commands/scsiInquiryCommands.h"
#include "tests/storage_library/sysmod/scriptedNodeDevice.h"

using namespace transport_test;

namespace {

// Answers every SCSI pass-through (direct) request: fills a data-in buffer
// with a counter byte and reports `scsiStatus` (with sense for CHECK CONDITION).
struct Drive : ScriptedNode {
    // fill grows by one on each request and is written into every data-in buffer, so the first
    // reply reads as all 1s and the second as all 2s; a buffer's bytes show which request answered
    // it.
    uint8_t scsiStatus = 0;
    uint8_t fill = 0;
    Drive()
    {
        device->handler = [this](DWORD, BYTE* b, DWORD, DWORD out) {
            ++fill;
            // Reads the data length at offset 12, the data pointer at offset 24 and the direction
            // at offset 8 of the pass-through request the transport built.
            const uint32_t length = readField<uint32_t>(std::vector<BYTE>(b, b + 24), 12);
            BYTE* data = nullptr;
            std::memcpy(&data, b + 24, sizeof(data));
            if (data != nullptr && b[8] == 1 /* data in */) {
                std::memset(data, fill, length);
            }
            // For CHECK CONDITION it also reports 18 bytes of fixed-format sense at offset 56, so
            // the command sees sense as well as the status.
            b[2] = scsiStatus;
            if (scsiStatus == 2) {
                b[7] = 18;
                b[56] = 0x70;
                b[58] = 0x03;
            } else {
                b[7] = 0;
            }
            return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
        };
    }
    // The count of controls sent is the count of reads that reached the device rather than the
    // cache.
    size_t requests() const { return device->requests.size(); }
};

// The instance id stands for the controller: addresses that share it share one cache state, while
// the own id tells devices apart within it.
std::string DriveAddress(const std::string& ownId = "SCSI:1:2:3", const std::string& instance = "PCI\\CTRL0")
{
    Core::SysMod::TransportAddress fields;
    Core::SysMod::ParseTransportAddress(makeAddress("5", ownId), fields);
    fields[Core::SysMod::TA_INSTANCE_ID] = instance;
    return Core::SysMod::FormatTransportAddress(fields);
}

class ReadCacheTest : public ::testing::Test {
protected:
    // Switching off in both SetUp and TearDown keeps the default and the controller states of one
    // test out of the next.
    void SetUp() override { Core::SysMod::SetReadCacheOn(false); }
    void TearDown() override { Core::SysMod::SetReadCacheOn(false); }

    // Cache on with an enabled state for the controller of the address.
    static void EnableFor(const std::string& address)
    {
        // The order matters: a state takes the default when created, so the default is set to
        // enabled before CreateReadCacheState.
        Core::SysMod::SetReadCacheOn(true);
        Core::SysMod::SetReadCacheDefault(true);
        Core::SysMod::CreateReadCacheState(address);
    }

    static bool Inquire(ConcreteSCSIDevice& device, uint32_t length, std::vector<unsigned char>& buffer)
    {
        // The buffer is prefilled with 0xEE so that bytes the reply never wrote stay visible.
        buffer.assign(length, 0xEE);
        SCSIIdentify command(buffer.data(), length);
        return command.execute(device);
    }
};

TEST_F(ReadCacheTest, WithoutASwitchedOnEnabledStateEveryReadReachesTheDevice)
{
    Drive drive;
    const std::string address = DriveAddress();
    ConcreteSCSIDevice device(address);
    std::vector<unsigned char> buffer;
    ASSERT_TRUE(Inquire(device, 36, buffer));
    ASSERT_TRUE(Inquire(device, 36, buffer));
    EXPECT_EQ(2u, drive.requests()); // switch off
    Core::SysMod::SetReadCacheOn(true);
    ASSERT_TRUE(Inquire(device, 36, buffer));
    EXPECT_EQ(3u, drive.requests()); // no state
    EXPECT_FALSE(Core::SysMod::HasReadCacheState(address));
    Core::SysMod::CreateReadCacheState(address); // enabled = the default, off
    ASSERT_TRUE(Inquire(device, 36, buffer));
    EXPECT_EQ(4u, drive.requests());
    EXPECT_FALSE(Core::SysMod::HasCachedReads(address));
}

TEST_F(ReadCacheTest, RepeatedReadsAreAnsweredFromMemory)
{
    Drive drive;
    const std::string address = DriveAddress();
    EnableFor(address);
    ConcreteSCSIDevice device(address);
    std::vector<unsigned char> buffer;
    ASSERT_TRUE(Inquire(device, 36, buffer));
    // The first request's fill byte is 1.
    EXPECT_EQ(std::vector<unsigned char>(36, 1), buffer);
    EXPECT_TRUE(Core::SysMod::HasCachedReads(address));

    // The same read: no I/O, the first reply.
    ASSERT_TRUE(Inquire(device, 36, buffer));
    EXPECT_EQ(1u, drive.requests());
    EXPECT_EQ(std::vector<unsigned char>(36, 1), buffer);

    // Asking for less (a CDB that differs only in its allocation length) is a
    // hit that reports a data overrun.
    buffer.assign(16, 0);
    SCSIIdentify shorter(buffer.data(), 16);
    ASSERT_TRUE(shorter.execute(device));
    EXPECT_EQ(1u, drive.requests());
    // The cached 36-byte reply is cut to 16 bytes; status 3 is the overrun the comment above
    // names, and the SCSI status stays GOOD.
    EXPECT_EQ(3u, shorter.getCommandStatus());
    EXPECT_EQ(0u, shorter.getScsiStatus());
    EXPECT_EQ(std::vector<unsigned char>(16, 1), buffer);

    // Asking for more is a miss.
    ASSERT_TRUE(Inquire(device, 64, buffer));
    EXPECT_EQ(2u, drive.requests());
    // Being the second request to reach the device, the miss is filled with 2s.
    EXPECT_EQ(std::vector<unsigned char>(64, 2), buffer);

    // Another page is another entry.
    std::vector<unsigned char> page(64);
    SCSIReadVPDPage vpd(page.data(), 64, 0x80);
    ASSERT_TRUE(vpd.execute(device));
    // VPD page 0x80 has a CDB of its own, so it is a new entry and a third request.
    EXPECT_EQ(3u, drive.requests());
}

// Both devices sit on the same controller but have distinct own ids; the second read reaching the
// device shows up as its fill byte 2 in the buffer.
TEST_F(ReadCacheTest, OneDevicesDataNeverAnswersForAnother)
{
    Drive drive;
    const std::string first = DriveAddress("SCSI:1:2:3");
    const std::string second = DriveAddress("SCSI:1:2:4");
    EnableFor(first);
    ConcreteSCSIDevice one(first);
    ConcreteSCSIDevice other(second);
    std::vector<unsigned char> buffer;
    ASSERT_TRUE(Inquire(one, 36, buffer));
    ASSERT_TRUE(Inquire(other, 36, buffer));
    EXPECT_EQ(2u, drive.requests());
    EXPECT_EQ(std::vector<unsigned char>(36, 2), buffer);
}

// A command with no data to any device of the controller empties the whole controller's cache, not
// just that device's entries.
TEST_F(ReadCacheTest, WritesEmptyTheControllersCache)
{
    Drive drive;
    const std::string address = DriveAddress();
    EnableFor(address);
    ConcreteSCSIDevice device(address);
    std::vector<unsigned char> buffer;
    ASSERT_TRUE(Inquire(device, 36, buffer));
    // A no-data command to another device of the same controller.
    ConcreteSCSIDevice sibling(DriveAddress("SCSI:1:2:9"));
    unsigned char none = 0;
    SCSISanitize sanitize(&none, 0, SCSISanitize::BLOCK_ERASE, false);
    ASSERT_TRUE(sanitize.execute(sibling));
    EXPECT_FALSE(Core::SysMod::HasCachedReads(address));
    ASSERT_TRUE(Inquire(device, 36, buffer));
    // Three requests: the first inquiry, the sanitize and the inquiry that now misses.
    EXPECT_EQ(3u, drive.requests());
}

// Requests counted: the CHECK CONDITION inquiry, the no-store read, the read that stores and the
// bypassing read make 4; the last no-store read is a hit and adds none.
TEST_F(ReadCacheTest, FailuresAndFlaggedReadsAreNotKept)
{
    Drive drive;
    const std::string address = DriveAddress();
    EnableFor(address);
    ConcreteSCSIDevice device(address);
    std::vector<unsigned char> buffer(36);

    drive.scsiStatus = 2;
    EXPECT_FALSE(Inquire(device, 36, buffer));
    EXPECT_FALSE(Core::SysMod::HasCachedReads(address));
    drive.scsiStatus = 0;

    SCSIIdentify noStore(buffer.data(), 36);
    // No-store skips only the storing: the same command, sent later, is still answered from the
    // cache.
    noStore.setNoCacheStore(true);
    ASSERT_TRUE(noStore.execute(device));
    EXPECT_FALSE(Core::SysMod::HasCachedReads(address));

    ASSERT_TRUE(Inquire(device, 36, buffer)); // stored now
    SCSIIdentify bypass(buffer.data(), 36);
    bypass.setBypassReadCache(true);
    ASSERT_TRUE(bypass.execute(device)); // not looked up
    ASSERT_TRUE(noStore.execute(device)); // looked up: a hit
    EXPECT_EQ(4u, drive.requests());

    // A transport failure stores nothing either.
    drive.device->handler = [](DWORD, BYTE*, DWORD, DWORD) {
        return platform::IoControlAnswer{ERROR_INVALID_FUNCTION, 0, 0};
    };
    // The cache is emptied first so the check below sees only what the failing read would have
    // stored.
    Core::SysMod::DropReadCache(address);
    EXPECT_FALSE(Inquire(device, 36, buffer));
    EXPECT_FALSE(Core::SysMod::HasCachedReads(address));
}

// Bytes that hold the allocation length drop out of the key and every other byte stays in it: byte
// 4 of the 6-byte CDB, bytes 7-8 of the 10-byte, bytes 6-9 of the 12-byte; of the 16-byte CDB byte
// 13 drops out while byte 9 counts.
TEST_F(ReadCacheTest, ScsiKeysIgnoreOnlyTheAllocationLength)
{
    const unsigned char six[] = {0x12, 1, 0x80, 0, 0xFF, 0};
    const unsigned char sixShorter[] = {0x12, 1, 0x80, 0, 0x10, 0};
    const unsigned char sixOther[] = {0x12, 1, 0x80, 1, 0xFF, 0};
    EXPECT_EQ(Core::SysMod::ScsiReadKey(six, 6), Core::SysMod::ScsiReadKey(sixShorter, 6));
    EXPECT_NE(Core::SysMod::ScsiReadKey(six, 6), Core::SysMod::ScsiReadKey(sixOther, 6));
    const unsigned char ten[] = {0x4D, 0, 0x55, 0, 0, 0, 0, 0x01, 0x00, 0};
    const unsigned char tenOther[] = {0x4D, 0, 0x55, 0, 0, 0, 0, 0x10, 0x20, 0};
    EXPECT_EQ(Core::SysMod::ScsiReadKey(ten, 10), Core::SysMod::ScsiReadKey(tenOther, 10));
    const unsigned char twelve[] = {0xA3, 0x0C, 1, 0x3B, 0, 0, 0, 0, 1, 0, 0, 0};
    const unsigned char twelveOther[] = {0xA3, 0x0C, 1, 0x3B, 0, 0, 9, 9, 9, 9, 0, 0};
    EXPECT_EQ(Core::SysMod::ScsiReadKey(twelve, 12), Core::SysMod::ScsiReadKey(twelveOther, 12));
    unsigned char sixteen[16] = {0x9E, 0x10};
    unsigned char sixteenOther[16] = {0x9E, 0x10};
    sixteenOther[13] = 0x20;
    EXPECT_EQ(Core::SysMod::ScsiReadKey(sixteen, 16), Core::SysMod::ScsiReadKey(sixteenOther, 16));
    sixteenOther[9] = 1;
    EXPECT_NE(Core::SysMod::ScsiReadKey(sixteen, 16), Core::SysMod::ScsiReadKey(sixteenOther, 16));
}

// A BMIC read is a hit only when opcode, target, second parameter and block count all match; a
// shorter transfer of a cached read is a hit with status 3.
TEST_F(ReadCacheTest, BmicReadsAreKeyedByOpcodeTargetUnitAndSecondParameter)
{
    Drive drive;
    // An empty own id leaves only the controller in the address, as BMIC reads go to the
    // controller.
    const std::string address = DriveAddress("", "PCI\\CTRL0");
    EnableFor(address);
    unsigned char data[64] = {};
    unsigned char sense[32] = {};
    const auto read = [&](uint8_t opcode, uint32_t target, uint8_t second, uint32_t length, uint32_t blocks) {
        Interface::SysMod::Command::BMICRequest request{};
        request.direction = Interface::SysMod::Command::EnTransferDirection::In;
        request.opcode = opcode;
        request.target = target;
        request.secondParameter = second;
        request.dataBuffer = data;
        request.transferLength = length;
        request.blockCount = blocks;
        request.senseBuffer = sense;
        request.senseLength = sizeof(sense);
        // The return value is ignored; the request comes back with the statuses SendBMICCached
        // filled in.
        Core::SysMod::SendBMICCached(address, request, false, false);
        return request;
    };
    read(0x11, 0, 0, 64, 0);
    // first is however many controls one uncached BMIC read takes, so each of the three misses
    // below adds that many again, making 4 * first in all.
    const size_t first = drive.requests();
    ASSERT_GE(first, 1u);
    read(0x11, 0, 0, 64, 0);
    EXPECT_EQ(first, drive.requests());
    const auto shorter = read(0x11, 0, 0, 32, 0);
    EXPECT_EQ(first, drive.requests());
    EXPECT_EQ(3u, shorter.commandStatus);
    read(0x11, 0, 1, 64, 0); // second parameter
    read(0x11, 1, 0, 64, 0); // target
    read(0x11, 0, 0, 64, 2); // block count
    EXPECT_EQ(4 * first, drive.requests());
}

TEST_F(ReadCacheTest, SwitchesAndControllerStates)
{
    const std::string controller = DriveAddress("", "PCI\\CTRL0");
    const std::string other = DriveAddress("", "PCI\\CTRL1");
    EXPECT_FALSE(Core::SysMod::IsReadCacheOn());
    EXPECT_FALSE(Core::SysMod::SetReadCacheOn(true));
    Core::SysMod::SetReadCacheDefault(true);
    EXPECT_TRUE(Core::SysMod::SetReadCacheOn(true)); // no change: the default stays
    Core::SysMod::CreateReadCacheState(controller);
    EXPECT_TRUE(Core::SysMod::HasReadCacheState(controller));
    EXPECT_TRUE(Core::SysMod::IsReadCacheEnabled(controller));
    EXPECT_FALSE(Core::SysMod::HasReadCacheState(other));
    EXPECT_FALSE(Core::SysMod::IsReadCacheEnabled(other));

    Core::SysMod::ReadCacheState* state = Core::SysMod::FindEnabledReadCacheState(controller);
    ASSERT_NE(nullptr, state);
    // Entries are put in by hand; disabling the controller must clear them and adapterDisksDone,
    // while the state object stays so the pointer remains usable.
    state->scsiReads[{"x", {}}] = {};
    state->adapterDisksDone = true;
    Core::SysMod::SetReadCacheEnabled(controller, false);
    EXPECT_FALSE(Core::SysMod::HasCachedReads(controller));
    EXPECT_FALSE(state->adapterDisksDone);
    // A disabled state is still present but is no longer returned as an enabled one.
    EXPECT_EQ(nullptr, Core::SysMod::FindEnabledReadCacheState(controller));

    state->bmicReads[{"x", 1}] = {};
    // InvalidateReadCache leaves a disabled state's entries alone, while DropReadCache empties
    // them whether enabled or not and keeps the state itself.
    Core::SysMod::InvalidateReadCache(controller); // disabled: kept
    EXPECT_TRUE(Core::SysMod::HasCachedReads(controller));
    Core::SysMod::DropReadCache(controller);
    EXPECT_FALSE(Core::SysMod::HasCachedReads(controller));
    EXPECT_TRUE(Core::SysMod::HasReadCacheState(controller));

    EXPECT_FALSE(Core::SysMod::SetReadCacheOn(false)); // off clears the default and the states
    EXPECT_FALSE(Core::SysMod::GetReadCacheDefault());
    EXPECT_FALSE(Core::SysMod::HasReadCacheState(controller));
}

} // namespace
