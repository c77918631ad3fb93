/*
 * Watches device trees by polling. A tree-delta source keeps one subscription per distinct watched
 * device, and each subscription has a poller thread. The poller clones the whole tree,
 * re-enumerates the copy of the device at the poll interval, and turns the difference from a
 * pre-poll clone into events for every receiver. EventDelta walks both trees, pairs children by
 * equality, and reports devices added, deleted or with changed attributes. Subscribe, unsubscribe
 * and every poll lock one process-wide recursive mutex, and a poller is stopped by clearing its
 * running flag and then joined outside that mutex.
 */
#include "storage_library/core/eventSource.h"

#include "storage_library/common/time.h"
#include "storage_library/common/timing.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/sysmod/timedOutTargets.h"

#include <ctime>
#include <exception>

using Common::Synchronization::RecursiveProcessMutex;
using Common::Synchronization::ScopedMutexLock;
using Core::AttributePair;
using Core::DevicePtr;

namespace {

// A poll: every discovery and read runs again and vanished children go, but
// no association is built and write operations wait for their first lookup.
class EventRefreshPredicate : public Core::Device::ReenumeratePredicate {
public:
    bool AcceptAssociation(DevicePtr, const std::string&) override { return false; }
    bool DeferWriteRegistration() override { return true; }
};

// Reads a leading decimal integer: skips whitespace (space and tab through carriage return), takes
// one optional sign, then digits up to the first non-digit. Text with no digits gives 0, so "
// -250ms" gives -250 and "abc" gives 0. The arithmetic is unsigned, so negation and overflow wrap
// modulo 2^32 instead of being undefined.
int32_t parseInterval(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<int32_t>(value);
}

} // namespace

// ---- creator registry --------------------------------------------------------

EventSourceCreatorBase::CreatorList& EventSourceCreatorBase::creators()
{
    // Function-local static built on first use, so registrations made from other static
    // initialisers find it ready.
    static CreatorList list;
    return list;
}

Common::shared_ptr<RecursiveProcessMutex> EventSourceCreatorBase::creatorsMutex()
{
    // Held by shared_ptr; each caller copies it before locking, so the mutex stays alive for as
    // long as the lock is held.
    static Common::shared_ptr<RecursiveProcessMutex> mutex(new RecursiveProcessMutex());
    return mutex;
}

void EventSourceCreatorBase::removeCreators()
{
    Common::shared_ptr<RecursiveProcessMutex> mutex = creatorsMutex();
    ScopedMutexLock<RecursiveProcessMutex> lock(*mutex);
    creators().clear();
}

void EventSourceCreatorBase::registerCreator(const std::string& name, Common::shared_ptr<EventSourceCreatorBase> creator)
{
    Common::shared_ptr<RecursiveProcessMutex> mutex = creatorsMutex();
    ScopedMutexLock<RecursiveProcessMutex> lock(*mutex);
    // Linear search by name; a repeated name keeps the earlier creator and drops the new one
    // without any answer.
    for (CreatorList::iterator it = creators().begin(); it != creators().end(); ++it) {
        if (it->first == name) {
            return;
        }
    }
    creators().push_back(Entry(name, creator));
}

Common::shared_ptr<EventSourceCreatorBase> EventSourceCreatorBase::findCreator(const std::string& name)
{
    Common::shared_ptr<RecursiveProcessMutex> mutex = creatorsMutex();
    ScopedMutexLock<RecursiveProcessMutex> lock(*mutex);
    for (CreatorList::iterator it = creators().begin(); it != creators().end(); ++it) {
        if (it->first == name) {
            return it->second;
        }
    }
    return Common::shared_ptr<EventSourceCreatorBase>();
}

// ---- delta -------------------------------------------------------------------

void EventDelta::compareDevices(Core::EventSubscriber& receiver, DevicePtr before, DevicePtr after)
{
    // A missing side means the device appeared or vanished; when both exist and Equals holds, only
    // attributes can differ. Two present but unequal devices give no event of their own, yet their
    // children are still compared.
    if (!before || !after) {
        publishPresence(receiver, before, after);
    } else if (before->Equals(*after)) {
        compareAttributes(receiver, before, after);
    }
    // Snapshot of the after children; each match is erased from it so that an after child is
    // paired with at most one before child, and whatever is left over is new.
    Core::DeviceList working;
    if (after) {
        for (Core::DeviceIterator it = after->ChildrenBegin(); it != after->ChildrenEnd(); ++it) {
            working.push_back(*it);
        }
    }
    if (before) {
        Core::DeviceList beforeChildren;
        for (Core::DeviceIterator it = before->ChildrenBegin(); it != before->ChildrenEnd(); ++it) {
            beforeChildren.push_back(*it);
        }
        for (Core::DeviceIterator it = beforeChildren.begin(); it != beforeChildren.end(); ++it) {
            DevicePtr match;
            // Pairs each before child with the first equal after child still unmatched. Example:
            // before children A, B and after children B', C give B with B', A alone (deleted) and
            // C alone (new); the recursion then reports every device below A as deleted and below
            // C as new.
            Core::DeviceIterator found = Core::findEqualDevice(working.begin(), working.end(), **it);
            if (found != working.end()) {
                match = *found;
                working.erase(found);
            }
            // A null match recurses as the deletion of this child and all of its descendants.
            compareDevices(receiver, *it, match);
        }
    }
    for (Core::DeviceIterator it = working.begin(); it != working.end(); ++it) {
        compareDevices(receiver, DevicePtr(), *it);
    }
}

