// A boolean expression applied to one device of the hal tree: "attr:<Name>"
// operands name hal attributes, "device:<Name>" operands read the device's
// value of them, and six operators compare the device's firmware version.
#pragma once

#include "os_common/xml/xmlBooleanExpression.h"

#include <memory>
#include <string>

class VersionBase;

namespace hal {
class DeviceBase;
}

namespace Xml {

class XmlDeviceMatcher : public XmlBooleanExpression {
public:
    VELA_EXCEPTION_CLASS(InvalidAttributeSymbol, RuntimeExceptionBase, "Unknown attribute symbol in expression");

    explicit XmlDeviceMatcher(const XmlHandlerElement* root);
    ~XmlDeviceMatcher() override;

    std::string GetSymbolValue(const std::string& operand) override;
    virtual bool FirmwareEq(const XmlHandlerElement* element);
    virtual bool FirmwareNe(const XmlHandlerElement* element);
    virtual bool FirmwareLt(const XmlHandlerElement* element);
    virtual bool FirmwareLe(const XmlHandlerElement* element);
    virtual bool FirmwareGt(const XmlHandlerElement* element);
    virtual bool FirmwareGe(const XmlHandlerElement* element);

    // Evaluates the root expression for the device (which must have a
    // hardware interface); the device is kept until the next Match.
    bool Match(hal::DeviceBase* device);
    // The identifier text the device's hardware interface holds for a hal
    // attribute name; raises InvalidAttributeSymbol for an unknown name.
    std::string ResolveAttributeSymbol(const std::string& name);
    // A version parsed the way the matched device's versions are parsed.
    std::unique_ptr<VersionBase> MakeVersion(const std::string& text) const;

protected:
    void SetDevice(hal::DeviceBase* newDevice) { device = newDevice; }
    hal::DeviceBase* GetDevice() const { return device; }

private:
    // The device's version compared with the element's text.
    int CompareFirmware(const XmlHandlerElement* element);

    hal::DeviceBase* device;
};

} // namespace Xml
