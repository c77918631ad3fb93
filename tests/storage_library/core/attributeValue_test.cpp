/*
 * Pins down AttributeValue and the Common::Any holder it wraps. The tests cover the C++ type each
 * constructor stores and the text it gives, and equality rules that depend on the held type,
 * including one-sided rules for lists and result lists. They also check that typed accessors
 * return defaults for another type, and that copies keep their element after the holders they came
 * from are gone. listOf and resultsOf build list values from literals, and pointerText gives the
 * decimal address that toString yields for a pointer.
 */
#include "storage_library/core/attributeValue.h"
#include "storage_library/core/operationReturn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <typeinfo>

namespace {

using Core::AttributeValue;
using SCSIRequest = Interface::SysMod::Command::SCSIRequest;
using ATARequest = Interface::SysMod::Command::ATARequest;

// Values hold plain pointers to records they never read: distinct addresses
// stand in for the records.
unsigned char records[8];
// Each pointer type gets its own byte, so an accessor that hands back the wrong kind of pointer
// shows a different address.
SCSIRequest* const scsiRecord = reinterpret_cast<SCSIRequest*>(&records[0]);
SCSIRequest* const otherScsiRecord = reinterpret_cast<SCSIRequest*>(&records[1]);
ATARequest* const ataRecord = reinterpret_cast<ATARequest*>(&records[2]);
ScsiCommand* const scsiCommandRecord = reinterpret_cast<ScsiCommand*>(&records[3]);
BmicCommand* const bmicCommandRecord = reinterpret_cast<BmicCommand*>(&records[4]);

// The address in decimal, which is the text the tests expect for a pointer element.
std::string pointerText(const void* pointer)
{
    return std::to_string(reinterpret_cast<uintptr_t>(pointer));
}

// The rows fix the stored types. A literal is stored as std::string, unsigned long widens to
// unsigned long long, doubles print with six decimals and a default value holds an empty
// std::string. An Any given a const char* keeps the pointer type yet reads its text, and a null
// one reads as empty.
TEST(AttributeValue, EveryHeldTypeHasItsText)
{
    static const char literal[] = "kept by pointer";
    Common::Any pointerText0;
    pointerText0 = literal;
    Common::Any nullText;
    nullText = static_cast<const char*>(nullptr);

    const struct {
        AttributeValue value;
        const std::type_info& type;
        std::string text;
    } cases[] = {
        {AttributeValue(), typeid(std::string), ""},
        {AttributeValue("text"), typeid(std::string), "text"},
        {AttributeValue(std::string("std")), typeid(std::string), "std"},
        {AttributeValue(static_cast<unsigned char>(255)), typeid(unsigned char), "255"},
        {AttributeValue(static_cast<unsigned short>(65535)), typeid(unsigned short), "65535"},
        {AttributeValue(4000000000u), typeid(unsigned int), "4000000000"},
        {AttributeValue(-17), typeid(int), "-17"},
        {AttributeValue(0ull), typeid(unsigned long long), "0"},
        {AttributeValue(18446744073709551615ull), typeid(unsigned long long), "18446744073709551615"},
        {AttributeValue(static_cast<unsigned long>(42)), typeid(unsigned long long), "42"},
        {AttributeValue(1.5), typeid(double), "1.500000"},
        {AttributeValue(-0.25), typeid(double), "-0.250000"},
        {AttributeValue(scsiRecord), typeid(SCSIRequest*), pointerText(scsiRecord)},
        {AttributeValue(ataRecord), typeid(ATARequest*), pointerText(ataRecord)},
        {AttributeValue(scsiCommandRecord), typeid(ScsiCommand*), pointerText(scsiCommandRecord)},
        {AttributeValue(bmicCommandRecord), typeid(BmicCommand*), pointerText(bmicCommandRecord)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.toString(), c.text) << c.text;
        EXPECT_EQ(c.value.holder().type(), c.type) << c.text;
    }
    EXPECT_EQ(pointerText0.toString(), literal);
    EXPECT_EQ(pointerText0.type(), typeid(const char*));
    EXPECT_EQ(nullText.toString(), "");
    EXPECT_EQ(Common::Any().toString(), "");
}

TEST(AttributeValue, CompositeTextsAreBlanksAndEmpty)
{
    AttributeValue::List three;
    three.push_back(AttributeValue("a"));
    three.push_back(AttributeValue(5));
    three.push_back(AttributeValue("c"));
    // A list's text is one blank per element after the first: three elements give two blanks and
    // one gives none. Maps always give empty text, while toAttributeMap still returns the entry.
    EXPECT_EQ(AttributeValue(three).toString(), "  ");
    AttributeValue::List one;
    one.push_back(AttributeValue("only"));
    EXPECT_EQ(AttributeValue(one).toString(), "");
    EXPECT_EQ(AttributeValue(AttributeValue::List()).toString(), "");

    AttributeValue::Map map;
    map["name"] = AttributeValue("value");
    EXPECT_EQ(AttributeValue(map).toString(), "");
    EXPECT_EQ(AttributeValue(map).toAttributeMap().size(), 1u);

    AttributeValue::ReturnList results;
    results.push_back(Core::OperationReturn());
    results.push_back(Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE));
    // A result list follows the same blank rule: two results give one blank.
    EXPECT_EQ(AttributeValue(results).toString(), " ");
}

