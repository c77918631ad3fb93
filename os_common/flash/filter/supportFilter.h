// Refuses the devices that the component's firmware does not support: a
// device must match one of the component XML's software keys (model or
// product id, and for drives the drive type).
#pragma once

#include "os_common/exception_handling/printableInterface.h"
#include "os_common/flash/filter/filterInterface.h"

#include <string>
#include <vector>

namespace Xml {
class XmlHandlerBase;
}

namespace VelaComponent {

class SupportFilter : public FilterInterface {
public:
    class Requirement : public PrintableInterface {
    public:
        Requirement(const std::string& name, const std::string& expectedPath);
        // name + "/" + expectedPath.
        std::string ToString() const override;
        bool Matches(const hal::DeviceBase* device) const;

        std::string name;          // model or product id the firmware supports
        std::string expectedPath;  // drive type text the requirement is limited to
    };

    // Reads the requirements from "/sw_keys/sw_keys_and" of the component XML.
    explicit SupportFilter(const Xml::XmlHandlerBase* componentXml);

    std::string GetDescription() const override;
    using FilterInterface::IsRejected;
    bool IsRejected(const hal::DeviceBase* device, bool& statusCause) override;

    const std::vector<Requirement>& GetRequirements() const { return requirements; }

private:
    std::vector<Requirement> requirements;
};

} // namespace VelaComponent
