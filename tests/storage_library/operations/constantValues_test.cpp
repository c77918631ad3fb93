#include "storage_library/operations/constantValues.h"

#include <gtest/gtest.h>

namespace {

// The kept texts and values answer by text: each name keeps its own pair of
// boolean values, and a text asked for again is the same one.
TEST(ConstantValues, KeptTextsAnswerByText)
{
    using namespace Operations;
    EXPECT_EQ(booleanValue("ATTR_NAME_NCQ_CAPABLE", true), "ATTR_VALUE_NCQ_CAPABLE_TRUE");
    EXPECT_EQ(booleanValue("ATTR_NAME_NCQ_CAPABLE", false), "ATTR_VALUE_NCQ_CAPABLE_FALSE");
    EXPECT_EQ(booleanValue("ATTR_NAME_NCQ_ENABLED", true), "ATTR_VALUE_NCQ_ENABLED_TRUE");
    EXPECT_EQ(booleanValue("PLAIN", false), "PLAIN_FALSE");
    EXPECT_EQ(booleanAttributeValue("ATTR_NAME_NCQ_ENABLED", false).toString(), "ATTR_VALUE_NCQ_ENABLED_FALSE");
    EXPECT_EQ(&booleanValue("ATTR_NAME_NCQ_CAPABLE", true), &booleanValue("ATTR_NAME_NCQ_CAPABLE", true));

    std::string built = "ATTR_VALUE_TYPE_ARRAYS";
    built.pop_back();
    EXPECT_EQ(&constantText(built), &constantText("ATTR_VALUE_TYPE_ARRAY"));
    EXPECT_EQ(constantText("ATTR_VALUE_TYPE_PORT"), "ATTR_VALUE_TYPE_PORT");
    EXPECT_TRUE(constantValue("ATTR_VALUE_TYPE_PORT") == Core::AttributeValue("ATTR_VALUE_TYPE_PORT"));
    EXPECT_FALSE(constantValue("ATTR_VALUE_TYPE_PORT") == constantValue("ATTR_VALUE_TYPE_ARRAY"));

    const Core::AttributePair& criterion = typeCriterion("ATTR_VALUE_TYPE_ARRAY");
    EXPECT_EQ(criterion.first, "ATTR_NAME_TYPE");
    EXPECT_EQ(criterion.second.toString(), "ATTR_VALUE_TYPE_ARRAY");
}

} // namespace
