// Fuzz target: device replies to every request the transport sends. A device
// behind the layer's opener answers each I/O control with the fuzz input as
// its reply bytes, the Windows error and the returned count the input
// chooses; the input also picks the route (controller, SCSI port, CSMI
// adapter, disk with or without SCSI translation, ATA port) and the request
// kind (SCSI, ATA, BMIC, SMP, CSMI, NVMe). The senders of every kind and
// route must read only what was returned and what fits.
//
// Input: byte 0 the route, byte 1 the request kind and direction, byte 2 the
// device's error, byte 3 how the returned count is chosen, bytes 4.. the
// reply bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/windows.h"
#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/transportAddress.h"

namespace {

using namespace Interface::SysMod::Command;

// A device that gives the same answer to every I/O control, whatever the code: it copies the
// input's reply bytes into the caller's buffer and reports the chosen error and returned count.
class ReplyDevice : public platform::IoDevice {
public:
    ReplyDevice(DWORD error, uint8_t countMode, const uint8_t* data, size_t size)
        : error_(error), countMode_(countMode), reply_(data, data + size)
    {
    }
    // The caller's buffer must hold max(input, output) bytes, since that is how far the copy may
    // reach.
    platform::IoControlAnswer IoControl(DWORD, BYTE* buffer, DWORD input, DWORD output,
                                        const platform::DeviceContext&) override
    {
        const DWORD room = std::max(input, output);
        // A 600-byte reply with input 100 and output 512 copies 512 bytes; mode 1 then returns
        // 512, mode 2 returns 0 and mode 3 returns 256.
        const DWORD count = static_cast<DWORD>(std::min<size_t>(reply_.size(), room));
        if (count > 0)
            std::memcpy(buffer, reply_.data(), count);
        // Mode 0 reports the full output length even when fewer bytes were copied: a 10-byte reply
        // with output 512 copies 10 and claims 512, so the rest of the buffer holds whatever the
        // sender put there.
        DWORD returned = output;
        switch (countMode_ % 4) {
        case 0: break;
        case 1: returned = std::min(count, output); break;
        case 2: returned = 0; break;
        default: returned = output / 2; break;
        }
        return platform::IoControlAnswer{error_, returned, 0};
    }

private:
    DWORD error_;
    uint8_t countMode_;
    std::vector<uint8_t> reply_;
};

// Builds the address text the senders route by; every route shares the node path, and any field a
// route leaves empty stays empty.
std::string address(const char* protocol, const char* ownId, const char* parentId, const char* deviceType,
                    const char* busType)
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
    fields[Core::SysMod::TA_PROTOCOL] = protocol;
    fields[Core::SysMod::TA_OWN_ID] = ownId;
    fields[Core::SysMod::TA_PARENT_ID] = parentId;
    fields[Core::SysMod::TA_DEVICE_TYPE] = deviceType;
    fields[Core::SysMod::TA_BUS_TYPE] = busType;
    return Core::SysMod::FormatTransportAddress(fields);
}

struct Route {
    const char* protocol;
    const char* ownId;
    const char* parentId;
    const char* deviceType;
    const char* busType;
};

// Eleven routes, picked by byte 0 modulo their count: byte 0 = 13 picks the third, a CISS id with
// a SCSI parent.
constexpr Route kRoutes[] = {
    {"0", "CISS:0000004000000000", "", "ARRAY_CONTROLLER", ""},
    {"2", "SCSI:0:1:0", "", "", ""},
    {"2", "CISS:0000004000000000", "SCSI:0:7:0", "", ""},
    {"3", "CSMI:1:5000C50012345678", "", "", ""},
    {"4", "CISS:5000C50012345678", "", "", ""},
    {"5", "SCSI:0:1:0", "", "", ""},
    {"1", "CISS:0000000000000000", "SCSI:0:7:0", "EXPANDER", ""},
    {"2", "", "", "", "SCSI"},
    {"2", "", "", "", "SCSIPT"},
    {"", "", "", "", "ATA"},
    {"", "", "", "", ""},
};

