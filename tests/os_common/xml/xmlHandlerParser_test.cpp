/*
 * Tests XmlHandlerParser and the XmlHandlerBase document built on it. ParseText and ParseFile fill
 * a caller's root element, replacing its name, value and children. On any failure they throw
 * FailedParseException and leave the root empty; the detail gives the expat error code, line,
 * column and a context quoted by ErrorContext. The parser also refuses documents past its limits
 * on depth, node count, text, attribute length and size. XmlHandlerBase wraps the parser in Parse,
 * ReadFile and Read over its own root, and lookups and copies go through that root.
 */
#include "os_common/xml/xmlHandlerParser.h"

#include "os_common/file/fileHandler.h"
#include "os_common/xml/xmlHandlerBase.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using Xml::XmlHandlerElement;
using Xml::XmlHandlerParser;

namespace {


// Parses text into a fresh element; returns the failure detail ("" on success).
std::string ParseDetail(const std::string& text, XmlHandlerElement& root)
{
    XmlHandlerParser parser;
    try {
        // Every failure is checked for the same fixed message, so callers can tell parse failures
        // apart only by the detail.
        parser.ParseText(text, &root);
    } catch (const XmlHandlerParser::FailedParseException& failure) {
        EXPECT_EQ(failure.GetMessage(), "Failed to parse XML data");
        return failure.GetDetail();
    }
    return std::string();
}

TEST(XmlHandlerParser, TextBeforeTheFirstChildIsDroppedAndLeafTextIsKept)
{
    XmlHandlerElement root("old");
    // Text around the child element is dropped, so an element with a child ends with an empty
    // value here.
    ASSERT_EQ(ParseDetail("<a> x <b/> y </a>", root), "");
    EXPECT_EQ(root.GetName(), "a");
    EXPECT_EQ(root.GetValue(), "");
    ASSERT_EQ(root.GetChildElements().size(), 1u);
    EXPECT_EQ(root.GetChildElements()[0]->GetName(), "b");

    ASSERT_EQ(ParseDetail("<v> 1.0 </v>", root), "");
    EXPECT_EQ(root.GetName(), "v");
    // A leaf keeps its text exactly, spaces included.
    EXPECT_EQ(root.GetValue(), " 1.0 ");
    EXPECT_TRUE(root.GetChildElements().empty());
}

TEST(XmlHandlerParser, KeepsAttributesTextEntitiesAndCdata)
{
    XmlHandlerElement root("r");
    // The declaration, comment and processing instruction add no nodes. Entities, CDATA and
    // character references are decoded into the value.
    ASSERT_EQ(ParseDetail("<?xml version=\"1.0\"?>\n<!-- c --><r><e k=\"a&amp;b\" z=''>t&lt;1<![CDATA[<x>]]>&#65;</e>"
                          "<?pi x?><f a=\"1\" a2=\"2\"/></r>",
                          root),
              "");
    EXPECT_EQ(root.GetAttributeValue("e/k"), "a&b");
    EXPECT_TRUE(root.HasAttribute("e/z"));
    EXPECT_EQ(root.GetElementValue("e"), "t<1<x>A");
    EXPECT_EQ(root.GetElement("f")->GetAttributes().size(), 2u);
}

TEST(XmlHandlerParser, NarrowsCharactersToTheirLowByte)
{
    XmlHandlerElement root("r");
    // Each decoded character keeps only its low byte: the UTF-8 pair C3 A9 becomes byte E9, and
    // the reference to 0x141 becomes 0x41, 'A'.
    ASSERT_EQ(ParseDetail("<r a=\"\xC3\xA9\">&#x141;&#xE9;</r>", root), "");
    EXPECT_EQ(root.GetAttributeValue("a"), "\xE9");
    EXPECT_EQ(root.GetValue(), "A\xE9");
}

TEST(XmlHandlerParser, ReportsSyntaxErrorsWithLineColumnAndContext)
{
    XmlHandlerElement root("r");
    root.CreateElement("stale");
    // The stale child must be gone afterwards, because a failed parse leaves the root empty.
    const std::string detail = ParseDetail("<a>\n  <b>\n  </c>\n</a>\n", root);
    EXPECT_EQ(detail, "Error Code: 7(mismatched tag) at line 3, at column 4\n"
                      "  <b>\n"
                      "  </c>\n"
                      "   ^\n"
                      "</a>\n");
    EXPECT_TRUE(root.IsEmpty());
}

TEST(XmlHandlerParser, ATruncatedDocumentLeavesTheRootEmpty)
{
    XmlHandlerElement root("r");
    const std::string detail = ParseDetail("<a><b>text</b>", root);
    // Either expat code is accepted for a document that ends in the middle of an element.
    EXPECT_EQ(detail.rfind("Error Code: 5(unclosed token)", 0) == 0 ||
                  detail.rfind("Error Code: 3(no element found)", 0) == 0,
              true)
        << detail;
    EXPECT_TRUE(root.GetChildElements().empty());
    EXPECT_EQ(root.GetValue(), "");
}

TEST(XmlHandlerParser, ErrorContextFollowsTheCaretRules)
{
    struct Case {
        std::string text;
        unsigned long line;
        unsigned long column;
        std::string context;
    };
    const Case cases[] = {
        {"abc\ndef", 1, 0, ""},
        {"abc\ndef", 0, 2, ""},
        {"abc\ndef", 3, 1, ""},
        {"abc\ndef", 2, 5, ""},
        {"abc\ndef", 2, 3, "abc\ndef\n  ^\n"},
        {"abc\ndef\nghi", 2, 1, "abc\ndef\n^\nghi\n"},
        {"\ndef\n\n", 2, 2, "def\n ^\n"},
        {"a\n\nb", 2, 3, "a\n\n  ^\nb\n"},
        {"x\r\ny", 1, 1, "x\r\n^\ny\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlHandlerParser::ErrorContext(c.text, c.line, c.column), c.context)
            << c.text << " " << c.line << ":" << c.column;
    }
}

TEST(XmlHandlerParser, ErrorContextQuotesLongLinesAroundTheColumn)
{
    // Lines of 1,000 digits (0123456789 repeated); the column lies at 501.
    std::string digits;
    for (int i = 0; i < 100; ++i) {
        digits += "0123456789";
    }
    const std::string text = digits + "\n" + digits + "\nshort\n" + digits;
    const std::string window = digits.substr(420, 160);
    // Column 501 is index 500, so the window runs from 420 to 580, 80 bytes on each side. The
    // caret is indented 5 for '[...]' plus 80.
    EXPECT_EQ(XmlHandlerParser::ErrorContext(text, 2, 501),
              "[...]" + window + "[...]\n" + "[...]" + window + "[...]\n" + std::string(85, ' ') + "^\n" +
                  "\n"); // the next line ends before the window
    // Near the start nothing is cut in front; a short line is quoted whole.
    EXPECT_EQ(XmlHandlerParser::ErrorContext(text, 2, 3),
              digits.substr(0, 82) + "[...]\n" + digits.substr(0, 82) + "[...]\n  ^\nshort\n");
    // Column 1000 is index 999, so the window starts at 919 and runs to the line's end, with the
    // caret again at 5 + 80. 'short' ends before 919, so the line before is quoted as empty.
    EXPECT_EQ(XmlHandlerParser::ErrorContext(text, 4, 1000),
              "\n[...]" + digits.substr(919) + "\n" + std::string(85, ' ') + "^\n");

    // A 4 MB line gives a short failure detail.
    const std::string huge = "<r a='" + std::string(4u * 1024u * 1024u, 'x') + "' <";
    XmlHandlerElement root("r");
    XmlHandlerParser parser;
    try {
        parser.ParseText(huge, &root);
        FAIL() << "parsed";
    } catch (const XmlHandlerParser::FailedParseException& failure) {
        // The detail stays short because ErrorContext cuts each quoted line down to its window.
        EXPECT_LT(failure.GetDetail().size(), 600u);
        EXPECT_NE(failure.GetDetail().find("[...]"), std::string::npos);
    }
}

TEST(XmlHandlerParser, RefusesDocumentsBeyondItsLimits)
{
    struct Case {
        std::string name;
        std::string text;
        std::string detailStart;
    };
    std::string deep;
    // kMaxDepth + 1 nested elements, one level past the limit.
    for (size_t i = 0; i <= XmlHandlerParser::kMaxDepth; ++i) {
        deep += "<d>";
    }
    for (size_t i = 0; i <= XmlHandlerParser::kMaxDepth; ++i) {
        deep += "</d>";
    }
    std::string many = "<r>";
    // kMaxNodes children plus the root r make one node more than the limit.
    for (size_t i = 0; i < XmlHandlerParser::kMaxNodes; ++i) {
        many += "<e/>";
    }
    many += "</r>";
    // A million elements from a few hundred bytes (each entity holds ten of
    // the one before): expat stops the expansion before the node limit.
    std::string entityNodes = "<!DOCTYPE r [<!ENTITY e0 \"<e/><e/><e/><e/><e/><e/><e/><e/><e/><e/>\">";
    // Each level holds ten references to the one before, so e1 is 100 elements and e5 is
    // 1,000,000.
    for (int level = 1; level <= 5; ++level) {
        const std::string previous = "&e" + std::to_string(level - 1) + ";";
        std::string ten;
        for (int i = 0; i < 10; ++i) {
            ten += previous;
        }
        entityNodes += "<!ENTITY e" + std::to_string(level) + " \"" + ten + "\">";
    }
    entityNodes += "]><r>&e5;</r>";
    // One byte over kMaxTextBytes.
    const std::string longText(XmlHandlerParser::kMaxTextBytes + 1, 'x');
    const Case cases[] = {
        {"depth", deep, "Elements nested deeper than 256 levels at line 1, at column"},
        {"nodes", many, "More than 400000 elements and attributes at line 1"},
        {"nodes from entities", entityNodes, "Error Code: 43(limit on input amplification factor"},
        {"text", "<r>" + longText + "</r>", "Text of element <r> longer than 65536 bytes"},
        {"entity text", "<r>" + std::string(60000, 'x') +
                            [] {
                                // With the 60000 plain bytes this decodes to 70000 bytes of text,
                                // over the 65536 limit.
                                std::string refs;
                                for (int i = 0; i < 10000; ++i) {
                                    refs += "&amp;";
                                }
                                return refs;
                            }() + "</r>",
         "Text of element <r> longer than"},
        {"attribute", "<r a=\"" + longText + "\"/>", "Attribute of element <r> longer than 65536 bytes"},
        {"size", "<r>" + std::string(XmlHandlerParser::kMaxDocumentBytes, ' ') + "</r>",
         "Document of 8388615 bytes exceeds the limit of 8388608 bytes"},
    };
    for (const Case& c : cases) {
        XmlHandlerElement root("r");
        const std::string detail = ParseDetail(c.text, root);
        EXPECT_EQ(detail.rfind(c.detailStart, 0), 0u) << c.name << ": " << detail.substr(0, 200);
        // Whichever limit is hit, the root is left empty.
        EXPECT_TRUE(root.IsEmpty()) << c.name;
    }
}

TEST(XmlHandlerParser, ParseFileKeepsThePositionAndRefusesBadFiles)
{
    vela_test::ScopedSandbox sandbox;
    const std::string path = "C:\\position.xml";
    sandbox.WriteFile("position.xml", "<a><b>1</b></a>");
    FileManager::FileHandler file(path.c_str(), 1);
    ASSERT_TRUE(file.Open(nullptr, -1));
    // ParseFile parsed the whole document although the position was 4, so it reads from the start
    // and then puts the position back.
    ASSERT_EQ(file.Seek(4, 1), 0);

    XmlHandlerElement root("r");
    XmlHandlerParser parser;
    parser.ParseFile(&file, &root);
    EXPECT_EQ(root.GetElementValue("b"), "1");
    EXPECT_EQ(file.Tell(), 4);
    file.Close();

    sandbox.WriteFile("position.xml", "<a><b>1</a>");
    ASSERT_TRUE(file.Open(nullptr, -1));
    file.Seek(2, 1);
    EXPECT_THROW(parser.ParseFile(&file, &root), XmlHandlerParser::FailedParseException);
    // The position is restored after a failed parse too.
    EXPECT_EQ(file.Tell(), 2);
    file.Close();

    try {
        parser.ParseFile(nullptr, &root);
        FAIL();
    } catch (const XmlHandlerParser::FailedParseException& failure) {
        // A null handler is refused, with path=0 in the detail.
        EXPECT_EQ(failure.GetDetail(), "Invalid/Closed file handler path=0");
    }
    try {
        // file was closed above, so it is refused with its path quoted.
        parser.ParseFile(&file, &root);
        FAIL();
    } catch (const XmlHandlerParser::FailedParseException& failure) {
        EXPECT_EQ(failure.GetDetail(), "Invalid/Closed file handler path=" + path);
    }
}

class Document : public Xml::XmlHandlerBase {
public:
    const XmlHandlerElement& Root() const { return root; }
};

TEST(XmlHandlerBase, ParseReplacesTheWholeTree)
{
    Document document;
    document.Parse("<component><x>1</x></component>");
    // The second Parse replaces the tree, so x from the first document is gone.
    document.Parse("<task><y a=\"2\"/></task>");
    EXPECT_EQ(document.Root().GetName(), "task");
    EXPECT_TRUE(document.GetElement("x")->IsNull());
    EXPECT_FALSE(document.Root().HasElement("x"));
    EXPECT_EQ(document.GetElement("y")->GetAttributeValue("a"), "2");
    EXPECT_EQ(document.GetElement("missing"), XmlHandlerElement::GetNullElement());
    EXPECT_EQ(document.ToString(), "<task>\n\t<y a=\"2\" />\n</task>\n");
    EXPECT_EQ(document.GetAttributeAs<int>("y/a"), 2);
    // A null text fails as a parse error, not as an invalid file.
    EXPECT_THROW(document.Parse(nullptr), XmlHandlerParser::FailedParseException);
}

TEST(XmlHandlerBase, GetElementCopyOutlivesTheDocument)
{
    XmlHandlerElement copy("none");
    {
        Document document;
        document.Parse("<r><a k=\"v\"><b>t</b></a></r>");
        // GetElementCopy returns a deep copy, so the values survive the document going out of
        // scope.
        copy = document.GetElementCopy("a");
    }
    EXPECT_EQ(copy.GetAttributeValue("k"), "v");
    EXPECT_EQ(copy.GetElementValue("b"), "t");
}

TEST(XmlHandlerBase, ReadFileOfAMissingPathFails)
{
    vela_test::ScopedSandbox sandbox;
    Document document;
    try {
        document.ReadFile("C:\\does-not-exist.xml");
        FAIL();
    } catch (const Xml::XmlHandlerBase::InvalidXmlFileException& failure) {
        EXPECT_EQ(failure.GetMessage(), "Path to XML file is invalid or file could not be read");
        EXPECT_EQ(failure.GetDetail(), "Failed to open XML file");
    }
    // Null paths fail at the file stage in both ReadFile and Read.
    EXPECT_THROW(document.ReadFile(nullptr), Xml::XmlHandlerBase::InvalidXmlFileException);
    EXPECT_THROW(document.Read(nullptr), Xml::XmlHandlerBase::InvalidXmlFileException);
}

TEST(XmlHandlerBase, ReadFileReportsAParseFailureExactly)
{
    vela_test::ScopedSandbox sandbox;
    sandbox.WriteFile("broken.xml", "<a>\n<b></a>\n");
    Document document;
    try {
        document.ReadFile("C:\\broken.xml");
        FAIL();
    } catch (const XmlHandlerParser::FailedParseException& failure) {
        EXPECT_EQ(failure.GetMessage(), "Failed to parse XML data");
        // A file read reports the same detail format as ParseText, with line and column taken from
        // the file's text.
        EXPECT_EQ(failure.GetDetail(), "Error Code: 7(mismatched tag) at line 2, at column 5\n<a>\n<b></a>\n    ^\n");
    }
}

} // namespace
