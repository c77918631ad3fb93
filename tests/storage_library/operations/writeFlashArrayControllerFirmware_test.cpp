// The controller firmware flash against the built-in machine's array
// controller: every step checked against the controller's command log and
// firmware afterwards, the refusals before any command, the failure paths,
// the online-activation gates and the operation's filter and arguments.
#include "storage_library/operations/writeFlashArrayControllerFirmware.h"

#include "fixtures/scopedSandbox.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/commands/bmicCommand.h"
#include "storage_library/commands/commandStatus.h"
#include "storage_library/common/outputStream.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/sep.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Operations::WriteFlashArrayControllerFirmware;
using sim::storage::BuildImage;

// The built-in controller's own image product and firmware.
const char* const kProduct = "0A1E1E5A";
// The running version before any flash. Every failure case checks that it is unchanged, and only a
// reboot or an immediate initiate replaces it.
const char* const kRunning = "6.60";

// One BMIC command as the controller received it: opcode and target.
struct Step {
    uint8_t opcode;
    uint32_t target;
    // The transfer length the controller logged for the command, 0 for commands that carry no
    // data.
    uint32_t length;
    bool operator==(const Step& other) const
    {
        return opcode == other.opcode && target == other.target && length == other.length;
    }
};

// Lets gtest print mismatched sequences readably, e.g. NoData(kFlash) prints as {F7h target
// 00000000, 0 B}.
std::ostream& operator<<(std::ostream& out, const Step& step)
{
    char text[64];
    std::snprintf(text, sizeof(text), "{%02Xh target %08X, %u B}", step.opcode, step.target, step.length);
    return out << text;
}

// Opcodes as StepsSince reads them from byte 6 of each logged command; the names tie each value to
// its step in the flash sequence.
constexpr uint8_t kPause = 0x98;
constexpr uint8_t kResume = 0x99;
constexpr uint8_t kCollect = 0xD2;
constexpr uint8_t kFree = 0xD3;
constexpr uint8_t kOfa = 0xD4;
constexpr uint8_t kFlash = 0xF7;

// A step with no data; the target defaults to 0, as for pause, free and resume.
Step NoData(uint8_t opcode, uint32_t target = 0)
{
    return {opcode, target, 0};
}

class ControllerFlash : public ::testing::Test {
protected:
    // Saves the whole status table before registering two sense mappings, and the destructor
    // restores it, so these mappings never reach other tests. The 05h/2Ch mapping matches the
    // Fault sense used below and yields DEVICE_FLASH_ERROR. The 05h/26h mapping yields the status
    // the image-rejection cases expect.
    ControllerFlash()
    {
        savedStatus_ = CommandStatus::statusTable();
        CommandStatus::registerStatusName(CommandStatus::ANY_COMMAND_STATUS, 0x02, 0x05, 0x2C, 0xFF,
                                          ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
        CommandStatus::registerStatusName(CommandStatus::ANY_COMMAND_STATUS, 0x02, 0x05, 0x26, 0xFF,
                                          ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST);
        // The protocol "0" address with a CISS own id; FlashCommandCarriesItsSixtySecondTimeOut
        // swaps in protocol "5" for the SCSI route.
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
        fields[Core::SysMod::TA_PROTOCOL] = "0";
        fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000000";
        // The ArrayController is built with the formatted address and kept as controller_, which
        // every Perform goes through.
        controller_ = Core::DevicePtr(
            new Schema::ArrayController(Core::SysMod::FormatTransportAddress(fields), 0, 0, 0, "PCI-94"));
        // Under a root, as discovery places it: the operation reads the
        // controller's attributes through the tree.
        root_->AddDevice(controller_);
    }
    // Drops any trace streams a test added (TwoBufferFlashes adds one) before restoring the saved
    // status table.
    ~ControllerFlash() override
    {
        Common::Trace::removeStreams();
        CommandStatus::statusTable() = savedStatus_;
    }

    // The fixture relies on the current machine holding a device named ctrl0; every controller
    // built here reaches that one simulated model.
    static sim::storage::DeviceModel& Model() { return *sim::Machine::Current().Storage().Find("ctrl0"); }
    // Returns the description by value, so each call reads the model's state at that moment.
    static sim::storage::FirmwareDescription Firmware() { return Model().FirmwareState(); }

    // The BMIC commands the controller received since the mark.
    std::vector<Step> StepsSince(size_t mark) const
    {
        // Keeps only logged commands of at least 10 bytes whose first byte is 26h or 27h. From
        // each, byte 6 becomes the opcode and bytes 2 to 5 a big-endian target; bytes 00 00 02 01
        // give 00000201h.
        std::vector<Step> steps;
        const auto commands = Model().Commands();
        for (size_t i = mark; i < commands.size(); ++i) {
            const auto& bytes = commands[i].bytes;
            if (bytes.size() < 10 || (bytes[0] != 0x26 && bytes[0] != 0x27)) continue;
            const uint32_t target = (static_cast<uint32_t>(bytes[2]) << 24) | (static_cast<uint32_t>(bytes[3]) << 16) |
                                    (static_cast<uint32_t>(bytes[4]) << 8) | bytes[5];
            steps.push_back({bytes[6], target, commands[i].length});
        }
        return steps;
    }
    // The log length now; passing it to StepsSince limits the check to commands sent after this
    // point.
    static size_t Mark() { return Model().Commands().size(); }

    Core::OperationReturn Perform(const std::vector<std::pair<std::string, std::string>>& arguments)
    {
        // Every argument goes in as a string value, and the operation runs through the controller
        // so it can read attributes through the controller's place in the tree.
        Common::shared_ptr<Core::DeviceOperation> operation(new WriteFlashArrayControllerFirmware());
        for (const auto& argument : arguments) {
            operation->addArgument(argument.first, Core::AttributeValue(argument.second));
        }
        return controller_->Perform(operation);
    }

    // A simple flash of the image from memory.
    Core::OperationReturn FlashBuffer(const std::vector<uint8_t>& image)
    {
        // The address travels as the decimal text of the pointer, so the vector must stay alive
        // and unmoved until Perform returns.
        return Perform({{ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<uintptr_t>(image.data()))},
                        {ATTR_NAME_BUFFER_SIZE, std::to_string(image.size())}});
    }

