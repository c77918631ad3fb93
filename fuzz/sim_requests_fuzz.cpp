// Requests from outside reaching the built-in machine's devices: the
// buffered forms (miniport, SCSI pass-through with the data inside the
// request, property query, disk extents) on every kind of node. The first
// byte picks the node and the control code, the rest is the request.
#include "sim/machine.h"
#include "sim/storage/os_nodes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    static const char* const kPaths[] = {
        "\\\\?\\pci#ven_9005&dev_028f&subsys_0a1e1e5a&rev_01#4&2b41a3c1&0&0010#{2accfe60-c130-11d2-b082-00a0c91efb8b}",
        "\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive3", "\\\\.\\Scsi1:",
        "\\\\?\\Volume{6c1b5a3e-2f4d-11ee-9a41-806e6f6e6963}"};
    static const uint32_t kCodes[] = {sim::storage::kIoctlScsiMiniport, sim::storage::kIoctlScsiPassThrough,
                                      sim::storage::kIoctlStorageQueryProperty, sim::storage::kIoctlStorageGetDeviceNumber,
                                      sim::storage::kIoctlVolumeGetDiskExtents, sim::storage::kIoctlScsiRescanBus};
    auto& storage = sim::Machine::Current().Storage();
    const auto opened = storage.Open(storage.NodeAt(kPaths[data[0] % 5]), {});
    if (!opened.node) return 0;
    // The request and a requested output length from its second byte.
    std::vector<uint8_t> buffer(data + 2, data + size);
    const uint32_t inLength = static_cast<uint32_t>(buffer.size());
    const uint32_t outLength = data[1] < 128 ? inLength : static_cast<uint32_t>(data[1]) * 16;
    buffer.resize(std::max(inLength, outLength), 0);
    const auto result = opened.node->IoControl(kCodes[(data[0] / 5) % 6], buffer.data(), inLength, outLength, {});
    if (result.returned > outLength) __builtin_trap();
    return 0;
}
