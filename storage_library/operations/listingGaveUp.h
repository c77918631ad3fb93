// Where an inventory operation gives up on what it set out to list or read
// after a command failed, whatever the failure (no answer, a refusal, a
// command status, a CHECK CONDITION): the controller or adapter whose
// commands it sent is read only in part for the pass, and the discovery
// trace says why. The drives, enclosures and processors such a command would
// have listed are then named through their controller, as a controller whose
// drives were not all listed. A status a retry clears is retried by the
// command itself and never reaches here.
#pragma once

#include "storage_library/core/device.h"

namespace Operations {

// Notes the nearest array controller or host bus adapter at or above the
// device (the one whose commands the listing went through).
void NoteListingGaveUp(const Core::Device& device, const char* reason);

} // namespace Operations
