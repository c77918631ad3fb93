/*
 * Constructor marks this interface's commands as flash commands and keeps the previous mark; the
 * destructor restores it.
 */
#include "os_common/hal/flashCommandsScope.h"

#include "os_common/hal/storageApiInterface.h"

namespace hal {

FlashCommandsScope::FlashCommandsScope(StorageApiInterface& hw) : hw(hw), previous(hw.MarkFlashCommands(true)) {}

FlashCommandsScope::~FlashCommandsScope()
{
    hw.MarkFlashCommands(previous);
}

} // namespace hal
