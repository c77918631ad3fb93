// The SCSI and ATA command slots of the storage-library adapter: each builds
// its CDB with the component's builders and sends it on the device's route,
// as a direct request record (route 2) or as a library command object.
#include "os_common/hal/storageApiKivo.h"

#include "os_common/generic/hexDump.h"
#include "os_common/hal/command/ataPassThrough.h"
#include "os_common/hal/command/scsiCdbBuilders.h"
#include "os_common/hal/command/scsiRequestSupport.h"
#include "os_common/threads/commonLock.h"
#include "os_common/threads/taskInterface.h"
#include "platform/windows.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace hal {

namespace {

// Timeout set on each library command object; route 2 request records are sent without it.
constexpr uint32_t kCommandTimeoutSeconds = 30;
// Segment size handed to both the Write Buffer and the Read Buffer builders when they are
// constructed.
constexpr uint64_t kBufferSegmentSize = 32768;
// Allocation length of the standard inquiry. SCSI_Inquiry reports it back as the size on success,
// and it also sizes the read-back buffer after an immediate update.
constexpr uint32_t kInquiryLength = 95;
// Size of the scratch buffer for the Write Buffer modes report, which is only logged.
constexpr uint32_t kSupportedModesLength = 44;
// The unit of every ATA buffer check. Identify data is one such block, log reads count in such
// blocks, and the microcode image must be a whole number of them.
constexpr uint32_t kBlockSize = 512;
// Segment size in blocks for the second microcode pass. It also marks that the fallback has
// already been taken, so a third pass never starts.
constexpr uint32_t kFallbackSegmentBlocks = 1;
// At most one normal pass and one fallback pass of the microcode image.
constexpr int kDownloadPasses = 2;
// Only this many leading bytes of a data-in reply are hex-dumped to the engineering log.
constexpr std::size_t kDumpLimit = 64;

// The value is cast to signed before formatting. The callers here only pass 8- and 16-bit codes,
// which fit.
std::string Hex(unsigned long long value)
{
    return ToHexString(static_cast<long long>(value), true);
}

// Windows thread id used to prefix the buffer-check log lines.
unsigned long ThreadId()
{
    return static_cast<unsigned long>(GetCurrentThreadId());
}

// How a command failed, for the rule on the last command of an immediate
// update.
struct CommandFailure {
    // Transport-level status copied from the request record or from the command object. Zero is
    // taken as "no transport error" by IsActivationReset.
    uint32_t lowLevelStatus = 0;
    // SCSI status byte of the command, where 0 is GOOD.
    uint8_t scsiStatus = 0;
    // Sense key (low nibble), left at 0 when no sense was parsed.
    uint8_t senseKey = 0;
    // Additional sense code, left at 0 when no sense was parsed.
    uint8_t asc = 0;
};

// Takes the sense key and ASC from fixed-format (0x70/0x71) or descriptor-format (0x72/0x73) sense
// data. Any other format, a null pointer or fewer than 3 bytes leaves failure as it was. Example:
// fixed sense with byte 2 = 0x06 and byte 12 = 0x29 gives key 6 and ASC 0x29.
void ReadSense(const unsigned char* sense, uint32_t length, CommandFailure& failure)
{
    if (sense == nullptr || length < 3) {
        return;
    }
    // Masking bit 7 (the VALID bit) lets 0xF0 be read as format 0x70.
    const unsigned char format = sense[0] & 0x7F;
    // Fixed format keeps the ASC at byte 12, so at least 13 bytes are needed.
    if ((format == 0x70 || format == 0x71) && length > 12) {
        failure.senseKey = sense[2] & 0x0F;
        failure.asc = sense[12];
    } else if (format == 0x72 || format == 0x73) {
        // Descriptor format keeps the key in byte 1 and the ASC in byte 2, both within the 3 bytes
        // already checked.
        failure.senseKey = sense[1] & 0x0F;
        failure.asc = sense[2];
    }
}

// The builder's current CDB as one command on the route of the device: a
// direct request record on route 2, else a library command object sent with
// the library operation given.
bool SendBuilt(StorageApiKivo& adapter, const Core::DevicePtr& device, int route, int protocol,
               CDBInterface& builder, int32_t direction, unsigned char* buffer, uint64_t size,
               const std::string& operationName, const std::string& name, bool* dataRequest,
               CommandFailure* failure = nullptr)
{
    // Route 2 builds a request record from the builder and buffer. The status and sense are read
    // from that record and its sense area after the send, not from a command object.
    if (route == 2) {
        SCSIRequestSupport support(&builder, direction, buffer, size);
        // Record and sense area start zeroed, so a send that fills nothing reads as status 0 with
        // no sense.
        StorageApiKivo::DirectScsiRequest request{support, {}, {}};
        support.FillRequest(request.record, request.sense, sizeof(request.sense));
        const bool sent = adapter.SendScsiRequest(device, request, name, protocol, dataRequest);
        // Status is copied only when the caller asked for it; only SCSI_WriteBuffer does.
        if (failure != nullptr) {
            failure->lowLevelStatus = request.record.lowLevelStatus;
            failure->scsiStatus = request.record.scsiStatus;
            ReadSense(request.sense, sizeof(request.sense), *failure);
        }
        return sent;
    }
    // Shared by all three command types: it sets the timeout, sends the builder's current CDB with
    // the library operation text, and copies status, key and ASC back from the command.
    auto send = [&](ScsiCommandBase& command) {
        command.setTimeout(kCommandTimeoutSeconds);
        const bool sent =
            adapter.SendScsiCommand(device, &command, operationName, name, builder.GetCdb(), builder.GetCdbLength());
        if (failure != nullptr) {
            failure->lowLevelStatus = command.getLowLevelStatus();
            failure->scsiStatus = static_cast<uint8_t>(command.getScsiStatus());
            failure->senseKey = command.senseKey();
            failure->asc = command.asc();
        }
        return sent;
    };
    // The direction picks the command class. Any direction other than NONE or OUT is sent as
    // data-in.
    if (direction == SCSI_DIRECTION_NONE) {
        ScsiNoDataCommand command(&builder);
        return send(command);
    }
    if (direction == SCSI_DIRECTION_OUT) {
        ScsiDataCommand<SCSI_DIRECTION_OUT> command(&builder, buffer, size);
        return send(command);
    }
    ScsiDataCommand<SCSI_DIRECTION_IN> command(&builder, buffer, size);
    return send(command);
}

// A failure of the activating command that a device resetting into its new
// firmware typically gives: its status lost on the way, a unit attention or
// an aborted command. A refusal of the command itself is a real failure.
bool IsActivationReset(const CommandFailure& failure)
{
    // Example: sense key 0x06 gives true whatever the statuses are.
    constexpr uint8_t kUnitAttention = 0x06;
    constexpr uint8_t kAbortedCommand = 0x0B;
    if (failure.senseKey == kUnitAttention || failure.senseKey == kAbortedCommand) {
        return true;
    }
    // A transport error with a GOOD SCSI status counts as lost status. Example: lowLevelStatus 5
    // and scsiStatus 0 give true, while scsiStatus 0x02 with sense key 0x05 gives false.
    return failure.lowLevelStatus != 0 && failure.scsiStatus == 0;
}

} // namespace

