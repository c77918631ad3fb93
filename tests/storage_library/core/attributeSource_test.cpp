/*
 * Pins down AttributeSource, a set of named AttributeValue entries kept in name order. The tests
 * cover reads of missing names, replacement, removal, tests for true and false values, text
 * comparison of numbers, reading text in place, merging, conditional setting and copying. names
 * lists the names in iteration order. Recording logs each name that passes through either
 * setAttribute overload, which shows how a merge inserts its entries. The last test checks that
 * every vocabulary constant holds its own name in an allowed form, and counts two of the kinds.
 */
#include "storage_library/core/attributeSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using Core::AttributePair;
using Core::AttributeSource;
using Core::AttributeValue;

// Walks the const iterators, so the result shows the order the set keeps, which the tests expect
// to be sorted by name.
std::vector<std::string> names(const AttributeSource& set)
{
    std::vector<std::string> result;
    for (AttributeSource::ConstAttributeIterator it = set.attributesBegin(); it != set.attributesEnd(); ++it) {
        result.push_back(it->first);
    }
    return result;
}

TEST(AttributeSource, MissingAttributesReadAsEmptyText)
{
    AttributeSource set;
    // A missing name still yields a value holding an empty std::string. Empty text therefore
    // cannot tell absence from an empty value; hasAttribute can.
    const AttributeValue missing = set.getAttribute("ATTR_NAME_ABSENT");
    EXPECT_EQ(missing.toString(), "");
    EXPECT_EQ(missing.holder().type(), typeid(std::string));
    EXPECT_EQ(set.getAttributeString("ATTR_NAME_ABSENT"), "");
    EXPECT_FALSE(set.hasAttribute("ATTR_NAME_ABSENT"));
    EXPECT_FALSE(set.attributeEquals("ATTR_NAME_ABSENT", ""));
    EXPECT_FALSE(set.removeAttribute("ATTR_NAME_ABSENT"));
    std::string spare = "left over";
    std::string_view text = "left over";
    // The lookup fails and text is reset to empty, overwriting what the caller passed in.
    EXPECT_FALSE(set.readAttributeText("ATTR_NAME_ABSENT", text, spare));
    EXPECT_EQ(text, "");
}

