// Which way the data of a request travels, by its direction code.
#pragma once

#include <cstdint>

#include "storage_library/sysmod/requestRecords.h"

namespace Core {
namespace SysMod {

// Out and InOut send the caller's data to the device.
inline bool isDataOut(uint32_t direction)
{
    using Interface::SysMod::Command::EnTransferDirection;
    return direction == static_cast<uint32_t>(EnTransferDirection::Out) ||
           direction == static_cast<uint32_t>(EnTransferDirection::InOut);
}

// In and InOut hand the device's data back to the caller.
inline bool isDataIn(uint32_t direction)
{
    using Interface::SysMod::Command::EnTransferDirection;
    return direction == static_cast<uint32_t>(EnTransferDirection::In) ||
           direction == static_cast<uint32_t>(EnTransferDirection::InOut);
}

inline bool isNoData(uint32_t direction)
{
    return direction == static_cast<uint32_t>(Interface::SysMod::Command::EnTransferDirection::None);
}

} // namespace SysMod
} // namespace Core