    // The steps of a whole simple flash of an image of the size (buffer form).
    static std::vector<Step> FlashSteps(size_t size, uint32_t flashTarget = 0)
    {
        // The expected sequence is pause, free, one collect per 16 KiB segment, flash, resume. The
        // file form adds one more free, which its test inserts itself.
        std::vector<Step> steps = {NoData(kPause), NoData(kFree)};
        // Rounds up to whole segments: 2 * 0x4000 + 1048 = 33816 bytes gives (33816 + 16383) /
        // 16384 = 3.
        const uint16_t count = static_cast<uint16_t>((size + 0x3FFF) / 0x4000);
        for (uint16_t n = 1; n <= count; ++n) {
            // Every segment but the last is full; for 33816 bytes the last is 33816 - 2 * 16384 =
            // 1048 bytes.
            const size_t length = n < count ? 0x4000 : size - 0x4000u * (count - 1u);
            // A collect's target is the packed segment number and count, the same value the
            // operation computes.
            steps.push_back({kCollect, WriteFlashArrayControllerFirmware::segmentParameter(n, count),
                             static_cast<uint32_t>(length)});
        }
        steps.push_back(NoData(kFlash, flashTarget));
        steps.push_back(NoData(kResume));
        return steps;
    }

    // Files written here are read by the operation under C:\, so fw/ctrl.bin is opened as
    // C:\fw\ctrl.bin.
    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
    CommandStatus::StatusTable savedStatus_;
    // Its default initializer runs before the constructor body, which needs the root to hold
    // controller_.
    Core::DevicePtr root_{new Schema::ModRoot()};
    Core::DevicePtr controller_;
};

TEST(ControllerFlashSegments, ParameterCarriesCountAndNumberBytes)
{
    EXPECT_EQ(WriteFlashArrayControllerFirmware::segmentParameter(1, 1), 0x00000101u);
    EXPECT_EQ(WriteFlashArrayControllerFirmware::segmentParameter(1, 2), 0x00000201u);
    EXPECT_EQ(WriteFlashArrayControllerFirmware::segmentParameter(2, 2), 0x00000202u);
    // The bytes interleave the two values, highest first: count high, number high, count low,
    // number low. So 1234h and 5678h give 56127834h, and 1 of 2 gives 00000201h.
    EXPECT_EQ(WriteFlashArrayControllerFirmware::segmentParameter(0x1234, 0x5678), 0x56127834u);
}

TEST_F(ControllerFlash, TwoBufferFlashesInARowStageTheImageForTheReboot)
{
    auto trace = Common::shared_ptr<Common::OutputStreamToString>(new Common::OutputStreamToString());
    // Captures the flash trace so the segment messages can be checked; the destructor removes the
    // stream.
    Common::Trace().addStream(Common::TRACE_FLASH, trace);
    // Two full segments and a short one.
    const auto image = BuildImage(kProduct, "7.00", std::vector<uint8_t>(2 * 0x4000 + 1000, 0x3C));
    // Two runs in a row must each send the full sequence and stage the image, with nothing left
    // over from the first blocking the second.
    for (int run = 1; run <= 2; ++run) {
        const size_t mark = Mark();
        const Core::OperationReturn result = FlashBuffer(image);
        EXPECT_TRUE(result.isSuccess()) << "run " << run << ": " << result.getAttributeString(ATTR_NAME_STATUS);
        EXPECT_EQ(StepsSince(mark), FlashSteps(image.size())) << "run " << run;
        EXPECT_EQ(Firmware().running, kRunning) << "run " << run;
        // ASSERT, because the next line reads through staged.
        ASSERT_TRUE(Firmware().staged) << "run " << run;
        EXPECT_EQ(Firmware().staged->version, "7.00");
    }
    const std::string text = trace->text();
    // 16384 B is one full segment; the last segment's 1048 B is the 1000-byte payload plus the 48
    // bytes the image format adds.
    EXPECT_NE(text.find("Firmware segment (16384 B) 1/3 transferred"), std::string::npos) << text;
    EXPECT_NE(text.find("Firmware segment (1048 B) 3/3 transferred"), std::string::npos) << text;

    // Only the reboot turns the staged 7.00 into the running firmware and leaves nothing staged.
    sim::Machine::Current().Storage().Reboot();
    EXPECT_EQ(Firmware().running, "7.00");
    EXPECT_FALSE(Firmware().staged);
}

