/*
 * Builds and reads the text form of a transport address (28 fields joined by CR LF) and opens the
 * device node such an address names. FormatTransportAddress and ParseTransportAddress convert
 * between the field array and the text. FieldView walks the separators to reach one field without
 * splitting the rest, and the Get...FromAddress accessors read single values through it, decoding
 * "CSMI:" and "CISS:" own ids where they need to. ParsedTransportAddress keeps each thread's last
 * parse for reuse. DeviceNode opens the node through WatchedCreateFile, and its address
 * constructor notes its target as unanswered when the open fails.
 */
#include "storage_library/sysmod/transportAddress.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/watchedCreateFile.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Core {
namespace SysMod {

namespace {

// Two characters long: both splitting loops step past a found separator with a hard-coded + 2, so
// they must change with it.
const char SEPARATOR[] = "\r\n";
const char CSMI_PREFIX[] = "CSMI:";
const char CISS_PREFIX[] = "CISS:";
const char CSMI_DEVICE_ID_MARKER[] = ":CSMIDEVID:";

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, so it yields false.
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Port and SAS-address part of a "CSMI:<port>:<SAS address>" id.
void ParseCSMIId(const std::string& id, uint8_t& port, std::string& sasAddress)
{
    // Both outputs are reset first, so an id without the prefix or without a colon after it gives
    // port 0 and an empty SAS address.
    port = 0;
    sasAddress.clear();
    if (!StartsWith(id, CSMI_PREFIX)) {
        return;
    }
    const std::string rest = id.substr(sizeof(CSMI_PREFIX) - 1);
    const std::string::size_type colon = rest.find(':');
    if (colon == std::string::npos) {
        return;
    }
    // Example: "CSMI:3:ABCD" leaves "3:ABCD" after the prefix, the colon is at 1, the port is read
    // from "3" and the SAS address is "ABCD"; colons after the first stay in the SAS address.
    port = Common::toUnsignedChar(rest.substr(0, colon));
    sasAddress = rest.substr(colon + 1);
}

// The SAS-address part of a CSMI id, everything after "CISS:" for a CISS id, and empty for any
// other own id.
std::string DeviceId(const std::string& ownId)
{
    if (StartsWith(ownId, CSMI_PREFIX)) {
        uint8_t port = 0;
        std::string sasAddress;
        ParseCSMIId(ownId, port, sasAddress);
        return sasAddress;
    }
    if (StartsWith(ownId, CISS_PREFIX)) {
        return ownId.substr(sizeof(CISS_PREFIX) - 1);
    }
    return std::string();
}

} // namespace

std::string FormatTransportAddress(const TransportAddress& fields)
{
    constexpr std::size_t separatorLength = sizeof(SEPARATOR) - 1;
    // There are 27 separators of two characters between 28 fields, so an array of empty fields
    // formats to 54 characters of CR LF pairs.
    std::size_t size = (TRANSPORT_ADDRESS_FIELDS - 1) * separatorLength;
    for (const std::string& field : fields) {
        size += field.size();
    }
    // Written in place into a text of its final size.
    std::string text(size, ' ');
    char* out = text.data();
    for (unsigned int i = 0; i < TRANSPORT_ADDRESS_FIELDS; ++i) {
        if (i > 0) {
            std::memcpy(out, SEPARATOR, separatorLength);
            out += separatorLength;
        }
        // A line break or NUL inside a field becomes a blank, so that it
        // cannot be read as a separator. Most fields are empty; the others
        // are copied whole and searched for the three (memchr reads many
        // bytes at a time).
        const std::string& field = fields[i];
        if (field.empty()) continue;
        std::memcpy(out, field.data(), field.size());
        char* const end = out + field.size();
        for (const char unwanted : {'\r', '\n', '\0'}) {
            char* at = out;
            // at moves past each blanked byte, so the next search starts after it, and the
            // remaining length shrinks to zero at the field's end.
            while ((at = static_cast<char*>(std::memchr(at, unwanted, static_cast<size_t>(end - at)))) != nullptr) {
                *at++ = ' ';
            }
        }
        // Because the size was computed exactly, out ends at the text's end after field 27.
        out = end;
    }
    return text;
}

void ParseTransportAddress(const std::string& text, TransportAddress& fields)
{
    // Each field is written over in place, so an array parsed again keeps
    // the room its texts had.
    const std::string_view all(text);
    std::string_view::size_type position = 0;
    unsigned int index = 0;
    for (; index < TRANSPORT_ADDRESS_FIELDS; ++index) {
        const std::string_view::size_type separator = all.find(SEPARATOR, position);
        // No further separator means this is the last field in the text, and it takes the rest.
        // Example: "a\r\nb" gives field 0 "a" and field 1 "b". An empty text gives an empty field
        // 0.
        if (separator == std::string_view::npos) {
            fields[index].assign(all.substr(position));
            // The break skips the loop's own increment, so this step makes the clearing loop start
            // after the field just filled.
            ++index;
            break;
        }
        fields[index].assign(all.substr(position, separator - position));
        position = separator + 2;
    }
    // Missing fields stay empty; text beyond field 27 is dropped.
    for (; index < TRANSPORT_ADDRESS_FIELDS; ++index) {
        fields[index].clear();
    }
}

namespace {

// One field of the text as ParseTransportAddress splits it, read in place.
std::string_view FieldView(const std::string& text, unsigned int index)
{
    if (index >= TRANSPORT_ADDRESS_FIELDS) {
        return {};
    }
    const std::string_view all(text);
    std::string_view::size_type position = 0;
    // Skips index separators; if the text runs out first, the field is missing and reads as empty,
    // as it would after ParseTransportAddress.
    for (unsigned int skipped = 0; skipped < index; ++skipped) {
        const std::string_view::size_type separator = all.find(SEPARATOR, position);
        if (separator == std::string_view::npos) {
            return {};
        }
        position = separator + 2;
    }
    const std::string_view::size_type separator = all.find(SEPARATOR, position);
    // The view points into text and is valid only while that string lives unchanged.
    return separator == std::string_view::npos ? all.substr(position) : all.substr(position, separator - position);
}

} // namespace

std::string GetTransportAddressField(const std::string& text, unsigned int index)
{
    // Copies the view into an owned string, so the result outlives the text.
    return std::string(FieldView(text, index));
}

std::shared_ptr<const TransportAddress> ParsedTransportAddress(const std::string& address)
{
    thread_local std::string lastText;
    thread_local std::shared_ptr<TransportAddress> lastFields;
    if (!lastFields || address != lastText) {
        // Fields nobody holds any more are parsed over in place.
        if (lastFields.use_count() != 1) {
            lastFields = std::make_shared<TransportAddress>();
        }
        ParseTransportAddress(address, *lastFields);
        lastText = address;
    }
    return lastFields;
}

bool IsSameTransportAddress(const std::string& first, const std::string& second)
{
    // Compares views without copying. All other fields are ignored, and two addresses that both
    // lack fields 3 and 21 count as the same.
    return FieldView(first, TA_INSTANCE_ID) == FieldView(second, TA_INSTANCE_ID) &&
           FieldView(first, TA_OWN_ID) == FieldView(second, TA_OWN_ID);
}

std::string GetInstanceIdFromAddress(const std::string& address)
{
    return GetTransportAddressField(address, TA_INSTANCE_ID);
}

uint16_t GetDeviceIndexFromAddress(const std::string& address)
{
    // Starts at 0, which is what is returned if Common::fromString leaves it unchanged.
    unsigned short index = 0;
    Common::fromString(GetTransportAddressField(address, TA_DEVICE_INDEX), index);
    return index;
}

uint8_t GetDeviceTypeCodeFromAddress(const std::string& address)
{
    const std::string type = GetTransportAddressField(address, TA_DEVICE_TYPE);
    if (type == "PHYSICAL_DRIVE") {
        return 0;
    }
    if (type == "TAPE_DRIVE") {
        return 1;
    }
    if (type == "EXPANDER") {
        return 5;
    }
    if (type == "SEP") {
        return 6;
    }
    if (type == kNotAnswering) {
        return kNotAnsweringTypeCode;
    }
    // An empty or unrecognised type gives 8.
    return 8;
}

uint8_t GetCISSTargetFromAddress(const std::string& address)
{
    const std::string_view ownId = FieldView(address, TA_OWN_ID);
    if (!ownId.starts_with(CISS_PREFIX)) {
        return 0;
    }
    // LUN bytes the text does not give read as 0.
    unsigned char lun[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Bytes the own id's hex does not supply stay 0 from the initialiser.
    Common::hexToBytes(std::string(ownId.substr(sizeof(CISS_PREFIX) - 1)), lun, 8);
    const std::string_view type = FieldView(address, TA_DEVICE_TYPE);
    // Logical devices take byte 2 whole; any other type takes the low six bits of byte 3, so 0x45
    // there gives 0x05.
    if (type == "EXTERNAL_LOGICAL_DEVICE" || type == "LOCAL_LOGICAL_DEVICE") {
        return lun[2];
    }
    return static_cast<uint8_t>(lun[3] & 0x3F);
}

uint8_t GetCSMIPortFromAddress(const std::string& address)
{
    uint8_t port = 0;
    std::string sasAddress;
    ParseCSMIId(GetTransportAddressField(address, TA_OWN_ID), port, sasAddress);
    return port;
}

uint8_t GetParentCSMIPortFromAddress(const std::string& address)
{
    uint8_t port = 0;
    std::string sasAddress;
    // Reads field 24, the parent id, where GetCSMIPortFromAddress reads field 21.
    ParseCSMIId(GetTransportAddressField(address, TA_PARENT_ID), port, sasAddress);
    return port;
}

std::string GetParentCSMIAddressFromAddress(const std::string& address)
{
    uint8_t port = 0;
    std::string sasAddress;
    ParseCSMIId(GetTransportAddressField(address, TA_PARENT_ID), port, sasAddress);
    return sasAddress;
}

std::string GetDeviceIdFromAddress(const std::string& address)
{
    return DeviceId(GetTransportAddressField(address, TA_OWN_ID));
}

void GetDeviceIdBytesFromAddress(const std::string& address, unsigned char bytes[8])
{
    Common::hexToBytes(GetDeviceIdFromAddress(address), bytes, 8);
}

DeviceNode::DeviceNode(const TransportAddress& address, bool readOnly)
    : m_protocol(address[TA_PROTOCOL]), m_target(TargetIdentity(address)), m_instanceId(address[TA_INSTANCE_ID])
{
    // Flags 0 here, where the path constructor passes FILE_ATTRIBUTE_NORMAL. m_target is already
    // set by the initialiser list, so a failed open can be noted against it.
    open(address[TA_NODE_PATH], readOnly, 0);
    // A node that cannot be opened leaves its device unread in the pass.
    if (!IsOpen()) {
        NoteUnansweredTarget(m_target);
    }
}

std::string DeviceNode::targetBehind(const std::string& ownId) const
{
    // Only the instance id and the given own id are set; every other field stays empty.
    TransportAddress device{};
    device[TA_INSTANCE_ID] = m_instanceId;
    device[TA_OWN_ID] = ownId;
    return TargetIdentity(device);
}

DeviceNode::DeviceNode(const std::string& path, bool readOnly)
{
    // Protocol, target and instance id stay empty, and a failed open is not noted against any
    // target.
    open(path, readOnly, FILE_ATTRIBUTE_NORMAL);
}

DeviceNode::~DeviceNode()
{
    // Resetting to INVALID_HANDLE_VALUE keeps IsOpen false after the close.
    if (m_handle != INVALID_HANDLE_VALUE) {
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
}

void DeviceNode::open(const std::string& path, bool readOnly, DWORD flags)
{
    // A CSMI device id rides at the end of the path; the node is the part
    // before it.
    const std::string::size_type marker = path.find(CSMI_DEVICE_ID_MARKER);
    std::string bare;
    if (marker != std::string::npos) {
        // Example: "node:CSMIDEVID:5" opens "node" with CSMI device id 5, read by Common::toInt.
        // Without the marker the id keeps its -1 default.
        m_csmiDeviceId = Common::toInt(path.substr(marker + sizeof(CSMI_DEVICE_ID_MARKER) - 1));
        bare.assign(path, 0, marker);
    }
    const std::string& node = marker != std::string::npos ? bare : path;
    const DWORD access = readOnly ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
    m_handle = WatchedCreateFile(node.c_str(), access, flags);
    // The error is read right after the failed open, before the trace call runs.
    if (m_handle == INVALID_HANDLE_VALUE) {
        m_lastError = GetLastError();
        Common::Trace().printf(Common::TRACE_DEVICE_OPEN, "Error opening node (%s). Code: 0x%08X", node.c_str(),
                               m_lastError);
    }
}

} // namespace SysMod
} // namespace Core
