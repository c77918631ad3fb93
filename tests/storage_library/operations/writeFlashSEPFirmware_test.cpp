// The SEP firmware flash against the built-in machine's enclosure processor
// behind its array controller: the single-SEP road with and without the
// restart, the controller form's selection and its refusals, the ordering of
// the selection, the reset rule and the operation's filter, all on the
// virtual clock.
#include "storage_library/operations/writeFlashSEPFirmware.h"

#include "fixtures/sameModelSeps.h"
#include "fixtures/scopedSandbox.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/common/outputStream.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/sep.h"
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Operations::FlashProductInfo;
using Operations::WriteFlashSEPFirmware;
// Each argument is a name and a string value, added in order to the operation by Perform.
typedef std::vector<std::pair<std::string, std::string>> Arguments;

// The SEP's product id, padded with spaces to sixteen characters; the selection and description
// tests compare it exactly, padding included.
const char* const kSepProduct = "VSEP12 SEP      ";

// One WRITE BUFFER the SEP received: mode and length.
struct Download {
    // Taken from the low five bits of the command's second byte, so 0x0E marks the segmented
    // download and 0x0F the zero-length activation these tests expect.
    uint8_t mode;
    // The length recorded by the simulated device for the command, not a field parsed from its
    // bytes.
    uint32_t length;
    bool operator==(const Download& other) const { return mode == other.mode && length == other.length; }
};

// Lets gtest print a Download when an EXPECT_EQ on two vectors of them fails.
std::ostream& operator<<(std::ostream& out, const Download& d)
{
    return out << "{mode " << unsigned(d.mode) << ", " << d.length << " B}";
}

class SEPFlash : public ::testing::Test {
protected:
    // The members sandbox_, clock_ and root_ are built before this body runs, so the simulated
    // machine already exists when the adapter iterator and device discovery read it.
    SEPFlash()
    {
        StorageAdapterIterator iterator;
        // The first array controller address in the sandbox machine; the fixture assumes there is
        // at least one.
        const std::string address = *iterator.arrayControllers.begin();
        controller_ = Core::DevicePtr(new Schema::ArrayController(address, 0, 0, 0, "PCI-94"));
        root_->AddDevice(controller_);
        // An OK status and the PEZRA family are the baseline the filter test later overrides case
        // by case.
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK));
        controller_->setAttribute(
            Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA));
        Core::SysMod::DeviceTypeAddressMap devices;
        Core::SysMod::DiscoverUnmaskedPhysicalDevices(address, devices);
        // The SEP object takes the first address that discovery files under key 6; its product id
        // and a running revision of 2.10 are set below, matching the simulated SEP.
        sep_ = Core::DevicePtr(new Schema::SEP(*devices.find(6)->second.begin(), 0, ""));
        controller_->AddDevice(sep_);
        sep_->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, kSepProduct));
        sep_->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, "2.10"));
    }
    // Tests attach trace streams such as the flash trace; removing them here keeps one test's
    // capture from receiving another's output.
    ~SEPFlash() override { Common::Trace::removeStreams(); }

    // Both helpers look up the simulated devices by their names in the current machine, so they
    // see what the hardware model received, not what the library reports.
    static sim::storage::DeviceModel& Sep() { return *sim::Machine::Current().Storage().Find("ctrl0.sep0"); }
    static sim::storage::DeviceModel& Controller() { return *sim::Machine::Current().Storage().Find("ctrl0"); }

    // Tests take the command count as a mark before acting and pass it here, so only commands sent
    // by that action are counted; any command whose first byte is 0x3B is treated as a download.
    static std::vector<Download> DownloadsSince(size_t mark)
    {
        std::vector<Download> downloads;
        const auto commands = Sep().Commands();
        for (size_t i = mark; i < commands.size(); ++i) {
            const auto& bytes = commands[i].bytes;
            if (!bytes.empty() && bytes[0] == 0x3B) {
                downloads.push_back({static_cast<uint8_t>(bytes[1] & 0x1F), commands[i].length});
            }
        }
        return downloads;
    }
    // The background-activity opcodes the controller received since the mark.
    static std::vector<uint8_t> PausesSince(size_t mark)
    {
        std::vector<uint8_t> opcodes;
        const auto commands = Controller().Commands();
        for (size_t i = mark; i < commands.size(); ++i) {
            const auto& bytes = commands[i].bytes;
            // A command counts only if it is at least ten bytes long, starts with 0x26 or 0x27,
            // and carries 0x98 or 0x99 at byte six; the tests expect 0x98 before 0x99 around every
            // download, and neither on a refusal.
            if (bytes.size() >= 10 && (bytes[0] == 0x26 || bytes[0] == 0x27) && (bytes[6] == 0x98 || bytes[6] == 0x99)) {
                opcodes.push_back(bytes[6]);
            }
        }
        return opcodes;
    }

    // Each call builds a fresh operation, so no argument from one call carries into the next.
    Core::OperationReturn Perform(const Core::DevicePtr& device, const Arguments& arguments)
    {
        Common::shared_ptr<Core::DeviceOperation> operation(new WriteFlashSEPFirmware());
        for (const auto& argument : arguments) {
            operation->addArgument(argument.first, Core::AttributeValue(argument.second));
        }
        return device->Perform(operation);
    }
    // The buffer is handed over as its address written in decimal plus its size, so the vector
    // must stay alive and unchanged until Perform returns.
    Arguments Buffer(const std::vector<uint8_t>& image) const
    {
        return {{ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<uintptr_t>(image.data()))},
                {ATTR_NAME_BUFFER_SIZE, std::to_string(image.size())}};
    }
    // Builds the expected download list: one mode 0x0E command per 4096-byte chunk, the last one
    // shorter, e.g. 8292 bytes gives 4096, 4096 and 100.
    static std::vector<Download> Segments(size_t size)
    {
        std::vector<Download> segments;
        for (size_t offset = 0; offset < size; offset += 4096) {
            segments.push_back({0x0E, static_cast<uint32_t>(std::min<size_t>(4096, size - offset))});
        }
        return segments;
    }

    // The sandbox holds the simulated machine the fixture and every helper read, and the virtual
    // clock lets waits in the flash run without real time passing.
    vela_test::ScopedSandbox sandbox_{vela_test::SameModelSepsMachine()};
    platform::ScopedVirtualClock clock_;
    Core::DevicePtr root_{new Schema::ModRoot()};
    Core::DevicePtr controller_;
    Core::DevicePtr sep_;
};

