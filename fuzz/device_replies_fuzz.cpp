// Hostile devices: every simulated device of the built-in machine answers
// from the input (reply bytes, counts, statuses, sense, failed requests; see
// reply_script.h) while the component inventories the machine, reads what
// the installer reads of every device and re-enumerates. Whatever they say,
// nothing reads or writes outside a buffer, nothing leaks, nothing hangs
// and no exception other than the component's own escapes.
#include "device_replies_run.h"
#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "reply_script.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vela_fuzz::ReplyScript script(data, size);
    try {
        vela_fuzz::RunInventory(script);
    } catch (const RuntimeExceptionBase&) {
        // A device the component cannot make sense of may end the inventory.
    }
    return 0;
}
