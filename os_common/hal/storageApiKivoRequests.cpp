// How the adapter hands commands to the storage library: the route a
// device's commands take, the senders that perform the pass-through
// operations, and the engineering-log dumps of what was sent.
#include "os_common/hal/storageApiKivo.h"

#include "os_common/hal/command/ataRequest.h"
#include "os_common/hal/command/cdbInterface.h"
#include "os_common/hal/command/scsiRequestSupport.h"
#include "os_common/installer/engineeringLogSink.h"
#include "os_common/installer/libraryContext.h"
#include "os_common/logging/printInterface.h"
#include "platform/windows.h"
#include "storage_library/commands/bmicCommand.h"
#include "storage_library/commands/scsiCommand.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/attributeValue.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/operationReturn.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace hal {

namespace {

// Turns adapter commands into storage-library operations and logs them. Each sender announces the
// request with the device's unique id, checks that the device offers the named operation, and
// dumps the CDB or task files. It then performs the operation with the command or request record
// as its one argument, judges the outcome from the returned statuses and sense bytes, and logs it.
// A '*' after the outcome marks a verdict that differs from the library's own success.
// GetRequestRoute picks a route and protocol number from the controller parent's adapter type, and
// SendScsiRequest diverts protocol 17 to the ATA sender.
constexpr unsigned char kAtaPassThrough16 = 0x85;

// The longest engineering-log line; longer ones are cut.
constexpr std::size_t kLineSize = 1024;

// The result is cut to 1023 characters; the caller still owns arguments and must call va_end
// afterwards.
std::string Format(const char* format, va_list arguments)
{
    char line[kLineSize];
    std::vsnprintf(line, sizeof(line), format, arguments);
    return line;
}

unsigned long ThreadId()
{
    return static_cast<unsigned long>(GetCurrentThreadId());
}

// The descriptor-format sense of an ATA command that completed cleanly.
bool IsCleanAtaStatusDescriptor(const unsigned char* sense, uint32_t length, bool requireNoError)
{
    // Needs at least 22 bytes, byte 8 equal to 0x09, and bytes 7 and 9 at least 0x0E and 0x0C.
    // With requireNoError, byte 11 must be wholly zero; otherwise only its bit 2 must be clear.
    // Bit 0 of byte 21 must be clear in both cases.
    if (length < 22 || sense[7] < 0x0E || sense[8] != 0x09 || sense[9] < 0x0C) {
        return false;
    }
    const bool errorClear = requireNoError ? sense[11] == 0 : (sense[11] & 0x04) == 0;
    return errorClear && (sense[21] & 0x01) == 0;
}

const char* Outcome(bool verdict)
{
    return verdict ? "succeeded" : "failed";
}

// A space when the library's success and the judged verdict agree, and '*' when they differ, as
// when the operation succeeded but a status byte is nonzero.
char Agreement(bool operationSucceeded, bool verdict)
{
    return operationSucceeded == verdict ? ' ' : '*';
}

// A text's length as the precision of a "%.*s" conversion.
int Length(std::string_view text)
{
    // Clamped to kLineSize before the int cast; a longer text would be cut by the log line anyway.
    return static_cast<int>(std::min<std::size_t>(text.size(), kLineSize));
}

} // namespace

// Does nothing without an engineering sink; lines longer than 1023 characters are cut.
void StorageApiKivo::LogEngineering(const char* format, ...)
{
    PrintInterface* log = VelaComponent::GetEngineeringLogSink();
    if (log == nullptr) {
        return;
    }
    // Formatted in place and printed as it is: a line per command.
    char line[kLineSize] = {};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    log->Print(line);
}

// Writes the same formatted line to the engineering sink and to the setup log stream, each only if
// present.
void StorageApiKivo::LogBoth(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = Format(format, arguments);
    va_end(arguments);
    if (PrintInterface* log = VelaComponent::GetEngineeringLogSink()) {
        log->Print(text);
    }
    if (PrintInterface* setup = VelaComponent::LibraryContext::GetSetupLogStream()) {
        setup->Print(text);
    }
}

