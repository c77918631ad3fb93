// The id index the root keeps must answer exactly what the walk down the
// tree answers, whatever happened to the tree since the index was made.
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/deviceFinder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// A device whose unique id is a label of its own; never equal to another,
// so that AddDevice always adds.
class Node : public Core::DeviceComposite {
public:
    explicit Node(const std::string& label) : label_(label) {}
    bool Equals(const Core::Device&) const override { return false; }
    std::string GetUniqueIdImpl() const override { return label_; }
    DevicePtr Clone() const override { return DevicePtr(new Node(*this)); }
    Core::OperationReturn Accept(Core::VisitorDevice&) override { return Core::OperationReturn(); }
    DevicePtr GetSharedSelf() const override
    {
        // A root hands out its own pointer, as the library's root does.
        if (HasParent()) {
            return Core::DeviceComposite::GetSharedSelf();
        }
        return sharedSelf<Core::Device>(const_cast<Node*>(this));
    }

private:
    std::string label_;
};

// The walk as the finder is specified: pre-order, stopping at devices that
// are not present.
DevicePtr walk(const DevicePtr& device, const std::string& id)
{
    if (!device || !device->IsPresent()) {
        return DevicePtr();
    }
    if (device->hasAttribute(ATTR_NAME_UNIQUE_ID) && device->getAttributeString(ATTR_NAME_UNIQUE_ID) == id) {
        return device;
    }
    for (Core::DeviceIterator it = device->ChildrenBegin(); it != device->ChildrenEnd(); ++it) {
        DevicePtr found = walk(*it, id);
        if (found) {
            return found;
        }
    }
    return DevicePtr();
}

void collect(const DevicePtr& device, std::vector<DevicePtr>& all)
{
    all.push_back(device);
    for (Core::DeviceIterator it = device->ChildrenBegin(); it != device->ChildrenEnd(); ++it) {
        collect(*it, all);
    }
}

const std::vector<std::string> labels = {"A", "B", "C", "D", "E", "F", "G", ""};

void expectSameAnswers(const DevicePtr& start, int step)
{
    for (const std::string& label : labels) {
        Core::DeviceFinder finder(start);
        finder.addAttribute(AttributePair(ATTR_NAME_UNIQUE_ID, label));
        ASSERT_EQ(finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN).get(), walk(start, label).get())
            << "label " << label << " from " << start->GetUniqueId() << " at step " << step;
        ASSERT_EQ(Core::DeviceFinder::findFirstByUniqueId(start, label).get(), walk(start, label).get())
            << "label " << label << " from " << start->GetUniqueId() << " at step " << step << " (by unique id)";
    }
}

// Random trees with repeated ids, devices marked deleted and back, ids
// changed in place, subtrees removed, changed while detached and added again.
TEST(DeviceIdIndex, AnswersAsTheWalkOnRandomTrees)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&random](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        DevicePtr root = DevicePtr(new Node("R"))->GetSharedSelf();
        std::vector<DevicePtr> detached;
        for (int step = 0; step < 300; ++step) {
            std::vector<DevicePtr> all;
            collect(root, all);
            const DevicePtr target = all[pick(all.size())];
            switch (pick(7)) {
            case 0:
            case 1:
                target->AddDevice(DevicePtr(new Node(labels[pick(labels.size())])));
                break;
            case 2:
                if (target != root) {
                    target->SetDeleted(!target->IsDeleted());
                }
                break;
            case 3:
                target->setAttribute(AttributePair(ATTR_NAME_UNIQUE_ID, labels[pick(labels.size())]));
                break;
            case 4:
                if (target != root && target->HasParent()) {
                    target->GetParent()->RemoveDevice(target);
                    target->SetDeleted(false);
                    detached.push_back(target);
                }
                break;
            case 5:
                if (!detached.empty()) {
                    const std::size_t which = pick(detached.size());
                    DevicePtr subtree = detached[which];
                    detached.erase(detached.begin() + static_cast<long>(which));
                    // Looked up while detached (it keeps an index of its own
                    // then), changed, and added again.
                    expectSameAnswers(subtree, step);
                    subtree->AddDevice(DevicePtr(new Node(labels[pick(labels.size())])));
                    target->AddDevice(subtree);
                }
                break;
            default:
                if (target->IsPresent()) {
                    target->removeAttribute(ATTR_NAME_UNIQUE_ID);
                }
                break;
            }
            if (step % 3 == 0) {
                expectSameAnswers(root, step);
                expectSameAnswers(all[pick(all.size())], step);
            }
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

// Several present devices with the id: the first in walk order, as the walk.
TEST(DeviceIdIndex, RepeatedIdsAnswerTheFirstInWalkOrder)
{
    DevicePtr root = DevicePtr(new Node("R"))->GetSharedSelf();
    DevicePtr first(new Node("X"));
    DevicePtr second(new Node("P"));
    root->AddDevice(second);
    root->AddDevice(first);
    second->AddDevice(DevicePtr(new Node("X")));
    Core::DeviceFinder finder(root);
    finder.addAttribute(AttributePair(ATTR_NAME_UNIQUE_ID, "X"));
    EXPECT_EQ(finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN).get(), walk(root, "X").get());
    EXPECT_EQ(Core::DeviceFinder::findFirstByUniqueId(root, "X").get(), walk(root, "X").get());
    second->SetDeleted(true);
    EXPECT_EQ(finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN).get(), first.get());
    EXPECT_EQ(Core::DeviceFinder::findFirstByUniqueId(root, "X").get(), first.get());
}

} // namespace
