/*
 * Tests DeviceIoControl and device handles, with a ScopedDeviceOpener that sends CreateFile calls
 * on device paths to a test callback. ScriptedDevice answers each IoControl with the next queued
 * step and copies the step's reply into the buffer it is handed. It logs every call's code, input,
 * output length and open serial, and counts closes. Fixture gives \\.\Scsi0: that device, refuses
 * \\.\Scsi9: with ERROR_ACCESS_DENIED and answers any other path with an empty result, which
 * callers see as ERROR_FILE_NOT_FOUND. The tests cover path routing, buffer copying rules, delays
 * on the layer's clock, handle validity, control-code values and stopping a thread inside a device
 * call.
 */
#include "platform/windows.h"
#include "platform/clock.h"
#include "platform/thread_termination.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::DeviceContext;
using platform::DeviceOpenResult;
using platform::IoControlAnswer;

// A device that answers from a script and records what it was handed.
class ScriptedDevice : public platform::IoDevice {
public:
    // One scripted reply: the answer handed back to the layer and the bytes written into the
    // buffer.
    struct Step {
        IoControlAnswer answer;
        std::vector<BYTE> output;
    };
    // Consumed from the front, one step per IoControl call.
    std::deque<Step> script;
    std::vector<std::vector<BYTE>> inputs;
    std::vector<DWORD> outputLengths;
    std::vector<DWORD> codes;
    std::vector<uint64_t> openSerials;
    int closed = 0;
    // Atomic because the test polls it from another thread while a call is running.
    std::atomic<int> calls{0};

    // One buffer carries the input in and the output out, so the input is recorded before anything
    // is written over it.
    IoControlAnswer IoControl(DWORD code, BYTE* buffer, DWORD inputLength, DWORD outputLength,
                              const DeviceContext& context) override
    {
        ++calls;
        codes.push_back(code);
        inputs.emplace_back(buffer, buffer + inputLength);
        outputLengths.push_back(outputLength);
        openSerials.push_back(context.openSerial);
        if (script.empty()) {
            // With the script used up, the device rejects the call.
            return IoControlAnswer{ERROR_INVALID_FUNCTION, 0, 0};
        }
        Step step = script.front();
        script.pop_front();
        // A device writes what it has; the layer must cap it at the caller's length.
        const size_t room = std::min<size_t>(step.output.size(), std::max(inputLength, outputLength));
        // For example, a 64-byte reply with 16 bytes in and 6 out writes 16 bytes here, yet the
        // caller must see only 6.
        if (room > 0) {
            std::memcpy(buffer, step.output.data(), room);
        }
        return step.answer;
    }
    // Counted so tests can check that each handle's close reaches the device once.
    void Closed(const DeviceContext&) override { ++closed; }
};

struct Fixture {
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    std::vector<std::u16string> opened;
    // Each requested path is recorded, so tests can see exactly what a narrow open handed on.
    platform::ScopedDeviceOpener opener{[this](const DeviceContext& request) {
        opened.push_back(request.path);
        if (request.path == u"\\\\.\\Scsi0:") {
            return DeviceOpenResult{device, ERROR_SUCCESS};
        }
        if (request.path == u"\\\\.\\Scsi9:") {
            return DeviceOpenResult{nullptr, ERROR_ACCESS_DENIED};
        }
        return DeviceOpenResult{};
    }};

