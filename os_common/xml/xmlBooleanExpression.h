// True/false expressions written as XML element trees: AND, OR and NOT over
// sub-expressions and tests of an "lhs" operand against an "rhs" operand.
// Keywords live in tables, so derived classes add operators and functions.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/xml/xmlHandlerElement.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Xml {

class XmlBooleanExpression {
public:
    VELA_EXCEPTION_CLASS(MalformedExpressionException, RuntimeExceptionBase, "malformed XML expression tag detected");

    typedef std::function<bool(const XmlHandlerElement*)> OperatorHandler;
    typedef std::function<bool(const XmlHandlerElement*, bool)> FunctionHandler;

    // The element tree is the caller's and must outlive the expression.
    explicit XmlBooleanExpression(const XmlHandlerElement* root);
    XmlBooleanExpression(const XmlBooleanExpression&) = delete;
    XmlBooleanExpression& operator=(const XmlBooleanExpression&) = delete;
    virtual ~XmlBooleanExpression();

    // Evaluates the root element.
    bool Evaluate();

    virtual std::string GetSymbolValue(const std::string& operand);
    virtual bool EvaluateAnd(const XmlHandlerElement* element);
    virtual bool EvaluateOr(const XmlHandlerElement* element);
    virtual bool EvaluateNot(const XmlHandlerElement* element);
    virtual bool EvaluateEq(const XmlHandlerElement* element);
    virtual bool EvaluateNe(const XmlHandlerElement* element);
    virtual bool EvaluateLt(const XmlHandlerElement* element);
    virtual bool EvaluateLe(const XmlHandlerElement* element);
    virtual bool EvaluateGt(const XmlHandlerElement* element);
    virtual bool EvaluateGe(const XmlHandlerElement* element);
    virtual bool ApplyFunction(const XmlHandlerElement* element, bool value);
    virtual bool EvaluateExpr(const XmlHandlerElement* element);
    virtual bool Evaluate(const XmlHandlerElement* element);

    // Binds a keyword to a member operation of object; a second
    // registration of the keyword replaces the first.
    template <typename T, typename M>
    void RegisterOperator(const std::string& keyword, T* object, bool (M::*method)(const XmlHandlerElement*))
    {
        operators[keyword] = [object, method](const XmlHandlerElement* element) { return (object->*method)(element); };
    }
    template <typename T, typename M>
    void RegisterFunction(const std::string& keyword, T* object, bool (M::*method)(const XmlHandlerElement*, bool))
    {
        functions[keyword] = [object, method](const XmlHandlerElement* element, bool value) {
            return (object->*method)(element, value);
        };
    }

    // The number read from the start of a text as a stream reads a double;
    // 0 when none can be read.
    static double ToDouble(const std::string& text);

protected:
    const XmlHandlerElement* GetRoot() const { return root; }
    bool IsOperator(const std::string& keyword) const { return operators.count(keyword) != 0; }
    bool IsFunction(const std::string& keyword) const { return functions.count(keyword) != 0; }

private:
    void Validate(const XmlHandlerElement* element) const;
    bool Compare(const XmlHandlerElement* element);

    const XmlHandlerElement* root;
    std::map<std::string, OperatorHandler> operators;
    std::map<std::string, FunctionHandler> functions;
    // "expr" elements whose operator is being evaluated: an operator that
    // leads back to the same element would never end.
    std::vector<const XmlHandlerElement*> exprInProgress;
};

} // namespace Xml
