// One request of each command kind, sent through its public sender to an
// address, for the route-matrix tables; what the route wrote back.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "storage_library/sysmod/commandSenders.h"

namespace transport_test {

// Each kind maps to one public sender in sendKind.
enum class Kind { Scsi, Bmic, Smp, Ata, LogicalIo, Nvme, Csmi };

// Fields a kind does not report stay at their defaults: zero, and ok false.
struct RouteOutcome {
    bool ok = false;
    uint32_t lowLevel = 0;
    uint8_t scsiStatus = 0;         // SCSI, BMIC and ATA
    uint16_t completionStatus = 0;  // NVMe
    uint8_t smpFrameType = 0;       // SMP
    // The first byte of the SMP response buffer after the send.
    unsigned char firstResponseByte = 0;
};

// INQUIRY (36 bytes), BMIC identify controller (64 bytes), SMP REPORT GENERAL,
// ATA IDENTIFY DEVICE, a logical read of one block at LBA 16, NVMe identify
// controller, CSMI pause.
inline RouteOutcome sendKind(Kind kind, const std::string& address, const unsigned char* sasAddress = nullptr)
{
    using namespace Interface::SysMod::Command;
    // Static so the request's cdb pointer stays valid for the call.
    static const unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    RouteOutcome outcome;
    // Zeroed so the SMP check of data[0] sees only what the route wrote; NVMe offers all 4096
    // bytes.
    unsigned char data[4096] = {};
    unsigned char sense[32] = {};
    switch (kind) {
    case Kind::Scsi: {
        SCSIRequest request{};
        request.direction = EnTransferDirection::In;
        request.cdb = inquiry;
        request.cdbLength = sizeof(inquiry);
        request.dataBuffer = data;
        request.dataLength = 36;
        request.senseBuffer = sense;
        request.senseLength = sizeof(sense);
        outcome.ok = Core::SysMod::SendSCSICommand(address, request);
        outcome.lowLevel = request.lowLevelStatus;
        outcome.scsiStatus = request.scsiStatus;
        break;
    }
    case Kind::Bmic: {
        BMICRequest request{};
        request.direction = EnTransferDirection::In;
        request.opcode = 0x11;
        request.dataBuffer = data;
        request.transferLength = 64;
        request.senseBuffer = sense;
        request.senseLength = sizeof(sense);
        outcome.ok = Core::SysMod::SendBMICCommand(address, request);
        outcome.lowLevel = request.lowLevelStatus;
        outcome.scsiStatus = request.scsiStatus;
        break;
    }
    case Kind::Smp: {
        SMPRequest request{};
        // Without an address the destination stays zero from the request's value-initialisation.
        if (sasAddress)
            std::memcpy(request.destinationSASAddress, sasAddress, 8);
        // Read back after the send, so smpFrameType shows the frame type the route wrote back:
        // 0x41 from the scripted reply, not this 0x40.
        request.frameType = 0x40;
        request.function = 0x00;
        request.responseBuffer = data;
        request.responseLength = 64;
        outcome.ok = Core::SysMod::SendSMPCommand(address, request);
        outcome.lowLevel = request.lowLevelStatus;
        outcome.smpFrameType = request.frameType;
        outcome.firstResponseByte = data[0];
        break;
    }
    case Kind::Ata: {
        ATARequest request{};
        request.direction = EnTransferDirection::In;
        // The only task-file field set; every other register stays zero.
        request.currentTaskFile.command = 0xEC;
        request.dataBuffer = data;
        request.dataLength = 512;
        outcome.ok = Core::SysMod::SendATACommand(address, request);
        outcome.lowLevel = request.lowLevelStatus;
        outcome.scsiStatus = request.scsiStatus;
        break;
    }
    case Kind::LogicalIo: {
        LogicalIORequest request{};
        // No block count is set here; the matrix expects a one-block read at LBA 16.
        request.lba = 16;
        request.dataBuffer = data;
        request.dataLength = 512;
        outcome.ok = Core::SysMod::SendLogicalIO(address, request);
        outcome.lowLevel = request.lowLevelStatus;
        break;
    }
    case Kind::Nvme: {
        NVMERequest request{};
        request.direction = EnTransferDirection::In;
        request.command[0] = 0x06;
        request.command[40] = 1; // CNS 1: the controller
        request.dataBuffer = data;
        // The whole 4096-byte buffer is offered.
        request.dataLength = sizeof(data);
        outcome.ok = Core::SysMod::SendNVMECommand(address, request);
        outcome.lowLevel = request.lowLevelStatus;
        outcome.completionStatus = request.completionStatus;
        break;
    }
    case Kind::Csmi: {
        CSMIRequest request{};
        // Only the result is reported, so lowLevel stays 0 even when the I/O control fails.
        request.pause = 1;
        outcome.ok = Core::SysMod::SendCSMICommand(address, request);
        break;
    }
    }
    // A kind outside the switch returns the default outcome: ok false and all statuses zero.
    return outcome;
}

} // namespace transport_test
