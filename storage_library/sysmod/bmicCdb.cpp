/*
 * Packs a BMIC request into the 10-byte CDB that carries it, with every multi-byte value written
 * most significant byte first.
 */
#include "storage_library/sysmod/bmicCdb.h"

namespace Core {
namespace SysMod {

void BuildBMICCdb(const Interface::SysMod::Command::BMICRequest& request, unsigned char cdb[BMIC_CDB_LENGTH])
{
    // A non-zero block count wins over the transfer length. Only the low 16 bits reach the CDB, so
    // a length of 0x12345 is sent as bytes 23h, 45h.
    const uint32_t length = request.blockCount != 0 ? request.blockCount : request.transferLength;
    cdb[0] = request.direction == Interface::SysMod::Command::EnTransferDirection::In ? BMIC_READ : BMIC_WRITE;
    cdb[1] = request.unit;
    cdb[2] = static_cast<unsigned char>(request.target >> 24);
    cdb[3] = static_cast<unsigned char>(request.target >> 16);
    cdb[4] = static_cast<unsigned char>(request.target >> 8);
    cdb[5] = static_cast<unsigned char>(request.target);
    cdb[6] = request.opcode;
    cdb[7] = static_cast<unsigned char>(length >> 8);
    cdb[8] = static_cast<unsigned char>(length);
    cdb[9] = request.secondParameter;
}

} // namespace SysMod
} // namespace Core
