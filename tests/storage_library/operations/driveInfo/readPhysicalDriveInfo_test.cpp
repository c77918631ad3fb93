// The physical-drive read against the built-in machine's controller: the
// drives answer identify physical drive through the controller, and a drive
// index the controller does not know fails its identify.
#include "driveInfoFixture.h"

#include "sim/storage/device_model.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

#include <gtest/gtest.h>

namespace {

// The storage of the machine current for the test, where controllers and drives are found by name
// and the commands they received are logged.
sim::storage::StorageMachine& Storage()
{
    return sim::Machine::Current().Storage();
}

class ReadPhysicalDrive : public drivetest::DriveTree {
protected:
    // Runs the operation through the drive's Perform rather than calling visit, with the operation
    // held by a shared pointer.
    Core::OperationReturn Read()
    {
        Common::shared_ptr<Core::DeviceOperation> operation(new Operations::ReadPhysicalDriveInfo());
        return drive_->Perform(operation);
    }
    // BMIC commands of the opcode the controller received.
    static size_t BmicCount(uint8_t opcode)
    {
        size_t count = 0;
        for (const auto& command : Storage().Find("ctrl0")->Commands()) {
            const auto& b = command.bytes;
            if (b.size() >= 7 && (b[0] == 0x26 || b[0] == 0x27) && b[6] == opcode) ++count;
        }
        return count;
    }
};

TEST_F(ReadPhysicalDrive, DrivesOfTheBuiltInControllerPublishWhatTheComponentReads)
{
    struct Case {
        uint16_t index;
        const char* interfaceText;
        const char* model;
        const char* firmware;
        const char* bay;
    };
    // Index 0 is a SAS drive in bay 1 and index 2 a SATA solid-state drive in bay 3; both are
    // expected in box 1 on port 1I.
    const Case cases[] = {
        {0, ATTR_VALUE_INTERFACE_SAS, "ZV      TOVRIN600SAS", "ZVS4", "1"},
        {2, ATTR_VALUE_INTERFACE_SATA_SSD, "ATA     TOVRIN480SATA", "ZVT2", "3"},
    };
    for (const Case& c : cases) {
        Build(c.index, 0);
        // 0xA0 is the statistics request, and each read of a stamped drive must send exactly one.
        const size_t statistics = BmicCount(0xA0);
        const Core::OperationReturn result = Read();
        EXPECT_EQ(BmicCount(0xA0), statistics + 1) << c.index;
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
        EXPECT_EQ(Attr(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK) << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_INTERFACE), c.interfaceText) << c.index;
        // Only the expected prefix of the model is compared, so whatever follows it in the
        // published text goes unchecked.
        EXPECT_EQ(Attr(ATTR_NAME_DRIVE_MODEL).substr(0, std::string(c.model).size()), c.model) << c.index;
        // Published as the controller gives it, blank padding included.
        EXPECT_EQ(Attr(ATTR_NAME_FIRMWARE_REVISION), std::string(c.firmware) + "    ") << c.index;
        EXPECT_FALSE(Attr(ATTR_NAME_SERIAL_NUMBER).empty()) << c.index;
        // Only the widths of the WWID (16) and the unique id (32) are fixed, not their contents.
        EXPECT_EQ(Attr(ATTR_NAME_WWID).size(), 16u) << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_BOX), "1") << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_BAY), c.bay) << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_PORT), "1I") << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_CURRENT_TEMPERATURE), "30") << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_DRIVE_UNIQUE_ID).size(), 32u) << c.index;
        // Statistics of a stamped drive; counters at all ones are left out.
        EXPECT_EQ(Attr(ATTR_NAME_MNP_SERVICE_HOURS), "8760") << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_MNP_SECTORS_READ), "123456789") << c.index;
        EXPECT_FALSE(Has(ATTR_NAME_MNP_DRQ_TIME_OUTS)) << c.index;
        EXPECT_FALSE(Has(ATTR_NAME_MNP_SEEK_ERRORS)) << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_DRIVE_TYPE), ATTR_VALUE_DRIVE_TYPE_DATA) << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_BLOCK_SIZE), "512") << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_LOCATION_HINT), ATTR_VALUE_LOCATION_HINT_NONE) << c.index;
        EXPECT_FALSE(Attr(ATTR_NAME_MARKETING_BLOCKS).empty()) << c.index;
        EXPECT_TRUE(Has(ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_7)) << c.index;
        EXPECT_EQ(Attr(ATTR_NAME_DRIVE_REQUIRES_FW_UPDATE), ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_FALSE);
    }
    // After the loop the drive last built is the SATA one at index 2, so it alone is checked for
    // NCQ.
    EXPECT_TRUE(Has(ATTR_NAME_NCQ_CAPABLE)); // the SATA drive
    Build(0, 0);
    Read();
    // 1258291200 is 600 × 2^21, more than the 1172123568 blocks the drive holds.
    EXPECT_EQ(Attr(ATTR_NAME_MARKETING_BLOCKS), "1258291200"); // nominal size of 1172123568 blocks
}

