// The write-cache module and drive-carrier flashes against the built-in
// machine's array controller: the flash command as the controller received
// it, the module's and carriers' firmware afterwards, refused images, the
// refusals before any command and the two filters.
#include "storage_library/operations/writeFlashDriveVelaCarrier.h"
#include "storage_library/operations/writeFlashFBWC.h"

#include "fixtures/scopedSandbox.h"
#include "fixtures/simulatedController.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"
#include "sim/storage/firmware_image.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/physicalDrive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Operations::WriteFlashDriveVelaCarrier;
using Operations::WriteFlashFBWC;
using sim::storage::BuildImage;
using Arguments = std::vector<std::pair<std::string, std::string>>;

// Fixture that hangs one physical drive under the simulated controller and sets the attributes
// both flash filters check. Each test starts with the module flash and the carrier flash both
// offered, then changes attributes from there.
class ModuleFlash : public ::testing::Test {
protected:
    ModuleFlash()
    {
        // The drive number 4 given here is the value the carrier flash puts in byte 2 of its
        // command, as the first test checks.
        drive_ = Core::DevicePtr(new Schema::PhysicalDrive("drive", 4, 0));
        controller_->AddDevice(drive_);
        // Status OK, the MOKRIV family and a supported, installed cache module are the controller
        // attributes the Filters test varies one at a time. That test's loop sets exactly these
        // again after each case.
        Set(controller_, ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK);
        Set(controller_, ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV);
        Set(controller_, ATTR_NAME_MOKRIV_CACHE_SUPPORTED, ATTR_VALUE_MOKRIV_CACHE_SUPPORTED_TRUE);
        Set(controller_, ATTR_NAME_MOKRIV_CACHE_INSTALLED, ATTR_VALUE_MOKRIV_CACHE_INSTALLED_TRUE);
        // The carrier filter asks for this OK value. With it absent or set to anything else, the
        // carrier flash reports the authentication reason instead.
        Set(drive_, ATTR_NAME_CARRIER_AUTHENTICATION_STATUS, ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK);
    }

    static void Set(const Core::DevicePtr& device, const char* name, const std::string& value)
    {
        device->setAttribute(Core::AttributePair(name, value));
    }
    static sim::storage::ControllerModel& Model() { return vela_test::SimulatedController::Model(); }
    // Mark is the current length of the controller model's command log. Take it right before the
    // operation under test so that Flashes skips commands sent earlier.
    static size_t Mark() { return vela_test::SimulatedController::Mark(); }
    // CDBs of the flash commands (6Ch) since the mark, with their data lengths.
    static std::vector<std::pair<std::vector<uint8_t>, uint32_t>> Flashes(size_t mark)
    {
        std::vector<std::pair<std::vector<uint8_t>, uint32_t>> out;
        const auto commands = Model().Commands();
        for (size_t i = mark; i < commands.size(); ++i) {
            const auto& b = commands[i].bytes;
            // A command counts only if it is at least 10 bytes long, starts with 0x27 and has the
            // flash code at index 6. The first 10 bytes are kept, so comparisons see the CDB
            // alone, paired with the data length the controller got.
            if (b.size() >= 10 && b[0] == 0x27 && b[6] == 0x6C) {
                out.push_back({std::vector<uint8_t>(b.begin(), b.begin() + 10), commands[i].length});
            }
        }
        return out;
    }

    static Arguments Image(const std::vector<uint8_t>& image)
    {
        // The image is passed as its address in decimal text plus its byte count. The vector must
        // stay alive until Perform returns.
        return {{ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<uintptr_t>(image.data()))},
                {ATTR_NAME_BUFFER_SIZE, std::to_string(image.size())}};
    }

    template <class Operation>
    static Core::OperationReturn Perform(const Core::DevicePtr& device, const Arguments& arguments)
    {
        // A fresh operation of the given type is built for every call and gets the arguments in
        // list order. The device's Perform runs it and returns the status and detail attributes
        // the tests read.
        Common::shared_ptr<Core::DeviceOperation> operation(new Operation());
        for (const auto& a : arguments) operation->addArgument(a.first, Core::AttributeValue(a.second));
        return device->Perform(operation);
    }

    // Declaration order matters here. The sandbox and virtual clock come before the simulated
    // controller, and root_ and controller_ are references bound to members of simulated_, so they
    // must be declared after it.
    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
    vela_test::SimulatedController simulated_;
    Core::DevicePtr& root_ = simulated_.root;
    Core::DevicePtr& controller_ = simulated_.controller;
    Core::DevicePtr drive_;
};