void EventDelta::compareAttributes(Core::EventSubscriber& receiver, DevicePtr before, DevicePtr after)
{
    // Both maps are copied; names found in the old map are erased from remaining, so after the
    // loop it holds only the attributes the device gained.
    Core::AttributeMap remaining = after->attributes();
    const Core::AttributeMap previous = before->attributes();
    for (Core::AttributeMap::const_iterator it = previous.begin(); it != previous.end(); ++it) {
        Core::AttributeMap::iterator now = remaining.find(it->first);
        if (now == remaining.end()) {
            // A vanished attribute is reported on the before device with an empty new value.
            publishEvent(receiver, before, ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE, it->first, it->second,
                         Core::AttributeValue());
        } else {
            if (it->second != now->second) {
                publishEvent(receiver, before, ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE, it->first, it->second,
                             now->second);
            }
            remaining.erase(it->first);
        }
    }
    for (Core::AttributeMap::const_iterator it = remaining.begin(); it != remaining.end(); ++it) {
        // Gained attributes are reported on the after device with an empty old value.
        publishEvent(receiver, after, ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE, it->first, Core::AttributeValue(),
                     it->second);
    }
}

void EventDelta::publishPresence(Core::EventSubscriber& receiver, DevicePtr before, DevicePtr after)
{
    // Only the two one-sided cases publish; both null or both present produce nothing.
    if (!before && after) {
        publishEvent(receiver, after, ATTR_VALUE_EVENT_QUALIFIER_NEW_DEVICE, std::string(), Core::AttributeValue(),
                     Core::AttributeValue());
    } else if (before && !after) {
        publishEvent(receiver, before, ATTR_VALUE_EVENT_QUALIFIER_DELETED_DEVICE, std::string(),
                     Core::AttributeValue(), Core::AttributeValue());
    }
}

void EventDelta::publishEvent(Core::EventSubscriber& receiver, DevicePtr device, const std::string& qualifier,
                              const std::string& name, const Core::AttributeValue& oldValue,
                              const Core::AttributeValue& newValue)
{
    Core::AttributeSource event;
    // Presence events have no attribute name, so they carry a copy of every non-empty attribute of
    // the device; attribute-change events carry only the fields set below.
    if (name.empty()) {
        for (Core::AttributeMap::const_iterator it = device->attributes().begin(); it != device->attributes().end();
             ++it) {
            if (!it->second.toString().empty()) {
                event.setAttribute(*it);
            }
        }
    }
    event.setAttribute(AttributePair(ATTR_NAME_EVENT_TIME_STAMP, Common::time().toString()));
    // The time stamp is always set; an empty type, unique id, name or value is left out, so an
    // added attribute has no old-value field and a removed one has no new-value field.
    event.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_TYPE, device->getAttribute(ATTR_NAME_TYPE)));
    event.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_EVENT_QUALIFIER, qualifier));
    event.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_UNIQUE_ID, device->getAttribute(ATTR_NAME_UNIQUE_ID)));
    event.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_ATTR_NAME, name));
    event.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_OLD_VALUE, oldValue));
    event.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_NEW_VALUE, newValue));
    receiver.notify(event);
}

// ---- poller ------------------------------------------------------------------

EventPollerThread::EventPollerThread(Common::shared_ptr<std::atomic<bool>> running,
                                     const std::atomic<int32_t>* pollInterval, DevicePtr device,
                                     Common::shared_ptr<ReceiverList> receivers)
    : running_(running), pollInterval_(pollInterval), device_(device), receivers_(receivers)
{
}

bool EventPollerThread::attached() const
{
    // A device that has lost its parent has been taken out of the tree; the mod root itself counts
    // as attached without a parent.
    return running_->load() &&
           (device_->HasParent() || device_->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MOD_ROOT));
}

