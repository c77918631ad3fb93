/*
 * Reads wear and health data from solid-state drives and publishes it as drive attributes. The
 * filter lets only SAS, SATA and NVMe interfaces through, and each visit picks a reader by the
 * drive's interface text. readSASInfo walks SCSI log pages and readSATAInfo walks ATA logs.
 * readNVMeInfo tries an NVMe health log, then a storage-property query, then SCSI pages through
 * the adapter. Each reader first learns which pages the drive offers and publishes that list, then
 * reads the best source present and feeds the wear figures into publishWearEstimate or
 * publishAtaWearEstimate, which share remainingDays, wholeDays and utilizationWarning.
 */
#include "storage_library/operations/driveInfo/readExtendedInfo.h"

#include "storage_library/commands/ataCommand.h"
#include "storage_library/commands/nvmeCommand.h"
#include "storage_library/commands/scsiPageCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/filter.h"
#include "storage_library/operations/driveInfo/driveAttributes.h"
#include "storage_library/operations/driveInformationHelpers.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/sharedFilter.h"
#include "storage_library/sysmod/byteOrder.h"
#include "storage_library/sysmod/transportAddress.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace Operations {

namespace {

// Only bypassing() applies this value, together with the read-cache bypass.
constexpr uint32_t kBypassTimeout = 15;
constexpr std::size_t kLogPageLength = 512;
// Cap on the characters of a published supported-page list.
constexpr std::size_t kPageListLimit = 1000;

// The maker's wear record: SCSI log page 36h, ATA log B6h.
constexpr uint8_t kVendorWearLog = 0xB6;
// Offsets passed to bigEndianWord for the hours, the utilization in hundredths of a percent, and
// the log-full flag.
constexpr std::size_t kWearHours = 18;
constexpr std::size_t kWearUtilization = 26;
constexpr std::size_t kWearLogFull = 28;

// ATA device statistics.
constexpr uint8_t kDeviceStatisticsLog = 0x04;


// Tests bit code%8 of byte code/8 in a 256-bit map; for example code 0x36 (54) tests bit 6 of byte
// 6. Every code from 0 to 255 lands inside the 32 bytes.
bool hasPage(const unsigned char (&bitmap)[32], uint8_t code)
{
    return (bitmap[code / 8] >> (code % 8)) & 1;
}

// Hands back the same command, so a call can chain straight into execute().
template <class Command>
Command& bypassing(Command& command)
{
    command.setBypassReadCache(true);
    command.setTimeout(kBypassTimeout);
    return command;
}

// The remaining days until wear-out; a value beyond 32 bits is held at the
// largest.
double remainingDays(double percentage, double hours)
{
    // Days left at the average wear rate so far: percentage/hours is the wear per hour, and times
    // 24 gives the wear per day. Example: 10% used after 1000 hours wears 0.24% a day, so the
    // remaining 90% lasts 375 days. Callers keep both inputs above 0.
    return (100.0 - percentage) / ((percentage / hours) * 24.0);
}

uint32_t wholeDays(double days)
{
    // Negative days and NaN both fail this test and give 0.
    if (!(days >= 0)) {
        return 0;
    }
    return days >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(days);
}

const char* utilizationWarning(double percentage)
{
    // Below 95% there is no warning; 95 up to just under 98 gives the 5-percent warning (97 gives
    // it), and 98 or more gives the 2-percent warning.
    if (percentage < 95) {
        return ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE;
    }
    return percentage >= 98 ? ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_2PERCENT
                            : ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_5PERCENT;
}

// Words 18, 26 and 28 of the maker's wear record.
void publishVendorWear(const unsigned char* record, Core::Device& drive, double& utilization, uint16_t& hours)
{
    // The hours word is published as read; utilization is the word divided by 100, so 2550 becomes
    // 25.5. Both values are also handed back so the caller can derive the wear estimate.
    hours = bigEndianWord(record, kWearHours);
    publishAttribute(drive, ATTR_NAME_EXINFO_POWER_ON_HOURS, Common::toString(hours));
    utilization = bigEndianWord(record, kWearUtilization) / 100.0;
    publishAttribute(drive, ATTR_NAME_EXINFO_SSD_UTILIZATION, Common::toString(utilization));
}

void publishVendorLogFull(const unsigned char* record, Core::Device& drive)
{
    // The log counts as full only when its word is all ones.
    publishBoolean(drive, ATTR_NAME_EXINFO_LOG_FULL, bigEndianWord(record, kWearLogFull) == 0xFFFF);
}

class ReadExtendedInfoFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn result;
        // A null device gives empty text, which matches none of the accepted interfaces and is
        // reported as not applicable; the 4K SSD variants are accepted here.
        const std::string text = device ? device->getAttributeString(ATTR_NAME_INTERFACE) : std::string();
        const bool applies = text == ATTR_VALUE_INTERFACE_SAS_SSD || text == ATTR_VALUE_INTERFACE_SAS_SSD_4K ||
                             text == ATTR_VALUE_INTERFACE_SATA_SSD || text == ATTR_VALUE_INTERFACE_SATA_SSD_4K ||
                             isNvmeInterface(text);
        if (!applies) {
            result.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        }
        return result;
    }
};

} // namespace

