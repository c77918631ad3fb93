/*
 * Reads drives that no array controller owns and publishes their identity, interface, capacity and
 * firmware attributes. The SCSI path sends a standard INQUIRY, then the VPD page list (page 0).
 * That list decides which of the identification, serial, SATA and block-characteristics pages are
 * asked for. READ CAPACITY (10, then 16 when needed) sets the block count and block size. The ATA
 * and NVMe paths decode a single identify reply at fixed offsets. NVMe first tries the drive's own
 * commands and falls back to the operating system's query on the disk address's node. Each entry
 * point's boolean tells the caller whether anything was read.
 */
#include "storage_library/operations/driveAttributePublishers.h"

#include "storage_library/commands/ataCommand.h"
#include "storage_library/commands/concreteTransports.h"
#include "storage_library/commands/nvmeCommand.h"
#include "storage_library/commands/scsiDriveCommands.h"
#include "storage_library/commands/scsiInquiryCommands.h"
#include "storage_library/commands/scsiPageCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/driveInformationHelpers.h"
#include "storage_library/operations/settledCommand.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/transportAddress.h"

#include <algorithm>
#include <cstring>

namespace Operations {

namespace {

// Every SCSI command sent here gets this timeout and bypasses the read cache.
constexpr uint32_t SCSI_TIMEOUT = 15;

void publish(Core::AttributeSource& device, const char* name, const Core::AttributeValue& value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, value), false);
}

// A fixed text field up to its first NUL, trimmed.
std::string fieldText(const unsigned char* data, size_t offset, size_t width)
{
    return Common::trim(Common::fixedFieldToString(reinterpret_cast<const char*>(data + offset), width));
}

// A single attempt, unlike sendSettled: true only when execute succeeds.
bool sendSCSI(ScsiCommand& command, SCSIDevice& device)
{
    command.setTimeout(SCSI_TIMEOUT);
    command.setBypassReadCache(true);
    return command.execute(device);
}

// Two bytes, most significant first: 0x1C, 0x20 give 7200.
uint32_t bigEndian16(const unsigned char* data, size_t offset)
{
    return static_cast<uint32_t>(data[offset]) << 8 | data[offset + 1];
}

// Sends the command until its outcome is settled (sendSettledCommand).
Core::SysMod::SettledEnd sendSettled(ScsiCommand& command, SCSIDevice& device)
{
    command.setTimeout(SCSI_TIMEOUT);
    command.setBypassReadCache(true);
    return sendSettledCommand(command, device);
}

// All false until readSupportedPages finds the page codes in page 0's list. The caller asks only
// for pages flagged here.
struct SupportedPages {
    bool serial = false;
    bool identification = false;
    bool sata = false;
    bool blockCharacteristics = false;
};

// Whether the drive must answer an INQUIRY for it to be told apart (its
// list of VPD pages, its identification page), or may refuse it as a page it
// does not have.
enum class Page { Needed, Optional };

// Sends an INQUIRY for a VPD page, settled (SendSettledScsiCommand); true
// when the page came back. A drive that answers ILLEGAL REQUEST does not
// have the page: an answer for an optional page. Any other failure, or a
// needed page refused, leaves the drive unread for the pass: `what` is what
// it could not tell.
bool readVpdPage(ScsiCommand& inquiry, SCSIDevice& device, const char* what, Page page)
{
    // Good is the only outcome that returns true. A refusal of an optional page returns false
    // without a note. Failed, or a refused needed page, is noted only for a ConcreteSCSIDevice,
    // because only it has an address to note.
    const Core::SysMod::SettledEnd end = sendSettled(inquiry, device);
    const auto* scsi = dynamic_cast<const ConcreteSCSIDevice*>(&device);
    const bool refused = end == Core::SysMod::SettledEnd::NotTaken;
    if ((end == Core::SysMod::SettledEnd::Failed || (refused && page == Page::Needed)) && scsi != nullptr) {
        Core::SysMod::NoteDiscoveryGaveUp(scsi->getAddress(), what);
    }
    return end == Core::SysMod::SettledEnd::Good;
}

