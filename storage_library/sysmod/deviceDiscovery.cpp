#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/sysmod/aacapiBuffers.h"
#include "storage_library/sysmod/aacapiRequests.h"
#include "storage_library/sysmod/miniportRequest.h"

#include <cstring>

namespace Core {
namespace SysMod {

namespace {

constexpr uint32_t kAacapiCommandControlCode = 0x42260;
constexpr uint32_t kCommandBlockLength = 512;
constexpr uint32_t kHeaderLength = 28;
constexpr uint32_t kSentLength = 64;

void putLe(unsigned char* at, uint32_t value, unsigned int bytes)
{
    for (unsigned int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t getLe(const unsigned char* at, unsigned int bytes)
{
    uint32_t value = 0;
    for (unsigned int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

// One command block; true when the driver handed back the whole block.
bool sendCommandBlock(DeviceNode& node, uint16_t command, unsigned char (&buffer)[kHeaderLength + kCommandBlockLength])
{
    std::memset(buffer, 0, sizeof(buffer));
    unsigned char* block = buffer + kHeaderLength;
    putLe(block, 1, 4);
    putLe(block + 4, command, 2);
    block[6] = 4;
    putLe(block + 8, 0x02000004, 4);
    fillMiniportHeader(buffer, AACAPI_SIGNATURE, AACAPI_TIMEOUT, kAacapiCommandControlCode, kCommandBlockLength);
    uint32_t returned = 0;
    uint32_t lastError = 0;
    return sendNodeIoControl(node, IOCTL_SCSI_MINIPORT, buffer, kSentLength, sizeof(buffer), returned, lastError) &&
           returned >= sizeof(buffer);
}

} // namespace

bool AACAPIDiscoverDevices(TransportAddress& adapter)
{
    DeviceNode node(adapter, false);
    if (!node.IsOpen()) return false;
    (void)AACAPIAdapterQuery(node, nullptr, nullptr);
    unsigned char buffer[kHeaderLength + kCommandBlockLength];
    if (!sendCommandBlock(node, 703, buffer)) return false;
    if ((getLe(buffer + kHeaderLength + 112, 4) & 0x10000) == 0) return false;
    if (!sendCommandBlock(node, 706, buffer)) return false;
    const unsigned char* reply = buffer + kHeaderLength;
    const std::string scsi = "SCSI:" + Common::toString(static_cast<unsigned short>(getLe(reply + 232, 2))) + ":" +
                             Common::toString(static_cast<unsigned short>(getLe(reply + 234, 2))) + ":" +
                             Common::toString(static_cast<unsigned short>(getLe(reply + 236, 2)));
    adapter[TA_OWN_ID] = scsi;
    adapter[TA_PARENT_ID] = scsi;
    return true;
}

} // namespace SysMod
} // namespace Core
