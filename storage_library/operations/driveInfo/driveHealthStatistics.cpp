// A drive's temperatures, the wear state of solid-state drives and the
// controller's monitor-and-performance counters for the drive.
#include "storage_library/commands/controllerCommands.h"
#include "storage_library/commands/scsiPageCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/driveInfo/driveAttributes.h"
#include "storage_library/operations/driveInfo/readExtendedInfo.h"
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"

#include <cstring>

namespace Operations {

namespace {

// Byte offsets into the identify-drive reply. Each multi-byte field is read through identifyField
// with the width given at its call.
constexpr std::size_t kStamped = 101;
constexpr std::size_t kDriveFlags = 1222;
constexpr std::size_t kSsdPowerOnHours = 1858;
constexpr std::size_t kSsdUtilization = 1860;
constexpr std::size_t kCurrentTemperature = 1792;
constexpr std::size_t kTemperatureThreshold = 1793;
constexpr std::size_t kMaximumTemperature = 1794;

// These are two bits of the two-byte drive-flags word. kWearReported decides whether any wear data
// in the reply is used, and kWearTrip decides whether the wear estimate is skipped.
constexpr uint16_t kWearTrip = 0x0200;
constexpr uint16_t kWearReported = 0x0400;
// Upper bound on the statistics bytes passed to publishMnpFields. A longer reply is cut to 512
// bytes, and a shorter one keeps its own length.
constexpr std::size_t kMnpLength = 512;

// Only these four SSD interface texts qualify. Every other interface, spinning SAS or SATA
// included, publishes nothing on the gas-gauge path.
bool carriesWearState(const std::string& interfaceText)
{
    return interfaceText == ATTR_VALUE_INTERFACE_SATA_SSD || interfaceText == ATTR_VALUE_INTERFACE_SAS_SSD ||
           interfaceText == ATTR_VALUE_INTERFACE_NVME_SSD || interfaceText == ATTR_VALUE_INTERFACE_NVME_SSD_4K;
}

// One field of the statistics record; "not available" is all ones.
struct MnpField {
    // Byte offset of the field inside the statistics record.
    std::size_t offset;
    // Width of the field in bytes. The table uses only 2, 4 and 8, which the all-ones mask in
    // publishMnpFields relies on.
    unsigned width;
    const char* name;
    // When true, the value is published even when it is all ones. Only service hours and
    // predictive failures set this.
    bool always;
};

// In publishing order.
const MnpField kMnpFields[] = {
    {68, 4, ATTR_NAME_MNP_SERVICE_HOURS, true},
    {208, 4, ATTR_NAME_MNP_PREDICTIVE_FAILURES, true},
    {72, 8, ATTR_NAME_MNP_SECTORS_READ, false},
    {96, 8, ATTR_NAME_MNP_SECTORS_WRITTEN, false},
    {80, 4, ATTR_NAME_MNP_HARD_READ_ERRORS, false},
    {84, 4, ATTR_NAME_MNP_RETRY_RECOVERED_READ_ERRORS, false},
    {88, 8, ATTR_NAME_MNP_ECC_RECOVERED_READ_ERRORS, false},
    {104, 4, ATTR_NAME_MNP_HARD_WRITE_ERRORS, false},
    {108, 4, ATTR_NAME_MNP_RETRY_RECOVERED_WRITE_ERRORS, false},
    {112, 8, ATTR_NAME_MNP_SEEK_COUNT, false},
    {120, 8, ATTR_NAME_MNP_SEEK_ERRORS, false},
    {182, 4, ATTR_NAME_MNP_HOT_PLUG_COUNT, false},
    {158, 2, ATTR_NAME_MNP_FAILED_READ_RECOVERS, false},
    {178, 4, ATTR_NAME_MNP_SCSI_BUS_FAULTS, false},
    {150, 2, ATTR_NAME_MNP_DRQ_TIME_OUTS, false},
    {152, 2, ATTR_NAME_MNP_OTHER_TIME_OUTS, false},
    {156, 2, ATTR_NAME_MNP_SPIN_UP_ERRORS, false},
    {162, 2, ATTR_NAME_MNP_FORMAT_ERRORS, false},
    {166, 4, ATTR_NAME_MNP_NOT_READY_ERRORS, false},
    {160, 2, ATTR_NAME_MNP_FAILED_WRITE_RECOVERS, false},
    {202, 2, ATTR_NAME_MNP_ABORTED_COMMANDS, false},
    {200, 2, ATTR_NAME_MNP_HARDWARE_ERRORS, false},
    {198, 2, ATTR_NAME_MNP_MEDIA_FAILURES, false},
    {206, 2, ATTR_NAME_MNP_BAD_TARGET_ERRORS, false},
};

// Both wear paths format utilization through this one helper, so their text matches.
std::string utilizationText(double utilization)
{
    return Common::toString(utilization);
}

} // namespace

// Takes one of two paths. If the controller reports gas-gauge support, wear comes from the
// identify reply. Otherwise SAS SSDs are read through two log pages and SATA SSDs through ATA
// reads. Any other interface returns without publishing anything.
void ReadPhysicalDriveInfo::publishSsdWear(Schema::PhysicalDrive& drive, const Core::DevicePtr& controller,
                                           Schema::ReplyBytes identify, const VisitFacts& facts)
{
    if (controllerAttributeTrue(controller, ATTR_NAME_GASGAUGE_SUPPORTED)) {
        if (!carriesWearState(facts.interfaceText)) {
            return;
        }
        // If the reported bit is clear, only EXINFO_SUPPORTED=false is published, and hours, trip,
        // utilization and log-full are all skipped.
        const uint16_t flags = static_cast<uint16_t>(identifyField(identify, kDriveFlags, 2));
        const bool reported = (flags & kWearReported) != 0;
        publishBoolean(drive, ATTR_NAME_EXINFO_SUPPORTED, reported);
        if (!reported) {
            return;
        }
        const uint16_t hours = static_cast<uint16_t>(identifyField(identify, kSsdPowerOnHours, 2));
        publishAttribute(drive, ATTR_NAME_EXINFO_POWER_ON_HOURS, Common::toString(hours));
        const bool trip = (flags & kWearTrip) != 0;
        publishBoolean(drive, ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT, trip);
        const uint16_t word = static_cast<uint16_t>(identifyField(identify, kSsdUtilization, 2));
        // The low 15 bits are divided by 100, and the top bit is the log-full flag published
        // below. For example, word 0x8FA0 gives 0x0FA0 = 4000, so utilization is 40.0 and log-full
        // is true.
        const double utilization = (word & 0x7FFF) / 100.0;
        publishAttribute(drive, ATTR_NAME_EXINFO_SSD_UTILIZATION, utilizationText(utilization));
        // On this path the wear estimate is published only when no wear trip is flagged.
        if (!trip) {
            publishAtaWearEstimate(utilization, hours, drive);
        }
        publishBoolean(drive, ATTR_NAME_EXINFO_LOG_FULL, (word & 0x8000) != 0);
        return;
    }

    // Zero means "not read". The closing estimate is skipped only when both values stay zero.
    double utilization = 0;
    uint16_t hours = 0;
    if (facts.interfaceText == ATTR_VALUE_INTERFACE_SAS_SSD) {
        unsigned char media[ReadSSMLogPage::LENGTH] = {};
        ReadSSMLogPage mediaPage(media);
        if (mediaPage.execute(drive)) {
            // Byte 11 of the media log page is used unscaled as the utilization.
            utilization = media[11];
            publishAttribute(drive, ATTR_NAME_EXINFO_SSD_UTILIZATION, utilizationText(utilization));
        }
        unsigned char scan[ReadPDLogPage::LENGTH] = {};
        ReadPDLogPage scanPage(scan);
        if (scanPage.execute(drive)) {
            uint32_t minutes = 0;
            // Four bytes at offset 8 are copied in host byte order and treated as minutes.
            std::memcpy(&minutes, scan + 8, sizeof(minutes));
            // Minutes become whole hours by truncation, then are narrowed to 16 bits. For example,
            // 150 minutes gives 2.5, which becomes 2.
            hours = static_cast<uint16_t>(static_cast<uint32_t>(minutes / 60.0));
            publishAttribute(drive, ATTR_NAME_EXINFO_POWER_ON_HOURS, Common::toString(hours));
        }
    } else if (facts.interfaceText == ATTR_VALUE_INTERFACE_SATA_SSD) {
        // SATA SSDs publish nothing directly on this path. Their hours and utilization only feed
        // the estimate.
        hours = static_cast<uint16_t>(readAtaPowerOnHours(drive));
        utilization = readAtaPercentageUsed(drive);
    } else {
        return;
    }
    if (utilization != 0 || hours != 0) {
        publishAtaWearEstimate(utilization, hours, drive);
    }
}

void ReadPhysicalDriveInfo::publishMnpStatistics(Schema::PhysicalDrive& drive, Schema::ReplyBytes identify)
{
    // Only stamped drives (nonzero byte at kStamped) are queried. A failed command also returns
    // without publishing.
    if (identifyByte(identify, kStamped) == 0) {
        return;
    }
    // CDB byte 2 the drive index, bytes 4 and 5 the transfer length 0200h.
    SenseMNPStatistics command(drive.GetDriveIndex(), 0x00, 0x02);
    if (!command.execute(drive)) {
        return;
    }
    // The reply is capped at kMnpLength before decoding, so fields beyond 512 bytes are never
    // read.
    publishMnpFields(drive, Schema::ReplyBytes(command.getBuffer().bytes(),
                                               std::min(command.replyLength(), kMnpLength)));
}

// Walks kMnpFields in table order. A field is skipped when readLittleEndian fails for its offset
// and width, so a short reply publishes only the fields it yields.
void ReadPhysicalDriveInfo::publishMnpFields(Core::Device& drive, Schema::ReplyBytes statistics)
{
    for (const MnpField& field : kMnpFields) {
        uint64_t value = 0;
        if (!readLittleEndian(statistics.data(), statistics.size(), field.offset, field.width, value)) {
            continue;
        }
        // All-ones mask for the width: width 2 gives 0xFFFF and width 4 gives 0xFFFFFFFF. Width 8
        // is taken separately because shifting a 64-bit value by 64 is undefined.
        const uint64_t allOnes = field.width == 8 ? ~0ull : (1ull << (8 * field.width)) - 1;
        if (!field.always && value == allOnes) {
            continue;
        }
        // Offset 68 is the service-hours field. For example, 6000 minutes is published as 100.
        if (field.offset == 68) {
            value /= 60; // the record counts minutes
        }
        publishAttribute(drive, field.name, Common::toString(static_cast<unsigned long long>(value)));
    }
}

// Each temperature is published only when the reply is long enough to hold its byte. The size test
// comes first, so a short reply is never indexed past its end.
void ReadPhysicalDriveInfo::publishTemperatures(Core::Device& drive, const Core::DevicePtr& controller,
                                                Schema::ReplyBytes identify)
{
    if (identify.size() > kCurrentTemperature) {
        const uint8_t current = identify[kCurrentTemperature];
        // Bytes 0 and 255 are treated as no reading. Only 1 through 254 are published.
        if (current >= 1 && current <= 254) {
            drive.setAttribute(Core::AttributePair(ATTR_NAME_CURRENT_TEMPERATURE, Core::AttributeValue(current)));
        }
    }
    // A zero threshold byte is treated as unset and not published.
    if (identify.size() > kTemperatureThreshold && identify[kTemperatureThreshold] != 0) {
        drive.setAttribute(
            Core::AttributePair(ATTR_NAME_TEMPERATURE_THRESHOLD, Core::AttributeValue(identify[kTemperatureThreshold])));
    }
    // Maximum temperature is withheld when the controller's vendor ID text equals one fixed
    // string, even if the byte is nonzero.
    if (identify.size() > kMaximumTemperature && identify[kMaximumTemperature] != 0 &&
        controllerAttributeText(controller, ATTR_NAME_CONTROLLER_VENDOR_ID) != "Cisco") {
        drive.setAttribute(
            Core::AttributePair(ATTR_NAME_MAXIMUM_TEMPERATURE, Core::AttributeValue(identify[kMaximumTemperature])));
    }
}

} // namespace Operations
