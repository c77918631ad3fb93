// Toggle of the active ROM, soft and hard controller resets with the
// controller coming back, and the SEP reset, against the simulated machine;
// with the filters of the three operations.
#include "maintenanceTree.h"

#include "sim/storage/controller_model.h"
#include "storage_library/operations/writeResetSEP.h"
#include "storage_library/operations/writeSetCapabilityMask.h"
#include "storage_library/operations/writeSoftResetArrayController.h"
#include "storage_library/operations/writeToggleActiveRomImage.h"

using namespace maintenance_test;

namespace {

// The fixture puts the operations under test against the simulated storage machine and its virtual
// clock, both reached through the base fixture's Storage(), clock, Run and Commands.
class ControllerResetsTest : public MaintenanceTree {
protected:
    // Returns the simulated controller "ctrl0" as its controller model, so a test can read and set
    // its reset counters, staged ROM state and activity flags directly.
    static sim::storage::ControllerModel& Model()
    {
        return *static_cast<sim::storage::ControllerModel*>(Storage().Find("ctrl0"));
    }
    // Reads the firmware version a simulated device is currently running, looked up by its
    // simulator id.
    static std::string Running(const std::string& id) { return Storage().Find(id)->FirmwareState().running; }
    // The virtual clock counts nanoseconds, so milliseconds are scaled by a million: AdvanceMs(5)
    // moves it 5,000,000 ns.
    void AdvanceMs(uint64_t ms) { clock.clock().Advance(ms * 1000000ull); }
    uint64_t NowMs() { return clock.clock().MonotonicNanoseconds() / 1000000ull; }
    // Asks only the operation's filter about the device, so no command is sent and the verdict
    // depends on the device's attributes alone.
    static Core::FilterReturn Verdict(Core::DeviceOperation& operation, const Core::DevicePtr& device)
    {
        return operation.getFilter()->filter(device);
    }
};

TEST_F(ControllerResetsTest, ToggleThenSoftResetRunsTheOtherRomOnceTheControllerIsBack)
{
    // Gives the inactive image a version distinct from the running 6.60, so a swap shows up in
    // Running() and InactiveRom().
    Model().ResetState().inactiveRom = "6.20";
    Operations::WriteToggleActiveRomImage toggle;
    Core::OperationReturn result = Run(toggle, controller, {});
    EXPECT_TRUE(result.isSuccess());
    std::vector<uint8_t> cdb = Commands("ctrl0").back().bytes;
    EXPECT_EQ(cdb[0], 0x27);
    EXPECT_EQ(cdb[6], 0xFC);
    // ORing bytes 2 to 5 and 7 to 9 checks that all of them are zero in one comparison; byte 1 is
    // left unchecked.
    EXPECT_EQ(cdb[2] | cdb[3] | cdb[4] | cdb[5] | cdb[7] | cdb[8] | cdb[9], 0);
    EXPECT_EQ(Running("ctrl0"), "6.60"); // only a reset makes it active

    Operations::WriteSoftResetArrayController reset;
    result = Run(reset, controller, {});
    EXPECT_TRUE(result.isSuccess());
    // The soft reset goes out as the same kind of command as the toggle, differing in byte 6.
    EXPECT_EQ(Commands("ctrl0").back().bytes[6], 0x40);
    EXPECT_EQ(Running("ctrl0"), "6.20");
    // The reset swaps the two images: the staged 6.20 now runs and the former 6.60 becomes the
    // inactive one.
    EXPECT_EQ(sim::storage::InactiveRom(Model()), "6.60");

    // Away for the configured time: a command meanwhile does not reach it.
    result = Run(toggle, controller, {});
    // The reset has taken the controller away, so this toggle is sent while it does not answer and
    // fails.
    EXPECT_FALSE(result.isSuccess());
    // Waiting exactly the configured reset time is enough for the controller to answer the next
    // toggle.
    AdvanceMs(Storage().Description().Find("ctrl0")->resetMs);
    result = Run(toggle, controller, {});
    EXPECT_TRUE(result.isSuccess());
    EXPECT_TRUE(Model().ResetState().togglePending);
    // A second toggle before a reset takes the first back.
    EXPECT_TRUE(Run(toggle, controller, {}).isSuccess());
    sim::storage::HardResetController(Model(), NowMs());
    EXPECT_EQ(Running("ctrl0"), "6.20");
    EXPECT_EQ(Model().ResetState().hardResets, 1u);
}

TEST_F(ControllerResetsTest, ResetsActivateWhatWasStagedForThemAndDropVolatileState)
{
    // Staging 6.70 for activation on reset makes the soft reset below the step that brings it into
    // use.
    Storage().Find("ctrl0")->WithFirmware(
        [](sim::storage::Firmware& firmware) { firmware.Stage("6.70", sim::storage::Activation::Reset); });
    // Set before the reset so the test can show that the reset clears this volatile flag.
    Model().Activity().paused = true;
    Operations::WriteSoftResetArrayController reset;
    EXPECT_TRUE(Run(reset, controller, {}).isSuccess());
    EXPECT_EQ(Running("ctrl0"), "6.70");
    EXPECT_FALSE(Model().Activity().paused.load());
    EXPECT_EQ(Model().ResetState().softResets, 1u);

    // An image staged for the next reboot waits through a hard reset.
    AdvanceMs(Storage().Description().Find("ctrl0")->resetMs);
    Storage().Find("ctrl0")->WithFirmware(
        [](sim::storage::Firmware& firmware) { firmware.Stage("6.80", sim::storage::Activation::Reboot); });
    // A hard reset activates only images staged for reset; 6.80 waits for the machine reboot on
    // the next line.
    sim::storage::HardResetController(Model(), NowMs());
    EXPECT_EQ(Running("ctrl0"), "6.70");
    Storage().Reboot();
    EXPECT_EQ(Running("ctrl0"), "6.80");
}

TEST_F(ControllerResetsTest, RejectedCommandsAreFailures)
{
    // One rejection per command, matched on the byte-6 value each operation sends: 0x40 for the
    // soft reset, 0xFC for the toggle.
    for (const int opcode : {0x40, 0xFC}) {
        sim::storage::Fault reject;
        reject.device = "ctrl0";
        reject.bmic = static_cast<uint8_t>(opcode);
        // Sense key 5 is ILLEGAL REQUEST with additional sense code 0x24; the test expects the key
        // to come back in the result as the string "5".
        reject.checkCondition = sim::storage::Sense{5, 0x24, 0};
        reject.count = 0;
        Storage().Faults().Add(reject);
    }
    Operations::WriteSoftResetArrayController reset;
    Operations::WriteToggleActiveRomImage toggle;
    // Both operations are cast to the base pointer so the braced list has a single element type to
    // loop over.
    for (Core::DeviceOperation* operation : {static_cast<Core::DeviceOperation*>(&reset),
                                             static_cast<Core::DeviceOperation*>(&toggle)}) {
        const Core::OperationReturn result = Run(*operation, controller, {});
        EXPECT_FALSE(result.isSuccess()) << operation->getName();
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_SENSE_KEY), "5") << operation->getName();
    }
    // A rejected command must change no controller state: no soft reset is counted and no toggle
    // is left pending.
    EXPECT_EQ(Model().ResetState().softResets, 0u);
    EXPECT_FALSE(Model().ResetState().togglePending);
    // Removing the faults here keeps the rejections from reaching any command sent after this
    // test.
    Storage().Faults().Clear();
}

