// The physical drive flash against drives of the built-in machine: WRITE
// BUFFER and DOWNLOAD MICROCODE to drives behind the array controller, NVMe
// download and commit to the NVMe drive, natively and through the firmware
// requests. Each case checks the commands the drive received and its
// firmware before and after the activation its kind needs.
#include "storage_library/operations/writeFlashPhysicalDrive.h"

#include "sim/storage/device_model.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"
#include "sim/storageRequests.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Arguments = std::vector<std::pair<std::string, std::string>>;
using sim::storage::BuildImage;

// Storage model of the current simulated machine. Tests look devices up in it by ids such as
// "ctrl0.d0", "ctrl0.d2" and "nvme0".
sim::storage::StorageMachine& Storage()
{
    return sim::Machine::Current().Storage();
}

// Fills the node path, protocol, own id and parent id and lets the library format them into the
// address text the schema constructors take. parentId ties a drive to its controller's own id.
std::string Address(const std::string& path, const std::string& protocol, const std::string& ownId,
                    const std::string& parentId = "")
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = path;
    fields[Core::SysMod::TA_PROTOCOL] = protocol;
    fields[Core::SysMod::TA_OWN_ID] = ownId;
    fields[Core::SysMod::TA_PARENT_ID] = parentId;
    return Core::SysMod::FormatTransportAddress(fields);
}

// An image of the drive's product whose whole length is `total` bytes.
std::vector<uint8_t> ImageOf(const std::string& product, const std::string& version, size_t total)
{
    // The frame is what BuildImage adds around an empty payload. Subtracting it makes the whole
    // image exactly total bytes, which the chunk counts in the tests depend on. total must be at
    // least the frame size.
    const size_t frame = BuildImage(product, version, {}).size();
    return BuildImage(product, version, std::vector<uint8_t>(total - frame, 0x5A));
}

std::string AddressText(const std::vector<uint8_t>& image)
{
    // Decimal text of the vector's data address. The vector must outlive any operation given this
    // text.
    return std::to_string(reinterpret_cast<uintptr_t>(image.data()));
}

// Takes the list by value and appends the buffer address and size after any arguments already
// given.
Arguments WithBuffer(const std::vector<uint8_t>& image, Arguments arguments = {})
{
    arguments.push_back({ATTR_NAME_BUFFER_ADDRESS, AddressText(image)});
    arguments.push_back({ATTR_NAME_BUFFER_SIZE, std::to_string(image.size())});
    return arguments;
}

// One download command as the drive received it.
struct Sent {
    uint8_t code; // WRITE BUFFER mode or DOWNLOAD MICROCODE subcommand
    uint32_t offset;
    uint32_t length;
    // Equality over all three fields lets EXPECT_EQ compare whole command lists. The stream
    // operator below prints a mismatch as {code @offset +length}.
    bool operator==(const Sent& other) const
    {
        return code == other.code && offset == other.offset && length == other.length;
    }
};

std::ostream& operator<<(std::ostream& out, const Sent& sent)
{
    return out << "{" << unsigned(sent.code) << " @" << sent.offset << " +" << sent.length << "}";
}