// A failed identify tells nothing of where the drive is: the place an earlier
// read found stays, and a drive never read has none (not box 0, bay 0).
TEST_F(ReadPhysicalDrive, AFailedIdentifyIsReportedOnlyInTheDrivesStatus)
{
    // Index 40 has no drive, so the identify fails. A boot target and bay 5 are set first to see
    // what the failed read removes and what it keeps.
    Build(40, 0); // no drive at this index
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_BOOT_TARGET, ATTR_VALUE_BOOT_TARGET_TRUE));
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_BAY, "5"));
    const size_t statistics = BmicCount(0xA0);
    const Core::OperationReturn result = Read();
    EXPECT_EQ(BmicCount(0xA0), statistics) << "no statistics of a drive that is not stamped";
    // The operation itself succeeds; the failure shows only in the drive's status, with an unknown
    // interface, other protocol and no model, firmware or size.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(Attr(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILED);
    EXPECT_EQ(Attr(ATTR_NAME_INTERFACE), ATTR_VALUE_INTERFACE_UNKNOWN);
    EXPECT_EQ(Attr(ATTR_NAME_PROTOCOL), ATTR_VALUE_PROTOCOL_OTHER);
    EXPECT_EQ(Attr(ATTR_NAME_DRIVE_TYPE), ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
    EXPECT_FALSE(Has(ATTR_NAME_TOTAL_BLOCKS));
    EXPECT_FALSE(Has(ATTR_NAME_DRIVE_MODEL));
    EXPECT_FALSE(Has(ATTR_NAME_FIRMWARE_REVISION));
    // The boot target set above is removed, while the bay stays at 5 and no box or port is made
    // up.
    EXPECT_FALSE(Has(ATTR_NAME_BOOT_TARGET));
    EXPECT_EQ(Attr(ATTR_NAME_BAY), "5");
    EXPECT_FALSE(Has(ATTR_NAME_BOX));
    EXPECT_FALSE(Has(ATTR_NAME_PORT));
}

TEST_F(ReadPhysicalDrive, ADriveOutsideATreeReadsNoController)
{
    // A drive built outside any tree has no controller to send to, yet the visit succeeds and
    // still leaves a status on it.
    Schema::PhysicalDrive loose(drivetest::Address("CISS:0000000000000041"), 0, 0);
    Operations::ReadPhysicalDriveInfo operation;
    const Core::OperationReturn result = operation.visit(loose);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_FALSE(loose.getAttributeString(ATTR_NAME_STATUS).empty());
}

TEST_F(ReadPhysicalDrive, TheCreatingControllerIsReadOnlyWhileTheCapabilityIsOn)
{
    // Collects the transfer length of each READ(10) logged by ctrl0.d1, taken from the big-endian
    // bytes 7 and 8 of the command.
    auto reads = [] {
        std::vector<uint32_t> lengths; // blocks of each READ(10) the drive received
        for (const auto& command : Storage().Find("ctrl0.d1")->Commands()) {
            const auto& b = command.bytes;
            if (b.size() >= 10 && b[0] == 0x28) lengths.push_back(uint32_t(b[7]) << 8 | b[8]);
        }
        return lengths;
    };
    Build(1, 0);
    Read();
    // With the capability off, nothing of the reserved information sector is read: no READ(10)
    // reaches the drive and no validity is published.
    EXPECT_FALSE(Has(ATTR_NAME_RIS_VALID));
    EXPECT_TRUE(reads().empty());

    // The capability is reset right after the read, so it is not left on for later reads and
    // tests.
    Operations::SetCapabilityEnabled(Operations::CapabilityFlag::ReadPdriveControllerInfo, true);
    Read();
    Operations::ResetCapabilityFlags();
    // Forty-eight blocks: six reads of eight.
    EXPECT_EQ(reads(), (std::vector<uint32_t>{8, 8, 8, 8, 8, 8}));
    EXPECT_EQ(Attr(ATTR_NAME_RIS_VALID), ATTR_VALUE_RIS_VALID_TRUE);
    // The creating controller's serial is the first 16 characters of ctrl0's serial, and the drive
    // is recorded at index 1 in box 1, bay 2.
    EXPECT_EQ(Attr(ATTR_NAME_CREATING_CONTROLLER_SERIAL_NUMBER), Storage().Find("ctrl0")->Node().serial.substr(0, 16));
    EXPECT_EQ(Attr(ATTR_NAME_CREATING_CONTROLLER_DRIVE_INDEX), "1");
    EXPECT_EQ(Attr(ATTR_NAME_CREATING_CONTROLLER_DRIVE_BOX), "1");
    EXPECT_EQ(Attr(ATTR_NAME_CREATING_CONTROLLER_DRIVE_BAY), "2");
}

