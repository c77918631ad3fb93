// Device identification page (VPD 83h): its designator list, and the volume
// identifier a logical drive publishes from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage_library/commands/scsiCommand.h"

// Reads page 83h into its own 157-byte buffer and lists the designators.
class VPDPage83 : public ScsiCommand {
public:
    static constexpr uint32_t LENGTH = 157;

    struct Designator {
        uint8_t codeSet;     // 4 bits
        uint8_t type;        // 4 bits
        uint8_t association; // 2 bits
        uint8_t length;
        std::string identifier; // `length` bytes as received
    };
    using DesignatorList = std::vector<Designator>;

    VPDPage83();
    // Empties the list, sends, and lists the designators of a page 83h whose
    // page length exceeds 7. True when sent with SCSI status 0.
    bool send(SCSIDevice& device) override;

    DesignatorList::const_iterator beginDesignators() const { return m_designators.begin(); }
    DesignatorList::const_iterator endDesignators() const { return m_designators.end(); }
    void clearDesignators() { m_designators.clear(); }

    // The designators of a received page 83h, walked up to 4 + page length
    // and never past the bytes received; none unless the page length exceeds
    // the minimum.
    static DesignatorList parseDesignators(const unsigned char* page, uint32_t received, uint8_t minimumPageLength);

private:
    unsigned char m_page[LENGTH];
    DesignatorList m_designators;
};

// A logical drive's volume identifier: the 16-byte NAA-6 designator and a
// 4-byte vendor-specific designator of page 83h.
class VolumeIdentification : public ScsiCommand {
public:
    struct Record {
        unsigned char identifier[16];
        uint32_t vendor; // the four bytes of the vendor designator as received
    };
    static_assert(sizeof(Record) == 20);

    explicit VolumeIdentification(Record& record);
    // True exactly when the record's identifier is not all zero afterwards.
    bool send(SCSIDevice& device) override;

private:
    Record& m_record;
    unsigned char m_page[VPDPage83::LENGTH];
};
