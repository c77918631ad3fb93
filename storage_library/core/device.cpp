/*
 * Implements the device tree: every Device keeps a raw pointer to its parent plus its operations,
 * records of unavailable operations and associations, while DeviceComposite owns the child list
 * through shared pointers. Devices lock through Device::Lock on a mutex that children added with
 * shareMutex_ set take from their parent, so a subtree normally shares one lock, and nested calls
 * take it again on the same thread. Unique ids are cached per device and rebuilt whenever the
 * process-wide identityGeneration_ moves, which adding, removing and attribute changes all bump.
 * The tree's root keeps a lazily built index from unique id to device, kept current by LinkChild,
 * UnlinkChild and setAttribute under idIndexMutex.
 */
#include "storage_library/core/device.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/common/timing.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/deviceIdIndex.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/library.h"

namespace Core {

namespace {

// Clears the operation's arguments however the perform ends.
class ArgumentsClearer {
public:
    explicit ArgumentsClearer(DeviceOperation& operation) : operation_(operation) {}
    // Runs when the lambda in Perform returns or throws, after visit has produced its result.
    ~ArgumentsClearer() { operation_.clearArguments(); }
    ArgumentsClearer(const ArgumentsClearer&) = delete;
    ArgumentsClearer& operator=(const ArgumentsClearer&) = delete;

private:
    DeviceOperation& operation_;
};

// Guards every id index; taken last, and nothing is called under it that
// locks a device.
Common::Synchronization::ProcessMutex& idIndexMutex()
{
    // Allocated and never freed, so it is still usable from destructors that run during static
    // destruction.
    static Common::Synchronization::ProcessMutex* const mutex = new Common::Synchronization::ProcessMutex();
    return *mutex;
}

typedef Common::Synchronization::ScopedMutexLock<Common::Synchronization::ProcessMutex> IndexLock;

void indexSubtree(DeviceIdIndex& index, Device& device)
{
    static const std::string uniqueIdName(ATTR_NAME_UNIQUE_ID);
    // Pre-order: the device is listed under its present unique id attribute before its children
    // are.
    index.add(&device, device.getAttributeString(uniqueIdName));
    for (DeviceIterator it = device.ChildrenBegin(); it != device.ChildrenEnd(); ++it) {
        indexSubtree(index, **it);
    }
}

void unindexSubtree(DeviceIdIndex& index, Device& device)
{
    // Removes by pointer, so the id it was listed under need not be known.
    index.remove(&device);
    for (DeviceIterator it = device.ChildrenBegin(); it != device.ChildrenEnd(); ++it) {
        unindexSubtree(index, **it);
    }
}

} // namespace

Device::Lock::Lock(const Device& device) : mutex_(device.mutex_)
{
    // The same thread takes this again in nested calls (Perform calls GetUniqueId, AddAssociation
    // calls HasAssociation), so the mutex has to allow re-entry.
    mutex_->lock();
}

Device::Lock::~Lock()
{
    mutex_->unlock();
}

// Each new device has its own mutex until AddDevice or CloneTree hands it its parent's.
Device::Device()
    : mutex_(new Mutex()),
      shareMutex_(true),
      parent_(nullptr),
      writeRegistrationPending_(false),
      deleted_(false)
{
}

Device::Device(const Device& other)
    : AttributePublisher(other),
      AttributeSource(),
      DeviceSubscriber(other),
      DeviceAssociationSubscriber(other),
      OperationSource(other),
      Common::EnableSharedSelf(),
      mutex_(new Mutex()),
      shareMutex_(true),
      parent_(nullptr),
      writeRegistrationPending_(false),
      deleted_(false)
{
    // The copy starts with no parent and its own mutex; its attributes are copied under the
    // source's lock so they are read whole.
    Lock lock(other);
    AttributeSource::operator=(other);
    shareMutex_ = other.shareMutex_;
}

Device::~Device()
{
    OperationReturnList ignored;
    // Only this device's own associations; DeviceComposite's destructor runs first and clears
    // those of the subtree.
    ClearAssociations(ignored, false);
}

bool Device::IsPresent() const
{
    Lock lock(*this);
    return !deleted_;
}

bool Device::HasParent() const
{
    Lock lock(*this);
    return parent_ != nullptr;
}

DevicePtr Device::GetParent() const
{
    Lock lock(*this);
    if (parent_ == nullptr) {
        return DevicePtr();
    }
    return parent_->GetSharedSelf();
}

DeviceIterator Device::ChildrenBegin()
{
    // A plain Device is a leaf: both ends are the same default iterator, so every loop over its
    // children does nothing.
    return DeviceIterator();
}

DeviceIterator Device::ChildrenEnd()
{
    return DeviceIterator();
}

void Device::AcceptVisitor(VisitorDevice& visitor)
{
    Lock lock(*this);
    // Children are visited before the device itself, depth first.
    for (DeviceIterator it = ChildrenBegin(); it != ChildrenEnd(); ++it) {
        DevicePtr child = *it;
        child->AcceptVisitor(visitor);
    }
    visitor.visit(*this);
}

bool Device::HasChild(DevicePtr device)
{
    Lock lock(*this);
    if (!device) {
        return false;
    }
    for (DeviceIterator it = ChildrenBegin(); it != ChildrenEnd(); ++it) {
        // Matched by Equals, not by pointer.
        if (device->Equals(**it)) {
            return true;
        }
    }
    return false;
}

// Shared by every device in the process, so a change anywhere makes every cached id stale.
std::atomic<uint64_t> Device::identityGeneration_{1};

void Device::NoteIdentityChanged()
{
    identityGeneration_.fetch_add(1, std::memory_order_acq_rel);
}

void Device::attributesChanged()
{
    NoteIdentityChanged();
}

std::string Device::GetUniqueId() const
{
    Lock lock(*this);
    refreshUniqueId();
    return uniqueId_;
}

AttributeValue Device::GetUniqueIdValue() const
{
    Lock lock(*this);
    refreshUniqueId();
    // The AttributeValue keeps its own generation, so it is rebuilt at most once per rebuild of
    // the id.
    if (uniqueIdValueGeneration_ != uniqueIdGeneration_) {
        // The id built again is mostly the same text.
        if (!uniqueIdValue_.equals(std::string_view(uniqueId_))) {
            uniqueIdValue_ = AttributeValue(uniqueId_);
        }
        uniqueIdValueGeneration_ = uniqueIdGeneration_;
    }
    return uniqueIdValue_;
}

void Device::refreshUniqueId() const
{
    // Read before the build: a change made meanwhile leaves the id built
    // stale at once.
    const uint64_t generation = identityGeneration_.load(std::memory_order_acquire);
    if (uniqueIdGeneration_ != generation) {
        uniqueId_ = GetUniqueIdImpl();
        uniqueIdGeneration_ = generation;
    }
}

bool Device::Equals(const Device&) const
{
    // With this default every device equals any other, so AddDevice merges a second child into the
    // first unless the added device's class overrides Equals.
    return true;
}

DevicePtr Device::GetSharedSelf() const
{
    Lock lock(*this);
    if (parent_ == nullptr) {
        return DevicePtr();
    }
    // The child list's pointer took ownership of this device first, so the
    // self count is the one it shares.
    return sharedSelf<Device>(const_cast<Device*>(this));
}

UnavailableIterator Device::UnavailableOperationsBegin()
{
    Lock lock(*this);
    // Only Begin completes pending registration, so it is called before End.
    completePendingRegistration();
    return unavailable_.begin();
}

UnavailableIterator Device::UnavailableOperationsEnd()
{
    Lock lock(*this);
    return unavailable_.end();
}

bool Device::IsOperationUnavailable(const std::string& name)
{
    return static_cast<bool>(GetUnavailableOperation(name));
}

Common::shared_ptr<AttributeSource> Device::GetUnavailableOperation(const std::string& name)
{
    Lock lock(*this);
    completePendingRegistration();
    for (UnavailableIterator it = unavailable_.begin(); it != unavailable_.end(); ++it) {
        if ((*it)->getAttributeString(ATTR_NAME_OPERATION_NAME) == name) {
            return *it;
        }
    }
    return Common::shared_ptr<AttributeSource>();
}

AssociationIterator Device::AssociationsBegin()
{
    Lock lock(*this);
    return associations_.begin();
}

AssociationIterator Device::AssociationsEnd()
{
    Lock lock(*this);
    return associations_.end();
}

bool Device::HasAssociation(const std::string& name) const
{
    return static_cast<bool>(GetAssociation(name));
}

Common::shared_ptr<DeviceAssociation> Device::GetAssociation(const std::string& name) const
{
    Lock lock(*this);
    for (AssociationList::const_iterator it = associations_.begin(); it != associations_.end(); ++it) {
        if ((*it)->getName() == name) {
            return *it;
        }
    }
    return Common::shared_ptr<DeviceAssociation>();
}

OperationReturn Device::Perform(Common::shared_ptr<DeviceOperation> operation)
{
    Lock lock(*this);
    Common::StopWatch watch;
    watch.start();
    if (!operation) {
        // Nothing to perform: the operation is not offered here.
        OperationReturn result(ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
        result.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_UNIQUE_ID, GetUniqueId()));
        return result;
    }
    // The operation is held for the whole call, and its name with it.
    const std::string& name = operation->getName();
    // The visit's result itself, not a copy of it.
    OperationReturn result = [&]() {
        ArgumentsClearer clearer(*operation);
        // A deleted device still has its arguments cleared and its result stamped below.
        if (deleted_) {
            return OperationReturn(ATTR_VALUE_STATUS_DEVICE_DELETED);
        }
        Common::Trace().printf(Common::TRACE_OPERATIONS, "%s %s", "Performing Operation: ", name.c_str());
        return operation->visit(*this);
    }();
    static const std::string uniqueIdName(ATTR_NAME_UNIQUE_ID);
    static const std::string operationName(ATTR_NAME_OPERATION_NAME);
    result.setAttributeIfNotEmpty(AttributePair(uniqueIdName, GetUniqueIdValue()));
    result.setAttributeIfNotEmpty(AttributePair(operationName, operation->getNameValue()));
    if (isPerformTimeEnabled()) {
        result.setAttributeIfNotEmpty(AttributePair(ATTR_NAME_PERFORM_TIME, Common::toString(watch.elapsedSeconds())));
    }
    // With timing on, every result is traced, not only failures.
    if (!result.isSuccess() || isPerformTimeEnabled()) {
        Common::Trace trace;
        if (trace.isEnabled()) {
            for (ConstAttributeIterator it = result.attributesBegin(); it != result.attributesEnd(); ++it) {
                const std::string line = it->first + " = " + it->second.toString();
                trace.write(Common::TRACE_OPERATIONS, line.c_str(), true, true);
            }
            // A blank line ends each result's block in the trace.
            trace.write(Common::TRACE_OPERATIONS, "", true, true);
        }
    }
    return result;
}

