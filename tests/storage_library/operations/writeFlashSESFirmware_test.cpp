// The SES enclosure firmware flash against the simulated SEPs: the commands
// of each mode with their segments, buffer ids and pauses, the refusals
// before anything is sent, the wait for a SEP behind the array controller
// (on the virtual clock), its argument description and its filter.
#include "storage_library/operations/writeFlashSESFirmware.h"

#include "sepTree.h"

#include "sim/storage/faults.h"
#include "sim/storage/firmware_image.h"
#include "storage_library/commands/commandStatus.h"
#include "storage_library/common/outputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Operations::WriteFlashSESFirmware;
using sep_test::Arguments;

// One WRITE BUFFER as the SEP received it.
struct Sent {
    uint8_t mode;
    uint8_t bufferId;
    uint32_t offset;
    uint32_t length;
    bool operator==(const Sent& o) const
    {
        return mode == o.mode && bufferId == o.bufferId && offset == o.offset && length == o.length;
    }
};

std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "{mode " << unsigned(s.mode) << ", id " << unsigned(s.bufferId) << ", @" << s.offset << ", "
               << s.length << "}";
}

// Collects every WRITE BUFFER (opcode 0x3B, at least a 10-byte CDB) that the simulated device
// logged from index `mark` on. It takes the mode from the low five bits of byte 1, the buffer id
// from byte 2, and the offset and length as big-endian 24-bit values from bytes 3–5 and 6–8. For
// example, bytes 3–5 of 00 10 00 decode to an offset of 4096. All other commands are skipped, so
// pings never show up here.
std::vector<Sent> SentSince(const std::string& id, size_t mark)
{
    std::vector<Sent> sent;
    const auto commands = sim::Machine::Current().Storage().Find(id)->Commands();
    for (size_t i = mark; i < commands.size(); ++i) {
        const auto& b = commands[i].bytes;
        if (commands[i].kind == "scsi" && b.size() >= 10 && b[0] == 0x3B) {
            sent.push_back({static_cast<uint8_t>(b[1] & 0x1F), b[2], uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5],
                            uint32_t(b[6]) << 16 | uint32_t(b[7]) << 8 | b[8]});
        }
    }
    return sent;
}

// An image of the simulated format of exactly `size` bytes.
std::vector<uint8_t> ImageOf(size_t size, const std::string& version = "2.20")
{
    // The payload is `size - 48` bytes, so `size` must be at least 48. A smaller size wraps around
    // in size_t and asks for an enormous vector.
    return sim::storage::BuildImage("VSEP12", version, std::vector<uint8_t>(size - 48, 0x5A));
}

