// Enclosure processor pages of the SCSI family: the configuration page, the
// element descriptor page with the subcomponent versions it carries, and the
// vendor version buffer.
#pragma once

#include <cstdint>
#include <string>

#include "storage_library/commands/scsiCommand.h"

// RECEIVE DIAGNOSTIC RESULTS of one page into the caller's 1032-byte buffer;
// the page length (bytes 2-3) and generation code (bytes 4-7) end in host
// order.
class EnclosureDiagnosticPage : public ScsiCommand {
public:
    static constexpr uint32_t LENGTH = 1032;
    bool send(SCSIDevice& device) override;

protected:
    EnclosureDiagnosticPage(uint8_t page, unsigned char* buffer) : m_page(page), m_buffer(buffer) {}
    unsigned char* buffer() const { return m_buffer; }

private:
    uint8_t m_page;
    unsigned char* m_buffer;
};

// Configuration page (page 1).
class ReadEnclosureConfigurationDiagnosticPage : public EnclosureDiagnosticPage {
public:
    explicit ReadEnclosureConfigurationDiagnosticPage(unsigned char* buffer) : EnclosureDiagnosticPage(1, buffer) {}
    // The primary enclosure's product revision (bytes 44-47), digits and dots.
    std::string getProductRevision() const;
};

// Element descriptor page (page 7), decoded with the configuration page of
// the same enclosure into 22 version texts, one per type descriptor header.
class ReadEnclosureSubcomponentVersions2 : public EnclosureDiagnosticPage {
public:
    static constexpr unsigned int TEXT_COUNT = 22;
    explicit ReadEnclosureSubcomponentVersions2(unsigned char* elementPage) : EnclosureDiagnosticPage(7, elementPage) {}
    // Fills the texts from the received page 7 and the given page 1 (both
    // of LENGTH bytes); always true.
    bool parseVersions(const unsigned char* configurationPage);
    const std::string& getVersionText(unsigned int position) const;

private:
    std::string m_texts[TEXT_COUNT];
};

// READ BUFFER of the vendor version buffer (id D0h), 164 bytes, decoded into
// 7 version texts, one per component type 0 to 6.
class ReadEnclosureSubcomponentVersions : public ScsiCommand {
public:
    static constexpr uint32_t LENGTH = 164;
    static constexpr unsigned int TEXT_COUNT = 7;
    explicit ReadEnclosureSubcomponentVersions(unsigned char* buffer) : m_buffer(buffer) {}
    // Turns the page length (bytes 2-3) into host order.
    bool send(SCSIDevice& device) override;
    // Fills the texts from the received buffer; always true.
    bool parseVersions();
    const std::string& getVersionText(unsigned int type) const;

private:
    unsigned char* m_buffer;
    std::string m_texts[TEXT_COUNT];
};
