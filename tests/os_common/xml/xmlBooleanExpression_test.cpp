#include "os_common/xml/xmlBooleanExpression.h"

#include "os_common/xml/xmlHandlerBase.h"

#include <gtest/gtest.h>

#include <string>

using Xml::XmlBooleanExpression;

namespace {

class Document : public Xml::XmlHandlerBase {
public:
    // Parse fills the inherited root member; Root returns its address, so the pointer is valid
    // only while this Document lives.
    explicit Document(const std::string& text) { Parse(text.c_str()); }
    const Xml::XmlHandlerElement* Root() const { return &root; }
};

// Malformed marks a case that must throw instead of returning a value.
enum Outcome { False, True, Malformed };

struct Case {
    const char* expression;
    Outcome outcome;
    // Compared as a prefix only, because some details go on to quote the whole element.
    const char* detail; // start of the failure detail, for Malformed
};

void RunCases(const Case* begin, const Case* end)
{
    for (const Case* c = begin; c != end; ++c) {
        // Each row parses its own document and builds a new expression, so nothing carries between
        // rows.
        Document document(c->expression);
        XmlBooleanExpression expression(document.Root());
        try {
            const bool result = expression.Evaluate();
            EXPECT_NE(c->outcome, Malformed) << c->expression;
            EXPECT_EQ(result, c->outcome == True) << c->expression;
        } catch (const XmlBooleanExpression::MalformedExpressionException& failure) {
            EXPECT_EQ(c->outcome, Malformed) << c->expression << ": " << failure.GetDetail();
            EXPECT_EQ(failure.GetMessage(), "malformed XML expression tag detected");
            // rfind(prefix, 0) == 0 checks that the detail starts with the expected text; an empty
            // prefix matches any detail.
            EXPECT_EQ(failure.GetDetail().rfind(c->detail, 0), 0u) << c->expression << ": " << failure.GetDetail();
        }
    }
}

TEST(XmlBooleanExpression, EvaluatesTheTable)
{
    static const Case cases[] = {
        // Compare operators: eq/ne on text, the others on numbers.
        {"<expr operator='eq' lhs='abc' rhs='abc'/>", True, ""},
        {"<expr operator='eq' lhs='abc' rhs='ABC'/>", False, ""},
        {"<expr operator='ne' lhs='abc' rhs='ABC'/>", True, ""},
        {"<expr operator='eq' lhs='10' rhs='10.0'/>", False, ""},
        {"<expr operator='lt' lhs='9' rhs='10'/>", True, ""},
        {"<expr operator='le' lhs='10' rhs='10.0'/>", True, ""},
        {"<expr operator='gt' lhs='x' rhs='-1'/>", True, ""},
        {"<expr operator='ge' lhs='12abc' rhs='12'/>", True, ""},
        {"<expr operator='gt' lhs='1e3' rhs='999'/>", True, ""},
        {"<expr operator='lt' lhs='' rhs='0'/>", False, ""},
        {"<eq operator='lt' lhs='1' rhs='2'/>", True, ""},
        {"<eq operator='gt' lhs='1' rhs='2'/>", False, ""},
        // Logical operators.
        {"<expr operator='AND'><eq operator='eq' lhs='a' rhs='a'/><eq operator='eq' lhs='b' rhs='b'/></expr>", True,
         ""},
        {"<expr operator='AND'><eq operator='eq' lhs='a' rhs='a'/><eq operator='eq' lhs='b' rhs='c'/></expr>", False,
         ""},
        {"<OR operator='OR'><eq operator='eq' lhs='a' rhs='x'/><eq operator='eq' lhs='b' rhs='b'/></OR>", True, ""},
        {"<expr operator='OR'><eq operator='eq' lhs='a' rhs='x'/><eq operator='eq' lhs='b' rhs='y'/></expr>", False,
         ""},
        {"<expr operator='NOT'><eq operator='eq' lhs='a' rhs='a'/></expr>", False, ""},
        {"<NOT operator='NOT'><expr operator='NOT'><eq operator='ne' lhs='a' rhs='a'/></expr></NOT>", False, ""},
        // Malformed expressions.
        {"<expr operator='AND'><eq operator='eq' lhs='a' rhs='a'/></expr>", Malformed,
         "Unexpected/missing expression operand at <expr operator=\"AND\">\n"
         "\t<eq operator=\"eq\" lhs=\"a\" rhs=\"a\" />\n</expr>\n"},
        {"<expr operator='OR'><eq operator='eq' lhs='a' rhs='a'/><and/></expr>", Malformed,
         "Unexpected node <and> in expression"},
        {"<expr operator='AND'><eq operator='eq' lhs='a' rhs='b'/><bad/></expr>", Malformed,
         "Unexpected node <bad> in expression"},
        {"<expr operator='NOT'><eq operator='eq' lhs='a' rhs='a'/><eq operator='eq' lhs='a' rhs='a'/></expr>",
         Malformed, "Unexpected/missing expression operand at "},
        {"<expr operator='foo' lhs='a' rhs='a'/>", Malformed, "Unexpected operator < foo > in tag <expr> in expression"},
        {"<expr lhs='a' rhs='a'/>", Malformed, "Unexpected operator <  > in tag <expr> in expression"},
        {"<and operator='AND'/>", Malformed, "Unexpected node <and> in expression"},
        {"<AND><eq operator='eq' lhs='a' rhs='a'/><eq operator='eq' lhs='a' rhs='a'/></AND>", Malformed,
         "Unexpected/missing expression operator at <AND>"},
        {"<eq operator='AND' lhs='a' rhs='a'/>", Malformed, "Unexpected/missing expression operand at "},
        {"<eq operator='foo' lhs='a' rhs='a'/>", Malformed, "Unexpected/missing expression operator at "},
        {"<expr operator='eq' lhs='a'/>", Malformed, "Unexpected/missing expression operand at "},
    };
    RunCases(std::begin(cases), std::end(cases));
}

// Counts evaluations, to see that AND and OR evaluate every child.
class CountingExpression : public XmlBooleanExpression {
public:
    using XmlBooleanExpression::XmlBooleanExpression;
    // Counts every operand lookup, lhs and rhs alike, and maps '$x' to '42' so an operand is
    // resolved before the compare sees it.
    std::string GetSymbolValue(const std::string& operand) override
    {
        ++resolved;
        return operand == "$x" ? "42" : operand;
    }
    // Never reset, so it adds up across Evaluate calls.
    int resolved = 0;
};

TEST(XmlBooleanExpression, EvaluatesEveryChildAndResolvesOperands)
{
    Document document("<expr operator='OR'><eq operator='eq' lhs='$x' rhs='42'/>"
                      "<eq operator='eq' lhs='a' rhs='b'/><eq operator='eq' lhs='c' rhs='c'/></expr>");
    CountingExpression expression(document.Root());
    EXPECT_TRUE(expression.Evaluate());
    // Three compares with two operands each make 6 lookups, so OR keeps going after its first
    // child is already true.
    EXPECT_EQ(expression.resolved, 6);
    EXPECT_TRUE(expression.Evaluate());
    // A second Evaluate repeats every lookup, 12 in total, so no result is kept between calls.
    EXPECT_EQ(expression.resolved, 12);
}

// Registers keywords of its own, like a device matcher would.
class ExtendedExpression : public XmlBooleanExpression {
public:
    explicit ExtendedExpression(const Xml::XmlHandlerElement* root) : XmlBooleanExpression(root)
    {
        // Registration runs in the constructor, before any Evaluate. 'like-expr' gets both an
        // operator and a function, and 'AND' is pointed at Always.
        RegisterOperator("always", this, &ExtendedExpression::Always);
        RegisterOperator("like-expr", this, &ExtendedExpression::EvaluateExpr);
        RegisterFunction("like-expr", this, &ExtendedExpression::Invert);
        RegisterOperator("AND", this, &ExtendedExpression::Always);
    }
    bool Always(const Xml::XmlHandlerElement*) { return true; }
    // A registered function receives the node and the result of that node's operator, and its
    // return value becomes the node's result.
    bool Invert(const Xml::XmlHandlerElement*, bool value) { return !value; }
};

TEST(XmlBooleanExpression, DerivedKeywordsAndFunctions)
{
    // <like-expr operator='eq' lhs='a' rhs='a'/>: EvaluateExpr gives eq, which is true, then
    // Invert makes it false. In the NOT row, eq on a and b is false, Invert makes it true, and NOT
    // makes it false. An operator of like-expr makes EvaluateExpr read that same operator again,
    // which is refused.
    static const Case cases[] = {
        {"<always/>", True, ""},
        {"<expr operator='always'/>", True, ""},
        {"<expr operator='AND'/>", True, ""}, // re-registered keyword replaces the built-in one
        {"<like-expr operator='eq' lhs='a' rhs='a'/>", False, ""},
        {"<expr operator='NOT'><like-expr operator='eq' lhs='a' rhs='b'/></expr>", False, ""},
        // The function of an operator named in an "expr" applies too.
        {"<expr operator='like-expr'/>", Malformed, "Operator < like-expr > in tag <expr> refers back to its own tag"},
        {"<like-expr operator='like-expr'/>", Malformed,
         "Operator < like-expr > in tag <like-expr> refers back to its own tag"},
    };
    for (const Case& c : cases) {
        Document document(c.expression);
        ExtendedExpression expression(document.Root());
        try {
            EXPECT_EQ(expression.Evaluate(), c.outcome == True) << c.expression;
            EXPECT_NE(c.outcome, Malformed) << c.expression;
        } catch (const XmlBooleanExpression::MalformedExpressionException& failure) {
            EXPECT_EQ(c.outcome, Malformed) << c.expression;
            EXPECT_EQ(failure.GetDetail().rfind(c.detail, 0), 0u) << failure.GetDetail();
        }
    }
}

TEST(XmlBooleanExpression, ToDoubleReadsLikeAStream)
{
    struct Number {
        const char* text;
        double value;
    };
    const Number numbers[] = {{"12abc", 12}, {"abc", 0}, {"", 0}, {"1e3", 1000}, {"  -2.5", -2.5}, {"0x10", 0}};
    for (const Number& n : numbers) {
        EXPECT_EQ(XmlBooleanExpression::ToDouble(n.text), n.value) << n.text;
    }
}

} // namespace
