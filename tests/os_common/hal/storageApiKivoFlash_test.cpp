// The adapter's controller flash and boot-strap slots on a library tree
// whose array controller is the built-in machine's: the flash runs the
// library's controller firmware flash to the end, the boot-strap slots send
// the I2C diagnostic CDB. Every test starts from the library as it is at
// load and a fresh machine.
#include "fixtures/collectingSink.h"
#include "fixtures/scopedSandbox.h"
#include "os_common/hal/command/cdbInterface.h"
#include "os_common/hal/storageApiKivo.h"
#include "os_common/installer/libraryContext.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/controller_model.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/commands/scsiCommand.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/library.h"
#include "storage_library/core/testTree.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/sep.h"
#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using hal::StorageApiKivo;

namespace {

// Fixture: one array controller below the library root with one SEP below it, reached through the
// built-in simulated machine, with both log sinks published before the adapter exists.
class StorageApiKivoFlashTest : public ::testing::Test {
protected:
    StorageApiKivoFlashTest()
    {
        // Process and test-class state are cleared before the context is published, so each test
        // sees the library as it is at load.
        Core::resetProcessState();
        TestTree::resetTestClasses();
        VelaComponent::LibraryContext::Publish(&engineering, &setup, nullptr);
        // The adapter is made after Publish, so it finds the two sinks already in place.
        adapter.reset(new StorageApiKivo());
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
        fields[Core::SysMod::TA_PROTOCOL] = "0";
        // Node path, protocol and own id together form the transport address the controller is
        // built from; every command the tests count reaches the simulated controller through it.
        fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000000";
        controller.reset(new Schema::ArrayController(Core::SysMod::FormatTransportAddress(fields), 0, 0, 0, "PCI-94"));
        // An empty id finds the library's root device; the controller hangs directly below it.
        adapter->FindLibraryDevice("")->AddDevice(controller);
        sep.reset(new Schema::SEP("address", 0, "SEP"));
        controller->AddDevice(sep);
    }
    ~StorageApiKivoFlashTest() override
    {
        // The fixture drops its own device references before the adapter and the context go, then
        // resets process and test-class state again so nothing carries into the next test.
        sep.reset();
        controller.reset();
        adapter.reset();
        VelaComponent::LibraryContext::Withdraw();
        Core::resetProcessState();
        TestTree::resetTestClasses();
    }

    // Stands in for the raw SCSI pass-through on array controllers: sends
    // the request record or the command object to the controller and counts
    // what it sent.
    // Ahead of the library's own pass-through, so that the device finds this
    // one first and the test sees every request and its time-out.
    void UseScsiPassThrough()
    {
        // push_front rather than push_back: the device takes the first matching operation, so this
        // one shadows the library's own pass-through. The lambda captures this and appends to cdbs
        // and timeouts.
        DeviceOperationRegistry<Schema::ArrayController>::classOperations().push_front(
            Common::shared_ptr<Core::DeviceOperation>(new TestTree::ScriptedOperation(
                OPERATION_WRITE_SCSI_COMMAND, Core::DeviceOperation::KIND_WRITE, 7,
                [this](Core::Device& device, TestTree::ScriptedOperation& operation) {
                    // The operation is registered for ArrayController only, so the cast holds on
                    // every device it runs on.
                    auto& target = dynamic_cast<Schema::ArrayController&>(device);
                    bool sent = false;
                    if (operation.hasArgument(ATTR_NAME_SCSI_REQUEST)) {
                        Interface::SysMod::Command::SCSIRequest* record =
                            operation.getArgument(ATTR_NAME_SCSI_REQUEST).toSCSIRequest();
                        // A request record is logged before it is sent and carries no time-out, so
                        // on this path only cdbs grows.
                        cdbs.emplace_back(record->cdb, record->cdb + record->cdbLength);
                        sent = Core::SysMod::SendSCSICommand(target.ConcreteSCSIDevice::getAddress(), *record);
                    } else {
                        // The command fills its request when it is sent.
                        ScsiCommand* command = operation.getArgument(ATTR_NAME_SCSI_COMMAND).toScsiCommand();
                        // Here the command is sent first and recorded afterwards, because its
                        // request CDB exists only once execute has filled it.
                        sent = command->execute(target);
                        cdbs.emplace_back(command->getRequest().cdb,
                                          command->getRequest().cdb + command->getRequest().cdbLength);
                        timeouts.push_back(command->getTimeout());
                    }
                    // A failed send becomes a FAILURE status, which the adapter's slots report as
                    // false.
                    return sent ? Core::OperationReturn() : Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
                })));
        // Without a rebuild the controller keeps its old operation list and never reaches the
        // pushed operation.
        controller->RebuildOperationLists();
    }

