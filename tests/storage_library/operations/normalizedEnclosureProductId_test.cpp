// The enclosure product key: family members map onto their family's key, the
// generic "IE "/"EE " forms only below a controller of the family that
// reports them, and the keys the SEP flash looks up stay in its tables.
#include "storage_library/operations/normalizedEnclosureProductId.h"
#include "storage_library/operations/sepFlashProductTables.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/sep.h"
#include "storage_library/schema/storageEnclosure.h"
#include "storage_library/sysmod/enclosureProductRows.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Operations::normalizedEnclosureProductId;
namespace SM = Core::SysMod;

// Only node path, own id and device index are set; the fixture's SEP reuses the controller's own
// id with index "512".
std::string Address(const std::string& ownId, const std::string& index = "")
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
    fields[Core::SysMod::TA_OWN_ID] = ownId;
    fields[Core::SysMod::TA_DEVICE_INDEX] = index;
    return Core::SysMod::FormatTransportAddress(fields);
}

class ProductKey : public ::testing::Test {
protected:
    // The SEP sits in an enclosure below a named controller, so a lookup that walks up from the
    // SEP reaches the controller's attributes.
    ProductKey()
    {
        root.reset(new Schema::ModRoot());
        controller.reset(new Schema::ArrayController(Address("CISS:0000000000000000"), 0, 0, 0, "PCI-0"));
        controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_NAME, "ATTR_VALUE_CONTROLLER_NAME_X"));
        enclosure.reset(new Schema::StorageEnclosure(1, "SN", "SN10"));
        sep.reset(new Schema::SEP(Address("CISS:0000000000000000", "512"), 0, ""));
        enclosure->AddDevice(sep);
        controller->AddDevice(enclosure);
        root->AddDevice(controller);
    }

    // Replaces the SEP's product id on each call, so one fixture serves a whole sequence of cases.
    std::string KeyOf(const std::string& productId)
    {
        sep->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, productId));
        return normalizedEnclosureProductId(sep);
    }

    Core::DevicePtr root;
    Core::DevicePtr controller;
    Core::DevicePtr enclosure;
    Core::DevicePtr sep;
};

TEST_F(ProductKey, FamilyMembersGiveTheirFamilyKeyAndOtherIdsStandForThemselves)
{
    // Before any product id is set, the key is empty.
    EXPECT_EQ(normalizedEnclosureProductId(sep), "");
    EXPECT_EQ(KeyOf("ORVA52 IOM A    "), SM::kDiskEnclosureKey);
    EXPECT_EQ(KeyOf("VSEP12 EVB2     "), SM::kInternalEnclosureProcessorKey);
    EXPECT_EQ(KeyOf("VSEP24 EVB      "), SM::kExternalEnclosureProcessorKey);
    EXPECT_EQ(KeyOf("VBL4 BLADE G3   "), SM::kBladeBackplaneKey);
    // Whole texts only: trailing blanks count.
    EXPECT_EQ(KeyOf("ORVA52 IOM A"), "ORVA52 IOM A");
    EXPECT_EQ(KeyOf("VSEP12 SEP      "), "VSEP12 SEP      ");
    // The generic forms stay as they are below other controllers.
    EXPECT_EQ(KeyOf("IE 12 BAY       "), "IE 12 BAY       ");
    EXPECT_EQ(KeyOf("EE SEP          "), "EE SEP          ");
}

TEST_F(ProductKey, GenericFormsNameTheProcessorKeysBelowTheFamilyThatReportsThem)
{
    // Setting the firmware family on the controller is what turns the generic forms into processor
    // keys.
    controller->setAttribute(
        Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QLM_GUVELK));
    EXPECT_EQ(KeyOf("IE 12 BAY       "), SM::kInternalEnclosureProcessorKey);
    EXPECT_EQ(KeyOf("EE SEP          "), SM::kExternalEnclosureProcessorKey);
    // "IEX" lacks the blank after "IE", so it is not a generic form and stays itself.
    EXPECT_EQ(KeyOf("IEX             "), "IEX             ");
    // The nearest device that names a controller decides, the device itself
    // first.
    sep->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_NAME, "ATTR_VALUE_CONTROLLER_NAME_Y"));
    EXPECT_EQ(KeyOf("IE 12 BAY       "), "IE 12 BAY       ");
    // A device outside any tree decides for itself.
    Core::DevicePtr alone(new Schema::SEP(Address("CISS:0000000000000000", "513"), 0, ""));
    alone->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, "EE SEP          "));
    EXPECT_EQ(normalizedEnclosureProductId(alone), "EE SEP          ");
}

TEST(ProductKeyTables, TwentyIdsInSevenFamiliesWhoseSepKeysTheFlashTablesList)
{
    std::set<std::string> ids;
    std::set<std::string> keys;
    for (const SM::EnclosureFamilyRow& row : SM::kEnclosureFamilyRows) {
        // Every product id in the family rows is exactly 16 characters.
        EXPECT_EQ(std::string(row.productId).size(), 16u) << row.productId;
        ids.insert(row.productId);
        keys.insert(row.key);
    }
    // 20 distinct ids sharing 7 distinct keys means several rows map onto the same key.
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(keys.size(), 7u);
    EXPECT_EQ(std::string(SM::kDiskEnclosureKey).size(), 16u);
    // The disk enclosure key fills all 16 characters and does not end in a blank.
    EXPECT_NE(SM::kDiskEnclosureKey[15], ' ');
    // The flash table is fetched before its product set is queried.
    Operations::sepFlashProductTable();
    for (const std::string& key : keys) {
        if (key == SM::kDiskEnclosureKey) continue; // flashed as a generic SEP
        EXPECT_TRUE(Operations::sepFlashProducts().contains(key)) << key;
    }
    std::set<std::string> sepNames;
    // Names are collected by product id, so duplicate rows collapse; 13 distinct ids must remain.
    for (const SM::ProductNameRow& row : SM::kSepMarketingRows) sepNames.insert(row.productId);
    EXPECT_EQ(sepNames.size(), 13u);
}

} // namespace