// Common data-in path of the inquiry, mode sense, identify and log reads. It takes no lock itself,
// so each caller holds CommonLock around it, and it leaves size unchanged whatever the outcome.
bool StorageApiKivo::SendDataIn(const std::string& id, CDBInterface& builder, unsigned char* buffer, uint64_t size,
                                const std::string& name)
{
    Core::DevicePtr device = FindLibraryDevice(id);
    if (!device) {
        return false;
    }
    int protocol = 0;
    // The route and its protocol are looked up per call, after the device is found.
    const int route = GetRequestRoute(id, protocol);
    const bool sent = SendBuilt(*this, device, route, protocol, builder, SCSI_DIRECTION_IN, buffer, size,
                                Texts().readScsiCommand, name, nullptr);
    if (sent) {
        // Example: a 512-byte identify reply logs only its first 64 bytes.
        LogEngineering("\n%s\n", HexDump(buffer, std::min<uint64_t>(size, kDumpLimit)).c_str());
    }
    return sent;
}

// Always asks for 95 bytes whatever size the caller passes. The caller's size is still given as
// the buffer size, and on return size is 95 on success or 0 on failure.
bool StorageApiKivo::SCSI_Inquiry(const std::string& id, unsigned char* buffer, unsigned long long& size)
{
    // SCSI_WriteBuffer also calls this while it already holds its own CommonLock.
    CommonLock lock(this);
    if (!FindLibraryDevice(id)) {
        return false;
    }
    Inquiry builder;
    builder.BuildCdb(kInquiryLength, false, 0);
    const bool sent = SendDataIn(id, builder, buffer, size, "SCSI Inquiry");
    size = sent ? kInquiryLength : 0;
    return sent;
}

