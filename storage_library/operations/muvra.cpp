/*
 * Builds a deferred-update image in one byte vector. build checks that the firmware can be cut to
 * fit 24-bit CDB fields, then fills the fixed header, status and request blocks, queues
 * instruction objects, grows the buffer, serializes each instruction into a 40-byte slot after the
 * fixed area, copies the firmware behind the slots and writes the CRCs last. Each instruction
 * class rebuilds its own private 40-byte record from its public fields when serialize is called.
 * The request size and instruction count grow as records are written, and the data offset and CRCs
 * derive from them, which fixes the call order inside build.
 */
#include "storage_library/operations/muvra.h"

#include "storage_library/common/time.h"
#include "storage_library/core/library.h"
#include "storage_library/operations/muvraDump.h"
#include "storage_library/sysmod/deviceMaps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Header fields.
constexpr uint32_t kHeaderSizeField = 4;
// The header CRC covers header bytes 12 to 47, so it must be computed after the three block CRCs
// it includes.
constexpr uint32_t kHeaderCrcField = 8;
// From here each block has an offset, size and CRC triple, at 12, 24 and 36.
constexpr uint32_t kStatusOffsetField = 12;
constexpr uint32_t kStatusSizeField = 16;
constexpr uint32_t kStatusCrcField = 20;
constexpr uint32_t kRequestOffsetField = 24;
constexpr uint32_t kRequestSizeField = 28;
constexpr uint32_t kRequestCrcField = 32;
constexpr uint32_t kDataOffsetField = 36;
constexpr uint32_t kDataSizeField = 40;
constexpr uint32_t kDataCrcField = 44;

// Status block fields (absolute).
constexpr uint32_t kStatusFixedSize = Muvra::STATUS_OFFSET + 0;
constexpr uint32_t kStatusStatus = Muvra::STATUS_OFFSET + 8;
constexpr uint32_t kStatusRequestDate = Muvra::STATUS_OFFSET + 12;
constexpr uint32_t kStatusRequestTime = Muvra::STATUS_OFFSET + 16;
constexpr uint32_t kStatusOldRomVersion = Muvra::STATUS_OFFSET + 28;

// Request block fields (absolute).
constexpr uint32_t kRequestFixedSize = Muvra::REQUEST_OFFSET + 0;
constexpr uint32_t kRequestFlags = Muvra::REQUEST_OFFSET + 4;
constexpr uint32_t kComponentName = Muvra::REQUEST_OFFSET + 8;
constexpr uint32_t kComponentVersion = Muvra::REQUEST_OFFSET + 40;
constexpr uint32_t kComponentRomVersion = Muvra::REQUEST_OFFSET + 44;
constexpr uint32_t kMinimumEngineVersion = Muvra::REQUEST_OFFSET + 48;
constexpr uint32_t kVendorId = Muvra::REQUEST_OFFSET + 52;
constexpr uint32_t kProductId = Muvra::REQUEST_OFFSET + 60;
constexpr uint32_t kDeviceRevision = Muvra::REQUEST_OFFSET + 76;
constexpr uint32_t kSerialNumber = Muvra::REQUEST_OFFSET + 80;
// Relative to the request block these sit at 100, 104 and 108, the offsets the dump reads through
// its own relative constants.
constexpr uint32_t kInstructionOff = Muvra::REQUEST_OFFSET + 100;
constexpr uint32_t kInstructionCount = Muvra::REQUEST_OFFSET + 104;
constexpr uint32_t kInstructionSizeField = Muvra::REQUEST_OFFSET + 108;

constexpr uint32_t kNameWidth = 32;
constexpr uint32_t kVersionWidth = 4;
constexpr uint32_t kVendorWidth = 8;
constexpr uint32_t kProductWidth = 16;
constexpr uint32_t kSerialWidth = 20;
// Serials shorter than 16 characters are left-padded with spaces to this length before going into
// the 20-byte field.
constexpr std::size_t kPaddedSerialLength = 16;

constexpr uint32_t kFlagCurrentIsNewer = 0x02;
constexpr uint32_t kFlagSameVersion = 0x04;
constexpr uint32_t kFlagCaller = 0x10;

