// Maintenance commands of the simulated adapters: pause and resume of
// background activity, by BMIC on an array controller (98h pause, 99h resume,
// BMIC WRITE without data; a target of 1 also disables hot-plug events) and
// by the CSMI vendor requests on a host bus adapter. The state lives in the
// adapter's DeviceModel::Activity(). Every device answers REQUEST SENSE.
#pragma once

#include "sim/storage/controller_model.h"

namespace sim::storage {

void PauseBackgroundActivity(ControllerModel& self, ScsiExchange& x);
void ResumeBackgroundActivity(ControllerModel& self, ScsiExchange& x);
// REQUEST SENSE: the fixed-format sense of the device's last CHECK
// CONDITION (then cleared), or NO SENSE.
void RequestSense(DeviceModel& self, ScsiExchange& x);
// The CSMI vendor pause (true) or resume (false) request on an adapter.
void CsmiPauseResumeActivity(DeviceModel& adapter, bool pause);

} // namespace sim::storage
