/*
 * Evaluates a boolean expression held as an element tree. Evaluate looks up an element's name in
 * the operator table, or, for an "expr" element, the table entry named by its operator attribute.
 * AND, OR and NOT recurse into child elements; the comparisons read the lhs and rhs attributes,
 * resolve them through GetSymbolValue and compare the results. Each result then passes through
 * ApplyFunction, where a registered function may replace it. exprInProgress tracks the "expr"
 * elements being evaluated, so a handler that reaches the same element again raises instead of
 * recursing without end.
 */
#include "os_common/xml/xmlBooleanExpression.h"

#include <algorithm>
#include <sstream>

namespace Xml {

namespace {

const char kExpr[] = "expr";
const char kOperator[] = "operator";
const char kLhs[] = "lhs";
const char kRhs[] = "rhs";

// This lets every method treat a null element as the base's null element instead of testing for
// null.
const XmlHandlerElement* OrNull(const XmlHandlerElement* element)
{
    return element != nullptr ? element : XmlHandlerElement::GetNullElement();
}

} // namespace

XmlBooleanExpression::XmlBooleanExpression(const XmlHandlerElement* root) : root(root)
{
    // The handlers are bound to this object through member pointers, so a derived class's
    // overrides of EvaluateAnd and the others are the ones called.
    RegisterOperator("AND", this, &XmlBooleanExpression::EvaluateAnd);
    RegisterOperator("OR", this, &XmlBooleanExpression::EvaluateOr);
    RegisterOperator("NOT", this, &XmlBooleanExpression::EvaluateNot);
    RegisterOperator("eq", this, &XmlBooleanExpression::EvaluateEq);
    RegisterOperator("ne", this, &XmlBooleanExpression::EvaluateNe);
    RegisterOperator("lt", this, &XmlBooleanExpression::EvaluateLt);
    RegisterOperator("le", this, &XmlBooleanExpression::EvaluateLe);
    RegisterOperator("gt", this, &XmlBooleanExpression::EvaluateGt);
    RegisterOperator("ge", this, &XmlBooleanExpression::EvaluateGe);
}

XmlBooleanExpression::~XmlBooleanExpression() = default;

bool XmlBooleanExpression::Evaluate()
{
    return Evaluate(root);
}

std::string XmlBooleanExpression::GetSymbolValue(const std::string& operand)
{
    // The base treats every operand as a literal; XmlDeviceMatcher overrides this to resolve
    // prefixed symbols.
    return operand;
}

bool XmlBooleanExpression::Evaluate(const XmlHandlerElement* element)
{
    element = OrNull(element);
    const std::string name = element->GetName();
    bool result = false;
    // Element names are matched against the operator table first, so an element named "expr"
    // reaches EvaluateExpr only if no operator is registered under that name.
    auto found = operators.find(name);
    if (found != operators.end()) {
        result = found->second(element);
    } else if (name == kExpr) {
        result = EvaluateExpr(element);
    } else {
        VELA_THROW_DETAIL(MalformedExpressionException, "Unexpected node <" << name << "> in expression");
    }
    // Every result, including nested ones, passes through ApplyFunction on its way back up.
    return ApplyFunction(element, result);
}

bool XmlBooleanExpression::EvaluateExpr(const XmlHandlerElement* element)
{
    element = OrNull(element);
    const std::string op = element->GetAttributeValue(kOperator);
    auto found = operators.find(op);
    if (found == operators.end()) {
        VELA_THROW_DETAIL(MalformedExpressionException, "Unexpected operator < " << op << " > in tag <"
                                                                                  << element->GetName()
                                                                                  << "> in expression");
    }
    // For example, an operator handler that evaluates its own element again finds it already on
    // the stack and raises.
    if (std::find(exprInProgress.begin(), exprInProgress.end(), element) != exprInProgress.end()) {
        VELA_THROW_DETAIL(MalformedExpressionException, "Operator < " << op << " > in tag <" << element->GetName()
                                                                       << "> refers back to its own tag in expression");
    }
    exprInProgress.push_back(element);
    // Pop restores the stack whether the handler returns or throws, so a failed evaluation leaves
    // no stale element to block a later one.
    struct Pop {
        std::vector<const XmlHandlerElement*>& stack;
        ~Pop() { stack.pop_back(); }
    } pop{exprInProgress};
    return found->second(element);
}

bool XmlBooleanExpression::ApplyFunction(const XmlHandlerElement* element, bool value)
{
    element = OrNull(element);
    const std::string name = element->GetName();
    auto found = functions.find(name);
    if (found != functions.end()) {
        return found->second(element, value);
    }
    if (name == kExpr) {
        // For an expr element, a function may also be registered under its operator, such as
        // "AND"; a match on the element name above wins when both exist.
        found = functions.find(element->GetAttributeValue(kOperator));
        if (found != functions.end()) {
            return found->second(element, value);
        }
    }
    // With no function registered, the value is returned unchanged.
    return value;
}

void XmlBooleanExpression::Validate(const XmlHandlerElement* element) const
{
    // The shape is checked by the operator attribute. NOT needs exactly one child element, AND and
    // OR need at least two, and the six comparisons need both lhs and rhs attributes; any other
    // operator raises.
    const std::string op = element->GetAttributeValue(kOperator);
    const size_t children = element->GetChildElements().size();
    if (op == "NOT") {
        if (children != 1) {
            VELA_THROW_DETAIL(MalformedExpressionException,
                              "Unexpected/missing expression operand at " << element->ToString());
        }
        return;
    }
    if (op == "AND" || op == "OR") {
        if (children < 2) {
            VELA_THROW_DETAIL(MalformedExpressionException,
                              "Unexpected/missing expression operand at " << element->ToString());
        }
        return;
    }
    if (op != "eq" && op != "ne" && op != "lt" && op != "le" && op != "gt" && op != "ge") {
        VELA_THROW_DETAIL(MalformedExpressionException,
                          "Unexpected/missing expression operator at " << element->ToString());
    }
    if (!element->HasAttribute(kLhs) || !element->HasAttribute(kRhs)) {
        VELA_THROW_DETAIL(MalformedExpressionException,
                          "Unexpected/missing expression operand at " << element->ToString());
    }
}

bool XmlBooleanExpression::EvaluateAnd(const XmlHandlerElement* element)
{
    element = OrNull(element);
    Validate(element);
    bool result = true;
    // Every child is evaluated even after a false result, so a malformed later operand still
    // raises.
    for (const XmlHandlerElement* child : element->GetChildElements()) {
        const bool value = Evaluate(child);
        result = result && value;
    }
    return result;
}

bool XmlBooleanExpression::EvaluateOr(const XmlHandlerElement* element)
{
    element = OrNull(element);
    Validate(element);
    bool result = false;
    // As with AND, there is no early stop after a true child.
    for (const XmlHandlerElement* child : element->GetChildElements()) {
        const bool value = Evaluate(child);
        result = result || value;
    }
    return result;
}

bool XmlBooleanExpression::EvaluateNot(const XmlHandlerElement* element)
{
    element = OrNull(element);
    Validate(element);
    // Validate has just ensured exactly one child, so front() has an element.
    return !Evaluate(element->GetChildElements().front());
}

bool XmlBooleanExpression::Compare(const XmlHandlerElement* element)
{
    element = OrNull(element);
    Validate(element);
    const std::string op = element->GetAttributeValue(kOperator);
    const std::string lhs = GetSymbolValue(element->GetAttributeValue(kLhs));
    const std::string rhs = GetSymbolValue(element->GetAttributeValue(kRhs));
    // eq and ne compare text exactly, so "1.0" and "1" are unequal. The four orderings compare
    // numerically, so "9" lt "10" is true, though it would be false as text.
    if (op == "eq") {
        return lhs == rhs;
    }
    if (op == "ne") {
        return lhs != rhs;
    }
    const double left = ToDouble(lhs);
    const double right = ToDouble(rhs);
    if (op == "lt") {
        return left < right;
    }
    if (op == "le") {
        return left <= right;
    }
    if (op == "gt") {
        return left > right;
    }
    // After Validate, ge is the only operator left.
    return left >= right;
}

bool XmlBooleanExpression::EvaluateEq(const XmlHandlerElement* element)
{
    // All six comparison handlers share Compare, which picks the test from the operator attribute
    // rather than from the handler that was called.
    return Compare(element);
}

bool XmlBooleanExpression::EvaluateNe(const XmlHandlerElement* element)
{
    return Compare(element);
}

bool XmlBooleanExpression::EvaluateLt(const XmlHandlerElement* element)
{
    return Compare(element);
}

bool XmlBooleanExpression::EvaluateLe(const XmlHandlerElement* element)
{
    return Compare(element);
}

bool XmlBooleanExpression::EvaluateGt(const XmlHandlerElement* element)
{
    return Compare(element);
}

bool XmlBooleanExpression::EvaluateGe(const XmlHandlerElement* element)
{
    return Compare(element);
}

double XmlBooleanExpression::ToDouble(const std::string& text)
{
    std::istringstream stream(text);
    double value = 0;
    // "12abc" reads as 12; "abc" or an empty text fails and gives 0.
    stream >> value;
    if (stream.fail()) {
        return 0;
    }
    return value;
}

} // namespace Xml
