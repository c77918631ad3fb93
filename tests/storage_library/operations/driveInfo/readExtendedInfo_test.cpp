// Extended drive information: the NVMe health set, the wear estimates, the
// filter, and the SATA read of the built-in machine's solid-state drive.
#include "driveInfoFixture.h"

#include "storage_library/core/filter.h"
#include "storage_library/operations/driveInfo/readExtendedInfo.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

namespace {

using Operations::ReadExtendedInfo;

class ExtendedInfo : public drivetest::DriveTree {
protected:
    std::vector<unsigned char> HealthLog(uint8_t warning, uint16_t kelvin, uint8_t used, uint64_t hours)
    {
        std::vector<unsigned char> log(512, 0);
        log[0] = warning;
        log[1] = static_cast<unsigned char>(kelvin);
        log[2] = static_cast<unsigned char>(kelvin >> 8);
        log[5] = used;
        for (int i = 0; i < 8; ++i) log[128 + i] = static_cast<unsigned char>(hours >> (8 * i));
        return log;
    }
};

TEST_F(ExtendedInfo, NvmeHealthSetFromTheCriticalWarning)
{
    ReadExtendedInfo::publishHealthSet(HealthLog(0x10, 300, 5, 8760).data(), *drive_);
    EXPECT_EQ(Attr(ATTR_NAME_INTERFACE), ATTR_VALUE_INTERFACE_NVME_SSD);
    EXPECT_EQ(Attr(ATTR_NAME_PROTOCOL), ATTR_VALUE_PROTOCOL_NVME);
    EXPECT_EQ(Attr(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_PREDICTIVE_FAILURE);
    EXPECT_EQ(Attr(ATTR_NAME_WARNING_VOLATILE_MEMORY_BACKUP_DEVICE_FAILED),
              ATTR_VALUE_WARNING_VOLATILE_MEMORY_BACKUP_DEVICE_FAILED_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_WARNING_DEVICE_RELIABILITY_DEGRADED), ATTR_VALUE_WARNING_DEVICE_RELIABILITY_DEGRADED_FALSE);
    EXPECT_EQ(Attr(ATTR_NAME_WARNING_AVAILABLE_SPARE_SPACE_BELOW_THRESHOLD),
              ATTR_VALUE_WARNING_AVAILABLE_SPARE_SPACE_BELOW_THRESHOLD_FALSE);
    EXPECT_EQ(Attr(ATTR_NAME_CURRENT_TEMPERATURE), "27");
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_SSD_UTILIZATION), "5");
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_POWER_ON_HOURS), "8760");
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT), "6935");
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT), ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_FALSE);

    // Build(0, 0) comes before this publish and the next one, so the absences checked below belong
    // to that log alone and not to the attributes the first log left.
    Build(0, 0);
    // Warning 0x04, 273 K and 100 percent used: a reading of 0 degrees publishes no temperature,
    // and full wear trips the wearout flag while no remaining days and no 56-day warning are
    // published.
    ReadExtendedInfo::publishHealthSet(HealthLog(0x04, 273, 100, 8760).data(), *drive_);
    EXPECT_FALSE(Has(ATTR_NAME_CURRENT_TEMPERATURE));
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT), ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_TRUE);
    EXPECT_FALSE(Has(ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT));
    EXPECT_FALSE(Has(ATTR_NAME_EXINFO_HAS_56DAY_WARNING));

    // Hours beyond what a 32-bit day count holds are held at its largest.
    Build(0, 0);
    // With 1 percent used, 99 percent remains over about 2^64 hours. That number of days does not
    // fit in 32 bits.
    ReadExtendedInfo::publishHealthSet(HealthLog(0, 310, 1, ~0ull).data(), *drive_);
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT), "4294967295");
    // No warning bit is set, so the status is OK rather than predictive failure.
    EXPECT_EQ(Attr(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
}

TEST_F(ExtendedInfo, WearEstimates)
{
    struct Case {
        double percentage;
        uint64_t hours;
        bool ata;
        const char* days; // nullptr: not published
        const char* warning56;
        const char* warning;
    };
    // 96 percent over 100000 hours (about 4166.7 days) leaves 4 / 96 × 4166.7 ≈ 173.6, published
    // as 173, which raises the 5-percent warning but not the 56-day one. At 100 or 150 percent the
    // days are 0 with both warnings raised. Zero percent or zero hours on the ATA path publishes
    // nothing, while the NVMe path at zero percent still publishes both warnings as clear.
    const Case cases[] = {
        {5, 8760, false, "6935", ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_FALSE, ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE},
        {100, 8760, true, "0", ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_TRUE, ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_2PERCENT},
        {150, 8760, true, "0", ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_TRUE, ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_2PERCENT},
        {96, 100000, true, "173", ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_FALSE, ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_5PERCENT},
        {0, 8760, true, nullptr, nullptr, nullptr},
        {5, 0, true, nullptr, nullptr, nullptr},
        {0, 8760, false, nullptr, ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_FALSE, ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE},
    };
    // Each row runs on a freshly built drive, through either the ATA publisher or the NVMe one,
    // which takes the hours as a double.
    for (const Case& c : cases) {
        Build(0, 0);
        if (c.ata) {
            Operations::publishAtaWearEstimate(c.percentage, c.hours, *drive_);
        } else {
            ReadExtendedInfo::publishWearEstimate(c.percentage, static_cast<double>(c.hours), *drive_);
        }
        // Three rows share 8760 hours, so the percentage in the label tells a failing row apart.
        const std::string label = std::to_string(c.percentage) + "/" + std::to_string(c.hours);
        // An unpublished attribute is expected to read back as an empty string, which is how the
        // nullptr entries are checked.
        EXPECT_EQ(Attr(ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT), c.days ? c.days : "") << label;
        EXPECT_EQ(Attr(ATTR_NAME_EXINFO_HAS_56DAY_WARNING), c.warning56 ? c.warning56 : "") << label;
        EXPECT_EQ(Attr(ATTR_NAME_EXINFO_HAS_UTILIZATION_WARNING), c.warning ? c.warning : "") << label;
    }
}

TEST_F(ExtendedInfo, PageListIsAscendingHexWithBlanks)
{
    // One bit per page over 32 bytes covers pages 00h to FFh, least significant bit first within
    // each byte.
    unsigned char bitmap[32] = {};
    bitmap[0] = 0x01;          // 00h
    // Page 2Fh is byte 5 (0x2F / 8) at bit 7 (0x2F % 8), hence 0x80; page 36h is byte 6 at bit 6,
    // hence 0x40.
    bitmap[0x2F / 8] |= 0x80;  // 2Fh
    bitmap[0x36 / 8] |= 0x40;  // 36h
    // Pages come out in ascending order as two lowercase hex digits, each followed by a blank, the
    // last one included.
    EXPECT_EQ(ReadExtendedInfo::supportedPageList(bitmap), "00 2f 36 ");
    unsigned char all[32];
    std::memset(all, 0xFF, sizeof all);
    // All 256 pages at three characters each give 768.
    EXPECT_EQ(ReadExtendedInfo::supportedPageList(all).size(), 768u);
}

TEST_F(ExtendedInfo, FilterOffersSolidStateAndNvmeDrivesOnly)
{
    ReadExtendedInfo operation;
    const Common::shared_ptr<Core::Filter> filter = operation.pFilterImpl();
    // Solid-state SAS and SATA interfaces pass, as does an NVMe interface even when it is a hard
    // disk. The plain SAS interface below is neither and is refused.
    for (const char* text : {ATTR_VALUE_INTERFACE_SAS_SSD_4K, ATTR_VALUE_INTERFACE_SATA_SSD, ATTR_VALUE_INTERFACE_NVME_HDD}) {
        drive_->setAttribute(Core::AttributePair(ATTR_NAME_INTERFACE, text));
        EXPECT_TRUE(filter->filter(drive_).isAvailable()) << text;
    }
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_INTERFACE, ATTR_VALUE_INTERFACE_SAS));
    EXPECT_FALSE(filter->filter(drive_).isAvailable());
}

