#include "storage_library/core/deviceFactory.h"

#include "storage_library/core/device.h"
#include "storage_library/schema/modRoot.h"

namespace Core {

DevicePtr DeviceFactory::getRoot()
{
    static DevicePtr root;
    if (!root) {
        DevicePtr created(new Schema::ModRoot());
        root = created->GetSharedSelf();
        root->Refresh();
    }
    return root;
}

} // namespace Core
