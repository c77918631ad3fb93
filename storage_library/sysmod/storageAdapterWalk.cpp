/*
 * Walks the present storage-port device interfaces and builds one transport address per adapter.
 * The address draws on configuration manager properties, the driver's file version and, for
 * adapters that take them, CSMI or AACAPI requests. The formatted addresses are sorted into array
 * controllers, CSMI host bus adapters, NVMe devices and others. DiscoverStorageAdapters drives the
 * walk: PresentInterfaces lists the interfaces, ParseHardwareId and the predicate decide which
 * adapters are kept and their types, and readCsmiFields and AACAPIDiscoverDevices fill in what the
 * drivers report. CSMI requests go through UseAnswerOfPass, so a request that fails in one walk
 * can take the answer an earlier walk of the pass got. The whole walk runs inside one WatchedWait.
 */
#include "storage_library/sysmod/storageAdapterWalk.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/csmiRequests.h"
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/passAnswers.h"
#include "storage_library/sysmod/requestTimeout.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/watchedWait.h"

#include "platform/windows.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Interface {
namespace SysMod {
namespace Discovery {

using Core::SysMod::TransportAddress;
namespace TA = Core::SysMod;

// The base predicate keeps every adapter and types each one as OTHER.
bool StorageAdapterDiscoveryPredicate::Classify(const TransportAddress&, EnStorageAdapterType& type)
{
    type = STORAGE_ADAPTER_OTHER;
    return true;
}

Common::map<std::string, EnStorageAdapterType>& DriverServiceTable()
{
    // The table is filled from the rows below on the first call that finds it empty; every later
    // call returns the same map. Keys are upper-case, matching the upper-cased service name
    // DiscoverStorageAdapters looks up.
    static Common::map<std::string, EnStorageAdapterType> table;
    if (table.empty()) {
        static const struct {
            const char* service;
            EnStorageAdapterType type;
        } rows[] = {
            {"ZVCISSS2", STORAGE_ADAPTER_CISS}, {"ZVCISSS3", STORAGE_ADAPTER_CISS}, {"ZVAHCISR", STORAGE_ADAPTER_CISS},
            {"ZVSA2", STORAGE_ADAPTER_CISS},    {"ZVSA3", STORAGE_ADAPTER_CISS},    {"VELADQ", STORAGE_ADAPTER_CISS},
            {"VELADQA", STORAGE_ADAPTER_CISS},  {"ZVSAMD", STORAGE_ADAPTER_CISS},   {"ZVCISSS", STORAGE_ADAPTER_CISS},
            {"ARCHBA", STORAGE_ADAPTER_SIS},    {"LSI_SAS2", STORAGE_ADAPTER_CSMI_HBA},
            {"PMCPQIS", STORAGE_ADAPTER_PQI},   {"VELAPQI", STORAGE_ADAPTER_PQI},   {"VELASAMD", STORAGE_ADAPTER_PQI},
            {"IANVME", STORAGE_ADAPTER_NVME},   {"NVME", STORAGE_ADAPTER_NVME},     {"STORNVME", STORAGE_ADAPTER_NVME},
        };
        for (const auto& row : rows) table[row.service] = row.type;
    }
    return table;
}

// Converts exactly length units, so the input need not end in a zero and no zero is added to the
// result. The first call only measures the UTF-8 size. A null or empty input, a failed
// measurement, or a conversion that writes a different count all yield an empty string.
std::string WideToUtf8(const WCHAR* text, size_t length)
{
    if (text == nullptr || length == 0) return {};
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string out(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), needed, nullptr, nullptr) !=
        needed) {
        return {};
    }
    return out;
}

namespace {

// Offsets of the CSMI replies after the 28-byte request header.
constexpr size_t kReply = 28;
// The driver's ReturnCode of a CSMI request it carried out.
constexpr uint32_t kCsmiSuccess = 0;

uint16_t le16(const unsigned char* at)
{
    return Core::SysMod::getField<uint16_t>(at, 0);
}

uint32_t le32(const unsigned char* at)
{
    return Core::SysMod::getField<uint32_t>(at, 0);
}

// Puts the high byte first, so 0x1234 is rendered from the bytes 0x12, 0x34.
std::string hex16(uint16_t value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value & 0xFF)};
    return Common::bytesToHex(bytes, 2);
}

// The first string of a string or string-list value, as UTF-8.
std::string firstText(const std::vector<BYTE>& bytes)
{
    // An odd trailing byte is dropped. The extra zero unit ends the text even when the value holds
    // no zero. The scan stops at the first zero, which is the end of the first string of a list.
    const size_t chars = bytes.size() / sizeof(WCHAR);
    std::vector<WCHAR> text(chars + 1, 0);
    std::memcpy(text.data(), bytes.data(), chars * sizeof(WCHAR));
    size_t length = 0;
    while (length < chars && text[length] != 0) ++length;
    return WideToUtf8(text.data(), length);
}

