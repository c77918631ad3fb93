// What discovery left unread of a device: the device itself, or, of a device
// that lists others (a controller, an adapter, an expander), one of the lists
// it gives or some of its own information. Bits of a mask.
#pragma once

namespace Core {
namespace SysMod {

enum class UnreadPart : unsigned {
    Device = 1,
    Drives = 2,
    LogicalDrives = 4,
    Enclosures = 8,
    TapeDrives = 16,
    Information = 32,
    // Drives listed, but whose identification failed.
    UnidentifiedDrives = 64,
};

constexpr unsigned Bit(UnreadPart part)
{
    return static_cast<unsigned>(part);
}

} // namespace SysMod
} // namespace Core