// The name gets a subpage part only when the subpage is nonzero. The caller's size is both the
// allocation length and the buffer size, and it is left unchanged.
bool StorageApiKivo::SCSI_ModeSense(const std::string& id, unsigned char page, unsigned char subpage,
                                    unsigned char* buffer, unsigned long long& size)
{
    CommonLock lock(this);
    std::string name = "SCSI Mode Sense, page 0x" + Hex(page);
    if (subpage != 0) {
        name += " subpage 0x" + Hex(subpage);
    }
    ModeSense10 builder;
    builder.BuildCdb(size, page, subpage);
    return SendDataIn(id, builder, buffer, size, name);
}

// EVPD is set and the page is put in the CDB. The allocation length is the caller's size, which
// stays unchanged.
bool StorageApiKivo::SCSI_InquiryVPD(const std::string& id, unsigned char page, unsigned char* buffer,
                                     unsigned long long& size)
{
    CommonLock lock(this);
    Inquiry builder;
    builder.BuildCdb(size, true, page);
    return SendDataIn(id, builder, buffer, size, "SCSI Inquiry VPD page 0x" + Hex(page));
}

// Always returns false and never writes the mode output. On route 2 the report is still fetched so
// it shows in the log; other routes only log the skip.
bool StorageApiKivo::SCSI_ReportSupportedWriteBufferModes(const std::string& id, unsigned char&)
{
    CommonLock lock(this);
    Core::DevicePtr device = FindLibraryDevice(id);
    if (!device) {
        return false;
    }
    int protocol = 0;
    if (GetRequestRoute(id, protocol) == 2) {
        // Sent for the log only: the report is never used.
        GetSupportedWriteBufferModes builder;
        unsigned char report[kSupportedModesLength] = {};
        SendBuilt(*this, device, 2, protocol, builder, SCSI_DIRECTION_IN, report, sizeof(report),
                  Texts().readScsiCommand, "SCSI Report Supported OpCodes (Write Buffer modes)", nullptr);
    } else {
        LogEngineering("Report Supported Operation Codes for Write Buffer mode field skipped & failed\n");
    }
    return false;
}

