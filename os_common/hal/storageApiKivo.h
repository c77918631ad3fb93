// The hardware interface on the storage library.
//
// Starts the library and enables the operations the component needs,
// translates the identifiers into the library's attribute names and values,
// maps library devices to hal ids (a device's ATTR_NAME_UNIQUE_ID text; the
// empty id is the library root) and carries the component's commands into
// library operations. Always used wrapped by the attribute cache
// (StorageApiExtension<StorageApiKivo>), created once per process.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/hal/storageApiInterface.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceSubscriber.h"
#include "storage_library/sysmod/requestRecords.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

class BmicCommand;
class ScsiCommand;
class SCSIStatus;
namespace Core {
class AttributeValue;
class OperationReturn;
} // namespace Core

namespace hal {

class AtaRequest;
class CDBInterface;
class ScsiCommandBase;
class SCSIRequestSupport;

class StorageApiKivo : public StorageApiInterface {
public:
    VELA_EXCEPTION_CLASS(FailedInitializeLibraryException, RuntimeExceptionBase,
                         "Failed to initialize the KivoAPI library");

    // One row of the translation table.
    struct TranslationRow {
        std::string StorageApiInterface::*member;
        const char* identifier;
        const char* libraryText;
        const char* libraryClass;  // "" for the literal row
        bool isValue;              // the member takes the library text
        bool checkText;            // the library text must not be empty
    };
    static const TranslationRow* TranslationTable();
    static constexpr std::size_t kTranslationRowCount = 166;
    // One (device type, operation) pair the adapter enables in the library.
    struct AllowedOperation {
        const char* deviceType;
        const char* operation;
    };
    static const AllowedOperation* AllowList();
    static constexpr std::size_t kAllowListSize = 37;

    StorageApiKivo();
    ~StorageApiKivo() override;

    void RefreshDeviceTree() override;
    void RefreshDevice(const std::string& id) override;
    void ReenumerateDeviceTree() override;
    void ReenumerateDevice(const std::string& id) override;
    bool IsExternalAttribute(std::string identifier) override;
    bool IsLibraryAttribute(std::string identifier) override;
    // IsExternalAttribute without taking a copy of the text.
    bool IsExternalIdentifier(const std::string& identifier) const;
    bool DeviceExists(const std::string& id) override;
    void BeginCommandPass() override;
    void BeginInventoryPass() override;
    bool MarkFlashCommands(bool flash) override;
    bool IsNotAnswering(const std::string& id) override;
    unsigned UnreadParts(const std::string& id) override;
    long ListedCount(const std::string& id, unsigned part) override;
    bool OffersBackgroundActivityPause(const std::string& id) override;
    std::string GetAttribute(const std::string& id, const std::string& identifier) override;
    void GetChildIds(const std::string& id, const std::string& type, std::set<std::string>& ids) override;
    std::set<std::string> GetChildIds(const std::string& id, const std::string& type) override;
    void GetAssociatedIds(const std::string& id, std::set<std::string>& ids) override;
    std::set<std::string> GetAssociatedIds(const std::string& id) override;