TEST_F(SEPFlash, SingleSepWithoutResetStagesTheImageBetweenPauseAndResume)
{
    // Captures the flash trace so the test can check which steps were logged.
    auto trace = Common::shared_ptr<Common::OutputStreamToString>(new Common::OutputStreamToString());
    Common::Trace().addStream(Common::TRACE_FLASH, trace);
    // The payload spans two full segments plus 100 bytes, so the last download is short;
    // image.size() also counts whatever BuildImage adds around the payload.
    const auto image = sim::storage::BuildImage("VSEP12", "2.20", std::vector<uint8_t>(2 * 4096 + 100, 0x5A));
    const size_t sepMark = Sep().Commands().size();
    const size_t ctrlMark = Controller().Commands().size();
    Arguments arguments = Buffer(image);
    // With the reset turned off the image must be downloaded but not activated: no 0x0F command,
    // and the running revision stays 2.10.
    arguments.push_back({ATTR_NAME_RESET_SEP, ATTR_VALUE_RESET_SEP_FALSE});
    const Core::OperationReturn result = Perform(sep_, arguments);
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    EXPECT_EQ(DownloadsSince(sepMark), Segments(image.size()));
    EXPECT_EQ(PausesSince(ctrlMark), (std::vector<uint8_t>{0x98, 0x99}));
    EXPECT_EQ(Sep().FirmwareState().running, "2.10");
    // The new image is either staged or deferred; which one depends on the simulated SEP, so the
    // test accepts both.
    ASSERT_TRUE(Sep().FirmwareState().staged || Sep().FirmwareState().deferred);
    const std::string text = trace->text();
    EXPECT_NE(text.find("Flash started (Mode E)"), std::string::npos);
    // The trace shows the mode E start and no reset step.
    EXPECT_EQ(text.find("Resetting SEP"), std::string::npos);
}

