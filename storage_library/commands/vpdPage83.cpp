/*
 * Reads the device identification VPD page with INQUIRY and walks its designator list.
 * parseDesignators is shared: VPDPage83 keeps every designator, and VolumeIdentification copies
 * the NAA-6 and 4-byte vendor-specific ones into the caller's record. Both zero their page buffer
 * before each send.
 */
#include "storage_library/commands/vpdPage83.h"

#include <algorithm>
#include <cstring>

#include "storage_library/commands/scsiInquiryCommands.h"

namespace {

constexpr uint8_t PAGE_CODE = 0x83;
constexpr uint8_t DESIGNATOR_VENDOR_SPECIFIC = 0;
constexpr uint8_t DESIGNATOR_NAA = 3;

} // namespace

VPDPage83::DesignatorList VPDPage83::parseDesignators(const unsigned char* page, uint32_t received,
                                                       uint8_t minimumPageLength)
{
    DesignatorList designators;
    // Only byte 3, the low byte of the page length, is compared with the minimum.
    if (received < 4 || page[1] != PAGE_CODE || page[3] <= minimumPageLength) {
        return designators;
    }
    // A page length of 0x20 gives end 36; a longer claim is cut to the bytes received.
    const uint32_t end = std::min<uint32_t>(4u + page[3], received);
    uint32_t at = 4;
    while (at + 4 <= end) {
        const uint8_t length = page[at + 3];
        // A designator that runs past end stops the walk; those before it are kept.
        if (at + 4 + length > end) {
            break;
        }
        designators.push_back({static_cast<uint8_t>(page[at] & 0x0F), static_cast<uint8_t>(page[at + 1] & 0x0F),
                               static_cast<uint8_t>((page[at + 1] >> 4) & 0x03), length,
                               std::string(reinterpret_cast<const char*>(page + at + 4), length)});
        at += 4u + length;
    }
    return designators;
}

VPDPage83::VPDPage83()
{
    std::memset(m_page, 0, sizeof(m_page));
}

bool VPDPage83::send(SCSIDevice& device)
{
    m_designators.clear();
    std::memset(m_page, 0, sizeof(m_page));
    unsigned char cdb[6];
    ScsiCdb::inquiry(cdb, true, PAGE_CODE, LENGTH);
    if (!sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_page, LENGTH)) {
        return false;
    }
    // The received count is not known here, so the whole zeroed buffer is passed as received.
    m_designators = parseDesignators(m_page, LENGTH, 7);
    return true;
}

VolumeIdentification::VolumeIdentification(Record& record) : m_record(record)
{
    std::memset(m_page, 0, sizeof(m_page));
}

bool VolumeIdentification::send(SCSIDevice& device)
{
    std::memset(m_page, 0, sizeof(m_page));
    unsigned char cdb[6];
    ScsiCdb::inquiry(cdb, true, PAGE_CODE, VPDPage83::LENGTH);
    if (sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_page, VPDPage83::LENGTH)) {
        for (const auto& designator : VPDPage83::parseDesignators(m_page, VPDPage83::LENGTH, 27)) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(designator.identifier.data());
            // Later matching designators overwrite earlier ones; an NAA designator needs 6 in the
            // top nibble of its first identifier byte.
            if (designator.type == DESIGNATOR_NAA && designator.length == sizeof(m_record.identifier) &&
                (bytes[0] >> 4) == 0x6) {
                std::memcpy(m_record.identifier, bytes, sizeof(m_record.identifier));
            } else if (designator.type == DESIGNATOR_VENDOR_SPECIFIC && designator.length == sizeof(m_record.vendor)) {
                std::memcpy(&m_record.vendor, bytes, sizeof(m_record.vendor));
            }
        }
    }
    // The result reflects the record as it stands, including any identifier bytes it already held
    // before the call.
    return std::any_of(std::begin(m_record.identifier), std::end(m_record.identifier),
                       [](unsigned char b) { return b != 0; });
}