bool readProperty(DEVINST node, const DEVPROPKEY& key, std::vector<BYTE>& bytes, DEVPROPTYPE& type)
{
    ULONG size = 0;
    // The first call, with no buffer, only asks for the size. Anything other than CR_BUFFER_SMALL,
    // or a size of zero, means the property is absent or cannot be read.
    if (CM_Get_DevNode_PropertyW(node, &key, &type, nullptr, &size, 0) != CR_BUFFER_SMALL || size == 0) return false;
    bytes.assign(size, 0);
    return CM_Get_DevNode_PropertyW(node, &key, &type, bytes.data(), &size, 0) == CR_SUCCESS;
}

std::string propertyText(DEVINST node, const DEVPROPKEY& key)
{
    std::vector<BYTE> bytes;
    DEVPROPTYPE type = 0;
    if (!readProperty(node, key, bytes, type)) return {};
    // A property of any other type reads as empty text.
    if (type != DEVPROP_TYPE_STRING && type != DEVPROP_TYPE_STRING_LIST) return {};
    return firstText(bytes);
}

void setLocation(DEVINST node, TransportAddress& address)
{
    std::vector<BYTE> bytes;
    DEVPROPTYPE type = 0;
    uint32_t value = 0;
    // The UI number counts only as a 32-bit value at least four bytes long. The registry scan for
    // a cell system runs only when that value was read and is non-zero.
    const bool readable = readProperty(node, DEVPKEY_Device_UINumber, bytes, type) && type == DEVPROP_TYPE_UINT32 &&
                          bytes.size() >= sizeof(value);
    if (readable) std::memcpy(&value, bytes.data(), sizeof(value));
    address[TA::TA_LOCATION] = LocationFromUiNumber(readable, value, readable && value != 0 && IsCellSystem());
}

// The adapter, as the pass's answers know it in every walk.
std::string passTarget(const TransportAddress& address)
{
    return "CSMI " + address[TA::TA_INSTANCE_ID];
}

