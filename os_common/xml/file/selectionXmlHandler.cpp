/*
 * Checks a host's selection document and turns it into the devices to flash. Read and Parse load
 * the text through the base handler, run Validate, and then copy the user options. AddCandidate
 * and AddCandidates collect the devices that may be chosen. SelectDevices validates again and
 * matches each entry that is not skipped against the candidates' ids in written form, then sets
 * each match's takes-effect request. Candidates must be added before SelectDevices is called,
 * because an entry whose id matches no candidate raises.
 */
#include "os_common/xml/file/selectionXmlHandler.h"

#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/flashDevice.h"

#include <cstddef>
#include <map>
#include <set>
#include <vector>

namespace VelaComponent {

namespace {

const char kDevicesPath[] = "/devices";
const char kDevices[] = "devices";
const char kDevice[] = "device";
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

// This is an exact, case-sensitive match against the four entries of kActions, so "Upgrade" or an
// empty value gives false.
bool IsKnownAction(const std::string& value)
{
    for (const char* action : kActions) {
        if (value == action) {
            return true;
        }
    }
    return false;
}

// The action elements of a device entry, in all of its fw_item elements.
size_t CountActions(const Xml::XmlHandlerElement* entry)
{
    // The count runs across every fw_item, so two fw_item elements holding one action each give 2,
    // and the entry is refused just as one fw_item with two actions would be.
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

// A device entry's value, whole: only the white space around it is dropped,
// so that "upgrade skip" is not read as "upgrade".
std::string WholeValue(const Xml::XmlHandlerElement* entry, const char* path)
{
    return Trim(entry->GetAttributeValue(path));
}

} // namespace

SelectionXmlHandler::SelectionXmlHandler() = default;

SelectionXmlHandler::~SelectionXmlHandler() = default;

void SelectionXmlHandler::Read(FileManager::FileInterface* file)
{
    // Validation runs before the options are read. A refused document raises before userOptions is
    // touched, so any options from an earlier read stay in place.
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
    // The device list must appear exactly once; an element at index 1 of the same path is a second
    // list and is refused.
    if (!root.HasElement(kDevicesPath)) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Missing device list element");
    }
    if (root.HasElement(kDevicesPath, 1)) {
        VELA_THROW_DETAIL(MisplacedElementException,
                          "The file has more than one device list <" << kDevices << ">");
    }
    if (!root.HasAttribute(kTakesEffectPath)) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Missing attribute for global firmware takes_effect");
    }
    // The global value is compared as it stands, untrimmed, unlike the per-device values read
    // through WholeValue below.
    const std::string global = root.GetAttributeValue(kTakesEffectPath);
    if (global != kDeferred && global != kImmediate) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException,
                          "Invalid attribute value <" << global << "> " << "<takes_effect> attribute");
    }
    // Entries are counted from 1, so the messages name them the way a reader counts them.
    size_t position = 0;
    for (const Xml::XmlHandlerElement* entry : root.GetChildElements(kDevicesPath)) {
        ++position;
        if (entry->GetName() != kDevice) {
            VELA_THROW_DETAIL(MisplacedElementException, "Entry " << position << " of the device list is <"
                                                                  << entry->GetName() << ">, not <" << kDevice
                                                                  << ">");
        }
        if (!entry->HasAttribute(kIdAttribute)) {
            VELA_THROW_DETAIL(InvalidOrMissingTagException,
                              "Missing attribute for device ID in entry " << position << " of the device list");
        }
        const std::string id = entry->GetAttributeValue(kIdAttribute);
        if (!entry->HasAttribute(kActionPath)) {
            VELA_THROW_DETAIL(InvalidOrMissingTagException, "Missing attribute for device action of device " << id);
        }
        // ReadAction is called here only for its checks; SelectDevices reads the action again.
        ReadAction(entry);
        if (!entry->HasAttribute(kDeviceTakesEffectPath)) {
            VELA_THROW_DETAIL(InvalidOrMissingTagException, "Missing attribute for device firmware takes_effect");
        }
        // The value is trimmed, so " immediate " passes, while "now" or an empty value raises.
        const std::string takesEffect = WholeValue(entry, kDeviceTakesEffectPath);
        if (takesEffect != kDeferred && takesEffect != kImmediate) {
            VELA_THROW_DETAIL(InvalidOrMissingTagException, "Invalid attribute value <"
                                                                << takesEffect << ">" << "for device " << id
                                                                << " <takes_effect>");
        }
    }
    // This runs after the loop, when every entry is known to have an id.
    RefuseRepeatedDevices();
}