    // Command slots (storageApiKivoScsiAta.cpp, storageApiKivoBmic.cpp,
    // storageApiKivoFlash.cpp).
    bool SCSI_Inquiry(const std::string& id, unsigned char* buffer, unsigned long long& size) override;
    bool SCSI_ModeSense(const std::string& id, unsigned char page, unsigned char subpage, unsigned char* buffer,
                        unsigned long long& size) override;
    bool SCSI_InquiryVPD(const std::string& id, unsigned char page, unsigned char* buffer,
                         unsigned long long& size) override;
    bool SCSI_ReportSupportedWriteBufferModes(const std::string& id, unsigned char& flags) override;
    bool BMIC_IdentifyController(const std::string& id, unsigned char* buffer) override;
    bool BMIC_IdentifyPhysicalDrive(const std::string& id, unsigned char* buffer) override;
    bool BMIC_WriteDeferredUpdate(const std::string& id, const unsigned char* image, unsigned long long size,
                                  HeartbeatInterface& heartbeat) override;
    bool BMIC_ReadDeferredUpdate(const std::string& id, unsigned char** buffer, unsigned long long& size) override;
    bool BMIC_SetDeferredUpdateStatus(const std::string& id, unsigned int status) override;
    bool BMIC_SenseDeferredUpdateStatus(const std::string& id, unsigned char* buffer,
                                        unsigned long long& size) override;
    using StorageApiInterface::SCSI_WriteBuffer;
    bool SCSI_WriteBuffer(const std::string& id, const unsigned char* data, unsigned long long size,
                          unsigned char mode, unsigned char modeSpecific, bool immediate,
                          HeartbeatInterface& heartbeat) override;
    bool SCSI_ReadBuffer(const std::string& id, unsigned char mode, unsigned char* buffer,
                         unsigned long long& size) override;
    bool BMIC_PauseBackgroundActivity(const std::string& id) override;
    bool BMIC_ResumeBackgroundActivity(const std::string& id) override;
    bool PauseBackgroundActivityAndHotplugEvents(const std::string& id) override;
    bool ResumeBackgroundActivityAndHotplugEvents(const std::string& id) override;
    bool ATA_IdentifyDevice(const std::string& id, unsigned char* buffer, unsigned long long& size) override;
    bool ATA_ReadLogExt(const std::string& id, unsigned char logAddress, unsigned short page, unsigned char* buffer,
                        unsigned long long& size) override;
    bool ATA_SMARTReadLog(const std::string& id, unsigned char logAddress, unsigned char lastPage,
                          unsigned char* buffer, unsigned long long& size) override;
    bool ATA_DownloadMicrocode(const std::string& id, const unsigned char* data, unsigned long long size,
                               unsigned char mode, bool immediate, HeartbeatInterface& heartbeat) override;
    bool ATA_DeviceReset(const std::string& id) override;
    bool FlashController(const std::string& id, const unsigned char* image, unsigned long long size) override;
    bool ReadBootStrap(const std::string& id, unsigned char* buffer, unsigned long long size) override;
    bool WriteBootStrap(const std::string& id, const unsigned char* data, unsigned long long size,
                        unsigned long long offset) override;
    bool FlashSEP(const std::string& id, const unsigned char* image, unsigned long long size) override;
    // storageApiKivoNvme.cpp.
    bool NVME_GetFirmwareSlotLog(const std::string& id, unsigned char* buffer, unsigned long long& size) override;

    // The library name for an identifier text or a library text; the text
    // itself when it has no translation. Takes no lock.
    std::string TranslateAttributeName(const std::string& text) const;
    // The same without a copy: the table's text, or the argument itself
    // (which must outlive the reference).
    const std::string& TranslatedName(const std::string& text) const;
    // The device's attribute value, trimmed; "" when it has none.
    static std::string GetLibraryAttributeText(Core::DevicePtr device, const std::string& name);
    // The library's name of the unique id attribute.
    static const std::string& UniqueIdName();

    // Look-ups; none takes the interface lock.
    Core::DevicePtr FindLibraryDevice(const std::string& id);
    // The device or its nearest ancestor whose type text is the value.
    Core::DevicePtr FindAncestorOfType(const std::string& id, const std::string& type);
    // The nearest array controller, else the nearest HBA; logs when none.
    Core::DevicePtr FindControllerParent(const std::string& id);

    // A direct SCSI request as the command slots build it on their stack:
    // the binding, its record and the sense buffer the record points to.
    struct DirectScsiRequest {
        SCSIRequestSupport& support;
        Interface::SysMod::Command::SCSIRequest record;
        unsigned char sense[32];
    };

    // The library's operation and argument names the senders pass, as
    // texts made once.
    struct LibraryTexts {
        std::string readScsiCommand;
        std::string writeScsiCommand;
        std::string sendAtaCommand;
        std::string readBmicCommand;
        std::string writeBmicCommand;
        std::string scsiCommand;
        std::string scsiRequest;
        std::string ataRequest;
        std::string bmicCommand;
    };
    static const LibraryTexts& Texts();

