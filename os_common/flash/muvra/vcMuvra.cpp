/*
 * Builds deferred-update images in one byte buffer, a fixed part of header, status and request
 * blocks followed by instruction records and firmware data, and prints such images as field
 * tables. Reinitialise allocates the zeroed fixed part; InitHeader, SetRequestDateTime,
 * SetOldRomVersion and SetVersionFlags fill its fields; Queue collects owned instructions;
 * ReserveInstructionSpace grows the buffer for them and the data. SerialiseInstructions then
 * copies the records and grows dwRequestSize, CopyImage places the data after them, and
 * ComputeCrcs checksums what those steps wrote. Named fields go through Get32, Set32 and FieldAt,
 * which check the range against allocatedSize.
 */
#include "os_common/flash/muvra/vcMuvra.h"

#include "os_common/flash/muvra/muvraDump.h"
#include "os_common/flash/muvra/muvraInstruction.h"
#include "os_common/flash/muvra/muvraScsiInstruction.h"
#include "os_common/generic/crc32.h"
#include "os_common/generic/versionBase.h"
#include "os_common/image/imageInterface.h"
#include "os_common/timing/commonTime.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace VelaComponent {

namespace {

// The width of the status block's sOldRomVersion field; SetOldRomVersion refuses longer strings.
const std::size_t kOldRomVersionWidth = sizeof(DDFF_STATUS::sOldRomVersion);

// ----- text form

const char* const kDumpFile = "os_common\\flash\\muvra\\vcMuvra";
const char* const kDumpFunction = "VelaComponent::VCMuvra::dump";
// The starting value of the GlO column when a status reply without header is printed.
const uint32_t kResidentGlobalOffset = 0x30;
// Padding widths of the name and value columns of each printed field line.
const int kNameColumns = 21;
const int kValueColumns = 32;

// One printed field of a block: its offset in the block, width in bytes, and
// whether it is text (printed as characters) or a number (printed as hex).
struct DumpField {
    const char* name;
    uint32_t offset;
    uint32_t width;
    bool text;
};

// The member name comes from the # operator and the offset and width from offsetof and sizeof, so
// each row follows the struct layout.
#define DUMP_FIELD(type, field, isText) {#field, offsetof(type, field), sizeof(type::field), isText}

// The rows print in table order, and that order also sets the running GlO values, since each row
// adds its width.
const DumpField kHeaderFields[] = {
    DUMP_FIELD(DDFF_HEADER, dwSignature, false),     DUMP_FIELD(DDFF_HEADER, dwHeaderSize, false),
    DUMP_FIELD(DDFF_HEADER, dwCRC, false),           DUMP_FIELD(DDFF_HEADER, dwStatusOffset, false),
    DUMP_FIELD(DDFF_HEADER, dwStatusSize, false),    DUMP_FIELD(DDFF_HEADER, dwStatusCRC, false),
    DUMP_FIELD(DDFF_HEADER, dwRequestOffset, false), DUMP_FIELD(DDFF_HEADER, dwRequestSize, false),
    DUMP_FIELD(DDFF_HEADER, dwRequestCRC, false),    DUMP_FIELD(DDFF_HEADER, dwDataOffset, false),
    DUMP_FIELD(DDFF_HEADER, dwDataSize, false),      DUMP_FIELD(DDFF_HEADER, dwDataCRC, false),
};

const DumpField kStatusFields[] = {
    DUMP_FIELD(DDFF_STATUS, dwFixedSize, false),         DUMP_FIELD(DDFF_STATUS, dwGlobalStatus, false),
    DUMP_FIELD(DDFF_STATUS, dwStatus, false),            DUMP_FIELD(DDFF_STATUS, dwRequestDate, false),
    DUMP_FIELD(DDFF_STATUS, dwRequestTime, false),       DUMP_FIELD(DDFF_STATUS, dwUpdateDate, false),
    DUMP_FIELD(DDFF_STATUS, dwUpdateTime, false),        DUMP_FIELD(DDFF_STATUS, sOldRomVersion, true),
    DUMP_FIELD(DDFF_STATUS, dwInstructionOffset, false), DUMP_FIELD(DDFF_STATUS, bScsiTargetId, false),
    DUMP_FIELD(DDFF_STATUS, bScsiBus, false),            DUMP_FIELD(DDFF_STATUS, bScsiLun, false),
    DUMP_FIELD(DDFF_STATUS, reserved, false),            DUMP_FIELD(DDFF_STATUS, bCamStatus, false),
    DUMP_FIELD(DDFF_STATUS, bSenseKey, false),           DUMP_FIELD(DDFF_STATUS, bASC, false),
    DUMP_FIELD(DDFF_STATUS, bASCQ, false),
};

const DumpField kRequestFields[] = {
    DUMP_FIELD(DDFF_REQUEST, dwFixedSize, false),          DUMP_FIELD(DDFF_REQUEST, dwFlags, false),
    DUMP_FIELD(DDFF_REQUEST, sComponentName, true),        DUMP_FIELD(DDFF_REQUEST, sComponentVersion, true),
    DUMP_FIELD(DDFF_REQUEST, sComponentROMVersion, true),  DUMP_FIELD(DDFF_REQUEST, sMinimumEngineVersion, true),
    DUMP_FIELD(DDFF_REQUEST, sDeviceVendorId, true),       DUMP_FIELD(DDFF_REQUEST, sDeviceProductId, true),
    DUMP_FIELD(DDFF_REQUEST, sDeviceFWRevision, true),     DUMP_FIELD(DDFF_REQUEST, sDeviceSerialNumber, true),
    DUMP_FIELD(DDFF_REQUEST, dwInstructionOff, false),     DUMP_FIELD(DDFF_REQUEST, dwInstructionCount, false),
    DUMP_FIELD(DDFF_REQUEST, dwInstructionSize, false),
};

// The SCSI record up to its CDB; bCDB and bCDB+ follow by the CDB length.
const DumpField kScsiFields[] = {
    DUMP_FIELD(DDFF_SCSI_INST, bTag, false),         DUMP_FIELD(DDFF_SCSI_INST, bTimeout, false),
    DUMP_FIELD(DDFF_SCSI_INST, wFlags, false),       DUMP_FIELD(DDFF_SCSI_INST, dwSCSIParameterFlags, false),
    DUMP_FIELD(DDFF_SCSI_INST, dwDataOffset, false), DUMP_FIELD(DDFF_SCSI_INST, dwDataLength, false),
    DUMP_FIELD(DDFF_SCSI_INST, wRepeatCount, false), DUMP_FIELD(DDFF_SCSI_INST, wRepeatDelay, false),
    DUMP_FIELD(DDFF_SCSI_INST, bKey, false),         DUMP_FIELD(DDFF_SCSI_INST, bASC, false),
    DUMP_FIELD(DDFF_SCSI_INST, bASCQ, false),        DUMP_FIELD(DDFF_SCSI_INST, bCDBLength, false),
};

const DumpField kCtrlFields[] = {
    DUMP_FIELD(DDFF_CTRL_INST, bTag, false),           DUMP_FIELD(DDFF_CTRL_INST, bTimeout, false),
    DUMP_FIELD(DDFF_CTRL_INST, wFlags, false),         DUMP_FIELD(DDFF_CTRL_INST, dwReserved004, false),
    DUMP_FIELD(DDFF_CTRL_INST, dwDataOffset, false),   DUMP_FIELD(DDFF_CTRL_INST, dwDataLength, false),
    DUMP_FIELD(DDFF_CTRL_INST, wRepeatCount, false),   DUMP_FIELD(DDFF_CTRL_INST, wRepeatDelay, false),
    DUMP_FIELD(DDFF_CTRL_INST, bReserved020, false),   DUMP_FIELD(DDFF_CTRL_INST, bCommandLength, false),
    DUMP_FIELD(DDFF_CTRL_INST, bCommand, false),       DUMP_FIELD(DDFF_CTRL_INST, bParameters, false),
};

#undef DUMP_FIELD

// Prints one field line; block points at the block's first byte and the
// caller has checked that the field lies in the buffer.
void PrintField(PrintInterface& sink, uint32_t& global, const unsigned char* block, const DumpField& field)
{
    std::string value;
    const unsigned char* bytes = block + field.offset;
    // Text stops at the first zero byte or at the field width, whichever comes first, so a field
    // with no zero prints all its bytes.
    if (field.text) {
        const unsigned char* end = std::find(bytes, bytes + field.width, 0);
        value.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
    } else {
        char digits[3];
        // Bytes print from the last to the first: stored bytes 78 56 34 12 give 12345678, and a
        // one-byte 0A gives 0A.
        for (uint32_t i = field.width; i > 0; --i) {
            std::snprintf(digits, sizeof(digits), "%02X", bytes[i - 1]);
            value += digits;
        }
    }
    // Columns: running global offset, offset inside the block, width, then the padded name and
    // value.
    sink.Printf(" %03X %02X %02X  %-*s  %-*s"
                "\n",
                global, field.offset, field.width, kNameColumns, field.name, kValueColumns, value.c_str());
    // The GlO column is therefore the starting value plus the widths of all fields printed before
    // this one.
    global += field.width;
}

// N comes from the array type, so the loop covers exactly the rows of the table passed.
template <std::size_t N>
void PrintFields(PrintInterface& sink, uint32_t& global, const unsigned char* block, const DumpField (&fields)[N])
{
    for (const DumpField& field : fields) {
        PrintField(sink, global, block, field);
    }
}

// The title of an instruction record, then its underline: a run of '=' as
// long as the title text (at least one).
void PrintInstructionTitle(PrintInterface& sink, const char* kind, uint32_t index, uint32_t count)
{
    // One format serves both the measured and the printed title, so the measured length matches
    // the printed text.
    const char* const format = "\n GlO LO Sz  %s (%d of %d)\n";
    char title[128];
    // snprintf returns the full length even when the text would not fit in 128 bytes, so the run
    // length does not depend on the buffer.
    const int length = std::snprintf(title, sizeof(title), format, kind, static_cast<int>(index),
                                     static_cast<int>(count));
    sink.Printf(format, kind, static_cast<int>(index), static_cast<int>(count));
    // The 14 subtracted are the two newlines and the 12-character column prefix, leaving the title
    // text: "DDFF_SCSI_INST (1 of 3)" has 23 characters, so 23 '=' are printed.
    const std::size_t run = length > 14 ? static_cast<std::size_t>(length - 14) : 1;
    sink.Printf(" %s %s %s  %s\n", "===", "==", "==", std::string(run, '=').c_str());
}

} // namespace