void SelectionXmlHandler::RefuseRepeatedDevices() const
{
    std::set<std::string> ids;
    for (const Xml::XmlHandlerElement* entry : root.GetChildElements(kDevicesPath)) {
        const std::string id = entry->GetAttributeValue(kIdAttribute);
        // insert reports false for an id already seen: with ids 3, 5, 3, the third entry raises.
        if (!ids.insert(id).second) {
            VELA_THROW_DETAIL(RepeatedDeviceException, "Device " << id << " is listed more than once");
        }
    }
}

std::string SelectionXmlHandler::ReadAction(const Xml::XmlHandlerElement* entry)
{
    // The count is checked before the value, so an entry with two actions raises
    // RepeatedActionException even when both values are known actions.
    if (CountActions(entry) > 1) {
        VELA_THROW_DETAIL(RepeatedActionException,
                          "Device " << entry->GetAttributeValue(kIdAttribute) << " has more than one action");
    }
    const std::string action = WholeValue(entry, kActionPath);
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
    // The list is cleared first, so a second read replaces it instead of appending to it.
    userOptions.clear();
    // Each child of user_options adds its name and value attributes, in document order.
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
    // Both checks run before insertion, so candidates holds only flash devices that have a
    // hardware interface; SelectDevices relies on this when it casts back.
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
        // A device that is not a flash device raises with its id. A null entry casts to null, and
        // AddCandidate then raises InvalidNullDeviceException for it.
        hal::FlashDeviceBase* flashable = dynamic_cast<hal::FlashDeviceBase*>(device);
        if (flashable == nullptr && device != nullptr) {
            VELA_THROW_DETAIL(InvalidNullDeviceException, "Device " << device->GetId() << " cannot be flashed");
        }
        AddCandidate(flashable);
    }
}

void SelectionXmlHandler::SelectDevices(hal::DeviceSet& out)
{
    // A document that failed validation is refused again: nothing of it is
    // selected.
    Validate();
    // The candidates by their ids as the discovery file writes them (the
    // form the file holds), each id's in the set's order: a file listing
    // every device of a large machine is matched in one pass.
    std::map<std::string, std::vector<hal::DeviceBase*>> byWrittenId;
    // Several candidates may share one written id; they all go into the same vector and are
    // selected together.
    for (hal::DeviceBase* candidate : candidates) {
        byWrittenId[Xml::XmlHandlerElement::WrittenText(candidate->GetId())].push_back(candidate);
    }
    for (const Xml::XmlHandlerElement* entry : root.GetChildElements(kDevicesPath)) {
        // Skipped entries are passed over before their id is looked up, so a skipped id need not
        // match any candidate.
        if (ReadAction(entry) == kSkip) {
            continue;
        }
        const std::string id = entry->GetAttributeValue(kIdAttribute);
        const auto named = byWrittenId.find(id);
        // Devices from earlier entries are already in out when this raises.
        if (named == byWrittenId.end()) {
            VELA_THROW_DETAIL(MissingSelectionDeviceException, "Could not find device " << id);
        }
        // Validation allows only immediate and deferred, so any value other than immediate here
        // means deferred.
        const int requested = WholeValue(entry, kDeviceTakesEffectPath) == kImmediate ? hal::TakesEffectImmediate
                                                                                      : hal::TakesEffectDeferred;
        for (hal::DeviceBase* candidate : named->second) {
            // The cast matches what AddCandidate inserted, which is a FlashDeviceBase pointer.
            static_cast<hal::FlashDeviceBase*>(candidate)->SetTakesEffect(requested, false);
            out.insert(candidate);
        }
    }
}

} // namespace VelaComponent