uint32_t readAtaPowerOnHours(ATADevice& transport)
{
    unsigned char page[kLogPageLength] = {};
    ATAReadLogExt read(kDeviceStatisticsLog, 0x01, 1, page, sizeof(page));
    if (!read.execute(transport)) {
        return 0;
    }
    // Bytes are assembled low first, so 10h 27h 00h 00h gives 10000 hours.
    return static_cast<uint32_t>(page[16] | page[17] << 8 | page[18] << 16 | static_cast<uint32_t>(page[19]) << 24);
}

uint8_t readAtaPercentageUsed(ATADevice& transport)
{
    unsigned char page[kLogPageLength] = {};
    ATAReadLogExt read(kDeviceStatisticsLog, 0x07, 1, page, sizeof(page));
    if (!read.execute(transport)) {
        return 0;
    }
    return std::min<uint8_t>(page[8], 100);
}

void publishAtaWearEstimate(double percentageUsed, uint64_t powerOnHours, Core::Device& drive)
{
    // Clamping keeps a reading over 100 at 100, so the remaining days never go negative. A zero
    // percentage would make the daily rate zero in remainingDays, so the early return comes first;
    // it also rejects NaN.
    const double percentage = std::min(percentageUsed, 100.0);
    if (!(percentage > 0) || powerOnHours == 0) {
        return;
    }
    const double days = remainingDays(percentage, static_cast<double>(powerOnHours));
    publishAttribute(drive, ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT, Core::AttributeValue(wholeDays(days)));
    publishBoolean(drive, ATTR_NAME_EXINFO_HAS_56DAY_WARNING, days <= 56);
    publishAttribute(drive, ATTR_NAME_EXINFO_HAS_UTILIZATION_WARNING, utilizationWarning(percentage));
}

ReadExtendedInfo::ReadExtendedInfo() : Core::DeviceOperation(7) {}

std::string ReadExtendedInfo::nameImpl() const
{
    return OPERATION_READ_EXTENDED_INFO;
}

Common::shared_ptr<Core::Filter> ReadExtendedInfo::pFilterImpl() const
{
    return sharedFilter<ReadExtendedInfoFilter>();
}

void ReadExtendedInfo::publishWearEstimate(double utilization, double powerOnHours, Core::Device& drive)
{
    // Utilization over 100 is clamped first, so 120 yields 0 remaining days, the 56-day warning
    // and the 2-percent warning.
    const double percentage = std::min(utilization, 100.0);
    bool warning56 = false;
    const char* warning = ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE;
    if (powerOnHours > 0 && percentage > 0) {
        const double days = remainingDays(percentage, powerOnHours);
        publishAttribute(drive, ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT,
                         Core::AttributeValue(wholeDays(days)));
        warning56 = days <= 56;
        warning = utilizationWarning(percentage);
    }
    publishBoolean(drive, ATTR_NAME_EXINFO_HAS_56DAY_WARNING, warning56);
    publishAttribute(drive, ATTR_NAME_EXINFO_HAS_UTILIZATION_WARNING, warning);
}

std::string ReadExtendedInfo::supportedPageList(const unsigned char (&bitmap)[32])
{
    std::string list;
    // Walks all 256 codes in ascending order; a bitmap whose byte 0 is 0x05 gives "00 02 ", with
    // the trailing space.
    for (unsigned code = 0; code < 256; ++code) {
        if (hasPage(bitmap, static_cast<uint8_t>(code))) {
            char entry[8];
            std::snprintf(entry, sizeof(entry), "%02x ", code);
            list += entry;
        }
    }
    return list.substr(0, kPageListLimit);
}

