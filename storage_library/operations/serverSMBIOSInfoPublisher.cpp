/*
 * Reads the raw SMBIOS table through GetSystemFirmwareTable, or takes one given to it, and
 * publishes BIOS, system and processor-socket attributes on a server device. The table keeps its
 * 8-byte header, and structures start right after it. structureAt checks the bounds of one
 * structure and its string set and finds the offset of the next one. findStructure walks forward
 * from a cursor that holds the offset of the last structure found. The field readers stay within a
 * structure's formatted length. publish resets the cursor before each type so each search starts
 * at the table's beginning.
 */
#include "storage_library/operations/serverSMBIOSInfoPublisher.h"

#include "storage_library/core/attributeNames.h"

#include "platform/windows.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr DWORD kRawSmbiosProvider = 0x52534D42; // 'RSMB'
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kStructureHeaderSize = 4;

constexpr uint8_t kTypeBios = 0;
constexpr uint8_t kTypeSystem = 1;
constexpr uint8_t kTypeProcessor = 4;

// Reads the raw data at the given size; answers the size the firmware
// returned or asked for.
UINT readFirmwareTable(std::vector<unsigned char>& buffer)
{
    return GetSystemFirmwareTable(kRawSmbiosProvider, 0, buffer.data(), static_cast<DWORD>(buffer.size()));
}

void publishText(Core::Device& device, const char* name, const std::string& text)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, text));
}

} // namespace

ServerSMBIOSInfoPublisher::ServerSMBIOSInfoPublisher() : table_(kBufferSize, 0)
{
    UINT returned = readFirmwareTable(table_);
    // A returned size of 0, which means failure, skips the retry and is rejected below.
    if (returned > table_.size()) {
        // Too large for the first buffer: nothing was filled; read it again
        // at the size the firmware asked for.
        table_.assign(returned, 0);
        returned = readFirmwareTable(table_);
    }
    // A table shorter than its header, or one that grew again between the two calls, is dropped,
    // so no structure is found later.
    if (returned < kHeaderSize || returned > table_.size()) {
        table_.clear();
        return;
    }
    // Trims the buffer to the bytes the firmware actually wrote.
    table_.resize(returned);
}

ServerSMBIOSInfoPublisher::ServerSMBIOSInfoPublisher(std::vector<unsigned char> raw) : table_(std::move(raw))
{
    // A given table without a full header is treated as empty.
    if (table_.size() < kHeaderSize) {
        table_.clear();
    }
}

ServerSMBIOSInfoPublisher::~ServerSMBIOSInfoPublisher() = default;

std::optional<SmbiosStructure> ServerSMBIOSInfoPublisher::structureAt(std::size_t offset) const
{
    const std::size_t size = table_.size();
    if (offset >= size || size - offset < kStructureHeaderSize) {
        return std::nullopt;
    }
    SmbiosStructure s;
    s.offset = offset;
    s.type = table_[offset];
    s.length = table_[offset + 1];
    // The formatted length includes the 4-byte header and must fit in the table. A bad length ends
    // any walk that reaches it.
    if (s.length < kStructureHeaderSize || size - offset < s.length) {
        return std::nullopt;
    }
    std::size_t p = offset + s.length;
    s.stringsBegin = p;
    if (p >= size) {
        return std::nullopt;
    }
    if (table_[p] == 0) {
        // An empty set: two NUL bytes, or one NUL before the next structure.
        s.stringsEnd = p;
        // For example, a structure at 8 with length 0x18 has its strings at 0x20; the bytes 00 00
        // there give next = 0x22.
        s.next = (p + 1 < size && table_[p + 1] == 0) ? p + 2 : p + 1;
        return s;
    }
    // Each string ends at a NUL, and a NUL right after it ends the set. For example, "AB\0C\0\0"
    // ends at its last NUL, and next is one byte later. A set without that end is rejected.
    while (true) {
        const unsigned char* nul = static_cast<const unsigned char*>(std::memchr(&table_[p], 0, size - p));
        if (nul == nullptr) {
            return std::nullopt;
        }
        p = static_cast<std::size_t>(nul - table_.data()) + 1;
        if (p >= size) {
            return std::nullopt;
        }
        if (table_[p] == 0) {
            s.stringsEnd = p;
            s.next = p + 1;
            return s;
        }
    }
}