TEST(AttributeSource, SettingReplacesAndKeepsNameOrder)
{
    AttributeSource set;
    set.setAttribute(AttributePair("b", "1"));
    set.setAttribute(AttributePair("a", "2"));
    set.setAttribute(AttributePair("c", "3"));
    // Replacing an existing name still answers true, with an iterator to that entry, and the value
    // may change type: text "1" becomes the number 9.
    Common::pair<AttributeSource::AttributeIterator, bool> stored = set.setAttribute(AttributePair("b", 9));
    EXPECT_TRUE(stored.second);
    EXPECT_EQ(stored.first->first, "b");
    EXPECT_EQ(set.attributeCount(), 3u);
    EXPECT_EQ(names(set), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(set.getAttributeString("b"), "9");
    EXPECT_TRUE(set.attributeEquals("b", "9"));
    EXPECT_TRUE(set.removeAttribute("a"));
    EXPECT_EQ(names(set), (std::vector<std::string>{"b", "c"}));
    set.clearAttributes();
    EXPECT_EQ(set.attributeCount(), 0u);
}

// The rows with one character more or fewer fail, while a value of the same length with a
// different head passes. So only a value of the constant's exact length with the matching tail
// counts.
TEST(AttributeSource, BooleanTests)
{
    const struct {
        const char* value;
        bool isTrue;
        bool isFalse;
    } cases[] = {
        {ATTR_VALUE_DRIVE_MIX_TRUE, true, false},
        {ATTR_VALUE_DRIVE_MIX_FALSE, false, true},
        {"ATTR_VALUE_DRIVE_MIXX_TRUE", false, false}, // one character too many
        {"ATTR_VALUE_DRIVE_MI_TRUE", false, false},   // one too few
        {"XXXX_XXXXX_XXXXX_XXX_TRUE", true, false},   // only the tail counts
        {"", false, false},
        {"short", false, false},
    };
    for (const auto& c : cases) {
        AttributeSource set;
        set.setAttribute(AttributePair(ATTR_NAME_DRIVE_MIX, c.value));
        EXPECT_EQ(set.isAttributeTrue(ATTR_NAME_DRIVE_MIX), c.isTrue) << c.value;
        EXPECT_EQ(set.isAttributeFalse(ATTR_NAME_DRIVE_MIX), c.isFalse) << c.value;
    }
    // An absent attribute is neither true nor false.
    AttributeSource empty;
    EXPECT_FALSE(empty.isAttributeTrue(ATTR_NAME_DRIVE_MIX));
    EXPECT_FALSE(empty.isAttributeFalse(ATTR_NAME_DRIVE_MIX));
}

TEST(AttributeSource, EqualsComparesTheTextOfNumbers)
{
    AttributeSource set;
    set.setAttribute(AttributePair("ATTR_NAME_COUNT", 12u));
    // A number compares through its decimal text, so "012" does not match 12.
    EXPECT_TRUE(set.attributeEquals("ATTR_NAME_COUNT", "12"));
    EXPECT_FALSE(set.attributeEquals("ATTR_NAME_COUNT", "012"));

    // The text read in place is the text getAttributeString answers.
    set.setAttribute(AttributePair("ATTR_NAME_MODEL", std::string(" TOVRIN600SAS ")));
    set.setAttribute(AttributePair("ATTR_NAME_EMPTY", ""));
    std::string spare;
    std::string_view text;
    // The text read in place has no trimming: the blanks around the model stay. An empty value is
    // found with true, unlike a missing name.
    ASSERT_TRUE(set.readAttributeText("ATTR_NAME_COUNT", text, spare));
    EXPECT_EQ(text, "12");
    ASSERT_TRUE(set.readAttributeText("ATTR_NAME_MODEL", text, spare));
    EXPECT_EQ(text, " TOVRIN600SAS ");
    ASSERT_TRUE(set.readAttributeText("ATTR_NAME_EMPTY", text, spare));
    EXPECT_EQ(text, "");
}

class Recording : public AttributeSource {
public:
    // Both the copy and the move overloads are overridden, so the merge is recorded whichever one
    // it calls.
    Common::pair<AttributeIterator, bool> setAttribute(const AttributePair& attribute) override
    {
        seen.push_back(attribute.first);
        return AttributeSource::setAttribute(attribute);
    }
    Common::pair<AttributeIterator, bool> setAttribute(AttributePair&& attribute) override
    {
        seen.push_back(attribute.first);
        return AttributeSource::setAttribute(std::move(attribute));
    }
    std::vector<std::string> seen;
};

TEST(AttributeSource, MergeGoesThroughSetAttribute)
{
    AttributeSource other;
    other.setAttribute(AttributePair("c", "new"));
    other.setAttribute(AttributePair("a", "1"));
    Recording set;
    set.setAttribute(AttributePair("b", "2"));
    set.setAttribute(AttributePair("c", "old"));
    set.seen.clear();
    // The merge calls setAttribute once per entry of other, in other's name order (a, then c).
    // Other's value replaces the one already held for c.
    set.mergeAttributes(other);
    EXPECT_EQ(set.seen, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(names(set), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(set.getAttributeString("c"), "new");
}

// Empty text and an empty list are skipped unless the second argument is true. The number 0 is not
// empty and is stored.
TEST(AttributeSource, SetIfNotEmpty)
{
    AttributeSource set;
    set.setAttributeIfNotEmpty(AttributePair("a", ""));
    EXPECT_FALSE(set.hasAttribute("a"));
    set.setAttributeIfNotEmpty(AttributePair("a", AttributeValue::List()));
    EXPECT_FALSE(set.hasAttribute("a"));
    set.setAttributeIfNotEmpty(AttributePair("a", ""), true);
    EXPECT_TRUE(set.hasAttribute("a"));
    set.setAttributeIfNotEmpty(AttributePair("b", 0));
    EXPECT_EQ(set.getAttributeString("b"), "0");
}

TEST(AttributeSource, CopiesAreIndependent)
{
    AttributeSource set;
    set.setAttribute(AttributePair("a", "1"));
    set.getAttribute("a");
    // A copy or an assigned set holds its own entries; a change after copying does not reach the
    // source.
    AttributeSource copy(set);
    copy.setAttribute(AttributePair("a", "2"));
    EXPECT_EQ(set.getAttributeString("a"), "1");
    AttributeSource assigned;
    assigned = copy;
    EXPECT_EQ(assigned.getAttributeString("a"), "2");
}

// Every vocabulary entry must use one of five prefixes, contain only upper-case letters, digits
// and underscores, and appear once. The counts of 73 operations and 10 associations must change
// along with any operation or association added or removed.
TEST(AttributeVocabulary, EveryConstantHoldsItsOwnNameInOneOfTheForms)
{
    EXPECT_STREQ(ATTR_NAME_STATUS, "ATTR_NAME_STATUS");
    EXPECT_STREQ(OPERATION_DISCOVER_STORAGE_ENCLOSURES, "OPERATION_DISCOVER_STORAGE_ENCLOSURES");
    std::vector<std::string> seen;
    std::size_t operations = 0;
    std::size_t associations = 0;
    for (std::size_t i = 0; i < Core::vocabularySize; ++i) {
        const std::string name = Core::vocabulary[i];
        const bool form = name.rfind("ATTR_NAME_", 0) == 0 || name.rfind("ATTR_VALUE_", 0) == 0 ||
                          name.rfind("OPERATION_", 0) == 0 || name.rfind("ASSOCIATION_", 0) == 0 ||
                          name.rfind("EVENT_SOURCE_", 0) == 0;
        EXPECT_TRUE(form) << name;
        for (char c : name) {
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') << name;
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name;
        seen.push_back(name);
        operations += name.rfind("OPERATION_", 0) == 0 ? 1 : 0;
        associations += name.rfind("ASSOCIATION_", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(operations, 73u);
    EXPECT_EQ(associations, 10u);
}

} // namespace