TEST_F(ModuleFlash, ImagesReachTheModuleAndTheCarrierAndShowAtOnce)
{
    // The image is 700 payload bytes plus the frame BuildImage adds. The total has to fit the two
    // length bytes of the command.
    const auto module = BuildImage(sim::storage::kCacheModuleImageProduct, "2.10", std::vector<uint8_t>(700, 0x5A));
    size_t mark = Mark();
    Core::OperationReturn result = Perform<WriteFlashFBWC>(controller_, Image(module));
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    // The length goes big-endian into CDB bytes 7 and 8. A 764-byte image, for instance, would
    // give 0x02 and 0xFC.
    const uint8_t high = static_cast<uint8_t>(module.size() >> 8);
    const uint8_t low = static_cast<uint8_t>(module.size());
    using Flash = std::pair<std::vector<uint8_t>, uint32_t>;
    // Exactly one flash command is expected, so the module image goes whole. Bytes 1 to 5 and 9
    // are zero and the data length equals the image size.
    EXPECT_EQ(Flashes(mark),
              (std::vector<Flash>{{{0x27, 0, 0, 0, 0, 0, 0x6C, high, low, 0}, static_cast<uint32_t>(module.size())}}));
    // The new version shows in the model right after the command, with no reset in between.
    EXPECT_EQ(Model().NvramState().cacheModule, std::string("2.10"));

    const auto carrier = BuildImage(sim::storage::kCarrierImageProduct, "3.05", std::vector<uint8_t>(300, 0x11));
    mark = Mark();
    result = Perform<WriteFlashDriveVelaCarrier>(drive_, Image(carrier));
    EXPECT_TRUE(result.isSuccess()) << result.getAttributeString(ATTR_NAME_STATUS);
    // The carrier image uses the same byte split. Byte 2 holds drive number 4 and byte 3 is 1,
    // where the module command had zeros.
    const uint8_t chigh = static_cast<uint8_t>(carrier.size() >> 8);
    const uint8_t clow = static_cast<uint8_t>(carrier.size());
    EXPECT_EQ(Flashes(mark), (std::vector<Flash>{{{0x27, 0, 4, 1, 0, 0, 0x6C, chigh, clow, 0},
                                                  static_cast<uint32_t>(carrier.size())}}));
    EXPECT_EQ(Model().NvramState().CarrierFirmware(4), "3.05");
    // Only drive 4's carrier changes. Carrier 0 keeps the model's starting "1.00".
    EXPECT_EQ(Model().NvramState().CarrierFirmware(0), "1.00");

    // Drive 300: low byte in the target's top byte, high byte apart. The
    // controller has no such drive and refuses.
    Set(drive_, ATTR_NAME_DEVICE_NUMBER, "300");
    // 300 is 0x012C, so 0x2C lands in byte 2 and 0x01 in byte 9, while byte 3 stays 1. The command
    // still goes out and only the controller refuses it.
    mark = Mark();
    result = Perform<WriteFlashDriveVelaCarrier>(drive_, Image(carrier));
    EXPECT_FALSE(result.isSuccess());
    const auto sent = Flashes(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first[2], 0x2C);
    EXPECT_EQ(sent[0].first[3], 0x01);
    EXPECT_EQ(sent[0].first[9], 0x01);
}