// No buffer exists until Allocate; every buffer access before that throws
// InvalidNullPointerException from CheckRange.
VCMuvra::VCMuvra() : allocatedSize(0), dataOffset(0), imageOffset(0) {}

VCMuvra::~VCMuvra() = default;

// ----- buffer

void VCMuvra::Reset()
{
    // Any pointer returned by FieldAt before this becomes invalid.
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
    // A second Allocate is refused, which is why Reinitialise calls Reset first.
    if (buffer) {
        VELA_THROW_DETAIL(FailedAllocMemoryException, "Invalid allocate of already allocated memory");
    }
    // Only the fixed part is allocated here; ReserveInstructionSpace later replaces it with a
    // larger buffer.
    buffer.reset(new (std::nothrow) unsigned char[Ddff::kFixedSize]);
    if (!buffer) {
        VELA_THROW_DETAIL(FailedAllocMemoryException, "Failed to allocate memory");
    }
    // Zeroing matters because SetVersionFlags ORs into the dwFlags value it finds, so it must
    // start at zero.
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
    // Written so that nothing can wrap: with allocatedSize 100, offset 98 and length 4, 4 exceeds
    // the 2 bytes left and throws; offset 101 throws before the subtraction is made.
    if (offset > size || length > size - offset) {
        VELA_THROW(MuvraOverflowException);
    }
}

