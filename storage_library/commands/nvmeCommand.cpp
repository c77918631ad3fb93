/*
 * Builds NVMe admin submission entries in each command's request record and hands them to an
 * NVMEDevice transport. Constructors fill the opcode, namespace and dwords 10 and 11 through
 * setCommand, and the data buffer through setData. execute copies the timeout into the request,
 * dispatches through the virtual send, and runs postProcess only after a successful send. Buffer
 * commands own their reply storage. The firmware download overrides send to split an external
 * image into several transfers that reuse one request.
 */
#include "storage_library/commands/nvmeCommand.h"

#include <algorithm>
#include <cstring>

#include "storage_library/commands/nvmeDevice.h"
#include "storage_library/sysmod/byteFields.h"

using Interface::SysMod::Command::EnTransferDirection;
namespace Cmd = Interface::SysMod::Command;

namespace {
constexpr uint8_t NVME_ADMIN_GET_LOG_PAGE = 0x02;
constexpr uint8_t NVME_ADMIN_IDENTIFY = 0x06;
constexpr uint8_t NVME_ADMIN_FIRMWARE_COMMIT = 0x10;
constexpr uint8_t NVME_ADMIN_FIRMWARE_DOWNLOAD = 0x11;
constexpr uint32_t NVME_ALL_NAMESPACES = 0xFFFFFFFF;
} // namespace

// The whole request starts zeroed, so every command byte not written by setCommand or setData
// stays 0.
NVMECommand::NVMECommand() : m_request{}, m_timeout(0) {}

bool NVMECommand::send(NVMEDevice& device)
{
    return device.send(*this);
}

bool NVMECommand::execute(NVMEDevice& device)
{
    // The timeout reaches the request only here, so setTimeout must be called before execute.
    m_request.timeout = m_timeout;
    // This is a virtual call, so derived commands such as the firmware download replace the single
    // device send.
    const bool ok = send(device);
    if (ok)
        postProcess();
    return ok;
}

void NVMECommand::setCommand(uint8_t opcode, uint32_t nsid, uint32_t dword10, uint32_t dword11)
{
    using Core::SysMod::putField;
    m_request.command[Cmd::NVME_CMD_OPCODE] = opcode;
    putField<uint32_t>(m_request.command, Cmd::NVME_CMD_NAMESPACE, nsid);
    putField<uint32_t>(m_request.command, Cmd::NVME_CMD_DWORD10, dword10);
    putField<uint32_t>(m_request.command, Cmd::NVME_CMD_DWORD11, dword11);
}

void NVMECommand::setData(void* buffer, uint32_t length)
{
    using Core::SysMod::putField;
    m_request.dataBuffer = buffer;
    m_request.dataLength = length;
    // The buffer is recorded both in the request and in the submission entry, so both always
    // change together here.
    putField<uint64_t>(m_request.command, Cmd::NVME_CMD_DATA_POINTER, reinterpret_cast<uintptr_t>(buffer));
    putField<uint32_t>(m_request.command, Cmd::NVME_CMD_DATA_LENGTH, length);
}

template <uint32_t Length>
NVMEBufferCommand<Length>::NVMEBufferCommand()
{
    // Any byte the drive does not write keeps the 0x55 fill instead of leftover memory.
    std::memset(m_data, 0x55, Length);
    getRequest().direction = EnTransferDirection::In;
    setData(m_data, Length);
}

// Only these two lengths are instantiated, because the constructor is defined in this file; a new
// buffer size needs its own line here.
template class NVMEBufferCommand<4096>;
template class NVMEBufferCommand<512>;

NVMEIdentifyController::NVMEIdentifyController()
{
    // A value of 1 in dword10 (CNS) selects the controller data structure; the namespace is 0.
    setCommand(NVME_ADMIN_IDENTIFY, 0, 1, 0);
}

NVMEIdentifyNamespace::NVMEIdentifyNamespace()
{
    // CNS 0 with namespace 1 returns the data of namespace 1 only.
    setCommand(NVME_ADMIN_IDENTIFY, 1, 0, 0);
}

// The count field holds 0x7F + 1 = 128 dwords, and 128 × 4 = 512 bytes, exactly the
// NVMEBufferCommand<512> buffer.
NVMEGetLogPage::NVMEGetLogPage(uint8_t identifier)
{
    // The log identifier, 128 dwords (number of dwords minus one in bits 16-27).
    setCommand(NVME_ADMIN_GET_LOG_PAGE, NVME_ALL_NAMESPACES, identifier | (0x7Fu << 16), 0);
}

NVMEFirmwareDownload::NVMEFirmwareDownload(const unsigned char* image, uint32_t totalDwords, uint32_t chunkDwords)
    : m_image(image), m_totalDwords(totalDwords), m_chunkDwords(chunkDwords)
{
    getRequest().direction = EnTransferDirection::Out;
    setCommand(NVME_ADMIN_FIRMWARE_DOWNLOAD, 0, 0, 0);
}

bool NVMEFirmwareDownload::send(NVMEDevice& device)
{
    // A zero chunk would never advance the loop, and above UINT32_MAX / 4 the product dwords * 4
    // would overflow; in both cases the send succeeds only for an empty image.
    if (m_chunkDwords == 0 || m_chunkDwords > UINT32_MAX / 4)
        return m_totalDwords == 0;
    // Example: 1000 dwords in 256-dword chunks are sent at dword offsets 0, 256, 512 and 768; the
    // last chunk carries 232 dwords, so its dword10 is 231.
    for (uint32_t offset = 0; offset < m_totalDwords; offset += m_chunkDwords) {
        const uint32_t dwords = std::min(m_chunkDwords, m_totalDwords - offset);
        // The image is read-only; the transport only reads an outgoing buffer.
        setData(const_cast<unsigned char*>(m_image) + static_cast<size_t>(offset) * 4, dwords * 4);
        setCommand(NVME_ADMIN_FIRMWARE_DOWNLOAD, 0, dwords - 1, offset);
        // This calls the device directly rather than the virtual send, so the loop does not
        // re-enter itself; afterwards the request keeps the last chunk's values.
        if (!device.send(*this))
            return false;
    }
    return true;
}

NVMEFirmwareCommit::NVMEFirmwareCommit(uint32_t commitAction, uint32_t slot, uint32_t timeout)
    : m_commitAction(commitAction), m_slot(slot), m_commitTimeout(timeout)
{
    getRequest().direction = EnTransferDirection::None;
    // Example: slot 2 with commit action 1 gives 2 | (1 << 3) = 0x0A.
    setCommand(NVME_ADMIN_FIRMWARE_COMMIT, 0, (slot & 0x7) | ((commitAction & 0x3) << 3), 0);
    // The timeout goes through setTimeout so that execute copies it into the request.
    setTimeout(timeout);
}
