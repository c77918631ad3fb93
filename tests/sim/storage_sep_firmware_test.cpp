// The simulated enclosure processor's firmware download: binary and
// S-record images by WRITE BUFFER, staging per mode, the restart on mode
// 0Fh during which the SEP answers nothing and its controller does not list
// it, and the SAS address it comes back with.
#include "fixtures/sgTools.h"
#include "storageRequests.h"

#include "fixtures/sameModelSeps.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/sep_model.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using sim::storage::DeviceModel;
using sim::storage::ScsiExchange;

// Each call asks for the current machine again, so after UseSameModelSeps or UseOverlay installs a
// new machine the helpers below reach the new storage, not a stale one.
sim::storage::StorageMachine& Storage()
{
    return sim::Machine::Current().Storage();
}

// Finds the device registered as "ctrl0.sep0" and casts it to SepModel without a check, so the
// machine in use must describe a SEP under that id.
sim::storage::SepModel& Sep()
{
    return static_cast<sim::storage::SepModel&>(*Storage().Find("ctrl0.sep0"));
}

// One command with its own CDB and data buffers.
struct Command {
    // cdb and data own the bytes, and the Bytes views in x point into their buffers, so neither
    // vector may be resized once the Command is built.
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> data;
    // Carries the request and, after On, the device's answer: status, ioError, and for
    // Direction::In the bytes written back through the data view.
    ScsiExchange x;

    // The direction is forced to None when there is no data, whatever the caller passes; for
    // example, WriteBuffer(0x0F, 0, nullptr, 0) goes out as a no-data command.
    Command(std::vector<uint8_t> cdbBytes, std::vector<uint8_t> dataBytes, sim::storage::Direction direction)
        : cdb(std::move(cdbBytes)), data(std::move(dataBytes))
    {
        x.cdb = sim::wire::Bytes(cdb.data(), cdb.size());
        x.data = sim::wire::Bytes(data.data(), data.size());
        x.direction = data.empty() ? sim::storage::Direction::None : direction;
    }
    // Runs it on the device at the virtual time.
    ScsiExchange& On(DeviceModel& device, uint64_t nowMs)
    {
        // Scsi writes its answer into x and, for a read, into this Command's data vector; that is
        // why ListedSeps parses c.data afterwards.
        device.Scsi(x, nowMs);
        return x;
    }
};

// The WRITE BUFFER CDB is opcode 3Bh with the mode in byte 1, buffer id 0 in byte 2, then a 3-byte
// big-endian offset and a 3-byte big-endian length; for example, offset 8192 becomes 00 20 00 in
// bytes 3 to 5.
Command WriteBuffer(uint8_t mode, uint32_t offset, const uint8_t* bytes, size_t length)
{
    std::vector<uint8_t> cdb = {0x3B, mode, 0, static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset), static_cast<uint8_t>(length >> 16),
                                static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0};
    return Command(cdb, std::vector<uint8_t>(bytes, bytes + length), sim::storage::Direction::Out);
}

// Sends the image in segments of the size; the status of each command.
std::vector<uint8_t> Download(DeviceModel& device, uint8_t mode, const std::vector<uint8_t>& image, size_t segment,
                              uint64_t nowMs)
{
    std::vector<uint8_t> statuses;
    // With a 9000-byte image and 4096-byte segments, the offsets are 0, 4096 and 8192 and the
    // lengths are 4096, 4096 and 808. Only the last segment is shorter.
    for (size_t offset = 0; offset < image.size(); offset += segment) {
        Command c = WriteBuffer(mode, static_cast<uint32_t>(offset), image.data() + offset,
                                std::min(segment, image.size() - offset));
        // Every segment is sent at the same virtual time nowMs, so no restart window can open
        // between segments.
        statuses.push_back(c.On(device, nowMs).status);
    }
    return statuses;
}

