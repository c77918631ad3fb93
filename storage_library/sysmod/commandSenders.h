// The storage library's entry points for sending a request to the device at a
// transport address: one sender per command kind and the bus rescan. Each
// opens the node the address names, hands the request to its kind's worker,
// closes the node and returns the worker's result; the outcome is left in the
// request's status fields.
#pragma once

#include <cstdint>
#include <string>

#include "storage_library/sysmod/requestRecords.h"

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::ATARequest;
using Interface::SysMod::Command::BMICRequest;
using Interface::SysMod::Command::CSMIRequest;
using Interface::SysMod::Command::LogicalIORequest;
using Interface::SysMod::Command::NVMERequest;
using Interface::SysMod::Command::SCSIRequest;
using Interface::SysMod::Command::SMPRequest;

bool SendBMICCommand(const std::string& address, BMICRequest& request);
bool SendSCSICommand(const std::string& address, SCSIRequest& request);
bool SendSMPCommand(const std::string& address, SMPRequest& request);
bool SendATACommand(const std::string& address, ATARequest& request);
bool SendCSMICommand(const std::string& address, CSMIRequest& request);
bool SendLogicalIO(const std::string& address, LogicalIORequest& request);
bool SendNVMECommand(const std::string& address, NVMERequest& request);
bool RescanBus(const std::string& address);

// Sets a status out-value to 0.
void clearStatus(uint32_t& status);

// The 16-byte ATA PASS-THROUGH CDB of an ATA request; false unless size is 16.
bool BuildATAPassThrough16(const ATARequest& request, unsigned char* cdb, uint32_t size);

// Whether sense data returned for an ATA PASS-THROUGH command reports an ATA
// status without the error bit.
bool IsATAStatusGood(const unsigned char* sense, uint32_t length);

} // namespace SysMod
} // namespace Core