// Built once on first use and shared; holds the library operation and attribute names that the
// senders pass to the device.
const StorageApiKivo::LibraryTexts& StorageApiKivo::Texts()
{
    static const LibraryTexts texts{OPERATION_READ_SCSI_COMMAND, OPERATION_WRITE_SCSI_COMMAND,
                                    OPERATION_SEND_ATA_COMMAND,  OPERATION_READ_BMIC_COMMAND,
                                    OPERATION_WRITE_BMIC_COMMAND, ATTR_NAME_SCSI_COMMAND,
                                    ATTR_NAME_SCSI_REQUEST,      ATTR_NAME_ATA_REQUEST,
                                    ATTR_NAME_BMIC_COMMAND};
    return texts;
}

std::string_view StorageApiKivo::UniqueIdOf(const Core::DevicePtr& device, std::string& spare)
{
    return LibraryAttributeView(device, UniqueIdName(), spare);
}

// The send line is logged before the support check, so an unsupported operation shows a send line
// followed by the refusal. Returns whether the device offers the operation.
bool StorageApiKivo::AnnounceRequest(const Core::DevicePtr& device, const char* kind, const std::string& name,
                                     const std::string& operation)
{
    std::string spare;
    const std::string_view deviceId = UniqueIdOf(device, spare);
    LogEngineering("\n%lu: Sending %s%s request to device %.*s\n", ThreadId(), kind, name.c_str(), Length(deviceId),
                   deviceId.data());
    if (!device->HasOperation(operation)) {
        LogEngineering("Device %.*s does not support %s\n", Length(deviceId), deviceId.data(), operation.c_str());
        return false;
    }
    return true;
}

// Returns 0 with protocol 0 when there is no controller parent or when its adapter type matches
// none of the four values. Returns 1 for the array adapter type and 2 for the other three. For the
// generic type, protocol is 17 only when the drive itself offers the send-ATA operation, and 7
// otherwise.
int StorageApiKivo::GetRequestRoute(const std::string& id, int& protocol)
{
    protocol = 0;
    Core::DevicePtr parent = FindControllerParent(id);
    if (!parent) {
        return 0;
    }
    std::string spare;
    const std::string_view adapterType = LibraryAttributeView(parent, TranslatedName(HbaAttrAdapterType), spare);
    if (adapterType == HbaAttrAdapterTypeValueVelaArray) {
        protocol = 10;
        return 1;
    }
    if (adapterType == HbaAttrAdapterTypeValueGeneric) {
        Core::DevicePtr device = FindLibraryDevice(id);
        protocol = device && device->HasOperation(Texts().sendAtaCommand) ? 17 : 7;
        return 2;
    }
    if (adapterType == HbaAttrAdapterTypeValueCsmi) {
        protocol = 8;
        return 2;
    }
    if (adapterType == HbaAttrAdapterTypeValueNVMe) {
        protocol = 9;
        return 2;
    }
    return 0;
}

// False when the device lacks the operation; otherwise returns the library's own success, with no
// status bytes examined.
bool StorageApiKivo::PerformWithArgument(Core::DevicePtr device, const std::string& operationName,
                                         const std::string& argumentName, const Core::AttributeValue& value)
{
    Common::shared_ptr<Core::DeviceOperation> operation = device->GetOperation(operationName);
    if (!operation) {
        return false;
    }
    operation->addArgument(Core::DeviceOperation::Argument(Core::DeviceOperation::ACTION_SET,
                                                           Core::AttributePair(argumentName, value)));
    return device->Perform(operation).isSuccess();
}