// The SAS addresses the controller's REPORT PHYSICAL LUNS lists for SEPs.
std::vector<uint64_t> ListedSeps(uint64_t nowMs)
{
    std::vector<uint8_t> cdb(12, 0);
    cdb[0] = 0xC3;
    cdb[1] = 0x02;
    // Bytes 6 to 9 form a big-endian allocation length; 0x10 in byte 8 gives 0x1000.
    cdb[8] = 0x10; // 4096 bytes
    Command c(cdb, std::vector<uint8_t>(4096, 0), sim::storage::Direction::In);
    c.On(*Storage().Find("ctrl0"), nowMs);
    std::vector<uint64_t> seps;
    // The reply starts with a 4-byte big-endian list length, and entries of 24 bytes begin at byte
    // 8. The loop stops at whichever of the list length or the 4096-byte buffer ends first.
    const uint32_t length = static_cast<uint32_t>(simtest::GetBe(c.data.data(), 4));
    for (size_t at = 8; at + 24 <= 8 + length && at + 24 <= c.data.size(); at += 24) {
        // Within an entry, byte 16 is compared with kTypeSep and bytes 8 to 15 are read as a
        // big-endian 64-bit address.
        if (c.data[at + 16] == sim::storage::kTypeSep) seps.push_back(simtest::GetBe(&c.data[at + 8], 8));
    }
    return seps;
}

// Reads the address from the machine's description rather than from the device, so the tests can
// check that what the controller lists matches the configuration.
uint64_t DescribedAddress()
{
    return Storage().Description().Find("ctrl0.sep0")->sasAddress;
}

// The SEP behind the array controller, of the model the images are built
// for.
class SepFirmware : public simtest::MachineTest {
protected:
    void SetUp() override { UseSameModelSeps(); }
    static void UseSameModelSeps() { sim::Machine::Use(vela_test::SameModelSepsMachine()); }
    // All images are built for product "VSEP12", which matches the SEP these tests use; an image
    // built for "VEXP24" is refused below. The payload is filled with 0x3C.
    std::vector<uint8_t> Image(const std::string& version, size_t payload = 9000) const
    {
        return sim::storage::BuildImage("VSEP12", version, std::vector<uint8_t>(payload, 0x3C));
    }
};

TEST_F(SepFirmware, ModeEStagesTheImageUntilTheReboot)
{
    // Mode 0Eh only stages the image: all three segments succeed, yet the running version stays
    // 2.10.
    EXPECT_EQ(Download(Sep(), 0x0E, Image("2.20"), 4096, 0), (std::vector<uint8_t>{0, 0, 0}));
    const auto state = Sep().FirmwareState();
    EXPECT_EQ(state.running, "2.10");
    ASSERT_TRUE(state.staged);
    EXPECT_EQ(state.staged->version, "2.20");
    // Reset leaves the staged image unapplied. Only Reboot makes it run, and the restart counter
    // stays 0 because no activation happened.
    Storage().Reset(); // a controller reset is not the SEP's reboot
    EXPECT_EQ(Sep().FirmwareState().running, "2.10");
    Storage().Reboot();
    EXPECT_EQ(Sep().FirmwareState().running, "2.20");
    EXPECT_EQ(Sep().Restarts(), 0u);
}

TEST_F(SepFirmware, ActivationRestartsTheSepWhichIsGoneForItsRestartTime)
{
    Download(Sep(), 0x0E, Image("2.20"), 4096, 0);
    const uint64_t t = 5000;
    Command activate = WriteBuffer(0x0F, 0, nullptr, 0);
    // Mode 0Fh with no data activates the staged image at once and starts one restart at time t.
    EXPECT_EQ(activate.On(Sep(), t).status, 0);
    EXPECT_EQ(Sep().FirmwareState().running, "2.20");
    EXPECT_EQ(Sep().Restarts(), 1u);
    const uint32_t restart = Storage().Description().Find("ctrl0.sep0")->restartMs;
    ASSERT_GT(restart, 0u);

    // Meanwhile: no answer, not listed, no identify record.
    Command ready({0x00, 0, 0, 0, 0, 0}, {}, sim::storage::Direction::None);
    // During the restart the device answers with the ioError kErrorDeviceNotConnected instead of a
    // SCSI status. The window is half-open: at t + restart - 1 the SEP is still gone, and at t +
    // restart it is back.
    EXPECT_EQ(ready.On(Sep(), t + restart - 1).ioError, sim::storage::kErrorDeviceNotConnected);
    EXPECT_TRUE(ListedSeps(t + restart - 1).empty());
    // Afterwards: back, under the same address.
    Command again({0x00, 0, 0, 0, 0, 0}, {}, sim::storage::Direction::None);
    EXPECT_EQ(again.On(Sep(), t + restart).ioError, 0u);
    // The controller lists exactly one SEP again, under the address in the description.
    EXPECT_EQ(ListedSeps(t + restart), std::vector<uint64_t>{DescribedAddress()});
}