TEST_F(ReadPhysicalDrive, ARisCutShortByAFailedReadIsNotValid)
{
    // The first read passes, the second fails: the rest of the RIS stays
    // zero and the drive's record is not in it.
    nlohmann::json fault = {{"device", "ctrl0.d1"}, {"scsi", 0x28}, {"start", 1}};
    // The failed read returns sense key 3 with ASC 11h, ASCQ 0: a medium error, unrecovered read.
    fault["check_condition"] = {{"key", 3}, {"asc", 0x11}, {"ascq", 0}};
    UseOverlay({{"faults", nlohmann::json::array({fault})}});
    Build(1, 0);
    // A box of 9 set before the read must survive, showing that a sector cut short writes no
    // creating-controller fields.
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_CREATING_CONTROLLER_DRIVE_BOX, "9"));
    Operations::SetCapabilityEnabled(Operations::CapabilityFlag::ReadPdriveControllerInfo, true);
    Read();
    Operations::ResetCapabilityFlags();
    EXPECT_EQ(Attr(ATTR_NAME_RIS_VALID), ATTR_VALUE_RIS_VALID_FALSE);
    EXPECT_EQ(Attr(ATTR_NAME_CREATING_CONTROLLER_DRIVE_BOX), "9");
}

TEST_F(ReadPhysicalDrive, SanitizeFactsAreReadFromTheDriveWhereDirectAccessIsAllowed)
{
    // Counts INQUIRY commands (0x12) to ctrl0.d0 that have the EVPD bit set in byte 1 and ask for
    // vendor page D0h.
    auto vendorPageReads = [] {
        size_t count = 0;
        for (const auto& command : Storage().Find("ctrl0.d0")->Commands()) {
            const auto& b = command.bytes;
            if (b.size() >= 6 && b[0] == 0x12 && (b[1] & 1) != 0 && b[2] == 0xD0) ++count;
        }
        return count;
    };
    // Controllers of other families, or with the direct-access switch
    // off, do not let the drive be asked.
    Read();
    OnController(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT);
    Operations::SetCapabilityEnabled(Operations::CapabilityFlag::DirectAccessSanitizeSupport, false);
    Read();
    Operations::ResetCapabilityFlags();
    EXPECT_EQ(vendorPageReads(), 0u);
    EXPECT_EQ(Attr(ATTR_NAME_SANITIZE_ERASE_SUPPORTED), ATTR_VALUE_SANITIZE_ERASE_SUPPORTED_FALSE);

    // After the flags are reset, with the family still set, the read asks the drive once and
    // publishes its sanitize methods and times.
    Read();
    EXPECT_EQ(vendorPageReads(), 1u);
    EXPECT_EQ(Attr(ATTR_NAME_SANITIZE_ERASE_SUPPORTED), ATTR_VALUE_SANITIZE_ERASE_SUPPORTED_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_SANITIZE_WHITELISTED_DRIVE), ATTR_VALUE_SANITIZE_WHITELISTED_DRIVE_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_SANITIZE_METHOD_OVERWRITE_SUPPORTED), ATTR_VALUE_SANITIZE_METHOD_OVERWRITE_SUPPORTED_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_SANITIZE_METHOD_CRYPTO_SCRAMBLE_SUPPORTED),
              ATTR_VALUE_SANITIZE_METHOD_CRYPTO_SCRAMBLE_SUPPORTED_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_SANITIZE_METHOD_BLOCK_ERASE_SUPPORTED),
              ATTR_VALUE_SANITIZE_METHOD_BLOCK_ERASE_SUPPORTED_FALSE);
    EXPECT_EQ(Attr(ATTR_NAME_SANITIZE_UNRESTRICTED_SUPPORTED), ATTR_VALUE_SANITIZE_UNRESTRICTED_SUPPORTED_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_SANITIZE_ESTIMATED_TIME), "180");
    EXPECT_EQ(Attr(ATTR_NAME_SANITIZE_CRYPTO_SCRAMBLE_ESTIMATED_TIME), "2");
    // No lock attributes for a SAS drive; no erase runs.
    EXPECT_FALSE(Has(ATTR_NAME_SANITIZE_LOCK));
    EXPECT_FALSE(Has(ATTR_NAME_SANITIZE_ERASE_RUNNING));
    // Reading the sanitize facts leaves the drive's status OK.
    EXPECT_EQ(Attr(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
}

} // namespace