unsigned char* VCMuvra::FieldAt(std::size_t offset, std::size_t length)
{
    CheckRange(offset, length);
    // The pointer stays valid only until Reset or ReserveInstructionSpace replaces the buffer.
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
    // Only layout constants are written; the CRC fields are set by ComputeCrcs and dwDataOffset by
    // CopyImage.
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
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    const uint32_t year = static_cast<uint32_t>(local->tm_year + 1900);
    const uint32_t month = static_cast<uint32_t>(local->tm_mon + 1);
    const uint32_t day = static_cast<uint32_t>(local->tm_mday);
    // The year goes in the bits from 16 up, the month in bits 8 to 15 and the day in bits 0 to 7.
    Set32(DDFF_STATUS_AT(dwRequestDate), (year << 16) + (month << 8) + day);
    const uint32_t hour = static_cast<uint32_t>(local->tm_hour);
    const uint32_t minute = static_cast<uint32_t>(local->tm_min);
    const uint32_t second = static_cast<uint32_t>(local->tm_sec);
    // The same packing for the clock: 13:05:09 becomes 0x000D0509.
    Set32(DDFF_STATUS_AT(dwRequestTime), (hour << 16) + (minute << 8) + second);
}

void VCMuvra::SetOldRomVersion(const std::string& revision)
{
    // A string exactly as wide as the field is accepted and then has no terminating zero.
    if (revision.size() > kOldRomVersionWidth) {
        VELA_THROW_DETAIL(InvalidStringLengthException, "Expected valid string length for OldRomVersion "
                                                            << "(" << revision << "): "
                                                            << "(" << static_cast<unsigned>(revision.size()) << "/"
                                                            << static_cast<unsigned>(kOldRomVersionWidth) << ")");
    }
    // With no buffer the field is null and CopyField throws InvalidNullPointerException; an empty
    // revision throws EmptyStringException there first.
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
    // Bits already set in dwFlags are kept; this method only adds bits and never clears any.
    uint32_t flags = Get32(DDFF_REQUEST_AT(dwFlags));
    const int32_t order = ZVDriveVersion(currentRevision).Compare(ZVDriveVersion(imageVersion));
    // When the current revision compares lower than the image version, neither version bit is set
    // and only kFlagImmediate can be added.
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

// Fills width bytes with fill, then copies at most width characters: width 8, text "AB" and fill '
// ' give "AB" followed by six spaces.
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
    // The null check comes before the unique_ptr takes ownership; afterwards the VCMuvra deletes
    // the instruction and the caller must not.
    if (instruction == nullptr) {
        VELA_THROW_DETAIL(InvalidNullPointerException, "Attempted to queue NULL pointer to instruction");
    }
    std::unique_ptr<InstructionInterface> owned(instruction);
    // Queue order is record order: SerialiseInstructions writes entry i into slot i.
    instructions.push_back(std::move(owned));
}