TEST_F(ControllerResetsTest, ControllerFiltersTestRecoveryRomStatusAndActivation)
{
    struct Case {
        const char* name;
        const char* recoveryRom; // null: absent
        const char* status;
        const char* activation;  // null: absent
        const char* toggleReason;
        const char* resetReason;
    };
    // Each case is read as: an empty reason means the operation is available. In these cases the
    // soft reset is held back only by a running or pending activation, while the toggle also needs
    // an OK status and a recovery ROM that is not reported unsupported.
    const Case cases[] = {
        {"healthy, no recovery ROM attribute", nullptr, ATTR_VALUE_STATUS_OK, nullptr, "", ""},
        {"recovery ROM supported", "ATTR_VALUE_RECOVERY_ROM_SUPPORTED_TRUE", ATTR_VALUE_STATUS_OK, nullptr, "", ""},
        {"no recovery ROM", "ATTR_VALUE_RECOVERY_ROM_SUPPORTED_FALSE", ATTR_VALUE_STATUS_OK, nullptr,
         ATTR_VALUE_UNAVAILABLE_REASON_RECOVERY_ROM_NOT_SUPPORTED, ""},
        {"controller not OK", nullptr, "ATTR_VALUE_STATUS_FAILED", nullptr,
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK, ""},
        {"activation running", nullptr, ATTR_VALUE_STATUS_OK, ATTR_VALUE_OFA_STATUS_FLUSHING,
         ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE, ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
        {"activation pending", nullptr, ATTR_VALUE_STATUS_OK, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING,
         ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE, ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
    };
    for (const Case& c : cases) {
        // Both optional attributes are removed first so values from the previous case do not carry
        // over; the status is overwritten every time.
        controller->removeAttribute(ATTR_NAME_RECOVERY_ROM_SUPPORTED);
        controller->removeAttribute(ATTR_NAME_OFA_STATUS);
        if (c.recoveryRom) controller->setAttribute(Core::AttributePair(ATTR_NAME_RECOVERY_ROM_SUPPORTED, c.recoveryRom));
        if (c.activation) controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, c.activation));
        controller->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, c.status));
        Operations::WriteToggleActiveRomImage toggle;
        Operations::WriteSoftResetArrayController reset;
        const Core::FilterReturn toggleVerdict = Verdict(toggle, controller);
        const Core::FilterReturn resetVerdict = Verdict(reset, controller);
        // The reason is compared as well, so an available verdict must report an empty unavailable
        // reason.
        EXPECT_EQ(toggleVerdict.isAvailable(), std::string(c.toggleReason).empty()) << c.name;
        EXPECT_EQ(toggleVerdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.toggleReason) << c.name;
        EXPECT_EQ(resetVerdict.isAvailable(), std::string(c.resetReason).empty()) << c.name;
        EXPECT_EQ(resetVerdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.resetReason) << c.name;
    }
}

