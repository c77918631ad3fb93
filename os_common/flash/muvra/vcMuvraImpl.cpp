// Deferred-update images for one physical drive behind an array controller.
#include "os_common/flash/muvra/vcMuvra.h"

#include "os_common/flash/muvra/muvraCtrlInstruction.h"
#include "os_common/flash/muvra/muvraScsiInstruction.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/command/scsiCdbBuilders.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/hal/storageApiInterface.h"
#include "os_common/image/imageInterface.h"
#include "os_common/xml/file/componentXmlHandler.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace VelaComponent {

namespace {

const std::size_t kRevisionWidth = 4;
const std::size_t kVendorWidth = sizeof(DDFF_REQUEST::sDeviceVendorId);
const std::size_t kProductWidth = sizeof(DDFF_REQUEST::sDeviceProductId);
const std::size_t kNameWidth = sizeof(DDFF_REQUEST::sComponentName);
const std::size_t kSerialWidth = sizeof(DDFF_REQUEST::sDeviceSerialNumber);
// Serial numbers taken from the drive attribute that are shorter than this are left-padded with
// spaces up to this length.
const std::size_t kPaddedSerialLength = 16;

const uint8_t kUnitSerialNumberPage = 0x80;
// Four VPD header bytes plus up to kVpdMaxSerialLength serial bytes.
const unsigned long long kVpdBufferSize = 68;
const std::size_t kVpdHeaderSize = 4;
const unsigned kVpdMaxSerialLength = 64;

const uint32_t kDataOutFlag = 0x04;
const uint32_t kActivateFlags = 0x64;
const uint16_t kLastChunkFlags = 0x60;
const uint32_t kBlockSize = 512;

const uint8_t kModeDownloadSave = 0x05;
const uint8_t kModeDownloadOffsetsSave = 0x07;
const uint8_t kModeDownloadDeferred = 0x0D;
const uint8_t kModeDownloadOffsetsDeferred = 0x0E;
const uint8_t kModeActivateDeferred = 0x0F;

// True only for the two save modes. These modes may flag the last chunk and end with the sleep and
// reset steps; the two deferred download modes get an activating WRITE BUFFER instead.
bool IsImmediateDownloadMode(uint8_t mode)
{
    return mode == kModeDownloadSave || mode == kModeDownloadOffsetsSave;
}

} // namespace

std::string VCMuvra::GetRequiredAttribute(const hal::DeviceBase& drive, const std::string& identifier)
{
    const std::string value = drive.GetAttribute(identifier);
    if (value.empty()) {
        VELA_THROW_DETAIL(EmptyStringException, "Empty value for attribute: " << identifier);
    }
    return value;
}

void VCMuvra::BuildDiskImage(hal::DeviceBase* drive, ComponentXmlHandler* componentXml, ImageInterface& image,
                             const std::string& imageVersion, uint8_t mode, bool immediate, uint32_t maxFixedSize)
{
    if (componentXml == nullptr) {
        VELA_THROW_DETAIL(InvalidNullPointerException, "Null pointer to component XML");
    }
    // The component name written into the request is the XML's file name.
    BuildDiskImage(drive, componentXml->GetFilename(), image, imageVersion, mode, immediate, maxFixedSize);
}

void VCMuvra::BuildDiskImage(hal::DeviceBase* drive, const std::string& componentName, ImageInterface& image,
                             const std::string& imageVersion, uint8_t mode, bool immediate, uint32_t maxFixedSize)
{
    // Every Fill and Append step dereferences GetHwInterface without checking it, so both pointers
    // are checked once here.
    if (drive == nullptr || drive->GetHwInterface() == nullptr) {
        VELA_THROW_DETAIL(InvalidNullPointerException, "Null pointer to device interface");
    }
    // The order matters. Reset drops the previous queue, Allocate gives the zeroed fixed area the
    // setters write into, and the instruction steps need the queue and dwDataSize that
    // BuildDiskProgram leaves. A throw partway leaves a partial image until the next Reset.
    Reset();
    Allocate();
    InitHeader();
    FillDiskStatus(*drive);
    FillDiskRequest(*drive, componentName, imageVersion, immediate);
    BuildDiskProgram(*drive, image, mode, immediate, maxFixedSize);
    ReserveInstructionSpace();
    SerialiseInstructions();
    CopyImage(image);
    ComputeCrcs();
}