Core::OperationReturn ReadExtendedInfo::visit(Schema::PhysicalDrive& drive)
{
    const std::string interfaceText = drive.getAttributeString(ATTR_NAME_INTERFACE);
    // Only the SAS SSD and SATA SSD interfaces are read here; any other interface, the 4K ones
    // included, returns success with nothing published.
    if (interfaceText == ATTR_VALUE_INTERFACE_SAS_SSD) {
        readSASInfo(drive, drive);
    } else if (interfaceText == ATTR_VALUE_INTERFACE_SATA_SSD) {
        readSATAInfo(drive, drive);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

Core::OperationReturn ReadExtendedInfo::visit(Schema::NonVelaArrayPhysicalDrive& drive)
{
    const Core::DevicePtr self = drive.GetSharedSelf();
    const Core::DevicePtr parentController = self ? findParentController(self) : Core::DevicePtr();
    // The adapter type is checked alongside the interface and ahead of the SAS and SATA branches,
    // so a drive behind an NVMe adapter takes the NVMe path whatever interface it reports. Without
    // a shared self pointer no controller is found, and only the interface decides.
    const std::string interfaceText = drive.getAttributeString(ATTR_NAME_INTERFACE);
    if (isNvmeInterface(interfaceText) ||
        controllerAttributeEquals(parentController, ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_NVME)) {
        // The drive serves as the NVMe transport, the SCSI transport and the attribute holder at
        // once.
        readNVMeInfo(drive, drive, drive);
    } else if (interfaceText == ATTR_VALUE_INTERFACE_SAS || interfaceText == ATTR_VALUE_INTERFACE_SAS_SSD) {
        readSASInfo(drive, drive);
    } else if (interfaceText == ATTR_VALUE_INTERFACE_SATA || interfaceText == ATTR_VALUE_INTERFACE_SATA_SSD) {
        readSATAInfo(drive, drive);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

void ReadExtendedInfo::readSASInfo(SCSIDevice& transport, Core::Device& drive)
{
    unsigned char pages[32] = {};
    ReadSupportedLogPages pageList(pages);
    // If the page list can't be read, nothing at all is published, not even the supported flag.
    if (!bypassing(pageList).execute(transport)) {
        return;
    }
    drive.setAttribute(Core::AttributePair(ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST, supportedPageList(pages)));

    // These stay 0 when no source answers. supported becomes true only when the wear record or the
    // media page was read, and together with the trip flag it gates the estimate at the end.
    double utilization = 0;
    uint16_t hours = 0;
    bool supported = false;
    // The maker's page is preferred; the two standard pages are consulted only when it is absent,
    // not when reading it fails.
    if (hasPage(pages, 0x36)) {
        unsigned char record[ReadWLLPage::LENGTH] = {};
        ReadWLLPage wear(record);
        if (bypassing(wear).execute(transport)) {
            publishVendorWear(record, drive, utilization, hours);
            publishVendorLogFull(record, drive);
            supported = true;
        }
    } else if (hasPage(pages, 0x11) && hasPage(pages, 0x15)) {
        unsigned char media[ReadSSMLogPage::LENGTH] = {};
        ReadSSMLogPage mediaPage(media);
        if (mediaPage.execute(transport)) {
            // Byte 11 of the media page, clamped to 100, is taken as the utilization in whole
            // percent.
            utilization = std::min<uint8_t>(media[11], 100);
            publishAttribute(drive, ATTR_NAME_EXINFO_SSD_UTILIZATION, Common::toString(utilization));
            supported = true;
        }
        unsigned char scan[ReadPDLogPage::LENGTH] = {};
        ReadPDLogPage scanPage(scan);
        if (scanPage.execute(transport)) {
            uint32_t minutes = 0;
            // Four bytes at offset 8 are copied as they lie in memory and read as minutes; 6000
            // minutes become 100 hours, with the division truncating before the cast to 16 bits.
            std::memcpy(&minutes, scan + 8, sizeof(minutes));
            hours = static_cast<uint16_t>(minutes / 60);
            publishAttribute(drive, ATTR_NAME_EXINFO_POWER_ON_HOURS, Common::toString(hours));
        }
    }
    publishBoolean(drive, ATTR_NAME_EXINFO_SUPPORTED, supported);

    bool trip = false;
    if (hasPage(pages, 0x2F)) {
        unsigned char exceptions[ReadWLLSmartPageParam0::LENGTH] = {};
        ReadWLLSmartPageParam0 exceptionPage(exceptions);
        if (bypassing(exceptionPage).execute(transport)) {
            // A trip is seen only when bytes 8 and 9 hold 5Dh and 73h; a trip suppresses the
            // remaining-days estimate below.
            trip = exceptions[8] == 0x5D && exceptions[9] == 0x73;
            publishBoolean(drive, ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT, trip);
        }
        unsigned char cycles[ReadWLLSmartPageParam4::LENGTH] = {};
        ReadWLLSmartPageParam4 cyclePage(cycles);
        if (bypassing(cyclePage).execute(transport)) {
            // The big-endian 32-bit count is read as signed before it is formatted.
            const int32_t count = static_cast<int32_t>(Core::SysMod::getBigEndian(cycles + 8, 4));
            publishAttribute(drive, ATTR_NAME_EXINFO_POWER_CYCLES, Common::toDecimalString(count));
        }
    }
    if (supported && !trip) {
        publishWearEstimate(utilization, hours, drive);
    }
}

void ReadExtendedInfo::readSATAInfo(ATADevice& transport, Core::Device& drive)
{
    // Log 00h serves as the directory: two bytes per log address, so 256 entries fill the 512
    // bytes. A nonzero entry marks that log as present. The loop packs these into the same 32-byte
    // bitmap the SCSI path uses, so hasPage and supportedPageList serve both paths.
    unsigned char directory[kLogPageLength] = {};
    ATAReadLogExt directoryRead(0x00, 0, 1, directory, sizeof(directory));
    if (!directoryRead.execute(transport)) {
        return;
    }
    unsigned char logs[32] = {};
    for (unsigned log = 0; log < 256; ++log) {
        if ((directory[2 * log] | directory[2 * log + 1]) != 0) {
            logs[log / 8] = static_cast<unsigned char>(logs[log / 8] | (1u << (log % 8)));
        }
    }
    drive.setAttribute(Core::AttributePair(ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST, supportedPageList(logs)));

    bool supported = false;
    // The maker's wear log wins over the device statistics; if reading it fails, the statistics
    // are not tried and the drive is reported unsupported.
    if (hasPage(logs, kVendorWearLog)) {
        unsigned char record[kLogPageLength] = {};
        ATAReadLogExt wear(kVendorWearLog, 0, 1, record, sizeof(record));
        if (wear.execute(transport)) {
            double utilization = 0;
            uint16_t hours = 0;
            publishVendorWear(record, drive, utilization, hours);
            publishAtaWearEstimate(utilization, hours, drive);
            publishVendorLogFull(record, drive);
            supported = true;
        }
    } else if (hasPage(logs, kDeviceStatisticsLog)) {
        // Each failed read yields 0, which skips the estimate but still publishes the zero values
        // and marks the drive supported.
        const uint32_t hours = readAtaPowerOnHours(transport);
        const uint8_t used = readAtaPercentageUsed(transport);
        publishAttribute(drive, ATTR_NAME_EXINFO_POWER_ON_HOURS, Common::toString(hours));
        publishAttribute(drive, ATTR_NAME_EXINFO_SSD_UTILIZATION, Common::toDecimalString(used));
        publishAtaWearEstimate(used, hours, drive);
        supported = true;
    }
    publishBoolean(drive, ATTR_NAME_EXINFO_SUPPORTED, supported);
}

void ReadExtendedInfo::readNVMeInfo(NVMEDevice& nvme, ConcreteSCSIDevice& scsi, Core::Device& drive)
{
    NVMEGetLogPage healthLog;
    const bool read = healthLog.execute(nvme);
    // This is published false when the NVMe command fails. publishHealthSet sets it true again if
    // the property query answers, and the SCSI fallback leaves it false.
    publishBoolean(drive, ATTR_NAME_EXINFO_SUPPORTED, read);
    if (read) {
        publishHealthSet(healthLog.getLogPage(), drive);
        return;
    }
    // The query goes to the drive's device node, as one of the drive's
    // commands.
    Core::SysMod::TransportAddress query = *Core::SysMod::ParsedTransportAddress(scsi.getAddress());
    query[Core::SysMod::TA_NODE_PATH] = drive.getAttributeString(ATTR_NAME_DEVICE_NODE_NAME);
    NVMeHealthLogBuffer buffer;
    if (queryNVMeHealthLog(buffer, Core::SysMod::FormatTransportAddress(query))) {
        publishHealthSet(buffer->bytes, drive);
        return;
    }

    // Last resort: SCSI log pages through the adapter yield only the page list and a temperature.
    unsigned char pages[32] = {};
    ReadNVMESupportedLogPages pageList(pages);
    if (!bypassing(pageList).execute(scsi)) {
        return;
    }
    drive.setAttribute(Core::AttributePair(ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST, supportedPageList(pages)));
    if (!hasPage(pages, 0x2F)) {
        return;
    }
    unsigned char exceptions[ReadWLLSmartPageParam0::LENGTH] = {};
    ReadWLLSmartPageParam0 exceptionPage(exceptions);
    if (!bypassing(exceptionPage).execute(scsi)) {
        return;
    }
    const Core::DevicePtr self = drive.GetSharedSelf();
    const Core::DevicePtr parentController = self ? findParentController(self) : Core::DevicePtr();
    // The controller is marked as using the SCSI fallback only after the exceptions page has
    // actually been read.
    if (parentController) {
        publishAttribute(*parentController, ATTR_NAME_NVME_DATA_EXTRACTION_METHOD,
                         ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_SCSI_FALLBACK);
    }
    const uint8_t temperature = exceptions[10];
    // Values of 0 and FFh in byte 10 are treated as no reading and leave the temperature
    // unpublished.
    if (temperature != 0 && temperature != 0xFF) {
        publishAttribute(drive, ATTR_NAME_CURRENT_TEMPERATURE, Core::AttributeValue(temperature));
    }
}

void ReadExtendedInfo::publishHealthSet(const unsigned char* log, Core::Device& drive)
{
    // Reaching here means a health log was read, so the interface, protocol and media type are
    // overwritten with NVMe SSD values whatever the drive reported before.
    publishAttribute(drive, ATTR_NAME_INTERFACE, ATTR_VALUE_INTERFACE_NVME_SSD);
    publishAttribute(drive, ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_NVME);
    publishAttribute(drive, ATTR_NAME_MEDIA_TYPE, ATTR_VALUE_MEDIA_TYPE_SSD);
    publishBoolean(drive, ATTR_NAME_EXINFO_SUPPORTED, true);

    const uint8_t warning = log[0];
    // Any of the low five critical-warning bits gives predictive failure. Bit n drives
    // warnings[n], so a value of 0x04 sets only the reliability-degraded attribute.
    publishAttribute(drive, ATTR_NAME_STATUS,
                     (warning & 0x1F) != 0 ? ATTR_VALUE_STATUS_PREDICTIVE_FAILURE : ATTR_VALUE_STATUS_OK);
    static const char* const warnings[5] = {
        ATTR_NAME_WARNING_AVAILABLE_SPARE_SPACE_BELOW_THRESHOLD, ATTR_NAME_WARNING_TEMPERATURE_EXCEEDED_CRITICAL_THRESHOLD,
        ATTR_NAME_WARNING_DEVICE_RELIABILITY_DEGRADED, ATTR_NAME_WARNING_MEDIA_IN_READ_ONLY_MODE,
        ATTR_NAME_WARNING_VOLATILE_MEMORY_BACKUP_DEVICE_FAILED};
    for (unsigned bit = 0; bit < 5; ++bit) {
        publishBoolean(drive, warnings[bit], ((warning >> bit) & 1) != 0);
    }

    // The temperature is little-endian Kelvin; 313 publishes 40. A value of exactly 273 is left
    // unpublished.
    const uint16_t kelvin = static_cast<uint16_t>(log[1] | log[2] << 8);
    if (kelvin != 273) {
        publishAttribute(drive, ATTR_NAME_CURRENT_TEMPERATURE,
                         Core::AttributeValue(static_cast<unsigned short>(kelvin - 273)));
    }
    const uint8_t used = log[5];
    publishAttribute(drive, ATTR_NAME_EXINFO_SSD_UTILIZATION, Common::toDecimalString(used));
    uint64_t hours = 0;
    // Eight bytes from offset 128 are assembled little-endian, starting from the most significant
    // byte at 135.
    for (int i = 7; i >= 0; --i) {
        hours = hours << 8 | log[128 + i];
    }
    publishAttribute(drive, ATTR_NAME_EXINFO_POWER_ON_HOURS, Common::toString(static_cast<unsigned long long>(hours)));
    // A reliability warning together with 100% used counts as a wear-out trip, and no estimate is
    // published. Otherwise the estimate is published and the trip is cleared.
    if ((warning & 0x04) != 0 && used >= 100) {
        publishBoolean(drive, ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT, true);
    } else {
        publishWearEstimate(used, static_cast<double>(hours), drive);
        publishBoolean(drive, ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT, false);
    }
}

} // namespace Operations
