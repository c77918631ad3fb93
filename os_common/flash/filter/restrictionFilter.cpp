/*
 * Decides refusal by evaluating the restriction expression from TASK.xml against each device
 * through an XmlDeviceMatcher that knows three extra element names. The filter holds its own copy
 * of the expression element and a matcher that points at that copy. IsRejected clears the
 * matcher's statusCause flag, runs Match on the device, and the two-argument overload then copies
 * the flag out. Matching can change the device itself, because an "expr-defer" element may switch
 * a flashable device to deferred activation.
 */
#include "os_common/flash/filter/restrictionFilter.h"

#include "os_common/hal/flashDevice.h"
#include "os_common/xml/xmlHandlerBase.h"

namespace VelaComponent {

namespace {

// The expression is the first child of the restrictions element; without
// one, the null element (empty name), which refuses nothing.
Xml::XmlHandlerElement RestrictionOf(const Xml::XmlHandlerBase* taskXml)
{
    // A null handler gives the null element, so the filter refuses nothing.
    if (taskXml != nullptr) {
        const Xml::XmlHandlerElement::ElementList children =
            taskXml->GetElement("dependencies/restrictions")->GetChildElements();
        if (!children.empty()) {
            // Only the first child is copied; any further children of the restrictions element are
            // never evaluated.
            return *children.front();
        }
    }
    // Its empty name selects the operator registered for the empty string at construction, which
    // always answers false.
    return Xml::XmlHandlerElement(std::string(), std::string());
}

} // namespace

const char* const RestrictionFilter::RestrictionMatcher::kRecursiveKeyword = "expr-recursive";
const char* const RestrictionFilter::RestrictionMatcher::kDeferKeyword = "expr-defer";

RestrictionFilter::RestrictionMatcher::RestrictionMatcher(const Xml::XmlHandlerElement* root)
    : Xml::XmlDeviceMatcher(root), statusCause(false)
{
    // This registration is what makes a missing restriction evaluate to false instead of being an
    // unknown element.
    RegisterOperator(std::string(), this, &RestrictionMatcher::EvaluateNoRestriction);
    RegisterOperator(kRecursiveKeyword, this, &RestrictionMatcher::EvaluateExpr);
    // For each keyword the operator evaluates the element's content like "expr", and the function
    // receives that result as its value argument.
    RegisterFunction(kRecursiveKeyword, this, &RestrictionMatcher::ApplyRecursive);
    RegisterOperator(kDeferKeyword, this, &RestrictionMatcher::EvaluateExpr);
    RegisterFunction(kDeferKeyword, this, &RestrictionMatcher::ApplyDefer);
}

RestrictionFilter::RestrictionMatcher::~RestrictionMatcher() = default;

bool RestrictionFilter::RestrictionMatcher::EvaluateNoRestriction(const Xml::XmlHandlerElement*)
{
    return false;
}

bool RestrictionFilter::RestrictionMatcher::ApplyRecursive(const Xml::XmlHandlerElement*, bool value)
{
    // A false result never clears the flag, so one true "expr-recursive" anywhere in a Match keeps
    // it set until IsRejected resets it.
    if (value) {
        statusCause = true;
    }
    return value;
}

bool RestrictionFilter::RestrictionMatcher::ApplyDefer(const Xml::XmlHandlerElement*, bool value)
{
    if (!value) {
        return value;
    }
    hal::FlashDeviceBase* flashable = dynamic_cast<hal::FlashDeviceBase*>(GetDevice());
    // A device that cannot be flashed keeps the true result, so it stays refused.
    if (flashable == nullptr) {
        return value;
    }
    // Supported: now deferred, and no longer refused.
    return !flashable->SetTakesEffect(hal::TakesEffectDeferred, false);
}

// The matcher takes the address of restriction, so restriction must be declared before it; the
// deleted copy operations keep that pointer from referring to another object's member.
RestrictionFilter::RestrictionFilter(const Xml::XmlHandlerBase* taskXml)
    : description(taskXml != nullptr ? taskXml->GetElement("dependencies/description")->GetValue() : std::string()),
      restriction(RestrictionOf(taskXml)),
      matcher(&restriction)
{
}

RestrictionFilter::~RestrictionFilter() = default;

bool RestrictionFilter::IsRejected(const hal::DeviceBase* device, bool& statusCause)
{
    const bool rejected = IsRejected(device);
    statusCause = matcher.statusCause;
    return rejected;
}

bool RestrictionFilter::IsRejected(const hal::DeviceBase* device)
{
    // Without this reset, a flag set while matching an earlier device would carry over to this
    // one.
    matcher.statusCause = false;
    // The matcher may switch a flashable device to deferred activation.
    return matcher.Match(const_cast<hal::DeviceBase*>(device));
}

std::string RestrictionFilter::GetDescription() const
{
    return description;
}

} // namespace VelaComponent
