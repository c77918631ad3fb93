/*
 * Builds drive attributes and reads NVMe data for the drive and enclosure operations. The location
 * hint and the nominal capacity depend only on a drive's attributes. The capacity first looks up a
 * fixed table of raw block counts and otherwise rounds a computed size. The three NVMe queries
 * share one path: sendNVMeQuery fills a zeroed 4144-byte storage-property request, sends it to the
 * drive's node and checks that the reply echoes the data offset and length. Each query then
 * applies its own check, and keepNVMeData either copies the data into the caller's buffer or
 * records the drive as given up on.
 */
#include "storage_library/operations/driveInformationHelpers.h"

#include "storage_library/common/map.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/senderFrame.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/transportAddress.h"

#include "platform/windows.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace Operations {

namespace {

// Raw block counts of the drives the maker sells -> the nominal block count
// their capacity is marketed by.
Common::map<std::string, std::string>& capacityTable()
{
    // Filled on the first call only, while it is empty; later calls return the same table. Keys
    // match only as exact strings, so a total with leading zeros or spaces misses the table.
    static Common::map<std::string, std::string> table;
    if (table.empty()) {
        static const char* const rows[][2] = {
            {"644700", "675840"},         {"636508", "675840"},         {"1091000", "1126400"},
            {"1082808", "1126400"},       {"2051000", "2202010"},       {"2042808", "2202010"},
            {"4110000", "4404020"},       {"8386000", "9017758"},       {"8380080", "9017758"},
            {"8377808", "9017758"},       {"8371888", "9017758"},       {"17765332", "19084088"},
            {"17765308", "19084088"},     {"71132960", "75497478"},     {"117210240", "125829120"},
            {"117231408", "125829120"},   {"143374738", "150994948"},   {"234441648", "251658240"},
            {"286749488", "306184198"},   {"292968750", "314572800"},   {"312581808", "335544320"},
            {"488397168", "524288000"},   {"585937500", "629145600"},   {"585929308", "629145600"},
            {"781250000", "838860800"},   {"879097968", "943718400"},   {"976773168", "1048576000"},
            {"1172123568", "1258291200"}, {"1465149168", "1572864000"}, {"1953525168", "2147483648"},
            {"3907029168", "4294967296"}, {"5860533168", "6442450944"}, {"7814037168", "8589934592"},
        };
        for (const auto& row : rows) table[row[0]] = row[1];
    }
    return table;
}

// The storage-property request: the query, the protocol-specific request
// from offset 8 and the data from offset 48.
constexpr DWORD REQUEST_SIZE = 4144;
// The protocol-specific block starts at byte 8, and its fields 16 and 20 (bytes 24 and 28) carry
// the data offset and length. The data starts at 8 + 40 = 48, so the largest data ends at 48 +
// 4096 = 4144, the request size.
constexpr uint32_t PROTOCOL_DATA = 8;
constexpr uint32_t DATA_OFFSET = 40;

enum class NVMeQuery { HealthLog, IdentifyController, IdentifyNamespace };

// The length of the data a query asks for.
uint32_t dataLength(NVMeQuery kind)
{
    // Health log data is 512 bytes and each identify data is 4096. These are the sizes of
    // NVMeHealthLogData and NVMeIdentifyData, which keepNVMeData copies in full.
    return kind == NVMeQuery::HealthLog ? 512 : 4096;
}

// Reads a T at a byte offset through the shared field reader. Callers keep offset plus sizeof(T)
// inside the 4144-byte reply, e.g. 48 + 516 + 4 for the identify-controller check.
template <typename T>
T field(const std::vector<unsigned char>& bytes, size_t offset)
{
    return Core::SysMod::getField<T>(bytes.data(), offset);
}

// Sends the query to the drive's node. True when it went through and its
// reply describes the data asked for (at DATA_OFFSET, of the length asked);
// then the request buffer holds the reply.
bool sendNVMeQuery(NVMeQuery kind, const std::string& driveAddress, std::vector<unsigned char>& request)
{
    return Core::SysMod::withDeviceNode(driveAddress, [&](const Core::SysMod::TransportAddress&,
                                                          Core::SysMod::DeviceNode& node) {
        // Returning false here, before the request is built, leaves the caller's vector as it was.
        if (!node.IsOpen()) return false;
        // The whole request is re-zeroed on each call, so no byte of an earlier reply carries into
        // the new query.
        request.assign(REQUEST_SIZE, 0);
        unsigned char* q = request.data();
        const bool health = kind == NVMeQuery::HealthLog;
        Core::SysMod::putField<uint32_t>(q, 0, static_cast<uint32_t>(StorageAdapterProtocolSpecificProperty));
        Core::SysMod::putField<uint32_t>(q, 4, static_cast<uint32_t>(PropertyStandardQuery));
        Core::SysMod::putField<uint32_t>(q, 8, static_cast<uint32_t>(ProtocolTypeNvme));
        // Fields 12 through 20 select the data by kind: the health log writes 2, 2, 0, identify
        // controller 1, 1, 0 and identify namespace 1, 0, 1.
        Core::SysMod::putField<uint32_t>(q, 12, static_cast<uint32_t>(health ? 2 : 1));
        Core::SysMod::putField<uint32_t>(q, 16, static_cast<uint32_t>(health ? 2 : (kind == NVMeQuery::IdentifyController ? 1 : 0)));
        Core::SysMod::putField<uint32_t>(q, 20, static_cast<uint32_t>(kind == NVMeQuery::IdentifyNamespace ? 1 : 0));
        Core::SysMod::putField<uint32_t>(q, 24, static_cast<uint32_t>(DATA_OFFSET));
        Core::SysMod::putField<uint32_t>(q, 28, dataLength(kind));
        DWORD returned = 0;
        uint32_t error = 0;
        // The same buffer is input and output. After the call succeeds, the words at bytes 24 and
        // 28 are read again. A reply that no longer names offset 40 and the requested length (512
        // or 4096) counts as a failed query, even though the control call succeeded.
        return Core::SysMod::SendTargetIoControl(node.target(), node.handle(), IOCTL_STORAGE_QUERY_PROPERTY, q,
                                                 REQUEST_SIZE, q, REQUEST_SIZE, &returned, &error, 1) &&
               field<uint32_t>(request, PROTOCOL_DATA + 16) == DATA_OFFSET &&
               field<uint32_t>(request, PROTOCOL_DATA + 20) == dataLength(kind);
    });
}

// Hands the query's data over when the drive gave it (read); otherwise the
// query failed, however it failed (the node not opened, the request refused
// or failed, a reply without the data), and the drive counts as not read in
// the pass.
bool keepNVMeData(bool read, const std::vector<unsigned char>& reply, uint8_t* out, size_t length,
                  const std::string& driveAddress, const char* query)
{
    // Every kind of failure is recorded here with the query's text, so the three public queries
    // record the give-up the same way.
    if (!read) {
        Core::SysMod::NoteDiscoveryGaveUp(driveAddress, query);
        return false;
    }
    // Copies length bytes from byte 48; a length of 4096 ends exactly at byte 4144, the end of the
    // buffer. On false the caller's buffer is never touched.
    std::memcpy(out, reply.data() + PROTOCOL_DATA + DATA_OFFSET, length);
    return true;
}

} // namespace