void VCMuvra::FillDiskStatus(const hal::DeviceBase& drive)
{
    const hal::StorageApiInterface& api = *drive.GetHwInterface();
    Set32(DDFF_STATUS_AT(dwFixedSize), Ddff::kStatusSize);
    SetRequestDateTime();
    Set32(DDFF_STATUS_AT(dwStatus), 1);
    std::string revision = GetRequiredAttribute(drive, api.PhysicalDriveAttrFirmware);
    const std::string interfaceText = GetRequiredAttribute(drive, api.PhysicalDriveAttrInterface);
    // A SATA revision longer than the field keeps its last characters.
    if (StringContains(interfaceText, "SATA", true) && revision.size() > kRevisionWidth) {
        // Example: revision "1A2B3C" on an interface whose text contains "SATA" (case-sensitive)
        // becomes "2B3C".
        revision = revision.substr(revision.size() - kRevisionWidth);
    }
    SetOldRomVersion(revision);
}

void VCMuvra::FillDiskRequest(const hal::DeviceBase& drive, const std::string& componentName,
                              const std::string& imageVersion, bool immediate)
{
    const hal::StorageApiInterface& api = *drive.GetHwInterface();
    const std::string revision = GetRequiredAttribute(drive, api.PhysicalDriveAttrFirmware);
    Set32(DDFF_REQUEST_AT(dwFixedSize), Ddff::kRequestSize);
    SetVersionFlags(revision, imageVersion, immediate);

    CopyField(FieldAt(DDFF_REQUEST_AT(sComponentName), kNameWidth), componentName, kNameWidth, ' ');
    // Both the component version and the ROM version fields get imageVersion, cut or space-padded
    // to 4 characters.
    CopyField(FieldAt(DDFF_REQUEST_AT(sComponentVersion), kRevisionWidth), imageVersion, kRevisionWidth, ' ');
    CopyField(FieldAt(DDFF_REQUEST_AT(sComponentROMVersion), kRevisionWidth), imageVersion, kRevisionWidth, ' ');

    const std::string interfaceText = GetRequiredAttribute(drive, api.PhysicalDriveAttrInterface);
    unsigned char* engine = FieldAt(DDFF_REQUEST_AT(sMinimumEngineVersion), kRevisionWidth);
    // Interface texts are matched exactly here. For any other text, the engine field keeps the
    // zeros Allocate put there.
    if (interfaceText == api.PhysicalDriveAttrInterfaceValueSATA ||
        interfaceText == api.PhysicalDriveAttrInterfaceValueSSSATA) {
        CopyField(engine, "0102", kRevisionWidth, 0);
    } else if (interfaceText == api.PhysicalDriveAttrInterfaceValueSAS ||
               interfaceText == api.PhysicalDriveAttrInterfaceValueSSSAS) {
        CopyField(engine, "0101", kRevisionWidth, 0);
    }

    const std::string model = GetRequiredAttribute(drive, api.PhysicalDriveAttrModel);
    // The model must be longer than the vendor field. Its first kVendorWidth characters become the
    // vendor ID, and the rest, cut or padded to kProductWidth, become the product ID. A model of
    // exactly kVendorWidth characters throws.
    if (model.size() <= kVendorWidth) {
        VELA_THROW_DETAIL(InvalidStringLengthException, "Invalid size of attribute model from disk: "
                                                            << "There needs to be more than "
                                                            << static_cast<unsigned>(kVendorWidth)
                                                            << " characters for vendor and product ID");
    }
    CopyField(FieldAt(DDFF_REQUEST_AT(sDeviceVendorId), kVendorWidth), model.substr(0, kVendorWidth), kVendorWidth,
              ' ');
    CopyField(FieldAt(DDFF_REQUEST_AT(sDeviceProductId), kProductWidth), model.substr(kVendorWidth), kProductWidth,
              ' ');
    CopyField(FieldAt(DDFF_REQUEST_AT(sDeviceFWRevision), kRevisionWidth), revision, kRevisionWidth, ' ');

    FillDiskSerialNumber(drive);
    Set32(DDFF_REQUEST_AT(dwInstructionOff), Ddff::kRequestSize);
    Set32(DDFF_REQUEST_AT(dwInstructionSize), Ddff::kInstructionSize);
}

