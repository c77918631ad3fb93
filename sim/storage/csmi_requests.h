// The CSMI requests a host bus adapter's driver answers through its miniport
// (signatures "CSMIALL", "MVKCSMI" and "CSMISAS"), decoded with sim's own
// offset readers:
//   SRB_IO_CONTROL 28 bytes: HeaderLength 0, Signature 4, Timeout 12,
//     ControlCode 16, ReturnCode 20, Length 24
//   driver info (1): name 28 (81), description 109 (81), revisions 190..200
//   controller configuration (2): bus 48, device 49, function 50, serial 80 (81)
//   controller status (3): status 28 (1 OK), offline reason 32
//   SMP pass-through (23): phy 28, port 29, SAS address 32 (8, big-endian),
//     request length 40, frame type 44, function 45, request bytes 48;
//     connection status 1064, response bytes 1068, response frame type 1072,
//     function 1073, result 1074, response bytes from 1076
//   SSP pass-through (24): phy 28, port 29, SAS address 32, LUN 40, CDB length
//     48, CDB 52, flags 68 (1 read, 2 write, 4 none), data length 96;
//     connection status 100, SSP status 101, data present 104, status 105,
//     response length 106 (big-endian), response 108, data bytes 364, data 368
//   pause (37) and resume (38) of background activity: SAS address 28 (the
//     adapter's activity; a SEP it names keeps the same state of its own)
#pragma once

#include "sim/storage/storage_machine.h"
#include "sim/storage/wire.h"

namespace sim::storage {

// Answers one CSMI request on the adapter; the whole request is in buffer.
IoResult CsmiRequest(StorageMachine& machine, DeviceModel& adapter, wire::Bytes buffer, uint32_t outLength,
                     const IoContext& context);

// The device below the adapter with that SAS address, or null.
DeviceModel* DeviceBySasAddress(StorageMachine& machine, const DeviceModel& adapter, uint64_t sasAddress);

// Answers an SMP frame on an expander: request frame at `request` (frame
// type, function, then the additional bytes), response written in the same
// form at `response`; the number of additional response bytes. Devices
// that do not answer at nowMs show no link.
uint32_t AnswerSmp(StorageMachine& machine, DeviceModel& expander, wire::Bytes request, wire::Bytes response,
                   uint64_t nowMs);

// What an SMP request to the expander meets before it is answered: the
// expander gone (ERROR_DEVICE_NOT_CONNECTED), or a fault on the expander as
// a whole (SMP carries no CDB) with its error and delay. error 0: the
// request is answered, after delayMs, with the fault's function result in
// functionResult (0, accepted, without one).
IoResult SmpFault(StorageMachine& machine, const DeviceModel& expander, uint32_t ioctl, uint64_t nowMs,
                  uint8_t& functionResult);

} // namespace sim::storage