TEST_F(SEPFlash, SingleSepWithResetActivatesTheImage)
{
    // No RESET_SEP argument is given, so this case checks the default, which resets and activates
    // the image.
    const auto image = sim::storage::BuildImage("VSEP12", "2.20", std::vector<uint8_t>(4096, 0x11));
    const size_t sepMark = Sep().Commands().size();
    const Core::OperationReturn result = Perform(sep_, Buffer(image));
    std::vector<Download> expected = Segments(image.size());
    // After the segments, a zero-length mode 0x0F command follows, and the SEP then runs 2.20.
    expected.push_back({0x0F, 0});
    EXPECT_EQ(DownloadsSince(sepMark), expected);
    EXPECT_EQ(Sep().FirmwareState().running, "2.20");
    // Found again at once, or reported as lost: never a silent success.
    if (result.isSuccess()) {
        // On success the returned unique id must match the SEP object's, which means the SEP was
        // found again after the reset.
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_UNIQUE_ID), sep_->getAttributeString(ATTR_NAME_UNIQUE_ID));
    } else {
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON),
                  ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_RECOVERED);
    }
}

TEST_F(SEPFlash, FailedDownloadStillResumesTheController)
{
    // An image naming another product is refused by the SEP.
    const auto image = sim::storage::BuildImage("OTHER", "2.20", std::vector<uint8_t>(4096, 0x11));
    // The mark is taken before the flash so the pause and resume from this run are the only ones
    // counted.
    const size_t ctrlMark = Controller().Commands().size();
    Arguments arguments = Buffer(image);
    arguments.push_back({ATTR_NAME_RESET_SEP, ATTR_VALUE_RESET_SEP_FALSE});
    const Core::OperationReturn result = Perform(sep_, arguments);
    EXPECT_FALSE(result.isSuccess());
    // Even though the SEP refuses the image, the controller still receives the resume after the
    // pause, and the running firmware is left at 2.10.
    EXPECT_EQ(PausesSince(ctrlMark), (std::vector<uint8_t>{0x98, 0x99}));
    EXPECT_EQ(Sep().FirmwareState().running, "2.10");
}

TEST_F(SEPFlash, RefusalsBeforeAnyCommand)
{
    // A 100-byte buffer whose real address is used where a case needs a valid one.
    const std::vector<uint8_t> image(100, 1);
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(image.data()));
    struct Case {
        const char* name;
        bool onController;
        Arguments arguments;
        const char* status;
        // Each result reports either the offending argument's name or a failure reason; the check
        // below reads the argument name when present and the reason otherwise.
        const char* detail; // argument name or failure reason
    };
    // The size 4294967396 is 2^32 + 100, one past what 32 bits hold; an id combined with a product
    // is refused as a combination, and a product no SEP has ends as not flashed.
    const Case cases[] = {
        {"sep: address only", false, {{ATTR_NAME_BUFFER_ADDRESS, address}}, ATTR_VALUE_STATUS_ARGUMENT_MISSING,
         ATTR_NAME_FIRMWARE_FILE_NAME},
        {"sep: size 0", false, {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "0"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"sep: size beyond 32 bits", false,
         {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "4294967396"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE},
        {"sep: address 0", false, {{ATTR_NAME_BUFFER_ADDRESS, "0"}, {ATTR_NAME_BUFFER_SIZE, "100"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_ADDRESS},
        {"controller: no selection", true, {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "100"}},
         ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_UNIQUE_ID},
        {"controller: product and id", true,
         {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "100"}, {ATTR_NAME_PRODUCT_ID, kSepProduct},
          {ATTR_NAME_UNIQUE_ID, "x"}},
         ATTR_VALUE_STATUS_FAILURE, ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_ARGUMENT_COMBINATION},
        {"controller: unknown id", true,
         {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "100"}, {ATTR_NAME_UNIQUE_ID, "no such"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_UNIQUE_ID},
        {"controller: product nobody has", true,
         {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "100"}, {ATTR_NAME_PRODUCT_ID, "VEN90 JBOD      "}},
         ATTR_VALUE_STATUS_FAILED, ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_FLASHED},
    };
    for (const Case& c : cases) {
        const size_t sepMark = Sep().Commands().size();
        const size_t ctrlMark = Controller().Commands().size();
        // onController picks the controller form, which selects SEPs by product or unique id, over
        // the form sent straight to the SEP.
        const Core::OperationReturn result = Perform(c.onController ? controller_ : sep_, c.arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.name;
        const std::string detail = result.hasAttribute(ATTR_NAME_ARGUMENT_NAME)
                                       ? result.getAttributeString(ATTR_NAME_ARGUMENT_NAME)
                                       : result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON);
        EXPECT_EQ(detail, c.detail) << c.name;
        // Every refusal must come before any command: no download reaches the SEP and no pause
        // reaches the controller.
        EXPECT_TRUE(DownloadsSince(sepMark).empty()) << c.name;
        EXPECT_TRUE(PausesSince(ctrlMark).empty()) << c.name;
    }
}

TEST_F(SEPFlash, SepBelowItsMinimumIsNotFlashedAndThatIsAFailure)
{
    // The revision is lowered only on the library's SEP object; the operation checks that value
    // against the product's minimum and refuses before sending any download.
    sep_->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, "0.01"));
    const auto image = sim::storage::BuildImage("VSEP12", "2.20", std::vector<uint8_t>(4096, 0x11));
    const size_t sepMark = Sep().Commands().size();
    const Core::OperationReturn result = Perform(sep_, Buffer(image));
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILED);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON),
              ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_FLASHED);
    EXPECT_TRUE(DownloadsSince(sepMark).empty());
}