OperationReturnList Device::Refresh()
{
    // Reenumerate takes the tree mutex before the device's own, so the
    // device is not locked here first.
    class RefreshPredicate : public ReenumeratePredicate {
    public:
        // Only discovery, descent and rediscovery of children are turned off; the predicate's
        // other hooks keep their defaults.
        bool AcceptDiscovery(DevicePtr, const std::string&) override { return false; }
        bool Descend(DevicePtr, bool) override { return false; }
        bool RediscoverChildren(DevicePtr) override { return false; }
    } predicate;
    return Reenumerate(predicate);
}

OperationReturnList Device::Reset()
{
    class ResetPredicate : public ReenumeratePredicate {
    public:
        // Association, discovery, read and write-operation acceptance are turned off; the other
        // hooks keep their defaults.
        bool AcceptAssociation(DevicePtr, const std::string&) override { return false; }
        bool AcceptDiscovery(DevicePtr, const std::string&) override { return false; }
        bool AcceptRead(DevicePtr, const std::string&) override { return false; }
        bool AcceptWriteOperation(DevicePtr, const std::string&) override { return false; }
    } predicate;
    return Reenumerate(predicate);
}

// Does nothing here; AddDevice calls it on an existing equal child before merging its attributes.
void Device::Update(DevicePtr)
{
}

