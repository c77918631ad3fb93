#include "storage_library/core/deviceFinder.h"

#include "storage_library/core/device.h"

#include <span>

namespace Core {

DeviceFinder::DeviceFinder(DevicePtr start) : start_(start) {}

DeviceFinder::~DeviceFinder() = default;

void DeviceFinder::addAttribute(const AttributePair& criterion)
{
    std::string text = criterion.second.toString();
    for (auto& kept : criterionTexts_) {
        if (kept.first == criterion.first) {
            kept.second = std::move(text);
            return;
        }
    }
    criterionTexts_.emplace_back(criterion.first, std::move(text));
}

bool DeviceFinder::matches(DevicePtr device) const
{
    if (!device) {
        return false;
    }
    const AttributeMap& attributes = device->attributes();
    for (const auto& criterion : criterionTexts_) {
        const AttributeMap::const_iterator found = attributes.lookup(criterion.first);
        if (found == attributes.end() || !found->second.equals(criterion.second)) {
            return false;
        }
    }
    return true;
}

DevicePtr DeviceFinder::findFirst(int direction)
{
    DevicePtr found;
    if (direction == DIRECTION_DOWN && findFirstById(found)) {
        return found;
    }
    return findFirstFrom(start_, direction);
}

namespace {

// The tree's id index decides the first device down from start whose unique
// id is the text when the walk reaches at most one of the devices listed
// under it (match: the other criteria); false when the walk must decide.
template <class Match>
bool decideById(const DevicePtr& start, const std::string& id, const Match& match, DevicePtr& found)
{
    // An id is nearly always one device's; a few more are looked at here,
    // and the walk decides for an id that many more devices share.
    DevicePtr candidates[4];
    std::size_t count = 0;
    if (!start || !start->FindInIdIndex(id, candidates, count)) {
        return false;
    }
    // Every device the walk could answer is a candidate; with one that the
    // walk reaches, it is the answer, with several the walk orders them.
    std::size_t reached = 0;
    for (const DevicePtr& candidate : std::span<const DevicePtr>(candidates, count)) {
        if (match(candidate) && candidate->IsPresentBelow(*start)) {
            found = candidate;
            ++reached;
        }
    }
    if (reached > 1) {
        found.reset();
        return false;
    }
    return true;
}

} // namespace

bool DeviceFinder::findFirstById(DevicePtr& found)
{
    const std::string* id = nullptr;
    for (const auto& criterion : criterionTexts_) {
        if (criterion.first == ATTR_NAME_UNIQUE_ID) {
            id = &criterion.second;
        }
    }
    return id != nullptr && decideById(start_, *id, [this](const DevicePtr& device) { return matches(device); }, found);
}

DevicePtr DeviceFinder::findFirstByUniqueId(const DevicePtr& start, const std::string& id)
{
    static const std::string uniqueIdName(ATTR_NAME_UNIQUE_ID);
    DevicePtr found;
    const auto match = [&id](const DevicePtr& device) { return device->attributeEquals(uniqueIdName, id); };
    if (decideById(start, id, match, found)) {
        return found;
    }
    DeviceFinder finder(start);
    finder.addAttribute(AttributePair(ATTR_NAME_UNIQUE_ID, id));
    return finder.findFirstFrom(start, DIRECTION_DOWN);
}

DevicePtr DeviceFinder::findFirstFrom(const DevicePtr& device, int direction)
{
    if (!device || !device->IsPresent()) {
        return DevicePtr();
    }
    if (matches(device)) {
        return device;
    }
    if (direction == DIRECTION_UP) {
        if (device->HasParent()) {
            return findFirstFrom(device->GetParent(), direction);
        }
    } else if (direction == DIRECTION_DOWN) {
        for (DeviceIterator it = device->ChildrenBegin(); it != device->ChildrenEnd(); ++it) {
            DevicePtr found = findFirstFrom(*it, direction);
            if (found) {
                return found;
            }
        }
    }
    return DevicePtr();
}

void DeviceFinder::find(DeviceList& found, int direction)
{
    findFrom(start_, found, direction);
}

void DeviceFinder::findFrom(DevicePtr device, DeviceList& found, int direction)
{
    if (!device || !device->IsPresent()) {
        return;
    }
    if (matches(device)) {
        found.push_back(device);
    }
    continueWalk(device, found, direction);
}

void DeviceFinder::continueWalk(const DevicePtr& device, DeviceList& found, int direction)
{
    if (direction == DIRECTION_UP) {
        if (device->HasParent()) {
            findFrom(device->GetParent(), found, direction);
        }
    } else if (direction == DIRECTION_DOWN) {
        for (DeviceIterator it = device->ChildrenBegin(); it != device->ChildrenEnd(); ++it) {
            findFrom(*it, found, direction);
        }
    }
}

void DeletedDeviceFinder::findFrom(DevicePtr device, DeviceList& found, int direction)
{
    if (!device) {
        return;
    }
    if (matches(device)) {
        found.push_back(device);
    }
    continueWalk(device, found, direction);
}

} // namespace Core