class SESFlash : public sep_test::SEPTree {
protected:
    // By default the machine has a SEP behind the controller and no extra options. The slow-SEP
    // fixture passes its own machine here to set the restart time.
    explicit SESFlash(nlohmann::json machine = sep_test::WithControllerSep(nlohmann::json::object()))
        : SEPTree(std::move(machine))
    {
        // The status table is saved before the flash-error name is registered, and the destructor
        // puts it back. Without that, the registration would stay in force for every later test in
        // the process.
        savedStatus_ = CommandStatus::statusTable();
        // Maps the check condition used by the fault test (sense key 0x05, code 0x2C) to
        // ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR. Without this mapping, that test would see some
        // other status.
        CommandStatus::registerStatusName(CommandStatus::ANY_COMMAND_STATUS, 0x02, 0x05, 0x2C, 0xFF,
                                          ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
        // Every line written to the flash trace is captured here, and the tests search it with
        // Trace().
        trace_ = Common::shared_ptr<Common::OutputStreamToString>(new Common::OutputStreamToString());
        Common::Trace().addStream(Common::TRACE_FLASH, trace_);
        // Clears the pauses taken while the tree was being built, so that Sleeps() and
        // PingSleeps() hold only those of the operation under test.
        clock_.clock().ClearSleeps();
    }
    ~SESFlash() override { CommandStatus::statusTable() = savedStatus_; }

    // Runs the operation through the core's Perform. The mode argument is added only when it is
    // non-empty, so that callers can test the case where no mode is given at all.
    Core::OperationReturn Flash(const Core::DevicePtr& sep, Arguments arguments, const std::string& mode)
    {
        if (!mode.empty()) arguments.push_back({ATTR_NAME_SCSI_WRITE_BUFFER_MODE, mode});
        return Perform(new WriteFlashSESFirmware(), sep, arguments);
    }
    // The operation's own result, without what the core adds to it.
    Core::OperationReturn Visit(const Core::DevicePtr& sep, Arguments arguments, const std::string& mode)
    {
        if (!mode.empty()) arguments.push_back({ATTR_NAME_SCSI_WRITE_BUFFER_MODE, mode});
        WriteFlashSESFirmware operation;
        for (const auto& argument : arguments) {
            operation.addArgument(argument.first, Core::AttributeValue(argument.second));
        }
        return operation.visit(static_cast<Schema::SEP&>(*sep));
    }
    std::string Trace() const { return trace_->text(); }
    // Keeps only the pauses equal to the ping interval. The 50 ms pauses between segments drop out
    // because they differ from it.
    std::vector<uint32_t> PingSleeps()
    {
        std::vector<uint32_t> pings;
        for (const uint32_t sleep : Sleeps()) {
            if (sleep == WriteFlashSESFirmware::PING_INTERVAL_MS) pings.push_back(sleep);
        }
        return pings;
    }

    CommandStatus::StatusTable savedStatus_;
    Common::shared_ptr<Common::OutputStreamToString> trace_;
};

TEST_F(SESFlash, ModeSevenSendsSegmentsWithPausesAndWaitsForTheRestartedSep)
{
    // With the default transfer size of 4096, a 10000-byte image splits into 4096 + 4096 + 1808
    // bytes, the last being 10000 − 8192. The segments go at offsets 0, 4096 and 8192, all in mode
    // 7 with buffer id 0.
    const auto image = ImageOf(10000, "2.30");
    const size_t mark = sep_test::Mark("ctrl0.sep0");
    const Core::OperationReturn result = Flash(sep_, Buffer(image), "7");
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    EXPECT_EQ(SentSince("ctrl0.sep0", mark),
              (std::vector<Sent>{{7, 0, 0, 4096}, {7, 0, 4096, 4096}, {7, 0, 8192, 1808}}));
    EXPECT_EQ(sep_test::SimSep("ctrl0.sep0").FirmwareState().running, "2.30");
    // 50 ms after each full segment; then the restarted SEP (30 s) answers
    // the third ping.
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{50, 50, 15000, 15000}));
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_UNIQUE_ID), sep_->getAttributeString(ATTR_NAME_UNIQUE_ID));
    // The trace names the mode in hex together with the transfer size in use.
    EXPECT_NE(Trace().find("Flash started SCSI WRITE BUFFER - mode:0x07,ts:4096"), std::string::npos);
    EXPECT_NE(Trace().find("Waiting for device (max 60 seconds)"), std::string::npos);
    EXPECT_EQ(Trace().find("WARNING"), std::string::npos);
    EXPECT_NE(Trace().find("Flash succeeded"), std::string::npos);
}

TEST_F(SESFlash, ModeEFDownloadsWithTheBufferIdAndActivatesWithIdZero)
{
    // A transfer size of 2048 splits 5000 bytes into 2048, 2048 and 904. Mode 239 (0xEF) sends
    // those downloads as mode 0x0E with the caller's buffer id 3, then a single 0x0F with id 0 and
    // no data.
    const auto image = ImageOf(5000, "2.40");
    const size_t mark = sep_test::Mark("ctrl0.sep0");
    Arguments arguments = Buffer(image);
    arguments.push_back({ATTR_NAME_SCSI_WRITE_BUFFER_ID, "3"});
    arguments.push_back({ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "2048"});
    const Core::OperationReturn result = Flash(sep_, arguments, "239");
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    EXPECT_EQ(SentSince("ctrl0.sep0", mark),
              (std::vector<Sent>{{0x0E, 3, 0, 2048}, {0x0E, 3, 2048, 2048}, {0x0E, 3, 4096, 904}, {0x0F, 0, 0, 0}}));
    EXPECT_EQ(sep_test::SimSep("ctrl0.sep0").FirmwareState().running, "2.40");
    EXPECT_NE(Trace().find("mode:0xEF,ts:2048"), std::string::npos);
}

