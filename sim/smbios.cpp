/*
 * Reads the smbios section into an SmbiosDescription and serializes that description into the raw
 * firmware table. ReadSmbios fills each field from the section or keeps the built-in default, and
 * resolves any slot that names a storage adapter to that adapter's PCI location. BuildSmbiosTable
 * then emits the header and one Structure per record, handing out handles 0, 1, 2 and upwards in
 * emission order. It patches the table length into the header last.
 */
#include "sim/smbios.h"
#include "sim/machine.h"
#include "sim/storage/description.h"

namespace sim {

namespace {

constexpr uint8_t kUsageAvailable = 3;
constexpr uint8_t kUsageInUse = 4;

std::string ReadString(const JsonReader& reader, const std::string& key, const std::string& fallback)
{
    std::string text = reader.Text(key, fallback);
    // A NUL inside a text would end the string early in the table's NUL-terminated string set.
    if (text.find('\0') != std::string::npos) {
        reader.Fail(key, "expected a text without NUL characters");
    }
    return text;
}

SmbiosSlot ReadSlot(const JsonReader& r, const storage::StorageDescription* storage)
{
    SmbiosSlot slot;
    slot.designation = ReadString(r, "designation", "");
    slot.type = r.Get("type", slot.type);
    slot.width = r.Get("width", slot.width);
    slot.id = r.Get("id", slot.id);
    slot.segment = r.Get("segment", slot.segment);
    // Adapter values are set first so that explicit bus, device, function and in_use keys below
    // override them.
    if (const std::optional<std::string> adapter = r.OptionalText("adapter")) {
        const storage::NodeDescription* node = storage != nullptr ? storage->Find(*adapter) : nullptr;
        if (node == nullptr || !node->IsAdapter()) {
            r.Fail("adapter", "expected the id of a storage adapter, not '" + *adapter + "'");
        }
        // The location must fit the record's byte-sized bus and the 5-bit device and 3-bit
        // function that are packed into one byte.
        if (node->pciBus > 0xFF || node->pciDevice > 31 || node->pciFunction > 7) {
            r.Fail("adapter", "expected an adapter whose PCI location fits a slot record");
        }
        slot.bus = static_cast<uint8_t>(node->pciBus);
        slot.device = static_cast<uint8_t>(node->pciDevice);
        slot.function = static_cast<uint8_t>(node->pciFunction);
        slot.inUse = true;
    }
    slot.bus = r.Get("bus", slot.bus);
    // Unsigned caps device at 31 and function at 7, which keeps the two fields from overlapping in
    // the packed byte at offset 0x10.
    slot.device = static_cast<uint8_t>(r.Unsigned("device", 31, slot.device));
    slot.function = static_cast<uint8_t>(r.Unsigned("function", 7, slot.function));
    slot.inUse = r.Bool("in_use", slot.inUse);
    // Finish refuses any slot key not read above.
    r.Finish();
    return slot;
}

// One structure: the formatted area (type, length and handle first) and its
// string set; a string field holds the 1-based index of its text, 0 for an
// empty one.
class Structure {
public:
    Structure(uint8_t type, uint8_t length, uint16_t handle) : area_(length, 0)
    {
        area_[0] = type;
        area_[1] = length;
        Word(2, handle);
    }

    void Byte(size_t at, uint8_t value) { area_.at(at) = value; }
    void Word(size_t at, uint16_t value)
    {
        area_.at(at) = static_cast<uint8_t>(value);
        area_.at(at + 1) = static_cast<uint8_t>(value >> 8);
    }
    // Each non-empty text gets the next index, so the first is 1 and the second 2; a repeated text
    // is stored again under a new index.
    void String(size_t at, const std::string& text)
    {
        if (text.empty()) {
            Byte(at, 0);
            return;
        }
        strings_.push_back(text);
        Byte(at, static_cast<uint8_t>(strings_.size()));
    }