// Sends the image in builder-cut segments. On modes 0x0D/0x0E it may then send a mode 0x0F
// activation. For an immediate update, a reset-like failure of the last command is replaced by the
// result of a fresh inquiry.
bool StorageApiKivo::SCSI_WriteBuffer(const std::string& id, const unsigned char* data, unsigned long long size,
                                      unsigned char mode, unsigned char modeSpecific, bool immediate,
                                      HeartbeatInterface& heartbeat)
{
    constexpr unsigned char kActivate = 0x0F;
    CommonLock lock(this);
    Core::DevicePtr device = FindLibraryDevice(id);
    if (!device) {
        return false;
    }
    // The builders bind a writable buffer; a data-out command never writes it.
    unsigned char* image = const_cast<unsigned char*>(data);
    const std::string name = "SCSI Write Buffer mode 0x" + Hex(mode);
    WriteBuffer builder(kBufferSegmentSize);
    uint64_t offset = 0;
    uint64_t remaining = size;
    bool result = true;
    bool lastCommandFailed = false;
    CommandFailure lastFailure;
    // One beat before the first segment, one after each send, and one before the return.
    heartbeat.Beat();
    // Every segment goes the same way: the route is found once.
    int protocol = 0;
    const int route = GetRequestRoute(id, protocol);
    while (remaining != 0) {
        // The loop relies on NextSegment advancing offset and lowering remaining to 0. The whole
        // image and its full size go with every segment.
        builder.NextSegment(mode, offset, remaining, modeSpecific);
        bool dataRequest = false;
        // lastFailure is overwritten by each segment, so after the loop it describes the last
        // segment sent.
        result = SendBuilt(*this, device, route, protocol, builder, SCSI_DIRECTION_OUT, image, size,
                           Texts().writeScsiCommand, name, &dataRequest, &lastFailure);
        // remaining is already 0 here only on the final segment. For immediate modes 0x05/0x07
        // that final command's outcome becomes the one judged at the end.
        if (remaining == 0 && immediate && (mode == 0x05 || mode == 0x07)) {
            lastCommandFailed = !result;
        }
        heartbeat.Beat();
        // A failure stops the download with remaining nonzero, which also rules out the activation
        // below.
        if (!result) {
            break;
        }
    }
    // NVMe drives report the solid-state NVMe interface value as well.
    std::string spare;
    // The interface attribute is read under its translated library name. spare may hold the text
    // that the view points into, so it must outlive the view.
    const std::string_view interface =
        LibraryAttributeView(device, TranslatedName(PhysicalDriveAttrInterface), spare);
    const bool nvme = interface == PhysicalDriveAttrInterfaceValueNVME || interface == PhysicalDriveAttrInterfaceValueSSNVME;
    // Example: mode 0x0E on a SATA drive without immediate skips activation and returns the last
    // segment's result. The same call on an NVMe drive activates.
    if (result && remaining == 0 && (mode == 0x0D || mode == 0x0E) && (immediate || nvme)) {
        WriteBuffer activation(kBufferSegmentSize);
        WriteBuffer::ValidateParameters(kActivate, 0, 0, 0);
        uint64_t none = 0;
        uint64_t at = 0;
        // With zero offset and zero remaining the builder yields a single no-data mode 0x0F
        // command.
        activation.NextSegment(kActivate, at, none, 0);
        // Cleared so that sense left over from the last data segment cannot be judged as the
        // activation's.
        lastFailure = CommandFailure();
        result = SendBuilt(*this, device, route, protocol, activation, SCSI_DIRECTION_NONE, nullptr, 0,
                           Texts().writeScsiCommand, "SCSI Write Buffer mode 0xF", nullptr, &lastFailure);
        // Only an immediate update lets the activation failure be excused; for a non-immediate
        // NVMe activation a failure is returned as is.
        if (immediate) {
            lastCommandFailed = !result;
        }
    }
    heartbeat.Beat();
    // Example: an immediate mode 0x0E activation that returns a unit attention is excused, and the
    // method returns whether the inquiry succeeds.
    if (lastCommandFailed && IsActivationReset(lastFailure)) {
        LogEngineering("Ignoring failure of last (activating) command on immediate update\n");
        // The device must answer again: its revision is read back.
        unsigned char inquiry[kInquiryLength] = {};
        unsigned long long inquirySize = sizeof(inquiry);
        return SCSI_Inquiry(id, inquiry, inquirySize);
    }
    return result;
}

// On entry size is the buffer capacity. On return it is the sum of the segment lengths sent, which
// is also the count read before a failure, since the method returns false at once.
bool StorageApiKivo::SCSI_ReadBuffer(const std::string& id, unsigned char mode, unsigned char* buffer,
                                     unsigned long long& size)
{
    CommonLock lock(this);
    Core::DevicePtr device = FindLibraryDevice(id);
    if (!device) {
        return false;
    }
    const std::string name = "SCSI Read Buffer mode 0x" + Hex(mode);
    ReadBuffer builder(kBufferSegmentSize);
    const uint64_t wanted = size;
    uint64_t remaining = size;
    uint64_t offset = 0;
    size = 0;
    while (remaining != 0) {
        // NextSegment returns this segment's length and advances offset and remaining.
        const uint64_t length = builder.NextSegment(mode, offset, remaining);
        int protocol = 0;
        // Unlike the write path, the route is looked up again for each segment.
        const int route = GetRequestRoute(id, protocol);
        bool dataRequest = false;
        if (!SendBuilt(*this, device, route, protocol, builder, SCSI_DIRECTION_IN, buffer, wanted,
                       Texts().readScsiCommand, name, &dataRequest)) {
            return false;
        }
        size += length;
    }
    return true;
}

