/*
 * Wraps a caller's CDB in a CSMI SSP pass-through buffer, sends that buffer as the data of a BMIC
 * write CDB to the controller through AACAPISCSIRequest, and copies the wrapped command's status,
 * data and sense back to the caller. sendWrappedSSPRequest builds one zeroed buffer holding the
 * header, flags, LUN, CDB and outgoing data, and after the send reads the reply from that same
 * buffer. dumpWrap traces the buffer before and after the send when tracing is on. Every field
 * offset comes from CSMI_SAS_SSP_PASSTHRU_BUFFER and CSMI_SSP_DATA_OFFSET.
 */
#include "storage_library/sysmod/sisWrappedRequest.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/sysmod/aacapiRequests.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/csmiBuffers.h"
#include "storage_library/sysmod/deviceIdentity.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/transferDirection.h"

namespace Core {
namespace SysMod {

namespace {

using Ssp = CSMI_SAS_SSP_PASSTHRU_BUFFER;
// Bytes of the buffer beyond the caller's data. The size is dataLength + 372, so a 512-byte
// transfer makes an 884-byte buffer.
constexpr uint32_t WRAP_OVERHEAD = 372;
constexpr uint8_t BMIC_WRITE = 0x27;
constexpr uint8_t BMIC_CSMI_PASS_THROUGH = 0x68;

// Maps the direction value to SSP flags: 0 reads, 2 writes, 4 does both and 5 is unspecified. Any
// other value gives no flags at all.
uint32_t wrapFlags(uint32_t direction)
{
    switch (direction) {
    case 0: return CSMI_SAS_SSP_READ;
    case 2: return CSMI_SAS_SSP_WRITE;
    case 4: return CSMI_SAS_SSP_READ | CSMI_SAS_SSP_WRITE;
    case 5: return CSMI_SAS_SSP_UNSPECIFIED;
    default: return 0;
    }
}

std::string hexText(const unsigned char* bytes, size_t count)
{
    return Common::bytesToHex(bytes, static_cast<unsigned int>(count), " ");
}

// Every field is read from the buffer itself. The "before" dump therefore shows the request as
// built, with a zeroed status part, and the "after" dump shows what the controller wrote back.
// Nothing is formatted when tracing is off.
void dumpWrap(const unsigned char* b, uint32_t size, uint32_t dataLength, const char* when)
{
    Common::Trace trace;
    if (!trace.isEnabled())
        return;
    const int mask = Common::TRACE_CSMI_PAYLOAD;
    const auto u32 = [b](size_t offset) { return getField<uint32_t>(b, offset); };
    trace.printf(mask, "BMIC 0x68 Payload (%s ioctl). Total Length: %d", when, static_cast<int>(size));
    trace.printf(mask, "CSMI Header. Length: %d", static_cast<int>(sizeof(SRB_IO_CONTROL)));
    trace.printf(mask, "   HeaderLength: 0x%08X (%d)", u32(0), static_cast<int>(u32(0)));
    // The signature is read as at most 8 characters and need not end in a zero.
    const std::string signature(reinterpret_cast<const char*>(b + 4), strnlen(reinterpret_cast<const char*>(b + 4), 8));
    trace.printf(mask, "   Signature   : %s", signature.c_str());
    trace.printf(mask, "   Timeout     : 0x%08X (%d)", u32(12), static_cast<int>(u32(12)));
    trace.printf(mask, "   ReturnCode  : 0x%08X (%d)", u32(20), static_cast<int>(u32(20)));
    trace.printf(mask, "   Length      : 0x%08X (%d)", u32(24), static_cast<int>(u32(24)));
    trace.printf(mask, "CSMI SSP Passthrough Parameters. Length: %d", 72);
    trace.printf(mask, "   LUN Address : %s", hexText(b + offsetof(Ssp, bLun), 8).c_str());
    const uint8_t cdbLength = b[offsetof(Ssp, bCDBLength)];
    trace.printf(mask, "   CDB Length  : 0x%02X (%d)", cdbLength, cdbLength);
    trace.printf(mask, "   CDB         : %s", hexText(b + offsetof(Ssp, bCDB), std::min<size_t>(cdbLength, 16)).c_str());
    trace.printf(mask, "   Data Length : 0x%08X (%d)", u32(offsetof(Ssp, uDataLength)),
                 static_cast<int>(u32(offsetof(Ssp, uDataLength))));
    if (dataLength != 0) {
        trace.printf(mask, "   Data Buffer:");
        // Only the caller's data area is dumped, and only when there is one.
        trace.hexDump(mask, b + CSMI_SSP_DATA_OFFSET, static_cast<int>(dataLength));
    }
    trace.printf(mask, "CSMI SSP Passthrough Status. Length: %d", 268);
    const uint8_t connection = b[offsetof(Ssp, bConnectionStatus)];
    const uint8_t status = b[offsetof(Ssp, bSSPStatus)];
    const uint8_t present = b[offsetof(Ssp, bDataPresent)];
    trace.printf(mask, "   ConnectionStatus: 0x%02X (%d)", connection, connection);
    trace.printf(mask, "   SSP Status  : 0x%02X (%d)", status, status);
    trace.printf(mask, "   Data Present: 0x%02X (%d)", present, present);
    // The response length is stored high byte first. The sense printed is cut to the size of
    // bResponse, whatever that length says.
    const uint32_t senseLength = getBigEndian16(b, offsetof(Ssp, bResponseLength));
    trace.printf(mask, "   Sense Length: 0x%02X 0x%02X (%d)", b[offsetof(Ssp, bResponseLength)],
                 b[offsetof(Ssp, bResponseLength) + 1], static_cast<int>(senseLength));
    if (senseLength != 0)
        trace.printf(mask, "   Sense Data  : %s",
                     hexText(b + offsetof(Ssp, bResponse), std::min<size_t>(senseLength, sizeof(Ssp::bResponse))).c_str());
}

} // namespace

// Returns false without sending in four cases: a CDB longer than bCDB, a missing CDB or data
// pointer for a non-zero length, or more than 65163 data bytes (0xFFFF − 372). A true result means
// only that the outer request succeeded; the wrapped command's own status comes back through
// scsiStatus.
bool sendWrappedSSPRequest(DeviceNode& node, const DeviceIdentity& identity, uint32_t direction,
                           const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t dataLength,
                           unsigned char* sense, uint32_t senseLength, uint8_t* scsiStatus)
{
    // The outer CDB carries the total length in 16 bits.
    if (cdbLength > sizeof(Ssp::bCDB) || (cdbLength != 0 && cdb == nullptr) || (dataLength != 0 && data == nullptr) ||
        dataLength > 0xFFFF - WRAP_OVERHEAD)
        return false;
    const uint32_t size = dataLength + WRAP_OVERHEAD;
    // The buffer is zero-filled, so unused CDB bytes, reserved fields and the data area of a read
    // all start as zero.
    std::vector<unsigned char> storage(size, 0);
    unsigned char* b = storage.data();
    // The controller takes the CSMI buffer without a signature.
    fillMiniportHeader(b, "", CSMI_TIMEOUT, CC_CSMI_SAS_SSP_PASSTHRU, dataLength + 344);
    putField<uint32_t>(b, offsetof(Ssp, uFlags), wrapFlags(direction));
    // Outgoing data is copied in before the send. For a read, the data area stays zero until the
    // reply arrives.
    if (isDataOut(direction) && dataLength != 0)
        std::memcpy(b + CSMI_SSP_DATA_OFFSET, data, dataLength);
    std::memcpy(b + offsetof(Ssp, bLun), identity.lunAddress, 8);
    b[offsetof(Ssp, bCDBLength)] = cdbLength;
    if (cdbLength != 0)
        std::memcpy(b + offsetof(Ssp, bCDB), cdb, cdbLength);
    putField<uint32_t>(b, offsetof(Ssp, uDataLength), dataLength);

    // Byte 0 is BMIC_WRITE, byte 5 the CSMI control code, byte 6 BMIC_CSMI_PASS_THROUGH, and bytes
    // 7–8 the buffer size high byte first; a size of 884 gives 0x03, 0x74. All other bytes stay
    // zero.
    unsigned char outer[16] = {BMIC_WRITE, 0, 0, 0, 0, static_cast<unsigned char>(CC_CSMI_SAS_SSP_PASSTHRU),
                               BMIC_CSMI_PASS_THROUGH, static_cast<unsigned char>(size >> 8),
                               static_cast<unsigned char>(size & 0xFF)};
    unsigned char outerSense[32] = {};
    uint32_t transferred = 0;
    uint32_t senseReturned = 0;
    uint8_t outerStatus = 0;
    uint8_t srbStatus = 0;
    dumpWrap(b, size, dataLength, "before");
    // Goes to the controller at the parent's path, target and LUN, with the whole buffer as data.
    // Direction 4 is the value the SMP sender names in-and-out: the request travels out in the
    // buffer and the reply comes back into it.
    const bool ok = AACAPISCSIRequest(node, identity.parentPath, identity.parentTarget, identity.parentLun,
                                      sizeof(outer), outer, &transferred, b, size, 4, &senseReturned, outerSense,
                                      sizeof(outerSense), &outerStatus, &srbStatus);
    Common::Trace().printf(Common::TRACE_CSMI_PAYLOAD, "SrbStatus: 0x%02X", srbStatus);
    dumpWrap(b, size, dataLength, "after");
    // On success the status is the wrapped command's, read from bStatus. On failure it is the
    // outer request's.
    if (scsiStatus)
        *scsiStatus = ok ? b[offsetof(Ssp, bStatus)] : outerStatus;
    if (!ok) {
        // The controller's own status (a unit attention, say) tells the
        // caller what a retry may clear.
        if (sense && senseLength != 0)
            std::memcpy(sense, outerSense,
                        std::min({senseLength, senseReturned, static_cast<uint32_t>(sizeof(outerSense))}));
        return false;
    }
    // Incoming data is copied only on success. No more is copied than returnedPart allows for the
    // transferred count, the data offset and dataLength.
    if (isDataIn(direction) && dataLength != 0)
        std::memcpy(data, b + CSMI_SSP_DATA_OFFSET, returnedPart(transferred, CSMI_SSP_DATA_OFFSET, dataLength));
    // Sense is copied only when the controller marks sense data present. The count is the smallest
    // of the response length field, the caller's senseLength, the size of bResponse, and what
    // returnedPart allows of the transfer.
    if (b[offsetof(Ssp, bDataPresent)] == CSMI_SAS_SSP_SENSE_DATA_PRESENT && sense && senseLength != 0) {
        const uint32_t count = std::min(getBigEndian16(b, offsetof(Ssp, bResponseLength)),
                                        returnedPart(transferred, offsetof(Ssp, bResponse),
                                                     std::min<uint32_t>(senseLength, sizeof(Ssp::bResponse))));
        std::memcpy(sense, b + offsetof(Ssp, bResponse), count);
    }
    // Returns true even when the wrapped command's status is not GOOD; the caller reads that
    // status through scsiStatus.
    return true;
}

} // namespace SysMod
} // namespace Core