// Byte 2 modulo 6 picks one of these as the device's error, so both success and failures reach
// every sender.
constexpr DWORD kErrors[] = {ERROR_SUCCESS, ERROR_INVALID_FUNCTION, ERROR_BUSY, ERROR_NOT_SUPPORTED,
                             ERROR_INVALID_PARAMETER, ERROR_MORE_DATA};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first four bytes are all choices, so a shorter input has nothing to route.
    if (size < 4)
        return 0;
    const Route& route = kRoutes[data[0] % std::size(kRoutes)];
    // Byte 1 carries two choices, the kind in its low three bits and the direction above them: 27
    // gives kind 3 (BMIC) and direction (27 >> 3) % 3 = 0, In.
    const uint8_t kind = data[1] % 8;
    constexpr EnTransferDirection kDirections[] = {EnTransferDirection::In, EnTransferDirection::Out,
                                                   EnTransferDirection::None};
    const EnTransferDirection direction = kDirections[(data[1] >> 3) % std::size(kDirections)];
    const DWORD error = kErrors[data[2] % std::size(kErrors)];
    const uint8_t countMode = data[3];
    platform::ScopedVirtualClock clock;
    auto device = std::make_shared<ReplyDevice>(error, countMode, data + 4, size - 4);
    // Every open during this input gets the same device with ERROR_SUCCESS; the lambda's copy of
    // the shared pointer keeps the device alive as long as the opener holds the lambda.
    platform::ScopedDeviceOpener opener(
        [device](const platform::DeviceContext&) { return platform::DeviceOpenResult{device, ERROR_SUCCESS}; });

    const std::string target = address(route.protocol, route.ownId, route.parentId, route.deviceType, route.busType);
    unsigned char buffer[512] = {};
    unsigned char sense[32] = {};
    // A six-byte INQUIRY command block asking for 36 bytes, sent with a 512-byte data buffer.
    const unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    switch (kind) {
    case 0: {
        SCSIRequest scsi{};
        scsi.direction = direction;
        scsi.cdb = inquiry;
        scsi.cdbLength = sizeof(inquiry);
        scsi.dataBuffer = buffer;
        scsi.dataLength = sizeof(buffer);
        scsi.senseBuffer = sense;
        scsi.senseLength = sizeof(sense);
        Core::SysMod::SendSCSICommand(target, scsi);
        break;
    }
    case 1:
    case 2: {
        ATARequest ata{};
        ata.direction = direction;
        ata.currentTaskFile.command = 0xEC;
        ata.dataBuffer = buffer;
        ata.dataLength = sizeof(buffer);
        ata.outputBuffer = sense;
        // Kind 1 gives the ATA sender an output buffer and kind 2 gives it none, so both shapes
        // are reached.
        ata.outputLength = kind == 1 ? sizeof(sense) : 0;
        Core::SysMod::SendATACommand(target, ata);
        break;
    }
    case 3: {
        BMICRequest bmic{};
        bmic.direction = direction;
        bmic.opcode = 0x11;
        bmic.dataBuffer = buffer;
        bmic.transferLength = sizeof(buffer);
        bmic.senseBuffer = sense;
        bmic.senseLength = sizeof(sense);
        Core::SysMod::SendBMICCommand(target, bmic);
        break;
    }
    case 4: {
        SMPRequest smp{};
        smp.frameType = 0x40;
        smp.function = 0x10;
        smp.responseBuffer = buffer;
        smp.responseLength = sizeof(buffer);
        Core::SysMod::SendSMPCommand(target, smp);
        break;
    }
    case 5: {
        CSMIRequest csmi{};
        // A CSMI request takes no direction here; the direction choice becomes its pause flag
        // instead.
        csmi.pause = static_cast<uint8_t>(direction == EnTransferDirection::In);
        Core::SysMod::SendCSMICommand(target, csmi);
        break;
    }
    case 6: {
        NVMERequest nvme{};
        nvme.direction = direction;
        nvme.command[0] = 0x06;
        nvme.dataBuffer = buffer;
        nvme.dataLength = sizeof(buffer);
        Core::SysMod::SendNVMECommand(target, nvme);
        break;
    }
    // Kind 7 sends no request of its own; the direction and the buffers go unused.
    default:
        Core::SysMod::RescanBus(target);
        break;
    }
    return 0;
}