TEST_F(ModuleFlash, RefusedImagesLeaveTheRunningFirmware)
{
    // Flipping byte 60 corrupts a module image of otherwise valid shape, while foreign is a whole
    // image built for the carrier product. The controller refuses both with ASC 38, and the module
    // stays at its starting 1.00.
    auto corrupt = BuildImage(sim::storage::kCacheModuleImageProduct, "2.20", std::vector<uint8_t>(100, 1));
    corrupt[60] ^= 0xFF;
    const auto foreign = BuildImage(sim::storage::kCarrierImageProduct, "2.20", std::vector<uint8_t>(100, 1));
    // Looping over pointers lets one body check both images without copying them.
    for (const std::vector<uint8_t>* image : std::vector<const std::vector<uint8_t>*>{&corrupt, &foreign}) {
        const Core::OperationReturn result = Perform<WriteFlashFBWC>(controller_, Image(*image));
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_ASC), "38");
        EXPECT_EQ(Model().NvramState().cacheModule, std::string("1.00"));
    }
    const auto forModule = BuildImage(sim::storage::kCacheModuleImageProduct, "2.20", std::vector<uint8_t>(100, 1));
    // The reverse mix, a module image sent to a carrier, is refused as well, and drive 4's carrier
    // keeps 1.00.
    EXPECT_FALSE(Perform<WriteFlashDriveVelaCarrier>(drive_, Image(forModule)).isSuccess());
    EXPECT_EQ(Model().NvramState().CarrierFirmware(4), "1.00");

    // A controller that is gone when the image is sent (its I/O control fails
    // with ERROR_DEVICE_NOT_CONNECTED) keeps its module's firmware.
    const auto good = BuildImage(sim::storage::kCacheModuleImageProduct, "2.20", std::vector<uint8_t>(100, 1));
    // The fault is matched by device name and command code. Its failure surfaces as a low-level
    // status attribute rather than as sense data, and the module version is left untouched.
    sim::storage::Fault disconnected;
    disconnected.device = "ctrl0";
    disconnected.bmic = 0x6C;
    disconnected.error = 1167;
    sim::Machine::Current().Storage().Faults().Add(disconnected);
    const Core::OperationReturn gone = Perform<WriteFlashFBWC>(controller_, Image(good));
    EXPECT_FALSE(gone.isSuccess());
    EXPECT_TRUE(gone.hasAttribute(ATTR_NAME_LOW_LEVEL_STATUS));
    EXPECT_EQ(Model().NvramState().cacheModule, std::string("1.00"));
    // Clearing matters here. With the fault still in place, the refusal that follows would come
    // from the fault rather than from the missing module.
    sim::Machine::Current().Storage().Faults().Clear();

    // A controller without a module refuses the command.
    Model().NvramState().cacheModule.reset();
    // Once the optional version is emptied, the controller acts as having no module. The refused
    // flash must leave it empty.
    EXPECT_FALSE(Perform<WriteFlashFBWC>(controller_, Image(good)).isSuccess());
    EXPECT_FALSE(Model().NvramState().cacheModule);
}