constexpr uint32_t kDataOutFlag = 0x04;
constexpr uint32_t kActivateFlags = 0x64;
constexpr uint8_t kScsiTag = 'S';
constexpr uint8_t kCtrlTag = 'C';
constexpr uint8_t kSleepCommand = 1;
constexpr uint8_t kBusDeviceResetCommand = 2;

// Modes 5 and 10 send the whole firmware in one WRITE BUFFER, so transferSize does not cut it and
// only the total size must fit 24 bits.
bool sentWhole(uint8_t mode)
{
    return mode == 5 || mode == 10;
}

// Little-endian like every multi-byte image field; e.g. 0x1234 writes 34 12.
void put16(unsigned char* p, uint16_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

// E.g. 0x01020304 writes 04 03 02 01.
void put32(unsigned char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The leading decimal number of a text, 0 when it has none.
double leadingNumber(const std::string& text)
{
    // strtod stops at the first character that cannot continue a number, so "3.1a" gives 3.1 and
    // "A1" gives 0, which compareVersions treats as having no number.
    return std::strtod(text.c_str(), nullptr);
}

} // namespace

// ----- SCSI instructions

const unsigned char* Muvra::ScsiInstruction::serialize()
{
    // An instruction without a CDB yields no record; serializeInstructions then leaves its slot
    // zeroed.
    if (cdbLength_ == 0) {
        return nullptr;
    }
    std::memset(record_, 0, sizeof(record_));
    // Layout: tag at 0, timeout at 1, little-endian fields through byte 19, sense bytes at 20 to
    // 22, CDB length at 23 and the CDB from 24, so a 16-byte CDB ends exactly at byte 40.
    record_[0] = kScsiTag;
    record_[1] = timeout;
    put16(record_ + 2, flags);
    put32(record_ + 4, parameterFlags);
    put32(record_ + 8, dataOffset);
    put32(record_ + 12, dataLength);
    put16(record_ + 16, repeatCount);
    put16(record_ + 18, repeatDelay);
    record_[20] = senseKey;
    record_[21] = asc;
    record_[22] = ascq;
    record_[23] = cdbLength_;
    std::memcpy(record_ + 24, cdb_, cdbLength_);
    return record_;
}

uint32_t Muvra::ScsiInstruction::recordSize() const
{
    return cdbLength_ == 0 ? 0 : INSTRUCTION_SIZE;
}

void Muvra::ScsiInstruction::reset()
{
    // The 15 bytes after the tag.
    timeout = 0;
    flags = 0;
    dataOffset = 0;
    dataLength = 0;
    clear();
    std::memset(record_, 0, sizeof(record_));
}

void Muvra::ScsiInstruction::clear()
{
    // A CDB length of 0 makes the instruction empty, so serialize returns null until setCdb is
    // called again.
    std::memset(cdb_, 0, sizeof(cdb_));
    cdbLength_ = 0;
    senseKey = 0;
    asc = 0;
    ascq = 0;
    parameterFlags = 0;
}

void Muvra::ScsiInstruction::setCdb(const unsigned char* cdb, uint8_t length)
{
    std::memset(cdb_, 0, sizeof(cdb_));
    // Longer CDBs are cut to the 16 bytes the record holds after byte 24.
    cdbLength_ = std::min<uint8_t>(length, sizeof(cdb_));
    std::memcpy(cdb_, cdb, cdbLength_);
}

Muvra::RequestSenseInstruction::RequestSenseInstruction()
{
    const unsigned char cdb[6] = {0x03, 0, 0, 0, 0, 0};
    setCdb(cdb, sizeof(cdb));
    flags = 1;
}

Muvra::WriteBufferInstruction::WriteBufferInstruction(uint8_t mode, uint32_t offset, uint32_t length)
{
    // Offset and length go big-endian into three bytes each (bytes 3 to 5 and 6 to 8), so only
    // their low 24 bits survive; e.g. offset 0x018000 becomes 01 80 00. fitsCdbFields keeps both
    // within that range.
    const unsigned char cdb[10] = {0x3B,
                                   mode,
                                   0,
                                   static_cast<unsigned char>(offset >> 16),
                                   static_cast<unsigned char>(offset >> 8),
                                   static_cast<unsigned char>(offset),
                                   static_cast<unsigned char>(length >> 16),
                                   static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length),
                                   0};
    setCdb(cdb, sizeof(cdb));
    // Marks the instruction as sending data out of the image's data area, dataLength bytes from
    // dataOffset.
    parameterFlags = kDataOutFlag;
    dataOffset = offset;
    dataLength = length;
}

