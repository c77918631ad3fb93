// The controller NVRAM write and read against the built-in machine's array
// controller: the pass-through commands as the controller received them,
// the NVRAM's content afterwards, the read-back check, the refusals before
// any command, and the filters and argument descriptions over the bus probe.
#include "storage_library/operations/flashNVRAM.h"

#include "fixtures/scopedSandbox.h"
#include "fixtures/simulatedController.h"
#include "platform/clock.h"
#include "storage_library/common/outputStream.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Operations::ReadNVRAM;
using Operations::WriteFlashNVRAM;
using Arguments = std::vector<std::pair<std::string, std::string>>;

// A BMIC command as the controller received it: CDB bytes 0-9 and the data
// length.
struct Received {
    std::vector<uint8_t> cdb;
    uint32_t length;
    // Compares both the ten CDB bytes and the length, so the expected lists pin each command
    // completely.
    bool operator==(const Received& other) const { return cdb == other.cdb && length == other.length; }
};

// Prints the CDB in hex and then the length in decimal, for readable failure messages.
std::ostream& operator<<(std::ostream& out, const Received& r)
{
    for (uint8_t b : r.cdb) out << std::hex << static_cast<int>(b) << ' ';
    return out << std::dec << "(" << r.length << " B)";
}

// Runs the NVRAM operations against the simulated controller's device, then inspects what its
// model received and stored.
class NvramFixture : public ::testing::Test {
protected:
    // Every test starts with status OK and the KARDOMELT family, the state in which both
    // operations are offered for a bus device.
    NvramFixture()
    {
        SetAttribute(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK);
        SetAttribute(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT);
    }
    // Removes the trace streams that tests add, so they do not outlive the fixture.
    ~NvramFixture() override { Common::Trace::removeStreams(); }

    static sim::storage::ControllerModel& Model() { return vela_test::SimulatedController::Model(); }
    static sim::storage::ControllerNvramState& Nvram() { return Model().NvramState(); }
    // An index into the model's command log, taken just before an operation so that its commands
    // can be picked out afterwards.
    static size_t Mark() { return vela_test::SimulatedController::Mark(); }
    // The BMIC commands of one opcode since the mark.
    static std::vector<Received> Since(size_t mark, uint8_t opcode)
    {
        std::vector<Received> out;
        const auto commands = Model().Commands();
        // Starts at the mark and keeps commands of at least ten bytes whose first byte is 0x26 or
        // 0x27 and whose byte 6 is the opcode. Each is recorded as its first ten bytes plus the
        // transfer length.
        for (size_t i = mark; i < commands.size(); ++i) {
            const auto& bytes = commands[i].bytes;
            if (bytes.size() >= 10 && (bytes[0] == 0x26 || bytes[0] == 0x27) && bytes[6] == opcode) {
                out.push_back({std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), commands[i].length});
            }
        }
        return out;
    }

    void SetAttribute(const char* name, const std::string& value)
    {
        // Sets an attribute on the controller device, where the operations and their filters read
        // it.
        controller_->setAttribute(Core::AttributePair(name, value));
    }

    template <class Operation>
    Core::OperationReturn Perform(const Arguments& arguments)
    {
        // Arguments are passed as text values in the order given, and the operation runs through
        // the device's Perform, as a caller's would.
        Common::shared_ptr<Core::DeviceOperation> operation(new Operation());
        for (const auto& argument : arguments) {
            operation->addArgument(argument.first, Core::AttributeValue(argument.second));
        }
        return controller_->Perform(operation);
    }

    static Arguments Write(const std::vector<uint8_t>& image, const std::string& id)
    {
        // The buffer is passed by its address as decimal text, so the image vector must stay alive
        // until Perform returns.
        return {{ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<uintptr_t>(image.data()))},
                {ATTR_NAME_BUFFER_SIZE, std::to_string(image.size())},
                {ATTR_NAME_BMIC_I2C_ID, id}};
    }

    // The verdict of the operation's filter and the I2C ids its argument
    // description offers.
    template <class Operation>
    std::pair<Core::FilterReturn, std::vector<std::string>> Offer()
    {
        // Takes the filter verdict on the current controller, then the instances under the
        // capability entry for the I2C-id argument; entries for other arguments are skipped.
        Operation operation;
        const Core::FilterReturn verdict = operation.getFilter()->filter(controller_);
        std::vector<std::string> ids;
        const auto root = operation.capabilityImpl(controller_);
        for (auto c = root->instancesBegin(); c != root->instancesEnd(); ++c) {
            if ((*c)->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME) != ATTR_NAME_BMIC_I2C_ID) continue;
            for (auto i = (*c)->instancesBegin(); i != (*c)->instancesEnd(); ++i) {
                ids.push_back((*i)->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE));
            }
        }
        return {verdict, ids};
    }

    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
    vela_test::SimulatedController simulated_;
    // A reference to the simulated controller's device pointer; assigning through it replaces that
    // pointer, as the PQI test does. It is declared after simulated_, so it binds to a constructed
    // member.
    Core::DevicePtr& controller_ = simulated_.controller;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    // Byte i is seed + 7i kept to 8 bits: seed 3 gives 3, 10, 17 and so on.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

