// The attribute cache around a hardware-interface implementation.
//
// Answers repeated attribute reads from memory, refines the type of host bus
// adapters, and computes the external attributes itself from SCSI, ATA and
// controller commands. Refresh and re-enumeration empty what may have
// changed. The implementation's operations are called directly, not through
// the virtual table. One instance per process (CreateInstance).
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/storageApiInterface.h"
#include "os_common/installer/engineeringLogSink.h"
#include "os_common/logging/printInterface.h"
#include "os_common/threads/commonLock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace hal {

template <typename Implementation>
class StorageApiExtension : public Implementation {
public:
    VELA_EXCEPTION_CLASS(InvalidAttributeIdentiferException, RuntimeExceptionBase,
                         "Invalid/uninitialized attribute identifier");

    template <typename... Args>
    explicit StorageApiExtension(Args&&... args)
        : Implementation(std::forward<Args>(args)...), hits_(0), misses_(0), cachingEnabled_(true)
    {
    }
    ~StorageApiExtension() override = default;

    // Creates the process-wide object (starting the implementation) and
    // publishes it. A failing construction leaves the pointer null.
    static StorageApiExtension* CreateInstance()
    {
        StorageApiExtension* created = new StorageApiExtension();
        InstancePointer() = created;
        return created;
    }
    static StorageApiExtension* GetInstance() { return InstancePointer(); }
    // Process detach: deletes the object and clears the pointer.
    static void DestroyInstance()
    {
        delete InstancePointer();
        InstancePointer() = nullptr;
    }

    void RefreshDeviceTree() override
    {
        VELA_SYNCHRONIZED(this)
        {
            ClearCache();
            Implementation::RefreshDeviceTree();
        }
    }

    void RefreshDevice(const std::string& id) override
    {
        VELA_SYNCHRONIZED(this)
        {
            EntriesOf(id).clear();
            Implementation::RefreshDevice(id);
        }
    }

    void ReenumerateDeviceTree() override
    {
        VELA_SYNCHRONIZED(this)
        {
            ClearCache();
            Implementation::ReenumerateDeviceTree();
        }
    }

    void ReenumerateDevice(const std::string& id) override
    {
        VELA_SYNCHRONIZED(this)
        {
            EntriesOf(id).clear();
            Implementation::ReenumerateDevice(id);
        }
    }

    std::string GetAttribute(const std::string& id, const std::string& identifier) override
    {
        std::string result;
        StorageApiExtension::ReadAttribute(id, identifier, result);
        return result;
    }

    void ReadAttribute(const std::string& id, const std::string& identifier, std::string& value) override
    {
        VELA_SYNCHRONIZED(this)
        {
            value = Lookup(id, identifier);
        }
    }