    std::string Id(const Core::DevicePtr& device) const { return device->getAttributeString(ATTR_NAME_UNIQUE_ID); }
    static sim::storage::FirmwareDescription Firmware()
    {
        // "ctrl0" is the simulated controller behind the fixture's transport address;
        // FirmwareState gives its running and staged firmware.
        return sim::Machine::Current().Storage().Find("ctrl0")->FirmwareState();
    }
    static sim::storage::ControllerFlashState& FlashState()
    {
        return static_cast<sim::storage::ControllerModel&>(*sim::Machine::Current().Storage().Find("ctrl0"))
            .FlashState();
    }

    vela_test::ScopedSandbox sandbox;
    platform::ScopedVirtualClock clock;
    VelaTest::CollectingSink engineering;
    VelaTest::CollectingSink setup;
    std::unique_ptr<StorageApiKivo> adapter;
    Core::DevicePtr controller;
    Core::DevicePtr sep;
    // Every CDB the scripted pass-through sent, in order; timeouts holds only the time-outs of
    // command-object sends, so it can be shorter.
    std::vector<std::vector<unsigned char>> cdbs;
    std::vector<uint32_t> timeouts;
};

TEST_F(StorageApiKivoFlashTest, FlashesTheControllerFromTheCallersMemory)
{
    // The rebuild makes the flash operation available on the controller before the adapter looks
    // for it.
    controller->RebuildOperationLists();
    const std::string id = Id(controller);
    // BuildImage wraps a 40000-byte payload of 0x77 with the identifier and version "7.20".
    const auto image = sim::storage::BuildImage("0A1E1E5A", "7.20", std::vector<uint8_t>(40000, 0x77));
    // The host flash task writes the image twice; each is a whole sequence.
    EXPECT_TRUE(adapter->FlashController(id, image.data(), image.size()));
    EXPECT_TRUE(adapter->FlashController(id, image.data(), image.size()));
    // Records whose byte 6 is 0xF7 are counted; two are expected, one per FlashController call, so
    // neither call skipped or repeated that command.
    size_t flashes = 0;
    for (const auto& record : sim::Machine::Current().Storage().Find("ctrl0")->Commands()) {
        flashes += record.bytes.size() > 6 && record.bytes[6] == 0xF7;
    }
    EXPECT_EQ(flashes, 2u);
    ASSERT_TRUE(Firmware().staged);
    EXPECT_EQ(Firmware().staged->version, "7.20");
    // The flash only stages 7.20: 6.60 keeps running, and no background-activity pause is left
    // behind.
    EXPECT_EQ(Firmware().running, "6.60");
    EXPECT_FALSE(sim::Machine::Current().Storage().Find("ctrl0")->Activity().paused.load());
    EXPECT_NE(engineering.text_.find(": Sending request to device " + id + "\n"), std::string::npos)
        << engineering.text_;

    // The controller refusing the image: false, and the result's lines in
    // both logs; the running firmware stays.
    auto corrupt = sim::storage::BuildImage("0A1E1E5A", "7.21", std::vector<uint8_t>(100, 1));
    // Flipping one bit at offset 70 spoils the small image, so the controller refuses it.
    corrupt[70] ^= 0x40;
    EXPECT_FALSE(adapter->FlashController(id, corrupt.data(), corrupt.size()));
    EXPECT_NE(engineering.text_.find(id + " Vela Array Flash request failed"), std::string::npos) << engineering.text_;
    EXPECT_NE(setup.text_.find(id + " Vela Array Flash request failed"), std::string::npos) << setup.text_;
    EXPECT_EQ(Firmware().running, "6.60");
    // A size of 0 is refused before any command.
    EXPECT_FALSE(adapter->FlashController(id, image.data(), 0));
}

TEST_F(StorageApiKivoFlashTest, FlashRefusesDevicesWithoutTheOperation)
{
    controller->RebuildOperationLists();
    sep->RebuildOperationLists();
    const auto image = sim::storage::BuildImage("0A1E1E5A", "7.22", {1});
    const size_t before = sim::Machine::Current().Storage().Find("ctrl0")->Commands().size();
    // "MR:9:C9" names no device in the tree: false, and nothing at all is logged.
    EXPECT_FALSE(adapter->FlashController("MR:9:C9", image.data(), image.size()));
    EXPECT_TRUE(engineering.text_.empty()) << engineering.text_;
    // The SEP exists but lacks the controller-firmware flash operation, so the adapter logs that
    // and returns false.
    EXPECT_FALSE(adapter->FlashController(Id(sep), image.data(), image.size()));
    EXPECT_NE(engineering.text_.find("Device " + Id(sep) + " does not support " +
                                     OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE + "\n"),
              std::string::npos)
        << engineering.text_;
    // Neither refusal sent a command to the simulated controller.
    EXPECT_EQ(sim::Machine::Current().Storage().Find("ctrl0")->Commands().size(), before);
}

// A controller offers the pause of its background activity whether it takes
// it now or not (its status not OK leaves the operation unavailable for
// now): the component asks it and tells when the pause fails. A device the
// library does not know offers none.
TEST_F(StorageApiKivoFlashTest, AControllerOffersThePauseWhetherItTakesItNowOrNot)
{
    // Each case sets the controller's status and rebuilds its lists; the operation moves between
    // available and unavailable while the offer stays true.
    const struct Case {
        const char* name;
        const char* status;
        bool availableNow;
    } cases[] = {
        {"status OK", ATTR_VALUE_STATUS_OK, true},
        {"status not OK", "ATTR_VALUE_STATUS_FAILED", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, c.status));
        controller->RebuildOperationLists();
        ASSERT_EQ(controller->HasOperation(OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE), c.availableNow);
        ASSERT_EQ(controller->IsOperationUnavailable(OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE), !c.availableNow);
        EXPECT_TRUE(adapter->OffersBackgroundActivityPause(Id(controller)));
    }
    EXPECT_FALSE(adapter->OffersBackgroundActivityPause("MR:9:C9"));
}