void EventPollerThread::operator()()
{
    // Polls run on a clone of the whole tree, found by walking up to the mod root, so
    // re-enumeration never touches the live tree; the watched device is found in the clone by its
    // unique id. With no root, no clone or no match, the thread ends without polling.
    Core::DeviceFinder rootFinder(device_);
    rootFinder.addAttribute(AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MOD_ROOT));
    const DevicePtr root = rootFinder.findFirst(Core::DeviceFinder::DIRECTION_UP);
    if (!root) {
        return;
    }
    DevicePtr copiedRoot = root->CloneTree();
    if (!copiedRoot) {
        return;
    }
    Core::DeviceFinder currentFinder(copiedRoot);
    currentFinder.addAttribute(AttributePair(ATTR_NAME_UNIQUE_ID, device_->getAttributeString(ATTR_NAME_UNIQUE_ID)));
    const DevicePtr current = currentFinder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);

    try {
        while (current && attached()) {
            const std::time_t start = std::time(nullptr);
            std::time_t now = std::time(nullptr);
            const uint32_t interval = static_cast<uint32_t>(pollInterval_->load());
            // Waits in half-second steps until the elapsed whole seconds, in milliseconds, reach
            // the interval, so a 1500 ms interval waits about 2 s. Clearing running ends the wait
            // within one step. The interval is read again each round, so a later subscription that
            // lowers it takes effect on the next wait.
            while (running_->load() && static_cast<uint32_t>(now - start) * 1000u < interval) {
                Common::sleepMilliseconds(500);
                now = std::time(nullptr);
            }
            if (!attached()) {
                // Goes back to the loop test, which ends polling unless the device is attached
                // again.
                continue;
            }
            poll(current);
        }
    } catch (const std::exception&) {
        // A failing operation ends the polling; the copies are taken down below.
    }
    // Takes down the clone however the loop ended, including after an exception.
    copiedRoot->Reset();
}

void EventPollerThread::poll(const DevicePtr& current)
{
    // Same mutex as subscribe and unsubscribe, so the receiver list cannot change mid-poll and
    // running is checked after any unsubscribe that cleared it. The mutex is recursive, so a
    // receiver may call unsubscribe from notify on this thread.
    Common::shared_ptr<RecursiveProcessMutex> mutex = EventSourceKIVOModTreeDelta::mutex();
    ScopedMutexLock<RecursiveProcessMutex> lock(*mutex);
    if (!running_->load()) {
        return;
    }
    // Cloned before re-enumerating: the clone holds the old state, and current, updated in place,
    // holds the new one.
    DevicePtr before = current->CloneTree();
    // Each poll is a pass of its own: a device that let a command time out
    // in one poll is asked again in the next.
    Core::SysMod::BeginCommandPass();
    EventRefreshPredicate predicate;
    current->Reenumerate(predicate);
    // A receiver may unsubscribe while it is notified: walk a copy.
    ReceiverList receivers(*receivers_);
    for (ReceiverList::iterator it = receivers.begin(); it != receivers.end(); ++it) {
        Common::shared_ptr<Core::EventSubscriber> receiver = it->first;
        if (receiver) {
            // Each receiver gets the full delta on its own; an entry with an empty receiver
            // pointer is skipped.
            compareDevices(*receiver, before, current);
        }
    }
    if (before) {
        // Only the pre-poll clone is reset; current stays as the base of the next poll.
        before->Reset();
    }
}

// ---- tree-delta source --------------------------------------------------------

Common::shared_ptr<RecursiveProcessMutex> EventSourceKIVOModTreeDelta::mutex()
{
    // One mutex for every tree-delta source in the process, also taken by each poller's poll.
    static Common::shared_ptr<RecursiveProcessMutex> shared(new RecursiveProcessMutex());
    return shared;
}

// unsetInterval marks that no subscription has chosen an interval yet; the first subscribe
// replaces it.
EventSourceKIVOModTreeDelta::EventSourceKIVOModTreeDelta() : pollInterval(unsetInterval) {}

EventSourceKIVOModTreeDelta::~EventSourceKIVOModTreeDelta()
{
    // Subscriptions are moved out under the mutex but stopped after it is released, since a poller
    // may be waiting for the mutex in poll, and joining it while holding the mutex would never
    // return.
    Common::list<Subscription> ending;
    {
        Common::shared_ptr<RecursiveProcessMutex> shared = mutex();
        ScopedMutexLock<RecursiveProcessMutex> lock(*shared);
        for (Common::list<Subscription>::iterator it = subscriptions.begin(); it != subscriptions.end(); ++it) {
            it->running->store(false);
            ending.push_back(*it);
        }
        subscriptions.clear();
        // Retired subscriptions already had running cleared by unsubscribe.
        for (Common::list<Subscription>::iterator it = retired.begin(); it != retired.end(); ++it) {
            ending.push_back(*it);
        }
        retired.clear();
    }
    for (Common::list<Subscription>::iterator it = ending.begin(); it != ending.end(); ++it) {
        stop(*it);
    }
}