// The drive's list of its VPD pages (page 0): without it the drive cannot be
// told what it is.
SupportedPages readSupportedPages(SCSIDevice& device)
{
    // If page 0 cannot be read, all flags stay false and no other VPD page is asked for.
    SupportedPages pages;
    unsigned char list[96] = {};
    SCSIReadVPDPage page00(list, sizeof(list), 0x00);
    if (!readVpdPage(page00, device, "its list of VPD pages could not be read", Page::Needed)) return pages;
    // The page length in bytes 2-3 is capped at 92, so list[4 + i] stays inside the buffer. A
    // length of 8 reads codes list[4..11], and a length of 200 reads only 92 codes.
    const size_t count = std::min<size_t>(bigEndian16(list, 2), sizeof(list) - 4);
    for (size_t i = 0; i < count; ++i) {
        switch (list[4 + i]) {
        case 0x80: pages.serial = true; break;
        case 0x83: pages.identification = true; break;
        case 0x89: pages.sata = true; break;
        case 0xB1: pages.blockCharacteristics = true; break;
        default: break;
        }
    }
    return pages;
}

// Returns bytes 4-5 of page B1h when the drive lists it and answers. Otherwise it reads bytes
// 28-29 of mode page 4, but only when the page code at byte 8 (low 6 bits) is 4. Otherwise it
// returns 0. The caller treats 1 as solid state.
uint32_t readRotationRate(SCSIDevice& device, bool blockCharacteristics)
{
    if (blockCharacteristics) {
        unsigned char page[64] = {};
        SCSIReadVPDPage pageB1(page, sizeof(page), 0xB1);
        if (sendSCSI(pageB1, device)) return bigEndian16(page, 4);
    }
    unsigned char geometry[32] = {};
    SCSIModeSense modeSense(geometry, sizeof(geometry), 0x04, 0);
    if (sendSCSI(modeSense, device) && (geometry[8] & 0x3F) == 4) return bigEndian16(geometry, 28);
    return 0;
}

struct DriveKind {
    const char* interfaceValue;
    const char* protocol;
    const char* media;
};

// The NVMe flag wins over SATA, so an NVMe drive is never reported as SAS or SATA. Within each
// protocol, solid state picks the SSD values.
DriveKind scsiDriveKind(bool nvme, bool solidState, bool sata)
{
    if (nvme) {
        return solidState ? DriveKind{ATTR_VALUE_INTERFACE_NVME_SSD, ATTR_VALUE_PROTOCOL_NVME, ATTR_VALUE_MEDIA_TYPE_SSD}
                          : DriveKind{ATTR_VALUE_INTERFACE_NVME_HDD, ATTR_VALUE_PROTOCOL_NVME, ATTR_VALUE_MEDIA_TYPE_HDD};
    }
    if (solidState) {
        return sata ? DriveKind{ATTR_VALUE_INTERFACE_SATA_SSD, ATTR_VALUE_PROTOCOL_SATA, ATTR_VALUE_MEDIA_TYPE_SSD}
                    : DriveKind{ATTR_VALUE_INTERFACE_SAS_SSD, ATTR_VALUE_PROTOCOL_SAS, ATTR_VALUE_MEDIA_TYPE_SSD};
    }
    return sata ? DriveKind{ATTR_VALUE_INTERFACE_SATA, ATTR_VALUE_PROTOCOL_SATA, ATTR_VALUE_MEDIA_TYPE_HDD}
                : DriveKind{ATTR_VALUE_INTERFACE_SAS, ATTR_VALUE_PROTOCOL_SAS, ATTR_VALUE_MEDIA_TYPE_HDD};
}

// Total KB is blocks × block size / 1024. For example, 1,000,000 blocks of 512 bytes give 500,000
// KB. With blocks at 0, it publishes zeros.
void publishCapacity(Core::AttributeSource& drive, unsigned long long blocks, unsigned int blockSize)
{
    publish(drive, ATTR_NAME_TOTAL_BLOCKS, Common::toString(blocks));
    publish(drive, ATTR_NAME_TOTAL_KB, Core::AttributeValue(blocks * blockSize / 1024));
    publish(drive, ATTR_NAME_BLOCK_SIZE, Common::toString(blockSize));
}

const char* onOff(bool on, const char* whenOn, const char* whenOff)
{
    return on ? whenOn : whenOff;
}

} // namespace

// The first pass keeps designators with code set 1 and type 3 as hex. When two match, the second
// one's hex is kept and the loop stops. Otherwise the first designator that has either code set 2
// or 3 with type 8 (returned as text) or code set 1 with type 2 (returned as hex) decides. No
// match gives an empty string.
std::string scsiWorldWideId(const VPDPage83::DesignatorList& designators)
{
    std::string id;
    int hits = 0;
    for (const VPDPage83::Designator& d : designators) {
        if (d.codeSet == 1 && d.type == 3) {
            id = Common::bytesToHex(d.identifier.data(), d.identifier.size());
            if (++hits == 2) break;
        }
    }
    if (!id.empty()) return id;
    for (const VPDPage83::Designator& d : designators) {
        if ((d.codeSet == 2 || d.codeSet == 3) && d.type == 8) {
            return Common::fixedFieldToString(d.identifier.data(), d.identifier.size());
        }
        if (d.codeSet == 1 && d.type == 2) return Common::bytesToHex(d.identifier.data(), d.identifier.size());
    }
    return {};
}

