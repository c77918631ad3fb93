// The selection XML given with /u: the devices to flash, each with its
// takes-effect request, and user options. An edited discovery file is one.
#pragma once

#include "os_common/hal/deviceBase.h"
#include "os_common/xml/xmlHandlerBase.h"

#include <string>
#include <utility>
#include <vector>

namespace hal {
class FlashDeviceBase;
}

namespace VelaComponent {

class SelectionXmlHandler : public Xml::XmlHandlerBase {
public:
    VELA_EXCEPTION_CLASS(MissingSelectionDeviceException, RuntimeExceptionBase,
                         "Error: selected device was not found");
    VELA_EXCEPTION_CLASS(UnknownActionException, RuntimeExceptionBase,
                         "Error: a selected device has an unknown action");
    VELA_EXCEPTION_CLASS(RepeatedDeviceException, RuntimeExceptionBase,
                         "Error: a device is listed more than once");
    VELA_EXCEPTION_CLASS(RepeatedActionException, RuntimeExceptionBase,
                         "Error: a selected device has more than one action");
    VELA_EXCEPTION_CLASS(MisplacedElementException, RuntimeExceptionBase,
                         "Error: the selection file has an element out of place");
    VELA_EXCEPTION_CLASS(InvalidNullDeviceException, RuntimeExceptionBase, "Invalid NULL pointer to device");
    VELA_EXCEPTION_CLASS(NullHwInterfaceException, RuntimeExceptionBase,
                         "Unexpected device with unregistered HW interface");

    typedef std::pair<std::string, std::string> UserOption;
    typedef std::vector<UserOption> UserOptionList;

    SelectionXmlHandler();
    ~SelectionXmlHandler() override;

    // Load, validate, then read the user options.
    void Read(FileManager::FileInterface* file) override;
    void Parse(const char* text) override;

    // Raises for a file that does not say plainly what to flash: a missing
    // or second device list, an entry that is not a <device>, a device
    // without id, action or takes-effect, a value other than those the
    // discovery file writes, a device listed twice.
    virtual void Validate() const;
    // Validates again, then adds the candidates the file selects to out and
    // applies their takes-effect requests.
    virtual void SelectDevices(hal::DeviceSet& out);
    virtual void AddCandidate(hal::FlashDeviceBase* device);
    virtual void AddCandidates(hal::DeviceSet devices);

    void ReadUserOptions();
    const UserOptionList& GetUserOptions() const;

private:
    // The entry's action (its whole value, without the white space around
    // it); raises for an entry with more than one action and for a value
    // that is neither an action the discovery file writes nor "skip".
    static std::string ReadAction(const Xml::XmlHandlerElement* entry);
    // Raises for the first device listed a second time: which of its entries
    // the host meant cannot be told.
    void RefuseRepeatedDevices() const;

    hal::DeviceSet candidates;
    UserOptionList userOptions;
};

} // namespace VelaComponent