bool Device::CanBeDeleted() const
{
    return true;
}

bool Device::AddChild(DevicePtr)
{
    // A leaf takes no children.
    return false;
}

DeviceIterator Device::RemoveChild(DevicePtr)
{
    return DeviceIterator();
}

bool Device::AddDevice(DevicePtr device)
{
    Lock lock(*this);
    if (!device) {
        return false;
    }
    DeviceIterator existing = ChildrenEnd();
    for (DeviceIterator it = ChildrenBegin(); it != ChildrenEnd(); ++it) {
        if (device->Equals(**it)) {
            existing = it;
            break;
        }
    }
    if (existing == ChildrenEnd()) {
        // The flag is read now: a device that has it set locks with this device's mutex from here
        // on, one without keeps its own.
        if (device->shareMutex_) {
            device->mutex_ = mutex_;
        }
        device->deleted_ = false;
        // AddChild runs before parent_ is set; LinkChild works from this device's root, not from
        // the child's.
        const bool added = AddChild(device);
        // parent_ is set before the id is written, so indexIfUniqueId walks up to this tree's
        // root.
        device->parent_ = this;
        // Bumped before GetUniqueId so the child's cached id is built again rather than reused.
        NoteIdentityChanged();
        device->setAttribute(AttributePair(ATTR_NAME_UNIQUE_ID, device->GetUniqueId()));
        // Returns AddChild's result; merging into an equal child below always returns false.
        return added;
    }
    DevicePtr found = *existing;
    // Locked in its own right, since the found child may not share this device's mutex.
    Lock childLock(*found);
    found->deleted_ = false;
    found->Update(device);
    NoteIdentityChanged();
    found->mergeAttributes(*device);
    found->setAttribute(AttributePair(ATTR_NAME_UNIQUE_ID, found->GetUniqueId()));
    return false;
}