bool StorageApiKivo::SendScsiRequest(Core::DevicePtr device, DirectScsiRequest& request, const std::string& name,
                                     int protocol, bool* dataRequest)
{
    Interface::SysMod::Command::SCSIRequest& record = request.record;
    // Protocol 17 needs a CDB of at least 16 bytes that starts with kAtaPassThrough16; anything
    // else fails without sending.
    if (protocol == 17) {
        if (record.cdb == nullptr || record.cdbLength < 16 || record.cdb[0] != kAtaPassThrough16) {
            return false;
        }
        AtaRequest ata(record.cdb, record.dataBuffer, record.dataLength);
        return SendAtaRequest(device, ata, name, dataRequest);
    }
    if (!AnnounceRequest(device, "", name, Texts().writeScsiCommand)) {
        return false;
    }
    DumpBytes("CDB", record.cdb, record.cdbLength);
    // The record is passed by address, and the check below reads its status and sense fields after
    // the operation.
    const bool succeeded =
        PerformWithArgument(device, Texts().writeScsiCommand, Texts().scsiRequest, Core::AttributeValue(&record));
    const bool verdict = CheckScsiRequestStatus(succeeded, record);
    LogEngineering("%lu: %s request %s %c\n", ThreadId(), name.c_str(), Outcome(verdict),
                   Agreement(succeeded, verdict));
    if (!verdict) {
        LogEngineering("    i32LowLevelStatus ... 0x%08X\n    wCommandStatus ...... 0x%08X\n"
                       "    bScsiStatus ......... 0x%08X\n",
                       record.lowLevelStatus, static_cast<unsigned>(record.commandStatus),
                       static_cast<unsigned>(record.scsiStatus));
        DumpSenseData(record.senseBuffer, record.senseLength);
    }
    return verdict;
}

bool StorageApiKivo::CheckScsiRequestStatus(bool succeeded, const Interface::SysMod::Command::SCSIRequest& record)
{
    // Fails on any nonzero status. Passes with no sense or with a zero first sense byte. Otherwise
    // it passes only for a first byte of 0x72 that meets the descriptor check with the looser
    // error test; for example, sense starting with 0x70 fails even when all statuses are zero.
    if (!succeeded || record.lowLevelStatus != 0 || record.commandStatus != 0 || record.scsiStatus != 0) {
        return false;
    }
    if (record.senseBuffer == nullptr || record.senseLength == 0 || record.senseBuffer[0] == 0) {
        return true;
    }
    return record.senseBuffer[0] == 0x72 &&
           IsCleanAtaStatusDescriptor(record.senseBuffer, record.senseLength, false);
}

bool StorageApiKivo::SendAtaRequest(Core::DevicePtr device, AtaRequest& request, const std::string& name,
                                    bool* dataRequest)
{
    Interface::SysMod::Command::ATARequest& record = request.GetRequest();
    if (!AnnounceRequest(device, "direct ", name, Texts().sendAtaCommand)) {
        return false;
    }
    // An empty output buffer stops the send here, after the announce line is logged.
    if (record.outputLength == 0) {
        LogEngineering("NULL ATARequest structure, cannot issue request\n");
        return false;
    }
    DumpTaskFiles(request);
    const bool succeeded =
        PerformWithArgument(device, Texts().sendAtaCommand, Texts().ataRequest, Core::AttributeValue(&record));
    // An operation that failed before sending leaves the record untouched;
    // that is a failure, not a clean completion.
    const bool verdict = succeeded && CheckAtaRequestStatus(record, dataRequest);
    LogEngineering("%lu: %s command %s %c\n", ThreadId(), name.c_str(), Outcome(verdict),
                   Agreement(succeeded, verdict));
    if (!verdict) {
        // Only the nonzero status fields are logged, unlike the SCSI path, which always logs all
        // three.
        if (record.lowLevelStatus != 0) {
            LogEngineering("    i32LowLevelStatus ... 0x%08X\n", record.lowLevelStatus);
        }
        if (record.reserved2 != 0) {
            LogEngineering("    wCommandStatus ......     0x%04X\n", static_cast<unsigned>(record.reserved2));
        }
        if (record.scsiStatus != 0) {
            LogEngineering("    bScsiStatus .........       0x%02X\n", static_cast<unsigned>(record.scsiStatus));
        }
        DumpSenseData(record.outputBuffer, record.outputLength);
    }
    return verdict;
}

