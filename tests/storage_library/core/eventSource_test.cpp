/*
 * Tests how device-tree differences become events. EventDelta compares a "before" and an "after"
 * tree and tells a subscriber about deleted, changed and new devices. EventSourceKIVOModTreeDelta
 * runs pollers that rediscover the scripted Hardware and publish what changed. Receiver copies
 * every event it is told about into a string map under a mutex, so the test thread can read events
 * that poller threads deliver. summary and summaries shorten an event to one string for
 * comparison. TreeDelta tests build both trees directly, while Polling tests discover a tree from
 * Hardware and then edit Hardware under the source's process mutex.
 */
#include "storage_library/core/device.h"
#include "storage_library/core/eventSource.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "platform/windows.h"

#include "testTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;
using TestTree::childAt;
using TestTree::Hardware;
using TestTree::TestController;
using TestTree::TestDrive;
using TestTree::TestRoot;

// One event's attributes as text, keyed by attribute name; the sorted map makes two snapshots
// comparable no matter the order in which attributes were listed.
typedef std::map<std::string, std::string> Event;

class Receiver : public Core::EventSubscriber {
public:
    // The event arrives by reference for the call only, so every attribute is turned into a string
    // before the lock is taken; the lock then covers just the append.
    void notify(const Core::AttributeSource& event) override
    {
        Event copy;
        for (Core::AttributeSource::ConstAttributeIterator it = event.attributesBegin(); it != event.attributesEnd();
             ++it) {
            copy[it->first] = it->second.toString();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(copy);
    }
    // Returns a copy taken under the lock, so the caller can read it while poller threads keep
    // appending.
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Waits (real time, bounded) until at least count events arrived.
    bool waitFor(std::size_t count)
    {
        // 1000 tries with a 5 ms sleep each bound the wait to about five seconds, after which the
        // caller's ASSERT fails instead of hanging.
        for (int i = 0; i < 1000; ++i) {
            if (events().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

// Builds "QUALIFIER ID [NAME:OLD>NEW]": for example "ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE"
// with id "TR:C1", name "ATTR_NAME_GONE", old value "last" and no new value gives "CHANGED_DEVICE
// TR:C1 ATTR_NAME_GONE:last>-". A missing id prints "?". at() throws when the qualifier is
// missing, so every event compared here must carry one.
std::string summary(const Event& event)
{
    std::string text = event.at(ATTR_NAME_EVENT_QUALIFIER).substr(std::string("ATTR_VALUE_EVENT_QUALIFIER_").size());
    text += " " + (event.count(ATTR_NAME_UNIQUE_ID) ? event.at(ATTR_NAME_UNIQUE_ID) : std::string("?"));
    if (event.count(ATTR_NAME_ATTR_NAME)) {
        text += " " + event.at(ATTR_NAME_ATTR_NAME) + ":" +
                (event.count(ATTR_NAME_OLD_VALUE) ? event.at(ATTR_NAME_OLD_VALUE) : std::string("-")) + ">" +
                (event.count(ATTR_NAME_NEW_VALUE) ? event.at(ATTR_NAME_NEW_VALUE) : std::string("-"));
    }
    return text;
}

std::vector<std::string> summaries(const std::vector<Event>& events)
{
    std::vector<std::string> result;
    for (const Event& event : events) {
        result.push_back(summary(event));
    }
    return result;
}

class TreeDelta : public ::testing::Test {
protected:
    // Both before and after each test, so operations that a test adds to class lists cannot reach
    // the next test.
    void SetUp() override { TestTree::resetTestClasses(); }
    void TearDown() override { TestTree::resetTestClasses(); }
};

TEST_F(TreeDelta, RemovedSubtreeGivesDeletedEventsParentFirst)
{
    // Each entry is a controller number with its drive numbers, which the expected ids show as
    // TR:C1, TR:C1:D2 and so on.
    DevicePtr before = TestTree::buildTree({{1, {1, 2}}, {2, {3}}});
    childAt(before, 0)->setAttribute(AttributePair("ATTR_NAME_MODEL", "first"));
    childAt(before, 0)->setAttribute(AttributePair("ATTR_NAME_EMPTY", ""));
    DevicePtr after = TestTree::buildTree({{2, {3}}});
    Receiver receiver;
    EventDelta().compareDevices(receiver, before, after);
    const std::vector<Event> events = receiver.events();
    // Controller 1 and its two drives are gone; the parent's deletion comes first, then its
    // children in order.
    EXPECT_EQ(summaries(events),
              (std::vector<std::string>{"DELETED_DEVICE TR:C1", "DELETED_DEVICE TR:C1:D1", "DELETED_DEVICE TR:C1:D2"}));
    // The deleted controller's event carries its last non-empty attributes and its type. It has no
    // attribute name or old/new pair, and it has a 19-character time stamp.
    const Event& controller = events[0];
    EXPECT_EQ(controller.at("ATTR_NAME_MODEL"), "first");
    EXPECT_EQ(controller.count("ATTR_NAME_EMPTY"), 0u);
    EXPECT_EQ(controller.at(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    EXPECT_EQ(controller.count(ATTR_NAME_ATTR_NAME), 0u);
    EXPECT_EQ(controller.count(ATTR_NAME_OLD_VALUE), 0u);
    EXPECT_EQ(controller.count(ATTR_NAME_NEW_VALUE), 0u);
    EXPECT_EQ(controller.at(ATTR_NAME_EVENT_TIME_STAMP).size(), 19u);
}

TEST_F(TreeDelta, ChangesMatchedDevicesThenNewOnes)
{
    DevicePtr before = TestTree::buildTree({{1, {1, 2}}, {2, {}}});
    // The after tree lists controller 2 first, so devices are matched by id and not by position;
    // childAt(after, 1) below is controller 1.
    DevicePtr after = TestTree::buildTree({{2, {5}}, {1, {2}}, {3, {}}});
    childAt(before, 0)->setAttribute(AttributePair("ATTR_NAME_GONE", "last"));
    childAt(before, 0)->setAttribute(AttributePair("ATTR_NAME_SAME", "x"));
    childAt(before, 0)->setAttribute(AttributePair("ATTR_NAME_EMPTIED", "v"));
    childAt(after, 1)->setAttribute(AttributePair("ATTR_NAME_SAME", "x"));
    childAt(after, 1)->setAttribute(AttributePair("ATTR_NAME_EMPTIED", ""));
    childAt(after, 1)->setAttribute(AttributePair("ATTR_NAME_ADDED", "new"));
    Receiver receiver;
    EventDelta().compareDevices(receiver, before, after);
    // ATTR_NAME_SAME gives no event. Emptying a value reports it with no new value, like a removed
    // attribute. Controller 1's changes come before its drive's deletion, and new devices come
    // last.
    EXPECT_EQ(summaries(receiver.events()), (std::vector<std::string>{
                                                "CHANGED_DEVICE TR:C1 ATTR_NAME_EMPTIED:v>-",
                                                "CHANGED_DEVICE TR:C1 ATTR_NAME_GONE:last>-",
                                                "CHANGED_DEVICE TR:C1 ATTR_NAME_ADDED:->new",
                                                "DELETED_DEVICE TR:C1:D1",
                                                "NEW_DEVICE TR:C2:D5",
                                                "NEW_DEVICE TR:C3",
                                            }));
}

TEST_F(TreeDelta, ValueFromEmptyTextHasNoOldValue)
{
    DevicePtr before = TestTree::buildTree({{1, {}}});
    DevicePtr after = TestTree::buildTree({{1, {}}});
    childAt(before, 0)->setAttribute(AttributePair("ATTR_NAME_STATE", ""));
    childAt(after, 0)->setAttribute(AttributePair("ATTR_NAME_STATE", "ready"));
    childAt(after, 0)->setAttribute(AttributePair("ATTR_NAME_NUMBER", 5));
    // Text "5" against number 5 prints the same, yet the event is still raised, so values are
    // compared with their type and not only as text.
    childAt(before, 0)->setAttribute(AttributePair("ATTR_NAME_NUMBER", "5")); // another type: a change
    Receiver receiver;
    EventDelta().compareDevices(receiver, before, after);
    // A value that was empty text reports no old value, the same as an attribute that did not
    // exist.
    EXPECT_EQ(summaries(receiver.events()),
              (std::vector<std::string>{"CHANGED_DEVICE TR:C1 ATTR_NAME_NUMBER:5>5",
                                        "CHANGED_DEVICE TR:C1 ATTR_NAME_STATE:->ready"}));
}

TEST(TreeDeltaSource, WatchesOnlyTheLibraryRoot)
{
    EventSourceKIVOModTreeDelta source;
    DevicePtr root(new Schema::ModRoot());
    DevicePtr controller(new TestController(1));
    root->AddDevice(controller);
    // Only the library root can be watched: a child controller and a plain TestRoot are refused,
    // and a new source has no interval set.
    EXPECT_TRUE(source.canWatch(root));
    EXPECT_FALSE(source.canWatch(controller));
    EXPECT_FALSE(source.canWatch(DevicePtr(new TestRoot())));
    EXPECT_EQ(source.getPollInterval(), EventSourceKIVOModTreeDelta::unsetInterval);
}

TEST(TreeDeltaSource, CreatorsRegisterOncePerName)
{
    Common::shared_ptr<EventSourceCreatorBase> first(new EventSourceCreator<EventSourceKIVOModTreeDelta>());
    Common::shared_ptr<EventSourceCreatorBase> second(new EventSourceCreator<EventSourceKIVOModTreeDelta>());
    // The second registration under a name that is taken is ignored. The registry keeps no
    // reference to it, as use_count 1 shows, and an unknown name yields an empty pointer.
    EventSourceCreatorBase::registerCreator("EVENT_SOURCE_TEST", first);
    EventSourceCreatorBase::registerCreator("EVENT_SOURCE_TEST", second);
    EXPECT_EQ(EventSourceCreatorBase::findCreator("EVENT_SOURCE_TEST").get(), first.get());
    EXPECT_EQ(second.use_count(), 1);
    EXPECT_FALSE(EventSourceCreatorBase::findCreator("EVENT_SOURCE_ABSENT"));
}

// Polling a tree discovered from the test hardware.
class Polling : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestTree::resetTestClasses();
        // Scripts one controller, number 1, with one drive, number 1. The two discover operations
        // let Reenumerate find controllers under the root and drives under controllers.
        Hardware::current().controllers = {{1, {}, {{1, {}}}}};
        DeviceOperationRegistry<TestRoot>::classOperations().push_back(TestTree::makeDiscoverControllers());
        DeviceOperationRegistry<TestController>::classOperations().push_back(TestTree::makeDiscoverDrives());
        root = DevicePtr(new TestRoot());
        Core::Device::ReenumeratePredicate all;
        root->Reenumerate(all);
    }
    void TearDown() override
    {
        // The root is released before the reset, so the test classes are reset with no tree still
        // holding them.
        root.reset();
        TestTree::resetTestClasses();
    }

    // Changes the hardware between two poll cycles.
    template <class Change>
    void change(Change change)
    {
        // The mutex comes from the class, not from a source object, so the hardware edit is
        // serialized with whatever else takes it, whichever source is polling.
        Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> mutex = EventSourceKIVOModTreeDelta::mutex();
        Common::Synchronization::ScopedMutexLock<Common::Synchronization::RecursiveProcessMutex> lock(*mutex);
        change(Hardware::current());
    }

    DevicePtr root;
};

TEST_F(Polling, SubscribersShareOnePollerAndSeeEveryChange)
{
    EventSourceKIVOModTreeDelta source;
    Common::shared_ptr<Receiver> first(new Receiver());
    Common::shared_ptr<Receiver> second(new Receiver());
    Core::AttributeMap arguments;
    // A first subscription with empty arguments fills in the poll interval key and sets the
    // interval to 0. A second subscriber on the same root then joins the same subscription, so the
    // count stays 1.
    source.subscribe(arguments, root, first, Common::shared_ptr<Core::EventContext>());
    EXPECT_TRUE(arguments.contains(ATTR_NAME_POLL_INTERVAL_DELAY)); // read through the index operator
    EXPECT_EQ(source.getPollInterval(), 0);
    source.subscribe(arguments, root, second, Common::shared_ptr<Core::EventContext>());
    EXPECT_EQ(source.subscriptionCount(), 1u);

    change([](Hardware& hardware) { hardware.controllers[0].drives.push_back({2, {{"ATTR_NAME_MODEL", "m"}}}); });
    ASSERT_TRUE(first->waitFor(1));
    ASSERT_TRUE(second->waitFor(1));
    // The new drive arrives with the attributes scripted for it in Hardware.
    EXPECT_EQ(summary(first->events()[0]), "NEW_DEVICE TR:C1:D2");
    EXPECT_EQ(first->events()[0].at("ATTR_NAME_MODEL"), "m");
    EXPECT_EQ(summary(second->events()[0]), "NEW_DEVICE TR:C1:D2");

    source.unsubscribe(root, first);
    // The subscription outlives the first unsubscribe because the second receiver still holds it.
    EXPECT_EQ(source.subscriptionCount(), 1u);
    change([](Hardware& hardware) { hardware.controllers.clear(); });
    // Four events: the earlier NEW_DEVICE plus three deletions, with the parent first.
    ASSERT_TRUE(second->waitFor(4));
    EXPECT_EQ(summaries(second->events()),
              (std::vector<std::string>{"NEW_DEVICE TR:C1:D2", "DELETED_DEVICE TR:C1", "DELETED_DEVICE TR:C1:D1",
                                        "DELETED_DEVICE TR:C1:D2"}));
    source.unsubscribe(root, second);
    EXPECT_EQ(source.subscriptionCount(), 0u);
    // The client's own tree is untouched by the polls.
    EXPECT_EQ(TestTree::childCount(root), 1u);
}

TEST_F(Polling, IntervalIsSetFirstAndOnlyLoweredAfterwards)
{
    Common::shared_ptr<Receiver> receiver(new Receiver());
    {
        EventSourceKIVOModTreeDelta source;
        Core::AttributeMap slow;
        slow[ATTR_NAME_POLL_INTERVAL_DELAY] = Core::AttributeValue("5000");
        // The first value sets the interval. " +1000ms" is read as 1000 despite the space, the
        // sign and the unit, and replaces 5000 because it is lower. A subscription with no
        // interval leaves the interval alone, and 3000 is ignored because it is higher.
        source.subscribe(slow, root, receiver, Common::shared_ptr<Core::EventContext>());
        EXPECT_EQ(source.getPollInterval(), 5000);
        Core::AttributeMap faster;
        faster[ATTR_NAME_POLL_INTERVAL_DELAY] = Core::AttributeValue(" +1000ms");
        source.subscribe(faster, root, receiver, Common::shared_ptr<Core::EventContext>());
        EXPECT_EQ(source.getPollInterval(), 1000);
        Core::AttributeMap none;
        source.subscribe(none, root, receiver, Common::shared_ptr<Core::EventContext>());
        Core::AttributeMap slower;
        slower[ATTR_NAME_POLL_INTERVAL_DELAY] = Core::AttributeValue("3000");
        source.subscribe(slower, root, receiver, Common::shared_ptr<Core::EventContext>());
        EXPECT_EQ(source.getPollInterval(), 1000);
        // Destroying the source stops its pollers.
    }
    EventSourceKIVOModTreeDelta source;
    Core::AttributeMap none;
    source.subscribe(none, root, receiver, Common::shared_ptr<Core::EventContext>());
    // Here the first subscription has no interval, which sets 0, and the later 5000 cannot raise
    // it.
    EXPECT_EQ(source.getPollInterval(), 0);
    Core::AttributeMap slow;
    slow[ATTR_NAME_POLL_INTERVAL_DELAY] = Core::AttributeValue("5000");
    source.subscribe(slow, root, receiver, Common::shared_ptr<Core::EventContext>());
    EXPECT_EQ(source.getPollInterval(), 0);
    source.unsubscribe(root, receiver);
    EXPECT_EQ(source.subscriptionCount(), 1u); // the receiver was held twice
    source.unsubscribe(root, receiver);
    EXPECT_EQ(source.subscriptionCount(), 0u);
    // Calling unsubscribe with nothing subscribed must leave the count at 0 and not fail.
    source.unsubscribe(root, receiver); // nothing subscribed: nothing happens
}

// Unsubscribes itself from inside notify, which runs on a poller thread. exchange makes the call
// happen once, even if further events arrive before the subscription is gone.
class Leaver : public Core::EventSubscriber {
public:
    Leaver(EventSourceKIVOModTreeDelta& source, DevicePtr device) : source_(source), device_(device) {}
    void notify(const Core::AttributeSource&) override
    {
        if (!left.exchange(true)) {
            source_.unsubscribe(device_, self);
        }
    }
    // The same shared pointer that was subscribed, so unsubscribe can match it. It also keeps the
    // Leaver alive from inside, so the test must reset it.
    Common::shared_ptr<Core::EventSubscriber> self;
    std::atomic<bool> left{false};

private:
    EventSourceKIVOModTreeDelta& source_;
    DevicePtr device_;
};

TEST_F(Polling, AReceiverMayUnsubscribeWhileNotified)
{
    EventSourceKIVOModTreeDelta source;
    Leaver* leaver = new Leaver(source, root);
    Common::shared_ptr<Core::EventSubscriber> receiver(leaver);
    leaver->self = receiver;
    Core::AttributeMap arguments;
    source.subscribe(arguments, root, receiver, Common::shared_ptr<Core::EventContext>());
    change([](Hardware& hardware) { hardware.controllers[0].drives.push_back({2, {}}); });
    // Polls the flag for at most about five seconds, like Receiver::waitFor.
    for (int i = 0; i < 1000 && !leaver->left.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(leaver->left.load());
    EXPECT_EQ(source.subscriptionCount(), 0u);
    // Breaks the self-reference so the Leaver can be freed.
    leaver->self.reset();
}

TEST_F(Polling, PollerEndsWhenTheWatchedDeviceLeavesTheTree)
{
    EventSourceKIVOModTreeDelta source;
    Common::shared_ptr<Receiver> receiver(new Receiver());
    DevicePtr controller = childAt(root, 0);
    Core::AttributeMap arguments;
    // Watches the controller, not the root, and first checks that its new drive is reported.
    source.subscribe(arguments, controller, receiver, Common::shared_ptr<Core::EventContext>());
    change([](Hardware& hardware) { hardware.controllers[0].drives.push_back({2, {}}); });
    ASSERT_TRUE(receiver->waitFor(1));
    EXPECT_EQ(summary(receiver->events()[0]), "NEW_DEVICE TR:C1:D2");
    {
        Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> mutex = EventSourceKIVOModTreeDelta::mutex();
        Common::Synchronization::ScopedMutexLock<Common::Synchronization::RecursiveProcessMutex> lock(*mutex);
        // The client tree is edited under the same process mutex used for hardware edits.
        root->RemoveDevice(controller);
    }
    // Removing the device does not drop the subscription; it is counted until the client
    // unsubscribes.
    EXPECT_EQ(source.subscriptionCount(), 1u);
    source.unsubscribe(controller, receiver);
    EXPECT_EQ(source.subscriptionCount(), 0u);
}

// Each round of the poller is a pass of its own: a device that let a
// command time out in one round is asked again in the next, not refused for
// the poller's whole life.
TEST_F(Polling, EachRoundIsAPassOfItsOwn)
{
    // The test thread's id lets the operation tell its own calls from poller calls.
    const std::thread::id tester = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<uint32_t> found; // the time-out each round of the poller found noted for the controller
    DeviceOperationRegistry<TestController>::classOperations().push_back(
        Common::shared_ptr<Core::DeviceOperation>(new TestTree::ScriptedOperation(
            "OPERATION_TEST_TIMED_OUT_READ", Core::DeviceOperation::KIND_DISCOVER, 7,
            [&](Core::Device&, TestTree::ScriptedOperation&) {
                // Calls on the test thread are ignored, so only rounds run by the poller are
                // recorded.
                if (std::this_thread::get_id() != tester) {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Each round first reads the error noted for the controller and then notes a
                    // time-out. The final check expects every read to give 0, so no note carries
                    // over into the next round.
                    found.push_back(Core::SysMod::TimedOutTargetError("TR:C1"));
                    Core::SysMod::NoteTimedOutTarget("TR:C1", ERROR_SEM_TIMEOUT);
                }
                return Core::OperationReturn();
            })));
    const auto rounds = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return found.size();
    };
    {
        EventSourceKIVOModTreeDelta source;
        Common::shared_ptr<Receiver> receiver(new Receiver());
        Core::AttributeMap arguments;
        source.subscribe(arguments, root, receiver, Common::shared_ptr<Core::EventContext>());
        // Waits for at least three poller rounds, bounded at about five seconds.
        for (int i = 0; i < 1000 && rounds() < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Destroying the source stops its poller.
    }
    ASSERT_GE(found.size(), 3u);
    // Every recorded value must be 0, whatever the number of rounds.
    EXPECT_EQ(found, std::vector<uint32_t>(found.size(), 0u));
}

} // namespace
