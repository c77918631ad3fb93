// Refuses the devices for which the restriction expression of TASK.xml
// ("dependencies/restrictions") is true.
#pragma once

#include "os_common/flash/filter/filterInterface.h"
#include "os_common/xml/xmlDeviceMatcher.h"
#include "os_common/xml/xmlHandlerElement.h"

#include <string>

namespace Xml {
class XmlHandlerBase;
}

namespace hal {
class DeviceBase;
}

namespace VelaComponent {

class RestrictionFilter : public FilterInterface {
public:
    // The device matcher with the restriction file's own element names: the
    // empty name (no restriction) is false; "expr-recursive" evaluates like
    // "expr" and, when true, marks the refusal as covering the device's
    // subtree; "expr-defer" evaluates like "expr" and, when true for a device
    // that can take a deferred update, switches it to deferred and counts as
    // false.
    class RestrictionMatcher : public Xml::XmlDeviceMatcher {
    public:
        static const char* const kRecursiveKeyword;
        static const char* const kDeferKeyword;

        explicit RestrictionMatcher(const Xml::XmlHandlerElement* root);
        ~RestrictionMatcher() override;

        bool EvaluateNoRestriction(const Xml::XmlHandlerElement* element);
        bool ApplyRecursive(const Xml::XmlHandlerElement* element, bool value);
        bool ApplyDefer(const Xml::XmlHandlerElement* element, bool value);

        // Set when an "expr-recursive" element evaluated to true.
        bool statusCause;
    };

    // Reads the description and the restriction from the TASK.xml handler;
    // keeps its own copy of the restriction expression.
    explicit RestrictionFilter(const Xml::XmlHandlerBase* taskXml);
    RestrictionFilter(const RestrictionFilter&) = delete;
    RestrictionFilter& operator=(const RestrictionFilter&) = delete;
    ~RestrictionFilter() override;

    // True when the restriction applies, that is the device is refused;
    // statusCause tells whether the refusal covers the device's subtree.
    bool IsRejected(const hal::DeviceBase* device, bool& statusCause) override;
    bool IsRejected(const hal::DeviceBase* device) override;
    // The restriction's sentence from TASK.xml.
    std::string GetDescription() const override;

private:
    std::string description;
    Xml::XmlHandlerElement restriction;
    RestrictionMatcher matcher;
};

} // namespace VelaComponent
