/*
 * Lists the volumes of external controllers below an array controller as LUN addresses with
 * 16-byte identifiers, in child and volume order.
 */
#include "sim/storage/controller_remote.h"

#include "sim/storage/wire.h"

namespace sim::storage {

LunAddress RemoteVolumeLun(uint16_t number, uint8_t box)
{
    // Volume number 0102h in box 3 gives the bytes 02 01 03 40 01 00 00 00.
    return {static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8), box, 0x40, 1, 0, 0, 0};
}

std::vector<RemoteVolumeEntry> RemoteVolumesOf(const NodeDescription& controller)
{
    std::vector<RemoteVolumeEntry> out;
    for (const auto& child : controller.children) {
        if (child->kind != Kind::ExternalController) continue;
        for (const RemoteVolumeDescription& v : child->remoteVolumes) {
            RemoteVolumeEntry entry{RemoteVolumeLun(v.number, child->remoteBox), {}};
            // id writes into entry.identifier: the external controller's WWN big-endian in bytes
            // 0-7 and the volume's in 8-15, filled before the entry is copied into out.
            wire::Bytes id(entry.identifier.data(), entry.identifier.size());
            id.SetBe64(0, child->wwn);
            id.SetBe64(8, v.wwn);
            out.push_back(entry);
        }
    }
    return out;
}

} // namespace sim::storage