// On the SCSI route, which hands the driver the command's own time-out,
// the flash command carries 60 seconds; the commands around it give none
// and go with the route's least, 1 second.
TEST_F(ControllerFlash, FlashCommandCarriesItsSixtySecondTimeOut)
{
    // A second controller on the SCSI route, at protocol "5", is added under the same root; the
    // flash below goes through it.
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
    fields[Core::SysMod::TA_PROTOCOL] = "5";
    fields[Core::SysMod::TA_OWN_ID] = "SCSI:0:0:0";
    controller_ = Core::DevicePtr(
        new Schema::ArrayController(Core::SysMod::FormatTransportAddress(fields), 0, 0, 0, "PCI-94"));
    root_->AddDevice(controller_);
    // 100 payload bytes make a 148-byte image, one segment, so exactly one collect appears among
    // the expected time-outs.
    const auto image = BuildImage(kProduct, "7.00", std::vector<uint8_t>(100, 0x3C));
    const size_t mark = Mark();
    const Core::OperationReturn result = FlashBuffer(image);
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    std::vector<std::pair<uint8_t, uint32_t>> timeouts;
    const auto commands = Model().Commands();
    for (size_t i = mark; i < commands.size(); ++i) {
        const auto& bytes = commands[i].bytes;
        // Uses the same filter as StepsSince but keeps each command's time-out instead of its
        // target and length.
        if (bytes.size() >= 10 && (bytes[0] == 0x26 || bytes[0] == 0x27)) {
            timeouts.emplace_back(bytes[6], commands[i].timeoutSeconds);
        }
    }
    const std::vector<std::pair<uint8_t, uint32_t>> expected = {
        {kPause, 1}, {kFree, 1}, {kCollect, 1}, {kFlash, 60}, {kResume, 1}};
    EXPECT_EQ(timeouts, expected);
}

TEST_F(ControllerFlash, SegmentBoundariesAndTofu)
{
    struct Case {
        const char* what;
        size_t payload;
        std::vector<std::pair<std::string, std::string>> extra;
        uint32_t flashTarget;
    };
    // An image of the format is its payload plus 48 bytes.
    const Case cases[] = {
        {"exactly one segment", 0x4000 - 48, {}, 0},
        {"one byte more", 0x4000 - 47, {}, 0},
        {"TOFU enabled", 100, {{ATTR_NAME_TOFU, ATTR_VALUE_TOFU_ENABLE}}, 2},
        {"TOFU disabled", 100, {{ATTR_NAME_TOFU, ATTR_VALUE_TOFU_DISABLE}}, 0},
        {"TOFU with another text", 100, {{ATTR_NAME_TOFU, "ENABLE"}}, 0},
    };
    for (const Case& c : cases) {
        const auto image = BuildImage(kProduct, "7.01", std::vector<uint8_t>(c.payload, 0x11));
        // The extra arguments come first and the buffer pair is appended after them.
        auto arguments = c.extra;
        arguments.push_back({ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<uintptr_t>(image.data()))});
        arguments.push_back({ATTR_NAME_BUFFER_SIZE, std::to_string(image.size())});
        const size_t mark = Mark();
        EXPECT_TRUE(Perform(arguments).isSuccess()) << c.what;
        EXPECT_EQ(StepsSince(mark), FlashSteps(image.size(), c.flashTarget)) << c.what;
    }
}

TEST_F(ControllerFlash, FileFormFreesTheBufferAgainAfterTheFlash)
{
    const auto image = BuildImage(kProduct, "7.02", std::vector<uint8_t>(5000, 0x42));
    sandbox_.WriteFile("fw/ctrl.bin", std::string(image.begin(), image.end()));
    const size_t mark = Mark();
    const Core::OperationReturn result = Perform({{ATTR_NAME_FIRMWARE_FILE_NAME, "C:\\fw\\ctrl.bin"}});
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    std::vector<Step> expected = FlashSteps(image.size());
    // Inserting before the last element puts the second free between the flash and the resume.
    expected.insert(expected.end() - 1, NoData(kFree));
    EXPECT_EQ(StepsSince(mark), expected);
    ASSERT_TRUE(Firmware().staged);
    EXPECT_EQ(Firmware().staged->version, "7.02");

    // Both buffer arguments win over the file, which is then never opened.
    const auto other = BuildImage(kProduct, "7.03", std::vector<uint8_t>(10, 1));
    // The missing file would fail with a file read error, as the refusal cases show, so success
    // here proves the buffer pair was used and the file left alone.
    EXPECT_TRUE(Perform({{ATTR_NAME_FIRMWARE_FILE_NAME, "C:\\fw\\missing.bin"},
                         {ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<uintptr_t>(other.data()))},
                         {ATTR_NAME_BUFFER_SIZE, std::to_string(other.size())}})
                    .isSuccess());
    EXPECT_EQ(Firmware().staged->version, "7.03");
}

