// The read cache between the BMIC and SCSI transports and the senders: per
// array controller it keeps the replies of read commands and the results of
// the controller's device discoveries, so that a re-enumeration's repeated
// reads are answered from memory. Off unless switched on; a controller has a
// state only once the adapter walk has made one for it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "storage_library/common/list.h"
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/requestRecords.h"
#include "storage_library/sysmod/storageAdapterWalk.h"

namespace Core {
namespace SysMod {

// One controller's cached reads and discovery results.
struct ReadCacheState {
    struct Reply {
        std::vector<uint8_t> data; // as many bytes as were asked for
        uint32_t returnedLength;   // the transfer length the send left
        uint32_t senseCapacity;    // the sense length asked for
        std::vector<uint8_t> sense; // the sense bytes returned
        uint32_t blockCount;       // BMIC only
        uint8_t scsiStatus;
        uint16_t commandStatus;
    };
    // The device's own id (address field 21) and the command's key fields.
    using BmicKey = std::pair<std::string, uint64_t>;
    using ScsiKey = std::pair<std::string, std::array<uint8_t, 17>>;

    bool enabled = false;
    std::map<BmicKey, Reply> bmicReads;
    std::map<ScsiKey, Reply> scsiReads;
    // Discovery results kept for the discoveries behind the controller.
    bool unmaskedDevicesDone = false;
    std::map<uint8_t, std::vector<std::string>> unmaskedDevices;
    bool logicalDevicesDone = false;
    std::vector<std::string> externalLogicalDevices;
    std::map<uint16_t, std::string> localLogicalDrives;
    bool adapterDisksDone = false;
    std::vector<std::string> adapterDisks;

    // Empties the reads and the discovery results; the switch stays.
    void drop();
};

// BMIC and SCSI requests through the cache. With the cache off, or for a
// controller without an enabled state, the request goes straight to the
// sender. A write or no-data request first empties the controller's cache.
// A read with `bypass` is sent and not stored; with `noStore` it is looked up
// but not stored. Only replies that were sent with SCSI status 0 are kept.
bool SendBMICCached(const std::string& address, Interface::SysMod::Command::BMICRequest& request, bool bypass,
                    bool noStore);
bool SendSCSICached(const std::string& address, Interface::SysMod::Command::SCSIRequest& request, bool bypass,
                    bool noStore);

bool IsReadCacheOn();
// Reads answered from a controller's cache since the library was loaded
// (for measuring how often a pass asks a device the same question).
uint64_t ReadCacheHitCount();
// A change of the switch discards every controller state; switching off also
// clears the default. Answers the default after the call.
bool SetReadCacheOn(bool on);
bool GetReadCacheDefault();
void SetReadCacheDefault(bool enabled);
// Controller states, keyed by the controller's instance id (address field 3).
bool HasReadCacheState(const std::string& address);
// Creates the controller's state (enabled = the default) when it has none.
void CreateReadCacheState(const std::string& address);
bool IsReadCacheEnabled(const std::string& address);
// Disabling empties the controller's cache first.
void SetReadCacheEnabled(const std::string& address, bool enabled);
bool HasCachedReads(const std::string& address);
void DropReadCache(const std::string& address);
// Drops only when the controller's state is enabled.
void InvalidateReadCache(const std::string& address);
// The controller's state when the cache is on and it has an enabled one;
// null otherwise. For the discoveries that keep their results here.
ReadCacheState* FindEnabledReadCacheState(const std::string& address);

// The adapter walk: with the switch off it appends to the caller's lists;
// with it on the first walk is kept (and a state made for each array
// controller), and every call gets copies of its lists.
void GetStorageAdapters(Common::list<std::string>& arrayControllers, Common::list<std::string>& csmiHbas,
                        Common::list<std::string>& nvmeDevices, Common::list<std::string>& others,
                        Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate& predicate);
// The discoveries behind a controller: with an enabled state they run once
// and every call gets copies, replacing the caller's content.
void GetUnmaskedPhysicalDevices(const std::string& controller, DeviceTypeAddressMap& devices);
void GetLogicalDevices(const std::string& controller, Common::list<std::string>& external,
                       LogicalDriveAddressMap& local);
// The disks the operating system shows below the adapter
// (DiscoverAdapterVolumes), replacing the caller's content.
void GetIDEChannels(const std::string& adapter, Common::list<std::string>& disks);
// Back to the state at library load: switch and default off, no controller
// state, no adapter-walk memo.
void ResetReadCache();

// The 16 CDB bytes (the rest zero) with the allocation length zeroed, and the
// CDB length: SCSI reads that differ only in how much they ask for share one
// entry.
std::array<uint8_t, 17> ScsiReadKey(const unsigned char* cdb, uint8_t length);

} // namespace SysMod
} // namespace Core
