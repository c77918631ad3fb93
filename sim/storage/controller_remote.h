// The volumes of the external storage boxes behind an array controller, as
// its logical list (REPORT LOGICAL LUNS) reports them among its own logical
// drives: external logical devices addressed by LUN bytes 0-1 = the volume
// number (little-endian), 2 = the remote box, 3 = 40h, 4 = 1 (external),
// with a 16-byte identifier.
#pragma once

#include "sim/storage/controller_model.h"

#include <array>
#include <vector>

namespace sim::storage {

struct RemoteVolumeEntry {
    LunAddress lun;
    std::array<uint8_t, 16> identifier;
};

LunAddress RemoteVolumeLun(uint16_t number, uint8_t box);

// The remote volumes of every external controller behind the controller, in
// description order.
std::vector<RemoteVolumeEntry> RemoteVolumesOf(const NodeDescription& controller);

} // namespace sim::storage
