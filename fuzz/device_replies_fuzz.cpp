// Hostile devices: every simulated device of the built-in machine (or of the
// scope the input's first byte picks, see device_replies_run.h) answers from
// the input (reply bytes, counts, statuses, sense, failed requests; see
// reply_script.h) while the component inventories the machine, reads what
// the installer reads of every device and, when the input asks,
// re-enumerates. Whatever they say,
// nothing reads or writes outside a buffer, nothing leaks, nothing hangs
// and no exception other than the component's own escapes.
#include "device_replies_run.h"
#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "reply_script.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is the plan (device_replies_run.h), the rest the script.
    const uint8_t plan = size > 0 ? data[0] : 0;
    vela_fuzz::ReplyScript script(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    try {
        vela_fuzz::RunInventory(plan, script);
    } catch (const RuntimeExceptionBase&) {
        // A device the component cannot make sense of may end the inventory.
    }
    return 0;
}

// The inventory allocates a great deal per input: AddressSanitizer's
// defaults (a 256 MiB quarantine of freed memory never reused, 30 frames
// recorded per allocation) made each input spend about a third of its time
// in the allocator. A freed block still waits in the quarantine long enough
// for a use after free within one input, and the reports keep ten frames.
// ASAN_OPTIONS given at run time win over these.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=32:malloc_context_size=10";
}
