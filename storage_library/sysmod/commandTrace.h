// The lines the transport writes to the library trace before and after each
// command it sends. Callers build them only when the trace is enabled
// (commandTraceEnabled) and write them with writeCommandTrace.
#pragma once

#include <cstdint>
#include <string>

#include "storage_library/sysmod/requestRecords.h"

namespace Core {
namespace SysMod {

bool commandTraceEnabled();
// Writes the text with a time stamp and a line end under the mask.
void writeCommandTrace(int mask, const std::string& text);

// "In", "Out", "InOut", "None"; empty for any other code.
std::string directionText(Interface::SysMod::Command::EnTransferDirection direction);
// Eight upper-case hexadecimal digits, most significant first.
std::string hex8(uint32_t value);

// BMIC(11,00000000) Dir:In,DBS:1024 ; a non-zero block count shows as (Blocks)n.
std::string bmicRequestText(const Interface::SysMod::Command::BMICRequest& request);
// BMIC(11) Status:OK
std::string bmicResultText(const Interface::SysMod::Command::BMICRequest& request, bool ok);
// SCSI(<CDB>)
std::string scsiRequestText(const Interface::SysMod::Command::SCSIRequest& request);
// SCSI(<CDB>) Status:OK,bStatus:0,LLCode:0x00000000
std::string scsiResultText(const Interface::SysMod::Command::SCSIRequest& request, bool ok);
// SCSIPT(<CDB>) Dir:In,DBS:512,SBS:32
std::string cissPassThroughRequestText(const unsigned char* cdb, unsigned int cdbLength,
                                       Interface::SysMod::Command::EnTransferDirection direction,
                                       uint32_t dataLength, uint32_t senseLength);
// SCSIPT(<CDB>) Status:OK,DBS:512 ; a failure adds ,LLCode:0x<error> before ,DBS:.
std::string cissPassThroughResultText(const unsigned char* cdb, unsigned int cdbLength, bool ok, uint32_t lastError,
                                      uint32_t dataLength);
// CSMIPT(<CDB>) Address:<phy>,<SAS address>,Dir:In,DBS:512,SBS:32
std::string csmiSspRequestText(const unsigned char* cdb, unsigned int cdbLength, uint8_t phy,
                               const unsigned char sasAddress[8],
                               Interface::SysMod::Command::EnTransferDirection direction, uint32_t dataLength,
                               uint32_t senseLength);
// CSMIPT(<CDB>),Status:OK,DBS:512,bStatus:0,LLCode:00000000
std::string csmiSspResultText(const unsigned char* cdb, unsigned int cdbLength, bool ok, uint32_t dataLength,
                              uint8_t scsiStatus, uint32_t lastError);

} // namespace SysMod
} // namespace Core