bool publishSCSIDrive(Schema::NonVelaArrayPhysicalDrive& drive, bool nvme)
{
    SCSIDevice& device = drive;
    unsigned char inquiry[96] = {};
    SCSIIdentify identify(inquiry, sizeof(inquiry));
    // Every drive answers its standard INQUIRY: the caller names one that
    // does not.
    if (sendSettled(identify, device) != Core::SysMod::SettledEnd::Good) return false;

    // The result becomes true through either a WWID below or an answered READ CAPACITY (10), so a
    // drive without identity can still be published by capacity.
    bool result = false;
    const char* chosenInterface = nullptr;
    // Only a first INQUIRY byte of 0 (a connected direct-access device) gets the VPD reads. Any
    // other device gets only capacity and the marketing size.
    if (inquiry[0] == 0) {
        // The model is the 24 bytes at 8-31, and firmware is the 4 bytes at 32-35, each cut at the
        // first NUL and trimmed.
        const std::string model = fieldText(inquiry, 8, 24);
        const std::string firmware = fieldText(inquiry, 32, 4);
        std::string wwid;
        std::string serial;
        const SupportedPages pages = readSupportedPages(device);
        // The pages the drive lists that say which drive it is.
        if (pages.identification) {
            VPDPage83 page83;
            if (readVpdPage(page83, device, "its identification page could not be read", Page::Needed)) {
                wwid = scsiWorldWideId(VPDPage83::DesignatorList(page83.beginDesignators(), page83.endDesignators()));
            }
        }
        if (pages.serial) {
            unsigned char page[VPDPage80::LENGTH] = {};
            VPDPage80 page80(page);
            if (readVpdPage(page80, device, "its serial number page could not be read", Page::Optional)) {
                // The serial length comes from byte 3, capped at the buffer minus its 4-byte
                // header.
                serial = fieldText(page, 4, std::min<size_t>(page[3], sizeof(page) - 4));
            }
        }
        const uint32_t rotation = readRotationRate(device, pages.blockCharacteristics);
        // Without a WWID, nothing is published from INQUIRY, including the model, serial,
        // firmware, protocol, media type and interface.
        if (!wwid.empty()) {
            const DriveKind kind = scsiDriveKind(nvme, rotation == 1, pages.sata);
            publish(drive, ATTR_NAME_WWID, wwid);
            publish(drive, ATTR_NAME_PROTOCOL, kind.protocol);
            publish(drive, ATTR_NAME_MEDIA_TYPE, kind.media);
            chosenInterface = kind.interfaceValue;
            publish(drive, ATTR_NAME_DRIVE_MODEL, model);
            publish(drive, ATTR_NAME_SERIAL_NUMBER, serial);
            publish(drive, ATTR_NAME_FIRMWARE_REVISION, firmware);
            result = true;
        }
    }

    unsigned long long blocks = 0;
    // These defaults are published when READ CAPACITY fails: 0 blocks of 512 bytes.
    unsigned int blockSize = 512;
    unsigned char capacity10[SCSIReadCapacity10::LENGTH] = {};
    SCSIReadCapacity10 readCapacity10(0, capacity10);
    if (sendSCSI(readCapacity10, device)) {
        result = true;
        const uint32_t lastBlock = Core::SysMod::getField<uint32_t>(capacity10, 0);
        // A last block of 0xFFFFFFFF means the count does not fit, so READ CAPACITY (16) is asked.
        // If that fails, the blocks stay 0 and the size stays 512.
        if (lastBlock == 0xFFFFFFFF) {
            unsigned char capacity16[SCSIReadCapacity16::LENGTH] = {};
            SCSIReadCapacity16 readCapacity16(0, capacity16);
            if (sendSCSI(readCapacity16, device)) {
                // The reply gives the last block address, so 1,953,525,167 yields 1,953,525,168
                // blocks.
                blocks = Core::SysMod::getField<uint64_t>(capacity16, 0) + 1;
                // Only the low 16 bits of the block length are kept.
                blockSize = Core::SysMod::getField<uint32_t>(capacity16, 8) & 0xFFFF;
            }
        } else {
            blocks = static_cast<unsigned long long>(lastBlock) + 1;
            blockSize = Core::SysMod::getField<uint32_t>(capacity10, 4) & 0xFFFF;
        }
    }
    publishCapacity(drive, blocks, blockSize);
    if (chosenInterface != nullptr) {
        // A 4096-byte block appends "_4K" to the chosen interface value, for example the SAS SSD
        // value followed by "_4K".
        publish(drive, ATTR_NAME_INTERFACE, std::string(chosenInterface) + (blockSize == 4096 ? "_4K" : ""));
    }
    // Called after the capacity attributes are set on the drive.
    publish(drive, ATTR_NAME_MARKETING_BLOCKS, nominalCapacityText(drive));
    return result;
}

