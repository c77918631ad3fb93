// Marketing names: the table's text, the composed text of the reported ids,
// "Vela Array" as the last resort.
#include "storage_library/core/attributeNames.h"
#include "storage_library/sysmod/controllerMarketingName.h"
#include "storage_library/sysmod/controllerIdentification.h"
#include "storage_library/sysmod/makerProductRows.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Builds an attribute source from name and value pairs. A pair that is left out is simply not set,
// which the cases use for missing ids.
Core::AttributeSource controller(std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    Core::AttributeSource source;
    for (const auto& [name, value] : attributes) source.setAttribute(Core::AttributePair(name, value));
    return source;
}

TEST(ControllerMarketingName, TableHasItsCountsAndKeysOfTheIdentificationTables)
{
    const auto& rows = Core::SysMod::kControllerMarketingRows;
    ASSERT_EQ(std::size(rows), 84u);
    std::set<std::string> keys;
    std::set<std::string> texts;
    (void)LookupControllerName({}, {});
    int subsystemNames = 0;
    for (const auto& row : rows) {
        keys.insert(row.controllerName);
        texts.insert(row.marketingName);
        // Counts table names that are also keys of the subsystem family map, leaving out the
        // generic name: 82 of 84.
        subsystemNames += ControllerFamilyMap().contains(row.controllerName) &&
                          std::string(row.controllerName) != ATTR_VALUE_CONTROLLER_NAME_GENERIC;
    }
    EXPECT_EQ(keys.size(), 84u);
    // There are 84 unique keys but only 77 texts, so some controllers share one marketing name.
    EXPECT_EQ(texts.size(), 77u);
    EXPECT_EQ(subsystemNames, 82);
    EXPECT_STREQ(rows[83].controllerName, ATTR_VALUE_CONTROLLER_NAME_GENERIC_PEZRA);
    (void)GetControllerMarketingName(controller({}));
    // The marketing map is read after one call so that it has been filled, and it holds one entry
    // for each row.
    EXPECT_EQ(ControllerMarketingNameMap().size(), 84u);
}

TEST(ControllerMarketingName, Cases)
{
    const char* listed = Core::SysMod::kControllerMarketingRows[0].controllerName;
    const std::string listedText = Core::SysMod::kControllerMarketingRows[0].marketingName;
    // Appending a blank makes a name that is not a table key, so that controller falls to the
    // composed or fallback text.
    const std::string listedWithBlank = std::string(listed).append(" ");
    const char* vendor = ATTR_NAME_CONTROLLER_VENDOR_ID;
    const char* product = ATTR_NAME_CONTROLLER_PRODUCT_ID;
    const char* family = ATTR_NAME_FAMILY_ID;
    const char* name = ATTR_NAME_CONTROLLER_NAME;
    // A listed name returns its table text whatever the ids are. The generic name has its own text
    // and GENERIC_PEZRA an empty one. Otherwise the trimmed vendor, family and product are joined
    // with single spaces, so two empty ids give one space. When vendor or product is missing, with
    // or without a name, the fallback text is returned.
    const struct {
        Core::AttributeSource device;
        std::string expected;
    } cases[] = {
        {controller({{vendor, "VELA"}, {product, "P1"}}), "Vela Array"},
        {controller({{name, listed}, {vendor, "X"}, {product, "Y"}}), listedText},
        {controller({{name, ATTR_VALUE_CONTROLLER_NAME_GENERIC}}), "Vela Array Controller"},
        {controller({{name, ATTR_VALUE_CONTROLLER_NAME_GENERIC_PEZRA}}), ""},
        {controller({{name, "ATTR_VALUE_CONTROLLER_NAME_NONE"}, {vendor, "  VELA "}, {product, " P9 "}}), "VELA P9"},
        {controller({{name, "ATTR_VALUE_CONTROLLER_NAME_NONE"}, {vendor, "VELA"}, {family, " F "}, {product, "P9"}}),
         "VELA F P9"},
        {controller({{name, "ATTR_VALUE_CONTROLLER_NAME_NONE"}, {vendor, ""}, {product, ""}}), " "},
        {controller({{name, "ATTR_VALUE_CONTROLLER_NAME_NONE"}, {vendor, "VELA"}}), "Vela Array"},
        {controller({{name, "ATTR_VALUE_CONTROLLER_NAME_NONE"}, {product, "P9"}}), "Vela Array"},
        {controller({{name, listedWithBlank.c_str()}, {vendor, "VELA"}, {product, "P9"}}), "VELA P9"},
        {controller({{name, listedWithBlank.c_str()}}), "Vela Array"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetControllerMarketingName(c.device), c.expected);
}

} // namespace