TEST_F(ExtendedInfo, A4KSolidStateDriveBehindAControllerGetsNothing)
{
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_INTERFACE, ATTR_VALUE_INTERFACE_SATA_SSD_4K));
    Build(2, 0);
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_INTERFACE, ATTR_VALUE_INTERFACE_SATA_SSD_4K));
    // The count taken before the visit shows that the visit publishes nothing for this drive,
    // although its result still reports success.
    const std::size_t before = drive_->attributeCount();
    ReadExtendedInfo operation;
    EXPECT_EQ(operation.visit(*driveDevice_).getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(drive_->attributeCount(), before);
}

TEST_F(ExtendedInfo, SataSolidStateDriveReadsTheDeviceStatistics)
{
    Build(2, 0);
    // The drive at index 2 is marked as a 512-byte SATA solid-state drive, unlike the 4K one above
    // that gets nothing.
    drive_->setAttribute(Core::AttributePair(ATTR_NAME_INTERFACE, ATTR_VALUE_INTERFACE_SATA_SSD));
    ReadExtendedInfo operation;
    operation.visit(*driveDevice_);
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_SUPPORTED), ATTR_VALUE_EXINFO_SUPPORTED_TRUE);
    // The 8760 hours come from the simulated drive, not from anything the test set.
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_POWER_ON_HOURS), "8760");
    EXPECT_FALSE(Attr(ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST).empty());
    // Page 04h must be in the list, searched for in the list's own form of two hex digits and a
    // blank.
    EXPECT_NE(Attr(ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST).find("04 "), std::string::npos);
}

