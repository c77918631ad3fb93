// The re-enumeration engine: fixed phases over a device's subtree.
#include "storage_library/core/device.h"

#include "storage_library/common/outputStream.h"
#include "storage_library/common/process.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/timing.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/core/reenumerateContext.h"
#include "storage_library/core/visitorDebugXML.h"

#include <vector>

namespace Core {

namespace {

// Gives the operation a context for one perform and the default context back
// however the perform ends.
class ContextScope {
public:
    ContextScope(DeviceOperation& operation, const Common::shared_ptr<ReenumerateContext>& context)
        : operation_(operation)
    {
        // The operation object comes from a class-wide list. A context left set on it would be
        // seen by every device of the class.
        operation_.setContext(context);
    }
    ~ContextScope() { operation_.setContext(defaultReenumerateContext()); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    DeviceOperation& operation_;
};

// The operations of the device's class, walked in place in class-list order
// (the list is shared by every device of the class and not copied).
struct ClassOperations {
    OperationIterator first;
    OperationIterator last;
    OperationIterator begin() const { return first; }
    OperationIterator end() const { return last; }
};

// A device that is not an OperationRegistry gets an empty range. The static empty list outlives
// every call, so its end iterator can be returned and compared.
ClassOperations classOperationsOf(Device& device)
{
    OperationRegistry* registry = dynamic_cast<OperationRegistry*>(&device);
    if (registry == nullptr) {
        static OperationList none;
        static const OperationIterator noneEnd = none.end();
        return ClassOperations{noneEnd, noneEnd};
    }
    return ClassOperations{registry->classOperationsBegin(), registry->classOperationsEnd()};
}

FilterReturn applyFilter(DeviceOperation& operation, const DevicePtr& device)
{
    Common::shared_ptr<Filter> filter = operation.getFilter();
    // A class can return a null filter from pFilterImpl. In that case the default-constructed
    // FilterReturn is the verdict.
    if (!filter) {
        return FilterReturn();
    }
    return filter->filter(device);
}

bool runsTopDown(const DeviceOperation& operation)
{
    // Either top-down bit is enough. For example, a read operation with flags 0xA (TOP_DOWN_ALSO |
    // BOTTOM_UP) performs in both the top-down and the bottom-up pass.
    return (operation.getPhaseFlags() & (DeviceOperation::PHASE_TOP_DOWN | DeviceOperation::PHASE_TOP_DOWN_ALSO)) != 0;
}

// The children as shared pointers, so that a step may change the list.
std::vector<DevicePtr> childrenOf(Device& device)
{
    // Counting first lets the snapshot reserve once. The shared pointers also keep each child
    // alive while it is visited, even if a step removes it from the list.
    std::size_t count = 0;
    for (DeviceIterator it = device.ChildrenBegin(); it != device.ChildrenEnd(); ++it) {
        ++count;
    }
    std::vector<DevicePtr> children;
    children.reserve(count);
    for (DeviceIterator it = device.ChildrenBegin(); it != device.ChildrenEnd(); ++it) {
        children.push_back(*it);
    }
    return children;
}

} // namespace

// Each default answers so that a run covers everything: every operation is accepted, every descent
// is allowed, children are rediscovered and write registration is not deferred.
// RegisterPendingWriteOperations relies on a default predicate, so its pass accepts every write
// operation.
bool Device::ReenumeratePredicate::AcceptAssociation(DevicePtr, const std::string&)
{
    return true;
}

bool Device::ReenumeratePredicate::AcceptDiscovery(DevicePtr, const std::string&)
{
    return true;
}

bool Device::ReenumeratePredicate::AcceptRead(DevicePtr, const std::string&)
{
    return true;
}

bool Device::ReenumeratePredicate::Descend(DevicePtr, bool)
{
    return true;
}

bool Device::ReenumeratePredicate::DeferWriteRegistration()
{
    return false;
}

bool Device::ReenumeratePredicate::AcceptWriteOperation(DevicePtr, const std::string&)
{
    return true;
}

bool Device::ReenumeratePredicate::RediscoverChildren(DevicePtr)
{
    return true;
}

OperationReturnList Device::Reenumerate(ReenumeratePredicate& predicate)
{
    // The tree mutex is taken before the device lock. ReenumerateImpl and each pass lock this
    // device again, so Lock is taken recursively on the same thread.
    Common::Synchronization::ScopedMutexLock<Common::Synchronization::ProcessMutex> treeLock(treeMutex());
    Lock lock(*this);
    // Subscribers hear of the run before any pass starts.
    deviceEventPublisher().publish(GetSharedSelf());
    return ReenumerateImpl(predicate);
}

OperationReturnList Device::ReenumerateImpl(ReenumeratePredicate& predicate)
{
    Lock lock(*this);
    const DevicePtr self = GetSharedSelf();
    Common::Trace trace;
    trace.printf(Common::TRACE_REENUMERATE, "Reenumerate Start: %s.%s.%s.%s",
                 Common::toString(static_cast<unsigned long long>(Version::getMajor())).c_str(),
                 Common::toString(static_cast<unsigned long long>(Version::getMinor())).c_str(),
                 Common::toString(static_cast<unsigned long long>(Version::getBuild())).c_str(),
                 Common::toString(static_cast<unsigned long long>(Version::getRevision())).c_str());
    Common::StopWatch watch;
    watch.start();
    OperationReturnList results;
    // One context serves the whole run. It starts in the top-down phase and carries the starting
    // device's unique id as the source argument to every operation performed.
    Common::shared_ptr<ReenumerateContext> context(new ReenumerateContext(ReenumerateContext::PHASE_TOP_DOWN));
    context->setArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID, getAttributeString(ATTR_NAME_UNIQUE_ID));

