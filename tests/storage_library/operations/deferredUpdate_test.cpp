// The deferred drive update operations against the simulated array
// controller: the segments and status commands as the controller received
// them, the image it holds and the drive's update at the next reboot, the
// status record read back, the argument refusals, and both filters.
#include "storage_library/operations/physicalDriveWriteDeferredUpdate.h"
#include "storage_library/operations/senseDeferredUpdate.h"

#include "deferredUpdateDrive.h"
#include "maintenanceTree.h"
#include "sim/storage/controller_model.h"
#include "sim/storage/firmware_image.h"
#include "storage_library/schema/port.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

using maintenance_test::Commands;
using maintenance_test::MaintenanceTree;
using maintenance_test::Storage;
using Operations::PhysicalDriveWriteDeferredUpdate;
using Operations::SenseDeferredUpdate;
using Arguments = std::vector<std::pair<std::string, Core::AttributeValue>>;

// Reads four bytes as a little-endian 32-bit value with byte 0 lowest: bytes 34 02 00 00 give 564.
uint32_t Le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Renders a pointer as decimal text, the form passed for ATTR_NAME_BUFFER_ADDRESS. Only the
// address is passed, so the buffer must stay alive while the operation runs.
std::string AddressOf(const void* data)
{
    return std::to_string(reinterpret_cast<uintptr_t>(data));
}

// The BMIC commands of one opcode the controller received since the mark.
std::vector<sim::storage::CommandRecord> BmicSince(size_t mark, uint8_t opcode)
{
    std::vector<sim::storage::CommandRecord> found;
    const auto commands = Commands("ctrl0");
    // Starting at mark skips every command recorded before the caller's action.
    for (size_t i = mark; i < commands.size(); ++i) {
        // Records shorter than 10 bytes are skipped. Byte 6 holds the opcode in every CDB these
        // tests check: 0x36 for segments, 0x37 for status and 0x27 for sense.
        if (commands[i].bytes.size() >= 10 && commands[i].bytes[6] == opcode) {
            found.push_back(commands[i]);
        }
    }
    return found;
}

// The constructor reports DDFF support for SAS and SATA on the controller and describes the drive
// as a SAS drive, so both filters pass unless a test changes those attributes.
class DeferredUpdate : public MaintenanceTree {
protected:
    DeferredUpdate()
    {
        controller->setAttribute(Core::AttributePair(ATTR_NAME_DDFF_VERSION, ATTR_VALUE_DDFF_VERSION_SAS_AND_SATA));
        deferred_update_test::DescribeSasDrive(drive);
    }

    void Set(const char* name, const std::string& value) { deferred_update_test::SetText(drive, name, value); }

    // A firmware image for the drive's product, `total` bytes long.
    static std::vector<uint8_t> Firmware(const std::string& version, size_t total)
    {
        // Builds an image with an empty payload to learn the framing size, then fills the payload
        // with 0x5A so the whole image comes to exactly `total` bytes.
        const size_t frame = sim::storage::BuildImage("TOVRIN600SAS", version, {}).size();
        return sim::storage::BuildImage("TOVRIN600SAS", version, std::vector<uint8_t>(total - frame, 0x5A));
    }

    Core::OperationReturn Write(const std::vector<uint8_t>& firmware, Arguments more = {})
    {
        PhysicalDriveWriteDeferredUpdate operation;
        // Address and size are appended after any extra arguments the test passed.
        more.push_back({ATTR_NAME_BUFFER_ADDRESS, Core::AttributeValue(AddressOf(firmware.data()))});
        more.push_back({ATTR_NAME_BUFFER_SIZE, Core::AttributeValue(std::to_string(firmware.size()))});
        return Run(operation, drive, more);
    }

    // The record buffer must be at least as long as `size` claims; 156 is the only size the
    // operation accepts.
    Core::OperationReturn Sense(std::vector<unsigned char>& record, const std::string& size = "156")
    {
        SenseDeferredUpdate operation;
        return Run(operation, drive,
                   {{ATTR_NAME_BUFFER_ADDRESS, Core::AttributeValue(AddressOf(record.data()))},
                    {ATTR_NAME_BUFFER_SIZE, Core::AttributeValue(size)}});
    }