TEST_F(SEPFlash, ControllerFormSerialAndParallelFlashTheSelectedSep)
{
    // Both flash types run against one selected SEP, and each pass takes fresh marks so it counts
    // only its own commands.
    for (const char* type : {ATTR_VALUE_FLASH_TYPE_SERIAL, ATTR_VALUE_FLASH_TYPE_PARALLEL}) {
        // 4096 + 10 bytes of payload, so at least two segments.
        const auto image = sim::storage::BuildImage("VSEP12", "2.30", std::vector<uint8_t>(4096 + 10, 0x22));
        const size_t sepMark = Sep().Commands().size();
        const size_t ctrlMark = Controller().Commands().size();
        Arguments arguments = Buffer(image);
        arguments.push_back({ATTR_NAME_PRODUCT_ID, kSepProduct});
        arguments.push_back({ATTR_NAME_FLASH_TYPE, type});
        arguments.push_back({ATTR_NAME_RESET_SEP, ATTR_VALUE_RESET_SEP_FALSE});
        const Core::OperationReturn result = Perform(controller_, arguments);
        EXPECT_TRUE(result.isSuccess()) << type << ": " << result.getAttributeString(ATTR_NAME_STATUS);
        // A fully successful controller-form flash carries no per-SEP return list.
        EXPECT_FALSE(result.hasAttribute(ATTR_NAME_OPERATION_RETURN_LIST)) << type;
        EXPECT_EQ(DownloadsSince(sepMark), Segments(image.size())) << type;
        EXPECT_EQ(PausesSince(ctrlMark), (std::vector<uint8_t>{0x98, 0x99})) << type;
    }
}

TEST_F(SEPFlash, ControllerFormListsTheFailedWorker)
{
    const auto image = sim::storage::BuildImage("OTHER", "2.30", std::vector<uint8_t>(4096, 0x22));
    Arguments arguments = Buffer(image);
    // This time the SEP is chosen by its unique id rather than by product.
    arguments.push_back({ATTR_NAME_UNIQUE_ID, sep_->getAttributeString(ATTR_NAME_UNIQUE_ID)});
    arguments.push_back({ATTR_NAME_RESET_SEP, ATTR_VALUE_RESET_SEP_FALSE});
    const size_t ctrlMark = Controller().Commands().size();
    const Core::OperationReturn result = Perform(controller_, arguments);
    // The one failed SEP comes back as a return-list status, with one entry carrying that SEP's
    // unique id.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OPERATION_RETURN_LIST);
    const Core::OperationReturnList listed = result.getAttribute(ATTR_NAME_OPERATION_RETURN_LIST).toOperationReturnList();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.begin()->getAttributeString(ATTR_NAME_UNIQUE_ID), sep_->getAttributeString(ATTR_NAME_UNIQUE_ID));
    // The controller is paused and resumed even when the single worker fails.
    EXPECT_EQ(PausesSince(ctrlMark), (std::vector<uint8_t>{0x98, 0x99}));
}

// Builds a detached SEP whose transport address holds only the device index; its box is 10 -
// index, so index 0 has box 10 and index 2 has box 8.
Core::DevicePtr NumberedSep(unsigned index, const char* attribute, const char* value)
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_DEVICE_INDEX] = std::to_string(index);
    Core::DevicePtr sep(new Schema::SEP(Core::SysMod::FormatTransportAddress(fields), 0, ""));
    // A null attribute leaves the SEP without the sort key, which is how a case models a missing
    // active box.
    if (attribute != nullptr) {
        sep->setAttribute(Core::AttributePair(attribute, value));
    }
    sep->setAttribute(Core::AttributePair(ATTR_NAME_BOX, std::to_string(10 - index)));
    return sep;
}