TEST_F(NvramFixture, WriteIsReadBackAndTheReadDumpsTheFirst256Bytes)
{
    auto trace = Common::shared_ptr<Common::OutputStreamToString>(new Common::OutputStreamToString());
    // A string stream on the flash trace channel captures the messages checked below.
    Common::Trace().addStream(Common::TRACE_FLASH, trace);
    const std::vector<uint8_t> image = Pattern(300, 3);
    const size_t mark = Mark();
    const Core::OperationReturn result = Perform<WriteFlashNVRAM>(Write(image, "4"));
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    // The write first sends the whole 300-byte image under first byte 0x27, then reads back 256
    // bytes under 0x26. Byte 2 carries the I2C id 4, and bytes 7-8 hold 0x012C, which is 300, in
    // both commands.
    const std::vector<Received> expected = {
        {{0x27, 0, 4, 1, 0, 0, 0x46, 0x01, 0x2C, 0}, 300},
        {{0x26, 0, 4, 0, 0, 0, 0x46, 0x01, 0x2C, 0}, 256},
    };
    EXPECT_EQ(Since(mark, 0x46), expected);
    // The NVRAM at id 4 now starts with the image.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), Nvram().nvram.at(4).begin()));
    EXPECT_NE(trace->text().find("Flashing NVRAM with I2C ID of 4"), std::string::npos) << trace->text();
    EXPECT_NE(trace->text().find("NVRAM Flash verified"), std::string::npos) << trace->text();

    // The controller's own NVRAM on a family that has one; a short image is
    // compared over its own length.
    SetAttribute(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL);
    const std::vector<uint8_t> small = Pattern(16, 9);
    // Id 8 is accepted on the TROSKEL family; the refusals below show it is refused on KARDOMELT.
    EXPECT_TRUE(Perform<WriteFlashNVRAM>(Write(small, "8")).isSuccess());
    EXPECT_TRUE(std::equal(small.begin(), small.end(), Nvram().nvram.at(8).begin()));

    // The read replaces an existing file by exactly the 256 bytes.
    sandbox_.WriteFile("nv/dump.bin", std::string(1000, 'x'));
    const size_t readMark = Mark();
    // The output path is given in drive-letter form, and the sandbox reads it back as nv/dump.bin.
    EXPECT_TRUE(Perform<ReadNVRAM>({{ATTR_NAME_OUTPUT_FILE_NAME, "C:\\nv\\dump.bin"}, {ATTR_NAME_BMIC_I2C_ID, "4"}})
                    .isSuccess());
    // The plain read sends one 256-byte command with 0x0100 = 256 in bytes 7-8.
    EXPECT_EQ(Since(readMark, 0x46),
              (std::vector<Received>{{{0x26, 0, 4, 0, 0, 0, 0x46, 0x01, 0x00, 0}, 256}}));
    // The image written earlier is 300 bytes long, so only its first 256 appear in the file.
    EXPECT_EQ(sandbox_.ReadFile("nv/dump.bin"), std::string(image.begin(), image.begin() + 256));
}