// Storage-port miniport property exists on the adapter's interface. An
// adapter that let the query time out is not asked again in the pass; one
// whose node did not open or whose query failed otherwise cannot be asked
// for its CSMI fields, and is not read in the pass.
bool miniportPropertyExists(const TransportAddress& address)
{
    Core::SysMod::DeviceNode node(address, true);
    bool sent = false;
    if (node.IsOpen()) {
        unsigned char query[12] = {5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        std::vector<unsigned char> out(512, 0);
        DWORD returned = 0;
        uint32_t error = 0;
        // What the reply contains is not examined; only whether the I/O control went through
        // counts.
        sent = Core::SysMod::SendTargetIoControl(node.target(), node.handle(), IOCTL_STORAGE_QUERY_PROPERTY, query,
                                                 sizeof(query), out.data(), static_cast<DWORD>(out.size()), &returned,
                                                 &error, 1);
    }
    const char* const reason = "its miniport could not be asked for its CSMI fields";
    // A later walk of the pass that asks it recovers one that could not; an
    // earlier walk's answer serves one that cannot.
    uint32_t held = 0;
    // No answer buffer is given, so the only question is whether this walk or an earlier walk of
    // the pass got the query through.
    const bool earlier =
        Core::SysMod::UseAnswerOfPass(passTarget(address), reason, sent, nullptr, 0, 0, held);
    sent = sent || earlier;
    if (sent) {
        Core::SysMod::NoteDiscoveryAnswered(Core::SysMod::FormatTransportAddress(address), reason);
    } else {
        Core::SysMod::NoteDiscoveryGaveUp(Core::SysMod::FormatTransportAddress(address), reason);
    }
    return sent;
}

std::string revision(const unsigned char* at, const char* middle)
{
    // Reads four 16-bit values at offsets 0, 2, 4 and 6 and joins them as "a.b<middle>c.d". For
    // example, 1, 2, 3, 4 with "-" give "1.2-3.4".
    return Common::toString(le16(at)) + "." + Common::toString(le16(at + 2)) + middle + Common::toString(le16(at + 4)) +
           "." + Common::toString(le16(at + 6));
}

std::string pciText(const unsigned char* config, const std::string& segment)
{
    // The segment text, followed by the hex of bytes 20, 21 and 22 of the configuration reply.
    return segment + Common::byteToHex(config[20]) + Common::byteToHex(config[21]) + Common::byteToHex(config[22]);
}

// CSMI requests of CISS, PQI controllers and CSMI host bus adapters. A
// request that did not go through, or that the driver failed with its
// return code, serves with the answer an earlier walk's send of it got in
// the pass; without one, it leaves its fields unset: a host bus adapter is
// then not read in the pass, and of a controller (which answers its own
// commands all the same) what the request reads is not.
void readCsmiFields(TransportAddress& address, EnStorageAdapterType type)
{
    // Every request reuses the one miniport buffer, so reply always points at the latest answer.
    // Each block of fields must therefore be read before the next request is sent.
    Core::SysMod::DeviceNode node(address, false);
    Core::SysMod::MiniportRequest request(type == STORAGE_ADAPTER_CISS);
    const unsigned char* reply = request.buffer() + kReply;
    const std::string adapter = passTarget(address);
    const auto answered = [&address, &request, &adapter](bool sent, const char* reason,
                                                         Core::SysMod::UnreadPart part) {
        // An answer counts as good only when the request went through and the driver's ReturnCode
        // in the buffer is zero. Otherwise UseAnswerOfPass may supply an earlier walk's answer for
        // the same adapter and reason.
        const bool good = sent && Core::SysMod::miniportReturnCode(request.buffer()) == kCsmiSuccess;
        uint32_t held = 0;
        // The reason names the request.
        const bool earlier = Core::SysMod::UseAnswerOfPass(adapter, reason, good, request.buffer(),
                                                           Core::SysMod::MiniportRequest::BUFFER_SIZE,
                                                           Core::SysMod::MiniportRequest::BUFFER_SIZE, held);
        if (good || earlier) {
            Core::SysMod::NoteDiscoveryAnswered(Core::SysMod::FormatTransportAddress(address), reason);
            return true;
        }
        Core::SysMod::NoteDiscoveryGaveUp(Core::SysMod::FormatTransportAddress(address), reason, part);
        return false;
    };
    using Core::SysMod::UnreadPart;
    // A failed configuration read counts as an unread device for a host bus adapter, and as unread
    // information for a controller.
    const UnreadPart configuration = type == STORAGE_ADAPTER_CSMI_HBA ? UnreadPart::Device : UnreadPart::Information;
    if (answered(Core::SysMod::CSMIGetDriverInfo(request, node), "its CSMI driver information failed",
                 UnreadPart::Device)) {
        // The driver file name is taken from up to 81 bytes at the start of the reply. The version
        // is four 16-bit values at offset 162.
        address[TA::TA_DRIVER_FILE] = Common::fixedFieldToString(reinterpret_cast<const char*>(reply), 81);
        address[TA::TA_DRIVER_VERSION] = revision(reply + 162, ".");
    }
    // The status is set to UNKNOWN before the status request. A failed request therefore leaves
    // UNKNOWN, and the reading below stops.
    address[TA::TA_STATUS] = "UNKNOWN";
    // Runs whether or not the driver information came back. On a failure it uses whatever driver
    // file and version the address already holds, and DriverFileVersion returns the version text
    // unchanged when the file cannot be read.
    address[TA::TA_DRIVER_VERSION] = DriverFileVersion(address[TA::TA_DRIVER_FILE], address[TA::TA_DRIVER_VERSION]);
    if (answered(Core::SysMod::CSMIGetControllerStatus(request, node), "its CSMI controller status failed",
                 UnreadPart::Device)) {
        // The first 32-bit value of the reply picks the status. For FAILED, a non-zero 16-bit
        // lockup code at offset 8 is appended after a colon as hex text; any unlisted value stays
        // UNKNOWN.
        switch (le32(reply)) {
        case 1:
            address[TA::TA_STATUS] = "OK";
            break;
        case 2: {
            address[TA::TA_STATUS] = "FAILED";
            const uint16_t lockup = le16(reply + 8);
            if (lockup != 0) address[TA::TA_STATUS] += ":" + hex16(lockup);
            break;
        }
        case 3:
            address[TA::TA_STATUS] = "OFFLINE";
            break;
        case 4:
            address[TA::TA_STATUS] = "POWEROFF";
            break;
        default:
            address[TA::TA_STATUS] = "UNKNOWN";
            break;
        }
    }
    // Configuration is read only from a controller whose status is OK.
    if (address[TA::TA_STATUS] != "OK") return;
    if (type == STORAGE_ADAPTER_CISS) {
        if (!answered(Core::SysMod::CSMIGetControllerConfigMVKCSMI(request, node),
                      "its CSMI controller configuration failed", configuration)) {
            return;
        }
        // Only ZVSA3 controllers take a slot location, read from offset 16; it replaces the
        // location built from the UI number.
        if (address[TA::TA_DRIVER_SERVICE] == "ZVSA3") {
            address[TA::TA_LOCATION] = "S:" + Common::toString(le16(reply + 16));
        }
        const std::string serial = Common::fixedFieldToString(reinterpret_cast<const char*>(reply + 52), 81);
        // A serial of ten zero digits is treated as no serial at all.
        address[TA::TA_SERIAL_NUMBER] = serial == "0000000000" ? std::string() : serial;
        // The segment is the 16-bit value at offset 26 when the value at 24 is non-zero, and zero
        // otherwise.
        address[TA::TA_PCI_LOCATION] = pciText(reply, hex16(le16(reply + 24) != 0 ? le16(reply + 26) : 0));
        return;
    }
    if (!answered(Core::SysMod::CSMIGetControllerConfig(request, node), "its CSMI controller configuration failed",
                  configuration)) {
        return;
    }
    address[TA::TA_SERIAL_NUMBER] = Common::fixedFieldToString(reinterpret_cast<const char*>(reply + 52), 81);
    // Adapters other than CISS always get segment FFFF. Only host bus adapters also get firmware
    // and BIOS revisions, at offsets 134 and 142.
    address[TA::TA_PCI_LOCATION] = pciText(reply, "FFFF");
    if (type == STORAGE_ADAPTER_CSMI_HBA) {
        address[TA::TA_FIRMWARE_REVISION] = revision(reply + 134, "-");
        address[TA::TA_BIOS_REVISION] = revision(reply + 142, "-");
    }
}

// CISS and PQI controllers get this own ID. It starts with "CISS", as the SMP sender's BMIC route
// requires.
std::string cissOwnIdZero()
{
    const unsigned char zero[8] = {};
    return "CISS:" + Common::bytesToHex(zero, 8);
}

void traceFound(const char* what, const TransportAddress& address)
{
    Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "Discovered %s. BaseID: %s. Node: %s. Driver ID: %s", what,
                           address[TA::TA_INSTANCE_ID].c_str(), address[TA::TA_NODE_PATH].c_str(),
                           address[TA::TA_DRIVER_SERVICE].c_str());
}