// Both argument checks log before the single refusal. The builder is used with its default CDB,
// and size becomes 512 on success or 0 on failure.
bool StorageApiKivo::ATA_IdentifyDevice(const std::string& id, unsigned char* buffer, unsigned long long& size)
{
    CommonLock lock(this);
    bool valid = true;
    if (buffer == nullptr) {
        LogEngineering("%04d:%s:%s buffer address of 0 is not supported\n", __LINE__, __FILE__,
                       "hal::StorageApiKivo::ATA_IdentifyDevice");
        valid = false;
    }
    // Only sizes below 512 are refused; a larger buffer passes and is still reported back as 512.
    if (size < kBlockSize) {
        LogEngineering("%04d:%s:%s size (%d) must be 512\n", __LINE__, __FILE__,
                       "hal::StorageApiKivo::ATA_IdentifyDevice", static_cast<int>(size));
        valid = false;
    }
    if (!valid || !FindLibraryDevice(id)) {
        return false;
    }
    ATAIdentifyDevice builder;
    const bool sent = SendDataIn(id, builder, buffer, size, "ATA Identify Device");
    size = sent ? kBlockSize : 0;
    return sent;
}

// Refuses a null buffer, or a size that is not a positive multiple of 512, logging with or without
// a thread-id prefix. Example: 1024 passes, while 1000 (remainder 488) and 0 fail.
bool StorageApiKivo::CheckBlockBuffer(const unsigned char* buffer, unsigned long long size, const char* operation,
                                      bool withThreadId)
{
    const unsigned long thread = ThreadId();
    if (buffer == nullptr) {
        if (withThreadId) {
            LogEngineering("%lu:%04d:%s:%s buffer address of 0 is not supported\n", thread, __LINE__, __FILE__,
                           operation);
        } else {
            LogEngineering("%04d:%s:%s buffer address of 0 is not supported\n", __LINE__, __FILE__, operation);
        }
        return false;
    }
    if (size < kBlockSize || size % kBlockSize != 0) {
        if (withThreadId) {
            LogEngineering("%lu:%04d:%s:%s size (%d) is not an integral number of 512-byte blocks\n", thread,
                           __LINE__, __FILE__, operation, static_cast<int>(size));
        } else {
            LogEngineering("%04d:%s:%s size (%d) is not an integral number of 512-byte blocks\n", __LINE__,
                           __FILE__, operation, static_cast<int>(size));
        }
        return false;
    }
    return true;
}

bool StorageApiKivo::ATA_ReadLogExt(const std::string& id, unsigned char logAddress, unsigned short page,
                                    unsigned char* buffer, unsigned long long& size)
{
    if (!CheckBlockBuffer(buffer, size, "hal::StorageApiKivo::ATA_ReadLogExt", false)) {
        return false;
    }
    // Example: a 4096-byte buffer asks for 8 blocks.
    ATAReadLogExt builder(logAddress, page, static_cast<uint32_t>(size / kBlockSize));
    return ReadAtaLog(id, builder, buffer, size, "ATA ReadLogExt 0x" + Hex(logAddress) + "/0x" + Hex(page));
}

bool StorageApiKivo::ATA_SMARTReadLog(const std::string& id, unsigned char logAddress, unsigned char lastPage,
                                      unsigned char* buffer, unsigned long long& size)
{
    const char* operation = "hal::StorageApiKivo::ATA_SMARTReadLog";
    if (!CheckBlockBuffer(buffer, size, operation, true)) {
        return false;
    }
    // Pages 0 to lastPage need (lastPage + 1) blocks. Example: lastPage 3 needs 2048 bytes, so a
    // 1536-byte buffer is refused.
    if (size < (static_cast<unsigned long long>(lastPage) + 1) * kBlockSize) {
        LogEngineering("%lu:%04d:%s:%s size (%d) is not large enough for pages 0 to %d\n", ThreadId(), __LINE__,
                       __FILE__, operation, static_cast<int>(size), static_cast<int>(lastPage));
        return false;
    }
    // The block count comes from the buffer size, which may exceed the pages asked for.
    ATASMARTReadLog builder(logAddress, lastPage, static_cast<uint32_t>(size / kBlockSize));
    return ReadAtaLog(id, builder, buffer, size, "ATA SMARTReadLog 0x" + Hex(logAddress) + "/0x" + Hex(lastPage));
}