void VCMuvra::FillDiskSerialNumber(const hal::DeviceBase& drive)
{
    hal::StorageApiInterface& api = *drive.GetHwInterface();
    unsigned char page[kVpdBufferSize];
    std::memset(page, 0, sizeof(page));
    unsigned long long size = sizeof(page);
    std::string serial;
    const bool read = api.SCSI_InquiryVPD(drive.GetId(), kUnitSerialNumberPage, page, size);
    // The page is zeroed first, so these length bytes are defined even when the inquiry fails.
    const unsigned pageLength = (static_cast<unsigned>(page[2]) << 8) | page[3];
    // The VPD text is used only when the inquiry succeeded, the page code matches, and the
    // reported length is under 64. Otherwise the serial comes from the drive attribute.
    if (read && page[1] == kUnitSerialNumberPage && pageLength < kVpdMaxSerialLength) {
        const unsigned char* start = page + kVpdHeaderSize;
        // The serial runs from byte 4 to the first zero byte or the buffer's end. It is not cut at
        // pageLength; because the buffer starts zeroed, a zero byte ends it.
        const unsigned char* end = std::find(start, static_cast<const unsigned char*>(page + sizeof(page)), 0);
        serial.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(end - start));
    } else {
        serial = GetRequiredAttribute(drive, api.PhysicalDriveAttrSerialNumber);
        if (serial.size() < kPaddedSerialLength) {
            // Example: attribute "ZX91" becomes 12 spaces followed by "ZX91".
            serial.insert(0, kPaddedSerialLength - serial.size(), ' ');
        }
    }
    // The field is zero-filled, and serials longer than kSerialWidth are cut.
    CopyField(FieldAt(DDFF_REQUEST_AT(sDeviceSerialNumber), kSerialWidth), serial, kSerialWidth, 0);
}

void VCMuvra::BuildDiskProgram(const hal::DeviceBase& drive, ImageInterface& image, uint8_t mode, bool immediate,
                               uint32_t maxFixedSize)
{
    // The first pass uses kDefaultChunkSize. If the resulting table is too large, it is rebuilt
    // with larger chunks.
    AppendDiskInstructions(drive, image, mode, immediate, kDefaultChunkSize);
    if (mode == kModeDownloadSave || mode == kModeActivateDeferred) {
        return;  // one command carries the whole image
    }
    if (GetFixedSize() <= maxFixedSize) {
        return;
    }
    // Larger chunks, so that the table fits the controller's limit.
    const uint64_t slots =
        maxFixedSize > Ddff::kFixedSize ? (maxFixedSize - Ddff::kFixedSize) / Ddff::kInstructionSize : 0;
    // The queue is emptied. Others counts the entries that are not WRITE BUFFER commands, and
    // those need slots again in the second pass.
    const uint64_t others = DropInstructions();
    if (slots <= others) {
        VELA_THROW_DETAIL(MuvraOverflowException, "No room for the download within the controller's limit of "
                                                      << maxFixedSize << " bytes");
    }
    const uint64_t chunks = slots - others;
    const uint64_t size = image.GetSize();
    // Example: 10 slots and 6 others leave 4 chunks; a 100000-byte image gives 25000, which rounds
    // up to whole 512-byte blocks as 25088.
    uint64_t chunk = (size + chunks - 1) / chunks;
    chunk = (chunk + kBlockSize - 1) / kBlockSize * kBlockSize;
    // The chunk size is passed on as uint32_t, so larger values cannot be represented.
    if (chunk > UINT32_MAX) {
        VELA_THROW_DETAIL(MuvraOverflowException, "Download chunk too large: " << static_cast<unsigned long long>(chunk));
    }
    AppendDiskInstructions(drive, image, mode, immediate, static_cast<uint32_t>(chunk));
    const uint64_t fixedSize = GetFixedSize();
    // The second pass is measured again, because its queue may still exceed the limit.
    if (fixedSize > maxFixedSize) {
        VELA_THROW_DETAIL(MuvraOverflowException, "Fixed part of " << static_cast<unsigned long long>(fixedSize)
                                                                   << " bytes exceeds the controller's limit of "
                                                                   << maxFixedSize << " bytes");
    }
}