Muvra::StartStopUnitInstruction::StartStopUnitInstruction()
{
    // Byte 4 set to 1 asks the unit to start; the record allows up to 120 repeats with a delay of
    // 500 between them.
    const unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x01, 0};
    setCdb(cdb, sizeof(cdb));
    flags = 1;
    repeatCount = 120;
    repeatDelay = 500;
}

Muvra::TestUnitReadyInstruction::TestUnitReadyInstruction()
{
    const unsigned char cdb[6] = {0x00, 0, 0, 0, 0, 0};
    setCdb(cdb, sizeof(cdb));
    flags = 1;
    repeatCount = 120;
    repeatDelay = 500;
}

// ----- controller instructions

const unsigned char* Muvra::CtrlInstruction::serialize()
{
    // A code of 0 means no command was set, so the instruction yields no record.
    if (command_ == 0) {
        return nullptr;
    }
    std::memset(record_, 0, sizeof(record_));
    // Bytes 1 to 22 stay zero; the length at 23 counts the code byte plus parameters, the code
    // sits at 24 and up to 15 parameter bytes fill 25 to 39.
    record_[0] = kCtrlTag;
    record_[23] = commandLength_;
    record_[24] = command_;
    std::memcpy(record_ + 25, parameters_, parameterCount_);
    return record_;
}

uint32_t Muvra::CtrlInstruction::recordSize() const
{
    return command_ == 0 ? 0 : INSTRUCTION_SIZE;
}

void Muvra::CtrlInstruction::reset()
{
    clear();
    std::memset(record_, 0, sizeof(record_));
}

void Muvra::CtrlInstruction::setCommand(uint8_t code)
{
    // Only the first code adds its byte to the length; replacing the code keeps that byte but
    // drops the old parameters. E.g. setCommand(1) gives length 1, two parameters make 3, and
    // setCommand(2) brings it back to 1.
    if (command_ == 0) {
        ++commandLength_;
    } else if (command_ != code) {
        clearParameters();
    }
    command_ = code;
}

void Muvra::CtrlInstruction::clear()
{
    commandLength_ = 0;
    command_ = 0;
    parameterCount_ = 0;
    std::memset(parameters_, 0, sizeof(parameters_));
}

void Muvra::CtrlInstruction::clearParameters()
{
    // Subtracts only the parameter bytes, so the code byte stays counted.
    commandLength_ = static_cast<uint8_t>(commandLength_ - parameterCount_);
    parameterCount_ = 0;
    std::memset(parameters_, 0, sizeof(parameters_));
}

void Muvra::CtrlInstruction::addParameters(const unsigned char* bytes, uint8_t count)
{
    // Bytes beyond the remaining room of 15 are dropped, and the command length grows only by the
    // bytes kept.
    const uint8_t room = static_cast<uint8_t>(sizeof(parameters_) - parameterCount_);
    const uint8_t taken = std::min(count, room);
    std::memcpy(parameters_ + parameterCount_, bytes, taken);
    parameterCount_ = static_cast<uint8_t>(parameterCount_ + taken);
    commandLength_ = static_cast<uint8_t>(commandLength_ + taken);
}

Muvra::CtrlSleepInstruction::CtrlSleepInstruction(uint16_t milliseconds)
{
    // Two little-endian parameter bytes; e.g. 1000 gives E8 03 and a command length of 3.
    setCommand(kSleepCommand);
    unsigned char parameters[2];
    put16(parameters, milliseconds);
    addParameters(parameters, sizeof(parameters));
}

Muvra::CtrlBusDeviceResetInstruction::CtrlBusDeviceResetInstruction()
{
    setCommand(kBusDeviceResetCommand);
}

// ----- the image

Muvra::Muvra() = default;

Muvra::~Muvra() = default;