TEST_F(ModuleFlash, RefusalsComeBeforeAnyCommand)
{
    // One small carrier image serves every case. Only the arguments and the drive number change
    // between cases.
    const auto image = BuildImage(sim::storage::kCarrierImageProduct, "4.00", std::vector<uint8_t>(10, 2));
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(image.data()));
    struct Case {
        const char* what;
        bool carrier;
        Arguments arguments;
        const char* status;
        const char* detail;  // the argument named, or the failure reason
        const char* deviceNumber;  // null: absent
    };
    // Every case expects a refusal before anything reaches the controller. A file name alone is
    // not accepted, so the size is reported missing. 70000 is above 65535, the most two length
    // bytes hold. 65536 is one past a 16-bit drive number and is reported like a missing one.
    const Case cases[] = {
        {"module: only a file name", false, {{ATTR_NAME_FIRMWARE_FILE_NAME, "C:\\fw.bin"}},
         ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_SIZE, "4"},
        {"module: size 0", false, {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "0"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE, "4"},
        {"module: address 0", false, {{ATTR_NAME_BUFFER_ADDRESS, "0"}, {ATTR_NAME_BUFFER_SIZE, "10"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_ADDRESS, "4"},
        {"carrier: negative size", true, {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "-1"}},
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE, "4"},
        {"carrier: size beyond the 16-bit count", true,
         {{ATTR_NAME_BUFFER_ADDRESS, address}, {ATTR_NAME_BUFFER_SIZE, "70000"}}, ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         ATTR_NAME_BUFFER_SIZE, "4"},
        {"carrier: no drive number", true, Image(image), ATTR_VALUE_STATUS_FAILED,
         ATTR_VALUE_OPERATION_FAILURE_REASON_NO_DEVICE_NUMBER, nullptr},
        {"carrier: drive number beyond 16 bits", true, Image(image), ATTR_VALUE_STATUS_FAILED,
         ATTR_VALUE_OPERATION_FAILURE_REASON_NO_DEVICE_NUMBER, "65536"},
    };
    // The drive number attribute persists across iterations, so each case sets or removes it
    // before running.
    for (const Case& c : cases) {
        if (c.deviceNumber != nullptr) {
            Set(drive_, ATTR_NAME_DEVICE_NUMBER, c.deviceNumber);
        } else {
            drive_->removeAttribute(ATTR_NAME_DEVICE_NUMBER);
        }
        const size_t mark = Mark();
        const Core::OperationReturn result = c.carrier ? Perform<WriteFlashDriveVelaCarrier>(drive_, c.arguments)
                                                       : Perform<WriteFlashFBWC>(controller_, c.arguments);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.what;
        // Argument refusals name the argument, while failures without one carry an operation
        // failure reason. One detail string covers both kinds.
        const std::string detail = result.hasAttribute(ATTR_NAME_ARGUMENT_NAME)
                                       ? result.getAttributeString(ATTR_NAME_ARGUMENT_NAME)
                                       : result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON);
        EXPECT_EQ(detail, c.detail) << c.what;
        // Nothing since the mark proves the check came before any flash command.
        EXPECT_TRUE(Flashes(mark).empty()) << c.what;
    }
    // After all the refusals, carrier 0 still has its starting firmware.
    EXPECT_EQ(Model().NvramState().CarrierFirmware(0), "1.00");
}