// Builds one array controller with a SAS drive at number 0 and a SATA drive at number 2. The tests
// read their commands and firmware in the model as "ctrl0.d0" and "ctrl0.d2".
class DriveFlash : public simtest::MachineTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the machine exists before the tree is built over it.
        simtest::MachineTest::SetUp();
        BuildTree();
    }

    void BuildTree()
    {
        root_ = Core::DevicePtr(new Schema::ModRoot());
        const std::string controllerId = "SCSI:0:0:0";
        controller_ = Core::DevicePtr(
            new Schema::ArrayController(Address("\\\\.\\Scsi0:", "2", controllerId), 0, 0, 0, "PCI-94"));
        root_->AddDevice(controller_);
        sas_ = Core::DevicePtr(
            new Schema::PhysicalDrive(Address("\\\\.\\Scsi0:", "2", "CISS:0000000000000041", controllerId), 0, 0));
        sata_ = Core::DevicePtr(
            new Schema::PhysicalDrive(Address("\\\\.\\Scsi0:", "2", "CISS:0000000000000241", controllerId), 2, 0));
        // Only the SATA drive gets a protocol attribute. The tests show it offered a third, ATA
        // argument class and flashed through ATA pass-through, while the SAS drive is not.
        sata_->setAttribute(Core::AttributePair(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SATA));
        controller_->AddDevice(sas_);
        controller_->AddDevice(sata_);
    }

    static Core::OperationReturn Perform(Core::DevicePtr device, const Arguments& arguments)
    {
        // As in the other fixture, each call builds a new operation and adds its arguments in
        // order.
        Common::shared_ptr<Core::DeviceOperation> operation(new Operations::WriteFlashPhysicalDrive());
        for (const auto& argument : arguments) {
            operation->addArgument(argument.first, Core::AttributeValue(argument.second));
        }
        return device->Perform(operation);
    }

    static sim::storage::FirmwareDescription Firmware(const std::string& id)
    {
        // Running version and any staged one of the model's device with this id.
        return Storage().Find(id)->FirmwareState();
    }

    // The WRITE BUFFER (SCSI) or DOWNLOAD MICROCODE (ATA) commands the device
    // received since the mark.
    static std::vector<Sent> SentSince(const std::string& id, size_t mark)
    {
        std::vector<Sent> sent;
        const auto commands = Storage().Find(id)->Commands();
        for (size_t i = mark; i < commands.size(); ++i) {
            const auto& b = commands[i].bytes;
            // WRITE BUFFER(10) has its mode in byte 1, a 24-bit big-endian offset in bytes 3 to 5
            // and a length in bytes 6 to 8. In the ATA branch, count 2 blocks at offset 0 gives
            // {3, 0, 1024}, and count 1 at block offset 2 gives {3, 1024, 512}.
            if (commands[i].kind == "scsi" && b.size() >= 10 && b[0] == 0x3B) {
                sent.push_back({b[1], uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5],
                                uint32_t(b[6]) << 16 | uint32_t(b[7]) << 8 | b[8]});
            } else if (commands[i].kind == "scsi" && b.size() >= 16 && b[0] == 0x85 && b[14] == 0x92) {
                // ATA PASS-THROUGH(16) carrying DOWNLOAD MICROCODE: blocks
                // in count and LBA low, offset in blocks in LBA mid and high.
                sent.push_back({b[4], (uint32_t(b[10]) | uint32_t(b[12]) << 8) * 512,
                                (uint32_t(b[6]) | uint32_t(b[8]) << 8) * 512});
            }
        }
        return sent;
    }
    // Number of commands the device has received so far. Pass it to SentSince or NvmeSince.
    static size_t Mark(const std::string& id) { return Storage().Find(id)->Commands().size(); }

    Core::DevicePtr root_;
    Core::DevicePtr controller_;
    Core::DevicePtr sas_;
    Core::DevicePtr sata_;
};

// The SAS drive runs "ZVS4" and activates saved microcode at a power cycle.
TEST_F(DriveFlash, WriteBufferModesSendTheirCommandsAndActivateAsTheModeSays)
{
    struct Case {
        const char* mode; // nullptr: no mode argument (7)
        const char* transfer;
        size_t size;
        std::vector<Sent> sent;
        bool runningAtOnce; // else only after the power cycle
    };
    // The default mode 7 splits into 32768-byte chunks, so 100000 = 3 × 32768 + 1696 gives four
    // commands. Mode 5 sends all 5000 bytes at once, ignoring the transfer size of 1000. Mode 14
    // sends 4096 + 904. Mode 239 sends those mode 14 segments, then a mode 15 command with zero
    // offset and length, and runs the new firmware at once. A transfer size of "-1" sends nothing.
    const std::vector<Case> cases = {
        {nullptr, nullptr, 100000, {{7, 0, 32768}, {7, 32768, 32768}, {7, 65536, 32768}, {7, 98304, 1696}}, false},
        {"7", nullptr, 65536, {{7, 0, 32768}, {7, 32768, 32768}}, false},
        {"5", "1000", 5000, {{5, 0, 5000}}, false},
        {"14", "4096", 5000, {{14, 0, 4096}, {14, 4096, 904}}, false},
        {"239", "4096", 5000, {{14, 0, 4096}, {14, 4096, 904}, {15, 0, 0}}, true},
        {"7", "-1", 1000, {}, false},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.mode ? c.mode : "default") + "/" + (c.transfer ? c.transfer : "");
        // Each case starts from a fresh built-in machine, so the drive runs ZVS4 again after the
        // previous case's power cycle. The tree is then rebuilt over it.
        sim::Machine::UseDefault();
        BuildTree();
        // ZVS9 image of the SAS drive's product, exactly c.size bytes long.
        const std::vector<uint8_t> image = ImageOf("TOVRIN600SAS", "ZVS9", c.size);
        Arguments arguments;
        if (c.mode) arguments.push_back({ATTR_NAME_SCSI_WRITE_BUFFER_MODE, c.mode});
        if (c.transfer) arguments.push_back({ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, c.transfer});
        const size_t mark = Mark("ctrl0.d0");
        const Core::OperationReturn result = Perform(sas_, WithBuffer(image, arguments));
        EXPECT_EQ(SentSince("ctrl0.d0", mark), c.sent) << label;
        if (c.sent.empty()) {
            // A transfer size of 0 or below would never advance: refused.
            EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_ARGUMENT_INVALID) << label;
            EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
            EXPECT_EQ(Firmware("ctrl0.d0").running, "ZVS4") << label;
            continue;
        }
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS) << label;
        // The unique id joins the controller's "PCI-94" and the drive's number 0.
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_UNIQUE_ID), "AC:PCI-94,PD:0") << label;
        EXPECT_EQ(Firmware("ctrl0.d0").running, c.runningAtOnce ? "ZVS9" : "ZVS4") << label;
        // Every case that sent commands leaves ZVS9 running after a power cycle, whether it was
        // activated at once or only staged.
        Storage().PowerCycle();
        EXPECT_EQ(Firmware("ctrl0.d0").running, "ZVS9") << label;
    }
}

