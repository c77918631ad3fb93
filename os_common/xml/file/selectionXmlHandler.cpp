#include "os_common/xml/file/selectionXmlHandler.h"

#include "os_common/hal/flashDevice.h"

#include <cstddef>
#include <set>

namespace VelaComponent {

namespace {

const char kDevicesPath[] = "/devices";
const char kTakesEffectPath[] = "/takes_effect/value";
const char kUserOptionsPath[] = "user_options";
const char kIdAttribute[] = "id";
const char kFwItem[] = "fw_item";
const char kAction[] = "action";
const char kActionPath[] = "fw_item/action/value";
const char kDeviceTakesEffectPath[] = "fw_item/takes_effect/value";
const char kDeferred[] = "deferred";
const char kImmediate[] = "immediate";
const char kSkip[] = "skip";
// The actions the discovery file writes, and the one a host writes to leave
// a device out. Anything else is a mistake in the file, never a request to
// flash.
const char* const kActions[] = {"upgrade", "downgrade", "rewrite", kSkip};

bool IsKnownAction(const std::string& word)
{
    for (const char* action : kActions) {
        if (word == action) {
            return true;
        }
    }
    return false;
}

// The action elements of a device entry, in all of its fw_item elements.
size_t CountActions(const Xml::XmlHandlerElement* entry)
{
    size_t count = 0;
    for (const Xml::XmlHandlerElement* item : entry->GetChildElements()) {
        if (item->GetName() != kFwItem) {
            continue;
        }
        for (const Xml::XmlHandlerElement* child : item->GetChildElements()) {
            count += child->GetName() == kAction ? 1 : 0;
        }
    }
    return count;
}

} // namespace

SelectionXmlHandler::SelectionXmlHandler() = default;

SelectionXmlHandler::~SelectionXmlHandler() = default;

void SelectionXmlHandler::Read(FileManager::FileInterface* file)
{
    Xml::XmlHandlerBase::Read(file);
    Validate();
    ReadUserOptions();
}

void SelectionXmlHandler::Parse(const char* text)
{
    Xml::XmlHandlerBase::Parse(text);
    Validate();
    ReadUserOptions();
}

void SelectionXmlHandler::Validate() const
{
    if (!root.HasElement(kDevicesPath)) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Missing device list element");
    }
    if (!root.HasAttribute(kTakesEffectPath)) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Missing attribute for global firmware takes_effect");
    }
    const std::string global = root.GetAttributeValue(kTakesEffectPath);
    if (global != kDeferred && global != kImmediate) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException,
                          "Invalid attribute value <" << global << "> " << "<takes_effect> attribute");
    }
    for (const Xml::XmlHandlerElement* entry : root.GetChildElements(kDevicesPath)) {
        if (!entry->HasAttribute(kIdAttribute)) {
            VELA_THROW_DETAIL(InvalidOrMissingTagException, "Missing attribute for device ID");
        }
        if (!entry->HasAttribute(kActionPath)) {
            VELA_THROW_DETAIL(InvalidOrMissingTagException, "Missing attribute for device action");
        }
        ReadAction(entry);
        if (!entry->HasAttribute(kDeviceTakesEffectPath)) {
            VELA_THROW_DETAIL(InvalidOrMissingTagException, "Missing attribute for device firmware takes_effect");
        }
        const std::string word = entry->GetAttributeAs<std::string>(kDeviceTakesEffectPath);
        if (word != kDeferred && word != kImmediate) {
            VELA_THROW_DETAIL(InvalidOrMissingTagException, "Invalid attribute value <"
                                                                << word << ">" << "for device "
                                                                << entry->GetAttributeValue(kIdAttribute)
                                                                << " <takes_effect>");
        }
    }
    RefuseRepeatedDevices();
}

void SelectionXmlHandler::RefuseRepeatedDevices() const
{
    std::set<std::string> ids;
    for (const Xml::XmlHandlerElement* entry : root.GetChildElements(kDevicesPath)) {
        const std::string id = entry->GetAttributeValue(kIdAttribute);
        if (!ids.insert(id).second) {
            VELA_THROW_DETAIL(RepeatedDeviceException, "Device " << id << " is listed more than once");
        }
    }
}

std::string SelectionXmlHandler::ReadAction(const Xml::XmlHandlerElement* entry)
{
    if (CountActions(entry) > 1) {
        VELA_THROW_DETAIL(RepeatedActionException,
                          "Device " << entry->GetAttributeValue(kIdAttribute) << " has more than one action");
    }
    const std::string action = entry->GetAttributeAs<std::string>(kActionPath);
    if (!IsKnownAction(action)) {
        VELA_THROW_DETAIL(UnknownActionException, "Device " << entry->GetAttributeValue(kIdAttribute)
                                                             << " has the action <" << action
                                                             << ">; the actions are upgrade, downgrade, "
                                                                "rewrite and skip");
    }
    return action;
}

void SelectionXmlHandler::ReadUserOptions()
{
    userOptions.clear();
    for (const Xml::XmlHandlerElement* option : root.GetChildElements(kUserOptionsPath)) {
        userOptions.emplace_back(option->GetAttributeValue("name"), option->GetAttributeValue("value"));
    }
}

const SelectionXmlHandler::UserOptionList& SelectionXmlHandler::GetUserOptions() const
{
    return userOptions;
}

void SelectionXmlHandler::AddCandidate(hal::FlashDeviceBase* device)
{
    if (device == nullptr) {
        VELA_THROW(InvalidNullDeviceException);
    }
    if (device->GetHwInterface() == nullptr) {
        VELA_THROW(NullHwInterfaceException);
    }
    candidates.insert(device);
}

void SelectionXmlHandler::AddCandidates(hal::DeviceSet devices)
{
    for (hal::DeviceBase* device : devices) {
        hal::FlashDeviceBase* flashable = dynamic_cast<hal::FlashDeviceBase*>(device);
        if (flashable == nullptr && device != nullptr) {
            VELA_THROW_DETAIL(InvalidNullDeviceException, "Device " << device->GetId() << " cannot be flashed");
        }
        AddCandidate(flashable);
    }
}

void SelectionXmlHandler::SelectDevices(hal::DeviceSet& out)
{
    RefuseRepeatedDevices();
    for (const Xml::XmlHandlerElement* entry : root.GetChildElements(kDevicesPath)) {
        if (ReadAction(entry) == kSkip) {
            continue;
        }
        const std::string id = entry->GetAttributeValue(kIdAttribute);
        bool found = false;
        for (hal::DeviceBase* candidate : candidates) {
            // The file holds the id as the discovery file wrote it.
            if (Xml::XmlHandlerElement::WrittenText(candidate->GetId()) != id) {
                continue;
            }
            found = true;
            const std::string word = entry->GetAttributeAs<std::string>(kDeviceTakesEffectPath);
            const int requested = word == kImmediate ? hal::TakesEffectImmediate : hal::TakesEffectDeferred;
            static_cast<hal::FlashDeviceBase*>(candidate)->SetTakesEffect(requested, false);
            out.insert(candidate);
        }
        if (!found) {
            VELA_THROW_DETAIL(MissingSelectionDeviceException, "Could not find device " << id);
        }
    }
}

} // namespace VelaComponent
