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
    Information = 16,
    // Drives listed, but whose identification failed.
    UnidentifiedDrives = 32,
    // A request that lists part of what is behind the device (an expander's
    // phy, an expander's own list) failed: drives may have been there, or
    // nothing. Other drives of the device were listed by other requests.
    SomeDrives = 64,
    // The same for enclosures: such a request failed, and an enclosure
    // processor or expander may have been there.
    SomeEnclosures = 128,
    // Such a request failed, and another send of it in the pass answered
    // with an enclosure processor or expander there, which the walk that
    // builds enclosures did not read.
    MissedEnclosures = 256,
};

constexpr unsigned Bit(UnreadPart part)
{
    return static_cast<unsigned>(part);
}

constexpr unsigned operator|(UnreadPart a, UnreadPart b)
{
    return Bit(a) | Bit(b);
}

} // namespace SysMod
} // namespace Core