    void AppendTo(std::vector<uint8_t>& out) const
    {
        out.insert(out.end(), area_.begin(), area_.end());
        for (const std::string& text : strings_) {
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
        }
        // A structure without strings still needs two NULs after its formatted area, so one extra
        // NUL is added before the final terminator.
        if (strings_.empty()) {
            out.push_back(0);
        }
        out.push_back(0);
    }

private:
    std::vector<uint8_t> area_;
    std::vector<std::string> strings_;
};

} // namespace

SmbiosDescription ReadSmbios(const JsonReader& r, const storage::StorageDescription* storage)
{
    SmbiosDescription d;
    d.available = r.Bool("available", d.available);
    d.major = r.Get("major", d.major);
    d.minor = r.Get("minor", d.minor);
    if (const std::optional<JsonReader> bios = r.OptionalObject("bios")) {
        d.biosVendor = ReadString(*bios, "vendor", d.biosVendor);
        d.biosVersion = ReadString(*bios, "version", d.biosVersion);
        d.biosReleaseDate = ReadString(*bios, "release_date", d.biosReleaseDate);
        bios->Finish();
    }
    if (const std::optional<JsonReader> system = r.OptionalObject("system")) {
        d.manufacturer = ReadString(*system, "manufacturer", d.manufacturer);
        d.product = ReadString(*system, "product", d.product);
        d.version = ReadString(*system, "version", d.version);
        d.serial = ReadString(*system, "serial", d.serial);
        d.sku = ReadString(*system, "sku", d.sku);
        d.family = ReadString(*system, "family", d.family);
        system->Finish();
    }
    if (const std::optional<JsonReader> board = r.OptionalObject("baseboard")) {
        d.boardManufacturer = ReadString(*board, "manufacturer", d.boardManufacturer);
        d.boardProduct = ReadString(*board, "product", d.boardProduct);
        d.boardVersion = ReadString(*board, "version", d.boardVersion);
        d.boardSerial = ReadString(*board, "serial", d.boardSerial);
        board->Finish();
    }
    if (r.Has("processors")) {
        d.processors = r.Texts("processors");
    }
    for (const JsonReader& slot : r.Objects("slots")) {
        d.slots.push_back(ReadSlot(slot, storage));
    }
    // The three fixed structures and the end record also take handles, so processors and slots
    // together are capped to keep every handle within 16 bits.
    if (d.slots.size() + d.processors.size() > 0xFF00) {
        r.Fail("slots", "expected fewer records than SMBIOS handles");
    }
    r.Finish();
    return d;
}

std::vector<uint8_t> BuildSmbiosTable(const SmbiosDescription& d)
{
    std::vector<uint8_t> out;
    // An unavailable table is empty, not a header with no structures.
    if (!d.available) {
        return out;
    }
    // Header: calling method, major, minor, DMI revision, table length.
    out = {0, d.major, d.minor, 0, 0, 0, 0, 0};
    // Handles follow emission order; the end record takes the next value without incrementing it,
    // so with the default single processor and no slots it gets handle 4.
    uint16_t handle = 0;

    Structure bios(0, 0x18, handle++);
    bios.String(0x04, d.biosVendor);
    bios.String(0x05, d.biosVersion);
    bios.Word(0x06, 0xF000);
    bios.String(0x08, d.biosReleaseDate);
    bios.Byte(0x09, 0xFF);
    bios.AppendTo(out);

    Structure system(1, 0x1B, handle++);
    system.String(0x04, d.manufacturer);
    system.String(0x05, d.product);
    system.String(0x06, d.version);
    system.String(0x07, d.serial);
    system.Byte(0x18, 6); // woken by power switch
    system.String(0x19, d.sku);
    system.String(0x1A, d.family);
    system.AppendTo(out);

    Structure board(2, 0x0F, handle++);
    board.String(0x04, d.boardManufacturer);
    board.String(0x05, d.boardProduct);
    board.String(0x06, d.boardVersion);
    board.String(0x07, d.boardSerial);
    board.Byte(0x09, 0x01); // hosting board
    board.Byte(0x0D, 0x0A); // motherboard
    board.AppendTo(out);

    for (const std::string& socket : d.processors) {
        Structure processor(4, 0x2A, handle++);
        processor.String(0x04, socket);
        processor.Byte(0x05, 3);    // central processor
        processor.Byte(0x18, 0x41); // socket populated, enabled
        processor.AppendTo(out);
    }

    for (const SmbiosSlot& s : d.slots) {
        Structure slot(9, 0x11, handle++);
        slot.String(0x04, s.designation);
        slot.Byte(0x05, s.type);
        slot.Byte(0x06, s.width);
        slot.Byte(0x07, s.inUse ? kUsageInUse : kUsageAvailable);
        slot.Byte(0x08, 4); // long
        slot.Word(0x09, s.id);
        slot.Byte(0x0B, 0x04); // 3.3 V
        slot.Word(0x0D, s.segment);
        slot.Byte(0x0F, s.bus);
        // Device goes in bits 3 to 7 and function in bits 0 to 2; for example, device 2 and
        // function 1 give 0x11.
        slot.Byte(0x10, static_cast<uint8_t>((s.device << 3) | s.function));
        slot.AppendTo(out);
    }

    Structure end(127, 4, handle);
    end.AppendTo(out);

    // The length counts everything after the 8-byte header and is stored little-endian at bytes 4
    // to 7.
    const uint32_t length = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    return out;
}

} // namespace sim
