// The tape drive flash against a tape drive behind the built-in machine's
// array controller: the WRITE BUFFER commands of every mode with the
// caller's buffer id, the firmware before and after activation, the
// refusals and the argument description.
#include "storage_library/operations/writeFlashTapeDrive.h"

#include "sim/storage/device_model.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"
#include "sim/storageRequests.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Arguments = std::vector<std::pair<std::string, std::string>>;

// Unlike the SES test, the mode is the whole byte 1 of the CDB and is not masked to five bits.
struct Sent {
    uint8_t mode;
    uint8_t bufferId;
    uint32_t offset;
    uint32_t length;
    bool operator==(const Sent& other) const
    {
        return mode == other.mode && bufferId == other.bufferId && offset == other.offset && length == other.length;
    }
};

std::ostream& operator<<(std::ostream& out, const Sent& sent)
{
    return out << "{" << unsigned(sent.mode) << " id " << unsigned(sent.bufferId) << " @" << sent.offset << " +"
               << sent.length << "}";
}

class TapeFlash : public simtest::MachineTest {
protected:
    void SetUp() override
    {
        simtest::MachineTest::SetUp();
        Build();
    }

    // A tape drive (running "ZVL4", activated at once) as the controller's
    // first tape, at drive index 256.
    void Build()
    {
        // Adds the simulated tape ctrl0.t0 below the adapter ctrl0, which gives SentSince and
        // Model() a device whose commands they can read.
        UseOverlay({{"storage", {{"adapters", {{{"id", "ctrl0"}, {"tapes", {{{"id", "ctrl0.t0"}}}}}}}}}});
        // Builds a transport address with a fixed node path and protocol "2". Each device differs
        // only in its own id and its parent's id.
        const auto address = [](const std::string& ownId, const std::string& parentId) {
            Core::SysMod::TransportAddress fields{};
            fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
            fields[Core::SysMod::TA_PROTOCOL] = "2";
            fields[Core::SysMod::TA_OWN_ID] = ownId;
            fields[Core::SysMod::TA_PARENT_ID] = parentId;
            return Core::SysMod::FormatTransportAddress(fields);
        };
        root_ = Core::DevicePtr(new Schema::ModRoot());
        controller_ = Core::DevicePtr(new Schema::ArrayController(address("SCSI:0:0:0", ""), 0, 0, 0, "PCI-94"));
        root_->AddDevice(controller_);
        // The tape's parent id is the controller's own id, which links it to the controller. Its
        // index of 256 shows up in the unique id as "TD:256".
        tape_ = Core::DevicePtr(new Schema::TapeDrive(address("CISS:0000000000000042", "SCSI:0:0:0"), 256));
        controller_->AddDevice(tape_);
    }

    // Runs through the tape's Perform, so the result also holds what the core adds, such as the
    // unique id.
    Core::OperationReturn Perform(const Arguments& arguments)
    {
        Common::shared_ptr<Core::DeviceOperation> operation(new Operations::WriteFlashTapeDrive());
        for (const auto& argument : arguments) {
            operation->addArgument(argument.first, Core::AttributeValue(argument.second));
        }
        return tape_->Perform(operation);
    }

    static sim::storage::DeviceModel& Model() { return *sim::Machine::Current().Storage().Find("ctrl0.t0"); }
    // The number of commands logged so far; SentSince counts from this index.
    static size_t Mark() { return Model().Commands().size(); }
    static std::vector<Sent> SentSince(size_t mark)
    {
        std::vector<Sent> sent;
        const auto commands = Model().Commands();
        for (size_t i = mark; i < commands.size(); ++i) {
            const auto& b = commands[i].bytes;
            if (commands[i].kind == "scsi" && b.size() >= 10 && b[0] == 0x3B) {
                sent.push_back({b[1], b[2], uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5],
                                uint32_t(b[6]) << 16 | uint32_t(b[7]) << 8 | b[8]});
            }
        }
        return sent;
    }

    // Only the address is passed, so `image` has to outlive the operation that reads it.
    static Arguments WithBuffer(const std::vector<uint8_t>& image, Arguments arguments)
    {
        arguments.push_back({ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<uintptr_t>(image.data()))});
        arguments.push_back({ATTR_NAME_BUFFER_SIZE, std::to_string(image.size())});
        return arguments;
    }

    Core::DevicePtr root_;
    Core::DevicePtr controller_;
    Core::DevicePtr tape_;
};

