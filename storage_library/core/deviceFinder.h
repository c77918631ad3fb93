// Finds devices by attribute criteria, up the parent chain or down the tree.
#pragma once

#include "storage_library/core/attributeSource.h"
#include "storage_library/core/deviceSubscriber.h"

#include <string>
#include <utility>
#include <vector>

namespace Core {

class DeviceFinder {
public:
    enum Direction { DIRECTION_NONE = 0, DIRECTION_UP = 1, DIRECTION_DOWN = 2 };

    explicit DeviceFinder(DevicePtr start);
    virtual ~DeviceFinder();

    // A second criterion of the same name replaces the first.
    void addAttribute(const AttributePair& criterion);
    // Every criterion's attribute is present with the same text.
    bool matches(DevicePtr device) const;
    // The first present match in walk order; empty when none. Down the tree
    // with a unique-id criterion, the answer comes from the tree's id index
    // (the same device the walk finds).
    DevicePtr findFirst(int direction);
    // What a finder from start with the one criterion unique id = id answers
    // with findFirst(DIRECTION_DOWN); made only when the id index cannot
    // decide.
    static DevicePtr findFirstByUniqueId(const DevicePtr& start, const std::string& id);
    // Appends every match in walk order.
    void find(DeviceList& found, int direction);

    virtual void findFrom(DevicePtr device, DeviceList& found, int direction);

protected:
    DevicePtr findFirstFrom(const DevicePtr& device, int direction);
    // The answer of the id index; false when the walk must decide.
    bool findFirstById(DevicePtr& found);
    // The next devices of the walk from the device.
    void continueWalk(const DevicePtr& device, DeviceList& found, int direction);

    DevicePtr start_;

private:
    // The criteria as name and value text (what a match compares), at most
    // one per name.
    std::vector<std::pair<std::string, std::string>> criterionTexts_;
};

// Also finds devices marked deleted, and walks through them.
class DeletedDeviceFinder : public DeviceFinder {
public:
    explicit DeletedDeviceFinder(DevicePtr start) : DeviceFinder(start) {}
    void findFrom(DevicePtr device, DeviceList& found, int direction) override;
};

} // namespace Core
