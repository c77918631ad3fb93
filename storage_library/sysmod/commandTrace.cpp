/*
 * Builds the one-line trace texts for BMIC, SCSI, CISS pass-through and CSMI SSP commands and
 * writes them through Common::Trace. Request texts show the CDB as hex, the direction and the
 * buffer sizes. Result texts add OK or Failed and the statuses. The senders check
 * commandTraceEnabled first and only then build and write both lines.
 */
#include "storage_library/sysmod/commandTrace.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::EnTransferDirection;

namespace {

const char* okText(bool ok)
{
    return ok ? "OK" : "Failed";
}

// A null CDB gives length 0 and so an empty text, whatever length was passed.
std::string cdbText(const unsigned char* cdb, unsigned int length)
{
    return Common::bytesToHex(cdb, cdb == nullptr ? 0 : length, "");
}

} // namespace

// Each call makes a new Common::Trace only to ask whether tracing is on.
bool commandTraceEnabled()
{
    return Common::Trace().isEnabled();
}

void writeCommandTrace(int mask, const std::string& text)
{
    Common::Trace().write(mask, text.c_str(), true, true);
}

// A value outside the four directions gives an empty string.
std::string directionText(EnTransferDirection direction)
{
    switch (direction) {
    case EnTransferDirection::In:
        return "In";
    case EnTransferDirection::Out:
        return "Out";
    case EnTransferDirection::InOut:
        return "InOut";
    case EnTransferDirection::None:
        return "None";
    }
    return std::string();
}

// Hands the value's four bytes to bytesToHex most significant first, so 0x1234 is passed as 00 00
// 12 34.
std::string hex8(uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return Common::bytesToHex(bytes, sizeof bytes, "");
}

// DBS shows the block count, marked (Blocks), when it is non-zero; otherwise it shows the transfer
// length. This is the same choice BuildBMICCdb makes for bytes 7 and 8.
std::string bmicRequestText(const Interface::SysMod::Command::BMICRequest& request)
{
    std::string text = "BMIC(" + Common::byteToHex(request.opcode) + "," + hex8(request.target) + ")" +
                       " Dir:" + directionText(request.direction) + ",DBS:";
    if (request.blockCount != 0) {
        text += "(Blocks)" + Common::toString(static_cast<unsigned int>(request.blockCount));
    } else {
        text += Common::toString(static_cast<unsigned int>(request.transferLength));
    }
    return text;
}

std::string bmicResultText(const Interface::SysMod::Command::BMICRequest& request, bool ok)
{
    return "BMIC(" + Common::byteToHex(request.opcode) + ")" + " Status:" + okText(ok);
}

std::string scsiRequestText(const Interface::SysMod::Command::SCSIRequest& request)
{
    return "SCSI(" + cdbText(request.cdb, request.cdbLength) + ")";
}

// The SCSI status goes through toDecimalString and the low-level code through hex8, so a CHECK
// CONDITION shows bStatus:2.
std::string scsiResultText(const Interface::SysMod::Command::SCSIRequest& request, bool ok)
{
    const unsigned char scsiStatus = request.scsiStatus;
    return "SCSI(" + cdbText(request.cdb, request.cdbLength) + ")" + " Status:" + okText(ok) +
           ",bStatus:" + Common::toDecimalString(scsiStatus) + ",LLCode:0x" + hex8(request.lowLevelStatus);
}

std::string cissPassThroughRequestText(const unsigned char* cdb, unsigned int cdbLength, EnTransferDirection direction,
                                       uint32_t dataLength, uint32_t senseLength)
{
    return "SCSIPT(" + cdbText(cdb, cdbLength) + ")" + " Dir:" + directionText(direction) +
           ",DBS:" + Common::toString(static_cast<unsigned int>(dataLength)) +
           ",SBS:" + Common::toString(static_cast<unsigned int>(senseLength));
}

std::string cissPassThroughResultText(const unsigned char* cdb, unsigned int cdbLength, bool ok, uint32_t lastError,
                                      uint32_t dataLength)
{
    std::string text = "SCSIPT(" + cdbText(cdb, cdbLength) + ")" + " Status:" + okText(ok);
    // The low-level error code is added only on failure. DBS is whatever data size the caller
    // passes, which for CISS is the data area size.
    if (!ok) {
        text += ",LLCode:0x" + hex8(lastError);
    }
    return text + ",DBS:" + Common::toString(static_cast<unsigned int>(dataLength));
}

std::string csmiSspRequestText(const unsigned char* cdb, unsigned int cdbLength, uint8_t phy,
                               const unsigned char sasAddress[8], EnTransferDirection direction, uint32_t dataLength,
                               uint32_t senseLength)
{
    // A null SAS address prints as nothing, since its length is then 0.
    return "CSMIPT(" + cdbText(cdb, cdbLength) + ") Address:" + Common::byteToHex(phy) + "," +
           Common::bytesToHex(sasAddress, sasAddress == nullptr ? 0 : 8, "") + ",Dir:" + directionText(direction) +
           ",DBS:" + Common::toString(static_cast<unsigned int>(dataLength)) +
           ",SBS:" + Common::toString(static_cast<unsigned int>(senseLength));
}

std::string csmiSspResultText(const unsigned char* cdb, unsigned int cdbLength, bool ok, uint32_t dataLength,
                              uint8_t scsiStatus, uint32_t lastError)
{
    const unsigned char status = scsiStatus;
    return "CSMIPT(" + cdbText(cdb, cdbLength) + ")" + ",Status:" + okText(ok) +
           ",DBS:" + Common::toString(static_cast<unsigned int>(dataLength)) +
           ",bStatus:" + Common::toDecimalString(status) + ",LLCode:" + hex8(lastError);
}

} // namespace SysMod
} // namespace Core