TEST_F(StorageApiKivoFlashTest, FlashesOneSepFromTheCallersMemoryWithoutRestartingIt)
{
    Core::SysMod::DeviceTypeAddressMap devices;
    // The SEP's address as the walk of the controller's route gives it.
    StorageAdapterIterator iterator;
    // The iterator finds exactly the one simulated array controller; discovery then fills devices
    // with addresses keyed by device type.
    ASSERT_EQ(iterator.arrayControllers.size(), 1u);
    Core::SysMod::DiscoverUnmaskedPhysicalDevices(*iterator.arrayControllers.begin(), devices);
    ASSERT_NE(devices.find(6), devices.end());
    // The first address under key 6 is the one discovery produced for the SEP, so this library SEP
    // reaches the simulated "ctrl0.sep0".
    Core::DevicePtr real(new Schema::SEP(*devices.find(6)->second.begin(), 0, ""));
    controller->AddDevice(real);
    // The product id is padded to 16 characters; revision 1.30 is the firmware the flash starts
    // from.
    real->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, "VBP12 LFF       "));
    real->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, "1.30"));
    // A controller in a good state whose firmware passes SEP downloads on.
    controller->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK));
    controller->setAttribute(
        Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA));
    // Both rebuilds come after the attributes are set, so the SEP flash is judged on the OK status
    // and the firmware family.
    controller->RebuildOperationLists();
    real->RebuildOperationLists();
    sim::storage::DeviceModel& model = *sim::Machine::Current().Storage().Find("ctrl0.sep0");
    const auto image = sim::storage::BuildImage("VBP12", "2.40", std::vector<uint8_t>(5000, 0x31));

    EXPECT_TRUE(adapter->FlashSEP(Id(real), image.data(), image.size())) << engineering.text_;
    size_t downloads = 0, activations = 0;
    for (const auto& record : model.Commands()) {
        // WRITE BUFFER records (first byte 0x3B) are split by the mode in the low five bits of
        // byte 1: 0x0E downloads, 0x0F activates.
        downloads += record.bytes.size() > 1 && record.bytes[0] == 0x3B && (record.bytes[1] & 0x1F) == 0x0E;
        activations += record.bytes.size() > 1 && record.bytes[0] == 0x3B && (record.bytes[1] & 0x1F) == 0x0F;
    }
    EXPECT_EQ(downloads, 2u);
    // No activation, so the SEP keeps running 1.30: the image is downloaded but the SEP is not
    // restarted.
    EXPECT_EQ(activations, 0u);
    EXPECT_EQ(model.FirmwareState().running, "1.30");
    const sim::storage::BackgroundActivity& activity = sim::Machine::Current().Storage().Find("ctrl0")->Activity();
    EXPECT_FALSE(activity.paused);
    // Equal counts of pauses and resumes: each background-activity pause taken for the flash was
    // undone.
    EXPECT_EQ(activity.pauses, activity.resumes);
    EXPECT_NE(engineering.text_.find(": Sending" + Id(real) + " SEP Flash request to device " + Id(real) + " via " +
                                     Id(controller) + "\n"),
              std::string::npos)
        << engineering.text_;

    // Nothing flashed is a failure: an empty image, a SEP below its minimum.
    EXPECT_FALSE(adapter->FlashSEP(Id(real), image.data(), 0));
    // Revision 0.01 is below the SEP's minimum, so the flash is refused before any command reaches
    // the model.
    real->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, "0.01"));
    const size_t before = model.Commands().size();
    EXPECT_FALSE(adapter->FlashSEP(Id(real), image.data(), image.size()));
    EXPECT_EQ(model.Commands().size(), before);
    EXPECT_NE(engineering.text_.find(Id(real) + " SEP Flash request failed"), std::string::npos) << engineering.text_;
    // An id that names no device.
    EXPECT_FALSE(adapter->FlashSEP("MR:9:C9", image.data(), image.size()));
}

