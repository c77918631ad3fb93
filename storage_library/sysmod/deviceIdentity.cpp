/*
 * Turns the own id and parent id text of a transport address into a DeviceIdentity, choosing by
 * the id's prefix. A CISS id gives the LUN address as hex bytes, a BMIC id gives a logical-volume
 * LUN address built from its number, a SCSI id gives a path, target and LUN, and a CSMI id gives a
 * port and SAS address. A parent id that starts with SCSI also fills the parent fields. Fields
 * that no id fills keep their defaults.
 */
#include "storage_library/sysmod/deviceIdentity.h"

#include <cstring>

#include "storage_library/common/stringUtils.h"
#include "storage_library/sysmod/scsiPassThrough.h"

namespace Core {
namespace SysMod {

namespace {

// Every prefix recognised here is four letters and a colon, so parsing starts at index 5.
constexpr size_t PREFIX_LENGTH = 5; // "CISS:", "BMIC:", "SCSI:", "CSMI:"

// Common::hexToBytes over the text from `from` on, into at most 8 bytes. Read
// in two parts of at most eight characters, which a string holds without an
// allocation; the bytes are those of one read of the whole rest.
void hexToEightBytes(const std::string& text, size_t from, unsigned char bytes[8])
{
    // Each read takes up to eight hex characters into at most 4 bytes; the second read happens
    // only when more than eight characters follow from. The from index must not exceed the text's
    // size, or substr throws; the callers check the length first.
    Common::hexToBytes(text.substr(from, 8), bytes, 4);
    if (text.size() - from > 8)
        Common::hexToBytes(text.substr(from + 8, 8), bytes + 4, 4);
}

// "CSMI:<port>:<SAS address>"; the caller has checked that the id is longer
// than its prefix.
void parseCSMIId(const std::string& id, CSMIAddress& address, bool& valid)
{
    // The port is the text between the prefix and the next colon. For "CSMI:2:0A" the port text is
    // "2", and the SAS address is read from the character after that colon. Without a second colon
    // nothing is written and valid keeps its value.
    const size_t colon = id.find(':', PREFIX_LENGTH);
    if (colon == std::string::npos)
        return;
    const std::string port = id.substr(PREFIX_LENGTH, colon - PREFIX_LENGTH);
    address.port = Common::toUnsignedChar(port);
    hexToEightBytes(id, colon + 1, address.sasAddress);
    // An empty port text, as in "CSMI::0A", still writes the port and the SAS address but leaves
    // valid false.
    valid = !port.empty();
}

} // namespace

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// For number 0x0102 the bytes are 02 01 00 40 00 00 00 00: the low byte comes first, then the high
// byte, then 0x40 in byte 3.
void bmicLunAddress(uint16_t number, unsigned char lunAddress[8])
{
    std::memset(lunAddress, 0, 8);
    lunAddress[0] = static_cast<unsigned char>(number & 0xFF);
    lunAddress[1] = static_cast<unsigned char>(number >> 8);
    lunAddress[3] = 0x40;
}

// Each missing colon ends the parse and leaves the later outputs untouched. "SCSI:1" sets nothing,
// "SCSI:1:2" sets only the path, and "SCSI:1:2:3" sets path 1, target 2 and LUN 3.
void ParseSCSIAddress(const std::string& text, uint8_t& path, uint8_t& target, uint8_t& lun)
{
    if (text.size() <= PREFIX_LENGTH)
        return;
    const std::string rest = text.substr(PREFIX_LENGTH);
    const size_t first = rest.find(':');
    if (first == std::string::npos)
        return;
    path = Common::toUnsignedChar(rest.substr(0, first));
    const size_t second = rest.find(':', first + 1);
    if (second == std::string::npos)
        return;
    target = Common::toUnsignedChar(rest.substr(first + 1, second - first - 1));
    lun = Common::toUnsignedChar(rest.substr(second + 1));
}

DeviceIdentity decodeDeviceIdentity(const std::string& ownId, const std::string& parentId,
                                    const std::string& deviceType)
{
    DeviceIdentity identity;
    if (startsWith(ownId, "CISS")) {
        // lunValid is set whether or not the chosen id has any hex text after its prefix.
        const std::string& source = deviceType == "EXPANDER" ? parentId : ownId;
        if (source.size() > PREFIX_LENGTH)
            hexToEightBytes(source, PREFIX_LENGTH, identity.lunAddress);
        identity.lunValid = true;
    } else if (startsWith(ownId, "BMIC")) {
        const std::string number = ownId.size() > PREFIX_LENGTH ? ownId.substr(PREFIX_LENGTH) : std::string();
        bmicLunAddress(static_cast<uint16_t>(Common::toUnsignedShort(number)), identity.lunAddress);
        identity.lunValid = true;
    } else if (startsWith(ownId, "SCSI")) {
        ParseSCSIAddress(ownId, identity.path, identity.target, identity.lun);
        identity.ownIsSCSI = true;
    } else if (startsWith(ownId, "CSMI") && ownId.size() > PREFIX_LENGTH) {
        parseCSMIId(ownId, identity.csmi, identity.csmiValid);
    }
    // The parent fields are filled whatever kind the own id is.
    if (startsWith(parentId, "SCSI"))
        ParseSCSIAddress(parentId, identity.parentPath, identity.parentTarget, identity.parentLun);
    return identity;
}

} // namespace SysMod
} // namespace Core