// Exercises orderSelection alone, on SEPs that are not attached to any controller.
TEST(SEPFlashOrder, SelectionIsOrderedByTheProductsRule)
{
    struct Case {
        const char* name;
        const char* key;
        const char* attribute;
        std::vector<const char*> values;
        std::vector<unsigned> order; // device indexes in flashing order
    };
    // Active box descending turns 1, 3, 2 into indexes 1, 2, 0; device number ascending turns 3,
    // 1, 2 into 1, 2, 0; equal numbers 2, 2, 1 give 2, 0, 1, so ties keep their insertion order;
    // with one active box missing, the boxes 10, 9, 8 decide, giving 0, 1, 2.
    const Case cases[] = {
        {"active box descending", kSepProduct, ATTR_NAME_ACTIVE_PATH_BOX, {"1", "3", "2"}, {1, 2, 0}},
        {"device number ascending", "VBL4 BLADEBP    ", ATTR_NAME_DEVICE_NUMBER, {"3", "1", "2"}, {1, 2, 0}},
        // One SEP without an active box: the box decides (10 - index).
        {"box when an active box is missing", kSepProduct, nullptr, {"5", nullptr, "7"}, {0, 1, 2}},
        {"equal values keep their order", "VBL4 BLADEBP    ", ATTR_NAME_DEVICE_NUMBER, {"2", "2", "1"}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        WriteFlashSEPFirmware::SEPList selection;
        for (unsigned i = 0; i < c.values.size(); ++i) {
            // A case with a null attribute still gives the SEPs that have a value an active box;
            // only a null value leaves one out.
            const char* attribute = c.attribute != nullptr ? c.attribute : ATTR_NAME_ACTIVE_PATH_BOX;
            selection.push_back(NumberedSep(i, c.values[i] != nullptr ? attribute : nullptr, c.values[i]));
        }
        WriteFlashSEPFirmware::orderSelection(selection, c.key);
        std::vector<unsigned> order;
        for (const auto& sep : selection) {
            // The order is read back by device index, which NumberedSep stored in each address.
            order.push_back(Schema::GetSepDeviceIndex(static_cast<Schema::SEP&>(*sep)));
        }
        EXPECT_EQ(order, c.order) << c.name;
    }
}

// The argument classes of a description and the values each offers.
std::map<std::string, std::vector<std::string>> Describe(const Common::shared_ptr<Core::Capability>& root)
{
    // Keyed by argument name; operator[] merges two classes of the same name into one list, and
    // later lookups with [] create empty entries, so tests use count() to check that a class is
    // absent.
    std::map<std::string, std::vector<std::string>> classes;
    for (auto c = root->instancesBegin(); c != root->instancesEnd(); ++c) {
        std::vector<std::string>& values = classes[(*c)->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME)];
        for (auto i = (*c)->instancesBegin(); i != (*c)->instancesEnd(); ++i) {
            values.push_back((*i)->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE));
        }
    }
    return classes;
}

