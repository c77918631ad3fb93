#include "storage_library/operations/constantValues.h"

#include "storage_library/core/attributeNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

// A name passed as its vocabulary constant, as a built text or as a buffer
// whose text changes between calls answers its own text each time.
TEST(ConstantValues, ConstantsAndBuffersAnswerTheirOwnText)
{
    using namespace Operations;
    EXPECT_EQ(&constantText(ATTR_VALUE_TYPE_PORT), &constantText(std::string("ATTR_VALUE_TYPE_PORT")));
    EXPECT_EQ(constantText(ATTR_NAME_TYPE), "ATTR_NAME_TYPE");
    EXPECT_EQ(constantValue(ATTR_VALUE_TYPE_PORT).toString(), "ATTR_VALUE_TYPE_PORT");
    EXPECT_EQ(typeCriterion(ATTR_VALUE_TYPE_PORT).second.toString(), "ATTR_VALUE_TYPE_PORT");
    EXPECT_EQ(booleanValue(ATTR_NAME_NCQ_CAPABLE, true), "ATTR_VALUE_NCQ_CAPABLE_TRUE");
    EXPECT_EQ(booleanAttributeValue(ATTR_NAME_NCQ_CAPABLE, false).toString(), "ATTR_VALUE_NCQ_CAPABLE_FALSE");

    char buffer[] = "ATTR_VALUE_TYPE_PORT";
    EXPECT_EQ(constantText(buffer), "ATTR_VALUE_TYPE_PORT");
    EXPECT_EQ(typeCriterion(buffer).second.toString(), "ATTR_VALUE_TYPE_PORT");
    std::memcpy(buffer + 16, "SEP", 4);
    EXPECT_EQ(constantText(buffer), "ATTR_VALUE_TYPE_SEP");
    EXPECT_EQ(constantValue(buffer).toString(), "ATTR_VALUE_TYPE_SEP");
    EXPECT_EQ(typeCriterion(buffer).second.toString(), "ATTR_VALUE_TYPE_SEP");
}

} // namespace