TEST_F(ControllerFlash, RefusalsComeBeforeAnyCommand)
{
    sandbox_.WriteFile("fw/empty.bin", "");
    const std::vector<uint8_t> image = BuildImage(kProduct, "7.04", {1, 2, 3});
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(image.data()));
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> arguments;
        const char* status;
        const char* argumentName;  // or the failure reason
    };
    // 1073725441 bytes is one more than 65535 * 16384, so it needs 65536 segments, beyond a 16-bit
    // count. 4294967299 is 2^32 + 3 and would wrap to 3 in 32 bits.
    const Case cases[] = {
        {"no image argument", {}, ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_FIRMWARE_FILE_NAME},
        {"only the address", {{ATTR_NAME_BUFFER_ADDRESS, address}}, ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         ATTR_NAME_FIRMWARE_FILE_NAME},
        {"size 0", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "0"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"size text that parses to 0", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "size"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"more segments than 16 bits count", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "1073725441"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"a size that would wrap in 32 bits", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "4294967299"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"a negative size", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "-5"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"no address", {{ATTR_NAME_BUFFER_ADDRESS, "0"}, {ATTR_NAME_BUFFER_SIZE, "7"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_ADDRESS},
        {"a missing file", {{ATTR_NAME_FIRMWARE_FILE_NAME, "C:\\fw\\missing.bin"}}, ATTR_VALUE_STATUS_FAILURE,
         ATTR_VALUE_OPERATION_FAILURE_REASON_FILE_READ_ERROR},
        {"an empty file", {{ATTR_NAME_FIRMWARE_FILE_NAME, "C:\\fw\\empty.bin"}}, ATTR_VALUE_STATUS_FAILURE,
         ATTR_VALUE_OPERATION_FAILURE_REASON_FILE_READ_ERROR},
    };
    for (const Case& c : cases) {
        const size_t mark = Mark();
        const Core::OperationReturn result = Perform(c.arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.what;
        // Argument refusals name the argument. File failures instead carry a failure reason and an
        // errno, and the case's argumentName holds the expected reason.
        if (result.hasAttribute(ATTR_NAME_ARGUMENT_NAME)) {
            EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), c.argumentName) << c.what;
        } else {
            EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON), c.argumentName) << c.what;
            EXPECT_TRUE(result.hasAttribute(ATTR_NAME_OPERATION_FAILURE_REASON_ERRNO)) << c.what;
        }
        // Every refusal happens before the first BMIC command, so the log does not grow.
        EXPECT_TRUE(StepsSince(mark).empty()) << c.what;
    }
    // No refusal stages anything on the simulated controller.
    EXPECT_FALSE(Firmware().staged);
}

TEST_F(ControllerFlash, ARejectedStepLeavesTheRunningFirmwareAndReportsTheControllersStatus)
{
    auto corrupt = BuildImage(kProduct, "7.05", std::vector<uint8_t>(20000, 9));
    // One byte flipped inside an otherwise identical image makes it corrupt.
    corrupt[100] ^= 0xFF;
    const auto good = BuildImage(kProduct, "7.05", std::vector<uint8_t>(20000, 9));
    // The same payload built for a different product text than kProduct.
    const auto foreign = BuildImage("0A1C1E5A", "7.05", std::vector<uint8_t>(20000, 9));
    const uint32_t two = WriteFlashArrayControllerFirmware::segmentParameter(2, 2);
    const uint32_t one = WriteFlashArrayControllerFirmware::segmentParameter(1, 2);
    // The image is 20000 + 48 = 20048 bytes, so the second segment carries 20048 - 16384 = 3664
    // bytes.
    const uint32_t rest = static_cast<uint32_t>(good.size() - 0x4000);

    sim::storage::Fault rejectFlash;
    rejectFlash.device = "ctrl0";
    rejectFlash.bmic = kFlash;
    rejectFlash.checkCondition = sim::storage::Sense{0x05, 0x2C, 0x00};
    sim::storage::Fault rejectSecondSegment;
    rejectSecondSegment.device = "ctrl0";
    rejectSecondSegment.bmic = kCollect;
    // As the case's steps show, start 1 lets the first collect through and refuses the second.
    rejectSecondSegment.start = 1;
    rejectSecondSegment.checkCondition = sim::storage::Sense{0x05, 0x2C, 0x00};
    sim::storage::Fault vanish;
    vanish.device = "ctrl0";
    vanish.bmic = kCollect;
    // The controller drops away for 600000 ms, ten minutes, once the collect arrives.
    vanish.vanishMs = 600000;

    struct Case {
        const char* what;
        const std::vector<uint8_t>* image;
        std::optional<sim::storage::Fault> fault;
        const char* status;
        std::vector<Step> steps;
    };
    const std::vector<Step> whole = FlashSteps(good.size());
    const Case cases[] = {
        {"an image for another model", &foreign, std::nullopt, ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST, whole},
        {"a corrupt image", &corrupt, std::nullopt, ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST, whole},
        {"the controller rejecting the flash", &good, rejectFlash, ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR, whole},
        {"the controller rejecting a segment", &good, rejectSecondSegment, ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR,
         {NoData(kPause), NoData(kFree), {kCollect, one, 0x4000}, {kCollect, two, rest}, NoData(kResume)}},
        // The first segment still arrives; nothing after it reaches the controller.
        {"the controller vanishing", &good, vanish, nullptr, {NoData(kPause), NoData(kFree), {kCollect, one, 0x4000}}},
    };
    for (const Case& c : cases) {
        // Clearing first keeps one case's fault from reaching the next.
        sim::Machine::Current().Storage().Faults().Clear();
        if (c.fault) sim::Machine::Current().Storage().Faults().Add(*c.fault);
        const size_t mark = Mark();
        const Core::OperationReturn result = FlashBuffer(*c.image);
        EXPECT_FALSE(result.isSuccess()) << c.what;
        // The vanishing case has no expected status; only the failure, the steps and the unchanged
        // firmware are checked.
        if (c.status != nullptr) {
            EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.what;
        }
        EXPECT_EQ(StepsSince(mark), c.steps) << c.what;
        EXPECT_EQ(Firmware().running, kRunning) << c.what;
        EXPECT_FALSE(Firmware().staged) << c.what;
    }
    // Once back, the controller takes the image whole: nothing of a failed
    // run stays collected.
    sim::Machine::Current().Storage().Faults().Clear();
    // A clean run right after the failures must succeed and stage 7.05, so no segment from a
    // failed run stays collected.
    EXPECT_TRUE(FlashBuffer(good).isSuccess());
    ASSERT_TRUE(Firmware().staged);
    EXPECT_EQ(Firmware().staged->version, "7.05");
}