    // Full sharing lets a test hold several handles to the same device.
    HANDLE Open(LPCWSTR path = u"\\\\.\\Scsi0:")
    {
        return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
};

TEST(WinIoctl, DevicePathsGoToTheOpener)
{
    // Without an opener the simulated machine answers; it has no eighth SCSI port.
    EXPECT_EQ(CreateFileW(u"\\\\.\\Scsi7:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    Fixture f;
    EXPECT_EQ(f.Open(u"\\\\.\\Scsi9:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(f.Open(u"\\\\.\\Scsi5:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The narrow path is widened before it reaches the opener.
    HANDLE narrow = CreateFileA("\\\\.\\Scsi0:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(narrow, INVALID_HANDLE_VALUE);
    // The count rises with the open handle and falls on close, and the close is passed on to the
    // device.
    EXPECT_EQ(platform::OpenDeviceHandleCount(), 1u);
    EXPECT_TRUE(CloseHandle(narrow));
    EXPECT_EQ(platform::OpenDeviceHandleCount(), 0u);
    EXPECT_EQ(f.device->closed, 1);
    EXPECT_EQ(f.opened.back(), u"\\\\.\\Scsi0:");
    // The next narrow open, of a shorter path, hands on that path alone.
    EXPECT_EQ(CreateFileA("\\\\.\\Sc:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(f.opened.back(), u"\\\\.\\Sc:");
}

TEST(WinIoctl, BufferedTransferCopiesInputFirstAndAtMostTheOutputLength)
{
    Fixture f;
    HANDLE handle = f.Open();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);

    struct Case {
        const char* name;
        IoControlAnswer answer;
        DWORD inLength;
        DWORD outLength;
        BOOL result;
        DWORD returned;
        DWORD copied;
    };
    // Each row gives the device's error, the byte count it claims and a delay, then the lengths,
    // the expected result, the reported count and how many reply bytes reach the buffer. The count
    // is the smaller of the claim and the output length. On a failure other than ERROR_MORE_DATA,
    // nothing is copied and the count is 0.
    const Case cases[] = {
        {"whole reply fits", {ERROR_SUCCESS, 8, 0}, 4, 16, TRUE, 8, 8},
        {"device claims more than the output length", {ERROR_SUCCESS, 64, 0}, 16, 6, TRUE, 6, 6},
        {"more data: partial output copied", {ERROR_MORE_DATA, 12, 0}, 16, 4, FALSE, 4, 4},
        {"failure copies nothing", {ERROR_IO_DEVICE, 12, 0}, 16, 16, FALSE, 0, 0},
        {"no buffers at all", {ERROR_SUCCESS, 0, 0}, 0, 0, TRUE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reply bytes from 0xA0 upward are told apart from input bytes 0, 1, 2 and from the 0x11
        // guard.
        std::vector<BYTE> reply(64);
        for (size_t i = 0; i < reply.size(); ++i) {
            reply[i] = static_cast<BYTE>(0xA0 + i);
        }
        f.device->script.push_back({c.answer, reply});
        // One buffer as input and output, with a guard past the output length.
        std::vector<BYTE> buffer(80, 0x11);
        for (DWORD i = 0; i < c.inLength; ++i) {
            buffer[i] = static_cast<BYTE>(i);
        }
        DWORD returned = 0xDEAD;
        // Null pointers go with zero lengths, as in the last row.
        const BOOL ok = DeviceIoControl(handle, IOCTL_SCSI_MINIPORT, c.inLength ? buffer.data() : nullptr, c.inLength,
                                        c.outLength ? buffer.data() : nullptr, c.outLength, &returned, nullptr);
        EXPECT_EQ(ok, c.result);
        // The device's error becomes the last error on success as well as on failure.
        EXPECT_EQ(GetLastError(), c.answer.error);
        EXPECT_EQ(returned, c.returned);
        const std::vector<BYTE>& seen = f.device->inputs.back();
        ASSERT_EQ(seen.size(), c.inLength);
        for (DWORD i = 0; i < c.inLength; ++i) {
            EXPECT_EQ(seen[i], static_cast<BYTE>(i));
        }
        EXPECT_EQ(f.device->outputLengths.back(), c.outLength);
        // Bytes are checked in order: copied reply, then input not overwritten, then the untouched
        // guard. In the row with 16 in and 6 out, bytes 6 to 15 keep their input values.
        for (DWORD i = 0; i < buffer.size(); ++i) {
            const BYTE expected = i < c.copied ? static_cast<BYTE>(0xA0 + i)
                                               : (i < c.inLength ? static_cast<BYTE>(i) : static_cast<BYTE>(0x11));
            ASSERT_EQ(buffer[i], expected) << "byte " << i;
        }
    }
    // The device sees the control code unchanged.
    EXPECT_EQ(f.device->codes.front(), static_cast<DWORD>(IOCTL_SCSI_MINIPORT));
    EXPECT_TRUE(CloseHandle(handle));
}

// A device that wrote only a header and left the rest of the buffer as it
// came (the data of a data-out request): a caller's own buffer keeps its
// bytes, an output buffer of its own gets them, and output past the input
// gets the zeros the device found there.
TEST(WinIoctl, BytesTheDeviceLeftReachAnOutputThatDidNotHoldThem)
{
    Fixture f;
    HANDLE handle = f.Open();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);

    struct Case {
        const char* name;
        DWORD inLength;
        DWORD outLength;
        bool oneBuffer;
        DWORD returned;
        std::vector<BYTE> output; // the caller's output buffer afterwards (16 bytes)
    };
    // unchangedFrom is 4, so the device wrote only the first 4 bytes. One buffer keeps its bytes 4
    // to 15, and a separate output gets them copied from the input. With 8 in and 16 out, bytes 8
    // to 15 come out 0. A count of 2 limits the copy to the first 2 bytes and leaves the rest at
    // 0x22.
    const Case cases[] = {
        {"one buffer keeps its data", 16, 16, true, 16,
         {0xA0, 0xA1, 0xA2, 0xA3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"an output buffer of its own gets the data", 16, 16, false, 16,
         {0xA0, 0xA1, 0xA2, 0xA3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"output past the input gets zeros", 8, 16, true, 16,
         {0xA0, 0xA1, 0xA2, 0xA3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"fewer bytes returned than the header", 16, 16, false, 2,
         {0xA0, 0xA1, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IoControlAnswer answer{ERROR_SUCCESS, c.returned, 0};
        answer.unchangedFrom = 4;
        f.device->script.push_back({answer, {0xA0, 0xA1, 0xA2, 0xA3}});
        std::vector<BYTE> input(16, 0x11);
        for (DWORD i = 0; i < c.inLength; ++i) {
            input[i] = static_cast<BYTE>(i);
        }
        std::vector<BYTE> separate(16, 0x22);
        std::vector<BYTE>& output = c.oneBuffer ? input : separate;
        DWORD returned = 0;
        EXPECT_TRUE(DeviceIoControl(handle, IOCTL_SCSI_MINIPORT, input.data(), c.inLength, output.data(), c.outLength,
                                    &returned, nullptr));
        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(output, c.output);
    }
    EXPECT_TRUE(CloseHandle(handle));
}

TEST(WinIoctl, BusyAnswersAndDelaysRunOnTheLayersClock)
{
    // The virtual clock records each sleep the layer asks for.
    platform::ScopedVirtualClock clock;
    Fixture f;
    HANDLE handle = f.Open();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    f.device->script.push_back({{ERROR_BUSY, 0, 0}, {}});
    f.device->script.push_back({{ERROR_SUCCESS, 4, 30000}, {1, 2, 3, 4}});

    BYTE out[4] = {};
    DWORD returned = 0;
    // ERROR_BUSY reaches the caller at once, and no sleep is recorded for it.
    EXPECT_FALSE(DeviceIoControl(handle, IOCTL_SCSI_RESCAN_BUS, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(returned, 0u);
    EXPECT_TRUE(clock.clock().Sleeps().empty());

    EXPECT_TRUE(DeviceIoControl(handle, IOCTL_SCSI_RESCAN_BUS, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(out[3], 4);
    // The second answer's delay of 30000 is taken once, on the layer's clock.
    EXPECT_EQ(clock.clock().Sleeps(), std::vector<uint32_t>{30000});
    EXPECT_TRUE(CloseHandle(handle));
}

TEST(WinIoctl, StaleDoubledAndForeignHandlesAreRefused)
{
    Fixture f;
    HANDLE handle = f.Open();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // Two handles on one device, so closing the first must leave the second usable.
    HANDLE second = f.Open();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(handle));

    DWORD returned = 7;
    BYTE buffer[8] = {};
    // The closed handle is stale: the call fails, returned is reset to 0, and a second close does
    // not reach the device again.
    EXPECT_FALSE(DeviceIoControl(handle, IOCTL_SCSI_MINIPORT, buffer, 8, buffer, 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(returned, 0u);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(f.device->closed, 1);

    EXPECT_FALSE(DeviceIoControl(INVALID_HANDLE_VALUE, IOCTL_SCSI_MINIPORT, buffer, 8, buffer, 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The current-thread pseudo-handle is not accepted by CloseHandle here.
    EXPECT_FALSE(CloseHandle(GetCurrentThread()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // A file is a live handle, but no device.
    vela_test::ScopedSandbox sandbox;
    HANDLE file = CreateFileW(u"C:\\plain.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A file handle is live but not a device, so the call fails with ERROR_INVALID_FUNCTION.
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_SCSI_MINIPORT, buffer, 8, buffer, 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_TRUE(CloseHandle(file));

    // Buffers missing for a non-zero length, or an overlapped call.
    EXPECT_FALSE(DeviceIoControl(second, IOCTL_SCSI_MINIPORT, nullptr, 8, buffer, 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(DeviceIoControl(second, IOCTL_SCSI_MINIPORT, buffer, 8, nullptr, 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The parameter checks come before the device is called, so it has recorded no input.
    EXPECT_TRUE(f.device->inputs.empty());
    EXPECT_TRUE(CloseHandle(second));
    // The second handle's close is the device's second.
    EXPECT_EQ(f.device->closed, 2);
}

TEST(WinIoctl, ControlCodesHaveTheirWindowsValues)
{
    // CTL_CODE packs device type, function, method and access, and the pass-through code equals
    // this packing.
    EXPECT_EQ(CTL_CODE(FILE_DEVICE_CONTROLLER, 0x0401, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS),
              0x4D004u);
    EXPECT_EQ(static_cast<DWORD>(IOCTL_SCSI_GET_ADDRESS), 0x41018u);
    EXPECT_EQ(static_cast<DWORD>(IOCTL_SCSI_PASS_THROUGH), 0x4D004u);
}

} // namespace

namespace {

// A thread that calls a device which takes ten minutes to answer, holding a
// guard; what it saw and what it left behind.
struct SlowCall {
    // Set by the test before the thread starts.
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Set only if DeviceIoControl came back normally, which must not happen once the thread is
    // stopped.
    std::atomic<bool> returned{false};
    std::atomic<bool> guardReleased{false};
    // The last error of the clean-up call, 0 if that call succeeded or was never made.
    std::atomic<DWORD> cleanupError{0};
    bool cleanUp = false; // calls the device again from the handler of its stop
};

// Thread body for _beginthreadex. raw is the test's SlowCall, which the test keeps until the
// thread has ended.
unsigned CallSlowDevice(void* raw)
{
    auto* call = static_cast<SlowCall*>(raw);
    // Its destructor runs when the stack unwinds, so guardReleased shows that the stop unwound
    // this frame.
    struct Guard {
        std::atomic<bool>& released;
        ~Guard() { released = true; }
    } guard{call->guardReleased};
    BYTE out[4] = {};
    DWORD returned = 0;
    try {
        DeviceIoControl(call->handle, IOCTL_SCSI_RESCAN_BUS, nullptr, 0, out, sizeof out, &returned, nullptr);
        call->returned = true;
    } catch (const platform::ThreadTerminated&) {
        if (call->cleanUp) {
            // Clean-up after the stop reaches the device; its delay is cut.
            const BOOL ok =
                DeviceIoControl(call->handle, IOCTL_SCSI_RESCAN_BUS, nullptr, 0, out, sizeof out, &returned, nullptr);
            call->cleanupError = ok ? 0 : GetLastError();
        }
        // Rethrown so the unwinding carries on past this frame.
        throw;
    }
    return 0;
}

// TerminateThread stops a thread inside a device call: the call ends at
// once, the thread unwinds (its guards released) before TerminateThread
// returns, and the code after the call never runs.
TEST(WinIoctl, AThreadAskedToEndStopsInTheDeviceCallItIsIn)
{
    for (const bool cleanUp : {false, true}) {
        Fixture f;
        SlowCall call;
        call.cleanUp = cleanUp;
        call.handle = f.Open();
        ASSERT_NE(call.handle, INVALID_HANDLE_VALUE);
        // Two steps with ten-minute delays: one for the call that is stopped, one for the clean-up
        // call.
        f.device->script.push_back({{ERROR_SUCCESS, 4, 600000}, {1, 2, 3, 4}});
        f.device->script.push_back({{ERROR_SUCCESS, 4, 600000}, {1, 2, 3, 4}});
        const auto start = std::chrono::steady_clock::now();
        HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CallSlowDevice, &call, 0, nullptr));
        ASSERT_NE(thread, nullptr);
        // Wait until the device has been entered, so the stop lands inside the call.
        while (f.device->calls.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Well into the device's ten minutes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(TerminateThread(thread, 7));
        // With a zero timeout, the thread must already have ended by the time TerminateThread
        // returned.
        EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << cleanUp;
        // Twenty seconds is far below the ten-minute delay, so the delay was cut short.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << cleanUp;
        EXPECT_TRUE(call.guardReleased.load()) << cleanUp;
        EXPECT_FALSE(call.returned.load()) << cleanUp;
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        // The exit code is the one given to TerminateThread.
        EXPECT_EQ(code, 7u);
        // With clean-up the device saw a second call, which failed at once with
        // ERROR_OPERATION_ABORTED.
        EXPECT_EQ(f.device->codes.size(), cleanUp ? 2u : 1u);
        EXPECT_EQ(call.cleanupError.load(), cleanUp ? static_cast<DWORD>(ERROR_OPERATION_ABORTED) : 0u);
        CloseHandle(thread);
        CloseHandle(call.handle);
    }
}

} // namespace