TEST_F(StorageApiKivoFlashTest, BootStrapBytesAreWrittenAndReadBack)
{
    // Boot-strap sends go through the scripted pass-through, so their CDBs and time-outs land in
    // cdbs and timeouts.
    UseScsiPassThrough();
    const std::string id = Id(controller);
    const unsigned char downshift = 0x5A;
    const unsigned char checksum = 0xA5;
    // Two 1-byte writes at offsets 2045 and 2046, then one read of the whole 2048-byte area.
    EXPECT_TRUE(adapter->WriteBootStrap(id, &downshift, 1, 2045));
    EXPECT_TRUE(adapter->WriteBootStrap(id, &checksum, 1, 2046));
    unsigned char area[2048];
    // Filling with 0xEE shows the read really overwrote the buffer: byte 2044, never written,
    // comes back 0.
    std::memset(area, 0xEE, sizeof(area));
    EXPECT_TRUE(adapter->ReadBootStrap(id, area, sizeof(area)));
    EXPECT_EQ(area[2044], 0);
    EXPECT_EQ(area[2045], downshift);
    EXPECT_EQ(area[2046], checksum);

    ASSERT_EQ(cdbs.size(), 3u);
    // cdbs[0] is the first write: offset 2045 (0x07FD) sits low byte first in bytes 2 and 3, and
    // the size 1 is in byte 4. The read's CDB has zeros in those bytes.
    const std::vector<unsigned char> write = {0x27, 0, 0xFD, 0x07, 0x01, 0, 0x42, 0, 0xD4, 0x01, 0, 0, 0, 0, 0, 0};
    const std::vector<unsigned char> read = {0x26, 0, 0, 0, 0, 0, 0x42, 0, 0xD4, 0x01, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(cdbs[0], write);
    EXPECT_EQ(cdbs[2], read);
    // Only two of the three sends arrived as command objects, each with a time-out of 30; the
    // third came as a request record, which records none.
    EXPECT_EQ(timeouts, (std::vector<uint32_t>{30, 30}));
    EXPECT_NE(engineering.text_.find(": Sending" + id + " Vela Array Write Boot Strap request to device " + id),
              std::string::npos)
        << engineering.text_;
    EXPECT_NE(engineering.text_.find(": Sending" + id + " Vela Array Read Boot Strap request to device " + id),
              std::string::npos);
}

TEST_F(StorageApiKivoFlashTest, BootStrapLimitsAreCheckedBeforeAnythingIsSent)
{
    UseScsiPassThrough();
    const std::string id = Id(controller);
    std::vector<unsigned char> buffer(70000, 0);
    struct Case {
        const char* what;
        bool write;
        // Size and offset are 64-bit, so 65537 (1 in 16 bits) and 65536 (0 in 16 bits) show
        // whether the checks look at the full width.
        unsigned long long size;
        unsigned long long offset;
        const char* detail;  // null: passes the checks
    };
    // The size is checked before the offset: a write of 0 bytes at the bad offset 5000 reports the
    // size.
    const Case cases[] = {
        {"read of 0 bytes", false, 0, 0, "Size must be between 1 to 2048\n"},
        {"read of 2049 bytes", false, 2049, 0, "Size must be between 1 to 2048\n"},
        {"read of 65537 bytes, 1 in 16 bits", false, 65537, 0, "Size must be between 1 to 2048\n"},
        {"write of 0 bytes at a bad offset", true, 0, 5000, "Size must be between 1 to 2048\n"},
        {"write at offset 2048", true, 1, 2048, "Offset must be between 0 to 2047\n"},
        {"write at offset 65536, 0 in 16 bits", true, 1, 65536, "Offset must be between 0 to 2047\n"},
        {"write of 2048 bytes at 2047", true, 2048, 2047, nullptr},
        {"read of 2048 bytes", false, 2048, 0, nullptr},
    };
    for (const Case& c : cases) {
        const size_t sent = cdbs.size();
        // A case with a detail must throw InvalidCDBParametersException with that text and send
        // nothing; returning normally fails the test.
        if (c.detail != nullptr) {
            try {
                if (c.write) {
                    adapter->WriteBootStrap(id, buffer.data(), c.size, c.offset);
                } else {
                    adapter->ReadBootStrap(id, buffer.data(), c.size);
                }
                ADD_FAILURE() << c.what << ": no exception";
            } catch (const hal::CDBInterface::InvalidCDBParametersException& e) {
                EXPECT_EQ(e.GetDetail(), c.detail) << c.what;
            }
            EXPECT_EQ(cdbs.size(), sent) << c.what;
        } else {
            // The controller itself refuses a write past its store's end.
            if (c.write) {
                // 2048 bytes at offset 2047 pass the adapter's checks but run past the store's
                // 2048-byte end, so exactly one CDB is sent and the controller refuses it.
                EXPECT_FALSE(adapter->WriteBootStrap(id, buffer.data(), c.size, c.offset)) << c.what;
            } else {
                EXPECT_TRUE(adapter->ReadBootStrap(id, buffer.data(), c.size)) << c.what;
            }
            EXPECT_EQ(cdbs.size(), sent + 1) << c.what;
        }
    }
    // An unknown id sends nothing and logs nothing.
    engineering.text_.clear();
    EXPECT_FALSE(adapter->ReadBootStrap("MR:9:C9", buffer.data(), 16));
    EXPECT_FALSE(adapter->WriteBootStrap("MR:9:C9", buffer.data(), 1, 0));
    EXPECT_TRUE(engineering.text_.empty());
}

} // namespace