    if (self) {
        // Pass order matters. Associations are cleared over the subtree first, then top-down
        // discovery and reads rebuild the children. Associations are then created on the rebuilt
        // tree, bottom-up reads run after their descendants, and write operations are registered
        // last.
        ClearAssociationsTree(self, predicate, results);
        trace.printf(Common::TRACE_REENUMERATE, "Top-Down Reenumerate");
        TopDownReenumerate(self, predicate, context, results);
        trace.printf(Common::TRACE_REENUMERATE, "CreateAssociations");
        CreateAssociations(self, predicate, results);
        trace.printf(Common::TRACE_REENUMERATE, "Bottom-Up Reenumerate");
        // The phase is switched on the shared context before the bottom-up pass, so the operations
        // that read it can tell the two passes apart.
        context->setPhase(ReenumerateContext::PHASE_BOTTOM_UP);
        BottomUpReenumerate(self, predicate, context, results);
        trace.printf(Common::TRACE_REENUMERATE, "RegisterWriteOperations");
        RegisterWriteOperations(self, predicate, results);
    }

    // The dump covers the whole tree from the factory root, not just this subtree. It is written
    // to the module path with .xml appended.
    if (isDebugXmlEnabled()) {
        DevicePtr root = DeviceFactory().getRoot();
        if (root) {
            const std::string path = Common::getModulePath() + ".xml";
            Common::shared_ptr<Common::OutputStream> stream(new Common::OutputStreamToFile(path.c_str(), false));
            VisitorDebugXML dump(stream);
            dump.visit(*root);
        }
    }

    // The summary is appended after every per-operation result, so it is always the last entry of
    // the list.
    OperationReturn summary(ATTR_VALUE_STATUS_SUCCESS);
    summary.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_UNIQUE_ID, GetUniqueId()));
    summary.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_OPERATION_NAME, OPERATION_DEVICE_INTERFACE));
    if (isPerformTimeEnabled()) {
        summary.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_PERFORM_TIME, Common::toString(watch.elapsedSeconds())));
    }
    results.push_back(summary);
    trace.printf(Common::TRACE_REENUMERATE, "Reenumerate Complete");
    return results;
}

void Device::ClearAssociationsTree(const DevicePtr& device, ReenumeratePredicate& predicate,
                                   OperationReturnList& results)
{
    Lock lock(*device);
    // A device is cleared before Descend is asked, so even a device whose children are refused is
    // cleared. Descend is asked with false here and with true in the other passes.
    device->ClearAssociations(results, false);
    if (predicate.Descend(device, false)) {
        for (const DevicePtr& child : childrenOf(*device)) {
            ClearAssociationsTree(child, predicate, results);
        }
    }
}

