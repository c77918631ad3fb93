// The 10-byte BMIC READ / WRITE CDB that carries a controller command.
#pragma once

#include "storage_library/sysmod/requestRecords.h"

namespace Core {
namespace SysMod {

constexpr unsigned int BMIC_CDB_LENGTH = 10;
constexpr unsigned char BMIC_READ = 0x26;
constexpr unsigned char BMIC_WRITE = 0x27;

// Byte 0: BMIC READ for direction In, BMIC WRITE for every other direction;
// 1: unit; 2-5: target, most significant byte first; 6: opcode; 7-8: the
// block count when non-zero, else the transfer length (low 16 bits, most
// significant byte first); 9: second parameter.
void BuildBMICCdb(const Interface::SysMod::Command::BMICRequest& request, unsigned char cdb[BMIC_CDB_LENGTH]);

} // namespace SysMod
} // namespace Core
