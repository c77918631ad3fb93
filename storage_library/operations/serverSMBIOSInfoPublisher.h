// Reads the firmware's SMBIOS table and publishes what the server and slot
// discoveries take from it: the BIOS and product identity and the processor
// socket count of the server, and a walk over its structures by type.
//
// Everything in the table is outside input: a structure whose formatted
// area or string set runs past the bytes the firmware returned ends the
// walk, and a string index that the string set does not hold reads as the
// empty text.
#pragma once

#include "storage_library/core/attributeSource.h"
#include "storage_library/core/deviceSubscriber.h"
#include "storage_library/schema/server.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One structure of the table: its place, type, formatted length and the
// bytes of its string set (the terminating NUL of the set excluded), and
// where the next structure starts.
struct SmbiosStructure {
    std::size_t offset = 0;
    uint8_t type = 0;
    uint8_t length = 0;
    std::size_t stringsBegin = 0;
    std::size_t stringsEnd = 0;
    std::size_t next = 0;
};

class ServerSMBIOSInfoPublisher : public Core::AttributePublisher, public Core::DevicePublisher {
public:
    // Size of the first read; a larger table is read again at its own size.
    static constexpr std::size_t kBufferSize = 20240;
    // Texts longer than this are cut.
    static constexpr std::size_t kMaximumStringLength = 1023;

    // Reads the raw SMBIOS data through the firmware-table interface; fewer
    // than 8 bytes leave the publisher without a table.
    ServerSMBIOSInfoPublisher();
    // Walks raw SMBIOS data that was read elsewhere (header included).
    explicit ServerSMBIOSInfoPublisher(std::vector<unsigned char> raw);
    ~ServerSMBIOSInfoPublisher() override;

    bool hasTable() const { return !table_.empty(); }

    // Publishes the BIOS, product and processor-socket attributes on the
    // server, gives it the product name as identity and hands it to parent.
    // Without a table nothing happens. True when a BIOS or a system
    // structure was found.
    bool publish(Common::shared_ptr<Schema::Server> server, Core::DeviceSubscriber& parent);

    // The first structure of the type after the cursor (the first of all
    // when the cursor is empty); the cursor moves to it, or is emptied when
    // there is none.
    std::optional<SmbiosStructure> findStructure(uint8_t type, std::optional<std::size_t>& cursor) const;

    // The index-th text (1-based) of the structure's string set; empty for 0
    // and for an index beyond the set.
    std::string getString(uint8_t index, const SmbiosStructure& structure) const;
    // The text whose index the byte field at offset holds; empty when the
    // field lies beyond the formatted area.
    std::string stringField(const SmbiosStructure& structure, std::size_t offset) const;
    // Byte and little-endian word fields of the formatted area; empty when
    // the structure is too short to hold them.
    std::optional<uint8_t> byteField(const SmbiosStructure& structure, std::size_t offset) const;
    std::optional<uint16_t> wordField(const SmbiosStructure& structure, std::size_t offset) const;

private:
    // The structure that starts at offset, or empty when it does not fit in
    // the table.
    std::optional<SmbiosStructure> structureAt(std::size_t offset) const;

    // The raw data (header included); empty without a table.
    std::vector<unsigned char> table_;
};