DeviceIterator Device::RemoveDevice(DevicePtr child)
{
    Lock lock(*this);
    if (!child) {
        return ChildrenEnd();
    }
    Lock childLock(*child);
    // Descendants are removed bottom-up by recursion, each marked deleted; the iterator comes from
    // the removal, since the erased one is no longer valid.
    for (DeviceIterator it = child->ChildrenBegin(); it != child->ChildrenEnd();) {
        DevicePtr grandchild = *it;
        grandchild->SetDeleted(true);
        it = child->RemoveDevice(grandchild);
    }
    // A device out of the tree keeps no links: associations among removed
    // devices would otherwise hold each other forever.
    OperationReturnList ignored;
    child->ClearAssociations(ignored, false);
    child->parent_ = nullptr;
    NoteIdentityChanged();
    // RemoveChild unindexes the child's subtree and returns the position after it; the child keeps
    // its own deleted flag.
    return RemoveChild(child);
}

bool Device::ReplaceDevice(DevicePtr child, DevicePtr replacement)
{
    Lock lock(*this);
    if (!child || !replacement) {
        return false;
    }
    DeviceIterator position = ChildrenBegin();
    // Found by pointer, not by Equals.
    while (position != ChildrenEnd() && position->get() != child.get()) {
        ++position;
    }
    if (position == ChildrenEnd()) {
        return false;
    }
    // The children after it leave the list for a moment, subtrees and all,
    // and follow the replacement back in their order.
    std::vector<DevicePtr> after(std::next(position), ChildrenEnd());
    for (const DevicePtr& later : after) {
        RemoveChild(later);
    }
    // Example: children A B C, replacing B with X: C is taken out, B removed, X appended and C
    // appended again, giving A X C. If X Equals a remaining child, AddDevice merges it there
    // instead of appending it.
    RemoveDevice(child);
    AddDevice(replacement);
    for (const DevicePtr& later : after) {
        AddChild(later);
        // AddChild does not set parent_, and RemoveChild's unlink cleared it.
        later->parent_ = this;
    }
    NoteIdentityChanged();
    return true;
}

bool Device::AddAssociation(Common::shared_ptr<DeviceAssociation> association)
{
    Lock lock(*this);
    if (!association) {
        return false;
    }
    // An association of the same name is removed first, even if the new one is then refused for
    // being empty.
    if (HasAssociation(association->getName())) {
        RemoveAssociation(GetAssociation(association->getName()));
    }
    if (association->empty()) {
        return false;
    }
    associations_.push_back(association);
    return true;
}

AssociationIterator Device::RemoveAssociation(Common::shared_ptr<DeviceAssociation> association)
{
    Lock lock(*this);
    for (AssociationIterator it = associations_.begin(); it != associations_.end(); ++it) {
        // Matched by pointer; returns the position after the erased one, or end when it is absent.
        if (it->get() == association.get()) {
            return associations_.erase(it);
        }
    }
    return associations_.end();
}

OperationIterator Device::OperationsBegin()
{
    Lock lock(*this);
    completePendingRegistration();
    return operations_.begin();
}

OperationIterator Device::OperationsEnd()
{
    Lock lock(*this);
    return operations_.end();
}

