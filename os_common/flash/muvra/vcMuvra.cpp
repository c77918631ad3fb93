#include "os_common/flash/muvra/vcMuvra.h"

#include "os_common/flash/muvra/muvraInstruction.h"
#include "os_common/flash/muvra/muvraScsiInstruction.h"
#include "os_common/generic/crc32.h"
#include "os_common/generic/versionBase.h"
#include "os_common/image/imageInterface.h"
#include "os_common/timing/commonTime.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>

namespace VelaComponent {

namespace {
const std::size_t kOldRomVersionWidth = sizeof(DDFF_STATUS::sOldRomVersion);
} // namespace

VCMuvra::VCMuvra() : allocatedSize(0), dataOffset(0), imageOffset(0) {}

VCMuvra::~VCMuvra() = default;

// ----- buffer

void VCMuvra::Reset()
{
    buffer.reset();
    allocatedSize = 0;
    dataOffset = 0;
    imageOffset = 0;
    // Last queued first.
    while (!instructions.empty()) {
        instructions.pop_back();
    }
}

void VCMuvra::Allocate()
{
    if (buffer) {
        VELA_THROW_DETAIL(FailedAllocMemoryException, "Invalid allocate of already allocated memory");
    }
    buffer.reset(new (std::nothrow) unsigned char[Ddff::kFixedSize]);
    if (!buffer) {
        VELA_THROW_DETAIL(FailedAllocMemoryException, "Failed to allocate memory");
    }
    std::memset(buffer.get(), 0, Ddff::kFixedSize);
    allocatedSize = static_cast<int32_t>(Ddff::kFixedSize);
}

void VCMuvra::Reinitialise()
{
    Reset();
    Allocate();
}

void VCMuvra::CheckRange(std::size_t offset, std::size_t length) const
{
    if (!buffer) {
        VELA_THROW_DETAIL(InvalidNullPointerException, "No Muvra buffer allocated");
    }
    const uint64_t size = static_cast<uint64_t>(allocatedSize);
    if (offset > size || length > size - offset) {
        VELA_THROW(MuvraOverflowException);
    }
}

unsigned char* VCMuvra::FieldAt(std::size_t offset, std::size_t length)
{
    CheckRange(offset, length);
    return buffer.get() + offset;
}

uint32_t VCMuvra::Get32(std::size_t offset) const
{
    CheckRange(offset, 4);
    return Ddff::Load32(buffer.get() + offset);
}

void VCMuvra::Set32(std::size_t offset, uint32_t value)
{
    Ddff::Store32(FieldAt(offset, 4), value);
}

// ----- header, status and request

void VCMuvra::InitHeader()
{
    Set32(DDFF_HEADER_AT(dwSignature), Ddff::kSignature);
    Set32(DDFF_HEADER_AT(dwHeaderSize), Ddff::kHeaderSize);
    Set32(DDFF_HEADER_AT(dwStatusOffset), Ddff::kStatusOffset);
    Set32(DDFF_HEADER_AT(dwStatusSize), Ddff::kStatusSize);
    Set32(DDFF_HEADER_AT(dwRequestOffset), Ddff::kRequestOffset);
    Set32(DDFF_HEADER_AT(dwRequestSize), Ddff::kRequestSize);
}

void VCMuvra::SetRequestDateTime()
{
    CommonTime now;
    now.Update();
    const struct tm* local = now.GetTime();
    if (local == nullptr) {
        VELA_THROW(CommonTime::NullLocalTimeTimeException);
    }
    const uint32_t year = static_cast<uint32_t>(local->tm_year + 1900);
    const uint32_t month = static_cast<uint32_t>(local->tm_mon + 1);
    const uint32_t day = static_cast<uint32_t>(local->tm_mday);
    Set32(DDFF_STATUS_AT(dwRequestDate), (year << 16) + (month << 8) + day);
    const uint32_t hour = static_cast<uint32_t>(local->tm_hour);
    const uint32_t minute = static_cast<uint32_t>(local->tm_min);
    const uint32_t second = static_cast<uint32_t>(local->tm_sec);
    Set32(DDFF_STATUS_AT(dwRequestTime), (hour << 16) + (minute << 8) + second);
}

void VCMuvra::SetOldRomVersion(const std::string& revision)
{
    if (revision.size() > kOldRomVersionWidth) {
        VELA_THROW_DETAIL(InvalidStringLengthException, "Expected valid string length for OldRomVersion "
                                                            << "(" << revision << "): "
                                                            << "(" << static_cast<unsigned>(revision.size()) << "/"
                                                            << static_cast<unsigned>(kOldRomVersionWidth) << ")");
    }
    unsigned char* field = buffer ? FieldAt(DDFF_STATUS_AT(sOldRomVersion), kOldRomVersionWidth) : nullptr;
    // As many bytes as the text has; the others keep their zero.
    CopyField(field, revision, revision.size(), 0);
}

void VCMuvra::SetVersionFlags(const std::string& currentRevision, const std::string& imageVersion, bool immediate)
{
    if (currentRevision.empty() || imageVersion.empty()) {
        VELA_THROW_DETAIL(EmptyStringException, "Expected non-empty strings for OldRomVersion:("
                                                    << currentRevision << ")"
                                                    << "and ComponentVersion:(" << imageVersion << ")");
    }
    uint32_t flags = Get32(DDFF_REQUEST_AT(dwFlags));
    const int32_t order = ZVDriveVersion(currentRevision).Compare(ZVDriveVersion(imageVersion));
    if (order == 0) {
        flags |= Ddff::kFlagSameVersion;
    } else if (order > 0) {
        flags |= Ddff::kFlagCurrentIsNewer;
    }
    if (immediate) {
        flags |= Ddff::kFlagImmediate;
    }
    Set32(DDFF_REQUEST_AT(dwFlags), flags);
}

void VCMuvra::CopyField(unsigned char* field, const std::string& text, std::size_t width, unsigned char fill)
{
    if (text.empty()) {
        VELA_THROW(EmptyStringException);
    }
    if (field == nullptr) {
        VELA_THROW(InvalidNullPointerException);
    }
    std::memset(field, fill, width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// ----- instructions and data

void VCMuvra::Queue(InstructionInterface* instruction)
{
    if (instruction == nullptr) {
        VELA_THROW_DETAIL(InvalidNullPointerException, "Attempted to queue NULL pointer to instruction");
    }
    std::unique_ptr<InstructionInterface> owned(instruction);
    instructions.push_back(std::move(owned));
}

std::size_t VCMuvra::DropInstructions()
{
    std::size_t others = 0;
    while (!instructions.empty()) {
        InstructionInterface* last = instructions.back().get();
        bool writeBuffer = false;
        if (last != nullptr && last->GetTag() == Ddff::kScsiTag) {
            const ScsiInstruction* scsi = static_cast<const ScsiInstruction*>(last);
            writeBuffer = scsi->GetCdbLength() != 0 && scsi->GetCdb()[0] == 0x3B;
        }
        if (!writeBuffer) {
            ++others;
        }
        instructions.pop_back();
    }
    return others;
}

uint64_t VCMuvra::GetFixedSize() const
{
    return Ddff::kFixedSize + static_cast<uint64_t>(instructions.size()) * Ddff::kInstructionSize;
}

void VCMuvra::ReserveInstructionSpace()
{
    const uint64_t instructionSize = Get32(DDFF_REQUEST_AT(dwInstructionSize));
    const uint64_t dataSize = Get32(DDFF_HEADER_AT(dwDataSize));
    const uint64_t size = Ddff::kFixedSize + static_cast<uint64_t>(instructions.size()) * instructionSize + dataSize;
    if (size > static_cast<uint64_t>(INT32_MAX)) {
        VELA_THROW(FailedAllocMemoryException);
    }
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[size]);
    if (!grown) {
        VELA_THROW(FailedAllocMemoryException);
    }
    std::memset(grown.get(), 0, size);
    std::memcpy(grown.get(), buffer.get(), std::min<uint64_t>(size, static_cast<uint64_t>(allocatedSize)));
    buffer = std::move(grown);
    allocatedSize = static_cast<int32_t>(size);
}

void VCMuvra::SerialiseInstructions()
{
    Set32(DDFF_REQUEST_AT(dwInstructionCount), 0);
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        InstructionInterface* instruction = instructions[i].get();
        const unsigned char* record = instruction != nullptr ? instruction->Serialize() : nullptr;
        if (record == nullptr) {
            VELA_THROW_DETAIL(InvalidNullPointerException, "Unexpected NULL pointer to instruction");
        }
        const uint64_t instructionSize = Get32(DDFF_REQUEST_AT(dwInstructionSize));
        const uint64_t position = static_cast<uint64_t>(Get32(DDFF_HEADER_AT(dwRequestOffset))) +
                                  Get32(DDFF_REQUEST_AT(dwInstructionOff)) + i * instructionSize;
        const uint32_t size = instruction->GetSize();
        if (size > instructionSize) {
            VELA_THROW_DETAIL(MuvraOverflowException, "Oversized instruction");
        }
        if (position + size > static_cast<uint64_t>(allocatedSize)) {
            VELA_THROW_DETAIL(MuvraOverflowException, "Not enough space allocated for instruction");
        }
        std::memcpy(buffer.get() + position, record, size);
        Set32(DDFF_HEADER_AT(dwRequestSize),
              Get32(DDFF_HEADER_AT(dwRequestSize)) + static_cast<uint32_t>(instructionSize));
        Set32(DDFF_REQUEST_AT(dwInstructionCount), Get32(DDFF_REQUEST_AT(dwInstructionCount)) + 1);
    }
}

void VCMuvra::CopyImage(ImageInterface& image)
{
    const unsigned char* data = image.GetData();
    if (data == nullptr) {
        VELA_THROW_DETAIL(InvalidNullPointerException, "Null pointer to FW image");
    }
    const uint64_t size = image.GetSize();
    const uint32_t start = Get32(DDFF_HEADER_AT(dwRequestOffset)) + Get32(DDFF_HEADER_AT(dwRequestSize));
    Set32(DDFF_HEADER_AT(dwDataOffset), start);
    const uint64_t end = static_cast<uint64_t>(start) + imageOffset + size;
    if (static_cast<uint64_t>(allocatedSize) < end) {
        VELA_THROW_DETAIL(MuvraOverflowException, "Not enough memory allocated for FW image");
    }
    std::memcpy(buffer.get() + start + imageOffset, data, size);
}

void VCMuvra::ComputeCrcs()
{
    const auto crcOf = [this](uint64_t offset, uint64_t length) {
        if (offset > static_cast<uint64_t>(allocatedSize) || length > static_cast<uint64_t>(allocatedSize) - offset) {
            VELA_THROW_DETAIL(MuvraOverflowException, "CRC range beyond the image");
        }
        return Crc32(buffer.get() + offset, length).GetValue();
    };
    Set32(DDFF_HEADER_AT(dwStatusCRC), crcOf(Ddff::kStatusOffset, Ddff::kStatusSize));
    Set32(DDFF_HEADER_AT(dwRequestCRC), crcOf(Ddff::kRequestOffset, Get32(DDFF_HEADER_AT(dwRequestSize))));
    Set32(DDFF_HEADER_AT(dwDataCRC), crcOf(Get32(DDFF_HEADER_AT(dwDataOffset)), Get32(DDFF_HEADER_AT(dwDataSize))));
    Set32(DDFF_HEADER_AT(dwCRC), crcOf(Ddff::kHeaderCrcStart, Ddff::kHeaderSize - Ddff::kHeaderCrcStart));
}

} // namespace VelaComponent