TEST_F(SESFlash, ModeEStagesAndModeFActivatesAlone)
{
    const auto image = ImageOf(3000, "2.50");
    size_t mark = sep_test::Mark("ctrl0.sep0");
    // A 3000-byte image is smaller than one 4096-byte segment, so mode 14 sends it whole in a
    // single 0x0E. The running firmware stays at 2.10 because nothing has been activated yet.
    EXPECT_TRUE(Flash(sep_, Buffer(image), "14").isSuccess());
    EXPECT_EQ(SentSince("ctrl0.sep0", mark), (std::vector<Sent>{{0x0E, 0, 0, 3000}}));
    EXPECT_EQ(sep_test::SimSep("ctrl0.sep0").FirmwareState().running, "2.10");
    EXPECT_TRUE(PingSleeps().empty()); // answers the first ping

    mark = sep_test::Mark("ctrl0.sep0");
    // Mode 15 needs no buffer arguments: it sends only the activation, and then the restarted SEP
    // is waited for with two pings.
    const Core::OperationReturn result = Flash(sep_, {}, "15");
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    EXPECT_EQ(SentSince("ctrl0.sep0", mark), (std::vector<Sent>{{0x0F, 0, 0, 0}}));
    EXPECT_EQ(sep_test::SimSep("ctrl0.sep0").FirmwareState().running, "2.50");
    EXPECT_EQ(PingSleeps().size(), 2u);
}

TEST_F(SESFlash, FlashErrorOfTheDownloadEndsModeEFWithoutActivation)
{
    // The fault makes the simulated SEP answer its WRITE BUFFER commands with this check
    // condition. The first download already fails, so the 0x0F activation is never sent.
    sim::storage::Fault fault;
    fault.device = "ctrl0.sep0";
    fault.scsi = 0x3B;
    fault.checkCondition = sim::storage::Sense{0x05, 0x2C, 0x00};
    sim::Machine::Current().Storage().Faults().Add(fault);
    const auto image = ImageOf(3000);
    const size_t mark = sep_test::Mark("ctrl0.sep0");
    const Core::OperationReturn result = Flash(sep_, Buffer(image), "239");
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_ADDITIONAL_STATUS), "0");
    EXPECT_EQ(SentSince("ctrl0.sep0", mark).size(), 1u); // no activation
    EXPECT_TRUE(PingSleeps().empty());
    // Because the download failed, the operation never reaches the wait for the device.
    EXPECT_EQ(Trace().find("Waiting for device"), std::string::npos);
    EXPECT_NE(Trace().find("Flash failed"), std::string::npos);
    EXPECT_EQ(sep_test::SimSep("ctrl0.sep0").FirmwareState().running, "2.10");
}

TEST_F(SESFlash, RefusalsSendNothing)
{
    const auto image = ImageOf(3000);
    // This is the image's address as decimal text, built by hand because some cases need to pair
    // it with a size or transfer size of their own.
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(image.data()));
    struct Case {
        const char* name;
        Arguments arguments;
        const char* mode; // empty: no mode argument
        const char* status;
        const char* argument; // ATTR_NAME_ARGUMENT_NAME, empty when none
        bool uniqueId;
    };
    // Missing arguments come without a unique id, while invalid ones carry it. A case with nothing
    // given reports the buffer size as the missing argument. 16777216 is 2^24, one more than a
    // 24-bit length can hold, so mode 5 cannot send the image whole. 16781312 is 2^24 + 4096: with
    // 4096-byte segments the last offset would be 16777216, so this refusal names the transfer
    // size.
    const Case cases[] = {
        {"nothing given", {}, "", ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_SIZE, false},
        {"no address", {{ATTR_NAME_BUFFER_SIZE, "3000"}}, "7", ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         ATTR_NAME_BUFFER_ADDRESS, false},
        {"unlisted mode", Buffer(image), "6", ATTR_VALUE_STATUS_ARGUMENT_INVALID, "", true},
        {"transfer size 0", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "3000"},
                             {ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "0"}},
         "7", ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, true},
        {"negative transfer size", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "3000"},
                                    {ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "-4096"}},
         "14", ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, true},
        {"address text not a number", {{ATTR_NAME_BUFFER_ADDRESS, address + "x"}, {ATTR_NAME_BUFFER_SIZE, "3000"}},
         "7", ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_ADDRESS, true},
        {"size 0", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "0"}}, "7",
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE, true},
        {"whole image beyond 24 bits", {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "16777216"}},
         "5", ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE, true},
        {"segment offsets beyond 24 bits",
         {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "16781312"}}, "7",
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, true},
    };
    for (const Case& c : cases) {
        const size_t mark = sep_test::Mark("ctrl0.sep0");
        // Visit is used instead of Flash so that the operation's own argument name and unique id
        // can be checked directly.
        const Core::OperationReturn result = Visit(sep_, c.arguments, c.mode);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.name;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), c.argument) << c.name;
        EXPECT_EQ(result.hasAttribute(ATTR_NAME_UNIQUE_ID), c.uniqueId) << c.name;
        // Every refusal happens before any WRITE BUFFER reaches the SEP.
        EXPECT_TRUE(SentSince("ctrl0.sep0", mark).empty()) << c.name;
    }
    EXPECT_TRUE(PingSleeps().empty());
}

