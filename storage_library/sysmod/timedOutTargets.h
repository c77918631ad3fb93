// The devices that let a command time out during the current pass. A pass is
// one inventory: it begins with each re-enumeration (the re-enumeration after
// a flash is a new pass). A device that did not answer one command in time is
// not asked again before the next pass: every further command to it fails at
// once with the error the timed-out command received.
#pragma once

#include <cstdint>
#include <string>

#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

// The identity of the device a transport address names: commands to drives
// behind a controller go through the controller's node, so the node does not
// name the device; instance id (field 3) and own id (field 21) do. Empty
// when both are.
std::string TargetIdentity(const TransportAddress& fields);

// Whether a failed I/O control ended because the device did not answer in
// time (ERROR_SEM_TIMEOUT, ERROR_TIMEOUT).
bool IsTimeOutError(uint32_t error);

// Forgets every device noted in the pass that ends.
void BeginCommandPass();
// Notes that a command to the target timed out with the error. An empty
// target is never noted.
void NoteTimedOutTarget(const std::string& target, uint32_t error);
// The error a command to the target timed out with in this pass; 0 when none
// did.
uint32_t TimedOutTargetError(const std::string& target);
// Whether a command to the device the transport address names timed out in
// this pass.
bool HasAddressTimedOut(const std::string& address);

} // namespace SysMod
} // namespace Core