    // The firmware state the simulated drive ctrl0.d0 reports: what is running and whether an
    // update is deferred.
    static sim::storage::FirmwareDescription DriveFirmware() { return Storage().Find("ctrl0.d0")->FirmwareState(); }
    static sim::storage::ControllerDeferredState::Drive& Held()
    {
        // Slot 0 is the controller's deferred state for drive number 0;
        // WriteAddressesTheDriveNumber reads slot 261 the same way.
        return static_cast<sim::storage::ControllerModel*>(Storage().Find("ctrl0"))->DeferredState().drives[0];
    }
};

TEST_F(DeferredUpdate, WrittenImageUpdatesTheDriveAtTheNextReboot)
{
    const std::vector<uint8_t> firmware = Firmware("ZVS5", 70000);
    // Commands logged before this point belong to setup and are left out of the BMIC searches.
    const size_t mark = Commands("ctrl0").size();
    const Core::OperationReturn result = Write(firmware);
    ASSERT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);

    // 204 + 9 x 40 + 70000 bytes: three segments of 32,768 bytes, in order.
    const auto segments = BmicSince(mark, 0x36);
    // 70,564 bytes need ceil(70564 / 32768) = 3 segments.
    ASSERT_EQ(segments.size(), 3u);
    for (size_t i = 0; i < segments.size(); ++i) {
        const std::vector<uint8_t>& cdb = segments[i].bytes;
        // Byte 3 is the segment total (3) and byte 4 the 1-based segment number. Bytes 7 and 8
        // read 0x8000, the 32,768-byte length checked next; the sense command carries its 156-byte
        // record length in the same bytes.
        EXPECT_EQ(std::vector<uint8_t>(cdb.begin(), cdb.begin() + 10),
                  (std::vector<uint8_t>{0x27, 0, 0, 3, static_cast<uint8_t>(i + 1), 0, 0x36, 0x80, 0x00, 0}))
            << "segment " << i + 1;
        EXPECT_EQ(segments[i].length, 32768u);
    }
    const auto status = BmicSince(mark, 0x37);
    // Exactly one status command follows the segments.
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(status[0].bytes.begin(), status[0].bytes.begin() + 10),
              (std::vector<uint8_t>{0x27, 0, 0, 0, 0, 0, 0x37, 0, 4, 0}));

    // The controller holds the image whole, its CRCs good by zlib, the
    // firmware in its data area; the drive holds the deferred update.
    const std::vector<uint8_t>& held = Held().image;
    // The held image is the unpadded length, 204 + 360 + 70,000 = 70,564, not the 98,304 bytes
    // sent in three segments.
    ASSERT_EQ(held.size(), 204u + 9 * 40 + firmware.size());
    // The word at offset 36 gives 564 = 204 + 9 x 40, the offset at which the firmware is found
    // below.
    EXPECT_EQ(Le32(held.data() + 36), 564u);
    // The word at offset 44 is zlib's CRC-32 of the 70,000 firmware bytes starting at offset 564.
    EXPECT_EQ(Le32(held.data() + 44), static_cast<uint32_t>(::crc32(0L, held.data() + 564, 70000)));
    // The word at offset 8 is the CRC-32 of bytes 12 to 47, a range that includes both words
    // checked above.
    EXPECT_EQ(Le32(held.data() + 8), static_cast<uint32_t>(::crc32(0L, held.data() + 12, 36)));
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), held.begin() + 564));
    // The update is deferred but not yet running: the drive keeps ZVS4 until a reboot.
    ASSERT_TRUE(DriveFirmware().deferred);
    EXPECT_EQ(DriveFirmware().running, "ZVS4");

    // The status record reads back pending, then applied after the reboot.
    std::vector<unsigned char> record(156, 0xEE);
    ASSERT_TRUE(Sense(record).isSuccess());
    // The status word at offset 8 reads 2 while the update waits, and 0 once the reboot below has
    // applied it.
    EXPECT_EQ(Le32(record.data() + 8), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data()) + 44 + 8, 17), "KIVOAPI 4.10.43.0");
    // The drive model at offset 44 + 52 matches what DescribeSasDrive set.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data()) + 44 + 52, 20), "VELA    TOVRIN600SAS");
    // The simulated reboot is what moves the deferred image into the running firmware.
    Storage().Reboot();
    EXPECT_EQ(DriveFirmware().running, "ZVS5");
    EXPECT_FALSE(DriveFirmware().deferred);
    ASSERT_TRUE(Sense(record).isSuccess());
    EXPECT_EQ(Le32(record.data() + 8), 0u);
}

