/*
 * Builds the requests of the library's ATA commands in their constructors (task-file registers,
 * direction, data buffer, cache flags) and runs them through an ATADevice. execute copies the
 * time-out into the request and sends once. On success it lets a subclass rework the returned
 * data, and in every case it copies the returned registers out for the accessors. The sanitize
 * status queries then read those copied registers and the request's sense response code.
 */
#include "storage_library/commands/ataCommand.h"

#include <cstring>
#include <utility>

#include "storage_library/commands/ataDevice.h"
#include "storage_library/common/stringUtils.h"

using Interface::SysMod::Command::EnTransferDirection;

namespace {
constexpr uint8_t ATA_IDENTIFY_DEVICE = 0xEC;
constexpr uint8_t ATA_READ_LOG_EXT = 0x2F;
constexpr uint8_t ATA_SANITIZE_DEVICE = 0xB4;
} // namespace

ATACommand::ATACommand() : m_registers{}, m_request{}, m_noCacheStore(false), m_bypassReadCache(false), m_timeout(0)
{
    m_request.direction = EnTransferDirection::None;
}

void ATACommand::setFlags(bool noCacheStore, bool bypassReadCache)
{
    m_noCacheStore = noCacheStore;
    m_bypassReadCache = bypassReadCache;
}

bool ATACommand::send(ATADevice& device)
{
    return device.send(*this);
}

bool ATACommand::execute(ATADevice& device)
{
    std::memset(&m_registers, 0, sizeof(m_registers));
    m_request.timeout = m_timeout;
    const bool ok = send(device);
    if (ok)
        postProcess();
    // Copied even after a failed send, so the error register of a rejected command can still be
    // read.
    m_registers = m_request.returnedRegisters;
    return ok;
}

std::string formatATARegisters(const ATACommand& command)
{
    const auto& registers = command.getReturnedRegisters();
    return Common::bytesToHex(reinterpret_cast<const unsigned char*>(&registers), sizeof(registers), " ");
}

ATAIdentify::ATAIdentify() : m_data{}
{
    auto& request = getRequest();
    request.direction = EnTransferDirection::In;
    request.currentTaskFile.command = ATA_IDENTIFY_DEVICE;
    request.dataBuffer = m_data;
    request.dataLength = DATA_LENGTH;
    setFlags(false, true);
}

void ATAIdentify::postProcess()
{
    // These are byte ranges [begin, end) of the identify data that hold text. ATA keeps two
    // characters in each 16-bit word, so every stored byte pair comes out reversed and is swapped
    // back here: "BA" becomes "AB".
    static constexpr std::pair<unsigned, unsigned> textFields[] = {{20, 40}, {46, 54}, {54, 94}, {216, 224}};
    for (const auto& [begin, end] : textFields)
        for (unsigned i = begin; i + 1 < end; i += 2)
            std::swap(m_data[i], m_data[i + 1]);
}

ATAReadLogExt::ATAReadLogExt(uint8_t logAddress, uint8_t pageNumber, uint8_t pageCount, void* buffer,
                             uint32_t length)
{
    auto& request = getRequest();
    request.direction = EnTransferDirection::In;
    request.currentTaskFile.count = pageCount;
    request.currentTaskFile.lbaLow = logAddress;
    request.currentTaskFile.lbaMid = pageNumber;
    request.currentTaskFile.command = ATA_READ_LOG_EXT;
    // The buffer stays the caller's and is only pointed to; it must hold length bytes and stay
    // valid until execute returns.
    request.dataBuffer = buffer;
    request.dataLength = length;
    setFlags(false, true);
}

ATAGetSanitizeStatus::ATAGetSanitizeStatus()
{
    auto& request = getRequest();
    request.currentTaskFile.features = 0;
    request.currentTaskFile.command = ATA_SANITIZE_DEVICE;
    setFlags(true, true);
}

unsigned int ATAGetSanitizeStatus::getCountOutput() const
{
    const auto& r = getReturnedRegisters();
    // Count bits 15:8 and 7:0 are joined into 16 bits: count15_8 0x12 and count7_0 0x34 give
    // 0x1234.
    return r.count15_8 * 256u + r.count7_0;
}

unsigned int ATAGetSanitizeStatus::getProgress() const
{
    const auto& r = getReturnedRegisters();
    return r.lba15_8 * 256u + r.lba7_0;
}

bool ATAGetSanitizeStatus::isInProgressBitSet() const
{
    return (getReturnedRegisters().lba47_40 & 0x40) != 0;
}

bool ATAGetSanitizeStatus::hasFailed() const
{
    return (getReturnedRegisters().error & 0x04) != 0;
}

bool ATAGetSanitizeStatus::hasSenseData() const
{
    const uint8_t code = getRequest().senseResponseCode;
    // Only the fixed-format response codes count as sense data; any other code, including 0, gives
    // false.
    return code == 0x70 || code == 0x71;
}

ATAClearFailedSanitize::ATAClearFailedSanitize()
{
    auto& request = getRequest();
    request.currentTaskFile.features = 0;
    // Count 1 is the only register that differs from ATAGetSanitizeStatus, which sends count 0.
    request.currentTaskFile.count = 1;
    request.currentTaskFile.command = ATA_SANITIZE_DEVICE;
    setFlags(true, true);
}
