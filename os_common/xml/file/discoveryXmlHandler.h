// The discovery XML written with /d: the component's type, name, version and
// overall takes-effect, the user options a host may set, and per candidate
// device its ids, versions, action, takes-effect and duration.
#pragma once

#include "os_common/hal/deviceBase.h"
#include "os_common/xml/xmlHandlerBase.h"

#include <string>
#include <utility>
#include <vector>

class VersionBase;

namespace hal {
class FlashDeviceBase;
}

namespace VelaComponent {

class ComponentXmlHandler;

class DiscoveryXmlHandler : public Xml::XmlHandlerBase {
public:
    VELA_EXCEPTION_CLASS(ComponentXmlHandlerMissingTagException, RuntimeExceptionBase,
                         "A required tag in the component XML is missing");
    VELA_WRAPPED_EXCEPTION_CLASS(FailedToGenerateXmlException, RuntimeExceptionBase);
    VELA_EXCEPTION_CLASS(InvalidNullDeviceException, RuntimeExceptionBase, "Invalid NULL pointer to device");
    VELA_EXCEPTION_CLASS(NullHwInterfaceException, RuntimeExceptionBase,
                         "Unexpected device with unregistered HW interface");
    VELA_EXCEPTION_CLASS(InvalidFirmwareDirectoryException, RuntimeExceptionBase,
                         "Invalid (empty) firmware directory");

    typedef std::pair<std::string, std::string> UserOption;

    // The component handler must outlive this handler. Raises when the
    // component has no type, English alternative name or version.
    explicit DiscoveryXmlHandler(const ComponentXmlHandler* component);
    ~DiscoveryXmlHandler() override;

    // True when every device takes effect immediately (also with none).
    virtual bool IsImmediateOnly() const;
    virtual void WriteRoot(Xml::XmlHandlerElement* root);
    virtual void WriteDeviceSelectOptions(Xml::XmlHandlerElement* root);
    virtual void WriteDevices(Xml::XmlHandlerElement* root);
    virtual void WriteDevice(Xml::XmlHandlerElement* devicesElement, hal::FlashDeviceBase* device);
    virtual void WriteControllerVersions(Xml::XmlHandlerElement* fwItem, hal::FlashDeviceBase* device);
    virtual void WriteSepVersions(Xml::XmlHandlerElement* fwItem, hal::FlashDeviceBase* device);
    virtual void WriteDiskVersions(Xml::XmlHandlerElement* fwItem, hal::FlashDeviceBase* device);
    virtual void WriteVersions(Xml::XmlHandlerElement* fwItem, hal::FlashDeviceBase* device);
    // Rebuilds the document from the devices, folders and options added.
    virtual void Generate();
    virtual void AddUserOption(const std::string& name, const std::string& value);
    virtual void AddDevice(hal::FlashDeviceBase* device);
    virtual void AddDevices(hal::DeviceSet devices);
    virtual void AddFirmwareDirectory(const std::string& folder);
    virtual void AddFirmwareDirectories(const std::vector<std::string>& folders);

    void WriteDeviceVersions(Xml::XmlHandlerElement* fwItem, hal::FlashDeviceBase* device);
    void WriteUserOption(Xml::XmlHandlerElement* parent, const UserOption& option);
    // "upgrade" when running is older than image, "downgrade" when newer,
    // "rewrite" when equal.
    static std::string GetAction(const VersionBase& running, const VersionBase& image);
    // Drops a leading "ZV " and the blanks after it.
    static std::string StripVendorPrefix(const std::string& text);
    // The third ":"-separated piece of an expected path, else the whole text.
    static std::string GetFirmwareType(const std::string& text);

private:
    hal::DeviceSet devices;
    std::vector<std::string> firmwareFolders;
    const ComponentXmlHandler* component;
    std::vector<UserOption> userOptions;
};

} // namespace VelaComponent