bool Muvra::fitsCdbFields(uint32_t firmwareSize, uint8_t mode, uint32_t transferSize)
{
    // An empty firmware needs no WRITE BUFFER pieces, so any mode and transfer size pass.
    if (firmwareSize == 0) {
        return true;
    }
    if (sentWhole(mode)) {
        return firmwareSize <= CDB_FIELD_LIMIT;
    }
    // Other modes cut the firmware into transferSize pieces; a piece of 0 would never shrink the
    // remaining count in buildInstructions.
    if (transferSize == 0) {
        return false;
    }
    const uint32_t piece = std::min(firmwareSize, transferSize);
    // The last piece starts at the largest multiple of transferSize below firmwareSize, computed
    // in 64 bits. E.g. 0x1000000 bytes in 0x8000 pieces: 511 * 0x8000 = 0xFF8000 fits; one byte
    // more gives 512 * 0x8000 = 0x1000000, which does not.
    const uint64_t lastOffset = static_cast<uint64_t>((firmwareSize - 1) / transferSize) * transferSize;
    return piece <= CDB_FIELD_LIMIT && lastOffset <= CDB_FIELD_LIMIT;
}

bool Muvra::build(Core::DevicePtr drive, const unsigned char* firmware, uint32_t size, uint8_t mode, bool flag,
                  uint32_t transferSize)
{
    // Dropping the earlier image first means a false return leaves nothing built.
    reset();
    if (firmware == nullptr) {
        // A null firmware counts as empty: the image then holds only the REQUEST SENSE and, in
        // modes 13 and 14, the activation record.
        size = 0;
    }
    if (!fitsCdbFields(size, mode, transferSize)) {
        return false;
    }
    // The fixed area starts zeroed, so fields no fill step writes, such as the instruction count
    // and the data offset, begin at 0.
    buffer_.assign(FIXED_SIZE, 0);
    drive_ = drive;
    fillHeader();
    fillStatus();
    fillRequest(flag);
    buildInstructions(firmware, size, mode, flag, transferSize);
    // growBuffer reads the data size stored by buildInstructions and must run before serialization
    // and the firmware copy, which both write past the 204-byte fixed area.
    growBuffer();
    serializeInstructions();
    if (firmware != nullptr && size != 0) {
        // After serialization the request size is 112 plus 40 per record, so data starts right
        // after the last record: with three records, 92 + 232 = 324 = 204 + 3 * 40.
        const uint32_t dataOffset = load32(kRequestOffsetField) + load32(kRequestSizeField);
        store32(kDataOffsetField, dataOffset);
        std::memcpy(buffer_.data() + dataOffset + dataBase_, firmware, size);
    }
    // CRCs come last because they cover the serialized records and the copied firmware.
    updateCrcs();
    return true;
}

void Muvra::addInstruction(std::unique_ptr<InstructionInterface> instruction)
{
    // A null pointer is ignored, so it never takes an instruction slot.
    if (instruction) {
        instructions_.push_back(std::move(instruction));
    }
}

void Muvra::reset()
{
    buffer_.clear();
    instructions_.clear();
    drive_ = Core::DevicePtr();
    dataCursor_ = 0;
    dataBase_ = 0;
}

std::string Muvra::dump() const
{
    return dumpDeferredUpdateImage(buffer(), bufferSize());
}

void Muvra::fillHeader()
{
    // Block offsets and sizes are fixed here; the request size grows later as records are written.
    store32(0, SIGNATURE);
    store32(kHeaderSizeField, HEADER_SIZE);
    store32(kStatusOffsetField, STATUS_OFFSET);
    store32(kStatusSizeField, STATUS_SIZE);
    store32(kRequestOffsetField, REQUEST_OFFSET);
    store32(kRequestSizeField, REQUEST_SIZE);
}

void Muvra::fillStatus()
{
    store32(kStatusFixedSize, STATUS_SIZE);
    stampRequestTime();
    store32(kStatusStatus, 1);
    // Only the first four characters of the current revision are kept; shorter texts leave the
    // rest of the field zero.
    const std::string revision = firmwareRevision().substr(0, kVersionWidth);
    std::memcpy(buffer_.data() + kStatusOldRomVersion, revision.data(), revision.size());
}

