// What an array controller answers besides its CISS pass-through: the SIS
// interface ("AACAPI" miniport signature) and the CSMI pass-through that BMIC
// opcode 68h carries to the devices behind it. Decoded with sim's offsets:
//   AACAPI SCSI request (control code 42264h): SCSI_REQUEST_BLOCK at 28
//     (Length 28, SrbStatus 31, ScsiStatus 32, PathId 33, TargetId 34, Lun 35,
//     CdbLength 38, SenseInfoBufferLength 39, SrbFlags 40 (40h in, 80h out),
//     DataTransferLength 44, Cdb 100); sense area 116; data area after the
//     sense area rounded up to 8 bytes
//   AACAPI value request (4203Fh), adapter open (4203Bh) and information
//     (42033h): ReturnCode 20
//   BMIC 68h (CDB byte 5: CSMI control code): the data is a CSMI buffer
//     without signature: SSP (24) to the device the LUN at 40 names, SMP (23)
//     to the expander whose SAS address is at 32
#pragma once

#include "sim/storage/controller_model.h"
#include "sim/storage/storage_machine.h"
#include "sim/storage/wire.h"

namespace sim::storage {

IoResult AacapiRequest(ControllerModel& controller, wire::Bytes buffer, uint32_t outLength, const IoContext& context);

// BMIC opcode 68h: the CSMI pass-through to a device behind the controller.
void BmicCsmiPassThrough(ControllerModel& controller, ScsiExchange& x);

} // namespace sim::storage