    // The attribute as a decimal 64-bit number; 0 when empty or not a number.
    unsigned long long GetAttributeAsUInt64(const std::string& id, const std::string& identifier)
    {
        unsigned long long value = 0;
        bool plain = false;
        std::string text;
        VELA_SYNCHRONIZED(this)
        {
            // The usual text, up to 19 decimal digits, is read in place;
            // any other goes through a stream.
            const std::string& cached = Lookup(id, identifier);
            plain = cached.size() <= 19 &&
                    std::all_of(cached.begin(), cached.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (plain) {
                for (const char digit : cached) {
                    value = value * 10 + static_cast<unsigned>(digit - '0');
                }
            } else {
                text = cached;
            }
        }
        if (plain) {
            return value;
        }
        std::istringstream stream(text);
        if (!(stream >> value)) {
            return 0;
        }
        return value;
    }

    // Replaces the text with one line per cached entry, sorted.
    virtual void DumpCache(std::string& text)
    {
        text.clear();
        std::size_t width = 0;
        for (const auto& device : cache_) {
            for (const auto& entry : device.second) {
                width = std::max(width, device.first.size() + entry.name.size() + 4);
            }
        }
        std::vector<std::string> lines;
        for (const auto& device : cache_) {
            for (const auto& entry : device.second) {
                std::string line = "[" + device.first + "][" + std::string(entry.name) + "]";
                line.append(width - line.size(), ' ');
                lines.push_back(line + " => " + entry.value);
            }
        }
        std::sort(lines.begin(), lines.end());
        text = Join(lines, "\n");
    }

    virtual std::string GetCacheStatistics()
    {
        unsigned long long attributes = 0;
        unsigned long long bytes = 0;
        for (const auto& device : cache_) {
            attributes += device.second.size();
            for (const auto& entry : device.second) {
                bytes += entry.value.size();
            }
        }
        std::string text;
        text += "Devices with cached attributes: " + ToString(static_cast<unsigned long long>(cache_.size())) + "\n";
        text += "Total cached attributes:        " + ToString(attributes) + "\n";
        text += "Total cache size (B):           " + ToString(bytes) + "\n";
        text += "Cache hits:                     " + ToString(static_cast<unsigned>(hits_)) + "\n";
        text += "Cache misses:                   " + ToString(static_cast<unsigned>(misses_)) + "\n";
        return text;
    }

    // Names of the name-map entries whose text is empty, ascending, joined
    // with ",".
    std::string ListEmptyIdentifierNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : this->GetNameMap()) {
            if (entry.second.empty()) {
                names.push_back(entry.first);
            }
        }
        return Join(names, ",");
    }

    // 10 array controller, 11 drive not behind an array controller, 4 drive
    // behind one, 0 anything else.
    int GetDeviceKindCode(const std::string& type) const
    {
        if (type == this->CtrlAttrNameType) {
            return 10;
        }
        if (type == this->NonVelaDriveAttrNameType) {
            return 11;
        }
        if (type == this->PhysicalDriveAttrNameType) {
            return 4;
        }
        return 0;
    }

    // The external-attribute dispatcher.
    void FetchExternalAttribute(const std::string& id, const std::string& identifier)
    {
        const int kind = DeviceKindCode(id);
        if (kind == 10) {
            if (identifier == this->CtrlAttrImmediate || identifier == this->CtrlAttr4KiBMuvra ||
                identifier == this->CtrlAttrFlashDirect) {
                FetchControllerFlashSupport(id, identifier);
            }
            return;
        }
        if (kind == 4) {
            if (identifier == this->PhysicalDriveAttrImmediate) {
                FetchDriveImmediateSupport(id, identifier);
            } else if (identifier == this->PhysicalDriveAttrDeferredFirmware) {
                FetchDeferredFirmware(id, identifier);
            }
        } else if (kind != 11) {
            return;
        }
        if (identifier == this->PhysicalDriveAttrSPCRev || identifier == this->PhysicalDriveAttrFirmware ||
            identifier == this->PhysicalDriveAttrVendor) {
            FetchInquiryAttributes(id, identifier);
        } else if (identifier == this->PhysicalDriveAttrSuppWrBufModes) {
            FetchSupportedWriteBufferModes(id, identifier);
        } else if (identifier == this->PhysicalDriveAttrDevBufSize || identifier == this->PhysicalDriveAttrNDU ||
                   identifier == this->PhysicalDriveAttrFFWDL || identifier == this->PhysicalDriveAttrTFWDL ||
                   identifier == this->PhysicalDriveAttrFastWrBufModes) {
            FetchWriteBufferCapabilities(id, identifier);
            if (IsEmptyOrZero(Cached(id, this->PhysicalDriveAttrTFWDL)) &&
                IsEmptyOrZero(Cached(id, this->PhysicalDriveAttrFFWDL))) {
                FetchModePageDownloadSupport(id, identifier);
            }
        } else if (identifier == this->PhysicalDriveAttrActivateUcode || identifier == this->PhysicalDriveAttrPOA_SUP ||
                   identifier == this->PhysicalDriveAttrHRA_SUP) {
            FetchActivationSupport(id, identifier);
        } else if (identifier == this->PhysicalDriveAttrSuppSMARTLogQWMask00 ||
                   identifier == this->PhysicalDriveAttrSuppSMARTLogQWMask40 ||
                   identifier == this->PhysicalDriveAttrSuppSMARTLogQWMask80 ||
                   identifier == this->PhysicalDriveAttrSuppSMARTLogQWMaskC0) {
            FetchSmartLogMasks(id, identifier);
        } else if (identifier == this->PhysicalDriveAttrSuppGPLLogQWMask00 ||
                   identifier == this->PhysicalDriveAttrSuppGPLLogQWMask40 ||
                   identifier == this->PhysicalDriveAttrSuppGPLLogQWMask80 ||
                   identifier == this->PhysicalDriveAttrSuppGPLLogQWMaskC0) {
            FetchGplLogMasks(id, identifier);
        }
    }

    // Controller flags from the BMIC identify-controller record.
    void FetchControllerFlashSupport(const std::string& id, const std::string& identifier)
    {
        LogFetching(identifier);
        unsigned char record[1024] = {};
        if (!Implementation::BMIC_IdentifyController(id, record)) {
            return;
        }
        Store(id, this->CtrlAttr4KiBMuvra, Bit(record[287], 0));
        if ((record[271] & 0x02) == 0) {
            Store(id, this->CtrlAttrImmediate, "0");
            Store(id, this->CtrlAttrFlashDirect, "0");
        } else {
            Store(id, this->CtrlAttrImmediate, "1");
            Store(id, this->CtrlAttrFlashDirect, Bit(record[287], 1));
        }
    }

    // Whether the controller can flash the drive immediately.
    void FetchDriveImmediateSupport(const std::string& id, const std::string& identifier)
    {
        LogFetching(identifier);
        std::vector<unsigned char> record(3072, 0);
        if (Implementation::BMIC_IdentifyPhysicalDrive(id, record.data())) {
            Store(id, this->PhysicalDriveAttrImmediate, Bit(record[1223], 7));
        }
    }

    // The revision waiting in the drive's deferred update, or empty.
    void FetchDeferredFirmware(const std::string& id, const std::string& identifier)
    {
        LogFetching(identifier);
        std::string value;
        unsigned char block[156] = {};
        unsigned long long size = sizeof(block);
        if (Implementation::BMIC_SenseDeferredUpdateStatus(id, block, size) && size >= 92 &&
            std::memcmp(block, "rBlC", 4) != 0 && (block[8] & 0x03) != 0) {
            value.assign(reinterpret_cast<const char*>(block + 88), 4);
        }
        Store(id, this->PhysicalDriveAttrDeferredFirmware, std::move(value));
    }

    // SPC version, firmware revision and vendor from the standard INQUIRY
    // (firmware from IDENTIFY DEVICE for SATA drives not behind an array
    // controller, the whole revision of Identify Controller that the
    // implementation reads for NVMe drives, whose INQUIRY holds only four of
    // its characters, or from the implementation when nothing else gives one).
    void FetchInquiryAttributes(const std::string& id, const std::string& identifier)
    {
        LogFetching(identifier);
        const int kind = DeviceKindCode(id);
        if (kind != 4 && IsSata(id)) {
            FetchAtaFirmwareRevision(id);
        }
        if (IsNvme(id)) {
            Store(id, this->PhysicalDriveAttrFirmware,
                  TrimRight(Implementation::GetAttribute(id, this->PhysicalDriveAttrFirmware)));
        }
        unsigned char inquiry[95] = {};
        unsigned long long size = sizeof(inquiry);
        if (Implementation::SCSI_Inquiry(id, inquiry, size) && size >= sizeof(inquiry)) {
            Store(id, this->PhysicalDriveAttrSPCRev, ToString(static_cast<unsigned>(inquiry[2])));
            if (Cached(id, this->PhysicalDriveAttrFirmware).empty()) {
                Store(id, this->PhysicalDriveAttrFirmware, std::string(reinterpret_cast<const char*>(inquiry + 32), 4));
            }
            const std::string raw(reinterpret_cast<const char*>(inquiry + 8), 8);
            const std::string vendor = TrimRight(raw.substr(0, raw.find('\0')));
            // The operating system's NVMe translation answers "NVMe".
            if (vendor == "ZV" || vendor == "ZVQ" || vendor == "ATA" || ToUpper(vendor) == "NVME") {
                Store(id, this->PhysicalDriveAttrVendor, this->PhysicalDriveAttrVendorValueZV);
            } else {
                Store(id, this->PhysicalDriveAttrVendor, raw);
            }
        }
        if (Cached(id, this->PhysicalDriveAttrFirmware).empty()) {
            Store(id, this->PhysicalDriveAttrFirmware, Implementation::GetAttribute(id, this->PhysicalDriveAttrFirmware));
        }
    }

    // The firmware revision of IDENTIFY DEVICE words 23 to 26, blanks dropped.
    void FetchAtaFirmwareRevision(const std::string& id)
    {
        unsigned char identify[512] = {};
        unsigned long long size = sizeof(identify);
        std::string revision;
        if (Implementation::ATA_IdentifyDevice(id, identify, size) && ReplyHolds(size, 54)) {
            for (std::size_t word = 23; word <= 26; ++word) {
                std::swap(identify[2 * word], identify[2 * word + 1]);
            }
            for (std::size_t i = 46; i < 54; ++i) {
                if (identify[i] != ' ') {
                    revision += static_cast<char>(identify[i]);
                }
            }
        }
        Store(id, this->PhysicalDriveAttrFirmware, std::move(revision));
    }

    // Buffer size, NDU and download flags from the vendor page D0h.
    void FetchWriteBufferCapabilities(const std::string& id, const std::string& identifier)
    {
        LogFetching(identifier);
        const std::size_t kPageSize = 60;
        unsigned char page[kPageSize] = {};
        bool read = false;
        if (IsSas(id)) {
            unsigned long long size = kPageSize;
            read = Implementation::SCSI_InquiryVPD(id, 0xD0, page, size);
            if (read) {
                ZeroPast(page, kPageSize, size);
            }
        } else if (IsSata(id)) {
            unsigned char buffer[512] = {};
            unsigned long long size = sizeof(buffer);
            if (LogSupported(id, this->PhysicalDriveAttrSuppGPLLogQWMaskC0, 0xD0)) {
                read = Implementation::ATA_ReadLogExt(id, 0xD0, 0, buffer, size);
            } else {
                LogDropped("GPL", 0xD0, 0x00);
            }
            if (!read) {
                std::memset(buffer, 0, sizeof(buffer));
                size = sizeof(buffer);
                if (!LogSupported(id, this->PhysicalDriveAttrSuppSMARTLogQWMaskC0, 0xD0)) {
                    LogDropped("SMART", 0xD0, 0x00);
                    return;
                }
                read = Implementation::ATA_SMARTReadLog(id, 0xD0, 0, buffer, size);
            }
            if (read) {
                std::memcpy(page, buffer, static_cast<std::size_t>(std::min<unsigned long long>(size, kPageSize)));
            }
        } else {
            return;
        }
        if (!read || page[1] != 0xD0) {
            return;
        }
        const uint16_t length = static_cast<uint16_t>(((page[2] << 8) | page[3]) + 4);
        if (length < kPageSize) {
            std::memset(page + length, 0, kPageSize - length);
        }
        const unsigned long long kib = (static_cast<unsigned>(page[10]) << 8) | page[11];
        Store(id, this->PhysicalDriveAttrDevBufSize, ToString(kib * 1024));
        const bool ndu = (page[41] & 0x40) != 0;
        Store(id, this->PhysicalDriveAttrNDU, ndu ? "1" : "0");
        if (ndu) {
            page[53] |= 0x1F;
        }
        Store(id, this->PhysicalDriveAttrFastWrBufModes, ToString(static_cast<unsigned>(page[53] & 0x1F)));
        Store(id, this->PhysicalDriveAttrTFWDL, Bit(page[53], 7));
        Store(id, this->PhysicalDriveAttrFFWDL, Bit(page[53], 6));
    }

    // FFWDL and TFWDL from MODE SENSE(10) page 09h of SAS drives.
    void FetchModePageDownloadSupport(const std::string& id, const std::string& identifier)
    {
        if (!IsSas(id)) {
            return;
        }
        LogFetching(identifier);
        unsigned char data[24] = {};
        unsigned long long size = sizeof(data);
        if (Implementation::SCSI_ModeSense(id, 0x09, 0x00, data, size) && ReplyHolds(size, 23)) {
            Store(id, this->PhysicalDriveAttrFFWDL, Bit(data[22], 6));
            Store(id, this->PhysicalDriveAttrTFWDL, Bit(data[22], 7));
        }
    }

    // ACTIVATE_MICROCODE, POA_SUP and HRA_SUP from the Extended INQUIRY
    // Data VPD page of SAS and NVMe drives.
    void FetchActivationSupport(const std::string& id, const std::string& identifier)
    {
        if (!IsSas(id) && !IsNvme(id)) {
            return;
        }
        LogFetching(identifier);
        unsigned char page[64] = {};
        unsigned long long size = sizeof(page);
        if (Implementation::SCSI_InquiryVPD(id, 0x86, page, size) && ReplyHolds(size, 13)) {
            Store(id, this->PhysicalDriveAttrActivateUcode, ToString(static_cast<unsigned>(page[4] >> 6)));
            Store(id, this->PhysicalDriveAttrPOA_SUP, Bit(page[12], 7));
            Store(id, this->PhysicalDriveAttrHRA_SUP, Bit(page[12], 6));
        }
    }

    // The WRITE BUFFER mode flags, with defaults per interface.
    void FetchSupportedWriteBufferModes(const std::string& id, const std::string& identifier)
    {
        LogFetching(identifier);
        unsigned char flags = 0;
        if (IsSas(id)) {
            if (!Implementation::SCSI_ReportSupportedWriteBufferModes(id, flags) || flags == 0) {
                flags = 0x08;
            }
        } else if (IsSata(id)) {
            flags = ProbeAtaDownloadMicrocodeModes(id);
            if (flags == 0) {
                flags = 0x10;
            }
        } else {
            flags = 0x13;
        }
        Store(id, this->PhysicalDriveAttrSuppWrBufModes, ToString(static_cast<unsigned>(flags)));
    }

    // DOWNLOAD MICROCODE modes of a SATA drive: the capabilities of the
    // IDENTIFY DEVICE data log (page 03h of log 30h), else IDENTIFY DEVICE.
    unsigned char ProbeAtaDownloadMicrocodeModes(const std::string& id)
    {
        const std::size_t kSector = 512;
        const unsigned char kLog = 0x30;
        const unsigned char kPage = 0x03;
        unsigned char flags = 0;
        unsigned char page[kSector] = {};
        bool havePage = false;
        if (LogSupported(id, this->PhysicalDriveAttrSuppGPLLogQWMask00, kLog)) {
            unsigned long long size = sizeof(page);
            havePage = Implementation::ATA_ReadLogExt(id, kLog, kPage, page, size) && ReplyHolds(size, 24);
        } else {
            LogDropped("GPL", kLog, kPage);
        }
        if (!havePage) {
            std::memset(page, 0, sizeof(page));
            if (LogSupported(id, this->PhysicalDriveAttrSuppSMARTLogQWMask00, kLog)) {
                // SMART READ LOG returns pages 0 to 3; page 3 is the one used.
                std::vector<unsigned char> pages(kSector * (kPage + 1), 0);
                unsigned long long size = pages.size();
                if (Implementation::ATA_SMARTReadLog(id, kLog, kPage, pages.data(), size) &&
                    ReplyHolds(size, kSector * kPage + 24)) {
                    const std::size_t available =
                        static_cast<std::size_t>(std::min<unsigned long long>(size, pages.size())) - kSector * kPage;
                    std::memcpy(page, pages.data() + kSector * kPage, std::min(available, kSector));
                    havePage = true;
                }
            } else {
                LogDropped("SMART", kLog, kPage);
            }
        }
        if (havePage && (page[23] & 0x80) != 0) {
            if ((page[20] & 0x04) != 0) {
                flags |= 0x03;
            }
            if ((page[20] & 0x02) != 0) {
                flags |= 0x10;
            }
            if ((page[20] & 0x01) != 0) {
                flags |= 0x08;
            }
            return flags;
        }
        unsigned char identify[kSector] = {};
        unsigned long long size = sizeof(identify);
        if (Implementation::ATA_IdentifyDevice(id, identify, size) && ReplyHolds(size, 242)) {
            if ((identify[2 * 86] & 0x01) != 0) {
                flags |= 0x10;
            }
            if ((identify[2 * 120] & 0x10) != 0) {
                flags |= 0x08;
            }
        }
        return flags;
    }

    // Which logs the SMART log directory lists.
    void FetchSmartLogMasks(const std::string& id, const std::string& identifier)
    {
        LogFetching(identifier);
        unsigned char directory[512] = {};
        unsigned long long size = sizeof(directory);
        const bool read = Implementation::ATA_SMARTReadLog(id, 0x00, 0, directory, size);
        if (read) {
            ZeroPast(directory, sizeof(directory), size);
        }
        if (read && Word(directory, 0) <= 1) {
            directory[0] = 0xFF;  // log 00h itself counts as supported
            // Logs read only through the general-purpose set.
            for (std::size_t log : {3, 7, 8, 10, 16, 17, 18, 19, 25, 33, 34, 36, 37}) {
                directory[2 * log] = 0;
                directory[2 * log + 1] = 0;
            }
        } else {
            std::memset(directory, 0, sizeof(directory));
        }
        const std::string* targets[] = {&this->PhysicalDriveAttrSuppSMARTLogQWMask00,
                                        &this->PhysicalDriveAttrSuppSMARTLogQWMask40,
                                        &this->PhysicalDriveAttrSuppSMARTLogQWMask80,
                                        &this->PhysicalDriveAttrSuppSMARTLogQWMaskC0};
        for (std::size_t quarter = 0; quarter < 4; ++quarter) {
            unsigned long long mask = 0;
            for (std::size_t i = 0; i < 64; ++i) {
                if (directory[2 * (quarter * 64 + i)] != 0) {
                    mask |= 1ULL << i;
                }
            }
            Store(id, *targets[quarter], ToString(mask));
        }
    }

    // Which logs the general-purpose log directory lists.
    void FetchGplLogMasks(const std::string& id, const std::string& identifier)
    {
        LogFetching(identifier);
        unsigned char directory[512] = {};
        unsigned long long size = sizeof(directory);
        const bool read = Implementation::ATA_ReadLogExt(id, 0x00, 0, directory, size);
        if (read) {
            ZeroPast(directory, sizeof(directory), size);
        }
        if (read && Word(directory, 0) == 1) {
            // Logs read only through SMART READ LOG.
            for (std::size_t log : {1, 2, 6, 9}) {
                directory[2 * log] = 0;
                directory[2 * log + 1] = 0;
            }
        } else {
            std::memset(directory, 0, sizeof(directory));
        }
        const std::string* targets[] = {&this->PhysicalDriveAttrSuppGPLLogQWMask00,
                                        &this->PhysicalDriveAttrSuppGPLLogQWMask40,
                                        &this->PhysicalDriveAttrSuppGPLLogQWMask80,
                                        &this->PhysicalDriveAttrSuppGPLLogQWMaskC0};
        for (std::size_t quarter = 0; quarter < 4; ++quarter) {
            unsigned long long mask = 0;
            for (std::size_t i = 0; i < 64; ++i) {
                if (Word(directory, quarter * 64 + i) != 0) {
                    mask |= 1ULL << i;
                }
            }
            Store(id, *targets[quarter], ToString(mask));
        }
    }

    unsigned GetHits() const { return hits_; }
    unsigned GetMisses() const { return misses_; }

