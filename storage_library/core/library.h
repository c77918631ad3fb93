// Library start-up, process-wide objects and version.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/common/synchronization.h"
#include "storage_library/core/deviceSubscriber.h"

#include <cstdint>
#include <string>

namespace Core {

// Start-up state, false at load and set by the first initialize.
extern bool initialized;
extern bool debugXmlEnabled;
extern bool performTimeEnabled;

// Fixes the two debugging switches and registers the tree-delta event
// source; only the first call has an effect.
void initialize(const bool& debugXml, const bool& performTime);
bool isInitialized();
// Every re-enumeration writes the device-tree dump.
bool isDebugXmlEnabled();
// Results carry ATTR_NAME_PERFORM_TIME.
bool isPerformTimeEnabled();

class Version {
public:
    static uint8_t getMajor();
    static uint8_t getMinor();
    static uint8_t getBuild();
    static uint8_t getRevision();
    static const char* getBuildDate();
    // "4.10.43.0"
    static std::string getText();
};

// Told before every re-enumeration which device is about to be re-enumerated.
class DeviceEventPublisher {
public:
    class Subscriber {
    public:
        virtual ~Subscriber() = default;
        virtual void notify(DevicePtr device) = 0;
    };

    virtual ~DeviceEventPublisher() = default;
    void addSubscriber(Common::shared_ptr<Subscriber> subscriber) { subscribers_.push_back(subscriber); }
    void publish(DevicePtr device);
    void removeSubscribers() { subscribers_.clear(); }

private:
    Common::list<Common::shared_ptr<Subscriber>> subscribers_;
};

// Process-wide objects, made on first use so that the static initialisers of
// other files may already reach them.
// Serialises whole re-enumerations.
Common::Synchronization::ProcessMutex& treeMutex();
DeviceEventPublisher& deviceEventPublisher();
extern const std::string reenumerateSourceDeviceIdName;

// For tests, so that any order of tests sees the same library: returns the
// process-wide state to what it is at load: start-up flags, the operation
// registry (tables, creator pool, class lists), the trace streams, the
// factory's root, the event-source creators, the re-enumeration
// subscribers and the calling thread's pass (the devices that did not answer).
void resetProcessState();

} // namespace Core
