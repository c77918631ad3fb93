/*
 * Gathers a drive's sanitize facts and erase progress, and reads and checks the drive's reserved
 * information sector (RIS). Sanitize's constructor runs load, which finds the array controller
 * above the drive and then uses one of two sources. When the controller reports sanitize support,
 * it decodes the controller's identify-physical-drive reply. Otherwise, when the capability
 * switches and the firmware family allow it, it sends commands straight to the drive: vendor page
 * D0h first, then standard SCSI or ATA queries. readEraseProgress chooses its path by the same
 * controller flag set during load. ReservedInformationSector issues its own identify, reads the
 * RIS blocks it names and checks them.
 */
#include "storage_library/operations/driveInfo/sanitize.h"

#include "storage_library/commands/ataCommand.h"
#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/commands/scsiDriveCommands.h"
#include "storage_library/commands/scsiInquiryCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/driveInfo/driveAttributes.h"
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/writeSetCapabilityMask.h"
#include "storage_library/sysmod/byteOrder.h"
#include "storage_library/sysmod/deviceMaps.h"

#include <cstring>

namespace Operations {

namespace {

// Identify-physical-drive fields of the sanitize facts and the RIS place.
constexpr std::size_t kBlockSize = 2;
// Field widths: the block size takes 2 bytes, the RIS first block 8, the RIS block count 4, each
// time 2, and the support and lock fields 1 each.
constexpr std::size_t kRisFirstBlock = 130;
constexpr std::size_t kRisBlockCount = 138;
constexpr std::size_t kSanitizeSupport = 1866;
constexpr std::size_t kEstimatedTime = 1940;
constexpr std::size_t kEstimatedTimeAlternative = 1942;
constexpr std::size_t kCryptoScrambleTime = 1944;
constexpr std::size_t kSanitizeLocks = 2552;

// The vendor sanitize page.
constexpr std::size_t kVendorPageLength = 60;
constexpr uint8_t kVendorPageLayout = 0x38;

// The SCSI timeout of the direct reads, in seconds.
constexpr uint32_t kDirectTimeout = 15;

// RIS data.
constexpr char kRisSignature[] = "ZVSA_RIS";
// Each 28-byte drive record holds the box, then the bay. Byte 0 of the RIS selects the record.
constexpr std::size_t kRisHeaderEnd = 28;
constexpr std::size_t kRisSerialNumber = 4192;
constexpr std::size_t kRisDriveRecords = 16437;
constexpr std::size_t kRisDriveRecordSize = 28;
// The RIS is a few dozen blocks; a larger count in the reply is not read.
constexpr uint64_t kRisMaximumBytes = 4u << 20;

// The maker's drives that may be sanitized.
const char* const kSanitizeModels[] = {
    "VZ0480SATAG1", "VZ0960SATAG1", "VZ1920SATAG1", "VZ0400SASMU2", "VZ0800SASMU2", "VZ1600SASMU2", "VZ3200SASMU2",
    "VZ0600SAS10K", "VZ0900SAS10K", "VZ1200SAS10K", "VZ1800SAS10K", "VZ2400SAS10K", "VZ0300SAS15K", "VZ0600SAS15K",
    "VZ0900SAS15K", "VZ2000SATA7K", "VZ4000SATA7K", "VZ8000SATA7K", "VZ12TBSATA7K", ""};

// No bounds check here; isValidData first confirms at least 28 bytes, which covers offsets 4 and
// 24.
uint32_t bigEndian32(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    return static_cast<uint32_t>(Core::SysMod::getBigEndian(bytes.data() + offset, 4));
}

// 65536 is the whole. Example: 32768 gives 50.0 + 0.5, truncated to 50; 65535 gives 100.
uint16_t percentOf(unsigned int progress)
{
    return static_cast<uint16_t>(progress * 100.0 / 65536.0 + 0.5);
}

void setInProgress(std::string& status, std::string& eraseStatus, std::string& pattern, uint16_t& percent,
                   unsigned int progress)
{
    status = ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
    eraseStatus = ATTR_VALUE_ERASE_STATUS_ERASING;
    pattern = ATTR_VALUE_ERASE_PATTERN_SANITIZE_UNKNOWN;
    percent = percentOf(progress);
}

// Bits 5 to 7 pick the pattern first; values 4 and 5 fall through to bits 3 and 4. Example: 0x0088
// has 4 in bits 5 to 7 and 1 in bits 3 and 4, which gives block erase.
const char* erasePatternText(uint16_t word)
{
    switch ((word >> 5) & 0x07) {
    case 0: return ATTR_VALUE_ERASE_PATTERN_1;
    case 1: return ATTR_VALUE_ERASE_PATTERN_2;
    case 2: return ATTR_VALUE_ERASE_PATTERN_3;
    case 3: return ATTR_VALUE_ERASE_PATTERN_4;
    case 6: return ATTR_VALUE_ERASE_PATTERN_UNMAP;
    case 7: return ATTR_VALUE_ERASE_PATTERN_2;
    default: break;
    }
    switch ((word >> 3) & 0x03) {
    case 0: return ATTR_VALUE_ERASE_PATTERN_CRYPTO_SCRAMBLE;
    case 1: return ATTR_VALUE_ERASE_PATTERN_BLOCK_ERASE;
    case 2: return ATTR_VALUE_ERASE_PATTERN_OVERWRITE;
    default: return ATTR_VALUE_ERASE_PATTERN_SANITIZE_UNKNOWN;
    }
}

// An empty pointer for a drive without a parent makes the callers skip the controller search.
Core::DevicePtr parentOf(const Schema::PhysicalDrive& drive)
{
    return drive.HasParent() ? drive.GetParent() : Core::DevicePtr();
}

bool isOneOf(const std::string& text, std::initializer_list<const char*> values)
{
    for (const char* value : values) {
        if (text == value) {
            return true;
        }
    }
    return false;
}

} // namespace

Sanitize::Sanitize(Schema::PhysicalDrive& device) : drive(device.GetSharedSelf()), driveDevice(device)
{
    load();
}

Sanitize::~Sanitize() = default;

// The trailing empty text is the stop mark for the loop in isWhitelistedDrive.
const char* const* Sanitize::modelList()
{
    return kSanitizeModels;
}

// Order matters. driveIndex and controller must be set before either read path, and
// directAccessPermitted before readDirectSanitizeInfo, which needs it. lockState 3 stays only on
// the direct path, which never sets it.
void Sanitize::load()
{
    driveIndex = driveDevice.GetDriveIndex();
    const Core::DevicePtr parent = parentOf(driveDevice);
    controller = parent ? findParentArrayController(parent) : Core::DevicePtr();
    controllerSanitizeSupported = controller && controller->isAttributeTrue(ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED);
    lockState = 3;
    directAccessPermitted = IsCapabilityEnabled(CapabilityFlag::SanitizeSupport) && directAccessSanitizeAllowed();
    if (controllerSanitizeSupported) {
        readControllerSanitizeInfo();
    } else {
        readDirectSanitizeInfo();
    }
}

// Without a controller there is never direct access.
bool Sanitize::directAccessSanitizeAllowed() const
{
    if (!controller) {
        return false;
    }
    const std::string family = controller->getAttributeString(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    return (family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT ||
            family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE) &&
           IsCapabilityEnabled(CapabilityFlag::DirectAccessSanitizeSupport);
}

// The send result is ignored and the reply is decoded either way; fields beyond the bytes held
// decode as 0.
void Sanitize::readControllerSanitizeInfo()
{
    Schema::IdentifyPhysicalDriveReply reply;
    static_cast<void>(Schema::SendIdentifyPhysicalDrive(controller, driveDevice, driveIndex, reply));
    decodeControllerSanitizeInfo(identifyBytes(reply));
}

// Example: support byte 0x25 is nonzero with bit 7 clear, so sanitize is supported, with
// overwrite, crypto scramble and list membership. Bit 7 clears only sanitizeSupported; the method
// bits are still copied. Lock byte 0x0C gives lockState 3 with no lock support or errors.
void Sanitize::decodeControllerSanitizeInfo(Schema::ReplyBytes identify)
{
    const uint8_t support = identifyByte(identify, kSanitizeSupport);
    sanitizeSupported = support != 0 && (support & 0x80) == 0;
    overwriteSupported = (support & 0x01) != 0;
    blockEraseSupported = (support & 0x02) != 0;
    cryptoScrambleSupported = (support & 0x04) != 0;
    unrestrictedSupported = (support & 0x10) != 0;
    onTheSanitizeList = (support & 0x20) != 0;

    const uint8_t locks = identifyByte(identify, kSanitizeLocks);
    freezeLockSupported = (locks & 0x01) != 0;
    antifreezeLockSupported = (locks & 0x02) != 0;
    lockState = (locks >> 2) & 0x03;
    freezeLockError = (locks & 0x10) != 0;
    antifreezeLockError = (locks & 0x20) != 0;

    estimatedTime = static_cast<uint16_t>(identifyField(identify, kEstimatedTime, 2));
    if (estimatedTime == 0) {
        estimatedTime = static_cast<uint16_t>(identifyField(identify, kEstimatedTimeAlternative, 2));
    }
    cryptoScrambleEstimatedTime = static_cast<uint16_t>(identifyField(identify, kCryptoScrambleTime, 2));
}

// Protocols other than SATA and SAS leave every default.
void Sanitize::readDirectSanitizeInfo()
{
    if (!directAccessPermitted) {
        return;
    }
    const std::string protocol = driveDevice.getAttributeString(ATTR_NAME_PROTOCOL);
    if (protocol == ATTR_VALUE_PROTOCOL_SATA) {
        readAtaSanitizeInfo();
    } else if (protocol == ATTR_VALUE_PROTOCOL_SAS) {
        readScsiSanitizeInfo();
    }
}

// A page shorter than 60 bytes or with another layout byte returns false and changes nothing.
// Crypto scramble (bit 3 of byte 42) counts for any interface. Overwrite (bit 1) counts only for
// the plain SAS or SATA texts, and block erase (bit 2) only for the SSD texts, so at most one of
// those two is set. Each method has its own time word and a byte whose bit 0 adds unrestricted
// support.
bool Sanitize::decodeVendorSanitizePage(const unsigned char* page, std::size_t length, bool sas)
{
    if (length < kVendorPageLength || page[3] != kVendorPageLayout) {
        return false;
    }
    onTheSanitizeList = true;
    const uint8_t methods = page[42];
    if ((methods & 0x08) != 0) {
        cryptoScrambleSupported = true;
        cryptoScrambleEstimatedTime = bigEndianWord(page, 32);
        unrestrictedSupported = unrestrictedSupported || (page[48] & 0x01) != 0;
    }
    const std::string interfaceText = driveDevice.getAttributeString(ATTR_NAME_INTERFACE);
    const bool overwriteKind = sas ? isOneOf(interfaceText, {ATTR_VALUE_INTERFACE_SAS, ATTR_VALUE_INTERFACE_SAS_4K})
                                   : interfaceText == ATTR_VALUE_INTERFACE_SATA;
    const bool blockEraseKind =
        sas ? isOneOf(interfaceText, {ATTR_VALUE_INTERFACE_SAS_SSD, ATTR_VALUE_INTERFACE_SAS_SSD_4K})
            : interfaceText == ATTR_VALUE_INTERFACE_SATA_SSD;
    if (overwriteKind && (methods & 0x02) != 0) {
        overwriteSupported = true;
        estimatedTime = bigEndianWord(page, 28);
        unrestrictedSupported = unrestrictedSupported || (page[46] & 0x01) != 0;
    } else if (blockEraseKind && (methods & 0x04) != 0) {
        blockEraseSupported = true;
        estimatedTime = bigEndianWord(page, 30);
        unrestrictedSupported = unrestrictedSupported || (page[47] & 0x01) != 0;
    }
    sanitizeSupported = cryptoScrambleSupported || overwriteSupported || blockEraseSupported;
    return true;
}

// Page 00h lists page codes from byte 4, with the list length in bytes 2 and 3. The scan stops at
// the 92 codes the buffer holds.
void Sanitize::readScsiSanitizeInfo()
{
    unsigned char pages[96] = {};
    SCSIReadVPDPage pageList(pages, sizeof(pages), 0x00);
    pageList.setBypassReadCache(true);
    pageList.setTimeout(kDirectTimeout);
    bool vendorPageListed = false;
    if (pageList.execute(driveDevice)) {
        const unsigned int listLength = bigEndianWord(pages, 2);
        for (unsigned int i = 0; i < listLength && i < sizeof(pages) - 4; ++i) {
            vendorPageListed = vendorPageListed || pages[4 + i] == 0xD0;
        }
    }
    if (vendorPageListed) {
        unsigned char vendor[VPDPageD0::LENGTH] = {};
        VPDPageD0 vendorPage(vendor);
        if (vendorPage.execute(driveDevice) && decodeVendorSanitizePage(vendor, sizeof(vendor), true)) {
            return;
        }
    }
    // Fallback: REPORT SUPPORTED OPERATION CODES for opcode 48h, once per service action, setting
    // each flag through a pointer to member. A SUPPORT value of 3 in bits 0 to 2 of byte 1 marks
    // the action supported. Bit 5 of reply byte 5, the second byte of the CDB usage data, adds
    // unrestricted support, and any one action can set it.
    static const struct {
        uint16_t serviceAction;
        bool Sanitize::*method;
    } methods[] = {
        {SCSISanitize::CRYPTO_ERASE, &Sanitize::cryptoScrambleSupported},
        {SCSISanitize::BLOCK_ERASE, &Sanitize::blockEraseSupported},
        {SCSISanitize::OVERWRITE, &Sanitize::overwriteSupported},
    };
    for (const auto& method : methods) {
        unsigned char reply[512] = {};
        SCSIReportSupportedOpCodes query(reply, sizeof(reply), 0x48, method.serviceAction, 2);
        if (query.execute(driveDevice) && (reply[1] & 0x07) == 3) {
            sanitizeSupported = true;
            this->*method.method = true;
            unrestrictedSupported = unrestrictedSupported || (reply[5] & 0x20) != 0;
        }
    }
}

// The log directory holds a page count for log address N in bytes 2N and 2N+1, so a nonzero word
// for D0h means the vendor log exists.
void Sanitize::readAtaSanitizeInfo()
{
    unsigned char directory[512] = {};
    ATAReadLogExt directoryRead(0x00, 0, 1, directory, sizeof(directory));
    if (directoryRead.execute(driveDevice) && (directory[2 * 0xD0] | directory[2 * 0xD0 + 1]) != 0) {
        unsigned char vendor[kVendorPageLength] = {};
        ATAReadLogExt vendorRead(0xD0, 0, 1, vendor, sizeof(vendor));
        if (vendorRead.execute(driveDevice) && decodeVendorSanitizePage(vendor, sizeof(vendor), false)) {
            return;
        }
    }
    // Byte 119 is the high byte of identify word 59; its bits 13 to 15 flag crypto scramble,
    // overwrite and block erase. Unrestricted support then equals sanitize support, so both stay
    // false when identify fails.
    ATAIdentify identify;
    if (identify.execute(driveDevice)) {
        const uint8_t methods = identify.getData()[119];
        cryptoScrambleSupported = (methods & 0x20) != 0;
        overwriteSupported = (methods & 0x40) != 0;
        blockEraseSupported = (methods & 0x80) != 0;
        sanitizeSupported = cryptoScrambleSupported || overwriteSupported || blockEraseSupported;
    }
    unrestrictedSupported = sanitizeSupported;
}

// Example: "ZV VZ0960SATAG1  " loses its prefix, is trimmed to "VZ0960SATAG1" and matches. A drive
// whose vendor page decoded passes without a model check.
bool Sanitize::isWhitelistedDrive(const std::string& model) const
{
    if (onTheSanitizeList) {
        return true;
    }
    std::string text = model;
    if (text.compare(0, 3, "ZV ") == 0) {
        text = Common::trim(text.substr(3));
    }
    for (const char* const* entry = modelList(); **entry != '\0'; ++entry) {
        if (text == *entry) {
            return true;
        }
    }
    return false;
}

void Sanitize::readEraseProgress(std::string& status, std::string& eraseStatus, std::string& pattern,
                                 uint16_t& percent)
{
    if (controllerSanitizeSupported) {
        readControllerEraseProgress(status, eraseStatus, pattern, percent);
    } else {
        readDirectSanitizeProgress(status, eraseStatus, pattern, percent);
    }
}

// Layout: the word-array offset takes 4 bytes at 0, the word count 2 bytes at 8, and a nonzero
// header length 4 bytes at 16. Example: offset 32 and index 3 put the word at bytes 38 and 39. An
// index not below the count, or a word beyond the reply, returns false and leaves word unchanged.
bool Sanitize::eraseWord(Schema::ReplyBytes reply, uint16_t driveIndex, uint16_t& word)
{
    uint64_t headerLength = 0;
    uint64_t offset = 0;
    uint64_t count = 0;
    if (!readLittleEndian(reply.data(), reply.size(), 16, 4, headerLength) || headerLength == 0 ||
        !readLittleEndian(reply.data(), reply.size(), 0, 4, offset) ||
        !readLittleEndian(reply.data(), reply.size(), 8, 2, count) || driveIndex >= count) {
        return false;
    }
    uint64_t value = 0;
    if (!readLittleEndian(reply.data(), reply.size(), static_cast<std::size_t>(offset + 2u * driveIndex), 2, value)) {
        return false;
    }
    word = static_cast<uint16_t>(value);
    return true;
}

// Bits 8 to 14 give the percentage and bits 0 to 2 the state. Example: 0x3202 gives 50 percent and
// state 2, so erasing, with pattern 1 since bits 5 to 7 are 0. States 0, 6 and 7 keep the
// in-progress values and the caller's pattern.
void Sanitize::decodeEraseWord(uint16_t word, std::string& status, std::string& eraseStatus, std::string& pattern,
                               uint16_t& percent)
{
    percent = static_cast<uint16_t>((word >> 8) & 0x7F);
    status = ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
    eraseStatus = ATTR_VALUE_ERASE_STATUS_ERASING;
    switch (word & 0x07) {
    case 1:
        status = ATTR_VALUE_STATUS_QUEUED_FOR_ERASE;
        eraseStatus = ATTR_VALUE_ERASE_STATUS_QUEUED_FOR_ERASE;
        pattern = erasePatternText(word);
        break;
    case 2:
        pattern = erasePatternText(word);
        break;
    case 3:
        status = ATTR_VALUE_STATUS_ERASE_COMPLETED;
        eraseStatus = ATTR_VALUE_ERASE_STATUS_COMPLETED;
        break;
    case 4:
        status = ATTR_VALUE_STATUS_ERASE_FAILED;
        eraseStatus = ATTR_VALUE_ERASE_STATUS_FAILED;
        break;
    case 5:
        status = ATTR_VALUE_STATUS_ERASE_ABORTED;
        eraseStatus = ATTR_VALUE_ERASE_STATUS_ABORTED;
        break;
    default:
        break;
    }
}

// The status is set before the command, so a failed command or a missing word still reports an
// erase in progress.
void Sanitize::readControllerEraseProgress(std::string& status, std::string& eraseStatus, std::string& pattern,
                                           uint16_t& percent)
{
    status = ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
    SenseControllerCommand<SenseDriveEraseProgressTrait> command(0, 0, 0);
    if (!command.execute(driveDevice)) {
        return;
    }
    uint16_t word = 0;
    // A reply without the drive's word leaves the erase state unknown.
    if (!eraseWord(Schema::ReplyBytes(command.getBuffer().bytes(), command.replyLength()), driveIndex, word)) {
        return;
    }
    decodeEraseWord(word, status, eraseStatus, pattern, percent);
}

// Other interface texts, or no direct access, leave all outputs unchanged.
void Sanitize::readDirectSanitizeProgress(std::string& status, std::string& eraseStatus, std::string& pattern,
                                          uint16_t& percent)
{
    if (!directAccessPermitted) {
        return;
    }
    const std::string interfaceText = driveDevice.getAttributeString(ATTR_NAME_INTERFACE);
    if (isOneOf(interfaceText, {ATTR_VALUE_INTERFACE_SATA, ATTR_VALUE_INTERFACE_SATA_SSD, ATTR_VALUE_INTERFACE_SATA_4K,
                                ATTR_VALUE_INTERFACE_SATA_SSD_4K})) {
        readAtaSanitizeProgress(status, eraseStatus, pattern, percent);
    } else if (isOneOf(interfaceText, {ATTR_VALUE_INTERFACE_SAS, ATTR_VALUE_INTERFACE_SAS_SSD,
                                       ATTR_VALUE_INTERFACE_SAS_4K, ATTR_VALUE_INTERFACE_SAS_SSD_4K})) {
        readScsiSanitizeProgress(status, eraseStatus, pattern, percent);
    }
}

// Fixed-format sense data: the key is in byte 2, ASC and ASCQ in bytes 12 and 13, and the progress
// in bytes 16 and 17. Not ready with 04h/1Bh means an erase in progress, and medium error with
// 31h/03h a failed sanitize. Any other sense changes nothing.
void Sanitize::readScsiSanitizeProgress(std::string& status, std::string& eraseStatus, std::string& pattern,
                                        uint16_t& percent)
{
    unsigned char sense[32] = {};
    SCSIRequestSense request(sense, sizeof(sense));
    if (!request.execute(driveDevice)) {
        return;
    }
    const uint8_t key = sense[2] & 0x0F;
    if (key == 0x02 && sense[12] == 0x04 && sense[13] == 0x1B) {
        setInProgress(status, eraseStatus, pattern, percent, bigEndianWord(sense, 16));
    } else if (key == 0x03 && sense[12] == 0x31 && sense[13] == 0x03) {
        status = ATTR_VALUE_STATUS_ERASE_FAILED;
        eraseStatus = ATTR_VALUE_ERASE_STATUS_SANITIZE_FAILED;
        // The exit-failure-mode status goes to a local value that is not passed on. An
        // illegal-request rejection with 24h/00h marks a restricted failure.
        SCSISanitize exitFailureMode(nullptr, 0, SCSISanitize::EXIT_FAILURE_MODE, false);
        Core::OperationReturn local(ATTR_VALUE_STATUS_SUCCESS);
        executeCommandAndPublishStatus(exitFailureMode, driveDevice, local);
        if (exitFailureMode.senseKey() == 0x05 && exitFailureMode.asc() == 0x24 && exitFailureMode.ascq() == 0x00) {
            eraseStatus = ATTR_VALUE_ERASE_STATUS_RESTRICTED_SANITIZE_FAILED;
        }
    }
}

// The query's return is ignored; its accessors decide. On failure with bit 0 set and bit 4 clear,
// a clear command is sent, and bit 2 of its error register marks a restricted failure. Sense data
// reports progress unless the value is FFFFh. Otherwise bit 15 of the count output means
// completed, bit 14 in progress, and neither unknown.
void Sanitize::readAtaSanitizeProgress(std::string& status, std::string& eraseStatus, std::string& pattern,
                                       uint16_t& percent)
{
    ATAGetSanitizeStatus query;
    static_cast<void>(query.execute(driveDevice));
    const unsigned int progress = query.getProgress();
    if (query.hasFailed()) {
        status = ATTR_VALUE_STATUS_ERASE_FAILED;
        eraseStatus = ATTR_VALUE_ERASE_STATUS_SANITIZE_FAILED;
        if ((progress & 0x01) != 0 && (progress & 0x10) == 0) {
            ATAClearFailedSanitize clear;
            static_cast<void>(clear.execute(driveDevice));
            if ((clear.getReturnedRegisters().error & 0x04) != 0) {
                eraseStatus = ATTR_VALUE_ERASE_STATUS_RESTRICTED_SANITIZE_FAILED;
            }
        }
    } else if (query.hasSenseData()) {
        if (query.isInProgressBitSet() && progress != 0xFFFF) {
            setInProgress(status, eraseStatus, pattern, percent, progress);
        }
    } else {
        const unsigned int count = query.getCountOutput();
        if ((count & 0x8000) != 0) {
            status = ATTR_VALUE_STATUS_OK;
            eraseStatus = ATTR_VALUE_ERASE_STATUS_COMPLETED;
        } else if ((count & 0x4000) != 0) {
            setInProgress(status, eraseStatus, pattern, percent, progress);
        } else {
            eraseStatus = ATTR_VALUE_ERASE_STATUS_UNKNOWN;
        }
    }
}

// --- the reserved information sector ---

ReservedInformationSector::ReservedInformationSector(Schema::PhysicalDrive& drive)
    : drive_(drive.GetSharedSelf()), driveDevice_(drive)
{
    // Unlike Sanitize, this searches with findParentController.
    const Core::DevicePtr parent = parentOf(drive);
    controller_ = parent ? findParentController(parent) : Core::DevicePtr();
    load();
}

ReservedInformationSector::~ReservedInformationSector() = default;

// identify_ takes the buffer whatever the command returned, and the status goes only to a local
// value. index_ is 0 when nothing was read.
void ReservedInformationSector::load()
{
    SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait, 1> identify(driveDevice_.GetDriveIndex());
    Core::OperationReturn local(ATTR_VALUE_STATUS_SUCCESS);
    executeCommandAndPublishStatus(identify, driveDevice_, local);
    identify_ = identify.getBuffer();
    readSectors();
    index_ = data_.empty() ? 0 : data_[0];
    valid_ = isValidData(data_);
}

// Reads take 8 blocks per command when the count divides by 8, else 1. READ(16) is used only when
// the first block exceeds 32 bits. Example: count 40 with 512-byte blocks gives 20480 bytes in 5
// reads of 4096; count 30 gives 30 single-block reads.
void ReservedInformationSector::readSectors()
{
    const Schema::ReplyBytes reply = identifyBytes(identify_);
    const uint64_t count = identifyField(reply, kRisBlockCount, 4);
    const uint64_t first = count != 0 ? identifyField(reply, kRisFirstBlock, 8) : 0;
    const uint16_t blockSize = static_cast<uint16_t>(identifyField(reply, kBlockSize, 2));
    // A zero count or block size, or more than 4 MiB, leaves data_ empty.
    if (count == 0 || blockSize == 0 || count * blockSize > kRisMaximumBytes) {
        return;
    }
    data_.assign(static_cast<std::size_t>(count * blockSize), 0);
    const uint64_t perCommand = count % 8 == 0 ? 8 : 1;
    const bool sixteen = first > 0xFFFFFFFFull;
    const uint32_t bytes = static_cast<uint32_t>(perCommand * blockSize);
    uint64_t block = first;
    for (uint64_t i = 0; i < count / perCommand; ++i) {
        unsigned char* into = data_.data() + i * bytes;
        bool done = false;
        if (sixteen) {
            SCSIRead16 read(block, into, bytes, blockSize);
            read.setNoCacheStore(true);
            read.setBypassReadCache(true);
            done = read.execute(driveDevice_);
        } else {
            SCSIRead10 read(static_cast<uint32_t>(block), into, bytes, blockSize);
            read.setNoCacheStore(true);
            read.setBypassReadCache(true);
            done = read.execute(driveDevice_);
        }
        // A failed read stops the loop; data_ keeps its full size, with the unread tail zero.
        if (!done) {
            return;
        }
        block += perCommand;
    }
}

// Example: byte 0 equal to 2 puts the box at 16493 and the bay at 16494, so at least 16495 bytes
// are needed. The CRC, seeded with 0, covers length minus 8 bytes from offset 8 and must match the
// value at 4.
bool ReservedInformationSector::isValidData(const std::vector<unsigned char>& data)
{
    if (data.size() < kRisHeaderEnd ||
        std::memcmp(data.data() + 8, kRisSignature, sizeof(kRisSignature) - 1) != 0) {
        return false;
    }
    const uint16_t header = static_cast<uint16_t>(Core::SysMod::getBigEndian(data.data() + 16, 2));
    const uint32_t length = bigEndian32(data, 24);
    const std::size_t record = kRisDriveRecords + kRisDriveRecordSize * data[0];
    if (header < 9 || header > 259 || length < 8 || length > data.size() || record + 1 >= data.size()) {
        return false;
    }
    return Core::crc32(0, data.data() + 8, length - 8) == bigEndian32(data, 4);
}

// This rechecks data_ on each call rather than reading valid_.
bool ReservedInformationSector::isValid() const
{
    return isValidData(data_);
}

// Out of range reads 0, so box and bay are 0 for a short or unread RIS.
uint8_t ReservedInformationSector::byteAt(std::size_t offset) const
{
    return offset < data_.size() ? data_[offset] : 0;
}

// Empty unless the data covers the whole 16-byte field.
std::string ReservedInformationSector::creatingControllerSerialNumber() const
{
    if (data_.size() < kRisSerialNumber + 16) {
        return std::string();
    }
    return Common::fixedFieldToString(reinterpret_cast<const char*>(data_.data() + kRisSerialNumber), 16);
}

uint8_t ReservedInformationSector::creatingControllerDriveBox() const
{
    return byteAt(kRisDriveRecords + kRisDriveRecordSize * index_);
}

uint8_t ReservedInformationSector::creatingControllerDriveBay() const
{
    return byteAt(kRisDriveRecords + 1 + kRisDriveRecordSize * index_);
}

uint8_t ReservedInformationSector::creatingControllerDriveIndex() const
{
    return index_;
}

} // namespace Operations