private:
    static StorageApiExtension*& InstancePointer()
    {
        static StorageApiExtension* instance = nullptr;
        return instance;
    }

    // The cached value, fetched first when it is missing or empty; the
    // caller holds the lock and copies the text before the cache changes.
    const std::string& Lookup(const std::string& id, const std::string& identifier)
    {
        if (identifier.empty()) {
            VELA_THROW_DETAIL(InvalidAttributeIdentiferException,
                              "Attribute uninitialized. " << "May have asked for: " << ListEmptyIdentifierNames());
        }
        // One look-up for a hit: the ids are long texts that share
        // their beginnings.
        const Key key(identifier);
        Entries& entries = EntriesOf(id);
        const std::string* found = cachingEnabled_ ? entries.find(key) : nullptr;
        if (found != nullptr && !found->empty()) {
            ++hits_;
            return *found;
        }
        ++misses_;
        if (identifier == this->AttrType) {
            FetchDeviceType(id);
        } else if (IsExternal(identifier)) {
            FetchExternalAttribute(id, identifier);
        } else {
            std::string value = Implementation::GetAttribute(id, identifier);
            entries[key] = std::move(value);
        }
        // The fetches add to the same entries (an insertion into the cache
        // moves no device's entries).
        return entries[key];
    }

    // The implementation's IsExternalAttribute, through its form that takes
    // no copy of the text where it has one.
    bool IsExternal(const std::string& identifier)
    {
        if constexpr (requires(const Implementation& implementation) {
                          implementation.IsExternalIdentifier(identifier);
                      }) {
            return Implementation::IsExternalIdentifier(identifier);
        } else {
            return Implementation::IsExternalAttribute(identifier);
        }
    }

    // The device's kind code (GetDeviceKindCode) by its cached type.
    int DeviceKindCode(const std::string& id)
    {
        int kind = 0;
        VELA_SYNCHRONIZED(this)
        {
            kind = GetDeviceKindCode(Lookup(id, this->AttrType));
        }
        return kind;
    }

    // The type through the implementation; host bus adapters refined by
    // their adapter type.
    void FetchDeviceType(const std::string& id)
    {
        std::string type = Implementation::GetAttribute(id, this->AttrType);
        const bool hostBusAdapter = type == this->HbaAttrNameType;
        Store(id, this->AttrType, std::move(type));
        if (hostBusAdapter) {
            const std::string adapter = StorageApiExtension::GetAttribute(id, this->HbaAttrAdapterType);
            if (adapter == this->HbaAttrAdapterTypeValueCsmi) {
                type = this->HbaAttrAdapterTypeValueCsmi;
            } else if (adapter == this->HbaAttrAdapterTypeValueNVMe) {
                type = this->HbaAttrAdapterTypeValueNVMe;
            } else {
                type = this->HbaAttrAdapterTypeValueGeneric;
            }
            Store(id, this->AttrType, std::move(type));
        }
    }

    void Store(const std::string& id, const std::string& identifier, std::string value)
    {
        EntriesOf(id)[Key(identifier)] = std::move(value);
    }

    const std::string& Cached(const std::string& id, const std::string& identifier)
    {
        return EntriesOf(id)[Key(identifier)];
    }

    // An attribute name and its hash, worked out once per look-up.
    struct Key {
        explicit Key(std::string_view text) : hash(std::hash<std::string_view>()(text)), name(text) {}
        std::size_t hash;
        std::string_view name;
    };

    // The held names are hashed as the keys are, and found by a key.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
        std::size_t operator()(const Key& key) const { return key.hash; }
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view left, std::string_view right) const { return left == right; }
        bool operator()(const Key& left, std::string_view right) const { return left.name == right; }
        bool operator()(std::string_view left, const Key& right) const { return left == right.name; }
    };

    // The held copy of an attribute name. The names are the identifier
    // texts, the same for every object: held once per process and never
    // emptied.
    static std::string_view Name(const Key& key)
    {
        static std::mutex lock;
        static std::unordered_set<std::string, NameHash, NameEqual> names;
        const std::lock_guard<std::mutex> guard(lock);
        auto held = names.find(key);
        if (held == names.end()) {
            held = names.emplace(key.name).first;
        }
        return *held;
    }

    static bool IsEmptyOrZero(const std::string& value) { return value.empty() || value == "0"; }
    static const char* Bit(unsigned char byte, int bit) { return ((byte >> bit) & 1) != 0 ? "1" : "0"; }
    static unsigned Word(const unsigned char* data, std::size_t index)
    {
        return static_cast<unsigned>(data[2 * index]) | (static_cast<unsigned>(data[2 * index + 1]) << 8);
    }
    // A reply is decoded only when it holds the bytes read from it.
    static bool ReplyHolds(unsigned long long returned, unsigned long long needed) { return returned >= needed; }
    // Bytes the device did not return read as zero.
    static void ZeroPast(unsigned char* data, std::size_t capacity, unsigned long long returned)
    {
        if (returned < capacity) {
            std::memset(data + returned, 0, capacity - static_cast<std::size_t>(returned));
        }
    }

    // Whether the drive's interface value is one of the two, compared in
    // the cache.
    bool InterfaceIs(const std::string& id, const std::string& value, const std::string& other)
    {
        bool is = false;
        VELA_SYNCHRONIZED(this)
        {
            const std::string& interface = Lookup(id, this->PhysicalDriveAttrInterface);
            is = interface == value || interface == other;
        }
        return is;
    }
    bool IsSas(const std::string& id)
    {
        return InterfaceIs(id, this->PhysicalDriveAttrInterfaceValueSAS, this->PhysicalDriveAttrInterfaceValueSSSAS);
    }
    bool IsSata(const std::string& id)
    {
        return InterfaceIs(id, this->PhysicalDriveAttrInterfaceValueSATA, this->PhysicalDriveAttrInterfaceValueSSSATA);
    }
    bool IsNvme(const std::string& id)
    {
        return InterfaceIs(id, this->PhysicalDriveAttrInterfaceValueNVME, this->PhysicalDriveAttrInterfaceValueSSNVME);
    }

    // Whether a log directory mask (base 00h, 40h, 80h or C0h) lists the log.
    bool LogSupported(const std::string& id, const std::string& maskIdentifier, unsigned log)
    {
        return ((GetAttributeAsUInt64(id, maskIdentifier) >> (log % 64)) & 1) != 0;
    }

    static void LogFetching(const std::string& identifier)
    {
        if (PrintInterface* sink = VelaComponent::GetEngineeringLogSink()) {
            sink->Printf("\nFetching external attribute %s\n", identifier.c_str());
        }
    }
    static void LogDropped(const char* logSet, unsigned log, unsigned page)
    {
        if (PrintInterface* sink = VelaComponent::GetEngineeringLogSink()) {
            sink->Printf("\nRequest for unsupported %s log %02X/%02X dropped\n", logSet, log, page);
        }
    }

    unsigned hits_;
    unsigned misses_;
    bool cachingEnabled_;
    // A device's entries, each naming its attribute by a view of the text
    // Name holds. A device has a few dozen at most, so they sit side by side
    // in one block, ordered by the hash of the name: a search compares
    // numbers, and the long names (which share their beginnings) only where
    // the hash matches. Nothing reads them in order. An insertion moves the
    // texts after it (a reference handed out is used before the next
    // insertion).
    class Entries {
    public:
        struct Entry {
            std::size_t hash;
            std::string_view name;
            std::string value;
        };
        using const_iterator = typename std::vector<Entry>::const_iterator;

        const_iterator begin() const { return entries_.begin(); }
        const_iterator end() const { return entries_.end(); }
        std::size_t size() const { return entries_.size(); }
        void clear() { entries_.clear(); }
        // The value of the name; null when it has no entry.
        const std::string* find(const Key& key) const
        {
            const auto at = Find(entries_, key);
            return at != entries_.end() && at->hash == key.hash ? &at->value : nullptr;
        }
        // The value of the name, added empty when it is missing.
        std::string& operator[](const Key& key)
        {
            if (entries_.capacity() == 0) {
                entries_.reserve(kFirstBlock);
            }
            auto at = Find(entries_, key);
            if (at == entries_.end() || at->hash != key.hash) {
                at = entries_.insert(at, Entry{key.hash, Name(key), std::string()});
            }
            return at->value;
        }

    private:
        static constexpr std::size_t kFirstBlock = 32;
        // The entry of the name, else the place where it belongs (where an
        // entry of another hash, or the end, is).
        template <typename Vector>
        static auto Find(Vector& entries, const Key& key)
        {
            auto at = std::lower_bound(entries.begin(), entries.end(), key.hash,
                                       [](const Entry& entry, std::size_t hash) { return entry.hash < hash; });
            while (at != entries.end() && at->hash == key.hash && at->name != key.name) {
                ++at;
            }
            return at;
        }
        std::vector<Entry> entries_;
    };
    std::unordered_map<std::string, Entries> cache_;
    // The device whose entries were asked for last, and its entries: the
    // reads come a device at a time, and an id compared is cheaper than one
    // hashed and searched for. Both point into cache_ (whose insertions move
    // no entry); null once it is emptied.
    const std::string* lastId_ = nullptr;
    Entries* lastEntries_ = nullptr;

    // The device's entries, added empty when it has none.
    Entries& EntriesOf(const std::string& id)
    {
        if (lastEntries_ == nullptr || *lastId_ != id) {
            const auto at = cache_.try_emplace(id).first;
            lastId_ = &at->first;
            lastEntries_ = &at->second;
        }
        return *lastEntries_;
    }

    void ClearCache()
    {
        lastId_ = nullptr;
        lastEntries_ = nullptr;
        cache_.clear();
    }
};

} // namespace hal