void Device::TopDownReenumerate(const DevicePtr& device, ReenumeratePredicate& predicate,
                                const Common::shared_ptr<ReenumerateContext>& context, OperationReturnList& results)
{
    Lock lock(*device);
    Common::Trace trace;
    if (trace.isEnabled()) {
        trace.printf(Common::TRACE_REENUMERATE, "Processing device: %s", device->GetUniqueId().c_str());
    } else {
        // The id is brought up to date here either way.
        device->refreshUniqueId();
    }
    // Both lists are rebuilt from empty on each top-down visit. Read and discover operations are
    // appended below, and write operations are added later by registration.
    device->operations_.clear();
    device->unavailable_.clear();

    // This is a mark-and-sweep. Deletable children are marked here, the operations below run, and
    // any child still marked is removed afterwards. A child survives only if it cannot be deleted
    // or its mark is cleared in between.
    if (predicate.RediscoverChildren(device)) {
        for (DeviceIterator it = device->ChildrenBegin(); it != device->ChildrenEnd(); ++it) {
            if ((*it)->CanBeDeleted()) {
                (*it)->SetDeleted(true);
            }
        }
    }

    const ClassOperations operations = classOperationsOf(*device);
    for (OperationIterator it = operations.begin(); it != operations.end(); ++it) {
        DeviceOperation& operation = **it;
        const int kind = operation.getKind();
        // Only read and discover operations belong to this pass; association and write kinds are
        // handled by their own passes.
        if (kind != DeviceOperation::KIND_READ && kind != DeviceOperation::KIND_DISCOVER) {
            continue;
        }
        const FilterReturn verdict = applyFilter(operation, device);
        // A filtered-out operation is recorded as unavailable and is neither performed nor listed.
        if (!verdict.isAvailable()) {
            device->recordUnavailable(verdict, operation);
            continue;
        }
        // An available operation is listed even when it does not run top-down or the predicate
        // refuses it.
        if (runsTopDown(operation)) {
            const bool accepted = kind == DeviceOperation::KIND_READ
                                      ? predicate.AcceptRead(device, operation.getName())
                                      : predicate.AcceptDiscovery(device, operation.getName());
            if (accepted) {
                ContextScope scope(operation, context);
                results.push_back(device->Perform(*it));
            }
        }
        // This also runs for operations that were never performed, so every listed operation ends
        // on the default context.
        operation.setContext(defaultReenumerateContext());
        device->operations_.push_back(*it);
    }

    // The sweep continues from the iterator RemoveDevice returns. For example, children A
    // (marked), B and C (marked) leave only B.
    for (DeviceIterator it = device->ChildrenBegin(); it != device->ChildrenEnd();) {
        if ((*it)->IsDeleted()) {
            it = device->RemoveDevice(*it);
        } else {
            ++it;
        }
    }

    // Children are walked after the device's own operations and sweep, so only the rediscovered
    // set is visited.
    if (predicate.Descend(device, true)) {
        for (const DevicePtr& child : childrenOf(*device)) {
            TopDownReenumerate(child, predicate, context, results);
        }
    }
}

void Device::CreateAssociations(const DevicePtr& device, ReenumeratePredicate& predicate, OperationReturnList& results)
{
    Lock lock(*device);
    // Each device creates its associations before its children do, on the tree the top-down pass
    // left.
    device->CreateDeviceAssociations(results, predicate);
    if (predicate.Descend(device, true)) {
        for (const DevicePtr& child : childrenOf(*device)) {
            CreateAssociations(child, predicate, results);
        }
    }
}

void Device::CreateDeviceAssociations(OperationReturnList& results, ReenumeratePredicate& predicate)
{
    Lock lock(*this);
    const DevicePtr self = GetSharedSelf();
    const ClassOperations operations = classOperationsOf(*this);
    for (OperationIterator it = operations.begin(); it != operations.end(); ++it) {
        DeviceOperation& operation = **it;
        // Unlike the top-down pass, the filter here is asked only after the kind, the
        // PHASE_ASSOCIATION bit and the predicate all accept the operation.
        if (operation.getKind() != DeviceOperation::KIND_ASSOCIATION ||
            (operation.getPhaseFlags() & DeviceOperation::PHASE_ASSOCIATION) == 0 ||
            !predicate.AcceptAssociation(self, operation.getName())) {
            continue;
        }
        const FilterReturn verdict = applyFilter(operation, self);
        if (verdict.isAvailable()) {
            results.push_back(Perform(*it));
        } else {
            recordUnavailable(verdict, operation);
        }
    }
}

void Device::BottomUpReenumerate(const DevicePtr& device, ReenumeratePredicate& predicate,
                                 const Common::shared_ptr<ReenumerateContext>& context, OperationReturnList& results)
{
    Lock lock(*device);
    // Children go first, so a device's bottom-up reads run after those of every descendant.
    if (predicate.Descend(device, true)) {
        for (const DevicePtr& child : childrenOf(*device)) {
            BottomUpReenumerate(child, predicate, context, results);
        }
    }
    const ClassOperations operations = classOperationsOf(*device);
    for (OperationIterator it = operations.begin(); it != operations.end(); ++it) {
        DeviceOperation& operation = **it;
        if (operation.getKind() != DeviceOperation::KIND_READ) {
            continue;
        }
        const FilterReturn verdict = applyFilter(operation, device);
        // An operation refused by the filter is skipped here without being recorded, unlike in the
        // top-down pass.
        if (!verdict.isAvailable()) {
            continue;
        }
        if ((operation.getPhaseFlags() & DeviceOperation::PHASE_BOTTOM_UP) != 0 &&
            predicate.AcceptRead(device, operation.getName())) {
            ContextScope scope(operation, context);
            results.push_back(device->Perform(*it));
        }
        // The context is reset even for operations that were not performed, as in the top-down
        // pass.
        operation.setContext(defaultReenumerateContext());
    }
}