void EventSourceKIVOModTreeDelta::stop(Subscription& subscription)
{
    // Clearing running makes the poller leave its wait within one sleep step and its loop at the
    // next test, so join returns.
    subscription.running->store(false);
    subscription.thread->join();
    // The thread, built with the poller, is deleted before it.
    delete subscription.thread;
    delete subscription.poller;
    subscription.thread = nullptr;
    subscription.poller = nullptr;
}

bool EventSourceKIVOModTreeDelta::canWatch(DevicePtr device)
{
    Common::shared_ptr<RecursiveProcessMutex> shared = mutex();
    ScopedMutexLock<RecursiveProcessMutex> lock(*shared);
    // Only a Schema::ModRoot object qualifies; any other device, or an empty pointer, gives false.
    return dynamic_cast<Schema::ModRoot*>(device.get()) != nullptr;
}

std::size_t EventSourceKIVOModTreeDelta::subscriptionCount()
{
    Common::shared_ptr<RecursiveProcessMutex> shared = mutex();
    ScopedMutexLock<RecursiveProcessMutex> lock(*shared);
    return subscriptions.size();
}

void EventSourceKIVOModTreeDelta::subscribe(Core::AttributeMap& arguments, DevicePtr device,
                                            Common::shared_ptr<Core::EventSubscriber> receiver,
                                            Common::shared_ptr<Core::EventContext> context)
{
    if (!device) {
        return;
    }
    Common::shared_ptr<RecursiveProcessMutex> shared = mutex();
    ScopedMutexLock<RecursiveProcessMutex> lock(*shared);
    // The requested interval, in milliseconds as the poller uses it, comes from
    // ATTR_NAME_POLL_INTERVAL_DELAY.
    const int32_t value = parseInterval(arguments[ATTR_NAME_POLL_INTERVAL_DELAY].toString());
    const int32_t interval = pollInterval.load();
    // The interval is shared by all of this source's pollers and only shrinks: the first subscribe
    // sets it to whatever it asks, and later ones only with a smaller non-zero value. Example:
    // requests of 5000, 0 and 1000 leave 5000, 5000 and then 1000.
    if ((value != 0 && value < interval) || interval == unsetInterval) {
        pollInterval.store(value);
    }
    for (Common::list<Subscription>::iterator it = subscriptions.begin(); it != subscriptions.end(); ++it) {
        // Devices are matched with Equals, so equal devices share one poller; a receiver
        // subscribed twice is listed twice and notified twice.
        if (it->device->Equals(*device)) {
            it->receivers->push_back(ReceiverEntry(receiver, context));
            return;
        }
    }
    Subscription subscription;
    subscription.running = Common::shared_ptr<std::atomic<bool>>(new std::atomic<bool>(true));
    subscription.device = device;
    subscription.receivers = Common::shared_ptr<ReceiverList>(new ReceiverList());
    subscription.receivers->push_back(ReceiverEntry(receiver, context));
    // The poller reads the interval through a pointer to this source's atomic, so the source must
    // outlive it; the destructor joins every poller first.
    subscription.poller =
        new EventPollerThread(subscription.running, &pollInterval, subscription.device, subscription.receivers);
    subscription.thread = new Common::Synchronization::Thread(subscription.poller);
    subscriptions.push_back(subscription);
}

void EventSourceKIVOModTreeDelta::unsubscribe(DevicePtr device, Common::shared_ptr<Core::EventSubscriber> receiver)
{
    if (!device) {
        return;
    }
    Subscription ending;
    {
        Common::shared_ptr<RecursiveProcessMutex> shared = mutex();
        ScopedMutexLock<RecursiveProcessMutex> lock(*shared);
        Common::list<Subscription>::iterator found = subscriptions.begin();
        for (; found != subscriptions.end(); ++found) {
            if (found->device->Equals(*device)) {
                break;
            }
        }
        if (found == subscriptions.end()) {
            return;
        }
        for (ReceiverList::iterator it = found->receivers->begin(); it != found->receivers->end(); ++it) {
            // Matches by pointer and removes only the first matching entry, one per call; an
            // unknown receiver removes nothing and the poller keeps running.
            if (it->first.get() == receiver.get()) {
                found->receivers->erase(it);
                break;
            }
        }
        if (!found->receivers->empty()) {
            return;
        }
        // Cleared while the mutex is held, so a poll that takes the mutex next returns at once.
        found->running->store(false);
        ending = *found;
        subscriptions.erase(found);
        if (ending.thread->id() == GetCurrentThreadId()) {
            // Called by a receiver on the poller's own thread: it cannot be
            // joined here; the source joins it when it is destroyed.
            retired.push_back(ending);
            return;
        }
    }
    // Joined outside the source's mutex, which the poller may be waiting for.
    stop(ending);
}
