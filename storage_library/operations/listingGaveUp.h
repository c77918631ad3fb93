// Where an inventory operation gives up on what it set out to list or read
// after a command failed, whatever the failure (no answer, a refusal, a
// command status, a CHECK CONDITION): the controller or adapter whose
// commands it sent is read only in part for the pass, and the discovery
// trace says why. The drives, enclosures and processors such a command would
// have listed are then named through their controller, whose line tells what
// it could not list (`part`). A status a retry clears is retried by the
// command itself and never reaches here.
#pragma once

#include "storage_library/core/device.h"
#include "storage_library/sysmod/unreadPart.h"

#include <string>

namespace Operations {

// Notes the nearest array controller or host bus adapter at or above the
// device (the one whose commands the listing went through).
void NoteListingGaveUp(const Core::Device& device, const std::string& reason, Core::SysMod::UnreadPart part);
// The same, for a listing that left several parts unread (bits of
// Core::SysMod::UnreadPart).
void NoteListingGaveUp(const Core::Device& device, const std::string& reason, unsigned parts);
// Notes that what the reason names was read after all by a later command or
// walk of the pass (the same reason's give-up no longer counts): called
// where that read succeeds, whether or not it failed before.
void NoteListingAnswered(const Core::Device& device, const std::string& reason);

} // namespace Operations
