/*
 * Reads SES diagnostic pages and a vendor READ BUFFER into caller-owned buffers, then turns their
 * descriptors into numbered version texts. Each send converts some header fields to host order in
 * place, so a parse must follow a successful send of the same buffer.
 * ReadEnclosureSubcomponentVersions2 also needs page 1 of the same enclosure, received separately.
 * VersionText builds every text, and versionAt keeps each read inside the page.
 */
#include "storage_library/commands/enclosureDiagnosticCommands.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "storage_library/sysmod/byteOrder.h"
#include "storage_library/common/stringUtils.h"

namespace {

const std::string EMPTY_TEXT;

// Appends one version to a text as "(n) version", n counting the versions of
// that text from 1, entries joined by ", ". An empty version adds nothing.
class VersionText {
public:
    // The text is cleared here, so a repeated parse replaces the old text instead of appending to
    // it.
    explicit VersionText(std::string& text) : m_text(text) { m_text.clear(); }
    void add(const std::string& version)
    {
        if (version.empty()) {
            return;
        }
        if (m_count != 0) {
            m_text += ", ";
        }
        // Skipped empty versions do not advance the count. Example: adding "1.02", then "", then
        // "2.00" gives "(1) 1.02, (2) 2.00".
        m_text += "(" + std::to_string(++m_count) + ") " + version;
    }

private:
    std::string& m_text;
    unsigned int m_count = 0;
};

// The version characters (at most 4, digits and dots) of a descriptor text of
// `length` bytes at `at`, read only inside the page.
std::string versionAt(const unsigned char* page, uint32_t size, uint32_t at, uint32_t length)
{
    if (at >= size) {
        return std::string();
    }
    // Example: with at = 1030, length 10 and size 1032, min(4, 10) = 4 and size - at = 2, so only
    // 2 bytes are read.
    return Common::digitsAndDotsText(page + at, std::min<uint32_t>(std::min<uint32_t>(4, length), size - at));
}

// Type descriptor header positions that carry subcomponent versions.
bool positionCarriesVersions(unsigned int position)
{
    switch (position) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 10:
    case 12:
    case 16:
    case 18:
    case 19:
        return true;
    default:
        return false;
    }
}

// The text length of the descriptor at `at`: its bytes 2-3, big-endian.
uint32_t descriptorLength(const unsigned char* page, uint32_t at)
{
    // This does no bounds check of its own. Each caller first checks that at + 4 <= LENGTH. The
    // bytes are read raw because send converts only the page header.
    return static_cast<uint32_t>(Core::SysMod::getBigEndian(page + at + 2, 2));
}

} // namespace

bool EnclosureDiagnosticPage::send(SCSIDevice& device)
{
    // The allocation length is the buffer's: the device never writes past it.
    unsigned char cdb[6] = {0x1C, 0x01, m_page, 0, 0, 0};
    // Byte 1 set to 1 requests the page named in byte 2. Bytes 3-4 carry the 1032-byte allocation
    // length.
    Core::SysMod::putBigEndian(cdb, 3, LENGTH, 2);
    if (!sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, LENGTH)) {
        return false;
    }
    Core::SysMod::bigEndianToHost<uint16_t>(m_buffer + 2);
    Core::SysMod::bigEndianToHost<uint32_t>(m_buffer + 4);
    return true;
}

std::string ReadEnclosureConfigurationDiagnosticPage::getProductRevision() const
{
    return Common::digitsAndDotsText(buffer() + 44, 4);
}