AttributeValue listOf(std::initializer_list<const char*> texts)
{
    AttributeValue::List list;
    for (const char* text : texts) {
        list.push_back(AttributeValue(text));
    }
    return AttributeValue(list);
}

// Values compare equal only if they hold the same type. The text "5" differs from the int 5, and
// int 5 differs from unsigned 5, while a literal and a std::string are both stored as std::string.
// NaN is unequal to itself, as with double ==.
TEST(AttributeValue, EqualityFollowsTheHeldType)
{
    EXPECT_TRUE(AttributeValue() == AttributeValue());
    EXPECT_TRUE(AttributeValue("x") == AttributeValue(std::string("x")));
    // Texts past the short-text buffer, each made on its own.
    const std::string longText = "a text longer than any short-text buffer";
    // Long texts exercise strings too long for the short-text buffer. The 15- and 16-character
    // prefixes check that only a length match with equal content counts.
    EXPECT_TRUE(AttributeValue(longText.c_str()) == AttributeValue(longText));
    EXPECT_TRUE(AttributeValue(std::string(longText)) == AttributeValue(longText));
    EXPECT_FALSE(AttributeValue(longText) == AttributeValue(longText + "!"));
    EXPECT_FALSE(AttributeValue(longText) == AttributeValue(longText.substr(0, 15)));
    EXPECT_FALSE(AttributeValue(longText.substr(0, 15)) == AttributeValue(longText));
    EXPECT_TRUE(AttributeValue(longText).equals(longText));
    EXPECT_FALSE(AttributeValue(longText).equals(longText.substr(0, 16)));
    EXPECT_FALSE(AttributeValue(longText) == listOf({"a text longer than any short-text buffer"}));
    EXPECT_FALSE(AttributeValue("5") == AttributeValue(5));
    EXPECT_FALSE(AttributeValue(5) == AttributeValue(5u));
    EXPECT_TRUE(AttributeValue(5u) == AttributeValue(5u));
    EXPECT_TRUE(AttributeValue(2.0) == AttributeValue(2.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(AttributeValue(nan) == AttributeValue(nan));
    EXPECT_TRUE(AttributeValue(nan) != AttributeValue(nan));

    Common::Any empty1;
    Common::Any empty2;
    // Two empty holders are not equal to each other.
    EXPECT_FALSE(empty1.equals(empty2));
    EXPECT_TRUE(empty1.notEquals(empty2));

    static const char first[] = "same";
    static const char second[] = "same";
    Common::Any a;
    Common::Any b;
    Common::Any c;
    a = first;
    b = second;
    c = first;
    // A const char* is compared by address, so two arrays with the same text differ while the same
    // array matches.
    EXPECT_FALSE(a.equals(b));
    EXPECT_TRUE(a.equals(c));

    EXPECT_TRUE(AttributeValue(scsiRecord) == AttributeValue(scsiRecord));
    EXPECT_FALSE(AttributeValue(scsiRecord) == AttributeValue(otherScsiRecord));
}

TEST(AttributeValue, ListEqualityIsOneSided)
{
    // The rows fit a rule of equal sizes, with every left element found somewhere on the right.
    // {a,a} equals {a,b} but not the other way round, and order is not compared.
    EXPECT_TRUE(listOf({"a", "a", "b"}) == listOf({"a", "b", "b"}));
    EXPECT_FALSE(listOf({"a", "b"}) == listOf({"a", "b", "c"}));
    EXPECT_TRUE(listOf({"a", "a"}) == listOf({"a", "b"}));
    EXPECT_FALSE(listOf({"a", "b"}) == listOf({"a", "a"}));
}

// Maps must match in both names and values.
TEST(AttributeValue, MapEqualityComparesNamesAndValues)
{
    AttributeValue::Map a;
    a["x"] = AttributeValue(1);
    AttributeValue::Map b;
    b["x"] = AttributeValue(1);
    AttributeValue::Map c;
    c["x"] = AttributeValue(2);
    AttributeValue::Map d;
    d["y"] = AttributeValue(1);
    EXPECT_TRUE(AttributeValue(a) == AttributeValue(b));
    EXPECT_FALSE(AttributeValue(a) == AttributeValue(c));
    EXPECT_FALSE(AttributeValue(a) == AttributeValue(d));
}

AttributeValue resultsOf(std::initializer_list<bool> successes)
{
    AttributeValue::ReturnList list;
    for (bool success : successes) {
        // A default OperationReturn stands for success; the failure status makes an unsuccessful
        // one.
        list.push_back(success ? Core::OperationReturn() : Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE));
    }
    return AttributeValue(list);
}

// The same one-sided rule applies to success flags: a left failure must be found among the right's
// results. Attributes carried by a result do not count.
TEST(AttributeValue, ResultListsCompareBySuccess)
{
    EXPECT_FALSE(resultsOf({true, false}) == resultsOf({true, true}));
    EXPECT_TRUE(resultsOf({true, true}) == resultsOf({true, false}));
    AttributeValue::ReturnList one;
    Core::OperationReturn withDetails;
    withDetails.setAttribute(Core::AttributePair(ATTR_NAME_UNIQUE_ID, "x"));
    one.push_back(withDetails);
    EXPECT_TRUE(AttributeValue(one) == resultsOf({true}));
}

TEST(AttributeValue, TypedAccessYieldsDefaultsForOtherTypes)
{
    // An accessor for a type the value does not hold gives an empty list or a null pointer. get<T>
    // on a mismatched type gives 0.
    EXPECT_EQ(AttributeValue("text").toAttributeList().size(), 0u);
    EXPECT_EQ(AttributeValue("text").toOperationReturnList().size(), 0u);
    EXPECT_EQ(listOf({"a", "b"}).toAttributeList().size(), 2u);
    EXPECT_EQ(resultsOf({true, false, true}).toOperationReturnList().size(), 3u);

    EXPECT_EQ(AttributeValue(scsiRecord).toSCSIRequest(), scsiRecord);
    EXPECT_EQ(AttributeValue(ataRecord).toSCSIRequest(), nullptr);
    EXPECT_EQ(AttributeValue(ataRecord).toATARequest(), ataRecord);
    EXPECT_EQ(AttributeValue(bmicCommandRecord).toBmicCommand(), bmicCommandRecord);
    EXPECT_EQ(AttributeValue(bmicCommandRecord).toScsiCommand(), nullptr);
    EXPECT_EQ(AttributeValue(scsiCommandRecord).toScsiCommand(), scsiCommandRecord);
    EXPECT_EQ(AttributeValue(7).get<int>(), 7);
    EXPECT_EQ(AttributeValue(7).get<unsigned int>(), 0u);
}

TEST(AttributeValue, TextTests)
{
    // equals and notEquals with text compare against the value's decimal text.
    EXPECT_TRUE(AttributeValue(12).equals("12"));
    EXPECT_TRUE(AttributeValue(12).notEquals("012"));
    EXPECT_TRUE(AttributeValue().equals(""));
}

TEST(AttributeValue, HoldersCopyAndAssignTheirElements)
{
    Common::Any original(std::string("one"));
    // The copy holds its own string, so assigning it new text leaves the original unchanged.
    Common::Any copy(original);
    copy = std::string("two");
    EXPECT_EQ(original.toString(), "one");
    EXPECT_EQ(copy.toString(), "two");
    copy = original;
    const Common::Any& itself = copy;
    copy = itself; // assignment to itself keeps the value
    EXPECT_TRUE(copy.equals(original));
    Common::Any empty;
    // Assigning an empty holder empties the target, and get<std::string> on it then gives an empty
    // string.
    copy = empty;
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.get<std::string>(), "");

    // Default values hold the empty text; giving one another element leaves
    // every other default value empty.
    Core::AttributeValue first;
    Core::AttributeValue second;
    // holder() gives write access to the held element of this value only.
    first.holder() = std::string("changed");
    EXPECT_EQ(first.toString(), "changed");
    EXPECT_EQ(second.toString(), "");
    EXPECT_EQ(Core::AttributeValue().toString(), "");
    EXPECT_TRUE(Core::AttributeValue().holds<std::string>());
}