bool Device::HasOperation(const std::string& name)
{
    return static_cast<bool>(GetOperation(name));
}

Common::shared_ptr<DeviceOperation> Device::GetOperation(const std::string& name)
{
    Lock lock(*this);
    completePendingRegistration();
    for (OperationIterator it = operations_.begin(); it != operations_.end(); ++it) {
        if ((*it)->getName() == name) {
            return *it;
        }
    }
    return Common::shared_ptr<DeviceOperation>();
}

void Device::ClearAssociations(OperationReturnList& results, bool recursive)
{
    Lock lock(*this);
    while (!associations_.empty()) {
        // RemoveAssociation erases the front each time, so the loop ends once the list is empty.
        RemoveAssociation(associations_.front());
    }
    if (recursive) {
        for (DeviceIterator it = ChildrenBegin(); it != ChildrenEnd(); ++it) {
            DevicePtr child = *it;
            child->ClearAssociations(results, true);
        }
    }
}

DevicePtr Device::CloneTree() const
{
    Lock lock(*this);
    // Clone copies this device alone; any child list it brings is emptied below and rebuilt from
    // fresh copies.
    DevicePtr copy = Clone();
    if (!copy) {
        return copy;
    }
    copy->parent_ = nullptr;
    copy->associations_.clear();
    for (DeviceIterator it = copy->ChildrenBegin(); it != copy->ChildrenEnd();) {
        // The copy's RemoveChild clears a parent pointer only where it points at the copy, so the
        // original's children keep theirs.
        it = copy->RemoveChild(*it);
    }
    Device& self = const_cast<Device&>(*this);
    for (DeviceIterator it = self.ChildrenBegin(); it != self.ChildrenEnd(); ++it) {
        DevicePtr childCopy = (*it)->CloneTree();
        if (!childCopy) {
            // A child that cannot be cloned is left out of the copy.
            continue;
        }
        childCopy->parent_ = copy.get();
        NoteIdentityChanged();
        if (childCopy->shareMutex_) {
            // Cloned children share the new tree's mutex, not the original's.
            childCopy->mutex_ = copy->mutex_;
        }
        copy->AddChild(childCopy);
    }
    return copy;
}

bool Device::IsDeleted() const
{
    Lock lock(*this);
    return deleted_;
}

void Device::SetDeleted(bool deleted)
{
    Lock lock(*this);
    deleted_ = deleted;
}

bool Device::GetShareMutex() const
{
    Lock lock(*this);
    return shareMutex_;
}

void Device::SetShareMutex(bool share)
{
    Lock lock(*this);
    // Read by AddDevice and CloneTree when a device is placed, so a later change does not move it
    // to another mutex.
    shareMutex_ = share;
}

Common::shared_ptr<Device::Mutex> Device::GetMutex() const
{
    // Not locked: returns the pointer as it stands.
    return mutex_;
}

bool Device::IsWriteRegistrationPending() const
{
    Lock lock(*this);
    return writeRegistrationPending_;
}

void Device::completePendingRegistration()
{
    // The caller holds the device lock; RegisterPendingWriteOperations runs only while writes are
    // pending.
    if (writeRegistrationPending_) {
        RegisterPendingWriteOperations();
    }
}

void Device::recordUnavailable(const AttributeSource& verdict, const DeviceOperation& operation)
{
    static const std::string operationName(ATTR_NAME_OPERATION_NAME);
    // The verdict is copied, so the caller's source stays as it was, then tagged with the
    // operation's name.
    Common::shared_ptr<AttributeSource> record(new AttributeSource(verdict));
    record->setAttributeIfNotEmpty(AttributePair(operationName, operation.getNameValue()));
    unavailable_.push_back(record);
}

Common::pair<Device::AttributeIterator, bool> Device::setAttribute(const AttributePair& attribute)
{
    const Common::pair<AttributeIterator, bool> stored = AttributeSource::setAttribute(attribute);
    indexIfUniqueId(stored.first);
    return stored;
}

Common::pair<Device::AttributeIterator, bool> Device::setAttribute(AttributePair&& attribute)
{
    const Common::pair<AttributeIterator, bool> stored = AttributeSource::setAttribute(std::move(attribute));
    indexIfUniqueId(stored.first);
    return stored;
}