TEST_F(DriveFlash, RefusedRequestsSendNothingAndKeepTheRunningFirmware)
{
    // Every case must be refused before anything is read, so the size texts in the cases may
    // exceed this 4096-byte image.
    const std::vector<uint8_t> image = ImageOf("TOVRIN600SAS", "ZVS9", 4096);
    const std::string address = AddressText(image);
    struct Case {
        const char* label;
        Arguments arguments;
        const char* status;
        const char* argumentName; // "" when none
    };
    // Mode 15 alone is invalid without naming an argument. An unlisted mode with no buffer is
    // reported as a missing buffer size. 16777216 is one past the 24-bit length. 4000 is 7 blocks
    // of 512 plus 416 bytes.
    const std::vector<Case> cases = {
        {"activation mode alone", {{ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "15"}}, ATTR_VALUE_STATUS_ARGUMENT_INVALID, ""},
        {"unlisted mode, no buffer",
         {{ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "2"}},
         ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         ATTR_NAME_BUFFER_SIZE},
        {"no size", {{ATTR_NAME_BUFFER_ADDRESS, address}}, ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_SIZE},
        {"no address", {{ATTR_NAME_BUFFER_SIZE, "4096"}}, ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_ADDRESS},
        {"zero transfer size",
         {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "4096"}, {ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "0"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE},
        // The whole image in one command cannot be longer than the 24-bit length.
        {"whole image beyond 24 bits",
         {{ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "5"}, {ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "16777216"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_BUFFER_SIZE},
        {"segment beyond 24 bits",
         {{ATTR_NAME_BUFFER_ADDRESS, address},
          {ATTR_NAME_BUFFER_SIZE, "33554432"},
          {ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "33554432"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE},
        // The buffer texts must be whole numbers, the address not 0: nothing
        // is read from a null or half-parsed address.
        {"address 0",
         {{ATTR_NAME_BUFFER_ADDRESS, "0"}, {ATTR_NAME_BUFFER_SIZE, "4096"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_BUFFER_ADDRESS},
        {"address text not whole",
         {{ATTR_NAME_BUFFER_ADDRESS, address + "x"}, {ATTR_NAME_BUFFER_SIZE, "4096"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_BUFFER_ADDRESS},
        {"size text not whole",
         {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "4096 "}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_BUFFER_SIZE},
        // DOWNLOAD MICROCODE counts 512-byte blocks.
        {"ATA size not whole blocks",
         {{ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, "7"},
          {ATTR_NAME_BUFFER_ADDRESS, address},
          {ATTR_NAME_BUFFER_SIZE, "4000"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_BUFFER_SIZE},
    };
    // An unchanged command count proves the refusal came before any command.
    for (const Case& c : cases) {
        const size_t mark = Mark("ctrl0.d0");
        const Core::OperationReturn result = Perform(sas_, c.arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.label;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), c.argumentName) << c.label;
        EXPECT_EQ(Mark("ctrl0.d0"), mark) << c.label;
    }
    EXPECT_EQ(Firmware("ctrl0.d0").running, "ZVS4");
    // Nothing is staged either, so no later power cycle could change the firmware.
    EXPECT_FALSE(Firmware("ctrl0.d0").staged.has_value());
}

TEST_F(DriveFlash, AnImageTheDriveRefusesFailsWithItsSenseAndIsNotActivated)
{
    // The SAS drive refuses this image of the SATA product.
    const std::vector<uint8_t> image = ImageOf("TOVRIN480SATA", "ZVS9", 5000); // another product's
    const size_t mark = Mark("ctrl0.d0");
    const Core::OperationReturn result =
        Perform(sas_, WithBuffer(image, {{ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "239"},
                                         {ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "4096"}}));
    EXPECT_NE(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    // The result carries the drive's SCSI status and sense key from its answer.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_STATUS), "2");
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_SENSE_KEY), "5");
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_UNIQUE_ID), "AC:PCI-94,PD:0");
    // Both segments went, the activation did not.
    EXPECT_EQ(SentSince("ctrl0.d0", mark), (std::vector<Sent>{{14, 0, 4096}, {14, 4096, 904}}));
    // Both mode 14 segments went out, but the mode 15 activation that mode 239 adds was not sent
    // after the refusal. The power cycle then shows nothing was staged.
    Storage().PowerCycle();
    EXPECT_EQ(Firmware("ctrl0.d0").running, "ZVS4");
}

TEST_F(DriveFlash, DownloadMicrocodeGoesThroughAtaPassThroughAndWinsOverTheScsiMode)
{
    // The SATA drive runs "ZVT2" and takes subcommands 3 and 7, activated at once.
    const std::vector<uint8_t> image = ImageOf("TOVRIN480SATA", "ZVT7", 3 * 512);
    const size_t mark = Mark("ctrl0.d2");
    // The ATA subcommand wins over the SCSI mode 5 also given. 1536 bytes in 1024-byte transfers
    // give two subcommand 3 commands, 2 blocks and then 1 block at block offset 2, and no WRITE
    // BUFFER.
    const Core::OperationReturn result =
        Perform(sata_, WithBuffer(image, {{ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, "3"},
                                          {ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE, "1024"},
                                          {ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "5"}}));
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(SentSince("ctrl0.d2", mark), (std::vector<Sent>{{3, 0, 1024}, {3, 1024, 512}}));
    // On this drive, subcommand 3 runs the new firmware without any reset.
    EXPECT_EQ(Firmware("ctrl0.d2").running, "ZVT7");
}

TEST_F(DriveFlash, ArgumentDescriptionFollowsTheDriverAndTheProtocol)
{
    // Reads the maximum value attribute of one argument capability.
    const auto maximumOf = [](Common::shared_ptr<Core::Capability> argument) {
        return argument->getAttributeString(ATTR_NAME_MAXIMUM_VALUE);
    };
    // The size maxima follow the controller's driver name. The two named drivers get 258048, and
    // any other driver gets 16777215.
    for (const auto& [driver, limit] : std::vector<std::pair<std::string, std::string>>{
             {"archba.sys", "258048"}, {"aacraid", "258048"}, {"other.sys", "16777215"}}) {
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_DRIVER_NAME, driver));
        Operations::WriteFlashPhysicalDrive operation;
        Common::shared_ptr<Core::Capability> root = operation.capabilityImpl(sata_);
        std::vector<Common::shared_ptr<Core::Capability>> classes(root->instancesBegin(), root->instancesEnd());
        // Beyond the count, the modes class has 4 instances. Index 0 carries the mode 5 buffer
        // size, index 1 the mode 7 transfer size, and mode 7 is the default.
        ASSERT_EQ(classes.size(), 3u) << driver; // address, WRITE BUFFER mode, ATA subcommand
        std::vector<Common::shared_ptr<Core::Capability>> modes(classes[1]->instancesBegin(),
                                                                classes[1]->instancesEnd());
        ASSERT_EQ(modes.size(), 4u);
        EXPECT_EQ(maximumOf(*modes[0]->instancesBegin()), limit) << driver; // mode 5: buffer size
        EXPECT_EQ(maximumOf(*modes[1]->instancesBegin()), limit) << driver; // mode 7: transfer size
        EXPECT_EQ(modes[1]->getAttributeString(ATTR_NAME_DEFAULT_VALUE), ATTR_VALUE_DEFAULT_VALUE_TRUE);
        EXPECT_EQ(classes[2]->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME), ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND);
    }
    Operations::WriteFlashPhysicalDrive operation;
    Common::shared_ptr<Core::Capability> sas = operation.capabilityImpl(sas_);
    // The SAS drive gets only two classes, with no ATA one. The controller, which is no drive,
    // gets none.
    EXPECT_EQ(std::distance(sas->instancesBegin(), sas->instancesEnd()), 2);
    Common::shared_ptr<Core::Capability> other = operation.capabilityImpl(controller_);
    EXPECT_EQ(std::distance(other->instancesBegin(), other->instancesEnd()), 0);
}

// The NVMe drive of the built-in machine: two slots, slot 1 read-only,
// running "VDV10131"; its activation rule is set per case.
class NvmeDriveFlash : public DriveFlash {
protected:
    void SetUp() override
    {
        // Calls MachineTest::SetUp directly, skipping DriveFlash::SetUp, so no array controller
        // tree is built. root_ holds the NVMe tree instead.
        simtest::MachineTest::SetUp();
        BuildNvmeTree("reset", false);
    }

    void BuildNvmeTree(const std::string& activation, bool windows)
    {
        // The overlay sets nvme0's activation rule before the tree is built. Calling BuildNvmeTree
        // again per case switches the rule and replaces root_, adapter_ and nvme_. As the per-case
        // checks show, the drive starts each case at VDV10131.
        UseOverlay({{"storage", {{"adapters", {{{"id", "nvme0"}, {"firmware", {{"activation", activation}}}}}}}}});
        root_ = Core::DevicePtr(new Schema::ModRoot());
        adapter_ = Core::DevicePtr(new Schema::HostBusAdapter(Address("\\\\.\\Scsi2:", "", "")));
        // The tests show that this Windows extraction method on the adapter sends the flash as
        // firmware requests. Without it, native NVMe commands are used.
        if (windows) {
            adapter_->setAttribute(Core::AttributePair(ATTR_NAME_NVME_DATA_EXTRACTION_METHOD,
                                                       ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_WIND10SDK));
        }
        root_->AddDevice(adapter_);
        // The drive takes its own address and the adapter's. The device node name set below is
        // what the firmware requests path needs, as the end of
        // FirmwareRequestsPathDownloadsAndActivatesSlotOne shows.
        nvme_ = Core::DevicePtr(new Schema::NonVelaArrayPhysicalDrive(Address("\\\\.\\Scsi2:", "", "SCSI:0:0:0"),
                                                                      Address("\\\\.\\Scsi2:", "", "")));
        nvme_->setAttribute(Core::AttributePair(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_NVME));
        nvme_->setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NODE_NAME, "\\\\.\\Scsi2:"));
        adapter_->AddDevice(nvme_);
    }

    // The NVMe commands (opcode, CDW10, CDW11) and firmware requests
    // (function in the high byte) the drive received since the mark.
    static std::vector<std::vector<uint32_t>> NvmeSince(size_t mark)
    {
        std::vector<std::vector<uint32_t>> sent;
        const auto commands = Storage().Find("nvme0")->Commands();
        for (size_t i = mark; i < commands.size(); ++i) {
            const auto& b = commands[i].bytes;
            if (commands[i].kind == "nvme" && b.size() >= 48) {
                // Reads the little-endian dword starting at byte at. Offsets 40 and 44 give the
                // CDW10 and CDW11 values this helper reports.
                const auto le32 = [&](size_t at) {
                    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                           uint32_t(b[at + 3]) << 24;
                };
                sent.push_back({b[0], le32(40), le32(44)});
            } else if (commands[i].kind == "firmware" && b.size() >= 12) {
                // A firmware request holds its function at byte 8. Adding 0x100 keeps it apart
                // from NVMe opcodes, so function 2 appears as 0x102.
                sent.push_back({0x100u + b[8]});
            }
        }
        return sent;
    }

    Core::DevicePtr adapter_;
    Core::DevicePtr nvme_;
};

TEST_F(NvmeDriveFlash, NativeDownloadInDwordChunksThenTheCommitAction)
{
    // 10,000 bytes: 1024, 1024 and 452 dwords.
    const std::vector<uint8_t> image = ImageOf("Nevra16", "VDV20000", 10000);
    size_t mark = Mark("nvme0");
    Core::OperationReturn result = Perform(nvme_, WithBuffer(image));
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    // No commit action was requested, so the result has no reset-required value.
    EXPECT_FALSE(result.hasAttribute(ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW));
    // 10000 bytes are 2500 dwords, sent in chunks of 1024. CDW10 holds the count minus one (1023,
    // 1023, 451) and CDW11 the dword offset (0, 1024, 2048). A commit, opcode 0x10 with CDW10 0,
    // follows.
    EXPECT_EQ(NvmeSince(mark), (std::vector<std::vector<uint32_t>>{
                                   {0x11, 1023, 0}, {0x11, 1023, 1024}, {0x11, 451, 2048}, {0x10, 0, 0}}));
    // Placed in the writable slot, not activated, not even by a reset.
    Storage().Reset();
    EXPECT_EQ(Firmware("nvme0").running, "VDV10131");

    mark = Mark("nvme0");
    // A commit alone, with no buffer arguments, is accepted and acts on the image already placed
    // in slot 2.
    result = Perform(nvme_, {{ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION,
                              ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_ON_RESET},
                             {ATTR_NAME_NVME_FIRMWARE_SLOT, "2"}});
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW),
              ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_RESET);
    // CDW10 packs the commit action in bits 5:3 and the slot in bits 2:0, so action 2 and slot 2
    // give 18.
    EXPECT_EQ(NvmeSince(mark), (std::vector<std::vector<uint32_t>>{{0x10, (2u << 3) | 2u, 0}}));
    EXPECT_EQ(Firmware("nvme0").running, "VDV10131");
    Storage().Reset();
    EXPECT_EQ(Firmware("nvme0").running, "VDV20000");
}

