/*
 * Caches, per adapter instance, the replies of inbound BMIC and SCSI requests and the results of
 * device discovery walks, so repeated reads need not reach the hardware. A process-wide switch set
 * by SetReadCacheOn decides whether any call is served from memory. So do per-address states keyed
 * by instance id, which GetStorageAdapters creates for the array controllers it finds, each
 * starting with the default enabled flag. sendThroughCache serves both request kinds. An outbound
 * request drops the state. An inbound one is answered from a matching entry, or else sent and
 * stored when it came back clean.
 */
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/adapterVolumes.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::BMICRequest;
using Interface::SysMod::Command::EnTransferDirection;
using Interface::SysMod::Command::SCSIRequest;

namespace {

// The on flag gates every cached path; states maps an instance id to its cache, so addresses
// sharing an instance id share one state.
struct CacheGlobals {
    bool on = false;
    bool defaultEnabled = false;
    std::map<std::string, ReadCacheState> states;
};

CacheGlobals& globals()
{
    static CacheGlobals cache;
    return cache;
}

ReadCacheState* findState(const std::string& address)
{
    auto& states = globals().states;
    const auto it = states.find(GetInstanceIdFromAddress(address));
    return it == states.end() ? nullptr : &it->second;
}

// The own-id field is part of every reply key, so entries under one instance state stay separate
// by the address's own id.
std::string ownId(const std::string& address)
{
    return GetTransportAddressField(address, TA_OWN_ID);
}

// The data length field of either request.
uint32_t& dataLengthOf(BMICRequest& request)
{
    return request.transferLength;
}

uint32_t& dataLengthOf(SCSIRequest& request)
{
    return request.dataLength;
}

uint32_t blockCountOf(const BMICRequest& request)
{
    return request.blockCount;
}

uint32_t blockCountOf(const SCSIRequest&)
{
    // SCSI requests carry no block count, so every SCSI reply and request compare equal here as 0.
    return 0;
}

// A cached reply answers a request that asks for no more data, with the same
// sense capacity and block count.
template <class Request>
bool answers(const ReadCacheState::Reply& reply, Request& request)
{
    // A reply kept from a larger read may answer a smaller one, and a non-zero length needs a
    // buffer to copy into; for example, 512 cached bytes answer a request for 256 that has the
    // same sense capacity.
    return reply.data.size() >= dataLengthOf(request) && reply.senseCapacity == request.senseLength &&
           reply.blockCount == blockCountOf(request) && (dataLengthOf(request) == 0 || request.dataBuffer != nullptr);
}

template <class Request>
void restore(const ReadCacheState::Reply& reply, Request& request)
{
    uint32_t& length = dataLengthOf(request);
    if (length != 0) {
        std::memcpy(request.dataBuffer, reply.data.data(), length);
    }
    if (request.senseBuffer != nullptr && request.senseLength != 0) {
        std::memset(request.senseBuffer, 0, request.senseLength);
    }
    // Only a reply of exactly the asked length restores the recorded sense, returned length and
    // statuses; for example, 512 cached bytes for a 256-byte request copy 256 bytes and report
    // command status 3 with no sense.
    if (reply.data.size() == length) {
        const uint32_t sense = std::min<uint32_t>(static_cast<uint32_t>(reply.sense.size()), request.senseLength);
        if (sense != 0 && request.senseBuffer != nullptr) {
            std::memcpy(request.senseBuffer, reply.sense.data(), sense);
        }
        request.senseLength = sense;
        length = reply.returnedLength;
        request.scsiStatus = reply.scsiStatus;
        request.commandStatus = reply.commandStatus;
    } else {
        // More was cached than asked for: a data overrun.
        request.senseLength = 0;
        request.scsiStatus = 0;
        request.commandStatus = 3;
    }
}

// Holds a process-wide count of reads answered from the cache; ReadCacheHitCount reads it.
std::atomic<uint64_t>& readCacheHits()
{
    static std::atomic<uint64_t> hits{0};
    return hits;
}

// The key is made only when the address has a cache.
template <class Request, class Key, class MakeKey, class Send>
bool sendThroughCache(const std::string& address, Request& request, bool bypass, bool noStore,
                      std::map<Key, ReadCacheState::Reply> ReadCacheState::*reads, MakeKey makeKey, Send send)
{
    // With no enabled state, the request goes straight out and nothing is cached.
    ReadCacheState* state = FindEnabledReadCacheState(address);
    if (state == nullptr) {
        return send();
    }
    if (request.direction != EnTransferDirection::In) {
        // Any request that is not inbound drops every cached reply and discovery result of the
        // address before it is sent.
        state->drop();
        return send();
    }
    // With bypass set, the request is sent without reading or updating the cache.
    if (bypass) {
        return send();
    }
    const Key key = makeKey();
    auto& entries = state->*reads;
    const auto hit = entries.find(key);
    if (hit != entries.end() && answers(hit->second, request)) {
        restore(hit->second, request);
        readCacheHits().fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // These are captured before the send, because the send may overwrite the length and sense
    // fields with what came back.
    const uint32_t asked = dataLengthOf(request);
    const uint32_t senseCapacity = request.senseLength;
    const bool sent = send();
    // Only clean inbound replies are stored: the request was sent, has no low-level or SCSI
    // status, has a buffer for its data, and noStore is false.
    if (!sent || noStore || request.lowLevelStatus != 0 || request.scsiStatus != 0 ||
        (asked != 0 && request.dataBuffer == nullptr)) {
        return sent;
    }
    // The send may have dropped the state (it never does today), so look again.
    ReadCacheState* after = FindEnabledReadCacheState(address);
    if (after == nullptr) {
        return sent;
    }
    ReadCacheState::Reply reply;
    const auto* data = static_cast<const uint8_t*>(request.dataBuffer);
    // The stored data covers the full asked length, while returnedLength keeps what the send
    // reported.
    reply.data.assign(data, data + asked);
    reply.returnedLength = dataLengthOf(request);
    reply.senseCapacity = senseCapacity;
    const uint32_t sense = request.senseBuffer == nullptr ? 0 : std::min(request.senseLength, senseCapacity);
    reply.sense.assign(request.senseBuffer, request.senseBuffer + sense);
    reply.blockCount = blockCountOf(request);
    reply.scsiStatus = request.scsiStatus;
    reply.commandStatus = request.commandStatus;
    (after->*reads)[key] = std::move(reply);
    return sent;
}

} // namespace

// Empties both reply maps and resets every discovery memo, so the next call of each walk and each
// read goes to the device.
void ReadCacheState::drop()
{
    bmicReads.clear();
    scsiReads.clear();
    unmaskedDevicesDone = false;
    unmaskedDevices.clear();
    logicalDevicesDone = false;
    externalLogicalDevices.clear();
    localLogicalDrives.clear();
    adapterDisksDone = false;
    adapterDisks.clear();
}

std::array<uint8_t, 17> ScsiReadKey(const unsigned char* cdb, uint8_t length)
{
    std::array<uint8_t, 17> key{};
    // The key holds up to 16 CDB bytes, plus the CDB length in byte 16, so CDBs of different
    // lengths never share a key.
    const uint8_t copied = cdb == nullptr ? 0 : std::min<uint8_t>(length, 16);
    std::copy(cdb, cdb + copied, key.begin());
    key[16] = length;
    auto zero = [&key](unsigned int from, unsigned int to) {
        std::fill(key.begin() + from, key.begin() + to + 1, 0);
    };
    // Zeroes fixed byte ranges for the 6-, 10-, 12- and 16-byte CDB sizes, so requests differing
    // only there share an entry; answers() then decides by data size whether the kept reply covers
    // the request. CDBs of any other length keep all their bytes.
    switch (length) {
    case 6:
        zero(4, 4);
        break;
    case 10:
        zero(7, 8);
        break;
    case 12:
        zero(6, 9);
        break;
    case 16:
        zero(10, 13);
        break;
    default:
        break;
    }
    return key;
}

bool SendBMICCached(const std::string& address, BMICRequest& request, bool bypass, bool noStore)
{
    // Packs the request fields into one number: for example, opcode 0x11 with target 2 and with
    // unit and secondParameter 0 gives 0x211.
    const uint64_t fields = static_cast<uint64_t>(request.opcode) | (static_cast<uint64_t>(request.target) << 8) |
                            (static_cast<uint64_t>(request.unit) << 40) |
                            (static_cast<uint64_t>(request.secondParameter) << 48);
    return sendThroughCache(address, request, bypass, noStore, &ReadCacheState::bmicReads,
                            [&] { return ReadCacheState::BmicKey(ownId(address), fields); },
                            [&] { return SendBMICCommand(address, request); });
}

bool SendSCSICached(const std::string& address, SCSIRequest& request, bool bypass, bool noStore)
{
    return sendThroughCache(address, request, bypass, noStore, &ReadCacheState::scsiReads,
                            [&] {
                                return ReadCacheState::ScsiKey(ownId(address),
                                                               ScsiReadKey(request.cdb, request.cdbLength));
                            },
                            [&] { return SendSCSICommand(address, request); });
}

uint64_t ReadCacheHitCount()
{
    return readCacheHits().load(std::memory_order_relaxed);
}

bool IsReadCacheOn()
{
    return globals().on;
}

bool SetReadCacheOn(bool on)
{
    CacheGlobals& cache = globals();
    // Switching on or off discards every state, and turning off also clears the default, so the
    // returned default is false whenever on is false.
    if (on != cache.on) {
        cache.states.clear();
    }
    cache.on = on;
    if (!on) {
        cache.defaultEnabled = false;
    }
    return cache.defaultEnabled;
}

bool GetReadCacheDefault()
{
    return globals().defaultEnabled;
}

void SetReadCacheDefault(bool enabled)
{
    globals().defaultEnabled = enabled;
}

bool HasReadCacheState(const std::string& address)
{
    return findState(address) != nullptr;
}

void CreateReadCacheState(const std::string& address)
{
    CacheGlobals& cache = globals();
    // emplace leaves an existing state untouched; only a new state takes the current default
    // enabled flag.
    const auto inserted = cache.states.emplace(GetInstanceIdFromAddress(address), ReadCacheState());
    if (inserted.second) {
        inserted.first->second.enabled = cache.defaultEnabled;
    }
}

bool IsReadCacheEnabled(const std::string& address)
{
    const ReadCacheState* state = findState(address);
    return state != nullptr && state->enabled;
}

void SetReadCacheEnabled(const std::string& address, bool enabled)
{
    ReadCacheState* state = findState(address);
    if (state == nullptr || state->enabled == enabled) {
        return;
    }
    // Disabling drops what was cached, so re-enabling starts empty.
    if (!enabled) {
        state->drop();
    }
    state->enabled = enabled;
}

bool HasCachedReads(const std::string& address)
{
    const ReadCacheState* state = findState(address);
    return state != nullptr && (!state->bmicReads.empty() || !state->scsiReads.empty());
}

void DropReadCache(const std::string& address)
{
    if (ReadCacheState* state = findState(address)) {
        state->drop();
    }
}

// Unlike DropReadCache, this leaves a disabled state as it is.
void InvalidateReadCache(const std::string& address)
{
    ReadCacheState* state = findState(address);
    if (state != nullptr && state->enabled) {
        state->drop();
    }
}

ReadCacheState* FindEnabledReadCacheState(const std::string& address)
{
    // Caching needs the switch on and a state that exists and is enabled; if any one is missing,
    // nothing is cached.
    if (!globals().on) {
        return nullptr;
    }
    ReadCacheState* state = findState(address);
    return state != nullptr && state->enabled ? state : nullptr;
}

namespace {

struct AdapterWalkMemo {
    bool done = false;
    // Index 0 holds array controllers, 1 CSMI HBAs, 2 NVMe devices and 3 others, following
    // DiscoverStorageAdapters' argument order.
    Common::list<std::string> lists[4];
};

AdapterWalkMemo& adapterWalkMemo()
{
    static AdapterWalkMemo memo;
    return memo;
}

template <class From, class To>
void copyTexts(const From& from, To& to)
{
    to.clear();
    for (const auto& text : from) to.push_back(text);
}

} // namespace

void ResetReadCache()
{
    // In this file, this is the only place the adapter walk memo is forgotten; SetReadCacheOn
    // leaves it in place.
    globals() = CacheGlobals();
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
    // The first walk made while the cache is on is reused until ResetReadCache, whatever predicate
    // later calls pass; only array controllers get a cache state.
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

void GetUnmaskedPhysicalDevices(const std::string& controller, DeviceTypeAddressMap& devices)
{
    ReadCacheState* state = FindEnabledReadCacheState(controller);
    if (state == nullptr) {
        DiscoverUnmaskedPhysicalDevices(controller, devices);
        return;
    }
    // Each of the three walks runs once per enabled state until drop() clears its done flag;
    // callers receive copies, so they cannot change the cache.
    if (!state->unmaskedDevicesDone) {
        DeviceTypeAddressMap found;
        DiscoverUnmaskedPhysicalDevices(controller, found);
        state->unmaskedDevices.clear();
        for (auto group = found.begin(); group != found.end(); ++group) {
            copyTexts(group->second, state->unmaskedDevices[static_cast<uint8_t>(group->first)]);
        }
        state->unmaskedDevicesDone = true;
    }
    devices.clear();
    for (const auto& [code, addresses] : state->unmaskedDevices) copyTexts(addresses, devices[code]);
}

void GetLogicalDevices(const std::string& controller, Common::list<std::string>& external,
                       LogicalDriveAddressMap& local)
{
    ReadCacheState* state = FindEnabledReadCacheState(controller);
    if (state == nullptr) {
        DiscoverLogicalDevices(controller, external, local);
        return;
    }
    if (!state->logicalDevicesDone) {
        Common::list<std::string> foundExternal;
        LogicalDriveAddressMap foundLocal;
        DiscoverLogicalDevices(controller, foundExternal, foundLocal);
        copyTexts(foundExternal, state->externalLogicalDevices);
        state->localLogicalDrives.clear();
        for (auto it = foundLocal.begin(); it != foundLocal.end(); ++it) state->localLogicalDrives[it->first] = it->second;
        state->logicalDevicesDone = true;
    }
    copyTexts(state->externalLogicalDevices, external);
    local.clear();
    for (const auto& [number, address] : state->localLogicalDrives) local[number] = address;
}

void GetIDEChannels(const std::string& adapter, Common::list<std::string>& disks)
{
    ReadCacheState* state = FindEnabledReadCacheState(adapter);
    if (state == nullptr) {
        DiscoverAdapterVolumes(adapter, disks);
        return;
    }
    if (!state->adapterDisksDone) {
        Common::list<std::string> found;
        DiscoverAdapterVolumes(adapter, found);
        copyTexts(found, state->adapterDisks);
        state->adapterDisksDone = true;
    }
    // Later calls get a copy of the disks found by the first walk.
    copyTexts(state->adapterDisks, disks);
}

} // namespace SysMod
} // namespace Core