TEST_F(ControllerResetsTest, SepResetFilterFollowsProductsAndControllerFirmware)
{
    // This SEP sits directly on the controller, unlike the fixture's sep; a second SEP with a
    // different product id is added beside it.
    Core::DevicePtr controllerSep(new Schema::SEP(Address(kControllerPath, "0", "CISS:0000000000000342"), 0, ""));
    controller->AddDevice(controllerSep);
    Core::DevicePtr unknownSep(new Schema::SEP(Address(kControllerPath, "0", "CISS:0000000000000343"), 0, ""));
    controller->AddDevice(unknownSep);
    for (const Core::DevicePtr& device : {controllerSep, sep}) {
        device->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, "VSEP12 SEP"));
        device->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, "2.10"));
    }
    unknownSep->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, "OTHER SEP"));
    struct Case {
        const char* name;
        Core::DevicePtr device;
        const char* attribute; // the controller's identity attribute
        const char* value;
        const char* version;   // null: no firmware version
        const char* status;
        bool anySepFlash;
        const char* reason;
    };
    // Read from the cases: a controller name sets a minimum version (2.48 is refused, 2.49 is
    // allowed), a family without a minimum needs no version, and a family with a minimum and no
    // version is refused. The fixture's sep is allowed even with version 1.00 and a failed status,
    // and an unknown product is allowed only when AnySepFlash is on.
    const Case cases[] = {
        {"name below its minimum", controllerSep, ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_PIKMOVA, "2.48",
         ATTR_VALUE_STATUS_OK, true, ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE},
        {"name at its minimum", controllerSep, ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_PIKMOVA, "2.49",
         ATTR_VALUE_STATUS_OK, true, ""},
        {"family without minimum, no version", controllerSep, ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
         ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, nullptr, ATTR_VALUE_STATUS_OK, true, ""},
        {"family with minimum, no version", controllerSep, ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
         ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, nullptr, ATTR_VALUE_STATUS_OK, true,
         ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE},
        {"controller not OK", controllerSep, ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_PIKMOVA, "2.49",
         "ATTR_VALUE_STATUS_FAILED", true, ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK},
        {"behind the host bus adapter", sep, ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_PIKMOVA, "1.00",
         "ATTR_VALUE_STATUS_FAILED", true, ""},
        {"unknown product, any SEP flash on", unknownSep, ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_PIKMOVA,
         "2.49", ATTR_VALUE_STATUS_OK, true, ""},
        {"unknown product, any SEP flash off", unknownSep, ATTR_NAME_CONTROLLER_NAME,
         ATTR_VALUE_CONTROLLER_NAME_PIKMOVA, "2.49", ATTR_VALUE_STATUS_OK, false,
         ATTR_VALUE_UNAVAILABLE_REASON_SEP_CANNOT_BE_RESET},
    };
    for (const Case& c : cases) {
        // All three identity attributes are cleared so that a family case is not judged by a
        // controller name left over from an earlier case.
        controller->removeAttribute(ATTR_NAME_CONTROLLER_NAME);
        controller->removeAttribute(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
        controller->removeAttribute(ATTR_NAME_FIRMWARE_VERSION);
        controller->setAttribute(Core::AttributePair(c.attribute, c.value));
        if (c.version) controller->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_VERSION, c.version));
        controller->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, c.status));
        Operations::SetCapabilityEnabled(Operations::CapabilityFlag::AnySepFlash, c.anySepFlash);
        Operations::WriteResetSEP operation;
        const Core::FilterReturn verdict = Verdict(operation, c.device);
        EXPECT_EQ(verdict.isAvailable(), std::string(c.reason).empty()) << c.name;
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason) << c.name;
    }
    // The capability flag is set through a free function rather than on a device, so the defaults
    // are restored here after the loop.
    Operations::ResetCapabilityFlags();
}