TEST_F(NvmeDriveFlash, ActivationOutcomesFollowTheDrivesRule)
{
    struct Case {
        const char* activation; // the drive's rule
        const char* action;
        const char* reset;      // the reset-required value
        const char* commandStatus;
        bool runningAtOnce;
    };
    // Each case pairs the drive's rule with a commit action, the reset value the result should
    // carry, the NVMe status reported and whether the new firmware runs before any reset.
    const Case cases[] = {
        {"reset", ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET,
         ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_RESET, "", false},
        {"immediate", ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET,
         ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_NONE, "", true},
        // A drive that needs a reset to activate answers with the reset it
        // needs; the commit itself succeeded.
        {"reset", ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET,
         ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_RESET, "273", false},
        {"reboot", ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET,
         ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_CONVENTIONAL, "267", false},
        {"power_cycle", ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET,
         ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_NVM_SUBSYSTEM, "272", false},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.activation) + " " + c.action;
        BuildNvmeTree(c.activation, false);
        const std::vector<uint8_t> image = ImageOf("Nevra16", "VDV30000", 4096);
        // The image goes into slot 2 by a plain download first. The call that follows then
        // activates what that slot holds.
        if (std::string(c.action) == ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET) {
            // Put the image in slot 2 first.
            ASSERT_TRUE(Perform(nvme_, WithBuffer(image, {{ATTR_NAME_NVME_FIRMWARE_SLOT, "2"}})).isSuccess());
        }
        const Core::OperationReturn result =
            Perform(nvme_, WithBuffer(image, {{ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION, c.action},
                                              {ATTR_NAME_NVME_FIRMWARE_SLOT, "2"}}));
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS) << label;
        // The drive answers with a status when it cannot activate at once, yet the operation still
        // reports success with the reset the drive needs.
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW), c.reset) << label;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_NVME_COMMAND_STATUS), c.commandStatus) << label;
        EXPECT_EQ(Firmware("nvme0").running, c.runningAtOnce ? "VDV30000" : "VDV10131") << label;
        // Under every rule, VDV30000 runs after a power cycle.
        Storage().PowerCycle();
        EXPECT_EQ(Firmware("nvme0").running, "VDV30000") << label;
    }
}

