// Fuzz target: device replies to every request the transport sends. A device
// behind the layer's opener answers each I/O control with the fuzz input as
// its reply bytes (and the returned count the input chooses); the senders of
// every kind and route must read only what was returned and what fits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/windows.h"
#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/transportAddress.h"

namespace {

using namespace Interface::SysMod::Command;

class ReplyDevice : public platform::IoDevice {
public:
    ReplyDevice(const uint8_t* data, size_t size) : reply_(data, data + size) {}
    platform::IoControlAnswer IoControl(DWORD, BYTE* buffer, DWORD input, DWORD output,
                                        const platform::DeviceContext&) override
    {
        const DWORD room = std::max(input, output);
        const DWORD count = static_cast<DWORD>(std::min<size_t>(reply_.size(), room));
        if (count > 0)
            std::memcpy(buffer, reply_.data(), count);
        const DWORD returned = reply_.empty() ? output : reply_[0] % 2 ? output : std::min(count, output);
        return platform::IoControlAnswer{ERROR_SUCCESS, returned, 0};
    }

private:
    std::vector<uint8_t> reply_;
};

std::string address(const char* protocol, const char* ownId, const char* parentId = "",
                    const char* deviceType = "", const char* busType = "")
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::ScopedVirtualClock clock;
    auto device = std::make_shared<ReplyDevice>(data, size);
    platform::ScopedDeviceOpener opener(
        [device](const platform::DeviceContext&) { return platform::DeviceOpenResult{device, ERROR_SUCCESS}; });

    unsigned char buffer[512];
    unsigned char sense[32];
    const unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    const char* const routes[][3] = {{"0", "CISS:0000004000000000", ""},      {"2", "SCSI:0:1:0", ""},
                                     {"2", "CISS:0000004000000000", "SCSI:0:7:0"}, {"3", "CSMI:1:5000C50012345678", ""},
                                     {"4", "CISS:5000C50012345678", ""},       {"5", "SCSI:0:1:0", ""}};
    for (const auto& route : routes) {
        SCSIRequest scsi{};
        scsi.direction = EnTransferDirection::In;
        scsi.cdb = inquiry;
        scsi.cdbLength = sizeof(inquiry);
        scsi.dataBuffer = buffer;
        scsi.dataLength = sizeof(buffer);
        scsi.senseBuffer = sense;
        scsi.senseLength = sizeof(sense);
        Core::SysMod::SendSCSICommand(address(route[0], route[1], route[2]), scsi);

        ATARequest ata{};
        ata.direction = EnTransferDirection::In;
        ata.currentTaskFile.command = 0xEC;
        ata.dataBuffer = buffer;
        ata.dataLength = sizeof(buffer);
        ata.outputBuffer = sense;
        ata.outputLength = sizeof(sense);
        Core::SysMod::SendATACommand(address(route[0], route[1], route[2]), ata);
    }
    for (const char* protocol : {"1", "2", "4"}) {
        SMPRequest smp{};
        smp.frameType = 0x40;
        smp.responseBuffer = buffer;
        smp.responseLength = sizeof(buffer);
        Core::SysMod::SendSMPCommand(address(protocol, "CISS:0000000000000000", "SCSI:0:7:0", "EXPANDER"), smp);
    }
    NVMERequest nvme{};
    nvme.direction = EnTransferDirection::In;
    nvme.dataBuffer = buffer;
    nvme.dataLength = sizeof(buffer);
    Core::SysMod::SendNVMECommand(address("", ""), nvme);
    return 0;
}