void Device::RegisterWriteOperations(const DevicePtr& device, ReenumeratePredicate& predicate,
                                     OperationReturnList& results)
{
    Lock lock(*device);
    // Every visited device is marked pending. When the predicate defers, the mark stays until
    // RegisterPendingWriteOperations or RebuildOperationLists registers the writes.
    device->writeRegistrationPending_ = true;
    if (!predicate.DeferWriteRegistration()) {
        device->RegisterDeviceWriteOperations(results, predicate);
    }
    if (predicate.Descend(device, true)) {
        for (const DevicePtr& child : childrenOf(*device)) {
            RegisterWriteOperations(child, predicate, results);
        }
    }
}

void Device::RegisterDeviceWriteOperations(OperationReturnList&, ReenumeratePredicate& predicate)
{
    Lock lock(*this);
    // Registration happens at most once per pending mark; a second call returns at once.
    if (!writeRegistrationPending_) {
        return;
    }
    // Cleared first: the lookups below must not start the registration again.
    writeRegistrationPending_ = false;
    const DevicePtr self = GetSharedSelf();
    Common::Trace trace;
    // The id only goes into trace lines.
    const std::string uniqueId = trace.isEnabled() ? getAttributeString(ATTR_NAME_UNIQUE_ID) : std::string();
    const ClassOperations operations = classOperationsOf(*this);
    for (OperationIterator it = operations.begin(); it != operations.end(); ++it) {
        DeviceOperation& operation = **it;
        const std::string& name = operation.getName();
        if (operation.getKind() != DeviceOperation::KIND_WRITE || !predicate.AcceptWriteOperation(self, name)) {
            continue;
        }
        trace.printf(Common::TRACE_OPERATION_FILTER, "Applying operation filter %s for device %s", name.c_str(),
                     uniqueId.c_str());
        const FilterReturn verdict = applyFilter(operation, self);
        if (verdict.isAvailable()) {
            trace.printf(Common::TRACE_OPERATION_FILTER, "Operation %s allowed for device %s", name.c_str(),
                         uniqueId.c_str());
            // Arguments and context are reset on the class-wide operation object before it is
            // listed for this device.
            operation.clearArguments();
            operation.setContext(defaultReenumerateContext());
            operations_.push_back(*it);
        } else {
            trace.printf(Common::TRACE_OPERATION_FILTER, "Operation %s NOT allowed for device %s", name.c_str(),
                         uniqueId.c_str());
            recordUnavailable(verdict, operation);
        }
    }
}

void Device::RegisterPendingWriteOperations()
{
    Lock lock(*this);
    // A default predicate accepts every write operation, and the results are discarded.
    ReenumeratePredicate all;
    OperationReturnList ignored;
    RegisterDeviceWriteOperations(ignored, all);
}

void Device::RebuildOperationLists()
{
    Lock lock(*this);
    // If registration is still pending, the lists are as the top-down pass left them and only the
    // writes are registered. Otherwise, read and discover entries are kept by name and the writes
    // are registered anew. For example, with read R available, discover D filtered out and write
    // W, operations_ becomes [R], D's record is kept if one exists, and W is registered again.
    if (!writeRegistrationPending_) {
        OperationList available;
        UnavailableList unavailable;
        const ClassOperations operations = classOperationsOf(*this);
        for (OperationIterator it = operations.begin(); it != operations.end(); ++it) {
            const int kind = (*it)->getKind();
            if (kind != DeviceOperation::KIND_READ && kind != DeviceOperation::KIND_DISCOVER) {
                continue;
            }
            const std::string name = (*it)->getName();
            if (HasOperation(name)) {
                available.push_back(*it);
            } else {
                Common::shared_ptr<AttributeSource> record = GetUnavailableOperation(name);
                if (record) {
                    unavailable.push_back(record);
                }
            }
        }
        // Write entries in both lists are dropped here; the registration below adds them back as
        // the filters now decide.
        operations_ = available;
        unavailable_ = unavailable;
        // Setting the mark makes the call below register the writes again, even though they were
        // registered before.
        writeRegistrationPending_ = true;
    }
    RegisterPendingWriteOperations();
}

} // namespace Core
