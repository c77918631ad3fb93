/*
 * Chooses a controller's marketing name from its attributes. It uses the table entry for its
 * controller name; otherwise it joins the vendor id, an optional family id and the product id with
 * spaces; otherwise it uses the default text. The table rows are copied into a map on the first
 * call and kept for the life of the process.
 */
#include "storage_library/sysmod/controllerMarketingName.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/sysmod/makerProductRows.h"

namespace {

Common::map<std::string, std::string>& marketingNames()
{
    static Common::map<std::string, std::string> map;
    return map;
}

constexpr const char* kDefaultMarketingName = "Vela Array";

} // namespace

const Common::map<std::string, std::string>& ControllerMarketingNameMap()
{
    return marketingNames();
}

std::string GetControllerMarketingName(const Core::AttributeSource& controller)
{
    // The map is filled once. Its being empty is the only sign of first use.
    if (marketingNames().empty()) {
        for (const Core::SysMod::ControllerMarketingRow& row : Core::SysMod::kControllerMarketingRows) {
            marketingNames()[row.controllerName] = row.marketingName;
        }
    }
    // A controller without a name attribute gets the default text even if it has vendor and
    // product ids.
    if (!controller.hasAttribute(ATTR_NAME_CONTROLLER_NAME)) return kDefaultMarketingName;
    const auto found = marketingNames().find(controller.getAttributeString(ATTR_NAME_CONTROLLER_NAME));
    if (found != marketingNames().end()) return found->second;
    if (!controller.hasAttribute(ATTR_NAME_CONTROLLER_VENDOR_ID) ||
        !controller.hasAttribute(ATTR_NAME_CONTROLLER_PRODUCT_ID)) {
        return kDefaultMarketingName;
    }
    // Each part is trimmed. For example, vendor " ABC ", family "2" and product "X1 " give "ABC 2
    // X1".
    std::string text = Common::trim(controller.getAttributeString(ATTR_NAME_CONTROLLER_VENDOR_ID));
    if (controller.hasAttribute(ATTR_NAME_FAMILY_ID)) {
        text += " " + Common::trim(controller.getAttributeString(ATTR_NAME_FAMILY_ID));
    }
    return text + " " + Common::trim(controller.getAttributeString(ATTR_NAME_CONTROLLER_PRODUCT_ID));
}