TEST_F(NvmeDriveFlash, RefusalsAndFailuresLeaveTheRunningFirmware)
{
    const std::vector<uint8_t> image = ImageOf("Nevra16", "VDV20000", 4096);
    const std::vector<uint8_t> foreign = ImageOf("TOVRIN600SAS", "VDV20000", 4096);
    struct Case {
        const char* label;
        Arguments arguments;
        const char* status;
        const char* nvmeStatus;
        size_t commands;
    };
    // The slot field has 3 bits, so 9 is out of range. 257, 263 and -249 keep 1, 7 and 7 in their
    // low three bits, yet all are refused. 4094 is not a multiple of 4. The read-only slot and the
    // foreign image reach the drive: one 1024-dword download plus the commit make two commands,
    // and the drive's status is reported.
    const std::vector<Case> cases = {
        {"no buffer", {}, ATTR_VALUE_STATUS_ARGUMENT_MISSING, "", 0},
        {"slot beyond the field", WithBuffer(image, {{ATTR_NAME_NVME_FIRMWARE_SLOT, "9"}}),
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, "", 0},
        {"slot 257", WithBuffer(image, {{ATTR_NAME_NVME_FIRMWARE_SLOT, "257"}}), ATTR_VALUE_STATUS_ARGUMENT_INVALID, "",
         0},
        {"slot 263", WithBuffer(image, {{ATTR_NAME_NVME_FIRMWARE_SLOT, "263"}}), ATTR_VALUE_STATUS_ARGUMENT_INVALID, "",
         0},
        {"negative slot", WithBuffer(image, {{ATTR_NAME_NVME_FIRMWARE_SLOT, "-249"}}),
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, "", 0},
        {"slot that is no number", WithBuffer(image, {{ATTR_NAME_NVME_FIRMWARE_SLOT, "2x"}}),
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, "", 0},
        {"action of the other path",
         WithBuffer(image, {{ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION, ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE}}),
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, "", 0},
        {"size not whole dwords", {{ATTR_NAME_BUFFER_ADDRESS, AddressText(image)}, {ATTR_NAME_BUFFER_SIZE, "4094"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, "", 0},
        {"read-only slot", WithBuffer(image, {{ATTR_NAME_NVME_FIRMWARE_SLOT, "1"}}), ATTR_VALUE_STATUS_FAILURE, "262",
         2},
        {"foreign image", WithBuffer(foreign), ATTR_VALUE_STATUS_FAILURE, "263", 2},
    };
    for (const Case& c : cases) {
        const size_t mark = Mark("nvme0");
        const Core::OperationReturn result = Perform(nvme_, c.arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.label;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_NVME_COMMAND_STATUS), c.nvmeStatus) << c.label;
        // No case gets as far as a reset-required value.
        EXPECT_FALSE(result.hasAttribute(ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW)) << c.label;
        EXPECT_EQ(NvmeSince(mark).size(), c.commands) << c.label;
    }
    Storage().PowerCycle();
    // A power cycle after all the cases shows the original firmware still running.
    EXPECT_EQ(Firmware("nvme0").running, "VDV10131");
}

TEST_F(NvmeDriveFlash, FirmwareRequestsPathDownloadsAndActivatesSlotOne)
{
    struct Case {
        const char* activation;
        const char* reset;
        bool runningAfterReset;
    };
    // A drive that needs a power cycle answers the activate request so; the
    // image waits for it.
    const Case cases[] = {{"reset", "", true}, {"power_cycle", ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_NVM_SUBSYSTEM, false}};
    for (const Case& c : cases) {
        // Each case rebuilds the tree with the Windows method, under its own activation rule.
        BuildNvmeTree(c.activation, true);
        const std::vector<uint8_t> image = ImageOf("Nevra16", "VDV40000", 4096);
        const size_t mark = Mark("nvme0");
        const Core::OperationReturn result = Perform(nvme_, WithBuffer(image));
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS) << c.activation;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW), c.reset) << c.activation;
        // Two firmware requests, functions 2 then 3, are sent and no NVMe command.
        EXPECT_EQ(NvmeSince(mark), (std::vector<std::vector<uint32_t>>{{0x102}, {0x103}})) << c.activation;
        EXPECT_EQ(Firmware("nvme0").running, "VDV10131") << c.activation;
        Storage().Reset();
        // Under the "reset" rule a reset activates the image. Under "power_cycle" it waits for the
        // power cycle below.
        EXPECT_EQ(Firmware("nvme0").running, c.runningAfterReset ? "VDV40000" : "VDV10131") << c.activation;
        Storage().PowerCycle();
        EXPECT_EQ(Firmware("nvme0").running, "VDV40000") << c.activation;
    }
    // Without a device path the requests cannot be sent.
    nvme_->removeAttribute(ATTR_NAME_DEVICE_NODE_NAME);
    // Once the device node name is removed, the requests have no target, so the result reports the
    // device as not reachable.
    const std::vector<uint8_t> image = ImageOf("Nevra16", "VDV40000", 4096);
    EXPECT_EQ(Perform(nvme_, WithBuffer(image)).getAttributeString(ATTR_NAME_STATUS),
              ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
}

