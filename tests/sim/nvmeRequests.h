// NVMe requests for the simulated NVMe drive, sent through the layer: the
// miniport pass-through on the controller's adapter and the protocol-specific
// property query and SCSI pass-through on the namespace's disk.
#pragma once

#include "sim/storage/device_model.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"
#include "storageRequests.h"

#include <algorithm>

namespace simtest {

// NVME_PASS_THROUGH_IOCTL: SRB_IO_CONTROL "NvmeMini", the 64-byte command at
// 52, completion dword 3 at 128, direction 132, data length 140, data 152.
struct NvmePassThrough {
    std::vector<uint8_t> buffer;

    NvmePassThrough(uint8_t opcode, uint32_t nsid, uint32_t dword10, uint32_t dword11, uint32_t direction,
                    size_t length, uint8_t fill = 0)
    {
        buffer.assign(152 + length, fill);
        std::fill(buffer.begin(), buffer.begin() + 152, 0);
        PutSrbHeader(buffer, "NvmeMini", 0xE0002000);
        buffer[52] = opcode;
        PutLe(buffer, 52 + 4, nsid, 4);
        PutLe(buffer, 52 + 40, dword10, 4);
        PutLe(buffer, 52 + 44, dword11, 4);
        PutLe(buffer, 132, direction, 4);
        PutLe(buffer, 140, length, 4);
    }
    // Status code type and status code.
    uint16_t Status() const { return static_cast<uint16_t>((GetLe(buffer, 128, 4) >> 17) & 0x7FF); }
    const uint8_t* Data() const { return buffer.data() + 152; }
};

inline std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

class NvmeTest : public MachineTest {
protected:
    const sim::storage::NodeDescription& Node(const std::string& id)
    {
        const auto* node = sim::Machine::Current().Storage().Description().Find(id);
        EXPECT_NE(node, nullptr) << id;
        return *node;
    }
    std::u16string AdapterPath() { return u"\\\\.\\Scsi" + Wide(std::to_string(Node("nvme0").scsiPort)) + u":"; }
    std::u16string DiskPath() { return u"\\\\.\\PhysicalDrive" + Wide(std::to_string(*Node("nvme0.ns0").diskNumber)); }

    NvmePassThrough Admin(uint8_t opcode, uint32_t nsid, uint32_t dword10, uint32_t dword11 = 0, size_t length = 4096,
                          uint8_t fill = 0)
    {
        NvmePassThrough request(opcode, nsid, dword10, dword11, 2, length, fill);
        Device adapter(AdapterPath());
        EXPECT_TRUE(adapter.Open());
        EXPECT_EQ(adapter.Control(IOCTL_SCSI_MINIPORT, request.buffer), 0u);
        return request;
    }
    // The protocol-specific property query on the namespace's disk (identify
    // by CNS, or a log page): the data, empty when the query failed.
    std::vector<uint8_t> Query(uint32_t type, uint32_t value, uint32_t length)
    {
        std::vector<uint8_t> q(8 + 40 + length, 0);
        PutLe(q, 0, 49, 4);
        PutLe(q, 8, 3, 4); // NVMe
        PutLe(q, 12, type, 4);
        PutLe(q, 16, value, 4);
        PutLe(q, 24, 40, 4);
        PutLe(q, 28, length, 4);
        Device disk(DiskPath());
        if (disk.Control(IOCTL_STORAGE_QUERY_PROPERTY, q) != 0) return {};
        return std::vector<uint8_t>(q.begin() + 48, q.end());
    }
    sim::storage::FirmwareDescription Firmware() { return sim::Machine::Current().Storage().Find("nvme0")->FirmwareState(); }
    // The NVMe commands the controller received since `mark`: opcode,
    // dword 10, dword 11, whole status.
    std::vector<std::vector<uint32_t>> NvmeSince(size_t mark)
    {
        std::vector<std::vector<uint32_t>> out;
        const auto commands = sim::Machine::Current().Storage().Find("nvme0")->Commands();
        for (size_t i = mark; i < commands.size(); ++i) {
            const auto& c = commands[i];
            if (c.kind != "nvme") continue;
            out.push_back(std::vector<uint32_t>{c.bytes[0], static_cast<uint32_t>(GetLe(c.bytes, 40, 4)),
                                               static_cast<uint32_t>(GetLe(c.bytes, 44, 4)), c.nvmeStatus});
        }
        return out;
    }
    size_t Mark() { return sim::Machine::Current().Storage().Find("nvme0")->Commands().size(); }

    // WRITE BUFFER on the namespace's disk.
    Spt WriteBuffer(uint8_t mode, uint8_t bufferId, uint32_t offset, const std::vector<uint8_t>& data)
    {
        const uint32_t n = static_cast<uint32_t>(data.size());
        Spt spt({0x3B, mode, bufferId, static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
                 static_cast<uint8_t>(offset), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(n), 0},
                0, data.size());
        spt.data = data;
        PutLe(spt.request, 24, reinterpret_cast<uintptr_t>(spt.data.data()), 8);
        Device disk(DiskPath());
        EXPECT_TRUE(disk.Open());
        EXPECT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, spt.request), 0u);
        return spt;
    }
    static std::vector<uint8_t> Image(const std::string& product, const std::string& version, size_t payload)
    {
        return sim::storage::BuildImage(product, version, std::vector<uint8_t>(payload, 0x5A));
    }
};

} // namespace simtest