// No output bytes count as clean. dataRequest is cleared first and set only by the default branch.
// First byte 0x70/0x71 fails when bit 0 of byte 4 is set. 0x72/0x73 fails the strict descriptor
// test when longer than 21 bytes. Any other first byte, with more than 6 bytes, fails unless it is
// zero and byte 6 has bits 0 and 3 clear; bit 3 is reported through dataRequest. Passing cases
// still need lowLevelStatus and reserved2 zero.
bool StorageApiKivo::CheckAtaRequestStatus(const Interface::SysMod::Command::ATARequest& record, bool* dataRequest)
{
    const unsigned char* status = record.outputBuffer;
    const uint32_t length = record.outputLength;
    if (status == nullptr || length == 0) {
        return true;
    }
    if (dataRequest != nullptr) {
        *dataRequest = false;
    }
    switch (status[0]) {
    case 0x70:
    case 0x71:
        if (length > 4 && (status[4] & 0x01) != 0) {
            return false;
        }
        break;
    case 0x72:
    case 0x73:
        if (length > 21 && !IsCleanAtaStatusDescriptor(status, length, true)) {
            return false;
        }
        break;
    default:
        if (length > 6) {
            if (dataRequest != nullptr) {
                *dataRequest = (status[6] & 0x08) != 0;
            }
            if (status[0] != 0 || (status[6] & 0x09) != 0) {
                return false;
            }
        }
        break;
    }
    return record.lowLevelStatus == 0 && record.reserved2 == 0;
}

bool StorageApiKivo::CheckCommandStatus(bool succeeded, const SCSIStatus& status)
{
    // A command status of 2 is accepted like 0; a failed operation or any nonzero low-level or
    // SCSI status fails.
    return succeeded && status.getLowLevelStatus() == 0 && status.getScsiStatus() == 0 &&
           (status.getCommandStatus() == 0 || status.getCommandStatus() == 2);
}

// Recomputes the verdict that the senders return, so the logged outcome matches their result.
void StorageApiKivo::DumpCommandResult(const std::string& name, bool succeeded, const SCSIStatus& status)
{
    const bool verdict = CheckCommandStatus(succeeded, status);
    LogEngineering("%lu: %s command %s %c\n", ThreadId(), name.c_str(), Outcome(verdict),
                   Agreement(succeeded, verdict));
    if (!verdict) {
        LogEngineering("    i32LowLevelStatus ... 0x%08X\n    wCommandStatus ...... 0x%08X\n"
                       "    bScsiStatus ......... 0x%08X\n    bSenseKey ........... 0x%08X\n"
                       "    bASC ................ 0x%08X\n    bASCQ ............... 0x%08X\n",
                       status.getLowLevelStatus(), static_cast<unsigned>(status.getCommandStatus()),
                       status.getScsiStatus(), static_cast<unsigned>(status.senseKey()),
                       static_cast<unsigned>(status.asc()), static_cast<unsigned>(status.ascq()));
    }
}

// command serves twice: as the library argument and, after the operation, as the SCSIStatus whose
// fields are logged and decide the result.
bool StorageApiKivo::SendScsiCommand(Core::DevicePtr device, ScsiCommand* command, const std::string& operationName,
                                     const std::string& name, const unsigned char* cdb, uint32_t cdbLength)
{
    std::string spare;
    const std::string_view deviceId = UniqueIdOf(device, spare);
    LogEngineering("\n%lu: Sending %s command to device %.*s\n", ThreadId(), name.c_str(), Length(deviceId),
                   deviceId.data());
    if (!device->HasOperation(operationName)) {
        LogEngineering("Device %.*s does not support %s\n", Length(deviceId), deviceId.data(),
                       operationName.c_str());
        return false;
    }
    // A null or empty CDB only skips the dump; the command is still sent.
    if (cdb != nullptr && cdbLength != 0) {
        DumpBytes("CDB", cdb, cdbLength);
    }
    const bool succeeded = PerformWithArgument(device, operationName, Texts().scsiCommand, Core::AttributeValue(command));
    DumpCommandResult(name, succeeded, *command);
    return CheckCommandStatus(succeeded, *command);
}

