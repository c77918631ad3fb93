// What an array controller answers to the discovery that finds it, beyond
// identify: the sense-feature-pages command (BMIC 61h), for controllers whose
// description says they keep feature pages.
#pragma once

#include "sim/storage/controller_model.h"

namespace sim::storage {

// Page 2 sub-page 1 (RAID support: triple mirrors yes, RAID 5 no) after the
// 4-byte reply header whose bytes 2-3 give the total length.
void SenseFeaturePages(ControllerModel& self, ScsiExchange& x);

} // namespace sim::storage
