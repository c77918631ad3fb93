/*
 * Maps a device's product id to the key under which enclosure products are looked up. The id's
 * first three characters choose the path. Either generic prefix goes to genericFormKey, which
 * walks up to the nearest device naming a controller and gives the processor key only when that
 * controller's firmware family matches. Any other id is matched whole against the family table,
 * and an id found nowhere is returned unchanged. The whole lookup runs under one process-wide
 * mutex.
 */
#include "storage_library/operations/normalizedEnclosureProductId.h"

#include "storage_library/common/synchronization.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/sysmod/enclosureProductRows.h"

namespace Operations {

namespace {

namespace SM = Core::SysMod;

Common::Synchronization::ProcessMutex& productKeyMutex()
{
    // Built on the first call and then shared by every caller for the rest of the process.
    static Common::Synchronization::ProcessMutex mutex;
    return mutex;
}

// The generic form names the processor's key only below a controller of the
// family that reports it: the nearest device at or above that names a
// controller decides.
std::string genericFormKey(Core::DevicePtr device, const std::string& productId, const char* key)
{
    Core::DevicePtr current = device;
    // With no controller-naming device above, the walk stops at the root, and the root's firmware
    // family decides.
    while (current->HasParent() && !current->hasAttribute(ATTR_NAME_CONTROLLER_NAME)) {
        current = current->GetParent();
    }
    const bool reportsGenericForm = current->attributeEquals(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                                             ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QLM_GUVELK);
    return reportsGenericForm ? std::string(key) : productId;
}

} // namespace

std::string normalizedEnclosureProductId(Core::DevicePtr device)
{
    Common::Synchronization::ScopedMutexLock<Common::Synchronization::ProcessMutex> lock(productKeyMutex());
    if (!device || !device->hasAttribute(ATTR_NAME_PRODUCT_ID)) {
        return std::string();
    }
    const std::string productId = device->getAttributeString(ATTR_NAME_PRODUCT_ID);
    // For an id shorter than three characters, substr gives the whole id. That prefix matches
    // neither generic form, so the id falls through to the table.
    const std::string prefix = productId.substr(0, 3);
    if (prefix == SM::kGenericInternalPrefix) {
        return genericFormKey(device, productId, SM::kInternalEnclosureProcessorKey);
    }
    if (prefix == SM::kGenericExternalPrefix) {
        return genericFormKey(device, productId, SM::kExternalEnclosureProcessorKey);
    }
    // The whole id must match exactly, and the first matching row wins.
    for (const SM::EnclosureFamilyRow& row : SM::kEnclosureFamilyRows) {
        if (productId == row.productId) {
            return row.key;
        }
    }
    return productId;
}

} // namespace Operations