TEST(AttributeValue, CopiesOutliveTheirOriginals)
{
    // Short and long texts, numbers and pointers: a copy (or a copy of a
    // copy) keeps its element after the holders it came from are gone, and a
    // holder can be given its own text.
    const Common::Any samples[] = {Common::Any(std::string("short")),
                                   Common::Any(std::string("a text longer than any short-text buffer")),
                                   Common::Any(std::string()), Common::Any(0x1234567890ull), Common::Any(2.5),
                                   Common::Any(scsiRecord)};
    // 78187493520 is 0x1234567890 in decimal. The pointer row has no fixed text, because its text
    // depends on the address.
    const char* const texts[] = {"short", "a text longer than any short-text buffer", "", "78187493520", "2.500000",
                                 nullptr};
    for (std::size_t i = 0; i < sizeof(samples) / sizeof(samples[0]); ++i) {
        // The chain is copy-constructed twice and then assigned, and both heap holders are deleted
        // before last is checked. If last still shared their storage, the check would read freed
        // memory.
        auto* original = new Common::Any(samples[i]);
        auto* middle = new Common::Any(*original);
        Common::Any last;
        last = *middle;
        delete original;
        delete middle;
        EXPECT_TRUE(last.equals(samples[i])) << i;
        if (texts[i] != nullptr) {
            EXPECT_EQ(last.toString(), texts[i]) << i;
        }
    }
    EXPECT_EQ(Common::Any(scsiRecord).get<SCSIRequest*>(), scsiRecord);
    for (const char* text : {"short", "a text longer than any short-text buffer"}) {
        Common::Any held{std::string(text)};
        std::string_view own;
        // findText gives a view into the holder's own text. Building a string from that view and
        // assigning it back checks that the text is copied before the old one is released.
        ASSERT_TRUE(held.findText(own));
        held = std::string(own);
        EXPECT_EQ(held.toString(), text);
        Core::AttributeValue value(text);
        // The same applies to AttributeValue: it is given a value built from its own text.
        value = Core::AttributeValue(value.toString());
        EXPECT_TRUE(value.equals(text));
    }
}

} // namespace
