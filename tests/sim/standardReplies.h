// The standard replies of the simulated devices, fetched through the layer as
// the product sends its commands (disks: SCSI pass-through on the disk;
// devices behind a host bus adapter: the CSMI SSP pass-through by SAS
// address; devices behind an array controller: the controller's CISS
// pass-through by LUN address), and what the outside decoders make of them.
#pragma once

#include "sim/machine.h"
#include "sim/storage/description.h"
#include "sim/storage/storage_machine.h"
#include "tests/fixtures/sgTools.h"
#include "tests/sim/storageRequests.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

// One SCSI command's outcome as the route reports it.
struct ScsiReply {
    bool sent = false;        // the route carried the command
    uint8_t status = 0;       // SCSI status
    std::vector<uint8_t> data;
    std::vector<uint8_t> sense;
};

// How a device is reached.
class Route {
public:
    enum class Way { Disk, Csmi, Ciss };

    static std::optional<Route> To(const sim::storage::NodeDescription& node)
    {
        using sim::storage::Kind;
        if (node.IsDisk()) return Route(Way::Disk, DiskPath(*node.diskNumber), {});
        if (node.IsAdapter()) {
            if (node.kind != Kind::ArrayController) return std::nullopt;
            return Route(Way::Ciss, AdapterPath(node), std::vector<uint8_t>(8, 0));
        }
        const sim::storage::NodeDescription& adapter = *node.adapter;
        if (adapter.kind == Kind::HostBusAdapter) {
            std::vector<uint8_t> sas(8);
            for (size_t i = 0; i < 8; ++i) sas[i] = static_cast<uint8_t>(node.sasAddress >> (56 - 8 * i));
            return Route(Way::Csmi, AdapterPath(adapter), sas);
        }
        if (adapter.kind == Kind::ArrayController) {
            // The controller's physical device list names each device's LUN
            // address beside its SAS address.
            Route controller(Way::Ciss, AdapterPath(adapter), std::vector<uint8_t>(8, 0));
            const ScsiReply list = controller.Scsi({0xC3, 0x02, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0}, 4096);
            for (size_t at = 8; list.sent && at + 24 <= list.data.size(); at += 24) {
                if (GetBe(list.data.data() + at + 8, 8) == node.sasAddress) {
                    return Route(Way::Ciss, controller.path_,
                                 std::vector<uint8_t>(list.data.begin() + at, list.data.begin() + at + 8));
                }
            }
        }
        return std::nullopt;
    }

    // A command that reads up to `length` bytes (0: no data).
    ScsiReply Scsi(const std::vector<uint8_t>& cdb, size_t length) const
    {
        Device device(path_);
        ScsiReply reply;
        if (!device.Open()) return reply;
        switch (way_) {
        case Way::Disk: {
            Spt request(cdb, length == 0 ? 2 : 1, length);
            if (device.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, request.request) != 0) return reply;
            reply.sent = true;
            reply.status = request.Status();
            reply.data.assign(request.data.begin(), request.data.begin() + std::min<size_t>(request.Transferred(),
                                                                                             request.data.size()));
            if (reply.status == 0x02) reply.sense.assign(request.request.begin() + 56, request.request.begin() + 88);
            break;
        }
        case Way::Csmi: {
            std::vector<uint8_t> b(368 + length, 0);
            PutSrbHeader(b, "CSMISAS", 24); // SSP pass-through
            std::memcpy(b.data() + 32, address_.data(), 8);
            b[48] = static_cast<uint8_t>(cdb.size());
            std::memcpy(b.data() + 52, cdb.data(), cdb.size());
            PutLe(b, 68, length == 0 ? 0 : 1, 4);
            PutLe(b, 96, length, 4);
            if (device.Control(IOCTL_SCSI_MINIPORT, b) != 0 || GetLe(b, 20, 4) != 0) return reply;
            reply.sent = true;
            reply.status = b[105];
            const size_t got = std::min<size_t>(GetLe(b, 364, 4), length);
            reply.data.assign(b.begin() + 368, b.begin() + 368 + static_cast<std::ptrdiff_t>(got));
            const size_t senseLength = std::min<size_t>(GetBe(b.data() + 106, 2), 256);
            if (reply.status == 0x02) reply.sense.assign(b.begin() + 108, b.begin() + 108 + senseLength);
            break;
        }
        case Way::Ciss: {
            Ciss request(address_, cdb, length == 0 ? 0 : 1, length);
            if (device.Control(IOCTL_SCSI_MINIPORT, request.buffer) != 0 || request.ReturnCode() != 0) return reply;
            reply.sent = true;
            reply.status = request.Status();
            reply.data.assign(request.Data(), request.Data() + length);
            // The controller reports a short read as an underrun without a
            // count: the reply's own length fields tell what is there.
            if (reply.status == 0x02) {
                reply.sense.assign(request.buffer.begin() + 92, request.buffer.begin() + 92 + 32);
                reply.data.clear();
            }
            break;
        }
        }
        return reply;
    }

    Way Kind() const { return way_; }
    const std::u16string& Path() const { return path_; }

    // ATA IDENTIFY DEVICE through ATA PASS-THROUGH(16) (disks only).
    std::vector<uint8_t> Identify() const
    {
        const ScsiReply reply = Scsi({0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, 512);
        return reply.sent && reply.status == 0 ? reply.data : std::vector<uint8_t>();
    }

private:
    Route(Way way, std::u16string path, std::vector<uint8_t> address)
        : way_(way), path_(std::move(path)), address_(std::move(address))
    {
    }
    static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
    static std::u16string DiskPath(uint32_t number)
    {
        return Wide("\\\\.\\PhysicalDrive" + std::to_string(number));
    }
    static std::u16string AdapterPath(const sim::storage::NodeDescription& adapter)
    {
        return Wide("\\\\.\\Scsi" + std::to_string(adapter.scsiPort) + ":");
    }

    Way way_;
    std::u16string path_;
    std::vector<uint8_t> address_;
};

// What a decoder's command line (ending with the option that names the
// file) makes of the bytes, written as hexadecimal text.
inline std::string DecodeHex(const std::string& command, const std::vector<uint8_t>& bytes)
{
    const std::string file = sgtools::TestFile(".hex");
    std::ofstream(file) << sgtools::HexBytes(bytes.data(), bytes.size()) << "\n";
    const std::string output = sgtools::Run("{ " + command + file + "; echo \"exit status $?\"; }");
    std::remove(file.c_str());
    return output;
}

// hdparm reads IDENTIFY DEVICE data as 256 hexadecimal words.
inline std::string DecodeIdentify(const std::vector<uint8_t>& identify)
{
    const std::string file = sgtools::TestFile(".words");
    {
        std::ofstream out(file);
        for (size_t word = 0; word < 256 && 2 * word + 1 < identify.size(); ++word) {
            char text[8];
            std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(GetLe(identify, 2 * word, 2)));
            out << text << ((word % 8) == 7 ? "\n" : " ");
        }
    }
    const std::string output = sgtools::Run("{ hdparm --Istdin <" + file + "; echo \"exit status $?\"; }");
    std::remove(file.c_str());
    return output;
}

} // namespace simtest
