#include "platform/win_ioctl.h"
#include "platform/clock.h"
#include "platform/thread_kept.h"
#include "platform/thread_termination.h"
#include "platform/win_kernel.h"
#include "platform/win_machine_devices.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::mutex g_openerMutex;
DeviceOpener& Opener()
{
    static DeviceOpener opener;
    return opener;
}

std::atomic<uint64_t> g_openSerial{0};
std::atomic<size_t> g_openDevices{0};

// The room of the path of the device handle this thread closed last, which
// the next open takes: the library opens its device anew for every command.
struct SparePath {
    std::u16string text;
};

class DeviceHandleObject : public HandleObject {
public:
    DeviceHandleObject(std::shared_ptr<IoDevice> device, DeviceContext context)
        : device_(std::move(device)), context_(std::move(context))
    {
        g_openDevices.fetch_add(1);
    }

    ~DeviceHandleObject() override
    {
        device_->Closed(context_);
        g_openDevices.fetch_sub(1);
        SparePath* spare = platform::ThreadKept<SparePath>();
        if (spare != nullptr && context_.path.capacity() > spare->text.capacity()) {
            spare->text.swap(context_.path);
        }
    }

    IoDevice& device() { return *device_; }
    const DeviceContext& context() const { return context_; }

private:
    std::shared_ptr<IoDevice> device_;
    DeviceContext context_;
};

} // namespace

void SetDeviceOpener(DeviceOpener opener)
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    Opener() = std::move(opener);
}

ScopedDeviceOpener::ScopedDeviceOpener(DeviceOpener opener)
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    previous_ = std::exchange(Opener(), std::move(opener));
}

ScopedDeviceOpener::~ScopedDeviceOpener()
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    Opener() = std::move(previous_);
}

HANDLE OpenDeviceHandle(DeviceContext request)
{
    DeviceOpener opener;
    {
        std::lock_guard<std::mutex> lock(g_openerMutex);
        opener = Opener();
    }
    request.openSerial = g_openSerial.fetch_add(1) + 1;
    DeviceOpenResult opened;
    if (opener) {
        opened = opener(request);
    } else {
        opened = OpenMachineDevice(request);
    }
    if (opened.device == nullptr) {
        SetLastError(opened.error != ERROR_SUCCESS ? opened.error : static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return new DeviceHandleObject(std::move(opened.device), std::move(request));
}

std::u16string SpareDevicePath()
{
    std::u16string path;
    SparePath* spare = platform::ThreadKept<SparePath>();
    if (spare != nullptr) {
        path.swap(spare->text);
        path.clear();
    }
    return path;
}

size_t OpenDeviceHandleCount()
{
    return g_openDevices.load();
}

} // namespace platform

using namespace platform;

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped)
{
    if (bytesReturned != nullptr) {
        *bytesReturned = 0;
    }
    HandleObject* object = ObjectFromHandle(device);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* handle = dynamic_cast<DeviceHandleObject*>(object);
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (overlapped != nullptr || (inBuffer == nullptr && inBufferSize > 0) ||
        (outBuffer == nullptr && outBufferSize > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A device call is a point where a thread asked to end stops.
    TerminationPoint();
    // The system buffer: callers often pass one buffer as input and output,
    // so the device never works on the caller's memory. The thread keeps
    // the last one for its next call (a call made meanwhile, from within a
    // device, finds none and makes its own): fresh memory for every command
    // cost more than the command.
    constexpr size_t kKeptSystemBuffer = 4u << 20;
    thread_local std::vector<BYTE> kept;
    std::vector<BYTE> system;
    system.swap(kept);
    const size_t systemSize = std::max<size_t>({inBufferSize, outBufferSize, 1});
    system.resize(systemSize);
    if (inBufferSize > 0) {
        std::memcpy(system.data(), inBuffer, inBufferSize);
    }
    std::memset(system.data() + inBufferSize, 0, systemSize - inBufferSize);
    const IoControlAnswer answer =
        handle->device().IoControl(controlCode, system.data(), inBufferSize, outBufferSize, handle->context());
    // The time the device takes; a thread asked to end meanwhile stops
    // here, or, cleaning up after its stop, has the request cancelled.
    if (answer.delayMilliseconds > 0 && !SleepUnlessTerminated(answer.delayMilliseconds)) {
        TerminationPoint();
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    DWORD copied = 0;
    if (answer.error == ERROR_SUCCESS || answer.error == ERROR_MORE_DATA) {
        copied = std::min(answer.returned, outBufferSize);
        // Into the caller's own input, the bytes the device left as they
        // came are there already; past the input they were zeros, and are
        // copied like the rest.
        const DWORD written =
            outBuffer == inBuffer && copied <= inBufferSize ? std::min(copied, answer.unchangedFrom) : copied;
        if (written > 0) {
            std::memcpy(outBuffer, system.data(), written);
        }
    }
    if (bytesReturned != nullptr) {
        *bytesReturned = copied;
    }
    if (system.capacity() <= kKeptSystemBuffer && system.capacity() > kept.capacity()) {
        kept.swap(system);
    }
    SetLastError(answer.error);
    return answer.error == ERROR_SUCCESS ? TRUE : FALSE;
}