TEST_F(ModuleFlash, Filters)
{
    // Each case lists changes to the fixture's controller and drive attributes and the reason each
    // filter should give, where null means available.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> controller;  // value null: removed
        std::vector<std::pair<const char*, const char*>> drive;
        const char* moduleReason;  // null: available
        const char* carrierReason;
        const char* carrierComment;
    };
    const char* const familyComment = "The operation is only supported for FW families MOKRIV and ZORVA";
    const char* const authComment = "The carrier authentication status is not OK - pPhysicalDriveStatus->bDriveAuthenticati";
    const Case cases[] = {
        {"all good", {}, {}, nullptr, nullptr, nullptr},
        {"module not installed", {{ATTR_NAME_MOKRIV_CACHE_INSTALLED, ATTR_VALUE_MOKRIV_CACHE_INSTALLED_FALSE}}, {},
         ATTR_VALUE_UNAVAILABLE_REASON_WRITE_CACHE_NOT_INSTALLED, nullptr, nullptr},
        {"ZORVA without the support attribute",
         {{ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA},
          {ATTR_NAME_MOKRIV_CACHE_SUPPORTED, nullptr}},
         {}, ATTR_VALUE_UNAVAILABLE_REASON_WRITE_CACHE_NOT_SUPPORTED, nullptr, nullptr},
        {"other family", {{ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT}}, {},
         ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED, ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED,
         familyComment},
        {"controller status not OK: the carrier stays available", {{ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_FAILED"}}, {},
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK, nullptr, nullptr},
        {"online activation running", {{ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING}}, {},
         ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE, ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE, nullptr},
        {"carrier not applicable", {},
         {{ATTR_NAME_CARRIER_AUTHENTICATION_STATUS, ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK}},
         nullptr, ATTR_VALUE_UNAVAILABLE_REASON_CARRIER_AUTHENTICATION_STATUS_NOT_OK, authComment},
        {"carrier status absent", {}, {{ATTR_NAME_CARRIER_AUTHENTICATION_STATUS, nullptr}}, nullptr,
         ATTR_VALUE_UNAVAILABLE_REASON_CARRIER_AUTHENTICATION_STATUS_NOT_OK, authComment},
    };
    // Cases build on the fixture's state rather than on each other, because the end of the loop
    // restores it.
    for (const Case& c : cases) {
        for (const auto& a : c.controller) {
            if (a.second != nullptr) Set(controller_, a.first, a.second); else controller_->removeAttribute(a.first);
        }
        for (const auto& a : c.drive) {
            if (a.second != nullptr) Set(drive_, a.first, a.second); else drive_->removeAttribute(a.first);
        }
        // The filters are queried directly on fresh operation objects, without performing
        // anything.
        const Core::FilterReturn module = WriteFlashFBWC().getFilter()->filter(controller_);
        EXPECT_EQ(module.isAvailable(), c.moduleReason == nullptr) << c.what;
        // An available filter is expected to carry an empty reason string.
        EXPECT_EQ(module.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.moduleReason ? c.moduleReason : "")
            << c.what;
        const Core::FilterReturn carrier = WriteFlashDriveVelaCarrier().getFilter()->filter(drive_);
        EXPECT_EQ(carrier.isAvailable(), c.carrierReason == nullptr) << c.what;
        EXPECT_EQ(carrier.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.carrierReason ? c.carrierReason : "")
            << c.what;
        // The comment is checked only where a case gives one. Other cases leave it unchecked.
        if (c.carrierComment != nullptr) {
            EXPECT_EQ(carrier.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT), c.carrierComment) << c.what;
        }
        // Back to the fixture's attributes for the next case.
        for (const auto& a : c.controller) controller_->removeAttribute(a.first);
        for (const auto& a : c.drive) drive_->removeAttribute(a.first);
        // Together with the removals just before, this restores the fixture. Removing first drops
        // attributes the fixture never sets, such as the OFA status, and the sets bring back the
        // fixture's values.
        Set(controller_, ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK);
        Set(controller_, ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV);
        Set(controller_, ATTR_NAME_MOKRIV_CACHE_SUPPORTED, ATTR_VALUE_MOKRIV_CACHE_SUPPORTED_TRUE);
        Set(controller_, ATTR_NAME_MOKRIV_CACHE_INSTALLED, ATTR_VALUE_MOKRIV_CACHE_INSTALLED_TRUE);
        Set(drive_, ATTR_NAME_CARRIER_AUTHENTICATION_STATUS, ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK);
    }

    // A drive below a host bus adapter with no array controller: nothing can
    // carry its flash.
    Core::DevicePtr hba(new Schema::HostBusAdapter("hba"));
    // Added under the root beside the controller, so the drive hung below this adapter has no
    // array controller above it.
    root_->AddDevice(hba);
    Core::DevicePtr lone(new Schema::PhysicalDrive("lone", 1, 0));
    hba->AddDevice(lone);
    Set(lone, ATTR_NAME_CARRIER_AUTHENTICATION_STATUS, ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK);
    // The filter refuses the lone drive. Performing anyway fails with the no-array-controller
    // reason instead of sending a command.
    EXPECT_FALSE(WriteFlashDriveVelaCarrier().getFilter()->filter(lone).isAvailable());
    const auto image = BuildImage(sim::storage::kCarrierImageProduct, "4.00", std::vector<uint8_t>(10, 2));
    const Core::OperationReturn result = Perform<WriteFlashDriveVelaCarrier>(lone, Image(image));
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_OPERATION_FAILURE_REASON),
              ATTR_VALUE_OPERATION_FAILURE_REASON_NO_ARRAY_CONTROLLER);
}

} // namespace