void publishATAIdentify(Core::Device& drive, const unsigned char* data)
{
    std::string wwid;
    // Bytes 216-223, in byte order, become 16 hex digits. A null identifier is not published.
    for (size_t i = 216; i < 224; ++i) wwid += Common::byteToHex(data[i]);
    if (!Common::isNullIdentifier(wwid)) publish(drive, ATTR_NAME_WWID, wwid);

    // Bit 0x1000 of the 16-bit field at 212 selects 4K blocks. A value of exactly 1 at 434 marks
    // solid state.
    const bool fourK = (Core::SysMod::getField<uint16_t>(data, 212) & 0x1000) != 0;
    const bool solidState = Core::SysMod::getField<uint16_t>(data, 434) == 1;
    publish(drive, ATTR_NAME_INTERFACE,
            solidState ? onOff(fourK, ATTR_VALUE_INTERFACE_SATA_SSD_4K, ATTR_VALUE_INTERFACE_SATA_SSD)
                       : onOff(fourK, ATTR_VALUE_INTERFACE_SATA_4K, ATTR_VALUE_INTERFACE_SATA));
    publish(drive, ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SATA);
    publish(drive, ATTR_NAME_MEDIA_TYPE, onOff(solidState, ATTR_VALUE_MEDIA_TYPE_SSD, ATTR_VALUE_MEDIA_TYPE_HDD));

    // The 64-bit count at offset 200, times 4096 or 512 according to the 4K bit.
    const unsigned long long blocks = Core::SysMod::getField<uint64_t>(data, 200);
    const unsigned int blockSize = fourK ? 4096 : 512;
    publish(drive, ATTR_NAME_TOTAL_BLOCKS, Common::toString(blocks));
    publish(drive, ATTR_NAME_BLOCK_SIZE, Common::toString(blockSize));
    publish(drive, ATTR_NAME_TOTAL_KB, Core::AttributeValue(blocks * blockSize / 1024));
    publish(drive, ATTR_NAME_MARKETING_BLOCKS, nominalCapacityText(drive));

    publish(drive, ATTR_NAME_DRIVE_MODEL, fieldText(data, 54, 40));
    publish(drive, ATTR_NAME_SERIAL_NUMBER, fieldText(data, 20, 20));
    // If the right-trimmed 8-byte field still has 8 characters, only its last 4 are kept.
    // "ABCD1234" gives "1234", and "1.0" stays whole.
    std::string firmware =
        Common::trimRight(Common::fixedFieldToString(reinterpret_cast<const char*>(data + 46), 8));
    if (firmware.size() == 8) firmware = firmware.substr(4);
    publish(drive, ATTR_NAME_FIRMWARE_REVISION, firmware);
}

bool publishATADrive(Schema::NonVelaArrayPhysicalDrive& drive)
{
    ATAIdentify identify;
    if (!identify.execute(drive)) return false;
    publishATAIdentify(drive, identify.getData());
    return true;
}

void publishNVMeIdentifyController(Core::Device& drive, const unsigned char* data)
{
    publish(drive, ATTR_NAME_INTERFACE, ATTR_VALUE_INTERFACE_NVME_SSD);
    publish(drive, ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_NVME);
    publish(drive, ATTR_NAME_MEDIA_TYPE, ATTR_VALUE_MEDIA_TYPE_SSD);
    publish(drive, ATTR_NAME_SERIAL_NUMBER, fieldText(data, 4, 20));
    publish(drive, ATTR_NAME_DRIVE_MODEL, fieldText(data, 24, 40));
    publish(drive, ATTR_NAME_FIRMWARE_REVISION, fieldText(data, 64, 8));
    // Firmware updates: bit 4 activation without reset, bits 1-3 the slot
    // count, bit 0 slot 1 read-only.
    const unsigned char firmwareUpdates = data[260];
    publish(drive, ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT,
            onOff((firmwareUpdates & 0x10) != 0, ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_TRUE,
                  ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_FALSE));
    // For example, byte 0x15 gives activation without reset true, slot count 2 and slot 1
    // read-only.
    publish(drive, ATTR_NAME_NVME_FW_SLOT_COUNT,
            Core::AttributeValue(static_cast<unsigned char>((firmwareUpdates >> 1) & 0x07)));
    publish(drive, ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY,
            onOff((firmwareUpdates & 0x01) != 0, ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_TRUE,
                  ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_FALSE));
}