TEST_F(DeferredUpdate, SegmentCountsAndPadding)
{
    struct Case {
        uint64_t imageSize;
        uint64_t segments;
    };
    // The segment count is ceil(size / 32768): 32,769 bytes need 2, and 255 x 32,768 + 1 needs
    // 256, one past the limit the write refuses.
    const Case cases[] = {{1444, 1}, {32768, 1}, {32769, 2}, {255ull * 32768, 255}, {255ull * 32768 + 1, 256}};
    for (const Case& c : cases) {
        EXPECT_EQ(PhysicalDriveWriteDeferredUpdate::segmentCount(c.imageSize), c.segments) << c.imageSize;
    }

    // One download piece: 204 + 7 x 40 bytes before the firmware. An image
    // of exactly 32,768 bytes is one segment; one byte more takes a second
    // segment of 1 image byte and zeros.
    const std::vector<uint8_t> exact = Firmware("ZVS5", 32768 - 484);
    size_t mark = Commands("ctrl0").size();
    ASSERT_TRUE(Write(exact).isSuccess());
    EXPECT_EQ(BmicSince(mark, 0x36).size(), 1u);
    // The controller holds exactly the 32,768-byte image, with nothing added.
    EXPECT_EQ(Held().image.size(), 32768u);
    const std::vector<uint8_t> over = Firmware("ZVS5", 32768 - 484 + 1);
    mark = Commands("ctrl0").size();
    ASSERT_TRUE(Write(over).isSuccess());
    const auto segments = BmicSince(mark, 0x36);
    ASSERT_EQ(segments.size(), 2u);
    // In the second segment, both the total (byte 3) and the segment number (byte 4) are 2.
    EXPECT_EQ(segments[1].bytes[3], 2);
    EXPECT_EQ(segments[1].bytes[4], 2);
    // Only the one extra byte is held past 32,768; the zeros that fill out the second segment are
    // not kept.
    EXPECT_EQ(Held().image.size(), 32769u);
}

TEST_F(DeferredUpdate, FailedSegmentEndsTheWriteWithoutPendingStatus)
{
    sim::storage::Fault fault;
    fault.device = "ctrl0";
    fault.bmic = 0x36;
    // Start 1 lets the first segment through and fails the second with sense key 5.
    fault.start = 1;
    fault.checkCondition = sim::storage::Sense{0x05, 0x24, 0x00};
    Storage().Faults().Add(fault);
    const size_t mark = Commands("ctrl0").size();
    const Core::OperationReturn result = Write(Firmware("ZVS5", 70000));
    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_SENSE_KEY), "5");
    // The ASC reads back as "36", the decimal form of the 0x24 the fault set.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_ASC), "36");
    // The write stops at the failed segment: the status command is never sent, and the drive is
    // not marked deferred.
    EXPECT_EQ(BmicSince(mark, 0x36).size(), 2u) << "segment 2 failed, segment 3 was not sent";
    EXPECT_TRUE(BmicSince(mark, 0x37).empty());
    EXPECT_FALSE(DriveFirmware().deferred);
    // Cleared so the next write is not failed by the same fault.
    Storage().Faults().Clear();

    // An image the drive would not take is refused when marked pending.
    const std::vector<uint8_t> other = sim::storage::BuildImage("TOVRIN480SATA", "ZVT3", std::vector<uint8_t>(100, 1));
    const Core::OperationReturn refused = Write(other);
    EXPECT_FALSE(refused.isSuccess());
    EXPECT_EQ(refused.getAttributeString(ATTR_NAME_SCSI_ASC), "38");
    EXPECT_FALSE(DriveFirmware().deferred);
}