std::string locationHintText(Core::DevicePtr controller, const Core::AttributeSource& drive)
{
    std::string hint = ATTR_VALUE_LOCATION_HINT_NONE;
    // Only a drive in box "0" under a controller whose name attribute equals the named value gets
    // a hint, and both box and bay must be present. Any other bay, box or controller keeps the
    // none value. For example, box "0" bay "7" gives closest to memory, while box "1" bay "7"
    // gives none.
    if (controller && controller->attributeEquals(ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_PLENZA) &&
        drive.hasAttribute(ATTR_NAME_BOX) && drive.hasAttribute(ATTR_NAME_BAY) &&
        drive.getAttributeString(ATTR_NAME_BOX) == "0") {
        const std::string bay = drive.getAttributeString(ATTR_NAME_BAY);
        if (bay == "6") hint = ATTR_VALUE_LOCATION_HINT_FARTHEST_FROM_MEMORY;
        if (bay == "7") hint = ATTR_VALUE_LOCATION_HINT_CLOSEST_TO_MEMORY;
    }
    return hint;
}

std::string nominalCapacityText(const Core::AttributeSource& drive)
{
    Common::map<std::string, std::string>& table = capacityTable();
    // A drive without a total block count gets the empty string. A count found in the table
    // returns its nominal count unchanged.
    if (!drive.hasAttribute(ATTR_NAME_TOTAL_BLOCKS)) return {};
    const std::string total = drive.getAttributeString(ATTR_NAME_TOTAL_BLOCKS);
    const auto known = table.find(total);
    if (known != table.end()) return known->second;

    // Without a block-size attribute, 512-byte blocks are assumed.
    unsigned short blockSize = 512;
    if (drive.hasAttribute(ATTR_NAME_BLOCK_SIZE)) Common::fromString(drive.getAttributeString(ATTR_NAME_BLOCK_SIZE), blockSize);
    // A block size of 0 has no capacity to compute.
    if (blockSize == 0) return {};
    // The byte size is divided by 1000 per step, cut to one decimal, multiplied by 1024 per step
    // and turned back into blocks. Example: 1000000 blocks of 512 bytes are 512000000 bytes. Two
    // steps give 512, which scales back to 512 x 1024 x 1024 = 536870912 bytes, or 1048576 blocks.
    double size = std::strtod(total.c_str(), nullptr) * blockSize;
    unsigned int thousands = 0;
    while (size >= 1000) {
        size /= 1000;
        ++thousands;
    }
    // One decimal, cut rather than rounded.
    std::string text = Common::toString(size);
    const size_t dot = text.find('.');
    // Text is cut only when a dot has at least one character after it; text without a dot is kept
    // whole.
    if (dot != std::string::npos && dot + 2 <= text.size()) text.resize(dot + 2);
    double value = std::strtod(text.c_str(), nullptr);
    for (unsigned int i = 0; i < thousands; ++i) value *= 1024;
    value /= blockSize;
    const unsigned long long blocks = static_cast<unsigned long long>(value);
    // Rounds up to the next multiple of 10 by dropping the last digit and adding ten. So 1048576
    // becomes 1048580, and a count already ending in 0, such as 1048570, still moves up to
    // 1048580.
    return Common::toString((blocks / 10 + 1) * 10);
}