std::size_t VCMuvra::DropInstructions()
{
    // Counts the removed instructions that are not data-carrying WRITE BUFFER commands; the queue
    // is always empty on return.
    std::size_t others = 0;
    while (!instructions.empty()) {
        InstructionInterface* last = instructions.back().get();
        bool writeBuffer = false;
        // The tag is checked before the static_cast, so only SCSI-tagged entries are read as
        // ScsiInstruction; null entries count as others.
        if (last != nullptr && last->GetTag() == Ddff::kScsiTag) {
            const ScsiInstruction* scsi = static_cast<const ScsiInstruction*>(last);
            // Only a WRITE BUFFER that carries image data is a chunk; the
            // activation command of the deferred modes (mode 0Fh, no data)
            // stays in the rebuilt program like the other fixed steps.
            writeBuffer = scsi->GetCdbLength() != 0 && scsi->GetCdb()[0] == 0x3B && scsi->dwDataLength != 0;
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
    // Uses the constant record size per queued instruction: 3 queued give kFixedSize plus three
    // kInstructionSize.
    return Ddff::kFixedSize + static_cast<uint64_t>(instructions.size()) * Ddff::kInstructionSize;
}

void VCMuvra::ReserveInstructionSpace()
{
    // Both sizes are read from the buffer, so dwInstructionSize and dwDataSize must hold their
    // values before this call.
    const uint64_t instructionSize = Get32(DDFF_REQUEST_AT(dwInstructionSize));
    const uint64_t dataSize = Get32(DDFF_HEADER_AT(dwDataSize));
    // For example, 3 instructions with dwInstructionSize 40 and dwDataSize 1000 give kFixedSize +
    // 120 + 1000 bytes.
    const uint64_t size = Ddff::kFixedSize + static_cast<uint64_t>(instructions.size()) * instructionSize + dataSize;
    // allocatedSize is an int32_t, so larger sizes are refused before allocating.
    if (size > static_cast<uint64_t>(INT32_MAX)) {
        VELA_THROW(FailedAllocMemoryException);
    }
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[size]);
    if (!grown) {
        VELA_THROW(FailedAllocMemoryException);
    }
    std::memset(grown.get(), 0, size);
    // Existing fields are carried over; the min keeps the copy inside the new buffer if it is
    // smaller than the old one.
    std::memcpy(grown.get(), buffer.get(), std::min<uint64_t>(size, static_cast<uint64_t>(allocatedSize)));
    buffer = std::move(grown);
    allocatedSize = static_cast<int32_t>(size);
}

void VCMuvra::SerialiseInstructions()
{
    // The count restarts and grows by one per record copied, so a throw midway leaves it at the
    // number of records already written.
    Set32(DDFF_REQUEST_AT(dwInstructionCount), 0);
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        InstructionInterface* instruction = instructions[i].get();
        const unsigned char* record = instruction != nullptr ? instruction->Serialize() : nullptr;
        // Covers null entries and incomplete instructions, such as a SCSI instruction with no CDB.
        if (record == nullptr) {
            VELA_THROW_DETAIL(InvalidNullPointerException, "Unexpected NULL pointer to instruction");
        }
        const uint64_t instructionSize = Get32(DDFF_REQUEST_AT(dwInstructionSize));
        // Slot i lies dwInstructionOff bytes into the request block plus i slots: with a slot size
        // of 40, entry 2 starts 80 bytes after entry 0.
        const uint64_t position = static_cast<uint64_t>(Get32(DDFF_HEADER_AT(dwRequestOffset))) +
                                  Get32(DDFF_REQUEST_AT(dwInstructionOff)) + i * instructionSize;
        const uint32_t size = instruction->GetSize();
        // A record must fit its slot and the buffer; GetSize is checked rather than trusting the
        // slot size alone.
        if (size > instructionSize) {
            VELA_THROW_DETAIL(MuvraOverflowException, "Oversized instruction");
        }
        if (position + size > static_cast<uint64_t>(allocatedSize)) {
            VELA_THROW_DETAIL(MuvraOverflowException, "Not enough space allocated for instruction");
        }
        std::memcpy(buffer.get() + position, record, size);
        // dwRequestSize grows by the full slot size, so after the loop it ends where the last slot
        // ends.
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
    // The data starts where the request block ends, so CopyImage must follow SerialiseInstructions
    // to land after the last record.
    const uint32_t start = Get32(DDFF_HEADER_AT(dwRequestOffset)) + Get32(DDFF_HEADER_AT(dwRequestSize));
    Set32(DDFF_HEADER_AT(dwDataOffset), start);
    const uint64_t end = static_cast<uint64_t>(start) + imageOffset + size;
    if (static_cast<uint64_t>(allocatedSize) < end) {
        VELA_THROW_DETAIL(MuvraOverflowException, "Not enough memory allocated for FW image");
    }
    // imageOffset shifts the copy inside the data area, while dwDataOffset marks the area's start.
    std::memcpy(buffer.get() + start + imageOffset, data, size);
}

void VCMuvra::ComputeCrcs()
{
    const auto crcOf = [this](uint64_t offset, uint64_t length) {
        // Same wrap-free range test as CheckRange, applied to each checksummed span.
        if (offset > static_cast<uint64_t>(allocatedSize) || length > static_cast<uint64_t>(allocatedSize) - offset) {
            VELA_THROW_DETAIL(MuvraOverflowException, "CRC range beyond the image");
        }
        return Crc32(buffer.get() + offset, length).GetValue();
    };
    Set32(DDFF_HEADER_AT(dwStatusCRC), crcOf(Ddff::kStatusOffset, Ddff::kStatusSize));
    // The request CRC covers dwRequestSize bytes as grown by SerialiseInstructions, so the records
    // are included.
    Set32(DDFF_HEADER_AT(dwRequestCRC), crcOf(Ddff::kRequestOffset, Get32(DDFF_HEADER_AT(dwRequestSize))));
    // Uses dwDataOffset from CopyImage, so this must come after it.
    Set32(DDFF_HEADER_AT(dwDataCRC), crcOf(Get32(DDFF_HEADER_AT(dwDataOffset)), Get32(DDFF_HEADER_AT(dwDataSize))));
    // The header CRC is computed last, so the three CRC values written above are already in place
    // if they fall inside its range.
    Set32(DDFF_HEADER_AT(dwCRC), crcOf(Ddff::kHeaderCrcStart, Ddff::kHeaderSize - Ddff::kHeaderCrcStart));
}

// ----- text form

int32_t VCMuvra::MuvraDump::Print(const char* printed)
{
    if (printed == nullptr) {
        // A null string appends nothing and reports -1; otherwise the return is the number of
        // characters appended.
        return -1;
    }
    const std::size_t length = std::strlen(printed);
    text.append(printed, length);
    return static_cast<int32_t>(length);
}

std::string VCMuvra::MuvraDump::GetText() const
{
    return text;
}

void VCMuvra::Dump(PrintInterface& sink) const
{
    // With no buffer this prints the "No resident buffer" line rather than throwing.
    dump(buffer.get(), allocatedSize, sink);
}

void VCMuvra::dump(const unsigned char* image, int64_t length, PrintInterface& sink)
{
    if (image == nullptr || length <= 0) {
        sink.Printf("\n%04d:%s:%s No resident buffer to dump\n", __LINE__, kDumpFile, kDumpFunction);
        return;
    }
    // Every block is printed only when it lies wholly within the buffer,
    // whatever its own size fields claim.
    uint32_t global = 0;
    int64_t remaining = length;
    std::size_t position = 0;
    // Only an image beginning with the signature is read as a full image with a header.
    const bool full = length >= 4 && Ddff::Load32(image) == Ddff::kSignature;
    if (full) {
        // With fewer than 8 bytes the size counts as unbounded, so the check below reports a
        // truncated header.
        const int64_t headerSize = length >= 8 ? Ddff::Load32(image + 4) : INT64_MAX;
        // Both the size the header claims and the constant size must fit in what is left.
        if (remaining < headerSize || remaining < Ddff::kHeaderSize) {
            sink.Printf("\n%04d:%s:%s Truncated DDFF_HEADER\n", __LINE__, kDumpFile, kDumpFunction);
            return;
        }
        sink.Printf("\n GlO LO Sz  DDFF_HEADER\n");
        sink.Printf(" === == ==  ===========\n");
        PrintFields(sink, global, image, kHeaderFields);
        // The cursor advances by the constant size, not by the size the header claims.
        remaining -= Ddff::kHeaderSize;
        position += Ddff::kHeaderSize;
    } else {
        // The controller's status reply: status and request blocks only,
        // printed with the offsets they have in a full image.
        remaining = length = std::min<int64_t>(length, Ddff::kResidentSize);
        global = kResidentGlobalOffset;
    }

    // The status block's first word is its own size; fewer than 4 bytes left makes it unbounded
    // and thus truncated.
    const int64_t statusSize = remaining >= 4 ? Ddff::Load32(image + position) : INT64_MAX;
    if (remaining < statusSize || remaining < Ddff::kStatusSize) {
        sink.Printf("\n%04d:%s:%s Truncated DDFF_STATUS\n", __LINE__, kDumpFile, kDumpFunction);
        return;
    }
    sink.Printf("\n GlO LO Sz  DDFF_STATUS\n");
    sink.Printf(" === == ==  ===========\n");
    PrintFields(sink, global, image + position, kStatusFields);
    remaining -= Ddff::kStatusSize;
    position += Ddff::kStatusSize;

    // The request block is checked the same way from its first word.
    const int64_t requestSize = remaining >= 4 ? Ddff::Load32(image + position) : INT64_MAX;
    if (remaining < requestSize || remaining < Ddff::kRequestSize) {
        sink.Printf("\n%04d:%s:%s Truncated DDFF_REQUEST\n", __LINE__, kDumpFile, kDumpFunction);
        return;
    }
    // position is not advanced past the request block, so instruction offsets below count from its
    // start.
    const unsigned char* request = image + position;
    sink.Printf("\n GlO LO Sz  DDFF_REQUEST\n");
    sink.Printf(" === == ==  ============\n");
    PrintFields(sink, global, request, kRequestFields);
    remaining -= Ddff::kRequestSize;

    // A buffer that ends with the request block has no records to print.
    if (remaining <= 0) {
        return;
    }
    const uint64_t fixedSize = Ddff::Load32(request + offsetof(DDFF_REQUEST, dwFixedSize));
    const uint32_t count = Ddff::Load32(request + offsetof(DDFF_REQUEST, dwInstructionCount));
    const uint64_t instructionSize = Ddff::Load32(request + offsetof(DDFF_REQUEST, dwInstructionSize));
    for (uint32_t i = 0; i < count; ++i) {
        // Record i lies dwFixedSize bytes past the request start plus i record sizes: with size
        // 40, record 2 is 80 bytes after record 0.
        const uint64_t at = static_cast<uint64_t>(position) + fixedSize + i * instructionSize;
        // Stops when fewer bytes remain than one record size, or when a full 40-byte record would
        // run past the buffer end.
        if (remaining < static_cast<int64_t>(instructionSize) || at + Ddff::kInstructionSize > static_cast<uint64_t>(length)) {
            sink.Printf("\n%04d:%s:%s Missing or truncated DDFF instruction\n", __LINE__, kDumpFile, kDumpFunction);
            return;
        }
        const unsigned char* record = image + at;
        // The first byte selects which table describes the record.
        const uint8_t tag = record[0];
        if (tag == Ddff::kCtrlTag) {
            PrintInstructionTitle(sink, "DDFF_CTRL_INST", i + 1, count);
            PrintFields(sink, global, record, kCtrlFields);
        } else if (tag == Ddff::kScsiTag) {
            PrintInstructionTitle(sink, "DDFF_SCSI_INST", i + 1, count);
            PrintFields(sink, global, record, kScsiFields);
            const uint32_t cdbOffset = offsetof(DDFF_SCSI_INST, bCDB);
            // The length byte is capped at 16, so the remainder width below cannot go negative: a
            // 6-byte CDB prints 6 bytes as bCDB and 10 as bCDB+.
            const uint32_t cdbLength = std::min<uint32_t>(record[offsetof(DDFF_SCSI_INST, bCDBLength)], 16);
            PrintField(sink, global, record, {"bCDB", cdbOffset, cdbLength, false});
            PrintField(sink, global, record, {"bCDB+", cdbOffset + cdbLength, 16 - cdbLength, false});
        } else {
            // An unknown tag ends the dump, since the layout of this and any later records cannot
            // be chosen.
            sink.Printf("\n%04d:%s:%s Unrecognized instruction opcode %02X\n", __LINE__, kDumpFile, kDumpFunction,
                        tag);
            return;
        }
        // remaining shrinks by one record per round, which bounds the loop even when count is
        // large.
        remaining -= Ddff::kInstructionSize;
    }
}

} // namespace VelaComponent
