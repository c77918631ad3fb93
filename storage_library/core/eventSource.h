// Device-tree events: a receiver subscribed for a device is told of every
// device that appears, disappears or changes an attribute.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/pair.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/common/synchronization.h"
#include "storage_library/core/attributeSource.h"
#include "storage_library/core/deviceSubscriber.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Core {

class EventSource {
public:
    virtual ~EventSource() = default;
};

// The receiver of events; the event lives only for the call.
class EventSubscriber {
public:
    virtual ~EventSubscriber() = default;
    virtual void notify(const AttributeSource& event) = 0;
};

// The caller's context kept with a receiver; the library never reads it.
class EventContext {
public:
    virtual ~EventContext() = default;
};

class DeviceEventSource : public EventSource {
public:
    virtual bool canWatch(DevicePtr device) = 0;
    virtual void subscribe(AttributeMap& arguments, DevicePtr device, Common::shared_ptr<EventSubscriber> receiver,
                           Common::shared_ptr<EventContext> context) = 0;
    virtual void unsubscribe(DevicePtr device, Common::shared_ptr<EventSubscriber> receiver) = 0;
};

class EventPublisher {
public:
    virtual ~EventPublisher() = default;
};

class CloneConsumer {
public:
    virtual ~CloneConsumer() = default;
};

} // namespace Core

// Makes event sources; creators are registered under a name.
class EventSourceCreatorBase {
public:
    typedef Common::pair<std::string, Common::shared_ptr<EventSourceCreatorBase>> Entry;
    typedef Common::list<Entry> CreatorList;

    virtual ~EventSourceCreatorBase() = default;
    // A new source, owned by the caller.
    virtual Core::EventSource* create() = 0;

    // The first registration of a name wins.
    static void registerCreator(const std::string& name, Common::shared_ptr<EventSourceCreatorBase> creator);
    // The creator registered under the name; empty when none.
    static Common::shared_ptr<EventSourceCreatorBase> findCreator(const std::string& name);

    static CreatorList& creators();
    // Forgets every creator (tests).
    static void removeCreators();
    static Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> creatorsMutex();
};

template <class T>
class EventSourceCreator : public EventSourceCreatorBase {
public:
    Core::EventSource* create() override { return new T(); }
};

// The delta between two states of a subtree, as events.
class EventDelta {
public:
    virtual ~EventDelta() = default;
    void compareDevices(Core::EventSubscriber& receiver, Core::DevicePtr before, Core::DevicePtr after);
    void compareAttributes(Core::EventSubscriber& receiver, Core::DevicePtr before, Core::DevicePtr after);
    void publishPresence(Core::EventSubscriber& receiver, Core::DevicePtr before, Core::DevicePtr after);
    void publishEvent(Core::EventSubscriber& receiver, Core::DevicePtr device, const std::string& qualifier,
                      const std::string& name, const Core::AttributeValue& oldValue,
                      const Core::AttributeValue& newValue);
};

typedef Common::pair<Common::shared_ptr<Core::EventSubscriber>, Common::shared_ptr<Core::EventContext>> ReceiverEntry;
typedef Common::list<ReceiverEntry> ReceiverList;

// Polls a private copy of the tree and hands the changes to the receivers.
class EventPollerThread : public Common::Synchronization::Threadable,
                          public EventDelta,
                          public Core::AttributePublisher,
                          public Core::EventPublisher,
                          public Core::CloneConsumer {
public:
    EventPollerThread(Common::shared_ptr<std::atomic<bool>> running, const std::atomic<int32_t>* pollInterval,
                      Core::DevicePtr device, Common::shared_ptr<ReceiverList> receivers);
    void operator()() override;

private:
    bool attached() const;
    void poll(const Core::DevicePtr& current);

    Common::shared_ptr<std::atomic<bool>> running_;
    const std::atomic<int32_t>* pollInterval_;
    Core::DevicePtr device_;
    Common::shared_ptr<ReceiverList> receivers_;
};

// The tree-delta source: one poller thread per watched device.
class EventSourceKIVOModTreeDelta : public Core::DeviceEventSource {
public:
    // Interval value meaning that no subscription has set one yet.
    static constexpr int32_t unsetInterval = 300001;

    struct Subscription {
        EventPollerThread* poller;
        Common::Synchronization::Thread* thread;
        Common::shared_ptr<std::atomic<bool>> running;
        Core::DevicePtr device;
        Common::shared_ptr<ReceiverList> receivers;
    };

    EventSourceKIVOModTreeDelta();
    // Stops and joins every poller of the source.
    ~EventSourceKIVOModTreeDelta() override;

    // True for the root of a device tree.
    bool canWatch(Core::DevicePtr device) override;
    void subscribe(Core::AttributeMap& arguments, Core::DevicePtr device,
                   Common::shared_ptr<Core::EventSubscriber> receiver,
                   Common::shared_ptr<Core::EventContext> context) override;
    // Removes the receiver; the last one stops the device's poller.
    void unsubscribe(Core::DevicePtr device, Common::shared_ptr<Core::EventSubscriber> receiver) override;

    int32_t getPollInterval() const { return pollInterval.load(); }
    std::size_t subscriptionCount();

    // Shared by every tree-delta source of the process.
    static Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> mutex();

private:
    static void stop(Subscription& subscription);

    std::atomic<int32_t> pollInterval;
    Common::list<Subscription> subscriptions;
    // Subscriptions ended from their own poller thread, joined later.
    Common::list<Subscription> retired;
};
