/*
 * Holds the library's process-wide state: initialisation flags, the tree mutex, the default
 * re-enumeration context, the device event publisher and the version numbers. initialize sets the
 * flags and registers the tree-delta event source creator once. resetProcessState clears that
 * state and the registries so that initialize can run again.
 */
#include "storage_library/core/library.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/eventSource.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/core/reenumerateContext.h"
#include "storage_library/sysmod/timedOutTargets.h"

namespace Core {

bool initialized = false;
bool debugXmlEnabled = false;
bool performTimeEnabled = false;

Common::Synchronization::ProcessMutex& treeMutex()
{
    // Never destroyed: a static destructor elsewhere may still lock it.
    static Common::Synchronization::ProcessMutex* const mutex = new Common::Synchronization::ProcessMutex();
    return *mutex;
}

const Common::shared_ptr<ReenumerateContext>& defaultReenumerateContext()
{
    // One top-down context shared by every caller that takes the default.
    static const Common::shared_ptr<ReenumerateContext> context(
        new ReenumerateContext(ReenumerateContext::PHASE_TOP_DOWN));
    return context;
}

DeviceEventPublisher& deviceEventPublisher()
{
    // Function-local static built on first use; resetProcessState removes its subscribers but
    // keeps the object.
    static DeviceEventPublisher publisher;
    return publisher;
}
const std::string reenumerateSourceDeviceIdName(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID);

void initialize(const bool& debugXml, const bool& performTime)
{
    // Later calls are ignored, even with different arguments, until resetProcessState clears the
    // flag.
    if (initialized) {
        return;
    }
    initialized = true;
    debugXmlEnabled = debugXml;
    performTimeEnabled = performTime;
    EventSourceCreatorBase::registerCreator(
        EVENT_SOURCE_KIVOMOD_TREE_DELTA,
        Common::shared_ptr<EventSourceCreatorBase>(new EventSourceCreator<EventSourceKIVOModTreeDelta>()));
}

void resetProcessState()
{
    initialized = false;
    debugXmlEnabled = false;
    performTimeEnabled = false;
    OperationRegistry::reset();
    Common::Trace::removeStreams();
    DeviceFactory::releaseRoot();
    EventSourceCreatorBase::removeCreators();
    deviceEventPublisher().removeSubscribers();
    // Starts a new command pass so that no command timeout is carried into the next use.
    SysMod::BeginCommandPass();
}

bool isInitialized()
{
    return initialized;
}

bool isDebugXmlEnabled()
{
    return debugXmlEnabled;
}

bool isPerformTimeEnabled()
{
    return performTimeEnabled;
}

uint8_t Version::getMajor()
{
    return 4;
}

uint8_t Version::getMinor()
{
    return 10;
}

uint8_t Version::getBuild()
{
    return 43;
}

uint8_t Version::getRevision()
{
    return 0;
}

const char* Version::getBuildDate()
{
    return "2019-04-23";
}

std::string Version::getText()
{
    // Each byte is widened before formatting so that it prints as a number rather than as a
    // character.
    return Common::toString(static_cast<unsigned long long>(getMajor())) + "." +
           Common::toString(static_cast<unsigned long long>(getMinor())) + "." +
           Common::toString(static_cast<unsigned long long>(getBuild())) + "." +
           Common::toString(static_cast<unsigned long long>(getRevision()));
}

void DeviceEventPublisher::publish(DevicePtr device)
{
    // Subscribers are notified in list order, within this call, each with the same device.
    for (Common::list<Common::shared_ptr<Subscriber>>::iterator it = subscribers_.begin(); it != subscribers_.end();
         ++it) {
        (*it)->notify(device);
    }
}

} // namespace Core