void publishNVMeIdentifyNamespace(Core::Device& drive, const unsigned char* data)
{
    publish(drive, ATTR_NAME_INTERFACE, ATTR_VALUE_INTERFACE_NVME_SSD);
    // The low 4 bits of byte 26 pick a 4-byte format entry at 128 + 4 × index, and bits 16-23 of
    // that entry are the size exponent. For example, format 1 reads offset 132, and an exponent of
    // 12 gives 4096.
    const unsigned long long blocks = Core::SysMod::getField<uint64_t>(data, 0);
    const unsigned int format = data[26] & 0x0F;
    const unsigned int exponent = (Core::SysMod::getField<uint32_t>(data, 128 + 4 * format) >> 16) & 0xFF;
    // The block size is a 16-bit value: larger exponents give none.
    const unsigned int blockSize = exponent < 16 ? 1u << exponent : 0u;
    publish(drive, ATTR_NAME_TOTAL_BLOCKS, Common::toString(blocks));
    publish(drive, ATTR_NAME_TOTAL_KB, Core::AttributeValue(blocks * blockSize / 1024));
    publish(drive, ATTR_NAME_BLOCK_SIZE, Common::toString(blockSize));
    publish(drive, ATTR_NAME_INTERFACE, ATTR_VALUE_INTERFACE_NVME_SSD);
    publish(drive, ATTR_NAME_MARKETING_BLOCKS, nominalCapacityText(drive));
    // Bytes 120-127 as hex. All-zero bytes, read as a null identifier, are not published.
    const std::string eui64 = Common::bytesToHex(data + 120, 8);
    if (!Common::isNullIdentifier(eui64)) publish(drive, ATTR_NAME_WWID, eui64);
}

bool publishNVMeDrive(Core::DevicePtr adapter, Schema::NonVelaArrayPhysicalDrive& drive,
                      const std::string& diskAddress)
{
    // The method starts as NONE and is replaced by NATIVE or by the query's value. It stays NONE
    // only when both reads of the identify-controller data fail.
    publish(*adapter, ATTR_NAME_NVME_DATA_EXTRACTION_METHOD, ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NONE);
    NVMEIdentifyController identify;
    const bool native = identify.execute(drive);
    // The node path is published before either read, so it stays on the drive even when this
    // returns false.
    const std::string nodePath = Core::SysMod::GetTransportAddressField(diskAddress, Core::SysMod::TA_NODE_PATH);
    publish(drive, ATTR_NAME_DEVICE_NODE_NAME, nodePath);
    if (native) {
        publish(*adapter, ATTR_NAME_NVME_DATA_EXTRACTION_METHOD, ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NATIVE);
        publishNVMeIdentifyController(drive, identify.getData());
        NVMEIdentifyNamespace ns;
        if (ns.execute(drive)) {
            publishNVMeIdentifyNamespace(drive, ns.getData());
            return true;
        }
        // A namespace the drive's own command did not describe (an NVMe
        // status, say) is asked for through the operating system's query,
        // whose failure leaves the drive not read.
        NVMeIdentifyBuffer queried;
        if (queryNVMeIdentifyNamespace(queried, diskAddress)) publishNVMeIdentifyNamespace(drive, queried->bytes);
        return true;
    }
    // The native identify failed, so the operating system's query is used for both the controller
    // and namespace data. The function returns false only when the controller query fails.
    NVMeIdentifyBuffer controller;
    if (!queryNVMeIdentifyController(controller, diskAddress)) return false;
    publish(*adapter, ATTR_NAME_NVME_DATA_EXTRACTION_METHOD, ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_WIND10SDK);
    publishNVMeIdentifyController(drive, controller->bytes);
    NVMeIdentifyBuffer ns;
    if (queryNVMeIdentifyNamespace(ns, diskAddress)) publishNVMeIdentifyNamespace(drive, ns->bytes);
    return true;
}

} // namespace Operations
