// The read cache: per controller (by Plug and Play instance id) the results
// of its device discoveries, process-wide the result of the first storage
// adapter walk. Off unless switched on.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/storageAdapterWalk.h"

#include <string>

namespace Core {
namespace SysMod {

bool IsReadCacheOn();
// Discards every controller state when the switch changes; answers the
// default flag after the call.
bool SetReadCacheOn(bool on);
bool GetReadCacheDefault();
void SetReadCacheDefault(bool enabled);
bool HasReadCacheState(const std::string& address);
void CreateReadCacheState(const std::string& address);
bool IsReadCacheEnabled(const std::string& address);
// Back to the state at library load: switch and default off, no controller
// state, no adapter-walk memo.
void ResetReadCache();

// The adapter walk: with the switch off it appends to the caller's lists;
// with it on the first walk is kept and every call gets copies of its lists.
void GetStorageAdapters(Common::list<std::string>& arrayControllers, Common::list<std::string>& csmiHbas,
                        Common::list<std::string>& nvmeDevices, Common::list<std::string>& others,
                        Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate& predicate);

// The discoveries behind a controller: with the switch on and the
// controller's state enabled they run once and every call gets copies.
void GetUnmaskedPhysicalDevices(const std::string& controller, DeviceTypeAddressMap& devices);
void GetLogicalDevices(const std::string& controller, Common::list<std::string>& external,
                       LogicalDriveAddressMap& local);

} // namespace SysMod
} // namespace Core