TEST_F(NvramFixture, FailuresReportTheirStatus)
{
    auto trace = Common::shared_ptr<Common::OutputStreamToString>(new Common::OutputStreamToString());
    Common::Trace().addStream(Common::TRACE_FLASH, trace);
    const std::vector<uint8_t> image = Pattern(64, 1);

    // A part that reads back other bytes than it was given.
    Nvram().corruptReadBack = 0x40;
    Core::OperationReturn result = Perform<WriteFlashNVRAM>(Write(image, "4"));
    // A mismatch gives FAILURE with the verify-mismatch reason and its own trace line.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON),
              ATTR_VALUE_OPERATION_FAILURE_REASON_VERIFY_MISMATCH);
    EXPECT_NE(trace->text().find("NVRAM Flash verification failed (data mismatch)"), std::string::npos);
    // Reset so that the later steps read back the true bytes.
    Nvram().corruptReadBack = 0;

    // No device on bus 1: the write fails and nothing is read back.
    size_t mark = Mark();
    result = Perform<WriteFlashNVRAM>(Write(image, "5"));
    // The status name depends on the names registered for sense values.
    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_SENSE_KEY), "5");
    // Only the write command is recorded, because a failed write skips the read-back.
    EXPECT_EQ(Since(mark, 0x46).size(), 1u);
    EXPECT_NE(trace->text().find("Failed to flash NVRAM"), std::string::npos);

    // A failed read writes no file.
    mark = Mark();
    // Id 5 still has no device, so the read fails.
    result = Perform<ReadNVRAM>({{ATTR_NAME_OUTPUT_FILE_NAME, "C:\\nv5.bin"}, {ATTR_NAME_BMIC_I2C_ID, "5"}});
    EXPECT_FALSE(result.isSuccess());
    // A failed read leaves no file behind.
    EXPECT_FALSE(sandbox_.Exists("nv5.bin"));
    // A file that cannot be opened is not reported.
    EXPECT_TRUE(Perform<ReadNVRAM>({{ATTR_NAME_OUTPUT_FILE_NAME, "C:\\no\\such\\folder\\x.bin"},
                                    {ATTR_NAME_BMIC_I2C_ID, "4"}})
                    .isSuccess());
}

// Through the maker's PQI driver the reply reports the bytes the
// controller moved: a read-back shorter than the compared bytes is a
// mismatch, even where the bytes it left out would compare equal.
TEST_F(NvramFixture, ShortReadBackIsAMismatch)
{
    // A second simulated controller, built with the argument "4", takes over controller_. The
    // fixture constructor's status and family attributes are therefore set again on it.
    vela_test::SimulatedController pqi("4");
    controller_ = pqi.controller;
    SetAttribute(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK);
    SetAttribute(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT);
    std::vector<uint8_t> image = Pattern(300, 0x21);
    // From byte 200 on the image is zero, so the bytes a 200-byte read-back leaves out would match
    // if taken as zero; a mismatch is still expected.
    std::fill(image.begin() + 200, image.end(), 0);

    struct Case {
        const char* what;
        size_t readLimit;
        bool verified;
    };
    const Case cases[] = {
        {"whole read-back", 0, true},
        {"200 of 256 bytes read back", 200, false},
        {"255 of 256 bytes read back", 255, false},
    };
    for (const Case& c : cases) {
        // readLimit caps the bytes the model returns on read-back; 0 returns them all.
        Nvram().readLimit = c.readLimit;
        const size_t mark = Mark();
        const Core::OperationReturn result = Perform<WriteFlashNVRAM>(Write(image, "4"));
        // Both commands go out in every case; only the verdict changes.
        EXPECT_EQ(Since(mark, 0x46).size(), 2u) << c.what;
        EXPECT_EQ(result.isSuccess(), c.verified) << c.what;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON),
                  c.verified ? "" : ATTR_VALUE_OPERATION_FAILURE_REASON_VERIFY_MISMATCH)
            << c.what;
    }
    // Reset so that the model is left returning whole read-backs.
    Nvram().readLimit = 0;
}