TEST_F(NvmeDriveFlash, ArgumentDescriptionOffersThePathsActionsAndTheWritableSlots)
{
    // The drive has four slots, a read-only slot 1 and no activation without reset.
    nvme_->setAttribute(Core::AttributePair(ATTR_NAME_NVME_FW_SLOT_COUNT, "4"));
    nvme_->setAttribute(
        Core::AttributePair(ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY, ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_TRUE));
    nvme_->setAttribute(Core::AttributePair(ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT,
                                            ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_FALSE));
    Operations::WriteFlashPhysicalDrive operation;
    Common::shared_ptr<Core::Capability> root = operation.capabilityImpl(nvme_);
    std::vector<Common::shared_ptr<Core::Capability>> classes(root->instancesBegin(), root->instancesEnd());
    ASSERT_EQ(classes.size(), 2u);
    std::vector<std::string> actions;
    for (auto it = classes[0]->instancesBegin(); it != classes[0]->instancesEnd(); ++it)
        actions.push_back((*it)->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE));
    // Three actions are offered, in this order. None of them activates without a reset, matching
    // the support attribute set to false above.
    EXPECT_EQ(actions, (std::vector<std::string>{ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE,
                                                 ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET,
                                                 ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_ON_RESET}));
    std::vector<std::string> slots;
    for (auto it = classes[1]->instancesBegin(); it != classes[1]->instancesEnd(); ++it)
        slots.push_back((*it)->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE));
    // Read-only slot 1 is left out, and the first slot offered is the default.
    EXPECT_EQ(slots, (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ((*classes[1]->instancesBegin())->getAttributeString(ATTR_NAME_DEFAULT_VALUE),
              ATTR_VALUE_DEFAULT_VALUE_TRUE);
}

// The slots offered follow the drive's slot count and whether slot 1 is
// read-only: a read-only slot 1 is left out only when there is another slot.
TEST_F(NvmeDriveFlash, ArgumentDescriptionOffersOnlySlotsTheDriveHas)
{
    struct Case {
        const char* count; // null: no slot count known
        bool slot1ReadOnly;
        std::vector<std::string> slots; // the first is the default
    };
    // With one slot, or no count known, only slot 1 is offered, read-only or not. With two slots,
    // a read-only slot 1 leaves only slot 2. With seven, slots 2 to 7 are offered.
    const Case cases[] = {
        {"1", true, {"1"}},
        {"1", false, {"1"}},
        {"2", true, {"2"}},
        {"2", false, {"1", "2"}},
        {"7", true, {"2", "3", "4", "5", "6", "7"}},
        {nullptr, true, {"1"}},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.count != nullptr ? c.count : "no count") +
                                  (c.slot1ReadOnly ? ", slot 1 read-only" : ", slot 1 writable");
        BuildNvmeTree("reset", false);
        if (c.count != nullptr) {
            nvme_->setAttribute(Core::AttributePair(ATTR_NAME_NVME_FW_SLOT_COUNT, c.count));
        }
        if (c.slot1ReadOnly) {
            nvme_->setAttribute(
                Core::AttributePair(ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY, ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_TRUE));
        }
        Operations::WriteFlashPhysicalDrive operation;
        Common::shared_ptr<Core::Capability> root = operation.capabilityImpl(nvme_);
        std::vector<Common::shared_ptr<Core::Capability>> classes(root->instancesBegin(), root->instancesEnd());
        ASSERT_EQ(classes.size(), 2u) << label;
        std::vector<std::string> slots;
        std::vector<std::string> defaults;
        for (auto it = classes[1]->instancesBegin(); it != classes[1]->instancesEnd(); ++it) {
            slots.push_back((*it)->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE));
            // Collects every slot marked as default. Exactly one, the first, is expected.
            if ((*it)->getAttributeString(ATTR_NAME_DEFAULT_VALUE) == ATTR_VALUE_DEFAULT_VALUE_TRUE) {
                defaults.push_back(slots.back());
            }
        }
        EXPECT_EQ(slots, c.slots) << label;
        EXPECT_EQ(defaults, std::vector<std::string>{c.slots.front()}) << label;
    }
}

} // namespace