// Other adapters: an IDE channel is described by its parent node.
void describeOther(DEVINST node, TransportAddress& address)
{
    address[TA::TA_PHYSICAL_DRIVE_PATH].clear();
    address[TA::TA_DESCRIPTION] = propertyText(node, DEVPKEY_Device_DeviceDesc);
    std::string location = propertyText(node, DEVPKEY_Device_LocationInfo);
    // A location starting with "Channel " marks an IDE channel. Its description, instance ID, PCI
    // IDs and location are then taken from the parent node. If the parent cannot be read, the
    // channel text stays as the location, and PciLocationParse turns it into "FFFFFFFFFF".
    if (location.compare(0, 8, "Channel ") == 0) {
        address[TA::TA_IDE_CHANNEL] = location;
        DEVINST parent = 0;
        ULONG length = 0;
        if (CM_Get_Parent(&parent, node, 0) == CR_SUCCESS && CM_Get_Device_ID_Size(&length, parent, 0) == CR_SUCCESS) {
            std::vector<WCHAR> id(static_cast<size_t>(length) + 1, 0);
            if (CM_Get_Device_IDW(parent, id.data(), length + 1, 0) == CR_SUCCESS) {
                address[TA::TA_DESCRIPTION] = propertyText(parent, DEVPKEY_Device_DeviceDesc);
                location = propertyText(parent, DEVPKEY_Device_LocationInfo);
                address[TA::TA_INSTANCE_ID] = WideToUtf8(id.data(), length);
                (void)ParseHardwareId(propertyText(parent, DEVPKEY_Device_HardwareIds),
                                      Common::toUpper(propertyText(parent, DEVPKEY_Device_Service)), address);
            }
        }
    }
    // An empty location leaves the PCI location unset.
    if (!location.empty()) address[TA::TA_PCI_LOCATION] = PciLocationParse(location);
}

} // namespace

std::string PciLocationParse(const std::string& locationText)
{
    int bus = 0;
    int device = 0;
    int function = 0;
    // "PCI bus 3, device 0, function 1" gives "FFFF" followed by the hex of 3, 0 and 1. Text in
    // any other form gives "FFFFFFFFFF".
    if (std::sscanf(locationText.c_str(), "PCI bus %d, device %d, function %d", &bus, &device, &function) != 3) {
        return "FFFFFFFFFF";
    }
    return "FFFF" + Common::byteToHex(static_cast<unsigned char>(bus)) +
           Common::byteToHex(static_cast<unsigned char>(device)) +
           Common::byteToHex(static_cast<unsigned char>(function));
}

