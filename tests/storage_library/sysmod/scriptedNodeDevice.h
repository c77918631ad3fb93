// A device node behind the layer's opener whose answers a test scripts per
// request, recording every I/O control it was handed.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/win_storage_ioctl.h"
#include "platform/windows.h"
#include "storage_library/sysmod/transportAddress.h"

namespace transport_test {

inline constexpr char NODE_PATH[] = "\\\\.\\Scsi0:";

struct RecordedRequest {
    DWORD code;
    std::vector<BYTE> input;
    DWORD outputLength;
};

class ScriptedNodeDevice : public platform::IoDevice {
public:
    // Answers a request in place; the default answers success with the whole
    // output length returned and the buffer unchanged.
    using Handler = std::function<platform::IoControlAnswer(DWORD code, BYTE* buffer, DWORD input, DWORD output)>;
    Handler handler;
    std::vector<RecordedRequest> requests;

    platform::IoControlAnswer IoControl(DWORD code, BYTE* buffer, DWORD inputLength, DWORD outputLength,
                                        const platform::DeviceContext&) override
    {
        requests.push_back({code, std::vector<BYTE>(buffer, buffer + inputLength), outputLength});
        if (handler)
            return handler(code, buffer, inputLength, outputLength);
        return platform::IoControlAnswer{ERROR_SUCCESS, outputLength, 0};
    }
};

// The scripted device at NODE_PATH for the life of the fixture, on the
// virtual clock so busy retries cost no time.
struct ScriptedNode {
    platform::ScopedVirtualClock clock;
    std::shared_ptr<ScriptedNodeDevice> device = std::make_shared<ScriptedNodeDevice>();
    platform::ScopedDeviceOpener opener{[this](const platform::DeviceContext& request) {
        if (request.path == u"\\\\.\\Scsi0:")
            return platform::DeviceOpenResult{device, ERROR_SUCCESS};
        return platform::DeviceOpenResult{};
    }};
};

inline std::string makeAddress(const std::string& protocol, const std::string& ownId,
                               const std::string& parentId = "", const std::string& deviceType = "",
                               const std::string& busType = "", const std::string& path = NODE_PATH)
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = path;
    fields[Core::SysMod::TA_LOCATION] = "S:1";
    fields[Core::SysMod::TA_DRIVER_SERVICE] = "MVKSAS";
    fields[Core::SysMod::TA_DRIVER_VERSION] = "1.2.3";
    fields[Core::SysMod::TA_PROTOCOL] = protocol;
    fields[Core::SysMod::TA_OWN_ID] = ownId;
    fields[Core::SysMod::TA_PARENT_ID] = parentId;
    fields[Core::SysMod::TA_DEVICE_TYPE] = deviceType;
    fields[Core::SysMod::TA_BUS_TYPE] = busType;
    return Core::SysMod::FormatTransportAddress(fields);
}

template <typename T>
T readField(const std::vector<BYTE>& bytes, size_t offset)
{
    T value{};
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <typename T>
void writeField(BYTE* buffer, size_t offset, T value)
{
    std::memcpy(buffer + offset, &value, sizeof(T));
}

inline std::vector<BYTE> slice(const std::vector<BYTE>& bytes, size_t offset, size_t count)
{
    if (offset >= bytes.size())
        return {};
    return std::vector<BYTE>(bytes.begin() + offset, bytes.begin() + std::min(bytes.size(), offset + count));
}

} // namespace transport_test