void Muvra::stampRequestTime()
{
    const Common::time now;
    const std::tm& local = now.calendar();
    const uint32_t year = static_cast<uint32_t>(local.tm_year + 1900);
    const uint32_t month = static_cast<uint32_t>(local.tm_mon + 1);
    // Year goes in the upper 16 bits, then month and day take one byte each.
    store32(kStatusRequestDate, (year << 16) | (month << 8) | static_cast<uint32_t>(local.tm_mday));
    // Time packs the same way; e.g. 13:05:09 gives 0x000D0509.
    store32(kStatusRequestTime, (static_cast<uint32_t>(local.tm_hour) << 16) |
                                    (static_cast<uint32_t>(local.tm_min) << 8) | static_cast<uint32_t>(local.tm_sec));
}

void Muvra::fillRequest(bool flag)
{
    store32(kRequestFixedSize, REQUEST_SIZE);
    // compareVersions ORs into the flags field, which the zeroed fixed area leaves at 0 on a fresh
    // build.
    compareVersions(flag);
    storeText(kComponentName, creatorText(), kNameWidth, ' ');
    const std::string version = componentVersion();
    storeText(kComponentVersion, version, kVersionWidth, ' ');
    storeText(kComponentRomVersion, version, kVersionWidth, ' ');
    storeText(kMinimumEngineVersion, minimumEngineVersion(), kVersionWidth, ' ');
    const std::string model = modelText();
    // The first 8 model characters are the vendor id and the next up to 16 the product id; a model
    // of 8 characters or fewer leaves the product field zero.
    storeText(kVendorId, model.substr(0, kVendorWidth), kVendorWidth, ' ');
    if (model.size() > kVendorWidth) {
        storeText(kProductId, model.substr(kVendorWidth, kProductWidth), kProductWidth, ' ');
    }
    storeText(kDeviceRevision, firmwareRevision(), kVersionWidth, ' ');
    std::string serial = serialNumber();
    if (serial.size() < kPaddedSerialLength) {
        // E.g. serial "AB12" becomes 12 spaces then "AB12", and the zero fill leaves the field's
        // last 4 bytes at 0; serials of 16 or more characters are not padded and are cut at 20.
        serial.insert(0, kPaddedSerialLength - serial.size(), ' ');
    }
    storeText(kSerialNumber, serial, kSerialWidth, 0);
    // Records start right after the request block's fixed part, at REQUEST_OFFSET + 112 = 204 in
    // the image.
    store32(kInstructionOff, REQUEST_SIZE);
    store32(kInstructionSizeField, INSTRUCTION_SIZE);
}

void Muvra::compareVersions(bool flag)
{
    const std::string current = firmwareRevision();
    const std::string offered = componentVersion();
    uint32_t flags = load32(kRequestFlags);
    // Equal texts set the same-version bit; with the base class hooks the offered version is the
    // current revision, so this branch is taken.
    if (current == offered) {
        flags |= kFlagSameVersion;
    } else {
        const double a = leadingNumber(current);
        const double b = leadingNumber(offered);
        // When both texts start with a positive number they compare numerically, e.g. current
        // "3.1" against offered "2.4" sets the current-is-newer bit; otherwise the texts compare
        // as strings.
        const bool newer = a > 0 && b > 0 ? a > b : offered < current;
        if (newer) {
            flags |= kFlagCurrentIsNewer;
        }
    }
    if (flag) {
        flags |= kFlagCaller;
    }
    store32(kRequestFlags, flags);
}