TEST_F(NvramFixture, RefusalsComeBeforeAnyCommand)
{
    const std::vector<uint8_t> image = Pattern(32, 5);
    // The buffer address as decimal text, shared by the cases that need a valid one.
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(image.data()));
    struct Case {
        const char* what;
        bool write;
        Arguments arguments;
        const char* status;
        const char* argument;
    };
    // The argument reported is the first one found wrong: a missing id is reported ahead of
    // missing buffer arguments or a missing file. Size must be 1 to 65535. Id 260 is refused even
    // though 260 − 256 = 4 would be a valid id.
    const Case cases[] = {
        {"nothing given", true, {}, ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BMIC_I2C_ID},
        {"no size", true, {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BMIC_I2C_ID, "4"}},
         ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_SIZE},
        {"size 0", true, {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "0"}, {ATTR_NAME_BMIC_I2C_ID, "4"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"negative size", true,
         {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "-32"}, {ATTR_NAME_BMIC_I2C_ID, "4"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"size beyond the 16-bit count", true,
         {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "65536"}, {ATTR_NAME_BMIC_I2C_ID, "4"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"address 0", true, {{ATTR_NAME_BUFFER_ADDRESS, "0"}, {ATTR_NAME_BUFFER_SIZE, "32"}, {ATTR_NAME_BMIC_I2C_ID, "4"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_ADDRESS},
        {"address with trailing text", true,
         {{ATTR_NAME_BUFFER_ADDRESS, address + "x"}, {ATTR_NAME_BUFFER_SIZE, "32"}, {ATTR_NAME_BMIC_I2C_ID, "4"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_ADDRESS},
        {"id 8 on a family without its own NVRAM", true, Write(image, "8"), ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_BMIC_I2C_ID},
        {"id beyond 8 bits is not wrapped", true, Write(image, "260"), ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_BMIC_I2C_ID},
        {"id of no bus", true, Write(image, "6"), ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_I2C_ID},
        {"id with trailing text", true, Write(image, "4a"), ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_I2C_ID},
        {"read without arguments", false, {}, ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BMIC_I2C_ID},
        {"read without file", false, {{ATTR_NAME_BMIC_I2C_ID, "4"}}, ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         ATTR_NAME_OUTPUT_FILE_NAME},
        {"read of id 8", false, {{ATTR_NAME_OUTPUT_FILE_NAME, "C:\\x.bin"}, {ATTR_NAME_BMIC_I2C_ID, "8"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_I2C_ID},
    };
    // A copy of NVRAM 4 taken before the cases, to show that no refusal changed it.
    const std::vector<uint8_t> before = Nvram().nvram.at(4);
    for (const Case& c : cases) {
        const size_t mark = Mark();
        const Core::OperationReturn result =
            c.write ? Perform<WriteFlashNVRAM>(c.arguments) : Perform<ReadNVRAM>(c.arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.what;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_ARGUMENT_NAME), c.argument) << c.what;
        // No command with opcode 0x46 reached the controller in any refused case.
        EXPECT_TRUE(Since(mark, 0x46).empty()) << c.what;
    }
    EXPECT_EQ(Nvram().nvram.at(4), before);
    // The refused read of id 8 wrote no file.
    EXPECT_FALSE(sandbox_.Exists("x.bin"));
}

TEST_F(NvramFixture, FiltersFollowFamilyStateAndTheBusProbe)
{
    struct Case {
        const char* what;
        const char* family;
        std::vector<uint8_t> ids;  // NVRAM devices present
        std::vector<std::pair<const char*, const char*>> attributes;
        const char* writeReason;  // null: available
        std::vector<std::string> writeIds;
        const char* readReason;
        std::vector<std::string> readIds;
    };
    const std::vector<std::pair<const char*, const char*>> none;
    // Write and read are judged separately. TROSKEL offers its own id 8 for writing only, GASTRUVO
    // offers reading from bus ids only, a pending activation blocks only the write, and old or
    // unnumbered firmware versions block only the read. Ids are listed even when the filter
    // refuses, except when no NVRAM is found, where the list is empty.
    const Case cases[] = {
        {"bus 0", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, {4}, none, nullptr, {"4"}, nullptr, {"4"}},
        {"bus 1 only", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, {5}, none, nullptr, {"5"}, nullptr, {"5"}},
        {"both buses", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE, {4, 5}, none, nullptr, {"4", "5"}, nullptr,
         {"4", "5"}},
        {"no NVRAM", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, {}, none,
         ATTR_VALUE_UNAVAILABLE_REASON_NVRAM_NOT_FOUND, {}, ATTR_VALUE_UNAVAILABLE_REASON_NVRAM_NOT_FOUND, {}},
        {"own NVRAM, no bus", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, {8}, none, nullptr, {"8"},
         ATTR_VALUE_UNAVAILABLE_REASON_NVRAM_NOT_FOUND, {}},
        {"read-only family", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO, {4, 8}, none,
         ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED, {"4", "8"}, nullptr, {"4"}},
        {"other family", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV, {4}, none,
         ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED, {"4"}, ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED,
         {"4"}},
        {"status not OK", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, {4},
         {{ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_FAILED"}}, ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK, {"4"},
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK, {"4"}},
        {"locked", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, {4},
         {{ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED, ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_TRUE}},
         ATTR_VALUE_UNAVAILABLE_REASON_ENCRYPTION_CONTROLLER_LOCKED, {"4"},
         ATTR_VALUE_UNAVAILABLE_REASON_ENCRYPTION_CONTROLLER_LOCKED, {"4"}},
        {"activation pending", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, {4},
         {{ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING}}, ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE,
         {"4"}, nullptr, {"4"}},
        {"firmware too old to read", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, {4},
         {{ATTR_NAME_FIRMWARE_VERSION, "0.01"}}, nullptr, {"4"},
         ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE, {"4"}},
        {"version without a number", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, {4},
         {{ATTR_NAME_FIRMWARE_VERSION, "v1.50"}}, nullptr, {"4"},
         ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE, {"4"}},
        {"recent firmware", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, {4}, {{ATTR_NAME_FIRMWARE_VERSION, "1.50"}},
         nullptr, {"4"}, nullptr, {"4"}},
    };
    for (const Case& c : cases) {
        // Each case starts from the fixture's state: optional attributes removed, status OK, then
        // the case's family and extra attributes.
        controller_->removeAttribute(ATTR_NAME_OFA_STATUS);
        controller_->removeAttribute(ATTR_NAME_FIRMWARE_VERSION);
        controller_->removeAttribute(ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED);
        SetAttribute(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK);
        SetAttribute(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, c.family);
        for (const auto& a : c.attributes) SetAttribute(a.first, a.second);
        // The NVRAM map's keys are the devices present, each given 1024 zero bytes; an empty list
        // leaves none for the probe to find.
        Nvram().nvram.clear();
        for (uint8_t id : c.ids) Nvram().nvram[id] = std::vector<uint8_t>(1024, 0);

        const auto write = Offer<WriteFlashNVRAM>();
        // The write is available exactly when the case gives no reason.
        EXPECT_EQ(write.first.isAvailable(), c.writeReason == nullptr) << c.what;
        if (c.writeReason != nullptr) {
            EXPECT_EQ(write.first.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.writeReason) << c.what;
        }
        EXPECT_EQ(write.second, c.writeIds) << c.what;
        const auto read = Offer<ReadNVRAM>();
        // The read is judged the same way, against its own reason and id list.
        EXPECT_EQ(read.first.isAvailable(), c.readReason == nullptr) << c.what;
        if (c.readReason != nullptr) {
            EXPECT_EQ(read.first.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.readReason) << c.what;
        }
        EXPECT_EQ(read.second, c.readIds) << c.what;
    }
}

} // namespace