TEST_F(ControllerResetsTest, SepResetActivatesTheDownloadedImage)
{
    Operations::WriteResetSEP operation;
    // Nothing downloaded: the SEP restarts and comes back with the same
    // firmware.
    Core::OperationReturn result = Run(operation, sep, {});
    EXPECT_TRUE(result.isSuccess());
    // With nothing staged, the SEP comes back from the reset running the 2.10 it had before.
    EXPECT_EQ(Running("hba0.sep0"), "2.10");
    // While it restarts it answers nothing; the failure says so.
    result = Run(operation, sep, {});
    EXPECT_FALSE(result.isSuccess());
    // Once restartMs has passed the SEP answers again, which the staged reset below depends on.
    AdvanceMs(Storage().Description().Find("hba0.sep0")->restartMs);

    Storage().Find("hba0.sep0")->WithFirmware(
        [](sim::storage::Firmware& firmware) { firmware.Stage("2.20", sim::storage::Activation::Reset); });
    result = Run(operation, sep, {});
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(Running("hba0.sep0"), "2.20");
    const std::vector<uint8_t> cdb = Commands("hba0.sep0").back().bytes;
    ASSERT_EQ(cdb.size(), 10u);
    // 0x3B is the SCSI WRITE BUFFER opcode, and mode 0x0F asks the device to activate deferred
    // microcode.
    EXPECT_EQ(cdb[0], 0x3B);
    EXPECT_EQ(cdb[1], 0x0F);
    // The buffer id, offset and length fields must all be zero, since this command only activates
    // an image and transfers no data.
    for (size_t i = 2; i < cdb.size(); ++i) EXPECT_EQ(cdb[i], 0) << i;
}

} // namespace