void Muvra::buildInstructions(const unsigned char* /*firmware*/, uint32_t size, uint8_t mode, bool flag,
                              uint32_t transferSize)
{
    // The REQUEST SENSE record comes first, ahead of the download pieces.
    addInstruction(std::unique_ptr<InstructionInterface>(new RequestSenseInstruction()));
    dataCursor_ = 0;
    dataBase_ = 0;
    uint32_t remaining = size;
    while (remaining != 0) {
        // E.g. 100000 bytes with transferSize 32768 give pieces of 32768 at 0, 32768 and 65536,
        // then 1696 at 98304; modes 5 and 10 give one piece of 100000.
        const uint32_t piece = sentWhole(mode) ? remaining : std::min(transferSize, remaining);
        addInstruction(std::unique_ptr<InstructionInterface>(new WriteBufferInstruction(mode, dataCursor_, piece)));
        dataCursor_ += piece;
        remaining -= piece;
    }
    // Modes 13 and 14 get a trailing WRITE BUFFER in mode 0Fh with no data to activate the
    // download; flag picks its parameter flags.
    if (mode == 13 || mode == 14) {
        std::unique_ptr<WriteBufferInstruction> activation(new WriteBufferInstruction(0x0F, 0, 0));
        activation->parameterFlags = flag ? kActivateFlags : kDataOutFlag;
        addInstruction(std::move(activation));
    }
    // dataCursor_ has summed every piece, so this stores the firmware size.
    store32(kDataSizeField, dataCursor_);
}

std::string Muvra::modelText() const
{
    // With these empty texts the request fields they feed hold only their fill: spaces, and for
    // the serial 16 spaces then 4 zeros.
    return std::string();
}

std::string Muvra::firmwareRevision() const
{
    return std::string();
}

std::string Muvra::serialNumber() const
{
    return std::string();
}

std::string Muvra::minimumEngineVersion() const
{
    return std::string();
}

std::string Muvra::componentVersion() const
{
    return firmwareRevision();
}

std::string Muvra::creatorText() const
{
    return "KIVOAPI " + Core::Version::getText();
}

void Muvra::growBuffer()
{
    // E.g. three records and 100000 data bytes: 204 + 120 + 100000 = 100324 bytes.
    const std::size_t size = FIXED_SIZE + INSTRUCTION_SIZE * instructions_.size() + load32(kDataSizeField);
    buffer_.resize(size, 0);
}

void Muvra::serializeInstructions()
{
    for (std::size_t i = 0; i < instructions_.size(); ++i) {
        const unsigned char* record = instructions_[i]->serialize();
        // The copy is capped at 40 bytes so a record never spills into the next slot.
        const uint32_t length = std::min(instructions_[i]->recordSize(), INSTRUCTION_SIZE);
        if (record != nullptr) {
            std::memcpy(buffer_.data() + FIXED_SIZE + INSTRUCTION_SIZE * i, record, length);
        }
        // Every instruction, empty or not, adds 40 to the request size and one to the count,
        // keeping the data offset computed in build in step with growBuffer's layout.
        store32(kRequestSizeField, load32(kRequestSizeField) + INSTRUCTION_SIZE);
        store32(kInstructionCount, load32(kInstructionCount) + 1);
    }
}

void Muvra::updateCrcs()
{
    const unsigned char* image = buffer_.data();
    store32(kStatusCrcField, Core::crc32(0, image + STATUS_OFFSET, STATUS_SIZE));
    // The request CRC spans the fixed request part plus all records, using the size grown during
    // serialization.
    store32(kRequestCrcField, Core::crc32(0, image + REQUEST_OFFSET, load32(kRequestSizeField)));
    const uint32_t dataSize = load32(kDataSizeField);
    const uint32_t dataOffset = load32(kDataOffsetField);
    // Without firmware the data offset and size both stay 0, so this CRC covers no bytes.
    store32(kDataCrcField, Core::crc32(0, image + dataOffset, dataSize));
    // Covers header bytes 12 to 47, the three block triples; the signature, header size and this
    // CRC field lie outside it.
    store32(kHeaderCrcField, Core::crc32(0, image + kStatusOffsetField, HEADER_SIZE - kStatusOffsetField));
}

uint32_t Muvra::read32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t Muvra::load32(uint32_t offset) const
{
    return read32(buffer_.data() + offset);
}

void Muvra::store32(uint32_t offset, uint32_t value)
{
    put32(buffer_.data() + offset, value);
}

void Muvra::storeText(uint32_t offset, const std::string& text, uint32_t width, unsigned char fill)
{
    // Filling first leaves a short text padded to width; a longer text is cut to width.
    std::memset(buffer_.data() + offset, fill, width);
    std::memcpy(buffer_.data() + offset, text.data(), std::min<std::size_t>(width, text.size()));
}