// The read and write senders differ only in the library operation name; the CDB to dump comes from
// the command's builder.
bool StorageApiKivo::SendScsiReadCommand(Core::DevicePtr device, ScsiCommandBase* command, const std::string& name)
{
    CDBInterface* builder = command->GetBuilder();
    return SendScsiCommand(device, command, Texts().readScsiCommand, name, builder->GetCdb(),
                           builder->GetCdbLength());
}

bool StorageApiKivo::SendScsiWriteCommand(Core::DevicePtr device, ScsiCommandBase* command, const std::string& name)
{
    CDBInterface* builder = command->GetBuilder();
    return SendScsiCommand(device, command, Texts().writeScsiCommand, name, builder->GetCdb(),
                           builder->GetCdbLength());
}

// Same steps as SendScsiCommand without the CDB dump; the caller's operation name selects read or
// write.
bool StorageApiKivo::PerformBmicCommand(Core::DevicePtr device, BmicCommand* command,
                                        const std::string& operationName, const std::string& name)
{
    std::string spare;
    const std::string_view deviceId = UniqueIdOf(device, spare);
    LogEngineering("\n%lu: Sending %s command to device %.*s\n", ThreadId(), name.c_str(), Length(deviceId),
                   deviceId.data());
    if (!device->HasOperation(operationName)) {
        LogEngineering("Device %.*s does not support %s\n", Length(deviceId), deviceId.data(),
                       operationName.c_str());
        return false;
    }
    const bool succeeded = PerformWithArgument(device, operationName, Texts().bmicCommand, Core::AttributeValue(command));
    DumpCommandResult(name, succeeded, *command);
    return CheckCommandStatus(succeeded, *command);
}

bool StorageApiKivo::SendBmicCommand(Core::DevicePtr device, BmicCommand* command, const std::string& name)
{
    return PerformBmicCommand(device, command, Texts().writeBmicCommand, name);
}

bool StorageApiKivo::SendBmicReadCommand(Core::DevicePtr device, BmicCommand* command, const std::string& name)
{
    return PerformBmicCommand(device, command, Texts().readBmicCommand, name);
}

