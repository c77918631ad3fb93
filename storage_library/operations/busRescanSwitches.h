// Whether the controller information read asks the operating system to
// rescan a controller's bus: two library-wide switches, both on when the
// library is loaded, written only by OPERATION_WRITE_BUS_RESCAN_TYPE.
#pragma once

namespace Operations {

bool getAllowBusScans();
bool getAllowDiscoveryBusScans();
void setBusScanSwitches(bool allowBusScans, bool allowDiscoveryBusScans);

} // namespace Operations
