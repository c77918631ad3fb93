// Raw request bytes for the simulated storage devices, built by offset the
// way a Windows caller lays them out on x64, and sent through the layer.
#pragma once

#include "platform/clock.h"
#include "platform/win_file.h"
#include "platform/win_ioctl.h"
#include "platform/win_kernel.h"
#include "sim/machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace simtest {

inline void PutLe(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t width)
{
    for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes the SRB_IO_CONTROL header a miniport request begins with: its own
// length (28), the signature (at most 8 characters), the time-out in
// seconds, the control code, and the length of all that follows it in b.
inline void PutSrbHeader(std::vector<uint8_t>& b, const char* signature, uint32_t code, uint32_t timeout = 60)
{
    PutLe(b, 0, 28, 4);
    std::memcpy(b.data() + 4, signature, std::min<size_t>(std::strlen(signature), 8));
    PutLe(b, 12, timeout, 4);
    PutLe(b, 16, code, 4);
    PutLe(b, 24, b.size() - 28, 4);
}
inline uint64_t GetLe(const std::vector<uint8_t>& b, size_t at, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
    return v;
}
inline uint64_t GetBe(const uint8_t* p, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}
inline std::string Text(const uint8_t* p, size_t width)
{
    std::string s(reinterpret_cast<const char*>(p), width);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// A device handle opened through CreateFileW, closed at the end.
class Device {
public:
    explicit Device(const std::u16string& path)
    {
        handle_ = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        openError_ = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    ~Device()
    {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD OpenError() const { return openError_; }

    // One I/O control with the same buffer in and out; the last error (0 on success).
    DWORD Control(DWORD code, std::vector<uint8_t>& buffer, DWORD* returned = nullptr)
    {
        DWORD count = 0;
        const BOOL ok = DeviceIoControl(handle_, code, buffer.data(), static_cast<DWORD>(buffer.size()), buffer.data(),
                                        static_cast<DWORD>(buffer.size()), &count, nullptr);
        if (returned != nullptr) *returned = count;
        return ok ? 0 : GetLastError();
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD openError_ = 0;
};

// SCSI_PASS_THROUGH_DIRECT (56 bytes) with a 32-byte sense area behind it.
struct Spt {
    std::vector<uint8_t> request = std::vector<uint8_t>(88, 0);
    std::vector<uint8_t> data;

    Spt(std::vector<uint8_t> cdb, uint8_t dataIn, size_t length)
    {
        data.assign(length, 0);
        PutLe(request, 0, 56, 2);
        request[6] = static_cast<uint8_t>(cdb.size());
        request[7] = 32;
        request[8] = dataIn;
        PutLe(request, 12, length, 4);
        PutLe(request, 16, 10, 4);
        PutLe(request, 24, reinterpret_cast<uintptr_t>(data.data()), 8);
        PutLe(request, 32, 56, 4);
        std::memcpy(request.data() + 36, cdb.data(), cdb.size());
    }
    uint8_t Status() const { return request[2]; }
    uint8_t SenseKey() const { return request[56 + 2] & 0x0F; }
    uint8_t Asc() const { return request[56 + 12]; }
    uint8_t Ascq() const { return request[56 + 13]; }
    uint32_t Transferred() const { return static_cast<uint32_t>(GetLe(request, 12, 4)); }
};

// A CISS pass-through in a miniport request: SRB_IO_CONTROL then the payload.
struct Ciss {
    std::vector<uint8_t> buffer;

    Ciss(const std::vector<uint8_t>& lun, const std::vector<uint8_t>& cdb, uint32_t direction, size_t length)
    {
        const size_t n = length == 0 ? 8 : length;
        buffer.assign(n + 148, 0);
        PutLe(buffer, 0, 28, 4);
        std::memcpy(buffer.data() + 4, "MVKCISS", 7);
        PutLe(buffer, 12, 180, 4);
        PutLe(buffer, 16, 2, 4);
        PutLe(buffer, 24, n + 120, 4);
        std::memcpy(buffer.data() + 28, lun.data(), 8);
        PutLe(buffer, 36, 180, 2);
        buffer[38] = static_cast<uint8_t>(cdb.size());
        if (!cdb.empty()) std::memcpy(buffer.data() + 40, cdb.data(), cdb.size());
        PutLe(buffer, 56, direction, 4);
    }
    uint32_t ReturnCode() const { return static_cast<uint32_t>(GetLe(buffer, 20, 4)); }
    uint8_t Status() const { return buffer[76]; }
    uint16_t CommandStatus() const { return static_cast<uint16_t>(GetLe(buffer, 78, 2)); }
    uint8_t SenseKey() const { return buffer[92 + 2] & 0x0F; }
    uint8_t Asc() const { return buffer[92 + 12]; }
    const uint8_t* Data() const { return buffer.data() + 148; }
};

inline std::vector<uint8_t> ControllerLun()
{
    return std::vector<uint8_t>(8, 0);
}
inline std::vector<uint8_t> DriveLun(uint16_t number)
{
    return {0, 0, 0, 0, 0, 0, static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(0x40 | ((number >> 8) + 1))};
}
inline std::vector<uint8_t> BmicRead(uint8_t opcode, uint16_t length, uint32_t target = 0)
{
    return {0x26,
            0,
            static_cast<uint8_t>(target >> 24),
            static_cast<uint8_t>(target >> 16),
            static_cast<uint8_t>(target >> 8),
            static_cast<uint8_t>(target),
            opcode,
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length),
            0};
}
inline std::vector<uint8_t> Inquiry(uint8_t length = 96)
{
    return {0x12, 0, 0, 0, length, 0};
}

// The built-in machine's paths.
inline const std::u16string kControllerPath =
    u"\\\\?\\pci#ven_9005&dev_028f&subsys_0a1e1e5a&rev_01#4&2b41a3c1&0&0010#{2accfe60-c130-11d2-b082-00a0c91efb8b}";

// Puts the built-in machine (with an overlay laid over it) in use for a test.
// Why a machine cannot be made from the description, or "(loaded)".
inline std::string LoadError(const nlohmann::json& description)
{
    try {
        sim::Machine machine(description);
    } catch (const sim::MachineError& error) {
        return error.what();
    }
    return "(loaded)";
}

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override { sim::Machine::UseDefault(); }
    void TearDown() override { sim::Machine::UseDefault(); }
    static void UseOverlay(nlohmann::json overlay)
    {
        overlay["base"] = "default";
        sim::Machine::Use(std::move(overlay));
    }
    platform::ScopedVirtualClock clock_;
};

} // namespace simtest