std::string LocationFromUiNumber(bool readable, uint32_t v, bool cellSystem)
{
    // No value gives "UNKNOWN". On a cell system the number is padded to five decimal digits, so
    // 1234 becomes "01234" and then "C:0:0:0:1:2:34"; six or more digits give the all-UNKNOWN
    // form. On other systems the bytes decide.
    if (!readable || v == 0) return "UNKNOWN";
    if (cellSystem) {
        std::string digits = Common::toString(v);
        if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
        if (digits.size() != 5) return "C:UNKNOWN:UNKNOWN:UNKNOWN:UNKNOWN:UNKNOWN:UNKNOWN";
        return std::string("C:0:0:") + digits[0] + ":" + digits[1] + ":" + digits[2] + ":" + digits.substr(3, 2);
    }
    const unsigned char b0 = static_cast<unsigned char>(v & 0xFF);
    const unsigned char b1 = static_cast<unsigned char>((v >> 8) & 0xFF);
    const unsigned char b2 = static_cast<unsigned char>((v >> 16) & 0xFF);
    const unsigned char b3 = static_cast<unsigned char>(v >> 24);
    // A low byte above 128 gives "M:" followed by byte 3, byte 2, the two halves of byte 1, and
    // byte 0, so 0x01022381 gives "M:1:2:2:3:129". Otherwise a value above 255 gives "T:" with
    // bytes 1 and 2, so 0x0304 gives "T:3:0". Any smaller value gives "S:" with byte 0, so 5 gives
    // "S:5".
    if (b0 > 128) {
        return "M:" + Common::toDecimalString(b3) + ":" + Common::toDecimalString(b2) + ":" +
               Common::toDecimalString(static_cast<unsigned char>(b1 >> 4)) + ":" +
               Common::toDecimalString(static_cast<unsigned char>(b1 & 0x0F)) + ":" + Common::toDecimalString(b0);
    }
    if (v > 255) return "T:" + Common::toDecimalString(b1) + ":" + Common::toDecimalString(b2);
    return "S:" + Common::toDecimalString(b0);
}

bool IsCellSystem()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\ACPI\\DSDT\\ZV", 0, KEY_ENUMERATE_SUB_KEYS, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    bool cell = false;
    // A system counts as a cell system when the opened key has a subkey whose name starts with
    // "CELL" in any letter case. A subkey that cannot be read is skipped. The scan ends at the
    // first match, at the end of the keys, or after 65535 indexes. A key that does not open means
    // no cell system.
    for (DWORD index = 0; index < 65535 && !cell; ++index) {
        char name[260] = {};
        char className[260] = {};
        DWORD nameChars = sizeof(name);
        DWORD classChars = sizeof(className);
        const LSTATUS status = RegEnumKeyExA(key, index, name, &nameChars, nullptr, className, &classChars, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) continue;
        cell = Common::toUpper(std::string(name).substr(0, 4)) == "CELL";
    }
    RegCloseKey(key);
    return cell;
}

std::string PassNumberSuffix(const std::string& fileVersionText)
{
    const char* format = nullptr;
    // "Pass" is looked for before "pass". The text must be one token, white space, then the word
    // and a number: "1.2.3 Pass 7" gives " Pass 7". Any other shape, or a pass number of zero,
    // gives empty text.
    if (fileVersionText.find("Pass") != std::string::npos) {
        format = "%99s Pass %u";
    } else if (fileVersionText.find("pass") != std::string::npos) {
        format = "%99s pass %u";
    } else {
        return {};
    }
    // A first token of 100 characters or more gives no pass number.
    const size_t token = fileVersionText.find_first_of(" \t\r\n\v\f", fileVersionText.find_first_not_of(" \t\r\n\v\f"));
    const size_t start = fileVersionText.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string::npos || (token == std::string::npos ? fileVersionText.size() : token) - start >= 100) {
        return {};
    }
    char first[100] = {};
    unsigned int pass = 0;
    if (std::sscanf(fileVersionText.c_str(), format, first, &pass) != 2 || pass == 0) return {};
    return " Pass " + Common::toString(pass);
}

namespace {

// A plain file name: no separator, drive or "..", at most 255 characters.
bool isPlainFileName(const std::string& name)
{
    // Rejects any name containing a path separator, a colon or "..". The path built from the name
    // is then always a file directly inside the drivers folder.
    return !name.empty() && name.size() <= 255 && name.find_first_of("\\/:") == std::string::npos &&
           name.find("..") == std::string::npos;
}

// An ASCII query as the wide text a version query takes (each character is
// its own unit), cut to fit `wide` with its terminating zero.
template <size_t N>
void WidenAscii(const char* text, WCHAR (&wide)[N])
{
    size_t i = 0;
    // Each character is widened unit by unit, so the texts passed in must be plain ASCII. A text
    // too long for the buffer is cut, always leaving room for the zero.
    for (; i + 1 < N && text[i] != 0; ++i) wide[i] = static_cast<WCHAR>(text[i]);
    wide[i] = 0;
}

std::basic_string<WCHAR> ansiToWide(const std::string& text)
{
    // Converts with the ANSI code page, including the terminating zero, which the resize then
    // drops. A failed size query yields empty text.
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (needed <= 0) return {};
    std::basic_string<WCHAR> out(static_cast<size_t>(needed), 0);
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), needed);
    out.resize(static_cast<size_t>(needed - 1));
    return out;
}

} // namespace

