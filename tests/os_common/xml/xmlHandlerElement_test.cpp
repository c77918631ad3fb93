/*
 * Tests XmlHandlerElement, a named node with a value, attributes and child elements. Lookups take
 * slash-separated paths in which empty steps are skipped and the last step may name an attribute.
 * An index picks among same-named children, and only at the last step. Misses return a shared null
 * element or null attribute instead of nullptr, and the null element ignores every change. Copies
 * and assignment give independent trees. ToString and WriteElement write tab-indented text with
 * names and text escaped for XML.
 */
#include "os_common/xml/xmlHandlerElement.h"

#include <gtest/gtest.h>

#include <memory>

using Xml::XmlHandlerElement;

namespace {

// root
//   a (attr k=v)
//     b "first"
//     b "second"
//   a
//     b "other"
//   item "0" / other / item "2" / item "3"
std::unique_ptr<XmlHandlerElement> SampleTree()
{
    // Children come in order a, a, item '0', other, item '2', item '3', so the third item sits at
    // position 5 of GetChildElements.
    auto root = std::make_unique<XmlHandlerElement>("root");
    XmlHandlerElement* a1 = root->CreateElement("a");
    a1->CreateAttribute("k", "v");
    a1->CreateElement("b", "first");
    a1->CreateElement("b", "second");
    root->CreateElement("a")->CreateElement("b", "other");
    root->CreateElement("item", "0");
    root->CreateElement("other");
    root->CreateElement("item", "2");
    root->CreateElement("item", "3");
    return root;
}

TEST(XmlHandlerElementLookup, EmptyOrSlashPathIsTheElementItself)
{
    auto root = SampleTree();
    // Paths made only of slashes have no steps and resolve to the element itself, while the same
    // paths give the null attribute.
    EXPECT_EQ(root->GetElement(""), root.get());
    EXPECT_EQ(root->GetElement("/"), root.get());
    EXPECT_EQ(root->GetElement("//"), root.get());
    EXPECT_TRUE(root->GetAttribute("")->IsNull());
    EXPECT_EQ(root->GetAttribute("/"), XmlHandlerElement::GetNullAttribute());
}

TEST(XmlHandlerElementLookup, IndexCountsOnlyChildrenOfThatName)
{
    auto root = SampleTree();
    EXPECT_EQ(root->GetElementValue("item", 0), "0");
    // The index counts items only and skips 'other', so index 1 finds '2'.
    EXPECT_EQ(root->GetElementValue("item", 1), "2");
    EXPECT_EQ(root->GetElementValue("item", 2), "3");
    EXPECT_EQ(root->GetChildElements()[5], root->GetElement("item", 2));
    // There are three items, so index 3 is past the end and yields the null element.
    EXPECT_EQ(root->GetElement("item", 3), XmlHandlerElement::GetNullElement());
}

TEST(XmlHandlerElementLookup, OnlyTheLastStepUsesTheIndex)
{
    auto root = SampleTree();
    // 'a' resolves to the first a, then index 1 picks its second b. The second a's b is never
    // reached, so index 2 does not exist.
    EXPECT_EQ(root->GetElementValue("a/b", 1), "second");
    EXPECT_FALSE(root->HasElement("a/b", 2));
    for (const char* path : {"/a/b/", "a//b", "a/b"}) {
        EXPECT_EQ(root->GetElement(path), root->GetElement("a/b")) << path;
    }
    // k is not a child element of a, so the last step is read as an attribute.
    EXPECT_EQ(root->GetAttributeValue("a/k"), "v");
    EXPECT_EQ(root->GetAttributeValue("/a/k/"), "v");
}

TEST(XmlHandlerElementLookup, MissingPathsYieldTheNullObjects)
{
    auto root = SampleTree();
    EXPECT_FALSE(root->HasElement("missing"));
    EXPECT_EQ(root->GetElementValue("missing/deeper/still"), "");
    EXPECT_EQ(root->GetElement("missing/deeper"), XmlHandlerElement::GetNullElement());
    EXPECT_FALSE(root->HasAttribute("missing/x"));
    EXPECT_EQ(root->GetAttributeValue("a/nothing"), "");
    EXPECT_TRUE(root->GetChildElements("missing").empty());
    EXPECT_EQ(root->GetChildElements("a").size(), 2u);
    EXPECT_EQ(root->GetElementText("a/b"), "first");
    std::string out = "x";
    // Both text getters overwrite out, and a miss sets it to empty rather than leaving the old
    // text.
    root->GetAttributeText("a/k", out);
    EXPECT_EQ(out, "v");
    root->GetElementText("nothing", 0, out);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(XmlHandlerElement::GetNullElement()->IsNull());
}

TEST(XmlHandlerElementLookup, DuplicateAttributeNamesFindTheFirst)
{
    XmlHandlerElement element("e");
    element.CreateAttribute("x", "1");
    element.CreateAttribute("x", "2");
    // Both entries stay in the list, but lookup stops at the first.
    EXPECT_EQ(element.GetAttributeValue("x"), "1");
    EXPECT_EQ(element.GetAttributes().size(), 2u);
}

TEST(XmlHandlerElementTypedReaders, StringReadsTheFirstWord)
{
    XmlHandlerElement element("e");
    element.CreateElement("v", "  1.2.0 beta\n");
    element.CreateElement("n", " 42x");
    element.CreateAttribute("blank", "   ");
    // The typed readers take the first whitespace-delimited word: '  1.2.0 beta' gives '1.2.0',
    // and read as int it gives 1, stopping at the dot. Blank or absent values give the empty
    // string or 0.
    EXPECT_EQ(element.GetElementAs<std::string>("v"), "1.2.0");
    EXPECT_EQ(element.GetElementAs<int>("n"), 42);
    EXPECT_EQ(element.GetElementAs<int>("v"), 1);
    EXPECT_EQ(element.GetAttributeAs<std::string>("blank"), "");
    EXPECT_EQ(element.GetAttributeAs<std::string>("absent"), "");
    EXPECT_EQ(element.GetAttributeAs<int>("absent"), 0);
}

TEST(XmlHandlerElementNull, RefusesToChange)
{
    XmlHandlerElement* null = XmlHandlerElement::GetNullElement();
    // Every miss returns this one shared object, so writes to it are dropped: creates return
    // nullptr and even assigning a whole tree leaves it null.
    EXPECT_EQ(null->CreateElement("x", "y"), nullptr);
    EXPECT_EQ(null->CreateAttribute("x", "y"), nullptr);
    null->SetName("x");
    null->SetValue("y");
    *null = *SampleTree();
    EXPECT_TRUE(null->IsNull());
    EXPECT_EQ(null->GetElement("anything"), null);
}

TEST(XmlHandlerElementClear, DeletesDescendantsAndKeepsTheName)
{
    auto root = SampleTree();
    root->CreateAttribute("r", "1");
    // Clear removes children, attributes and value but keeps the name, so the element is empty,
    // not null.
    root->Clear();
    EXPECT_EQ(root->GetName(), "root");
    EXPECT_TRUE(root->IsEmpty());
    EXPECT_FALSE(root->IsNull());
    root->SetValue("v");
    root->Clear();
    EXPECT_EQ(root->GetValue(), "");
}

TEST(XmlHandlerElementCopy, CopiesAreIndependentOfTheirSource)
{
    auto source = SampleTree();
    XmlHandlerElement copy(*source->GetElement("a"));
    EXPECT_EQ(copy.ToString(), source->GetElement("a")->ToString());
    // The copy holds its own children, so their addresses differ from the source's.
    EXPECT_NE(copy.GetElement("b"), source->GetElement("a/b"));
    source.reset(); // the copy must stay usable after its source is gone
    EXPECT_EQ(copy.GetElementValue("b", 1), "second");
    EXPECT_EQ(copy.GetAttributeValue("k"), "v");

    XmlHandlerElement assigned("x");
    assigned.CreateElement("gone");
    // Assignment drops the target's old child and takes the source's name; clearing the source
    // afterwards leaves the target intact.
    assigned = copy;
    copy.Clear();
    EXPECT_EQ(assigned.GetName(), "a");
    EXPECT_EQ(assigned.GetElementValue("b"), "first");
    EXPECT_FALSE(assigned.HasElement("gone"));
}

TEST(XmlHandlerElementWriter, WritesTheDocumentedLayout)
{
    XmlHandlerElement a("a");
    a.CreateAttribute("x", "1");
    a.CreateElement("b", "t");
    a.CreateElement("c");
    // Each child goes on its own line, indented one tab per level. An element with no value and no
    // children closes itself as <c />.
    EXPECT_EQ(a.ToString(), "<a x=\"1\">\n\t<b>t</b>\n\t<c />\n</a>\n");

    XmlHandlerElement valued("v", "text");
    valued.CreateAttribute("dropped", "1");
    // An element with a value is written as name and value only, and its attributes are left out.
    EXPECT_EQ(valued.ToString(), "<v>text</v>\n");

    XmlHandlerElement empty("e");
    EXPECT_EQ(empty.ToString(), "<e />\n");
    // The second argument is the depth, which gives two leading tabs.
    EXPECT_EQ(XmlHandlerElement::WriteElement(&empty, 2), "\t\t<e />\n");
}

TEST(XmlHandlerElementWriter, EscapesValuesAndAttributes)
{
    struct Case {
        std::string input;
        std::string text;
        std::string attribute;
    };
    // Text escaping keeps newline and tab, while attribute escaping writes them as character
    // references. A carriage return is referenced in both, control bytes such as NUL and BEL
    // become '?', and bytes above 0x7F become hex references.
    const Case cases[] = {
        {"a<b&c>d", "a&lt;b&amp;c&gt;d", "a&lt;b&amp;c&gt;d"},
        {"say \"hi\" 'x'", "say &quot;hi&quot; &apos;x&apos;", "say &quot;hi&quot; &apos;x&apos;"},
        {"l1\nl2\tx", "l1\nl2\tx", "l1&#10;l2&#9;x"},
        {"cr\r", "cr&#13;", "cr&#13;"},
        {std::string("nul\0bel\x07", 8), "nul?bel?", "nul?bel?"},
        {"caf\xE9", "caf&#xE9;", "caf&#xE9;"},
        {"plain", "plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlHandlerElement::EscapeText(c.input, false), c.text) << c.input;
        EXPECT_EQ(XmlHandlerElement::EscapeText(c.input, true), c.attribute) << c.input;
    }
    XmlHandlerElement e("e");
    e.CreateAttribute("q", "<&>");
    e.CreateElement("v", "1 < 2 & 3");
    EXPECT_EQ(e.ToString(), "<e q=\"&lt;&amp;&gt;\">\n\t<v>1 &lt; 2 &amp; 3</v>\n</e>\n");
}

} // namespace

namespace {

TEST(XmlHandlerElementWriter, KeepsNamesAndAttributesWellFormed)
{
    XmlHandlerElement e("r\xE9s");
    e.CreateAttribute("a", "1");
    e.CreateAttribute("a", "2");
    e.CreateAttribute("1b c", "3");
    e.CreateElement("ok-name_1.x:y");
    // Names are kept well formed: a byte not allowed in a name becomes '_', a space becomes '_',
    // and a name starting with a digit gets '_' in front. A repeated attribute name is written
    // once, with its first value. Letters, digits and '-', '_', '.', ':' pass unchanged.
    EXPECT_EQ(e.ToString(), "<r_s a=\"1\" _1b_c=\"3\">\n\t<ok-name_1.x:y />\n</r_s>\n");
}

} // namespace
