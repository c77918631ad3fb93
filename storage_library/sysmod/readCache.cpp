#include "storage_library/sysmod/readCache.h"
#include "storage_library/common/map.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

namespace {

struct CacheState {
    bool enabled = false;
    bool physicalDone = false;
    DeviceTypeAddressMap physical;
    bool logicalDone = false;
    Common::list<std::string> external;
    LogicalDriveAddressMap local;
};

// The controller's state when the cache serves it, else null.
CacheState* servingState(const std::string& address);

struct ReadCache {
    bool on = false;
    bool defaultEnabled = false;
    Common::map<std::string, CacheState> states;
};

ReadCache& cache()
{
    static ReadCache instance;
    return instance;
}

struct AdapterWalkMemo {
    bool done = false;
    Common::list<std::string> lists[4];
};

AdapterWalkMemo& adapterWalkMemo()
{
    static AdapterWalkMemo memo;
    return memo;
}

} // namespace

bool IsReadCacheOn()
{
    return cache().on;
}

bool SetReadCacheOn(bool on)
{
    if (on != cache().on) cache().states = Common::map<std::string, CacheState>();
    cache().on = on;
    if (!on) cache().defaultEnabled = false;
    return cache().defaultEnabled;
}

bool GetReadCacheDefault()
{
    return cache().defaultEnabled;
}

void SetReadCacheDefault(bool enabled)
{
    cache().defaultEnabled = enabled;
}

bool HasReadCacheState(const std::string& address)
{
    return cache().states.contains(GetInstanceIdFromAddress(address));
}

void CreateReadCacheState(const std::string& address)
{
    CacheState state;
    state.enabled = cache().defaultEnabled;
    cache().states[GetInstanceIdFromAddress(address)] = state;
}

bool IsReadCacheEnabled(const std::string& address)
{
    const auto found = cache().states.find(GetInstanceIdFromAddress(address));
    return found != cache().states.end() && found->second.enabled;
}

namespace {
CacheState* servingState(const std::string& address)
{
    if (!cache().on) return nullptr;
    const auto found = cache().states.find(GetInstanceIdFromAddress(address));
    if (found == cache().states.end() || !found->second.enabled) return nullptr;
    return &found->second;
}
} // namespace

void GetUnmaskedPhysicalDevices(const std::string& controller, DeviceTypeAddressMap& devices)
{
    CacheState* state = servingState(controller);
    if (state == nullptr) {
        DiscoverUnmaskedPhysicalDevices(controller, devices);
        return;
    }
    if (!state->physicalDone) {
        DiscoverUnmaskedPhysicalDevices(controller, state->physical);
        state->physicalDone = true;
    }
    devices = state->physical;
}

void GetLogicalDevices(const std::string& controller, Common::list<std::string>& external,
                       LogicalDriveAddressMap& local)
{
    CacheState* state = servingState(controller);
    if (state == nullptr) {
        DiscoverLogicalDevices(controller, external, local);
        return;
    }
    if (!state->logicalDone) {
        DiscoverLogicalDevices(controller, state->external, state->local);
        state->logicalDone = true;
    }
    external = state->external;
    local = state->local;
}

void ResetReadCache()
{
    cache() = ReadCache();
    adapterWalkMemo() = AdapterWalkMemo();
}

void GetStorageAdapters(Common::list<std::string>& arrayControllers, Common::list<std::string>& csmiHbas,
                        Common::list<std::string>& nvmeDevices, Common::list<std::string>& others,
                        Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate& predicate)
{
    if (!IsReadCacheOn()) {
        Interface::SysMod::Discovery::DiscoverStorageAdapters(arrayControllers, csmiHbas, nvmeDevices, others,
                                                              predicate);
        return;
    }
    AdapterWalkMemo& memo = adapterWalkMemo();
    if (!memo.done) {
        Interface::SysMod::Discovery::DiscoverStorageAdapters(memo.lists[0], memo.lists[1], memo.lists[2],
                                                              memo.lists[3], predicate);
        for (auto it = memo.lists[0].begin(); it != memo.lists[0].end(); ++it) CreateReadCacheState(*it);
        memo.done = true;
    }
    arrayControllers = memo.lists[0];
    csmiHbas = memo.lists[1];
    nvmeDevices = memo.lists[2];
    others = memo.lists[3];
}

} // namespace SysMod
} // namespace Core