TEST_F(DeferredUpdate, ArgumentsAreCheckedBeforeAnythingIsSent)
{
    const std::vector<uint8_t> firmware = Firmware("ZVS5", 1000);
    std::vector<unsigned char> record(156, 0xEE);
    const size_t mark = Commands("ctrl0").size();
    struct Case {
        const char* name;
        Core::OperationReturn result;
        const char* status;
        const char* argument;
    };
    SenseDeferredUpdate sense;
    PhysicalDriveWriteDeferredUpdate write;
    // One byte more than fits in 255 segments with the 204 + 8 x 40 framing, so the write would
    // need 256 segments.
    std::vector<uint8_t> huge(255u * 32768 - 204 - 8 * 40 + 1, 0);
    // With a transfer size of 16,777,216 = 2^24, one past the 24-bit maximum of 16,777,215, each
    // piece would overrun the length field.
    std::vector<uint8_t> beyondLengthField(17000000, 0);
    // Each case runs its operation while the array is built. Every one must be refused before any
    // command is sent, which the count check after the loop proves.
    const Case cases[] = {
        {"sense without arguments", Run(sense, drive, {}), ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_SIZE},
        {"write without size",
         Run(write, drive, {{ATTR_NAME_BUFFER_ADDRESS, Core::AttributeValue(AddressOf(firmware.data()))}}),
         ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_SIZE},
        {"sense of 155 bytes", Sense(record, "155"), ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"sense of 157 bytes", Sense(record, "157"), ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"transfer size 0", Write(firmware, {{ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, Core::AttributeValue("0")}}),
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE},
        {"more than 255 segments", Write(huge), ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"pieces longer than the 24-bit length field",
         Write(beyondLengthField, {{ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, Core::AttributeValue("16777216")}}),
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE},
        {"address that is no whole number",
         Run(write, drive,
             {{ATTR_NAME_BUFFER_ADDRESS, Core::AttributeValue("12ab")},
              {ATTR_NAME_BUFFER_SIZE, Core::AttributeValue("100")}}),
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_ADDRESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.name;
        EXPECT_EQ(c.result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), c.argument) << c.name;
    }
    // None of the refused calls reached the controller.
    EXPECT_EQ(Commands("ctrl0").size(), mark);
    EXPECT_EQ(record, std::vector<unsigned char>(156, 0xEE)) << "the caller's buffer is untouched";
}

TEST_F(DeferredUpdate, WriteAddressesTheDriveNumber)
{
    // Drive 0x0105 behind the controller: its low byte goes in the target,
    // its high byte in CDB byte 9, of the segments and of the status.
    using nlohmann::json;
    // 261 is 0x0105, so the CDBs below carry 0x05 in byte 2 and 0x01 in byte 9.
    const json driveNode = {{"id", "ctrl0.d4"}, {"number", 261}};
    const json box = {{"id", "ctrl0.box2"}, {"drives", json::array({driveNode})}};
    const json controllerNode = {{"id", "ctrl0"}, {"boxes", json::array({box})}};
    // The machine now has drive 261 in ctrl0.box2 on the default base.
    sim::Machine::Use({{"base", "default"}, {"storage", {{"adapters", json::array({controllerNode})}}}});
    // The library's drive is given the same number, so the commands are addressed to drive 261.
    Set(ATTR_NAME_DEVICE_NUMBER, "261");
    const size_t mark = Commands("ctrl0").size();
    ASSERT_TRUE(Write(Firmware("ZVS5", 40000)).isSuccess());
    const auto segments = BmicSince(mark, 0x36);
    // 40,000 firmware bytes plus framing exceed 32,768, so two segments are sent.
    ASSERT_EQ(segments.size(), 2u);
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(std::vector<uint8_t>(segments[i].bytes.begin(), segments[i].bytes.begin() + 10),
                  (std::vector<uint8_t>{0x27, 0, 0x05, 2, static_cast<uint8_t>(i + 1), 0, 0x36, 0x80, 0x00, 0x01}))
            << "segment " << i + 1;
    }
    const auto status = BmicSince(mark, 0x37);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(status[0].bytes.begin(), status[0].bytes.begin() + 10),
              (std::vector<uint8_t>{0x27, 0, 0x05, 0, 0, 0, 0x37, 0, 4, 0x01}));
    EXPECT_TRUE(Storage().Find("ctrl0.d4")->FirmwareState().deferred);
    // The second segment carried the rest of the image the controller holds
    // (firmware only: the status the controller keeps lies in the first),
    // padded with zeros.
    const std::vector<uint8_t>& held =
        static_cast<sim::storage::ControllerModel*>(Storage().Find("ctrl0"))->DeferredState().drives[261].image;
    ASSERT_GT(held.size(), 32768u);
    // Rebuilds what the second segment should carry: the held bytes past 32,768, zero-filled to a
    // full segment, so its CRC can be compared with the data-out CRC the controller logged.
    std::vector<uint8_t> second(held.begin() + 32768, held.end());
    second.resize(32768, 0);
    EXPECT_EQ(segments[1].dataOutCrc, static_cast<uint32_t>(::crc32(0L, second.data(), 32768)));
    EXPECT_EQ(segments[1].transferred, 32768u);
}