bool ReadEnclosureSubcomponentVersions2::parseVersions(const unsigned char* configurationPage)
{
    const unsigned char* page = buffer();
    // The type descriptor headers follow the first enclosure descriptor. That descriptor starts at
    // byte 8, and its byte 11 counts the bytes after its 4-byte header, so the headers start at 12
    // plus that count. Each header is 4 bytes, with the element count at byte 1.
    const uint32_t headers = 12u + configurationPage[11];
    uint32_t at = 8;
    for (unsigned int position = 0; position < TEXT_COUNT; ++position) {
        // This is constructed before any continue, so every position's text is cleared even when
        // it gets no version.
        VersionText text(m_texts[position]);
        const unsigned int elements = configurationPage[headers + 4 * position + 1];
        if (at + 4 > LENGTH) {
            continue;
        }
        // The overall descriptor, then `elements` descriptors, each as long
        // as its own header says.
        const uint32_t overall = at;
        const uint32_t overallLength = descriptorLength(page, overall);
        std::vector<std::pair<uint32_t, uint32_t>> texts; // offset and length of each element's text
        // The elements are walked for every position, including those without versions, because
        // `at` must reach the next position's overall descriptor.
        at = overall + 4 + overallLength;
        for (unsigned int element = 0; element < elements && at + 4 <= LENGTH; ++element) {
            const uint32_t length = descriptorLength(page, at);
            if (length != 0) {
                texts.emplace_back(at + 4, length);
            }
            at += 4 + length;
        }
        if (!positionCarriesVersions(position) || elements == 0) {
            continue;
        }
        // A non-empty overall text wins. Otherwise each element's text is added in order and
        // numbered from 1.
        if (overallLength != 0) {
            text.add(versionAt(page, LENGTH, overall + 4, overallLength));
        } else {
            for (const auto& [offset, length] : texts) {
                text.add(versionAt(page, LENGTH, offset, length));
            }
        }
    }
    // Positions 6 and 12 fill each other when only one of them is empty. When both are empty, both
    // stay empty.
    std::string& linkModuleA = m_texts[6];
    std::string& linkModuleB = m_texts[12];
    if (linkModuleA.empty()) {
        linkModuleA = linkModuleB;
    } else if (linkModuleB.empty()) {
        linkModuleB = linkModuleA;
    }
    return true;
}

const std::string& ReadEnclosureSubcomponentVersions2::getVersionText(unsigned int position) const
{
    // An out-of-range position gets a reference to the static empty string, which stays valid.
    return position < TEXT_COUNT ? m_texts[position] : EMPTY_TEXT;
}

bool ReadEnclosureSubcomponentVersions::send(SCSIDevice& device)
{
    unsigned char cdb[10] = {0x3C, 0x01, 0xD0, 0, 0, 0, 0, 0, 0, 0};
    // READ BUFFER with mode byte 01h and buffer id D0h. Bytes 6-8 carry the 164-byte allocation
    // length.
    Core::SysMod::putBigEndian(cdb, 6, LENGTH, 3);
    if (!sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, LENGTH)) {
        return false;
    }
    Core::SysMod::bigEndianToHost<uint16_t>(m_buffer + 2);
    return true;
}

bool ReadEnclosureSubcomponentVersions::parseVersions()
{
    constexpr unsigned int MAX_DESCRIPTORS = 20;
    // All seven texts are cleared up front, so they stay empty when the first descriptor is not
    // 10h.
    VersionText texts[TEXT_COUNT] = {VersionText(m_texts[0]), VersionText(m_texts[1]), VersionText(m_texts[2]),
                                     VersionText(m_texts[3]), VersionText(m_texts[4]), VersionText(m_texts[5]),
                                     VersionText(m_texts[6])};
    for (unsigned int index = 0; index < MAX_DESCRIPTORS; ++index) {
        // Descriptors are 8 bytes each from byte 4. Since 4 + 20 * 8 = 164 = LENGTH, even the last
        // descriptor stays inside the buffer.
        const unsigned char* descriptor = m_buffer + 4 + 8 * index;
        if (descriptor[0] != 0x10) {
            break;
        }
        const uint8_t type = descriptor[2];
        // Types 7 and above are ignored. Two descriptors of type 2 give "(1) a, (2) b" in text 2.
        if (type < TEXT_COUNT) {
            texts[type].add(Common::digitsAndDotsText(descriptor + 4, 4));
        }
    }
    return true;
}

const std::string& ReadEnclosureSubcomponentVersions::getVersionText(unsigned int type) const
{
    return type < TEXT_COUNT ? m_texts[type] : EMPTY_TEXT;
}