TEST_F(ControllerFlash, OnlineActivationGatesByTheControllersStatus)
{
    // Both flags are set so the online-activation commands pass the support and driver checks and
    // reach the controller.
    controller_->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OFA_SUPPORTED, "ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_TRUE"));
    controller_->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OFA_ENABLED, "ATTR_VALUE_CONTROLLER_OFA_ENABLED_TRUE"));
    const std::vector<uint8_t> image = BuildImage(kProduct, "7.06", {4, 5, 6});
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(image.data()));
    const std::string size = std::to_string(image.size());
    struct Command {
        const char* cmd;
        uint8_t opcode;  // the first BMIC command it sends
    };
    // An empty command adds no ATTR_NAME_CMD argument and runs the simple flash. A simple flash
    // opens with kPause and every online-activation command with kOfa.
    const Command commands[] = {
        {"", kPause}, {ATTR_VALUE_CMD_SIMPLE_FLASH, kPause}, {ATTR_VALUE_CMD_OFA_VALIDATE, kOfa},
        {ATTR_VALUE_CMD_OFA_INITIATE, kOfa}, {ATTR_VALUE_CMD_OFA_ABORT, kOfa},
    };
    struct Case {
        const char* status;  // null: absent
        bool runs[5];        // simple flash (empty, named), validate, initiate, abort
    };
    // Absent, NOT_RUNNING and NOT_ENABLED let everything run. INITIATE_DELAYING allows only
    // validate and abort, while INITIATE_PENDING and any unknown status text allow only abort.
    const Case cases[] = {
        {nullptr, {true, true, true, true, true}},
        {ATTR_VALUE_OFA_STATUS_NOT_RUNNING, {true, true, true, true, true}},
        {ATTR_VALUE_OFA_STATUS_NOT_ENABLED, {true, true, true, true, true}},
        {ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING, {false, false, true, false, true}},
        {ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, {false, false, false, false, true}},
        {"ATTR_VALUE_OFA_STATUS_FLUSHING", {false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        if (c.status != nullptr) {
            controller_->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, c.status));
        } else {
            controller_->removeAttribute(ATTR_NAME_OFA_STATUS);
        }
        for (size_t i = 0; i < 5; ++i) {
            const std::string what = std::string(c.status ? c.status : "absent") + " / " + commands[i].cmd;
            std::vector<std::pair<std::string, std::string>> arguments = {{ATTR_NAME_BUFFER_ADDRESS, address},
                                                                          {ATTR_NAME_BUFFER_SIZE, size}};
            // The first character decides: the empty command text sends no ATTR_NAME_CMD at all.
            if (*commands[i].cmd != '\0') arguments.push_back({ATTR_NAME_CMD, commands[i].cmd});
            const size_t mark = Mark();
            const Core::OperationReturn result = Perform(arguments);
            const std::vector<Step> steps = StepsSince(mark);
            if (c.runs[i]) {
                ASSERT_FALSE(steps.empty()) << what;
                EXPECT_EQ(steps.front().opcode, commands[i].opcode) << what;
                // Only FAILED is excluded for allowed commands, since the controller itself may
                // still refuse one, such as an abort with nothing pending.
                EXPECT_NE(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILED) << what;
            } else {
                EXPECT_TRUE(steps.empty()) << what;
                // A gated command fails with FAILED and the OFA_RUNNING reason before sending
                // anything.
                EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILED) << what;
                EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON),
                          ATTR_VALUE_OPERATION_FAILURE_REASON_OFA_RUNNING)
                    << what;
            }
        }
    }
    // Any other command text does nothing.
    controller_->removeAttribute(ATTR_NAME_OFA_STATUS);
    const size_t mark = Mark();
    // With no status set, any other command text sends nothing and still reports success.
    EXPECT_TRUE(Perform({{ATTR_NAME_CMD, "ATTR_VALUE_CMD_REBOOT"}}).isSuccess());
    EXPECT_TRUE(StepsSince(mark).empty());
}