std::string DriverFileVersion(const std::string& driverFileName, const std::string& versionText)
{
    // Every failure below returns versionText unchanged. On success only a pass suffix is
    // appended, never the file version itself.
    if (!isPlainFileName(driverFileName)) return versionText;
    char windows[260] = {};
    const UINT length = GetWindowsDirectoryA(windows, sizeof(windows));
    // A length of zero is a failure, and a length at or above the buffer size means the directory
    // did not fit.
    if (length == 0 || length >= sizeof(windows)) return versionText;
    std::string narrowPath;
    static constexpr char kDrivers[] = "\\system32\\drivers\\";
    narrowPath.reserve(length + sizeof(kDrivers) + driverFileName.size());
    narrowPath.append(windows).append(kDrivers).append(driverFileName);
    const std::basic_string<WCHAR> path = ansiToWide(narrowPath);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return versionText;
    std::vector<unsigned char> block(size, 0);
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return versionText;
    LPVOID value = nullptr;
    UINT valueLength = 0;
    WCHAR translation[32] = {};
    WidenAscii("\\VarFileInfo\\Translation", translation);
    // The first translation entry's two 16-bit values, language then code page, name the string
    // table to read. Fewer than four bytes means there is no entry.
    if (!VerQueryValueW(block.data(), translation, &value, &valueLength) || valueLength < 4) {
        return versionText;
    }
    const unsigned char* pair = static_cast<const unsigned char*>(value);
    char query[64] = {};
    // For example, values 0x0409 and 0x04B0 give "\StringFileInfo\040904B0\FileVersion".
    wsprintfA(query, "\\StringFileInfo\\%04X%04X\\FileVersion", le16(pair), le16(pair + 2));
    WCHAR fileVersion[sizeof(query)] = {};
    WidenAscii(query, fileVersion);
    if (!VerQueryValueW(block.data(), fileVersion, &value, &valueLength) || valueLength == 0) {
        return versionText;
    }
    const WCHAR* text = static_cast<const WCHAR*>(value);
    size_t chars = 0;
    while (chars < valueLength && text[chars] != 0) ++chars;
    return versionText + PassNumberSuffix(WideToUtf8(text, chars));
}

bool ParseHardwareId(const std::string& hardwareId, const std::string& service, TransportAddress& address)
{
    unsigned int vendor = 0;
    unsigned int device = 0;
    unsigned int subsystem = 0;
    unsigned int subsystemVendor = 0;
    // The subsystem field holds the subsystem first and then the subsystem vendor, four hex digits
    // each, but the stored ID puts the vendor first. "SUBSYS_11112222" therefore gives an ID built
    // from 0x2222 and then 0x1111.
    if (std::sscanf(hardwareId.c_str(), "PCI\\VEN_%4x&DEV_%4x&SUBSYS_%4x%4x", &vendor, &device, &subsystem,
                    &subsystemVendor) == 4) {
        address[TA::TA_DEVICE_ID] = hex16(static_cast<uint16_t>(vendor)) + hex16(static_cast<uint16_t>(device));
        address[TA::TA_SUBSYSTEM_DEVICE_ID] =
            hex16(static_cast<uint16_t>(subsystemVendor)) + hex16(static_cast<uint16_t>(subsystem));
        return true;
    }
    // An adapter served by ATAPI without a PCI hardware ID gets zero IDs. Any other unparsed ID
    // returns false, and the walk skips that adapter.
    if (service == "ATAPI") {
        address[TA::TA_DEVICE_ID] = "00000000";
        address[TA::TA_SUBSYSTEM_DEVICE_ID] = "00000000";
        return true;
    }
    return false;
}