TEST_F(DeferredUpdate, SenseAddressesTheDriveNumber)
{
    // This machine has no drive 261, so the sense fails, yet its command is still sent.
    Set(ATTR_NAME_DEVICE_NUMBER, "261");
    std::vector<unsigned char> record(156, 0xEE);
    const size_t mark = Commands("ctrl0").size();
    const Core::OperationReturn result = Sense(record);
    EXPECT_FALSE(result.isSuccess()) << "no drive 261 behind the controller";
    const auto sent = BmicSince(mark, 0x27);
    ASSERT_EQ(sent.size(), 1u);
    // Byte 8 holds 156, the record length, and the drive number's bytes sit in bytes 2 and 9, as
    // they do for the write.
    EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin(), sent[0].bytes.begin() + 10),
              (std::vector<uint8_t>{0x26, 0, 0x05, 0, 0, 0, 0x27, 0, 156, 0x01}));
    EXPECT_EQ(record, std::vector<unsigned char>(156, 0xEE)) << "a failed sense leaves the buffer";
}

TEST_F(DeferredUpdate, FiltersOfSenseAndWrite)
{
    // A null field leaves that attribute off, and an empty reason means the filter must report the
    // operation available.
    struct Case {
        const char* name;
        const char* ddff;         // null: absent
        const char* protocol;
        const char* driveType;    // null: absent
        const char* controllerMode;
        const char* ofa;          // null: absent
        const char* senseReason;  // "" available
        const char* writeReason;
    };
    // Write is the stricter filter: a missing drive type, an HBA-mode drive or controller, or a
    // pending activation turns away only the write. Flushing, an unsupported protocol and a
    // missing DDFF version turn away both. An unrecognised DDFF version lets even NVMe through.
    const Case cases[] = {
        {"SAS drive", ATTR_VALUE_DDFF_VERSION_SAS_ONLY, ATTR_VALUE_PROTOCOL_SAS, ATTR_VALUE_DRIVE_TYPE_DATA, nullptr,
         nullptr, "", ""},
        {"SATA on SAS only", ATTR_VALUE_DDFF_VERSION_SAS_ONLY, ATTR_VALUE_PROTOCOL_SATA, ATTR_VALUE_DRIVE_TYPE_DATA,
         nullptr, nullptr, ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_NOT_SUPPORTED_BY_DDFF,
         ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_NOT_SUPPORTED_BY_DDFF},
        {"NVMe on SAS and SATA", ATTR_VALUE_DDFF_VERSION_SAS_AND_SATA, ATTR_VALUE_PROTOCOL_NVME,
         ATTR_VALUE_DRIVE_TYPE_DATA, nullptr, nullptr, ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_NOT_SUPPORTED_BY_DDFF,
         ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_NOT_SUPPORTED_BY_DDFF},
        {"other version", "ATTR_VALUE_DDFF_VERSION_OTHER", ATTR_VALUE_PROTOCOL_NVME, ATTR_VALUE_DRIVE_TYPE_DATA,
         nullptr, nullptr, "", ""},
        {"no version", nullptr, ATTR_VALUE_PROTOCOL_SAS, ATTR_VALUE_DRIVE_TYPE_DATA, nullptr, nullptr,
         ATTR_VALUE_UNAVAILABLE_REASON_DDFF_VERSION_NOT_AVAILABLE,
         ATTR_VALUE_UNAVAILABLE_REASON_DDFF_VERSION_NOT_AVAILABLE},
        {"no drive type", ATTR_VALUE_DDFF_VERSION_SAS_ONLY, ATTR_VALUE_PROTOCOL_SAS, nullptr, nullptr, nullptr, "",
         ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_UNAVAILABLE},
        {"HBA-mode drive", ATTR_VALUE_DDFF_VERSION_SAS_ONLY, ATTR_VALUE_PROTOCOL_SAS, ATTR_VALUE_DRIVE_TYPE_HBA_MODE,
         nullptr, nullptr, "", ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_HBA},
        {"controller in HBA mode", ATTR_VALUE_DDFF_VERSION_SAS_ONLY, ATTR_VALUE_PROTOCOL_SAS,
         ATTR_VALUE_DRIVE_TYPE_DATA, ATTR_VALUE_CONTROLLER_MODE_HBA, nullptr, "",
         ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_HBA},
        {"activation pending", ATTR_VALUE_DDFF_VERSION_SAS_ONLY, ATTR_VALUE_PROTOCOL_SAS, ATTR_VALUE_DRIVE_TYPE_DATA,
         nullptr, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, "", ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
        {"activation flushing", ATTR_VALUE_DDFF_VERSION_SAS_ONLY, ATTR_VALUE_PROTOCOL_SAS, ATTR_VALUE_DRIVE_TYPE_DATA,
         nullptr, ATTR_VALUE_OFA_STATUS_FLUSHING, ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE,
         ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
    };
    SenseDeferredUpdate sense;
    PhysicalDriveWriteDeferredUpdate write;
    for (const Case& c : cases) {
        // Each case starts from a controller and drive without the attributes under test, so one
        // case's settings do not carry into the next.
        for (const char* name : {ATTR_NAME_DDFF_VERSION, ATTR_NAME_CONTROLLER_MODE, ATTR_NAME_OFA_STATUS}) {
            controller->removeAttribute(name);
        }
        drive->removeAttribute(ATTR_NAME_DRIVE_TYPE);
        if (c.ddff != nullptr) controller->setAttribute(Core::AttributePair(ATTR_NAME_DDFF_VERSION, c.ddff));
        if (c.controllerMode != nullptr)
            controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_MODE, c.controllerMode));
        if (c.ofa != nullptr) controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, c.ofa));
        if (c.driveType != nullptr) Set(ATTR_NAME_DRIVE_TYPE, c.driveType);
        Set(ATTR_NAME_PROTOCOL, c.protocol);
        const Core::FilterReturn senseVerdict = sense.getFilter()->filter(drive);
        const Core::FilterReturn writeVerdict = write.getFilter()->filter(drive);
        EXPECT_EQ(senseVerdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.senseReason) << c.name;
        // Availability must agree with the reason: the operation is available exactly when the
        // reason is empty.
        EXPECT_EQ(senseVerdict.isAvailable(), *c.senseReason == '\0') << c.name;
        EXPECT_EQ(writeVerdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.writeReason) << c.name;
        EXPECT_EQ(writeVerdict.isAvailable(), *c.writeReason == '\0') << c.name;
    }
    // A drive with no array controller above it has no version to read.
    EXPECT_EQ(sense.getFilter()->filter(sasDrive).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
              ATTR_VALUE_UNAVAILABLE_REASON_DDFF_VERSION_NOT_AVAILABLE);
}