    // Library requests. Every sender runs under the caller's hold of the
    // interface lock and answers true when the command succeeded.
    // Route 0 or 1: library command objects; route 2: direct requests with
    // the protocol (7, 8, 9 or 17).
    int GetRequestRoute(const std::string& id, int& protocol);
    bool SendScsiRequest(Core::DevicePtr device, DirectScsiRequest& request, const std::string& name, int protocol,
                         bool* dataRequest);
    bool SendAtaRequest(Core::DevicePtr device, AtaRequest& request, const std::string& name, bool* dataRequest);
    bool SendScsiCommand(Core::DevicePtr device, ScsiCommand* command, const std::string& operationName,
                         const std::string& name, const unsigned char* cdb, uint32_t cdbLength);
    bool SendScsiReadCommand(Core::DevicePtr device, ScsiCommandBase* command, const std::string& name);
    bool SendScsiWriteCommand(Core::DevicePtr device, ScsiCommandBase* command, const std::string& name);
    bool PerformBmicCommand(Core::DevicePtr device, BmicCommand* command, const std::string& operationName,
                            const std::string& name);
    bool SendBmicCommand(Core::DevicePtr device, BmicCommand* command, const std::string& name);
    bool SendBmicReadCommand(Core::DevicePtr device, BmicCommand* command, const std::string& name);
    static bool CheckScsiRequestStatus(bool succeeded, const Interface::SysMod::Command::SCSIRequest& record);
    static bool CheckAtaRequestStatus(const Interface::SysMod::Command::ATARequest& record, bool* dataRequest);

    // Engineering-log dumps (nothing when the log is not published).
    static void DumpOperationReturn(const Core::OperationReturn& result, const std::string& name, int* level);
    static void DumpBytes(const std::string& label, const unsigned char* bytes, uint32_t length);
    static void DumpSenseData(const unsigned char* bytes, uint32_t length);
    static void DumpPreviousTaskFile(const AtaRequest& request);
    static void DumpCurrentTaskFile(const AtaRequest& request);
    static void DumpTaskFiles(const AtaRequest& request);

protected:
    // Each takes the interface lock around the library call only.
    void RefreshLibraryDevice(Core::DevicePtr device);
    void ReenumerateLibraryDevice(Core::DevicePtr device);
    // Resets the top-level generic HBAs that report no subsystem id.
    void ResetUnidentifiedGenericHbas(Core::DevicePtr root);

private:
    static void LogEngineering(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void LogBoth(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The device's unique id in place (LibraryAttributeView).
    static std::string_view UniqueIdOf(const Core::DevicePtr& device, std::string& spare);
    // Logs a request (of the kind "" or "direct ") about to go to a device;
    // false, and logged, when the device has no such operation.
    static bool AnnounceRequest(const Core::DevicePtr& device, const char* kind, const std::string& name,
                                const std::string& operation);
    // GetLibraryAttributeText's text in place (spare holds a value the
    // library renders); valid until the attribute changes.
    static std::string_view LibraryAttributeView(const Core::DevicePtr& device, const std::string& name,
                                                 std::string& spare);
    static void DumpTaskFile(const char* label, const Interface::SysMod::Command::ATATaskFile& taskFile);
    static bool CheckCommandStatus(bool succeeded, const SCSIStatus& status);
    static void DumpCommandResult(const std::string& name, bool succeeded, const SCSIStatus& status);
    static bool PerformWithArgument(Core::DevicePtr device, const std::string& operationName,
                                    const std::string& argumentName, const Core::AttributeValue& value);
    // Steps the SCSI and ATA command slots share: one data-in command on the
    // device's route, its reply dumped on success; the buffer checks of the
    // ATA block transfers, each failure logged.
    bool SendDataIn(const std::string& id, CDBInterface& builder, unsigned char* buffer, uint64_t size,
                    const std::string& name);
    bool ReadAtaLog(const std::string& id, CDBInterface& builder, unsigned char* buffer, unsigned long long& size,
                    const std::string& name);
    static bool CheckBlockBuffer(const unsigned char* buffer, unsigned long long size, const char* operation,
                                 bool withThreadId);
    // The nearest controller of a drive and the drive's device number text;
    // false when the drive, its controller or the number is missing.
    bool FindDriveRoute(const std::string& id, Core::DevicePtr& controller, std::string& number);
    bool SetBackgroundActivityAndHotplugEvents(const std::string& id, bool pause);
    // Sends the command to the device the id names with OPERATION_WRITE_BMIC_COMMAND.
    bool SendToDevice(const std::string& id, BmicCommand& command, const std::string& name);
    void ApplyTranslationTable();
    void InitializeLibrary();
    void CollectChildIds(const std::string& id, const std::string& type, std::set<std::string>& ids);
    void CollectAssociatedIds(const std::string& id, std::set<std::string>& ids);

    Core::DevicePtr root_;
    // Shared by every adapter: the table never changes (ApplyTranslationTable).
    // Only looked up: hashed, as its keys are long and share their beginnings.
    const std::unordered_map<std::string, std::string>* translation_ = nullptr;
};

} // namespace hal