// Queues REQUEST SENSE, the WRITE BUFFER chunks, a mode-dependent tail, then the settle sleep,
// START STOP UNIT and TEST UNIT READY, and records the end of the data area in the header. It runs
// again on the second pass of BuildDiskProgram, so it resets the data offsets itself.
void VCMuvra::AppendDiskInstructions(const hal::DeviceBase& drive, ImageInterface& image, uint8_t mode,
                                     bool immediate, uint32_t chunkSize)
{
    const hal::StorageApiInterface& api = *drive.GetHwInterface();
    // An unparsable SPC revision reads as 0, which means no activation handling.
    const bool spc6 = StringToInt(GetRequiredAttribute(drive, api.PhysicalDriveAttrSPCRev), 10) == 6;
    const bool sata = StringContains(GetRequiredAttribute(drive, api.PhysicalDriveAttrInterface), "SATA", true);
    // The TFWDL attribute is required only for drives whose interface is not SATA.
    const bool tfwdl = !sata && StringToInt(GetRequiredAttribute(drive, api.PhysicalDriveAttrTFWDL), 10) != 0;
    bool hasActivation = false;
    int activation = 0;
    if (spc6) {
        hasActivation = true;
        // SATA drives always use activation value 1. Other SPC-6 drives use their ActivateUcode
        // attribute.
        activation = sata ? 1 : StringToInt(GetRequiredAttribute(drive, api.PhysicalDriveAttrActivateUcode), 10);
    }

    RequestSenseInstruction* sense = new (std::nothrow) RequestSenseInstruction();
    if (sense == nullptr) {
        VELA_THROW(FailedAllocMemoryException);
    }
    Queue(sense);
    // The data area starts after the sense data. Each chunk then takes the next consecutive range:
    // with sense length L and 0x8000-byte chunks, the ranges start at L, L+0x8000, and so on.
    dataOffset = imageOffset = sense->dwDataLength;

    hal::WriteBuffer writeBuffer(chunkSize);
    const uint64_t imageSize = image.GetSize();
    // An empty image queues no WRITE BUFFER, and dwDataSize ends up as just the sense data length.
    if (imageSize != 0) {
        uint64_t offset = 0;
        uint64_t remaining = imageSize;
        do {
            const uint64_t start = offset;
            // The loop ends only because NextSegment lowers remaining; offset and remaining carry
            // the position from one call to the next.
            const uint64_t length = writeBuffer.NextSegment(mode, offset, remaining, 0);
            WriteBufferInstruction* chunk = new (std::nothrow) WriteBufferInstruction();
            if (chunk == nullptr) {
                VELA_THROW_DETAIL(FailedAllocMemoryException,
                                  "Failed to allocate memory for Scsi instruction (WriteBuffer)"
                                      << " for FW image +" << static_cast<unsigned long long>(start) << " of size "
                                      << static_cast<unsigned long long>(remaining));
            }
            // The owned pointer deletes the chunk if SetCdb throws before Queue takes ownership.
            std::unique_ptr<WriteBufferInstruction> owned(chunk);
            // The last-chunk flags are set only for the final segment in an immediate save mode,
            // and only when activation is not 2 and the drive lacks TFWDL.
            if (immediate && remaining == 0 && IsImmediateDownloadMode(mode) &&
                !(hasActivation && activation == 2) && !tfwdl) {
                chunk->wFlags |= kLastChunkFlags;
            }
            chunk->SetCdb(writeBuffer.GetCdb(), writeBuffer.GetCdbLength());
            chunk->dwDataOffset = dataOffset;
            chunk->dwDataLength = static_cast<uint32_t>(length);
            dataOffset += static_cast<uint32_t>(length);
            Queue(owned.release());
        } while (remaining != 0);
    }

    if (IsImmediateDownloadMode(mode)) {
        // Without activation data, or with value 1, nothing is added. Value 2 adds only the bus
        // device reset. Any other value sleeps kActivationSleepMs first, then resets.
        if (hasActivation && activation != 1) {
            if (activation != 2) {
                Queue(new CtrlSleepInstruction(kActivationSleepMs));
            }
            Queue(new CtrlBusDeviceResetInstruction());
        }
    } else if (mode == kModeDownloadDeferred || mode == kModeDownloadOffsetsDeferred) {
        hal::WriteBuffer::ValidateParameters(kModeActivateDeferred, 0, 0, 0);
        WriteBufferInstruction* activate = new (std::nothrow) WriteBufferInstruction();
        if (activate == nullptr) {
            VELA_THROW_DETAIL(FailedAllocMemoryException,
                              "Failed to allocate memory for Scsi instruction (WriteBuffer)"
                                  << " for activating FW with mode " << static_cast<unsigned>(mode));
        }
        std::unique_ptr<WriteBufferInstruction> owned(activate);
        // The activating CDB carries only the opcode and the activate mode; its offset and length
        // bytes are zero, so it moves no data.
        const unsigned char cdb[10] = {hal::WriteBuffer::OPCODE, kModeActivateDeferred, 0, 0, 0, 0, 0, 0, 0, 0};
        activate->SetCdb(cdb, sizeof(cdb));
        // The immediate-without-TFWDL case gets kActivateFlags; every other case gets only
        // kDataOutFlag.
        activate->dwSCSIParameterFlags = immediate && !tfwdl ? kActivateFlags : kDataOutFlag;
        Queue(owned.release());
    }

    // Every mode, including kModeActivateDeferred, ends with this sleep, START STOP UNIT and TEST
    // UNIT READY.
    Queue(new CtrlSleepInstruction(kSettleSleepMs));
    Queue(new StartStopUnitInstruction());
    Queue(new TestUnitReadyInstruction());
    // dataOffset now lies just past the last chunk's data, which gives the total data size.
    Set32(DDFF_HEADER_AT(dwDataSize), dataOffset);
}

} // namespace VelaComponent