void Device::indexIfUniqueId(AttributeIterator stored)
{
    if (stored->first == ATTR_NAME_UNIQUE_ID) {
        IndexLock lock(idIndexMutex());
        Device* root = TreeRoot();
        // Nothing is indexed until a root has an index; FindInIdIndex builds it whole on first
        // use.
        if (root->idIndex_) {
            root->idIndex_->add(this, stored->second.toString());
        }
    }
}

Device* Device::TreeRoot() const
{
    const Device* device = this;
    // Reads parent_ without device locks; callers hold idIndexMutex.
    while (device->parent_ != nullptr) {
        device = device->parent_;
    }
    return const_cast<Device*>(device);
}

void Device::LinkChild(Device& child)
{
    IndexLock lock(idIndexMutex());
    // No longer a root: whatever index it kept is out of date from now on.
    child.idIndex_.reset();
    Device* root = TreeRoot();
    if (root->idIndex_) {
        indexSubtree(*root->idIndex_, child);
    }
}

void Device::UnlinkChild(Device& child)
{
    {
        IndexLock lock(idIndexMutex());
        Device* root = TreeRoot();
        if (root->idIndex_) {
            // The index lock is let go before ReleaseChildLink locks the child, keeping the rule
            // that no device is locked under it.
            unindexSubtree(*root->idIndex_, child);
        }
    }
    ReleaseChildLink(child);
}

bool Device::FindInIdIndex(const std::string& id, std::span<DevicePtr> room, std::size_t& count) const
{
    // count is zeroed first, so a refusal for too little room leaves it at 0: room for 2 with 3
    // matches gives false and a count of 0.
    count = 0;
    IndexLock lock(idIndexMutex());
    Device* root = TreeRoot();
    if (!root->idIndex_) {
        root->idIndex_.reset(new DeviceIdIndex());
        indexSubtree(*root->idIndex_, *root);
    }
    const std::span<Device* const> listed = root->idIndex_->find(id);
    if (listed.size() > room.size()) {
        return false;
    }
    for (Device* device : listed) {
        // Every listed device is held by its parent's child list (or is the
        // root), so its count is not 0 while the index lock is held.
        DevicePtr shared = device->sharedSelf<Device>(device);
        if (!shared) {
            return false;
        }
        room[count++] = shared;
    }
    return true;
}

bool Device::IsPresentBelow(const Device& ancestor) const
{
    // Walks up from this device: every device on the way, the ancestor included, must be present,
    // and reaching the root without meeting the ancestor gives false.
    for (const Device* device = this; device != nullptr; device = device->parent_) {
        if (!device->IsPresent()) {
            return false;
        }
        if (device == &ancestor) {
            return true;
        }
    }
    return false;
}

DeviceIterator findEqualDevice(DeviceIterator first, DeviceIterator last, const Device& device)
{
    // Linear search by the given device's Equals; returns last when nothing matches.
    for (; first != last; ++first) {
        if (device.Equals(**first)) {
            return first;
        }
    }
    return last;
}

void Device::ReleaseChildLink(Device& child) const
{
    Lock lock(child);
    // Cleared only while the child still points here, so a child placed under another parent keeps
    // that link.
    if (child.parent_ == this) {
        child.parent_ = nullptr;
        NoteIdentityChanged();
    }
}

DeviceComposite::~DeviceComposite()
{
    OperationReturnList ignored;
    // The whole subtree's associations go first, while the children are still linked.
    ClearAssociations(ignored, true);
    // A child kept alive elsewhere must not point at this device any more.
    for (DeviceIterator it = children_.begin(); it != children_.end(); ++it) {
        ReleaseChildLink(**it);
    }
    children_.clear();
}

bool DeviceComposite::AddChild(DevicePtr device)
{
    // Appends at the end; InsertChild accepts null and always returns true.
    return InsertChild(children_.end(), device);
}

bool DeviceComposite::InsertChild(DeviceIterator position, DevicePtr device)
{
    children_.insert(position, device);
    if (device) {
        // A null entry goes into the list but is never linked or indexed.
        LinkChild(*device);
    }
    return true;
}

DeviceIterator DeviceComposite::RemoveChild(DevicePtr device)
{
    // Matched by pointer; the returned position follows the erased child, or is end when it is
    // absent.
    for (DeviceIterator it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == device.get()) {
            if (device) {
                UnlinkChild(*device);
            }
            return children_.erase(it);
        }
    }
    return children_.end();
}

} // namespace Core