TEST_F(SEPFlash, DescriptionOffersProductsWhoseSepsAreAllFlashable)
{
    WriteFlashSEPFirmware operation;
    const std::string id = sep_->getAttributeString(ATTR_NAME_UNIQUE_ID);
    // On the controller the description lists the flashable products, here the SEP's product and
    // UNKNOWN, the unique ids, the file name and the flash type.
    auto classes = Describe(operation.capabilityImpl(controller_));
    EXPECT_EQ(classes[ATTR_NAME_PRODUCT_ID], (std::vector<std::string>{kSepProduct, "UNKNOWN"}));
    EXPECT_EQ(classes[ATTR_NAME_UNIQUE_ID], std::vector<std::string>{id});
    EXPECT_EQ(classes.count(ATTR_NAME_FIRMWARE_FILE_NAME), 1u);
    EXPECT_EQ(classes.count(ATTR_NAME_FLASH_TYPE), 1u);

    // A second SEP of the product below its minimum: the product is no
    // longer offered, the flashable SEP still is.
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_DEVICE_INDEX] = "77";
    fields[Core::SysMod::TA_OWN_ID] = "old";
    // Gives the second SEP its own device index and own id, so its unique id differs from the
    // fixture SEP's.
    Core::DevicePtr old(new Schema::SEP(Core::SysMod::FormatTransportAddress(fields), 0, ""));
    controller_->AddDevice(old);
    old->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, kSepProduct));
    old->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, "0.01"));
    classes = Describe(operation.capabilityImpl(controller_));
    // A single SEP below its minimum removes the whole product class, not just that product, while
    // the flashable SEP's id is still offered.
    EXPECT_EQ(classes.count(ATTR_NAME_PRODUCT_ID), 0u);
    EXPECT_EQ(classes[ATTR_NAME_UNIQUE_ID], std::vector<std::string>{id});

    // A SEP of a product that is not flashed in batches: only the file.
    classes = Describe(operation.capabilityImpl(sep_));
    // Described on the SEP itself with the VSEP12 product, only the file name class appears.
    EXPECT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes.count(ATTR_NAME_FIRMWARE_FILE_NAME), 1u);
    // Switching to the switch product makes the SEP-level description also offer the reset choice,
    // true before false, and the hotplug option.
    sep_->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, "VSW6 SASSWITCH  "));
    classes = Describe(operation.capabilityImpl(sep_));
    EXPECT_EQ(classes[ATTR_NAME_RESET_SEP],
              (std::vector<std::string>{ATTR_VALUE_RESET_SEP_TRUE, ATTR_VALUE_RESET_SEP_FALSE}));
    EXPECT_EQ(classes.count(ATTR_NAME_DISABLE_HOTPLUG_EVENTS), 1u);
}

// batches splits a worker count into groups of at most the given size, and the last group takes
// the remainder; a limit of 0 means one batch for all, and zero workers give no batch.
TEST(SEPFlashBatches, ParallelWorkersRunInFixedBatches)
{
    typedef std::vector<std::size_t> Sizes;
    EXPECT_EQ(WriteFlashSEPFirmware::batches(20, 8), (Sizes{8, 8, 4}));
    EXPECT_EQ(WriteFlashSEPFirmware::batches(20, 0), (Sizes{20}));
    EXPECT_EQ(WriteFlashSEPFirmware::batches(16, 8), (Sizes{8, 8}));
    EXPECT_EQ(WriteFlashSEPFirmware::batches(3, 1), (Sizes{1, 1, 1}));
    EXPECT_EQ(WriteFlashSEPFirmware::batches(0, 8), Sizes{});
}

// SEPs that answer nothing: each download fails, and the controller form
// lists every failure in the order the SEPs were flashed.
TEST_F(SEPFlash, ParallelBatchesListEveryFailedSepInFlashingOrder)
{
    // Twenty SEPs with node paths that the simulated machine does not have, so every download
    // fails; boxes run 1 to 20 in the order they are added.
    std::vector<std::string> ids;
    for (unsigned i = 0; i < 20; ++i) {
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_DEVICE_INDEX] = std::to_string(100 + i);
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\NoSuchNode" + std::to_string(i);
        fields[Core::SysMod::TA_OWN_ID] = "SEP" + std::to_string(i);
        Core::DevicePtr sep(new Schema::SEP(Core::SysMod::FormatTransportAddress(fields), 0, ""));
        controller_->AddDevice(sep);
        sep->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, "VSW6 SASSWITCH  "));
        sep->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, "1.0"));
        sep->setAttribute(Core::AttributePair(ATTR_NAME_BOX, std::to_string(i + 1)));
        ids.push_back(sep->getAttributeString(ATTR_NAME_UNIQUE_ID));
    }
    const auto image = sim::storage::BuildImage("VSW6", "1.10", std::vector<uint8_t>(100, 0x22));
    // The limit 8 gives batches of 8, 8 and 4, and 0 gives one batch of twenty; the listed order
    // must be the same either way.
    for (const char* batch : {"8", "0"}) {
        Arguments arguments = Buffer(image);
        arguments.push_back({ATTR_NAME_PRODUCT_ID, "VSW6 SASSWITCH  "});
        arguments.push_back({ATTR_NAME_FLASH_TYPE, ATTR_VALUE_FLASH_TYPE_PARALLEL});
        arguments.push_back({ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE, batch});
        const Core::OperationReturn result = Perform(controller_, arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OPERATION_RETURN_LIST) << batch;
        const Core::OperationReturnList listed =
            result.getAttribute(ATTR_NAME_OPERATION_RETURN_LIST).toOperationReturnList();
        std::vector<std::string> order;
        for (auto it = listed.begin(); it != listed.end(); ++it) {
            order.push_back(it->getAttributeString(ATTR_NAME_UNIQUE_ID));
        }
        // Boxes descending: the last SEP added goes first.
        EXPECT_EQ(order, std::vector<std::string>(ids.rbegin(), ids.rend())) << batch;
    }
}