TEST_F(TapeFlash, EveryModeSendsItsCommandsWithTheBufferIdAndActivates)
{
    struct Case {
        const char* mode;
        std::vector<Sent> sent;
        bool needsPowerCycle;
    };
    // Modes 4 and 5 send all 5000 bytes in one command, while modes 6, 7 and 14 split them into
    // 4096 + 904. Mode 239 splits into mode-14 downloads followed by a mode-15 activation, and
    // every command carries the caller's buffer id 2. Only mode 14 leaves the old firmware running
    // until the next power cycle.
    const std::vector<Case> cases = {
        {"4", {{4, 2, 0, 5000}}, false},
        {"5", {{5, 2, 0, 5000}}, false},
        {"6", {{6, 2, 0, 4096}, {6, 2, 4096, 904}}, false},
        {"7", {{7, 2, 0, 4096}, {7, 2, 4096, 904}}, false},
        {"14", {{14, 2, 0, 4096}, {14, 2, 4096, 904}}, true},
        {"239", {{14, 2, 0, 4096}, {14, 2, 4096, 904}, {15, 2, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        // Rebuilds the overlay and the device tree so that each mode starts from the same tape.
        Build();
        // The size of an image with an empty payload is the frame that BuildImage adds.
        // Subtracting it makes the real image exactly 5000 bytes.
        const size_t frame = sim::storage::BuildImage("Tamrik8", "ZVL9", {}).size();
        const std::vector<uint8_t> image =
            sim::storage::BuildImage("Tamrik8", "ZVL9", std::vector<uint8_t>(5000 - frame, 0x33));
        const size_t mark = Mark();
        const Core::OperationReturn result = Perform(WithBuffer(image, {{ATTR_NAME_SCSI_WRITE_BUFFER_MODE, c.mode},
                                                                        {ATTR_NAME_SCSI_WRITE_BUFFER_ID, "2"},
                                                                        {ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "4096"}}));
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS) << c.mode;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_UNIQUE_ID), "AC:PCI-94,TD:256") << c.mode;
        EXPECT_EQ(SentSince(mark), c.sent) << c.mode;
        EXPECT_EQ(Model().FirmwareState().running, c.needsPowerCycle ? "ZVL4" : "ZVL9") << c.mode;
        // After a power cycle every mode is running ZVL9, including mode 14, which only staged it.
        sim::Machine::Current().Storage().PowerCycle();
        EXPECT_EQ(Model().FirmwareState().running, "ZVL9") << c.mode;
    }
}

TEST_F(TapeFlash, RefusalsAndRefusedImagesKeepTheRunningFirmware)
{
    const std::vector<uint8_t> foreign = sim::storage::BuildImage("TOVRIN600SAS", "ZVL9", std::vector<uint8_t>(100, 1));
    struct Case {
        const char* label;
        Arguments arguments;
        const char* argumentName;
        size_t sent;
        bool success;
    };
    // Mode 15 alone fails without naming any argument, and an unlisted mode without a buffer
    // reports the buffer size. A negative transfer size is refused before anything is sent. The
    // other product's image is small enough for one download, which gets through before the
    // refusal, so no activation follows.
    const std::vector<Case> cases = {
        {"activation alone", {{ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "15"}}, "", 0, false},
        {"unlisted mode, no buffer", {{ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "8"}}, ATTR_NAME_BUFFER_SIZE, 0, false},
        {"negative transfer size", WithBuffer(foreign, {{ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "-1"}}),
         ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, 0, false},
        {"another product's image", WithBuffer(foreign, {{ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "239"}}), "", 1, false},
    };
    for (const Case& c : cases) {
        const size_t mark = Mark();
        const Core::OperationReturn result = Perform(c.arguments);
        EXPECT_NE(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS) << c.label;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), c.argumentName) << c.label;
        EXPECT_EQ(SentSince(mark).size(), c.sent) << c.label;
    }
    // Even after a power cycle ZVL4 is still running, so none of the refused attempts staged any
    // firmware.
    sim::Machine::Current().Storage().PowerCycle();
    EXPECT_EQ(Model().FirmwareState().running, "ZVL4");
}

TEST_F(TapeFlash, ArgumentDescriptionCarriesTheBufferIdAndTheDriverLimit)
{
    // archba.sys limits the size to 258048, while stor.sys allows the full 24-bit range.
    for (const auto& [driver, limit] :
         std::vector<std::pair<std::string, std::string>>{{"archba.sys", "258048"}, {"stor.sys", "16777215"}}) {
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_DRIVER_NAME, driver));
        Operations::WriteFlashTapeDrive operation;
        Common::shared_ptr<Core::Capability> root = operation.capabilityImpl(tape_);
        // The root has exactly two argument classes: the buffer id (up to 255) first, then the
        // modes.
        std::vector<Common::shared_ptr<Core::Capability>> classes(root->instancesBegin(), root->instancesEnd());
        ASSERT_EQ(classes.size(), 2u);
        EXPECT_EQ(classes[0]->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME), ATTR_NAME_SCSI_WRITE_BUFFER_ID);
        EXPECT_EQ(classes[0]->getAttributeString(ATTR_NAME_MAXIMUM_VALUE), "255");
        std::vector<Common::shared_ptr<Core::Capability>> modes(classes[1]->instancesBegin(),
                                                                classes[1]->instancesEnd());
        // There are six mode instances. modes[0] is mode 4, which takes an address and a size, and
        // modes[2] is mode 6, which adds a transfer size ahead of them.
        ASSERT_EQ(modes.size(), 6u);
        // Mode 4: address, then the size up to the limit; mode 6: the
        // transfer size (default 4096, up to the limit) first.
        std::vector<Common::shared_ptr<Core::Capability>> whole(modes[0]->instancesBegin(), modes[0]->instancesEnd());
        ASSERT_EQ(whole.size(), 2u);
        EXPECT_EQ(whole[1]->getAttributeString(ATTR_NAME_MAXIMUM_VALUE), limit) << driver;
        std::vector<Common::shared_ptr<Core::Capability>> segmented(modes[2]->instancesBegin(),
                                                                    modes[2]->instancesEnd());
        ASSERT_EQ(segmented.size(), 3u);
        EXPECT_EQ(segmented[0]->getAttributeString(ATTR_NAME_MAXIMUM_VALUE), limit) << driver;
        // Both modes hold the same capability object, not merely equal copies of it.
        EXPECT_EQ(segmented[1], whole[0]); // one address argument below every mode
        EXPECT_EQ(segmented[2]->getAttributeString(ATTR_NAME_MAXIMUM_VALUE), "4294967295");
    }
}

} // namespace