// The built-in NVMe drive on its own adapter.
class NvmeExtendedInfo : public simtest::MachineTest {
protected:
    // Builds a root with one host bus adapter and one NVMe solid-state drive beneath it. The
    // drive's device node name matches the node path written into both addresses.
    void SetUp() override
    {
        // The base SetUp runs first, so the simulated machine is in place before the tree is
        // built.
        simtest::MachineTest::SetUp();
        root_ = Core::DevicePtr(new Schema::ModRoot());
        adapter_ = Core::DevicePtr(new Schema::HostBusAdapter(Address("")));
        root_->AddDevice(adapter_);
        // driveDevice_ keeps the drive's concrete type for visit; ownership passes to drive_ on
        // the next line.
        driveDevice_ = new Schema::NonVelaArrayPhysicalDrive(Address("SCSI:0:0:0"), Address(""));
        drive_ = Core::DevicePtr(driveDevice_);
        drive_->setAttribute(Core::AttributePair(ATTR_NAME_INTERFACE, ATTR_VALUE_INTERFACE_NVME_SSD));
        drive_->setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NODE_NAME, "\\\\.\\Scsi2:"));
        adapter_->AddDevice(drive_);
    }
    // Formats a transport address from the shared node path and the given own id. Every other
    // field stays empty through the value initialisation.
    static std::string Address(const std::string& ownId)
    {
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi2:";
        fields[Core::SysMod::TA_OWN_ID] = ownId;
        return Core::SysMod::FormatTransportAddress(fields);
    }
    std::string Attr(const std::string& name) const { return drive_->getAttributeString(name); }

    Core::DevicePtr root_;
    Core::DevicePtr adapter_;
    Core::DevicePtr drive_;
    Schema::NonVelaArrayPhysicalDrive* driveDevice_ = nullptr;
};

TEST_F(NvmeExtendedInfo, TheHealthLogGivesStatusTemperatureAndWear)
{
    ReadExtendedInfo operation;
    // The visit's own result reports success; the drive's health is read from the attributes it
    // published.
    EXPECT_EQ(operation.visit(*driveDevice_).getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_SUPPORTED), ATTR_VALUE_EXINFO_SUPPORTED_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_PROTOCOL), ATTR_VALUE_PROTOCOL_NVME);
    EXPECT_EQ(Attr(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
    // The built-in drive reports 37 degrees, no wear and no power-on hours, so no warning is
    // raised.
    EXPECT_EQ(Attr(ATTR_NAME_CURRENT_TEMPERATURE), "37");
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_SSD_UTILIZATION), "0");
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_POWER_ON_HOURS), "0");
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_HAS_56DAY_WARNING), ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_FALSE);
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_HAS_UTILIZATION_WARNING), ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE);
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT), ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_FALSE);
    EXPECT_EQ(Attr(ATTR_NAME_WARNING_MEDIA_IN_READ_ONLY_MODE), ATTR_VALUE_WARNING_MEDIA_IN_READ_ONLY_MODE_FALSE);
}

TEST_F(NvmeExtendedInfo, AFailedHealthCommandFallsBackToTheStoragePropertyQuery)
{
    // The health log page (02h) refused once by the controller; the query
    // through the namespace's disk reads it.
    nlohmann::json fault = {{"device", "nvme0"}, {"scsi", 0x02}, {"nvme_status", 0x0002}, {"count", 1}};
    // The fault is added to the simulated machine before the operation runs. With a count of 1,
    // only the first health-log command is failed.
    UseOverlay({{"faults", nlohmann::json::array({fault})}});
    // ASSERT ends the test here rather than let a null namespace be dereferenced below.
    const auto* ns = sim::Machine::Current().Storage().Description().Find("nvme0.ns0");
    ASSERT_NE(ns, nullptr);
    // The drive's node name is pointed at the namespace's disk interface path, so the fallback
    // query has a disk to go through.
    drive_->setAttribute(
        Core::AttributePair(ATTR_NAME_DEVICE_NODE_NAME, sim::storage::StorageMachine::DiskInterfacePath(*ns)));
    ReadExtendedInfo operation;
    operation.visit(*driveDevice_);
    EXPECT_EQ(Attr(ATTR_NAME_EXINFO_SUPPORTED), ATTR_VALUE_EXINFO_SUPPORTED_TRUE);
    EXPECT_EQ(Attr(ATTR_NAME_CURRENT_TEMPERATURE), "37");
    // The fallback yields the same temperature and status as the direct read of the healthy drive.
    EXPECT_EQ(Attr(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
}

} // namespace