TEST(SEPFlashReset, RestartFollowsTheModeAndTheResult)
{
    // Builds a bare result that carries only a status.
    auto withStatus = [](const char* status) { return Core::OperationReturn(status); };
    Core::OperationReturnList flashErrors;
    flashErrors.push_back(withStatus(ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR));
    Core::OperationReturn listedErrors(ATTR_VALUE_STATUS_OPERATION_RETURN_LIST);
    listedErrors.setAttribute(Core::AttributePair(ATTR_NAME_OPERATION_RETURN_LIST, Core::AttributeValue(flashErrors)));
    // A list holding a flash error and one other failure; mixed copies flashErrors first, then
    // adds the second entry.
    Core::OperationReturnList mixed = flashErrors;
    mixed.push_back(withStatus(ATTR_VALUE_STATUS_FAILURE));
    Core::OperationReturn listedMixed(ATTR_VALUE_STATUS_OPERATION_RETURN_LIST);
    listedMixed.setAttribute(Core::AttributePair(ATTR_NAME_OPERATION_RETURN_LIST, Core::AttributeValue(mixed)));

    // ef and efOnError differ only in the fourth field; the cases below show that field deciding
    // whether a flash error still leads to a reset.
    const FlashProductInfo ef{0xEF, 0, 135000, 0, 255};
    const FlashProductInfo efOnError{0xEF, 0, 135000, 1, 255};
    const FlashProductInfo modeE{0x0E, 4096, 0, 1, 255};
    struct Case {
        const char* name;
        FlashProductInfo info;
        Core::OperationReturn result;
        bool reset;
    };
    // Mode 0x0E never resets, even after success; a list resets only when every entry is a flash
    // error, and any other failure, alone or in a list, stops the reset.
    const Case cases[] = {
        {"success", ef, withStatus(ATTR_VALUE_STATUS_SUCCESS), true},
        {"mode E never", modeE, withStatus(ATTR_VALUE_STATUS_SUCCESS), false},
        {"flash error without the product's consent", ef, withStatus(ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR), false},
        {"flash error with it", efOnError, withStatus(ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR), true},
        {"other failure", efOnError, withStatus(ATTR_VALUE_STATUS_FAILURE), false},
        {"list of flash errors", efOnError, listedErrors, true},
        {"list with another failure", efOnError, listedMixed, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WriteFlashSEPFirmware::shouldResetAfterFlash(c.info, c.result), c.reset) << c.name;
    }
}

TEST_F(SEPFlash, FilterFollowsTheControllerFirmwareGateAndTheSepProduct)
{
    struct Case {
        const char* name;
        const char* family;
        const char* version;
        const char* revision;
        bool available;
        const char* reason;
    };
    // KARDOMELT firmware 0.01 is refused and 0.02 allowed, TROSKEL passes at any version, and a
    // SEP revision of 0.01 is refused as below its minimum.
    const Case cases[] = {
        {"kardomelt 0.01", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, "0.01", "2.10", false,
         ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE},
        {"kardomelt 0.02", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, "0.02", "2.10", true, ""},
        {"troskel any", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, "0", "2.10", true, ""},
        {"sep below minimum", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, "9", "0.01", false,
         ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION},
    };
    for (const Case& c : cases) {
        // Family, version and revision are set on the shared objects in each pass, so each case
        // replaces the last one's values.
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, c.family));
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_VERSION, c.version));
        sep_->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, c.revision));
        // A new filter is built for each case and judges only the SEP passed in, reading its
        // controller's attributes.
        Operations::WriteFlashSEPFirmwareFilter filter;
        const Core::FilterReturn verdict = filter.filter(sep_);
        EXPECT_EQ(verdict.isAvailable(), c.available) << c.name;
        // An available verdict reports an empty reason.
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason) << c.name;
    }
    // A controller status other than OK gives the controller-status reason, whatever the other
    // attributes are.
    controller_->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_FAILED"));
    Operations::WriteFlashSEPFirmwareFilter filter;
    EXPECT_EQ(filter.filter(sep_).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
              ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK);
}

} // namespace
