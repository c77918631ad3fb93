/*
 * Tests CMvkXMLReader, which parses UTF-8 text or UTF-16 with a byte-order mark into CMvkXMLNode
 * trees hung under a #DOCROOT node, and its lookups. The tests pin down several behaviors: the
 * order in which later children are linked, which text survives parsing, how attribute filters
 * choose, and the Load codes. They also check that any failed parse leaves an empty tree, and that
 * exceeding the depth, node, length or size limits is a parse error.
 */
#include "Source/mvkxmlreader.h"
#include "setup_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using setup_test::Narrow;

// The length is passed explicitly, so the text is parsed without relying on a terminator.
int ParseText(CMvkXMLReader& reader, const std::string& text)
{
    return reader.Parse(text.data(), text.size());
}

// Follows the first-child and next-sibling links, so the names come out in stored order, not
// source order.
std::vector<std::string> ChildNames(const CMvkXMLNode* node)
{
    std::vector<std::string> names;
    for (const CMvkXMLNode* c = node->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        names.push_back(Narrow(c->GetName()));
    }
    return names;
}

TEST(MvkXMLReader, ChildrenAreLinkedAfterTheFirst)
{
    CMvkXMLReader reader;
    ASSERT_EQ(ParseText(reader, "<r><a/><b/><c/><d/></r>"), 0);
    CMvkXMLNode* root = reader.FindChild(nullptr, WIDE("r"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Narrow(reader.GetNodeName(reader.GetRoot())), "#DOCROOT");
    // The first child stays first and each later child is linked right after it, so the source
    // order a, b, c, d is stored as a, d, c, b.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "d", "c", "b"}));
    for (LPCWSTR name : {WIDE("a"), WIDE("b"), WIDE("c"), WIDE("d")}) {
        EXPECT_NE(reader.FindChild(root, name), nullptr);
    }
    EXPECT_EQ(reader.FindChild(root, WIDE("A")), nullptr); // names keep their case
    CMvkXMLNode* a = reader.FindChildNamed(root, WIDE("a"));
    // The search runs forward from a in stored order: past d and c to b.
    EXPECT_EQ(reader.FindNextSiblingNamed(a, WIDE("b")), reader.FindChild(root, WIDE("b")));
}

TEST(MvkXMLReader, AttributeFilterFollowsTheTreeOrder)
{
    CMvkXMLReader reader;
    // With the children stored as first, third, second, the first en match in stored order is
    // "first".
    ASSERT_EQ(ParseText(reader, "<n><x lang='en'>first</x><x lang='EN'>second</x><x lang='de'>third</x></n>"), 0);
    CMvkXMLNode* n = reader.FindChild(nullptr, WIDE("n"));
    // The first child stays first: "first" wins for en.
    EXPECT_EQ(Narrow(reader.GetNodeValue(reader.FindChild(n, WIDE("x"), WIDE("lang"), WIDE("en"))->GetFirstChild())),
              "first");
    CMvkXMLReader later;
    ASSERT_EQ(ParseText(later, "<n><y/><x lang='en'>first</x><x lang='en'>second</x></n>"), 0);
    n = later.FindChild(nullptr, WIDE("n"));
    // Not the first child: the later one comes first in the tree.
    EXPECT_EQ(Narrow(later.GetNodeValue(later.FindChild(n, WIDE("x"), WIDE("lang"), WIDE("EN"))->GetFirstChild())),
              "second");
    // y has no lang attribute, so the filter rejects it even though the name matches.
    EXPECT_EQ(later.FindChild(n, WIDE("y"), WIDE("lang"), WIDE("en")), nullptr); // no such attribute
    EXPECT_EQ(Narrow(reader.GetAttribute(reader.FindChild(n, WIDE("x")), WIDE("lang"))), "en");
}

TEST(MvkXMLReader, TextRules)
{
    CMvkXMLReader reader;
    ASSERT_EQ(ParseText(reader,
                        "<r>\n"
                        "  <same>kept text</same>\n"
                        "  <own>\n    dropped\n  </own>\n"
                        "  <split>line one\n  and more</split>\n"
                        "  <joined>one\ntwo</joined>\n"
                        "  <entity>a&amp;b</entity>\n"
                        "  <desc><![CDATA[\n  Line 1\n    Line 2\n]]></desc>\n"
                        "  <mixed><child/>orphan text</mixed>\n"
                        "</r>"),
              0);
    CMvkXMLNode* r = reader.FindChild(nullptr, WIDE("r"));
    auto text = [&](LPCWSTR name) -> std::string {
        CMvkXMLNode* e = reader.FindChild(r, name);
        if (e == nullptr || e->GetFirstChild() == nullptr || e->GetFirstChild()->GetType() != CMvkXMLNode::kText) {
            return "<none>";
        }
        return Narrow(e->GetFirstChild()->GetValue());
    };
    // Text on the element's own line is kept. Text that starts on a new line is dropped, and so is
    // a continuation indented after a break ("split"), while an unindented one is joined
    // ("joined").
    EXPECT_EQ(text(WIDE("same")), "kept text");
    EXPECT_EQ(text(WIDE("own")), "<none>");
    EXPECT_EQ(text(WIDE("split")), "line one");
    EXPECT_EQ(text(WIDE("joined")), "onetwo");
    EXPECT_EQ(text(WIDE("entity")), "a&b");
    CMvkXMLNode* cdata = reader.FindChildNamed(reader.FindChild(r, WIDE("desc")), WIDE("#CDATA"));
    ASSERT_NE(cdata, nullptr);
    // CDATA becomes a #CDATA child whose value keeps every line break and indent.
    EXPECT_EQ(Narrow(cdata->GetValue()), "\n  Line 1\n    Line 2\n");
    // Mixed content: the text after a child element is not in the tree.
    EXPECT_EQ(ChildNames(reader.FindChild(r, WIDE("mixed"))), (std::vector<std::string>{"child"}));
    // Whitespace between elements makes no node.
    for (const CMvkXMLNode* c = r->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        EXPECT_EQ(c->GetType(), CMvkXMLNode::kElement);
    }
}

TEST(MvkXMLReader, Utf16DocumentsAreRead)
{
    // Builds UTF-16LE bytes by hand, low byte first, starting with the byte-order mark.
    const std::u16string text = u"\xFEFF<r><v>\u00e9t\u00e9</v></r>";
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    CMvkXMLReader reader;
    ASSERT_EQ(reader.Parse(bytes.data(), bytes.size()), 0);
    CMvkXMLNode* v = reader.FindChild(reader.FindChild(nullptr, WIDE("r")), WIDE("v"));
    EXPECT_EQ(Narrow(v->GetFirstChild()->GetValue()), "\u00e9t\u00e9");
}

class MvkXMLReaderFiles : public setup_test::WorkFolder {};

TEST_F(MvkXMLReaderFiles, LoadCodes)
{
    CMvkXMLReader reader;
    // A missing file gives kCannotOpen and leaves no tree to search.
    EXPECT_EQ(reader.Load(WIDE("missing.xml")), CMvkXMLReader::kCannotOpen);
    EXPECT_EQ(reader.FindChild(nullptr, WIDE("r")), nullptr);
    WriteFile("bad.xml", "<r><a></r>");
    EXPECT_EQ(reader.Load(WIDE("bad.xml")), CMvkXMLReader::kParseError);
    EXPECT_FALSE(reader.IsLoaded());
    EXPECT_EQ(reader.GetRoot()->GetFirstChild(), nullptr);
    WriteFile("empty.xml", "");
    // An empty file that opens is a parse error, not kCannotOpen.
    EXPECT_EQ(reader.Load(WIDE("empty.xml")), CMvkXMLReader::kParseError);
    WriteFile("good.xml", "<?xml version='1.0'?>\n<r><a/></r>\n");
    EXPECT_EQ(reader.Load(WIDE("good.xml")), CMvkXMLReader::kLoaded);
    EXPECT_NE(reader.FindChild(reader.FindChild(nullptr, WIDE("r")), WIDE("a")), nullptr);
    // A failed load drops the earlier document.
    EXPECT_EQ(reader.Load(WIDE("bad.xml")), CMvkXMLReader::kParseError);
    EXPECT_EQ(reader.FindChild(nullptr, WIDE("r")), nullptr);
}

std::string Repeat(const std::string& piece, size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

std::string Nested(size_t depth)
{
    return Repeat("<d>", depth) + Repeat("</d>", depth);
}

TEST(MvkXMLReader, LongAndDeepDocumentsAreFreedWithoutRecursion)
{
    // There are 20000 siblings plus 255 nested d's under r, which makes 256 levels, the most
    // allowed. Reset must free both shapes.
    const std::string text = "<r>" + Repeat("<e/>", 20000) + Nested(255) + "</r>";
    CMvkXMLReader reader;
    EXPECT_EQ(ParseText(reader, text), 0);
    reader.Reset();
    EXPECT_EQ(reader.FindChild(nullptr, WIDE("r")), nullptr);
}

TEST(MvkXMLReader, DocumentsBeyondTheInstallersLimitsAreParseErrors)
{
    const std::string longText(64 * 1024, 'x');
    struct Case {
        const char* what;
        std::string text;
        int result;
    };
    // The limits as traced here are 256 levels, 100000 nodes counting r but not #DOCROOT (r plus
    // 99999 e is allowed), and 65536 characters of text. The &amp; case reaches 65537 through a
    // second chunk. 50000 e's, each with one attribute, plus r make 100001 nodes. The size limit
    // is 8 MiB: "<r/>" plus 8 MiB minus 3 spaces is one byte over.
    const Case cases[] = {
        {"256 levels", Nested(256), CMvkXMLReader::kLoaded},
        {"257 levels", Nested(257), CMvkXMLReader::kParseError},
        {"100,000 nodes", "<r>" + Repeat("<e/>", 99999) + "</r>", CMvkXMLReader::kLoaded},
        {"100,001 nodes", "<r>" + Repeat("<e/>", 100000) + "</r>", CMvkXMLReader::kParseError},
        {"attributes count as nodes", "<r>" + Repeat("<e a='1'/>", 50000) + "</r>", CMvkXMLReader::kParseError},
        {"text of 64 KiB", "<r>" + longText + "</r>", CMvkXMLReader::kLoaded},
        {"longer text", "<r>" + longText + "y</r>", CMvkXMLReader::kParseError},
        {"longer text in chunks", "<r>" + longText + "&amp;</r>", CMvkXMLReader::kParseError},
        {"longer CDATA", "<r><![CDATA[" + longText + "\ny]]></r>", CMvkXMLReader::kParseError},
        {"longer attribute", "<r a='" + longText + "y'/>", CMvkXMLReader::kParseError},
        {"longer name", "<r" + longText + "/>", CMvkXMLReader::kParseError},
        {"8 MiB and one byte", "<r/>" + std::string(8 * 1024 * 1024 - 3, ' '), CMvkXMLReader::kParseError},
    };
    for (const auto& c : cases) {
        CMvkXMLReader reader;
        EXPECT_EQ(ParseText(reader, c.text), c.result) << c.what;
        // IsLoaded is true only when Parse returned kLoaded, and every failure leaves the root
        // without children.
        EXPECT_EQ(reader.IsLoaded(), c.result == CMvkXMLReader::kLoaded) << c.what;
        if (c.result != CMvkXMLReader::kLoaded) {
            EXPECT_EQ(reader.GetRoot()->GetFirstChild(), nullptr) << c.what;
        }
    }
}

TEST_F(MvkXMLReaderFiles, AFileOverTheSizeLimitIsRefusedBeforeItIsRead)
{
    WriteFile("big.xml", "<r/>" + std::string(8 * 1024 * 1024 - 3, ' '));
    CMvkXMLReader reader;
    // At 8 MiB plus one byte, the file is refused by Load with kParseError, the same code as the
    // in-memory case.
    EXPECT_EQ(reader.Load(WIDE("big.xml")), CMvkXMLReader::kParseError);
    WriteFile("fits.xml", "<r/>" + std::string(8 * 1024 * 1024 - 4, ' '));
    // Exactly 8 MiB: 4 bytes of "<r/>" plus 8 MiB minus 4 spaces still loads.
    EXPECT_EQ(reader.Load(WIDE("fits.xml")), CMvkXMLReader::kLoaded);
}

} // namespace