std::vector<std::string> Reasons(const Core::OperationReturn& result)
{
    // Collects the validate reasons as strings; the tests expect an empty list when the attribute
    // is absent as well as when it holds no entries.
    std::vector<std::string> reasons;
    for (const Core::AttributeValue& value : result.getAttribute(ATTR_NAME_VALIDATE_FAILURE_REASON).toAttributeList()) {
        reasons.push_back(value.toString());
    }
    return reasons;
}

TEST_F(ControllerFlash, OnlineActivationValidatesAndActivatesTheStagedImage)
{
    // Without support or without the driver nothing is sent and the status
    // stays a success with one reason.
    const size_t before = Mark();
    // With no online-activation attributes the operation answers itself: a success with only the
    // not-supported reason.
    Core::OperationReturn result = Perform({{ATTR_NAME_CMD, ATTR_VALUE_CMD_OFA_VALIDATE}});
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(Reasons(result), std::vector<std::string>{ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_NOT_SUPPORTED});
    controller_->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OFA_SUPPORTED, "ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_TRUE"));
    // Support without the enabled flag gives the driver-not-loaded reason, for initiate as for
    // validate.
    result = Perform({{ATTR_NAME_CMD, ATTR_VALUE_CMD_OFA_INITIATE}});
    EXPECT_EQ(Reasons(result), std::vector<std::string>{ATTR_VALUE_VALIDATE_FAILURE_REASON_DRIVER_NOT_LOADED});
    // Neither answer reached the controller.
    EXPECT_TRUE(StepsSince(before).empty());
    controller_->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OFA_ENABLED, "ATTR_VALUE_CONTROLLER_OFA_ENABLED_TRUE"));

    // Nothing staged: the controller's reply reports the failure, the status
    // stays a success.
    result = Perform({{ATTR_NAME_CMD, ATTR_VALUE_CMD_OFA_VALIDATE}});
    EXPECT_TRUE(result.isSuccess());
    // Once enabled, validate reaches the controller; with nothing staged, its reply yields
    // NOT_CAPABLE while the status stays a success.
    EXPECT_EQ(Reasons(result), std::vector<std::string>{ATTR_VALUE_VALIDATE_FAILURE_REASON_NOT_CAPABLE});

    const auto image = BuildImage(kProduct, "7.07", std::vector<uint8_t>(100, 2));
    ASSERT_TRUE(FlashBuffer(image).isSuccess());
    result = Perform({{ATTR_NAME_CMD, ATTR_VALUE_CMD_OFA_VALIDATE}});
    EXPECT_TRUE(result.isSuccess());
    // A clean validate publishes no reason attribute at all, not an empty one.
    EXPECT_FALSE(result.hasAttribute(ATTR_NAME_VALIDATE_FAILURE_REASON));

    // A delayed initiate waits and can be aborted; one without delay
    // activates the staged image at once.
    size_t mark = Mark();
    EXPECT_TRUE(Perform({{ATTR_NAME_CMD, ATTR_VALUE_CMD_OFA_INITIATE}, {ATTR_NAME_OFA_INITIATE_DELAY, "30"}}).isSuccess());
    EXPECT_TRUE(Perform({{ATTR_NAME_CMD, ATTR_VALUE_CMD_OFA_ABORT}}).isSuccess());
    // Each online-activation command is one kOfa with a 16-byte record; the initiate logs target 2
    // and the abort target 4.
    EXPECT_EQ(StepsSince(mark), (std::vector<Step>{{kOfa, 2, 16}, {kOfa, 4, 16}}));
    // The abort cancelled the delayed initiate, so the old firmware still runs.
    EXPECT_EQ(Firmware().running, kRunning);
    // A second abort has nothing to abort: the controller refuses it.
    EXPECT_FALSE(Perform({{ATTR_NAME_CMD, ATTR_VALUE_CMD_OFA_ABORT}}).isSuccess());

    result = Perform({{ATTR_NAME_CMD, ATTR_VALUE_CMD_OFA_INITIATE}});
    EXPECT_TRUE(result.isSuccess());
    EXPECT_FALSE(result.hasAttribute(ATTR_NAME_VALIDATE_FAILURE_REASON));
    // Without a delay the initiate activates at once: 7.07 runs and nothing stays staged.
    EXPECT_EQ(Firmware().running, "7.07");
    EXPECT_FALSE(Firmware().staged);
}

// A controller whose online-activation replies arrive cut to a few bytes.
class ShortActivationReplies : public Schema::ArrayController {
public:
    using Schema::ArrayController::ArrayController;
    using ConcreteSCSIDevice::send;
    // How many leading reply bytes the controller's answer keeps; 0 keeps none.
    uint32_t replyBytes = 0;