TEST_F(SepFirmware, ActivationWithoutAStagedImageRestartsOnly)
{
    Command activate = WriteBuffer(0x0F, 0, nullptr, 0);
    // Activation with nothing staged keeps 2.10 running but still counts as one restart.
    EXPECT_EQ(activate.On(Sep(), 0).status, 0);
    EXPECT_EQ(Sep().FirmwareState().running, "2.10");
    EXPECT_EQ(Sep().Restarts(), 1u);
}

TEST_F(SepFirmware, ModeSevenRunsTheImageAndRestarts)
{
    // Mode 07h downloads and runs the image in one step, so nothing is left staged and one restart
    // begins at time 100.
    EXPECT_EQ(Download(Sep(), 0x07, Image("2.30"), 4096, 100), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(Sep().FirmwareState().running, "2.30");
    EXPECT_FALSE(Sep().FirmwareState().staged);
    EXPECT_EQ(Sep().Restarts(), 1u);
    // At 101, one millisecond after the download, the SEP is already inside its restart and does
    // not answer.
    EXPECT_FALSE(Sep().Answers(101));
}

TEST_F(SepFirmware, RefusedImagesChangeNothing)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        uint8_t mode;
    };
    std::vector<uint8_t> badCrc = Image("2.20", 100);
    // Flipping one byte of an image that BuildImage produced makes its CRC check fail.
    badCrc[50] ^= 0xFF;
    const Case cases[] = {
        {"another product's image", sim::storage::BuildImage("VEXP24", "2.20", std::vector<uint8_t>(100, 1)), 0x0E},
        {"bad CRC", badCrc, 0x0E},
        {"mode 5 is not taken", Image("2.20", 100), 0x05},
    };
    // The cases run one after another on the same SEP without a new machine. This works only
    // because each refusal leaves nothing staged for the next case.
    for (const Case& c : cases) {
        const std::vector<uint8_t> statuses = Download(Sep(), c.mode, c.image, 4096, 0);
        // Only the last status is checked, since earlier segments of a bad image may still be
        // taken before the check fails.
        EXPECT_EQ(statuses.back(), 0x02) << c.name; // CHECK CONDITION
        EXPECT_EQ(Sep().FirmwareState().running, "2.10") << c.name;
        EXPECT_FALSE(Sep().FirmwareState().staged) << c.name;
    }
    // A segment out of order is refused too.
    const auto image = Image("2.20");
    Command first = WriteBuffer(0x0E, 0, image.data(), 4096);
    EXPECT_EQ(first.On(Sep(), 0).status, 0);
    // The previous segment ended at 4096, so a segment at 8192 leaves a gap; offsets must continue
    // where the last segment ended.
    Command skipped = WriteBuffer(0x0E, 8192, image.data() + 8192, 100);
    EXPECT_EQ(skipped.On(Sep(), 0).status, 0x02);
}