std::optional<SmbiosStructure> ServerSMBIOSInfoPublisher::findStructure(uint8_t type,
                                                                         std::optional<std::size_t>& cursor) const
{
    std::optional<SmbiosStructure> current;
    if (cursor) {
        // The structure at the cursor is parsed again only to learn where the next one starts.
        current = structureAt(*cursor);
        current = current ? structureAt(current->next) : std::nullopt;
    } else if (hasTable()) {
        current = structureAt(kHeaderSize);
    }
    while (current && current->type != type) {
        current = structureAt(current->next);
    }
    // When nothing is found the cursor is emptied, so a further call starts again from the header.
    cursor = current ? std::optional<std::size_t>(current->offset) : std::nullopt;
    return current;
}

std::string ServerSMBIOSInfoPublisher::getString(uint8_t index, const SmbiosStructure& structure) const
{
    // Index 0 means "no string" and gives empty text.
    if (index == 0 || structure.stringsEnd > table_.size()) {
        return std::string();
    }
    std::size_t p = structure.stringsBegin;
    // Strings are numbered from 1. For example, index 2 in "AB\0C\0" skips 3 bytes and returns
    // "C". Any text returned is cut to kMaximumStringLength.
    for (uint8_t i = 1; p < structure.stringsEnd; ++i) {
        const auto begin = table_.begin() + static_cast<std::ptrdiff_t>(p);
        const auto end = std::find(begin, table_.begin() + static_cast<std::ptrdiff_t>(structure.stringsEnd), 0);
        if (i == index) {
            const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(end - begin),
                                                             kMaximumStringLength);
            return std::string(begin, begin + static_cast<std::ptrdiff_t>(length));
        }
        p += static_cast<std::size_t>(end - begin) + 1;
    }
    return std::string();
}

std::optional<uint8_t> ServerSMBIOSInfoPublisher::byteField(const SmbiosStructure& structure,
                                                            std::size_t offset) const
{
    // Offsets past the formatted length, as in shorter structures, give no value rather than
    // reading string bytes.
    if (offset >= structure.length) {
        return std::nullopt;
    }
    return table_[structure.offset + offset];
}

std::optional<uint16_t> ServerSMBIOSInfoPublisher::wordField(const SmbiosStructure& structure,
                                                             std::size_t offset) const
{
    if (offset + 1 >= structure.length) {
        return std::nullopt;
    }
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(table_[structure.offset + offset] |
                                 (table_[structure.offset + offset + 1] << 8));
}

std::string ServerSMBIOSInfoPublisher::stringField(const SmbiosStructure& structure, std::size_t offset) const
{
    const std::optional<uint8_t> index = byteField(structure, offset);
    return index ? getString(*index, structure) : std::string();
}

bool ServerSMBIOSInfoPublisher::publish(Common::shared_ptr<Schema::Server> server, Core::DeviceSubscriber& parent)
{
    if (!hasTable()) {
        return false;
    }
    std::optional<std::size_t> cursor;
    const std::optional<SmbiosStructure> bios = findStructure(kTypeBios, cursor);
    if (bios) {
        publishText(*server, ATTR_NAME_BIOS_VENDOR, stringField(*bios, 0x04));
        publishText(*server, ATTR_NAME_BIOS_VERSION, stringField(*bios, 0x05));
        publishText(*server, ATTR_NAME_BIOS_RELEASE_DATE, stringField(*bios, 0x08));
    }

    cursor.reset();
    const std::optional<SmbiosStructure> system = findStructure(kTypeSystem, cursor);
    if (system) {
        const std::string product = stringField(*system, 0x05);
        publishText(*server, ATTR_NAME_PRODUCT_MANUFACTURER, stringField(*system, 0x04));
        publishText(*server, ATTR_NAME_PRODUCT_NAME, product);
        publishText(*server, ATTR_NAME_PRODUCT_VERSION, stringField(*system, 0x06));
        publishText(*server, ATTR_NAME_PRODUCT_SERIAL_NUMBER, stringField(*system, 0x07));
        // These two fields lie beyond shorter system structures. For those, they come back empty
        // and are not published.
        publishText(*server, ATTR_NAME_PRODUCT_SKU, stringField(*system, 0x19));
        publishText(*server, ATTR_NAME_PRODUCT_FAMILY, stringField(*system, 0x1A));
        // Called even when the product text is empty.
        server->SetIdentity(product);
    }

    int sockets = 0;
    cursor.reset();
    // Each processor structure counts as one socket.
    while (findStructure(kTypeProcessor, cursor)) {
        ++sockets;
    }
    if (sockets > 0) {
        server->setAttribute(Core::AttributePair(ATTR_NAME_PROCESSOR_SOCKETS, Core::AttributeValue(sockets)));
    }

    // The server is published even when neither structure was found; only the return value reports
    // that.
    publishDevice(parent, server);
    return bios.has_value() || system.has_value();
}