std::vector<PresentInterface> PresentInterfaces(const GUID& interfaceClass, const WCHAR* deviceId)
{
    std::vector<PresentInterface> found;
    GUID wanted = interfaceClass;
    ULONG length = 0;
    // Lists present interfaces of the class, only those of deviceId when it is given. A failed
    // size query or an empty list returns no entries.
    if (CM_Get_Device_Interface_List_SizeW(&length, &wanted, const_cast<WCHAR*>(deviceId),
                                           CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
            CR_SUCCESS ||
        length == 0) {
        return found;
    }
    std::vector<WCHAR> list(length, 0);
    if (CM_Get_Device_Interface_ListW(&wanted, const_cast<WCHAR*>(deviceId), list.data(), length,
                                      CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
        CR_SUCCESS) {
        return found;
    }
    list.back() = 0; // the list ends inside the buffer whatever the manager wrote
    // The list holds zero-separated paths and ends with an empty one; at steps past each path and
    // its zero.
    for (size_t at = 0; at < list.size() && list[at] != 0;) {
        const WCHAR* path = &list[at];
        size_t pathLength = 0;
        while (at + pathLength < list.size() && path[pathLength] != 0) ++pathLength;
        at += pathLength + 1;

        ULONG size = 0;
        DEVPROPTYPE type = 0;
        // The first call only asks for the size. An interface whose instance ID cannot be sized or
        // read is skipped.
        CM_Get_Device_Interface_PropertyW(path, &DEVPKEY_Device_InstanceId, &type, nullptr, &size, 0);
        if (size == 0) continue;
        // Two zeroed units more than asked for: the id ends inside the buffer.
        std::vector<BYTE> idBytes(size + 2 * sizeof(WCHAR), 0);
        if (CM_Get_Device_Interface_PropertyW(path, &DEVPKEY_Device_InstanceId, &type, idBytes.data(), &size, 0) !=
            CR_SUCCESS) {
            continue;
        }
        // Each text with its terminating zero, in one allocation.
        PresentInterface entry;
        entry.path.reserve(pathLength + 1);
        entry.path.assign(path, path + pathLength);
        // The stored zero lets callers pass data() as a C string and take size() − 1 as the
        // length, as DiscoverStorageAdapters does.
        entry.path.push_back(0);
        const auto* id = reinterpret_cast<const WCHAR*>(idBytes.data());
        size_t idLength = 0;
        while (id[idLength] != 0) ++idLength;
        entry.instanceId.reserve(idLength + 1);
        entry.instanceId.assign(id, id + idLength);
        entry.instanceId.push_back(0);
        found.push_back(std::move(entry));
    }
    return found;
}

unsigned int DiscoverStorageAdapters(Common::list<std::string>& arrayControllers, Common::list<std::string>& csmiHbas,
                                     Common::list<std::string>& nvmeDevices, Common::list<std::string>& others,
                                     StorageAdapterDiscoveryPredicate& predicate)
{
    // The walk waits on the configuration manager and the adapters' drivers:
    // one wait of the class driver's time-out, the opens and I/O controls
    // inside it each told on their own.
    const Core::SysMod::WatchedWait walk(Core::SysMod::CLASS_REQUEST_TIMEOUT_SECONDS);
    (void)DriverServiceTable();
    // Counts only adapters placed in one of the four lists. Interfaces skipped below are not
    // counted.
    unsigned int count = 0;
    for (PresentInterface& present : PresentInterfaces(GUID_DEVINTERFACE_STORAGEPORT)) {
        const WCHAR* path = present.path.data();
        const size_t pathLength = present.path.size() - 1;
        TransportAddress address{};
        DEVINST node = 0;
        // An interface whose instance ID leads to no located node is skipped.
        if (CM_Locate_DevNodeW(&node, present.instanceId.data(), CM_LOCATE_DEVNODE_NORMAL) !=
            CR_SUCCESS) {
            continue;
        }
        address[TA::TA_INSTANCE_ID] = propertyText(node, DEVPKEY_Device_InstanceId);
        address[TA::TA_NODE_PATH] = WideToUtf8(path, pathLength);
        const std::string hardwareId = propertyText(node, DEVPKEY_Device_HardwareIds);
        address[TA::TA_DRIVER_SERVICE] = Common::toUpper(propertyText(node, DEVPKEY_Device_Service));
        // An adapter whose hardware ID does not parse, or that the predicate declines, is left out
        // of every list.
        if (!ParseHardwareId(hardwareId, address[TA::TA_DRIVER_SERVICE], address)) continue;
        EnStorageAdapterType adapterType = STORAGE_ADAPTER_OTHER;
        if (!predicate.Classify(address, adapterType)) continue;

        // Defaults set before the type decides: no driver feature support, a location from the UI
        // number, and the driver version property, which readCsmiFields may replace.
        address[TA::TA_DRIVER_FEATURE_SUPPORT] = "NO";
        setLocation(node, address);
        address[TA::TA_DRIVER_VERSION] = propertyText(node, DEVPKEY_Device_DriverVersion);
        switch (adapterType) {
        case STORAGE_ADAPTER_CISS:
            address[TA::TA_DEVICE_TYPE] = "ARRAY_CONTROLLER";
            address[TA::TA_PROTOCOL] = "0";
            address[TA::TA_OWN_ID] = cissOwnIdZero();
            // Only the ZVCISSS3 service is marked as having its driver feature enabled.
            if (address[TA::TA_DRIVER_SERVICE] == "ZVCISSS3") address[TA::TA_DRIVER_FEATURE_SUPPORT] = "YES:ENABLED";
            break;
        case STORAGE_ADAPTER_SIS:
            address[TA::TA_DEVICE_TYPE] = "ARRAY_CONTROLLER";
            address[TA::TA_PROTOCOL] = "2";
            address[TA::TA_DRIVER_FILE] = "archba.sys";
            break;
        case STORAGE_ADAPTER_PQI:
            address[TA::TA_DEVICE_TYPE] = "ARRAY_CONTROLLER";
            address[TA::TA_PROTOCOL] = "4";
            address[TA::TA_OWN_ID] = cissOwnIdZero();
            break;
        // A controller on the wrong driver keeps the array-controller device type. It lands in
        // arrayControllers with status BAD_DRIVER and its service name as the driver file.
        case STORAGE_ADAPTER_BAD_DRIVER:
            address[TA::TA_STATUS] = "BAD_DRIVER";
            address[TA::TA_DEVICE_TYPE] = "ARRAY_CONTROLLER";
            address[TA::TA_DRIVER_FILE] = address[TA::TA_DRIVER_SERVICE];
            break;
        case STORAGE_ADAPTER_CSMI_HBA:
            address[TA::TA_DEVICE_TYPE] = "CSMI_HBA";
            break;
        case STORAGE_ADAPTER_NVME:
            address[TA::TA_DEVICE_TYPE] = "NVME_DEVICE";
            break;
        default:
            address[TA::TA_DEVICE_TYPE] = "DUMB_HBA";
            address[TA::TA_DRIVER_FILE] = address[TA::TA_DRIVER_SERVICE];
            break;
        }
        const bool speaksCsmi = adapterType == STORAGE_ADAPTER_CISS || adapterType == STORAGE_ADAPTER_PQI ||
                                adapterType == STORAGE_ADAPTER_CSMI_HBA;
        // CSMI fields are read only when the storage-port property query went through, in this
        // walk or an earlier walk of the pass.
        if (speaksCsmi && miniportPropertyExists(address)) readCsmiFields(address, adapterType);
        if (adapterType == STORAGE_ADAPTER_SIS) {
            bool unread = false;
            // A SIS controller stays an array controller when devices were found (status OK) or
            // when it could not be asked (kNotAnswering). Otherwise it becomes a DUMB_HBA and is
            // described as an other adapter below.
            const bool found = Core::SysMod::AACAPIDiscoverDevices(address, &unread);
            // An array controller that could not be asked stays one, for the
            // inventory to name it as a controller it could not read.
            if (found || unread) {
                address[TA::TA_STATUS] = found ? "OK" : Core::SysMod::kNotAnswering;
                address[TA::TA_PCI_LOCATION] = PciLocationParse(propertyText(node, DEVPKEY_Device_LocationInfo));
                if (unread) Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "SIS adapter could not be asked");
            } else {
                address[TA::TA_DEVICE_TYPE] = "DUMB_HBA";
                Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "Virtual SEP node was not found");
            }
            address[TA::TA_PHYSICAL_DRIVE_PATH].clear();
            address[TA::TA_DESCRIPTION] = propertyText(node, DEVPKEY_Device_DeviceDesc);
        } else if (adapterType == STORAGE_ADAPTER_BAD_DRIVER) {
            address[TA::TA_PCI_LOCATION] = PciLocationParse(propertyText(node, DEVPKEY_Device_LocationInfo));
        }

        const std::string& deviceType = address[TA::TA_DEVICE_TYPE];
        // The device type, not the adapter type, picks the list. A BAD_DRIVER controller therefore
        // goes to arrayControllers, and a SIS adapter turned DUMB_HBA goes to others.
        if (deviceType == "ARRAY_CONTROLLER") {
            address[TA::TA_DESCRIPTION] = propertyText(node, DEVPKEY_Device_DeviceDesc);
            traceFound("Vela RAID/HBA Controller", address);
            arrayControllers.push_back(Core::SysMod::FormatTransportAddress(address));
        } else if (deviceType == "CSMI_HBA") {
            traceFound("CSMI HBA Controller", address);
            csmiHbas.push_back(Core::SysMod::FormatTransportAddress(address));
        } else if (deviceType == "NVME_DEVICE") {
            traceFound("NVME Device", address);
            address[TA::TA_PHYSICAL_DRIVE_PATH].clear();
            address[TA::TA_DESCRIPTION] = propertyText(node, DEVPKEY_Device_DeviceDesc);
            address[TA::TA_PCI_LOCATION] = PciLocationParse(propertyText(node, DEVPKEY_Device_LocationInfo));
            nvmeDevices.push_back(Core::SysMod::FormatTransportAddress(address));
        } else {
            // Default adapters, and SIS adapters turned DUMB_HBA, get their description and PCI
            // location from describeOther.
            describeOther(node, address);
            others.push_back(Core::SysMod::FormatTransportAddress(address));
        }
        ++count;
    }
    return count;
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
