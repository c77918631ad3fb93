/*
 * Keeps one lazily built root device in a function-local static: getRoot builds and refreshes it
 * when empty, and releaseRoot empties it.
 */
#include "storage_library/core/deviceFactory.h"

#include "storage_library/core/device.h"
#include "storage_library/schema/modRoot.h"

namespace Core {

DevicePtr& DeviceFactory::root()
{
    static DevicePtr held;
    return held;
}

DevicePtr DeviceFactory::getRoot()
{
    DevicePtr& held = root();
    if (!held) {
        DevicePtr created(new Schema::ModRoot());
        held = created->GetSharedSelf();
        held->Refresh();
    }
    return held;
}

void DeviceFactory::releaseRoot()
{
    root().reset();
}

} // namespace Core
