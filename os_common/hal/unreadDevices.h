// Devices the inventory found but could not read, or read only in part:
// nothing of theirs (or, for a controller read in part, of the drives behind
// it) can be compared with an image, so they are neither up to date nor
// candidates.
#pragma once

#include "os_common/hal/deviceBase.h"

#include <string>
#include <vector>

namespace hal {

// Whether the node stands for such a device: a controller that the storage
// library could not identify and lists as failed, or another device (a host
// bus adapter, a drive, an enclosure processor) it lists as unread.
bool IsUnreadDevice(const DeviceBase& node);
// Every such node below the node, depth first, in the order of the tree.
std::vector<const DeviceBase*> FindUnreadDevices(const DeviceBase& node);
// Whether the node stands for a device that lists others (a controller, a
// host bus adapter of any kind, an expander) which the library identified
// but did not read completely, whatever the failure: a controller left in a
// communication-error state, or any of them of which the inventory's pass
// left something unread (UnreadParts) that no later read of the pass
// recovered and that the inventory does not hold after all (a give-up of
// drives or logical drives counts only while fewer are below the device
// than its own listing of them reported).
bool IsPartlyReadDevice(const DeviceBase& node);
// What such a device left unread, as its line tells it, each part the
// inventory lacks in turn ("a, b and c"): of its drives, "its drives were not
// listed" where none is below it after a listing of them failed (or the
// controller was left in a communication-error state), "its drives could not
// be identified" where no listing of them answered and those below it,
// found otherwise, could not be read, "some of its drives were not listed"
// where fewer (distinct ones) are below it than its own listing reported,
// and "some of its drives may not have been listed" where every send of a
// request that lists part of what is behind it failed and nothing tells
// whether a drive was there; then drives it listed but could not identify,
// its logical drives; then its enclosures: "its enclosures were not read"
// where none is below it, "some of its enclosures were not read" where a
// listing of them failed or another send showed one the walk that builds
// them missed, "some of its enclosures may not have been read" as for its
// drives; "some of its information" when it left nothing of these unread.
// An array controller that stopped answering left its logical drives and
// its enclosures unread where none is below it.
std::string DescribeUnreadPart(const DeviceBase& node);
// Whether such a device's line tells of its drives: that they, or some of
// them, were not (or may not have been) listed, or could not be identified
// without its listing. Its line then stands for every drive behind it that
// could not be read.
bool TellsOfItsDrives(const DeviceBase& node);
// Every such device below the node, depth first, in the order of the tree.
std::vector<const DeviceBase*> FindPartlyReadDevices(const DeviceBase& node);
// The name the device is known by: its model (for a drive or an enclosure
// processor, its kind and the adapter it is on) and slot as the adapter walk
// reported them ("... in Slot 3"; no slot when the walk could not place it),
// its id when it has no model; an expander by its description (its port and
// box, and the controller it is on).
std::string DescribeUnreadDevice(const DeviceBase& node);

} // namespace hal