// Shared tail of both log reads. It takes the lock, checks the device, and zeroes size only on
// failure, so a success keeps the caller's size.
bool StorageApiKivo::ReadAtaLog(const std::string& id, CDBInterface& builder, unsigned char* buffer,
                                unsigned long long& size, const std::string& name)
{
    CommonLock lock(this);
    if (!FindLibraryDevice(id)) {
        return false;
    }
    const bool sent = SendDataIn(id, builder, buffer, size, name);
    if (!sent) {
        size = 0;
    }
    return sent;
}

// Runs up to two passes over the whole image. The second pass uses one-block segments and only
// follows a data request reported on route 2. Each pass finds the device again, restarts at block
// 0, and ends in an immediate mode 0x0E activation when the full image was sent.
bool StorageApiKivo::ATA_DownloadMicrocode(const std::string& id, const unsigned char* data, unsigned long long size,
                                           unsigned char mode, bool immediate, HeartbeatInterface& heartbeat)
{
    constexpr unsigned char kActivate = 0x0F;
    constexpr uint8_t kDownloadMicrocode = 0x92;
    CommonLock lock(this);
    if (!CheckBlockBuffer(data, size, "hal::StorageApiKivo::ATA_DownloadMicrocode", false)) {
        return false;
    }
    unsigned char* image = const_cast<unsigned char*>(data);
    int protocol = 0;
    // Route for the segments, found once for both passes.
    const int route = GetRequestRoute(id, protocol);
    uint32_t segmentBlocks = ATADownloadMicrocode::DEFAULT_SEGMENT_BLOCKS;
    bool result = true;
    for (int pass = 0; pass < kDownloadPasses; ++pass) {
        Core::DevicePtr device = FindLibraryDevice(id);
        if (!device) {
            return false;
        }
        const std::string name = "ATA Download Microcode mode 0x" + Hex(mode);
        ATADownloadMicrocode builder;
        builder.SetDefaultSegmentSize(segmentBlocks);
        // Example: a 262144-byte image is 512 blocks.
        uint32_t remaining = static_cast<uint32_t>(size / kBlockSize);
        uint32_t blockOffset = 0;
        // Only the route 2 send passes this flag on, so on other routes it stays false and no
        // second pass runs.
        bool dataRequest = false;
        result = true;
        heartbeat.Beat();
        while (remaining != 0) {
            builder.NextSegment(mode, blockOffset, remaining);
            result = SendBuilt(*this, device, route, protocol, builder, SCSI_DIRECTION_OUT, image, size,
                               Texts().writeScsiCommand, name, &dataRequest);
            heartbeat.Beat();
            if (!result) {
                break;
            }
        }
        // Unlike the SCSI write path, a failed ATA activation is returned as is, with no reset
        // check.
        if (result && immediate && remaining == 0 && mode == 0x0E) {
            ATADownloadMicrocode::ValidateParameters(kActivate, 0, 0);
            ATADownloadMicrocode activation;
            activation.BuildCdb(kActivate, 0, 0, kDownloadMicrocode, false, ATAPassThrough16::PROTOCOL_NON_DATA,
                                true, 0);
            int activationProtocol = 0;
            // The activation looks the route up again rather than reusing the segments' route.
            const int activationRoute = GetRequestRoute(id, activationProtocol);
            result = SendBuilt(*this, device, activationRoute, activationProtocol, activation, SCSI_DIRECTION_NONE,
                               nullptr, 0, Texts().writeScsiCommand, "ATA Download Microcode mode 0xF", nullptr);
        }
        heartbeat.Beat();
        // A device reached by direct ATA commands that asks for more data
        // takes the image again in one-block segments.
        if (!(dataRequest && segmentBlocks != kFallbackSegmentBlocks && (mode == 0x03 || mode == 0x0E))) {
            return result;
        }
        segmentBlocks = kFallbackSegmentBlocks;
    }
    return result;
}

// No-data reset sent on the device's current route under the lock.
bool StorageApiKivo::ATA_DeviceReset(const std::string& id)
{
    CommonLock lock(this);
    Core::DevicePtr device = FindLibraryDevice(id);
    if (!device) {
        return false;
    }
    ATADeviceReset builder;
    int protocol = 0;
    const int route = GetRequestRoute(id, protocol);
    return SendBuilt(*this, device, route, protocol, builder, SCSI_DIRECTION_NONE, nullptr, 0,
                     Texts().readScsiCommand, "ATA Device Reset", nullptr);
}

} // namespace hal
