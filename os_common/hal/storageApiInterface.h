// The one door through which the component reaches storage hardware.
//
// An implementation (the storage-library adapter, wrapped by the attribute
// cache) finds devices by their unique id text; the empty id is the root of
// its device tree. Every attribute, tree and command operation of an
// implementation runs under the object's recursive lock.
//
// Attributes are named by the identifier members below, never by literals:
// callers pass the member's current text (or the name map's value), and test
// enumerated values by comparing with a value identifier's text.
#pragma once

#include "os_common/hal/attributeIdentifiers.h"
#include "os_common/threads/commonRecursiveMutex.h"
#include "os_common/threads/synchronizableInterface.h"
#include "os_dep_windows/synchronization/commonConditionVariable.h"
#include "os_dep_windows/synchronization/commonMutex.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>

class HeartbeatInterface;

namespace hal {

class StorageApiInterface
    : public SynchronizableBase<CommonRecursiveMutex<CommonMutex, CommonConditionVariable>> {
public:
    // Prefix of every identifier's default text.
    static constexpr const char* kIdentifierPrefix = "::hal::STORAGE_API::";
    static constexpr std::size_t kIdentifierCount = 194;

    // One entry of the fixed identifier table, in member order.
    struct IdentifierInfo {
        const char* name;
        std::string StorageApiInterface::*member;
        bool isValue;     // a value an enumerated attribute takes
        bool isExternal;  // computed by the attribute cache
    };
    // The 194 identifiers in member order.
    static const IdentifierInfo* Identifiers();

    StorageApiInterface();
    ~StorageApiInterface() override;
    StorageApiInterface(const StorageApiInterface&) = delete;
    StorageApiInterface& operator=(const StorageApiInterface&) = delete;

    // Inventory. Refresh and re-enumeration of an id that no device has raise.
    virtual void RefreshDeviceTree() = 0;
    virtual void RefreshDevice(const std::string& id) = 0;
    virtual void ReenumerateDeviceTree() = 0;
    virtual void ReenumerateDevice(const std::string& id) = 0;

    // True when the text is the member text of one of the 26 external
    // identifiers. Takes no lock.
    virtual bool IsExternalAttribute(std::string identifier) = 0;
    virtual bool IsLibraryAttribute(std::string identifier) = 0;
    // Takes no lock; the empty id (the root) always exists.
    virtual bool DeviceExists(const std::string& id) = 0;
    // Command passes: a device that let a command time out is not asked
    // again before the calling thread begins its next pass. The component
    // begins one for its inventory and for each check before and after a
    // flash; nothing else does. Nothing here.
    virtual void BeginCommandPass();
    // The inventory's pass: as above, and where a read gets no answer that
    // another send of it in the pass got, that answer is used. The checks
    // before and after a flash read afresh. Here: BeginCommandPass.
    virtual void BeginInventoryPass();
    // Marks (true) or unmarks (false) the calling thread's commands from now
    // on as a flash's own, sent whatever the pass learned; returns the mark
    // it replaced (FlashCommandsScope). False here.
    virtual bool MarkFlashCommands(bool flash);
    // True when a command to the device timed out, or failed with an error
    // telling that the device did not answer, during the calling thread's
    // pass: the pass could not read the device. False here.
    virtual bool IsNotAnswering(const std::string& id);
    // What the calling thread's pass left unread of the device, as bits of
    // Core::SysMod::UnreadPart: the device itself when it did not answer or a
    // read of it failed and no later read recovered, or, of a device that
    // lists others, what it could not list. 0 when the pass read all of it.
    // Here: the device itself when it is not answering (IsNotAnswering).
    virtual unsigned UnreadParts(const std::string& id);
    // How many devices of the part (a Core::SysMod::UnreadPart: drives,
    // logical drives) the device's own listing reported in the calling
    // thread's pass; -1 when no listing of it answered. -1 here.
    virtual long ListedCount(const std::string& id, unsigned part);
    // Whether the controller offers the pause and resume of its background
    // activity (an array controller does, a host bus adapter does not).
    // True here.
    virtual bool OffersBackgroundActivityPause(const std::string& id);

    // The device's value of the attribute, or the empty text when the device
    // or the attribute does not exist. Never throws for a missing value.
    virtual std::string GetAttribute(const std::string& id, const std::string& identifier) = 0;
    // GetAttribute's answer, assigned to the value (whose storage it reuses).
    virtual void ReadAttribute(const std::string& id, const std::string& identifier, std::string& value);
    // Empty type: adds the ids of the direct children. Non-empty type: adds
    // the ids of every device of the subtree (the device included) whose
    // type value equals the text.
    virtual void GetChildIds(const std::string& id, const std::string& type, std::set<std::string>& ids) = 0;
    virtual std::set<std::string> GetChildIds(const std::string& id, const std::string& type) = 0;
    virtual void GetAssociatedIds(const std::string& id, std::set<std::string>& ids) = 0;
    virtual std::set<std::string> GetAssociatedIds(const std::string& id) = 0;

    // Commands. Every "size" passed by reference is in: the buffer's length,
    // out: the number of bytes the device returned (0 on failure).
    // Standard INQUIRY, allocation length 95; the buffer holds at least 95.
    virtual bool SCSI_Inquiry(const std::string& id, unsigned char* buffer, unsigned long long& size) = 0;
    // MODE SENSE(10), block descriptors disabled, allocation length = size.
    virtual bool SCSI_ModeSense(const std::string& id, unsigned char page, unsigned char subpage,
                                unsigned char* buffer, unsigned long long& size) = 0;
    // INQUIRY with EVPD for the page, allocation length = size.
    virtual bool SCSI_InquiryVPD(const std::string& id, unsigned char page, unsigned char* buffer,
                                 unsigned long long& size) = 0;
    // The WRITE BUFFER mode flags the drive reports; false when unknown.
    virtual bool SCSI_ReportSupportedWriteBufferModes(const std::string& id, unsigned char& flags) = 0;
    // 1024-byte controller identify record (copied when buffer is not null).
    virtual bool BMIC_IdentifyController(const std::string& id, unsigned char* buffer) = 0;
    // 3072-byte physical drive identify record.
    virtual bool BMIC_IdentifyPhysicalDrive(const std::string& id, unsigned char* buffer) = 0;
    virtual bool BMIC_WriteDeferredUpdate(const std::string& id, const unsigned char* image,
                                          unsigned long long size, HeartbeatInterface& heartbeat) = 0;
    // Allocates *buffer with new[] (the caller frees it with delete[]) when
    // the reply is not empty.
    virtual bool BMIC_ReadDeferredUpdate(const std::string& id, unsigned char** buffer,
                                         unsigned long long& size) = 0;
    virtual bool BMIC_SetDeferredUpdateStatus(const std::string& id, unsigned int status) = 0;
    // Copies min(size, returned length) bytes; size becomes the returned length.
    virtual bool BMIC_SenseDeferredUpdateStatus(const std::string& id, unsigned char* buffer,
                                                unsigned long long& size) = 0;
    // Without heartbeat: the heartbeat form with a heartbeat that does nothing.
    virtual bool SCSI_WriteBuffer(const std::string& id, const unsigned char* data, unsigned long long size,
                                  unsigned char mode, unsigned char modeSpecific, bool immediate);
    virtual bool SCSI_WriteBuffer(const std::string& id, const unsigned char* data, unsigned long long size,
                                  unsigned char mode, unsigned char modeSpecific, bool immediate,
                                  HeartbeatInterface& heartbeat) = 0;
    virtual bool SCSI_ReadBuffer(const std::string& id, unsigned char mode, unsigned char* buffer,
                                 unsigned long long& size) = 0;
    virtual bool BMIC_PauseBackgroundActivity(const std::string& id) = 0;
    virtual bool BMIC_ResumeBackgroundActivity(const std::string& id) = 0;
    virtual bool PauseBackgroundActivityAndHotplugEvents(const std::string& id) = 0;
    virtual bool ResumeBackgroundActivityAndHotplugEvents(const std::string& id) = 0;
    // IDENTIFY DEVICE; size must be exactly 512.
    virtual bool ATA_IdentifyDevice(const std::string& id, unsigned char* buffer, unsigned long long& size) = 0;
    // READ LOG EXT of one page; size a multiple of 512.
    virtual bool ATA_ReadLogExt(const std::string& id, unsigned char logAddress, unsigned short page,
                                unsigned char* buffer, unsigned long long& size) = 0;
    // SMART READ LOG of pages 0 to lastPage; size >= (lastPage + 1) * 512.
    virtual bool ATA_SMARTReadLog(const std::string& id, unsigned char logAddress, unsigned char lastPage,
                                  unsigned char* buffer, unsigned long long& size) = 0;
    virtual bool ATA_DownloadMicrocode(const std::string& id, const unsigned char* data, unsigned long long size,
                                       unsigned char mode, bool immediate, HeartbeatInterface& heartbeat) = 0;
    // Echo-buffer round trip of size (clamped to 4096, rounded down to 512).
    virtual bool SCSI_EchoBufferTest(const std::string& id, unsigned long long& size);
    virtual bool ATA_DeviceReset(const std::string& id) = 0;
    virtual bool FlashController(const std::string& id, const unsigned char* image, unsigned long long size) = 0;
    virtual bool ReadBootStrap(const std::string& id, unsigned char* buffer, unsigned long long size) = 0;
    virtual bool WriteBootStrap(const std::string& id, const unsigned char* data, unsigned long long size,
                                unsigned long long offset) = 0;
    virtual bool FlashSEP(const std::string& id, const unsigned char* image, unsigned long long size) = 0;
    // An NVMe drive's firmware slot information log page (identifier 03h,
    // 512 bytes); false when the drive is not reached as an NVMe device or
    // does not answer (here, always).
    virtual bool NVME_GetFirmwareSlotLog(const std::string& id, unsigned char* buffer, unsigned long long& size);

    // Name map: identifier name (without prefix) -> its current text, which
    // an implementation may point at its own name for the attribute.
    const std::map<std::string, std::string>& GetNameMap() const { return *nameMap_; }
    // The map value for a name; false when the name is not an identifier.
    bool LookupIdentifier(const std::string& name, std::string& text) const;

    // The identifiers (member order fixed; see attributeIdentifiers.h).
#define HAL_DECLARE_IDENTIFIER_MEMBER(name, kind) std::string name;
    HAL_ATTRIBUTE_IDENTIFIERS(HAL_DECLARE_IDENTIFIER_MEMBER)
#undef HAL_DECLARE_IDENTIFIER_MEMBER

protected:
    // For implementations: points a name-map entry at another text.
    void SetNameMapValue(const std::string& name, const std::string& text);
    // Points the name map at one that never changes, shared between
    // objects; a later SetNameMapValue changes this object's own copy.
    void ShareNameMap(std::shared_ptr<const std::map<std::string, std::string>> map);

private:
    // The identifiers' default texts and name map are the same for every
    // object: made once, shared until an object changes its map.
    std::shared_ptr<const std::map<std::string, std::string>> nameMap_;
    // This object's own map once it changed an entry (nameMap_ points at it).
    std::shared_ptr<std::map<std::string, std::string>> ownNameMap_;
};

} // namespace hal