void StorageApiKivo::DumpBytes(const std::string& label, const unsigned char* bytes, uint32_t length)
{
    if (bytes == nullptr || length == 0) {
        return;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The bytes that fit in a log line; the line cuts the rest.
    char line[kLineSize];
    // Each byte takes 3 characters, so at most 341 bytes fit with the terminator; 16 bytes fill 48
    // characters, and the label shows [00:15].
    const std::size_t shown = std::min<std::size_t>(length, (sizeof(line) - 1) / 3);
    for (std::size_t i = 0; i < shown; ++i) {
        line[3 * i] = kDigits[bytes[i] >> 4];
        line[3 * i + 1] = kDigits[bytes[i] & 0x0F];
        line[3 * i + 2] = ' ';
    }
    line[3 * shown] = '\0';
    // The range shows the full length even when fewer bytes were printed.
    LogEngineering("%lu: %s[00:%02d] %s\n", ThreadId(), label.c_str(), static_cast<int>(length) - 1, line);
}

// Reads the bytes as little-endian 32-bit words and logs each word up to the last nonzero one.
// Bytes past a multiple of 4 are ignored, and all-zero sense or sense shorter than 4 bytes logs
// nothing. For example, 12 bytes with only byte 5 set log words 0 and 1, labelled 03:00 and 07:04.
void StorageApiKivo::DumpSenseData(const unsigned char* bytes, uint32_t length)
{
    if (bytes == nullptr) {
        return;
    }
    const uint32_t words = length / 4;
    auto word = [bytes](uint32_t j) {
        return static_cast<uint32_t>(bytes[4 * j]) | static_cast<uint32_t>(bytes[4 * j + 1]) << 8 |
               static_cast<uint32_t>(bytes[4 * j + 2]) << 16 | static_cast<uint32_t>(bytes[4 * j + 3]) << 24;
    };
    // last starts at words as a not-found marker, since every real index is below it.
    uint32_t last = words;
    for (uint32_t j = 0; j < words; ++j) {
        if (word(j) != 0) {
            last = j;
        }
    }
    if (last == words) {
        return;
    }
    for (uint32_t j = 0; j <= last; ++j) {
        LogEngineering("    senseData %02u:%02u ..... 0x%08X\n", 4 * j + 3, 4 * j, word(j));
    }
}

void StorageApiKivo::DumpTaskFile(const char* label, const Interface::SysMod::Command::ATATaskFile& taskFile)
{
    DumpBytes(label, reinterpret_cast<const unsigned char*>(&taskFile), sizeof(taskFile));
}

// Skipped when every byte of the previous task file is zero.
void StorageApiKivo::DumpPreviousTaskFile(const AtaRequest& request)
{
    const Interface::SysMod::Command::ATATaskFile& previous = request.GetRequest().previousTaskFile;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&previous);
    for (std::size_t i = 0; i < sizeof(previous); ++i) {
        if (bytes[i] != 0) {
            DumpTaskFile("PreviousTaskFile", previous);
            return;
        }
    }
}

void StorageApiKivo::DumpCurrentTaskFile(const AtaRequest& request)
{
    DumpTaskFile("CurrentTaskFile", request.GetRequest().currentTaskFile);
}

void StorageApiKivo::DumpTaskFiles(const AtaRequest& request)
{
    DumpPreviousTaskFile(request);
    DumpCurrentTaskFile(request);
}

// level tracks nesting depth, and a null level starts at depth 0. Only depth 0 writes the outcome
// line: a success goes to the engineering log and a failure goes to both logs. On failure every
// attribute is listed, and a nested return list is dumped recursively one level deeper. Nested
// entries therefore print only their own attributes and lists, and nested successes print nothing.
void StorageApiKivo::DumpOperationReturn(const Core::OperationReturn& result, const std::string& name, int* level)
{
    int top = 0;
    int& depth = level != nullptr ? *level : top;
    const bool success = result.isSuccess();
    if (depth == 0) {
        if (success) {
            LogEngineering("%lu: %s request %s\n", ThreadId(), name.c_str(), Outcome(true));
        } else {
            LogBoth("%lu: %s request %s\n", ThreadId(), name.c_str(), Outcome(false));
        }
    }
    if (success) {
        return;
    }
    for (auto attribute = result.attributesBegin(); attribute != result.attributesEnd(); ++attribute) {
        LogBoth("\t%s = %s\n", attribute->first.c_str(), attribute->second.toString().c_str());
    }
    if (result.hasAttribute(ATTR_NAME_OPERATION_RETURN_LIST)) {
        LogBoth("\n");
        LogBoth("\t\t** Operation Return List Begin**\n");
        const Core::OperationReturnList nested =
            result.getAttribute(ATTR_NAME_OPERATION_RETURN_LIST).toOperationReturnList();
        // Depth is restored after the list, so the caller's level is left as it was passed.
        ++depth;
        for (const Core::OperationReturn& entry : nested) {
            DumpOperationReturn(entry, name, &depth);
        }
        --depth;
        LogBoth("\t\t** Operation Return List End **\n");
    }
}

} // namespace hal