TEST_F(DeferredUpdate, WriteDescribesItsArguments)
{
    using Children = std::vector<Common::shared_ptr<Core::Capability>>;
    PhysicalDriveWriteDeferredUpdate write;
    // In the capability tree, the root lists argument classes, the write-buffer-mode class lists
    // the modes, and each mode lists its own arguments.
    Common::shared_ptr<Core::Capability> root = write.capabilityImpl(drive);
    Children classes(root->instancesBegin(), root->instancesEnd());
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0]->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME), ATTR_NAME_BUFFER_ADDRESS);
    // Buffer size is not a root class; it sits under each mode, because its maximum differs from
    // mode to mode.
    EXPECT_EQ(classes[1]->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME), ATTR_NAME_SCSI_WRITE_BUFFER_MODE);
    Children modes(classes[1]->instancesBegin(), classes[1]->instancesEnd());
    ASSERT_EQ(modes.size(), 4u);
    // The first mode caps the buffer at 16,777,215, the 24-bit maximum; the other three at
    // 4,294,967,295, the 32-bit maximum.
    const char* const bufferMaximum[] = {"16777215", "4294967295", "4294967295", "4294967295"};
    for (size_t i = 0; i < modes.size(); ++i) {
        Children arguments(modes[i]->instancesBegin(), modes[i]->instancesEnd());
        // The first mode takes only the buffer size. The other three also take a transfer size,
        // listed first and capped at 131,072.
        ASSERT_EQ(arguments.size(), i == 0 ? 1u : 2u) << i;
        EXPECT_EQ(arguments.back()->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME), ATTR_NAME_BUFFER_SIZE);
        EXPECT_EQ(arguments.back()->getAttributeString(ATTR_NAME_MAXIMUM_VALUE), bufferMaximum[i]) << i;
        if (i != 0) {
            EXPECT_EQ(arguments[0]->getAttributeString(ATTR_NAME_MAXIMUM_VALUE), "131072") << i;
        }
        EXPECT_EQ(modes[i]->hasAttribute(ATTR_NAME_DEFAULT_VALUE), i == 1) << "mode 7 is the default";
    }
    SenseDeferredUpdate sense;
    Common::shared_ptr<Core::Capability> senseRoot = sense.capabilityImpl(drive);
    // The sense capability has two entries at its root.
    EXPECT_EQ(std::distance(senseRoot->instancesBegin(), senseRoot->instancesEnd()), 2);
}

} // namespace