Common::list<std::string> readIDEChannelList(const std::string& adapterAddress)
{
    Common::list<std::string> channels;
    // The result of GetIDEChannels is not consulted; the list is returned as the call left it,
    // empty if nothing was added.
    Core::SysMod::GetIDEChannels(adapterAddress, channels);
    return channels;
}

bool queryNVMeHealthLog(NVMeHealthLogBuffer& buffer, const std::string& driveAddress)
{
    std::vector<unsigned char> reply;
    // Besides the echoed offset and length, the health reply must hold 48 in both of its first two
    // words, or the data is not kept.
    const bool read = sendNVMeQuery(NVMeQuery::HealthLog, driveAddress, reply) && field<uint32_t>(reply, 0) == 48 &&
                      field<uint32_t>(reply, 4) == 48;
    return keepNVMeData(read, reply, buffer->bytes, sizeof(buffer->bytes), driveAddress,
                        "the NVMe health log query failed");
}

bool queryNVMeIdentifyController(NVMeIdentifyBuffer& buffer, const std::string& driveAddress)
{
    std::vector<unsigned char> reply;
    const size_t data = PROTOCOL_DATA + DATA_OFFSET;
    // The identify-controller data is kept only when its first 16-bit word and the 32-bit word at
    // byte 516 of the data are both non-zero.
    const bool read = sendNVMeQuery(NVMeQuery::IdentifyController, driveAddress, reply) &&
                      field<uint16_t>(reply, data) != 0 && field<uint32_t>(reply, data + 516) != 0;
    return keepNVMeData(read, reply, buffer->bytes, sizeof(buffer->bytes), driveAddress,
                        "the NVMe identify controller query failed");
}

bool queryNVMeIdentifyNamespace(NVMeIdentifyBuffer& buffer, const std::string& driveAddress)
{
    std::vector<unsigned char> reply;
    // The identify-namespace data is kept only when its first eight bytes are not all zero.
    const bool read = sendNVMeQuery(NVMeQuery::IdentifyNamespace, driveAddress, reply) &&
                      field<uint64_t>(reply, PROTOCOL_DATA + DATA_OFFSET) != 0;
    return keepNVMeData(read, reply, buffer->bytes, sizeof(buffer->bytes), driveAddress,
                        "the NVMe identify namespace query failed");
}

} // namespace Operations