TEST_F(SESFlash, SepBehindTheHostBusAdapterIsNeitherWaitedForNorPinged)
{
    const auto image = ImageOf(3000, "2.60");
    // Counts the controller's commands as well, so the test can show that nothing, ping included,
    // went through the controller.
    const size_t ctrlMark = sep_test::Mark("ctrl0");
    const size_t mark = sep_test::Mark("hba0.sep0");
    const Core::OperationReturn result = Flash(hbaSep_, Buffer(image), "239");
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    // Behind the host bus adapter, mode 239 still sends a 0x0E download followed by a 0x0F
    // activation.
    EXPECT_EQ(SentSince("hba0.sep0", mark), (std::vector<Sent>{{0x0E, 0, 0, 3000}, {0x0F, 0, 0, 0}}));
    EXPECT_EQ(sep_test::SimSep("hba0.sep0").FirmwareState().running, "2.60");
    EXPECT_EQ(sep_test::Mark("ctrl0"), ctrlMark);
    EXPECT_TRUE(PingSleeps().empty());
    EXPECT_EQ(Trace().find("Waiting for device"), std::string::npos);
}

// SEPs that come back late or not within the wait.
class SESFlashSlowSep : public SESFlash, public ::testing::WithParamInterface<uint32_t> {
protected:
    // GetParam() sets the simulated SEP's restart time in milliseconds.
    SESFlashSlowSep() : SESFlash(sep_test::WithControllerSep({{"restart_ms", GetParam()}})) {}
};

TEST_P(SESFlashSlowSep, WaitsUpToAMinuteAndReportsASepThatStaysAway)
{
    const Core::OperationReturn result = Flash(sep_, {}, "15");
    // Exactly 60000 still counts as back. For 45000 the ceiling division gives 3 pings and for
    // 60000 it gives 4. 75000 misses the minute, so it stays at the cap of 4 and reports
    // SEP_NOT_RECOVERED.
    const bool back = GetParam() <= 60000;
    // A ping at 0, 15, 30, 45 and 60 seconds at most.
    const size_t pings = back ? (GetParam() + 14999) / 15000 : 4;
    EXPECT_EQ(PingSleeps().size(), pings);
    if (back) {
        EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
        EXPECT_EQ(Trace().find("WARNING"), std::string::npos);
    } else {
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILURE);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON),
                  ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_RECOVERED);
        EXPECT_NE(Trace().find("WARNING: Device did not answer ping after 60 seconds!"), std::string::npos);
        EXPECT_NE(Trace().find("Flash failed"), std::string::npos);
    }
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_UNIQUE_ID), sep_->getAttributeString(ATTR_NAME_UNIQUE_ID));
}

// The three restart times fall inside the minute, exactly at it, and beyond it.
INSTANTIATE_TEST_SUITE_P(RestartTimes, SESFlashSlowSep, ::testing::Values(45000u, 60000u, 75000u));

// The argument classes below each mode: for each class its maximum and the
// values it offers.
std::map<std::string, std::vector<std::string>> ModeChildren(const Common::shared_ptr<Core::Capability>& root,
                                                             const std::string& mode)
{
    // Walks from the root to the class whose attribute name is the buffer mode, then to the
    // instance for `mode`, then to that mode's argument classes. For each argument class it
    // records the maximum value first, followed by the name of each instance it offers. A class
    // that appears under several instances collects all their values in one vector.
    std::map<std::string, std::vector<std::string>> children;
    for (auto c = root->instancesBegin(); c != root->instancesEnd(); ++c) {
        if ((*c)->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME) != ATTR_NAME_SCSI_WRITE_BUFFER_MODE) continue;
        for (auto i = (*c)->instancesBegin(); i != (*c)->instancesEnd(); ++i) {
            if ((*i)->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE) != mode) continue;
            for (auto a = (*i)->instancesBegin(); a != (*i)->instancesEnd(); ++a) {
                std::vector<std::string>& values = children[(*a)->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME)];
                values.push_back((*a)->getAttributeString(ATTR_NAME_MAXIMUM_VALUE));
                for (auto v = (*a)->instancesBegin(); v != (*a)->instancesEnd(); ++v) {
                    values.push_back((*v)->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE));
                }
            }
        }
    }
    return children;
}