// S-record text made by srec_cat from a binary image, with the options.
std::string SRecords(const std::vector<uint8_t>& binary, const std::string& options)
{
    const std::string in = sgtools::TestFile(".bin");
    const std::string out = sgtools::TestFile(".srec");
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(binary.data()),
                                              static_cast<std::streamsize>(binary.size()));
    // srec_cat reads the temporary binary, applies the options and writes Motorola S-records with
    // 32 data bytes per record. An empty options string ends the file with the count record alone;
    // a start address also adds a termination record.
    sgtools::Run("srec_cat " + in + " -binary " + options + " -o " + out + " -Motorola -obs=32");
    std::ifstream text(out, std::ios::binary);
    const std::string records((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    // Both temporary files are removed before returning, so repeated calls do not leave files
    // behind.
    std::remove(in.c_str());
    std::remove(out.c_str());
    return records;
}

// Sends the text in chunks of whole lines of about the size.
std::vector<uint8_t> DownloadText(uint8_t mode, const std::string& text, size_t chunk)
{
    std::vector<uint8_t> statuses;
    size_t offset = 0;
    while (offset < text.size()) {
        // A chunk is extended past its nominal size up to the next newline, so each WRITE BUFFER
        // carries whole records. For example, with chunk 11264 the end moves forward from offset +
        // 11264 until text[end - 1] is '\n'.
        size_t end = std::min(text.size(), offset + chunk);
        while (end < text.size() && text[end - 1] != '\n') ++end;
        Command c = WriteBuffer(mode, static_cast<uint32_t>(offset),
                                reinterpret_cast<const uint8_t*>(text.data()) + offset, end - offset);
        // The offset passed is the byte offset into the text, not into the decoded image. Every
        // chunk goes to Sep() at time 0.
        statuses.push_back(c.On(Sep(), 0).status);
        offset = end;
    }
    return statuses;
}

TEST_F(SepFirmware, SRecordImagesAreDecodedBeforeTheCheck)
{
    SKIP_WITHOUT_TOOL("srec_cat");
    // Ended by the count record alone, or by a termination record after it.
    for (const char* options : {"", "-execution-start-address=0"}) {
        // A fresh machine for each pass, so the second pass does not start with the first pass's
        // staged image.
        UseSameModelSeps();
        const std::string text = SRecords(Image("2.40", 20000), options);
        // Longer than three chunks, so the records really are split across several WRITE BUFFER
        // commands.
        ASSERT_GT(text.size(), 3u * 11264) << options;
        for (const uint8_t status : DownloadText(0x0E, text, 11264)) EXPECT_EQ(status, 0) << options;
        ASSERT_TRUE(Sep().FirmwareState().staged) << options;
        EXPECT_EQ(Sep().FirmwareState().staged->version, "2.40") << options;
    }
    const std::string text = SRecords(Image("2.40", 20000), "");

    // One digit changed: the record's checksum no longer holds.
    UseSameModelSeps();
    std::string broken = text;
    // Toggles one hex digit of the record that follows the first newline past offset 2000: '0'
    // becomes '1', and any other digit becomes '0'. That record's checksum then no longer holds.
    broken[broken.find('\n', 2000) + 12] = broken[broken.find('\n', 2000) + 12] == '0' ? '1' : '0';
    const std::vector<uint8_t> statuses = DownloadText(0x0E, broken, 11264);
    // Only the last status is checked, since the refusal may come on the chunk that holds the
    // broken record or only at the end of the image.
    EXPECT_EQ(statuses.back(), 0x02);
    EXPECT_FALSE(Sep().FirmwareState().staged);
}

TEST_F(SepFirmware, SepComesBackUnderTheAddressItsDescriptionGives)
{
    struct Case {
        int shift;
        // The low byte of the described address; the upper seven bytes are fixed at
        // 50014380112233.
        uint8_t lastByte; // of the described address
        uint8_t expected;
    };
    // The shift wraps within the low byte: 0x40 + 8 = 0x48, 0xF9 + 8 = 0x101 which becomes 0x01,
    // 0x40 - 8 = 0x38, and 0x03 - 8 = -5 which becomes 0xFB.
    const Case cases[] = {{0, 0x40, 0x40}, {8, 0x40, 0x48}, {8, 0xF9, 0x01}, {-8, 0x40, 0x38}, {-8, 0x03, 0xFB}};
    for (const Case& c : cases) {
        const uint64_t described = 0x5001438011223300ull | c.lastByte;
        char address[17];
        // The overlay takes the address as 16 uppercase hex digits; the buffer of 17 leaves room
        // for the terminating NUL.
        std::snprintf(address, sizeof(address), "%016llX", static_cast<unsigned long long>(described));
        UseOverlay({{"storage",
                     {{"adapters",
                       {{{"id", "ctrl0"},
                         {"boxes",
                          {{{"id", "ctrl0.box2"},
                            {"seps",
                             {{{"id", "ctrl0.sep0"},
                               {"sas_address", address},
                               {"restart_ms", 1000},
                               {"restart_address_shift", c.shift}}}}}}}}}}}}});
        // Confirms that the overlay's address took effect before the address after the restart is
        // compared with it.
        ASSERT_EQ(DescribedAddress(), described);
        Command activate = WriteBuffer(0x0F, 0, nullptr, 0);
        activate.On(Sep(), 0);
        // restart_ms is 1000 in the overlay, so at 999 the SEP is still away and at 1000 it is
        // listed again.
        EXPECT_TRUE(ListedSeps(999).empty()) << c.shift;
        const std::vector<uint64_t> listed = ListedSeps(1000);
        ASSERT_EQ(listed.size(), 1u) << c.shift;
        // Only the low byte changes; the mask keeps the upper 56 bits of the described address.
        EXPECT_EQ(listed[0], (described & ~0xFFull) | c.expected) << c.shift;
        EXPECT_EQ(Sep().CurrentAddress(described), listed[0]) << c.shift;
    }
}

} // namespace