    // The bytes beyond the reply keep what the buffer held before the send.
    bool send(BmicCommand& command) override
    {
        // Snapshots the buffer for kOfa commands with data, then after the real send restores
        // every byte past replyBytes. With replyBytes 1 and a 16-byte record, byte 0 comes from
        // the controller and bytes 1 to 15 are what the request held.
        Interface::SysMod::Command::BMICRequest& request = command.getRequest();
        const bool activation = request.opcode == kOfa && request.dataBuffer != nullptr;
        std::vector<uint8_t> before;
        if (activation) {
            const auto* data = static_cast<const uint8_t*>(request.dataBuffer);
            before.assign(data, data + request.transferLength);
        }
        const bool sent = ConcreteBMICDevice::send(command);
        if (activation) {
            // Clamped to the buffer size so the copy never starts past its end.
            const uint32_t kept = std::min<uint32_t>(replyBytes, static_cast<uint32_t>(before.size()));
            std::copy(before.begin() + kept, before.end(), static_cast<uint8_t*>(request.dataBuffer) + kept);
            // The reported length shrinks to the bytes said to have arrived, which the operation
            // must honor when reading the reply.
            request.transferLength = std::min(request.transferLength, replyBytes);
        }
        return sent;
    }
};

TEST_F(ControllerFlash, InitiateReadsOnlyTheReplyBytesReceived)
{
    // Staged through the fixture's controller; the controller below has the same transport address
    // and reaches the same simulated ctrl0, so the image is there for its initiate.
    ASSERT_TRUE(FlashBuffer(BuildImage(kProduct, "7.07", std::vector<uint8_t>(100, 2))).isSuccess());
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
    fields[Core::SysMod::TA_PROTOCOL] = "0";
    fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000000";
    auto* shortReplies =
        new ShortActivationReplies(Core::SysMod::FormatTransportAddress(fields), 0, 0, 0, "PCI-94");
    Core::DevicePtr controller(shortReplies);
    // A root of its own, since the operation reads the controller's attributes through the tree.
    Core::DevicePtr root(new Schema::ModRoot());
    root->AddDevice(controller);
    controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OFA_SUPPORTED, "ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_TRUE"));
    controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OFA_ENABLED, "ATTR_VALUE_CONTROLLER_OFA_ENABLED_TRUE"));

    // The request record carries the delay 0201h: bytes 01h 02h. A reply
    // that never arrived must not be read back from them as a failure.
    for (const uint32_t received : {0u, 1u}) {
        shortReplies->replyBytes = received;
        Common::shared_ptr<Core::DeviceOperation> initiate(new WriteFlashArrayControllerFirmware());
        initiate->addArgument(ATTR_NAME_CMD, Core::AttributeValue(ATTR_VALUE_CMD_OFA_INITIATE));
        // 513 is 0201h: 2 * 256 + 1, stored low byte first as 01h 02h.
        initiate->addArgument(ATTR_NAME_OFA_INITIATE_DELAY, Core::AttributeValue("513"));
        const Core::OperationReturn result = controller->Perform(initiate);
        // With 0 or 1 byte received, the leftover 01h 02h must not be read as failure bits, so no
        // reason may be published.
        EXPECT_TRUE(result.isSuccess()) << received;
        EXPECT_FALSE(result.hasAttribute(ATTR_NAME_VALIDATE_FAILURE_REASON)) << received;
        Common::shared_ptr<Core::DeviceOperation> abort(new WriteFlashArrayControllerFirmware());
        abort->addArgument(ATTR_NAME_CMD, Core::AttributeValue(ATTR_VALUE_CMD_OFA_ABORT));
        // Cancels the delayed initiate so the next pass starts from the same state; its result
        // does not matter.
        controller->Perform(abort);
    }
}

TEST(ControllerFlashReplies, InitiateDelayIsClamped)
{
    // Text above 65535, and "-1", clamp to 65535; in-range text passes through unchanged.
    const std::pair<const char*, uint16_t> cases[] = {
        {"0", 0}, {"65534", 65534}, {"65535", 65535}, {"70000", 65535}, {"-1", 65535}, {"12", 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteFlashArrayControllerFirmware::clampInitiateDelay(c.first), c.second) << c.first;
    }
}

