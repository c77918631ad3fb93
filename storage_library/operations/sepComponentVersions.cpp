// The attributes a freshly identified SEP gets beside its raw identity: its
// marketing name, and, for the enclosure models whose SEP reports them, the
// firmware versions of the enclosure's components.
#include "storage_library/commands/enclosureDiagnosticCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/adapterAttributes.h"
#include "storage_library/operations/discoverSEP.h"
#include "storage_library/operations/normalizedEnclosureProductId.h"
#include "storage_library/sysmod/enclosureProductRows.h"


namespace Operations {

namespace {

namespace SM = Core::SysMod;

// Published as the marketing name when the SEP has no product ID or its ID has no row in the
// table.
constexpr const char* kDefaultSepName = "SEP";

// Version-buffer texts by component type.
constexpr const char* kVersionBufferAttributes[ReadEnclosureSubcomponentVersions::TEXT_COUNT] = {
    ATTR_NAME_SEP_VERSION,   ATTR_NAME_BPM_VERSION,   ATTR_NAME_FCM_VERSION,          ATTR_NAME_HMM_VERSION,
    ATTR_NAME_7_SEGMENT_LED_DISPLAY_VERSION, ATTR_NAME_ISMIC_VERSION, ATTR_NAME_POWER_SUPPLY_VERSION,
};

// Element-descriptor texts by type descriptor header.
constexpr const char* kElementDescriptorAttributes[ReadEnclosureSubcomponentVersions2::TEXT_COUNT] = {
    ATTR_NAME_DRIVE_BAY_VERSION,
    ATTR_NAME_DRIVE_BAY_CONNECTOR_VERSION,
    ATTR_NAME_ENCLOSURE_VERSION,
    ATTR_NAME_POWER_SUPPLY_VERSION,
    ATTR_NAME_FAN_MODULE_1_VERSION,
    ATTR_NAME_FAN_MODULE_2_VERSION,
    ATTR_NAME_PORT_A_ENCLOSURE_LINK_MODULE_VERSION,
    ATTR_NAME_PORT_A1_SAS_EXTERNAL_CONNECTOR_VERSION,
    ATTR_NAME_PORT_A2_SAS_EXTERNAL_CONNECTOR_VERSION,
    ATTR_NAME_PORT_A_SAS_EXPANDER_VERSION,
    ATTR_NAME_PORT_A_ALPHANUMERIC_DISPLAY_VERSION,
    ATTR_NAME_PORT_A_TEMPERATURE_SENSOR_VERSION,
    ATTR_NAME_PORT_B_ENCLOSURE_LINK_MODULE_VERSION,
    ATTR_NAME_PORT_B1_SAS_EXTERNAL_CONNECTOR_VERSION,
    ATTR_NAME_PORT_B2_SAS_EXTERNAL_CONNECTOR_VERSION,
    ATTR_NAME_PORT_B_SAS_EXPANDER_VERSION,
    ATTR_NAME_PORT_B_ALPHANUMERIC_DISPLAY_VERSION,
    ATTR_NAME_PORT_B_TEMPERATURE_SENSOR_VERSION,
    ATTR_NAME_MIDPLANE_LOGIC_VERSION,
    ATTR_NAME_LED_CONTROL_PSOC_VERSION,
    ATTR_NAME_MIDPLANE_TEMPERATURE_SENSOR_VERSION,
    ATTR_NAME_POWER_CONVERTER_BOX_VERSION,
};

// Compares the whole key against each listed key exactly; a partial or case-different match fails.
bool reportsVersionBuffer(const std::string& key)
{
    for (const char* listed : SM::kVersionBufferEnclosureKeys) {
        if (key == listed) {
            return true;
        }
    }
    return false;
}

void publishVersionBuffer(Core::Device& sep, SCSIDevice& transport)
{
    // A zero-filled buffer of the command's length, which the command reads into.
    unsigned char buffer[ReadEnclosureSubcomponentVersions::LENGTH] = {};
    ReadEnclosureSubcomponentVersions read(buffer);
    // A failed read or a failed parse publishes nothing at all.
    if (!read.execute(transport) || !read.parseVersions()) {
        return;
    }
    // Text number type is published under the attribute name at the same position in
    // kVersionBufferAttributes.
    for (unsigned int type = 0; type < ReadEnclosureSubcomponentVersions::TEXT_COUNT; ++type) {
        PublishIfNotEmpty(sep, kVersionBufferAttributes[type], read.getVersionText(type));
    }
}

void publishElementDescriptorVersions(Core::Device& sep, SCSIDevice& transport)
{
    // parseVersions reads the configuration page to make sense of the descriptor page, so the two
    // buffers must have the same length.
    static_assert(ReadEnclosureConfigurationDiagnosticPage::LENGTH == ReadEnclosureSubcomponentVersions2::LENGTH);
    unsigned char configuration[ReadEnclosureConfigurationDiagnosticPage::LENGTH] = {};
    ReadEnclosureConfigurationDiagnosticPage readConfiguration(configuration);
    if (!readConfiguration.execute(transport)) {
        return;
    }
    // The SEP version comes from the configuration page with a "(1) " prefix. It is published
    // before the descriptor read, so it remains even when that read or its parse fails.
    PublishIfNotEmpty(sep, ATTR_NAME_SEP_VERSION, "(1) " + readConfiguration.getProductRevision());
    unsigned char descriptors[ReadEnclosureSubcomponentVersions2::LENGTH] = {};
    ReadEnclosureSubcomponentVersions2 readDescriptors(descriptors);
    if (!readDescriptors.execute(transport) || !readDescriptors.parseVersions(configuration)) {
        return;
    }
    // Text number entry is published under the attribute name at the same position in
    // kElementDescriptorAttributes.
    for (unsigned int entry = 0; entry < ReadEnclosureSubcomponentVersions2::TEXT_COUNT; ++entry) {
        PublishIfNotEmpty(sep, kElementDescriptorAttributes[entry], readDescriptors.getVersionText(entry));
    }
}

} // namespace

void DiscoverSEP::publishMarketingName(Core::DevicePtr sep)
{
    // names persists across calls; the table in use is whatever ProductNames returns for it and
    // the SEP marketing rows.
    static SM::ProductNameTable names;
    const SM::ProductNameTable& table = SM::ProductNames(names, SM::kSepMarketingRows);
    std::string name = kDefaultSepName;
    // The product ID must match a table key exactly; otherwise the default name stays.
    if (sep->hasAttribute(ATTR_NAME_PRODUCT_ID)) {
        const auto found = table.find(sep->getAttributeString(ATTR_NAME_PRODUCT_ID));
        if (found != table.end()) {
            name = found->second;
        }
    }
    PublishIfNotEmpty(*sep, ATTR_NAME_MARKETING_NAME, name);
}

void DiscoverSEP::publishComponentVersions(Core::DevicePtr sep)
{
    // A SEP without a product ID, or one that is not a SCSIDevice, gets no component versions and
    // no command is sent.
    if (!sep->hasAttribute(ATTR_NAME_PRODUCT_ID)) {
        return;
    }
    SCSIDevice* transport = dynamic_cast<SCSIDevice*>(sep.get());
    if (transport == nullptr) {
        return;
    }
    // The normalized product ID is trimmed before the lookups, so surrounding spaces do not affect
    // the match.
    const std::string key = Common::trim(normalizedEnclosureProductId(sep));
    // Products on the version-buffer list take that path first, and the single element-descriptor
    // key takes the other path. Every other product gets no component versions.
    if (reportsVersionBuffer(key)) {
        publishVersionBuffer(*sep, *transport);
    } else if (key == SM::kElementDescriptorVersionKey) {
        publishElementDescriptorVersions(*sep, *transport);
    }
}

} // namespace Operations