TEST_F(SESFlash, DescriptionFollowsTheControllersDriverLimit)
{
    typedef std::map<std::string, std::vector<std::string>> Children;
    for (const char* driver : {"archba.sys", "aacraid", "velaraid.sys"}) {
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_DRIVER_NAME, driver));
        // The velaraid.sys driver allows the full 24-bit range (16777215). The other two drivers
        // listed are limited to 258048.
        const std::string limit = std::string(driver) == "velaraid.sys" ? "16777215" : "258048";
        WriteFlashSESFirmware operation;
        const auto root = operation.capabilityImpl(sep_);
        // In the segmented modes the transfer size runs up to the driver limit and offers 4096.
        // The buffer size is bounded only by the 32-bit maximum, and the address has neither a
        // maximum nor a named value.
        const Children segmented = {{ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, {limit, "4096"}},
                                    {ATTR_NAME_BUFFER_ADDRESS, {"", ""}},
                                    {ATTR_NAME_BUFFER_SIZE, {"4294967295", ""}}};
        for (const char* mode : {"1", "7", "14", "239"}) {
            EXPECT_EQ(ModeChildren(root, mode), segmented) << driver << " mode " << mode;
        }
        // Mode 5 sends the image whole, so it has no transfer size and its buffer size is capped
        // by the driver limit itself. Mode 15 activates only and takes no arguments.
        EXPECT_EQ(ModeChildren(root, "5"),
                  (Children{{ATTR_NAME_BUFFER_ADDRESS, {"", ""}}, {ATTR_NAME_BUFFER_SIZE, {limit, ""}}}))
            << driver;
        EXPECT_TRUE(ModeChildren(root, "15").empty()) << driver;
    }
}

TEST_F(SESFlash, FilterGatesOnTheAdapterAndTheControllerFirmware)
{
    struct Case {
        const char* name;
        const char* family;
        const char* version;
        const char* reason; // empty: available
    };
    // For the baldrovaske family, 1.93 is refused and 1.94 is accepted. The gastruvo family passes
    // even with a version that is not a number, and a family that is not listed is refused.
    const Case cases[] = {
        {"baldrovaske 1.93", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_BALDROVASKE, "1.93",
         ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE},
        {"baldrovaske 1.94", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_BALDROVASKE, "1.94", ""},
        {"gastruvo, no number", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO, "x", ""},
        {"family not listed", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OTHER", "9.99",
         ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE},
    };
    for (const Case& c : cases) {
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, c.family));
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_VERSION, c.version));
        Operations::WriteFlashSESFirmwareFilter filter;
        const Core::FilterReturn verdict = filter.filter(sep_);
        EXPECT_EQ(verdict.isAvailable(), std::string(c.reason).empty()) << c.name;
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason) << c.name;
    }
    // When this runs, the family left over from the loop (not listed) would on its own give
    // REQUIRE_CONTROLLER_FIRMWARE_UPGRADE. The expected reason is CONTROLLER_STATUS_NOT_OK, so the
    // controller's status decides the outcome before the firmware gate does.
    controller_->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_FAILED"));
    Operations::WriteFlashSESFirmwareFilter filter;
    EXPECT_EQ(filter.filter(sep_).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
              ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK);

    // Behind a host bus adapter: a CSMI one only, no firmware gate.
    EXPECT_TRUE(filter.filter(hbaSep_).isAvailable());
    // Any adapter type other than the default used by the fixture makes the SEP's flash not
    // applicable.
    hba_->setAttribute(Core::AttributePair(ATTR_NAME_ADAPTER_TYPE, "ATTR_VALUE_ADAPTER_TYPE_OTHER"));
    EXPECT_EQ(filter.filter(hbaSep_).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
              ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
}

} // namespace
