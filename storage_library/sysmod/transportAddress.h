// The operating-system identity of an adapter or device: 28 text fields
// joined by CR LF into one text, the accessors that read single values out of
// such a text, and the scoped node handle opened from it.
#pragma once

#include "platform/windows.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Core {
namespace SysMod {

// Field numbers of a transport address (2 and 10 are never used).
enum TransportAddressField : unsigned int {
    TA_DEVICE_ID = 0,
    TA_SUBSYSTEM_DEVICE_ID = 1,
    TA_INSTANCE_ID = 3,
    TA_NODE_PATH = 4,
    TA_LOCATION = 5,
    TA_SERIAL_NUMBER = 6,
    TA_FIRMWARE_REVISION = 7,
    TA_BIOS_REVISION = 8,
    TA_STATUS = 9,
    TA_DRIVER_SERVICE = 11,
    TA_DRIVER_FILE = 12,
    TA_DRIVER_VERSION = 13,
    TA_DRIVER_FEATURE_SUPPORT = 14,
    TA_PCI_LOCATION = 15,
    TA_PHYSICAL_DRIVE_PATH = 16,
    TA_DESCRIPTION = 17,
    TA_WORLD_WIDE_ID = 18,
    TA_DEVICE_INDEX = 19,
    TA_PROTOCOL = 20,
    TA_OWN_ID = 21,
    TA_BUS_TYPE = 22,
    TA_DEVICE_TYPE = 23,
    TA_PARENT_ID = 24,
    TA_PRODUCT_IDENTITY = 25,
    TA_IN_USE = 26,
    TA_IDE_CHANNEL = 27,
};

constexpr unsigned int TRANSPORT_ADDRESS_FIELDS = 28;
using TransportAddress = std::array<std::string, TRANSPORT_ADDRESS_FIELDS>;

// Joins the fields with CR LF. A CR, LF or NUL inside a field (device texts
// come from devices) becomes a blank, so no field can shift the others.
std::string FormatTransportAddress(const TransportAddress& fields);
// Splits at CR LF into the 28 fields; missing fields stay empty and text
// beyond field 27 is dropped.
void ParseTransportAddress(const std::string& text, TransportAddress& fields);
// One field of the text, as ParseTransportAddress splits it (empty when the
// text has fewer fields), without making the others.
std::string GetTransportAddressField(const std::string& text, unsigned int index);
// The fields of the address, parsed once for a run of commands to one
// address: the thread keeps the last address it parsed.
std::shared_ptr<const TransportAddress> ParsedTransportAddress(const std::string& address);

// True when the instance ids (field 3) and own ids (field 21) are equal.
bool IsSameTransportAddress(const std::string& first, const std::string& second);
std::string GetInstanceIdFromAddress(const std::string& address);
uint16_t GetDeviceIndexFromAddress(const std::string& address);
// A device a walk found that gave no answer to its first request (it timed
// out, or the request itself failed): the device type an adapter's walk gives
// it, the status a disk's address carries.
inline constexpr char kNotAnswering[] = "NOT_ANSWERING";
// The device type code of such a device.
inline constexpr uint8_t kNotAnsweringTypeCode = 7;
// "PHYSICAL_DRIVE" 0, "TAPE_DRIVE" 1, "EXPANDER" 5, "SEP" 6, kNotAnswering
// kNotAnsweringTypeCode, anything else 8.
uint8_t GetDeviceTypeCodeFromAddress(const std::string& address);
uint8_t GetCISSTargetFromAddress(const std::string& address);
uint8_t GetCSMIPortFromAddress(const std::string& address);
uint8_t GetParentCSMIPortFromAddress(const std::string& address);
std::string GetParentCSMIAddressFromAddress(const std::string& address);
// The own id without its "CSMI:<port>:" or "CISS:" prefix; empty for others.
std::string GetDeviceIdFromAddress(const std::string& address);
// The device id's hex digits as at most 8 bytes; bytes the text does not
// give keep what the buffer holds.
void GetDeviceIdBytesFromAddress(const std::string& address, unsigned char bytes[8]);

// An OS node open for one request or probe; closed by the destructor.
class DeviceNode {
public:
    // Opens field 4 of the address; the node's commands go to the device
    // the address names (its target).
    DeviceNode(const TransportAddress& address, bool readOnly);
    // Opens a bare path (volume names); no target.
    DeviceNode(const std::string& path, bool readOnly);
    ~DeviceNode();
    DeviceNode(const DeviceNode&) = delete;
    DeviceNode& operator=(const DeviceNode&) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return m_handle; }
    uint32_t lastError() const { return m_lastError; }
    const std::string& protocol() const { return m_protocol; }
    int32_t csmiDeviceId() const { return m_csmiDeviceId; }
    // The identity of the device the commands sent through the node reach
    // (TargetIdentity); empty for a bare path.
    const std::string& target() const { return m_target; }
    // The target of another device reached through this node's adapter,
    // named by its own id (field 21), as its own address will name it.
    std::string targetBehind(const std::string& ownId) const;
    // Commands sent through the node from now on count for that target.
    void setTarget(std::string target) { m_target = std::move(target); }

private:
    void open(const std::string& path, bool readOnly, DWORD flags);

    uint32_t m_lastError = 0;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    std::string m_protocol;
    std::string m_target;
    std::string m_instanceId;
    int32_t m_csmiDeviceId = -1;
};

} // namespace SysMod
} // namespace Core
