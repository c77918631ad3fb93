#include "platform/win_machine_devices.h"
#include "platform/clock.h"
#include "platform/win_codepage.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <cstring>

namespace platform {

namespace {

uint64_t NowMilliseconds()
{
    return CurrentClock().MonotonicNanoseconds() / 1000000u;
}

class MachineDevice : public IoDevice {
public:
    MachineDevice(std::shared_ptr<sim::storage::OsNode> node, uint64_t generation)
        : node_(std::move(node)), generation_(generation)
    {
    }

    IoControlAnswer IoControl(DWORD code, BYTE* buffer, DWORD inputLength, DWORD outputLength,
                              const DeviceContext&) override
    {
        // A handle of a machine that has since been replaced reaches nothing.
        if (sim::Machine::Generation() != generation_) {
            return {ERROR_DEVICE_NOT_CONNECTED, 0, 0};
        }
        sim::storage::IoContext context;
        context.nowMs = NowMilliseconds();
        const sim::storage::IoResult result = node_->IoControl(code, buffer, inputLength, outputLength, context);
        return {result.error, result.returned, result.delayMs, result.unchangedFrom};
    }

private:
    std::shared_ptr<sim::storage::OsNode> node_;
    uint64_t generation_;
};

} // namespace

DeviceOpenResult OpenMachineDevice(const DeviceContext& request)
{
    sim::Machine& machine = sim::Machine::Current();
    const uint64_t generation = sim::Machine::Generation();
    // The device a path reached last on this thread: a path names the same
    // node for a machine's life, and a device keeps nothing of an open, so
    // the next open of that path shares it (the open itself, with what the
    // faults make of it, is made every time).
    struct LastPath {
        uint64_t generation = 0;
        std::u16string path;
        std::shared_ptr<sim::storage::OsNode> node;
        std::shared_ptr<MachineDevice> device;
    };
    thread_local LastPath last;
    const bool samePath = last.path.size() == request.path.size() &&
                          std::memcmp(last.path.data(), request.path.data(), last.path.size() * sizeof(char16_t)) == 0;
    if (last.generation != generation || !samePath) {
        last.node = machine.Storage().NodeAt(Utf16ToUtf8(request.path));
        last.device = last.node ? std::make_shared<MachineDevice>(last.node, generation) : nullptr;
        last.path = request.path;
        last.generation = generation;
    }
    sim::storage::IoContext context;
    context.nowMs = NowMilliseconds();
    const sim::storage::OpenResult opened = machine.Storage().Open(last.node, context);
    if (opened.delayMs > 0) {
        CurrentClock().SleepMilliseconds(opened.delayMs);
    }
    DeviceOpenResult result;
    result.error = opened.error;
    if (opened.node) {
        result.device = last.device;
        result.error = ERROR_SUCCESS;
    }
    return result;
}

} // namespace platform