TEST(ControllerFlashReplies, FailureBitsBecomeReasonsInTableOrder)
{
    struct Case {
        std::vector<unsigned char> reply;
        bool published;
        std::vector<std::string> reasons;
    };
    // Byte 0 decides publication: 0 publishes nothing even with every bit set in bytes 1 and 2,
    // and 1 with no bits publishes an empty list. Reasons come in the table's order, not in bit
    // order.
    const Case cases[] = {
        {{1, 0x05, 0x04},
         true,
         {ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_NOT_ENABLED, ATTR_VALUE_VALIDATE_FAILURE_REASON_UNSUPPORTED_LOGICAL_CONFIG,
          ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_RUNNING}},
        {{1, 0x80, 0xE0},
         true,
         {ATTR_VALUE_VALIDATE_FAILURE_REASON_COMPONENT_REQUIRES_REBOOT, ATTR_VALUE_VALIDATE_FAILURE_REASON_INVALID_HEADER}},
        {{1, 0, 0}, true, {}},
        {{0, 0xFF, 0xFF}, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> reply = c.reply;
        // Padded to the 16-byte record the online-activation commands exchange.
        reply.resize(16, 0);
        Core::OperationReturn result;
        WriteFlashArrayControllerFirmware::publishOFAValidateResult(result, reply.data());
        EXPECT_EQ(result.hasAttribute(ATTR_NAME_VALIDATE_FAILURE_REASON), c.published);
        EXPECT_EQ(Reasons(result), c.reasons);
        // Publishing reasons never turns the result into a failure.
        EXPECT_TRUE(result.isSuccess());
    }
}

TEST(ControllerFlashFilter, RefusesOtherDevicesAndLockedControllers)
{
    Core::DevicePtr sep(new Schema::SEP("address", 0, "SEP"));
    sep->setAttribute(Core::AttributePair(ATTR_NAME_ENCRYPTION_FW_LOCKED, ATTR_VALUE_ENCRYPTION_FW_LOCKED_TRUE));
    Core::DevicePtr locked(new Schema::ArrayController("address", 0, 1, 2, "A"));
    locked->setAttribute(Core::AttributePair(ATTR_NAME_ENCRYPTION_FW_LOCKED, ATTR_VALUE_ENCRYPTION_FW_LOCKED_TRUE));
    Core::DevicePtr open(new Schema::ArrayController("address", 0, 1, 2, "B"));
    open->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, "ATTR_VALUE_OFA_STATUS_FLUSHING"));
    // A SEP is refused as not applicable even though it is locked. A locked controller is refused
    // as locked, and a flushing controller stays available, since the OFA status is checked only
    // when the operation runs.
    const std::pair<Core::DevicePtr, const char*> cases[] = {
        {sep, ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE},
        {locked, ATTR_VALUE_UNAVAILABLE_REASON_ENCRYPTION_FW_LOCKED},
        {open, nullptr},
    };
    WriteFlashArrayControllerFirmware operation;
    for (const auto& c : cases) {
        const Core::FilterReturn verdict = operation.getFilter()->filter(c.first);
        EXPECT_EQ(verdict.isAvailable(), c.second == nullptr);
        if (c.second != nullptr) {
            EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.second);
            // A refusal carries its reason with no comment attribute.
            EXPECT_FALSE(verdict.hasAttribute(ATTR_NAME_UNAVAILABLE_REASON_COMMENT));
        }
    }
}

// The argument names of the root's classes and, for ATTR_NAME_CMD, its values.
std::vector<std::string> Describe(const Common::shared_ptr<Core::Capability>& root)
{
    // Lists each top-level argument name in capability order; only ATTR_NAME_CMD has its allowed
    // values listed after it, indented two spaces.
    std::vector<std::string> out;
    for (auto it = root->instancesBegin(); it != root->instancesEnd(); ++it) {
        const std::string name = (*it)->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME);
        out.push_back(name);
        if (name != ATTR_NAME_CMD) continue;
        for (auto value = (*it)->instancesBegin(); value != (*it)->instancesEnd(); ++value) {
            out.push_back("  " + (*value)->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE));
        }
    }
    return out;
}

TEST(ControllerFlashCapability, OffersWhatTheOnlineActivationStateAllows)
{
    struct Case {
        const char* status;
        bool ofa;
        bool tofu;
        std::vector<std::string> expected;
    };
    // With no OFA, only the simple flash is offered. NOT_RUNNING with OFA and TOFU adds the TOFU
    // argument along with validate and initiate. INITIATE_DELAYING offers abort and validate, and
    // a flushing controller gets ATTR_NAME_CMD with no values and no image arguments.
    const Case cases[] = {
        {nullptr, false, false,
         {ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_FIRMWARE_FILE_NAME, ATTR_NAME_CMD, "  " + std::string(ATTR_VALUE_CMD_SIMPLE_FLASH)}},
        {ATTR_VALUE_OFA_STATUS_NOT_RUNNING, true, true,
         {ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_FIRMWARE_FILE_NAME, ATTR_NAME_TOFU, ATTR_NAME_CMD,
          "  " + std::string(ATTR_VALUE_CMD_OFA_VALIDATE), "  " + std::string(ATTR_VALUE_CMD_SIMPLE_FLASH),
          "  " + std::string(ATTR_VALUE_CMD_OFA_INITIATE)}},
        {ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING, true, false,
         {ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_FIRMWARE_FILE_NAME, ATTR_NAME_CMD,
          "  " + std::string(ATTR_VALUE_CMD_OFA_ABORT), "  " + std::string(ATTR_VALUE_CMD_OFA_VALIDATE)}},
        {"ATTR_VALUE_OFA_STATUS_FLUSHING", true, false, {ATTR_NAME_CMD}},
    };
    WriteFlashArrayControllerFirmware operation;
    for (const Case& c : cases) {
        // A fresh controller with no root for each case, so no attribute from an earlier case
        // carries over.
        Core::DevicePtr controller(new Schema::ArrayController("address", 0, 1, 2, "A"));
        if (c.status != nullptr) controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, c.status));
        if (c.ofa) {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OFA_SUPPORTED, "ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_TRUE"));
            controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OFA_ENABLED, "ATTR_VALUE_CONTROLLER_OFA_ENABLED_TRUE"));
        }
        if (c.tofu) {
            // The TOFU case sets both the firmware family and the TOFU-supported flag before
            // ATTR_NAME_TOFU is expected.
            controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                                         ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QLM_GUVELK));
            controller->setAttribute(Core::AttributePair(ATTR_NAME_IS_TOFU_SUPPORTED, ATTR_VALUE_IS_TOFU_SUPPORTED_TRUE));
        }
        EXPECT_EQ(Describe(operation.capabilityImpl(controller)), c.expected) << (c.status ? c.status : "absent");
    }
}

} // namespace
