/*
 * Publishes a controller's online firmware activation (OFA) and NVMe capabilities from two feature
 * pages: page 0x0E sub-page 6 and page 0x0D sub-page 1, each read through a FeaturePageView. Each
 * method writes its supported flag first and returns when that flag is false, so the dependent
 * attributes are written only for controllers that support the feature. After the OFA attributes,
 * the OFA path also refreshes the OFA status through publishOFAStatus.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/operations/controllerInfo/featurePageView.h"
#include "storage_library/operations/readOFAStatus.h"

#include <optional>

namespace Operations {

namespace {

constexpr uint8_t kOfaPage = 0x0E;
constexpr uint8_t kOfaSubPage = 6;
constexpr uint8_t kNvmePage = 0x0D;
constexpr uint8_t kNvmeSubPage = 1;

} // namespace

void ReadArrayControllerInfo::publishOFASupport(Core::DevicePtr controller, ReplyBytes, ReplyBytes featurePages,
                                                bool hasFeaturePages)
{
    // These three are cleared first so that a controller that returns early below keeps none of
    // them from an earlier read.
    controller->removeAttribute(constantText(ATTR_NAME_OFA_DELAY_TIME_SET));
    controller->removeAttribute(constantText(ATTR_NAME_OFA_DELAY_TIME_REMAINING));
    controller->removeAttribute(constantText(ATTR_NAME_OFA_STATUS));

    bool supported = false;
    bool enabled = false;
    unsigned char version = 0;
    // The identify reply is not read here; only the feature page decides OFA support.
    const FeaturePageView page(featurePages, hasFeaturePages, kOfaPage, kOfaSubPage);
    // The page counts only when it declares and carries data bytes 0 to 2.
    if (page.length() > 2 && page.byte(2)) {
        supported = page.bit(1, 0);
        enabled = page.bit(1, 1);
        // The version stays 0 only when the page is too short, but then supported is false and the
        // version is never published.
        version = *page.byte(2);
    }

    setBoolean(*controller, ATTR_NAME_CONTROLLER_OFA_SUPPORTED, supported, ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_TRUE,
            ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_FALSE);
    if (!supported) {
        return;
    }
    setBoolean(*controller, ATTR_NAME_CONTROLLER_OFA_ENABLED, enabled, ATTR_VALUE_CONTROLLER_OFA_ENABLED_TRUE,
            ATTR_VALUE_CONTROLLER_OFA_ENABLED_FALSE);
    controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OFA_VERSION, Core::AttributeValue(version)));

    Schema::ArrayController* arrayController = dynamic_cast<Schema::ArrayController*>(controller.get());
    if (arrayController != nullptr) {
        // The status read reports into a local that is then dropped, so its failures never reach
        // this method's caller.
        Core::OperationReturn scratch;
        publishOFAStatus(*arrayController, scratch);
    }
}

void ReadArrayControllerInfo::publishNVMeSupport(Core::DevicePtr controller, ReplyBytes, ReplyBytes featurePages,
                                                 bool hasFeaturePages)
{
    // A byte the page does not carry reads as clear; a strip size it does not
    // carry is not published.
    const FeaturePageView page(featurePages, hasFeaturePages, kNvmePage, kNvmeSubPage);
    const bool supported = page.bit(0, 0);
    // Configuration support counts only when NVMe itself is supported, so bit 1 set on its own is
    // ignored.
    const bool configurable = supported && page.bit(0, 1);
    std::optional<unsigned short> stripSizeKb;
    if (configurable && page.byte(3)) {
        // The strip size is little-endian, with data byte 2 as the low byte and byte 3 as the high
        // byte: bytes 0x00 and 0x01 give 256 KB.
        stripSizeKb = static_cast<unsigned short>(*page.byte(2) | (*page.byte(3) << 8));
    }

    setBoolean(*controller, ATTR_NAME_CONTROLLER_SUPPORTS_NVME, supported, ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_TRUE,
            ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_FALSE);
    if (!supported) {
        return;
    }
    setBoolean(*controller, ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION, configurable,
            ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_CONFIGURATION_TRUE,
            ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_CONFIGURATION_FALSE);
    // A configurable controller whose page ends before byte 3 gets the two flags but no strip size
    // attribute.
    if (!configurable || !stripSizeKb) {
        return;
    }
    controller->setAttribute(Core::AttributePair(ATTR_NAME_NVME_MAX_STRIPSIZE_KB, Core::AttributeValue(*stripSizeKb)));
}

} // namespace Operations
