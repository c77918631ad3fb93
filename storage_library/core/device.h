// The node of the storage library's device tree.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/common/synchronization.h"
#include "storage_library/core/attributeSource.h"
#include "storage_library/core/deviceSubscriber.h"
#include "storage_library/core/operationReturn.h"
#include "storage_library/core/visitorDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Core {

class DeviceAssociation;
class DeviceIdIndex;
class DeviceOperation;
class ReenumerateContext;

typedef Common::list<Common::shared_ptr<DeviceAssociation>> AssociationList;
typedef AssociationList::iterator AssociationIterator;
typedef Common::list<Common::shared_ptr<DeviceOperation>> OperationList;
typedef OperationList::iterator OperationIterator;
typedef Common::list<Common::shared_ptr<AttributeSource>> UnavailableList;
typedef UnavailableList::iterator UnavailableIterator;

class DeviceAssociationSubscriber {
public:
    virtual ~DeviceAssociationSubscriber() = default;
    virtual bool AddAssociation(Common::shared_ptr<DeviceAssociation> association) = 0;
    virtual AssociationIterator RemoveAssociation(Common::shared_ptr<DeviceAssociation> association) = 0;
};

class OperationSource {
public:
    virtual OperationIterator OperationsBegin() = 0;
    virtual OperationIterator OperationsEnd() = 0;
    virtual bool HasOperation(const std::string& name) = 0;
    virtual Common::shared_ptr<DeviceOperation> GetOperation(const std::string& name) = 0;
    virtual ~OperationSource() = default;
    // Dispatches the visitor to the device class's own visit.
    virtual OperationReturn Accept(VisitorDevice& visitor) = 0;
};

// Traps for users of the tree:
// - Equals decides whether a rediscovered device is one already listed:
//   AddDevice asks it of every child in turn, so discovery costs the square
//   of the children per parent. Equals compares members (slot, bay, address
//   text), never attribute texts, and stays cheap.
// - Reading attributes, even through const members, writes the attribute
//   map's one-entry lookup cache: two threads must not read one device's
//   attributes at the same time without holding its lock.
// - A device added to a parent takes the parent's mutex, so normally the
//   whole tree shares the root's (recursive) mutex, and Perform holds it for
//   the whole visit. A thread started inside Perform that calls any locking
//   member of any device (GetUniqueId, IsPresent, GetParent, attribute
//   lookups through the finder...) blocks until Perform returns; joining such
//   a thread inside Perform deadlocks. Work done in parallel threads (the
//   parallel SEP flash) takes what it needs from the tree before its threads
//   start and touches no device from them.
class Device : public AttributePublisher,
               public AttributeSource,
               public DeviceSubscriber,
               public DeviceAssociationSubscriber,
               public OperationSource,
               public Common::EnableSharedSelf {
public:
    // Steers one re-enumeration run; the base answers for a full run.
    class ReenumeratePredicate {
    public:
        virtual ~ReenumeratePredicate() = default;
        virtual bool AcceptAssociation(DevicePtr device, const std::string& name);
        virtual bool AcceptDiscovery(DevicePtr device, const std::string& name);
        virtual bool AcceptRead(DevicePtr device, const std::string& name);
        // processing is false only in the association-clearing pass.
        virtual bool Descend(DevicePtr device, bool processing);
        virtual bool DeferWriteRegistration();
        virtual bool AcceptWriteOperation(DevicePtr device, const std::string& name);
        virtual bool RediscoverChildren(DevicePtr device);
    };

    typedef Common::Synchronization::RecursiveProcessMutex Mutex;

    Device();
    // Copies the attributes and the share flag only.
    Device(const Device& other);
    Device& operator=(const Device&) = delete;
    ~Device() override;

    virtual bool IsPresent() const;
    virtual bool HasParent() const;
    // The parent's shared pointer; callers test HasParent first.
    virtual DevicePtr GetParent() const;
    virtual DeviceIterator ChildrenBegin();
    virtual DeviceIterator ChildrenEnd();
    // Children first, then the visitor's visit of this device.
    virtual void AcceptVisitor(VisitorDevice& visitor);
    virtual bool HasChild(DevicePtr device);
    virtual std::string GetUniqueId() const;
    // Device's own GetUniqueId as an attribute value.
    AttributeValue GetUniqueIdValue() const;
    virtual bool Equals(const Device& other) const;
    // The pointer the parent's child list holds (sharing its count), in
    // constant time; empty for a device without parent. The root classes
    // hand out their own pointer instead.
    virtual DevicePtr GetSharedSelf() const;
    virtual UnavailableIterator UnavailableOperationsBegin();
    virtual UnavailableIterator UnavailableOperationsEnd();
    virtual bool IsOperationUnavailable(const std::string& name);
    virtual Common::shared_ptr<AttributeSource> GetUnavailableOperation(const std::string& name);
    virtual AssociationIterator AssociationsBegin();
    virtual AssociationIterator AssociationsEnd();
    virtual bool HasAssociation(const std::string& name) const;
    virtual OperationReturn Perform(Common::shared_ptr<DeviceOperation> operation);
    virtual OperationReturnList Refresh();
    virtual void RebuildOperationLists();
    virtual OperationReturnList Reset();
    virtual OperationReturnList Reenumerate(ReenumeratePredicate& predicate);
    virtual void Update(DevicePtr device);
    virtual OperationReturnList ReenumerateImpl(ReenumeratePredicate& predicate);
    virtual std::string GetUniqueIdImpl() const = 0;
    virtual DevicePtr Clone() const = 0;
    virtual bool CanBeDeleted() const;
    virtual bool AddChild(DevicePtr device);
    virtual DeviceIterator RemoveChild(DevicePtr device);

    // Keeps the tree's id index current when ATTR_NAME_UNIQUE_ID changes.
    Common::pair<AttributeIterator, bool> setAttribute(const AttributePair& attribute) override;
    Common::pair<AttributeIterator, bool> setAttribute(AttributePair&& attribute) override;

    // A unique id is built from the device's own attributes and fields and
    // from the devices above it; each device keeps the one it built until
    // any device's attributes, fields or place in a tree change. A class
    // whose id fields change outside Update calls this after the change.
    static void NoteIdentityChanged();

    // Takes a discovered child, or refreshes the equal child already listed.
    bool AddDevice(DevicePtr device) override;
    // Takes a child out with its whole subtree.
    DeviceIterator RemoveDevice(DevicePtr device) override;
    // Puts a device in the place of a child in the child list, taking the
    // child out with its whole subtree. False, nothing changed, when the
    // device is not a child.
    bool ReplaceDevice(DevicePtr child, DevicePtr replacement);

    // One association per name: the newest wins; one without members is not
    // listed.
    bool AddAssociation(Common::shared_ptr<DeviceAssociation> association) override;
    AssociationIterator RemoveAssociation(Common::shared_ptr<DeviceAssociation> association) override;

    OperationIterator OperationsBegin() override;
    OperationIterator OperationsEnd() override;
    bool HasOperation(const std::string& name) override;
    Common::shared_ptr<DeviceOperation> GetOperation(const std::string& name) override;

    void ClearAssociations(OperationReturnList& results, bool recursive);
    Common::shared_ptr<DeviceAssociation> GetAssociation(const std::string& name) const;
    // A copy of the subtree: attributes and structure, no operation lists.
    DevicePtr CloneTree() const;
    // Filters the write operations when their registration is pending.
    void RegisterPendingWriteOperations();

    // The devices of this device's tree whose ATTR_NAME_UNIQUE_ID was the id
    // when last set, from the index that the tree's root keeps (made by the
    // first call, then kept by every change of the child lists and of the
    // ids). Presence is not looked at. The candidates fill the room from its
    // start and count tells how many there are. False when the index cannot
    // answer, or when more devices are listed than the room holds; the
    // caller then walks the tree.
    bool FindInIdIndex(const std::string& id, std::span<DevicePtr> room, std::size_t& count) const;
    // This device is the ancestor or below it, and it, the ancestor and every
    // device between them are present: a walk down from the ancestor reaches
    // it.
    bool IsPresentBelow(const Device& ancestor) const;

    bool IsDeleted() const;
    void SetDeleted(bool deleted);
    bool GetShareMutex() const;
    void SetShareMutex(bool share);
    Common::shared_ptr<Mutex> GetMutex() const;
    bool IsWriteRegistrationPending() const;

protected:
    // The child has just entered this device's child list: its subtree joins
    // the id index of this device's tree.
    void LinkChild(Device& child);
    // The child is leaving this device's child list: its subtree leaves the
    // id index and the child has no parent any more.
    void UnlinkChild(Device& child);
    // Unlinks the child from this device as its parent: a device out of its
    // parent's child list has no parent.
    void ReleaseChildLink(Device& child) const;

    // Scoped lock of the device's mutex.
    class Lock {
    public:
        explicit Lock(const Device& device);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        Common::shared_ptr<Mutex> mutex_;
    };

    // Phases of the re-enumeration engine.
    static void ClearAssociationsTree(const DevicePtr& device, ReenumeratePredicate& predicate,
                                      OperationReturnList& results);
    static void TopDownReenumerate(const DevicePtr& device, ReenumeratePredicate& predicate,
                                   const Common::shared_ptr<ReenumerateContext>& context,
                                   OperationReturnList& results);
    static void CreateAssociations(const DevicePtr& device, ReenumeratePredicate& predicate,
                                   OperationReturnList& results);
    void CreateDeviceAssociations(OperationReturnList& results, ReenumeratePredicate& predicate);
    static void BottomUpReenumerate(const DevicePtr& device, ReenumeratePredicate& predicate,
                                    const Common::shared_ptr<ReenumerateContext>& context,
                                    OperationReturnList& results);
    static void RegisterWriteOperations(const DevicePtr& device, ReenumeratePredicate& predicate,
                                        OperationReturnList& results);
    void RegisterDeviceWriteOperations(OperationReturnList& results, ReenumeratePredicate& predicate);

    void attributesChanged() override;

private:
    // Builds the unique id again when the identity generation moved on.
    void refreshUniqueId() const;
    void recordUnavailable(const AttributeSource& verdict, const DeviceOperation& operation);
    // Keeps the tree's id index in step when the stored entry is the unique id.
    void indexIfUniqueId(AttributeIterator stored);
    Device* TreeRoot() const;
    void completePendingRegistration();
    OperationList* classOperations();

    Common::shared_ptr<Mutex> mutex_;
    bool shareMutex_;
    Device* parent_;
    OperationList operations_;
    bool writeRegistrationPending_;
    AssociationList associations_;
    UnavailableList unavailable_;
    bool deleted_;
    // Kept only by the root of a tree, and only once a lookup asked for it.
    std::unique_ptr<DeviceIdIndex> idIndex_;
    // The unique id last built, and the identity generation it was built in
    // (0: none).
    mutable std::string uniqueId_;
    mutable uint64_t uniqueIdGeneration_ = 0;
    // The same id as an attribute value (its holder shared by every result
    // that names the device), and the generation it was made in.
    mutable AttributeValue uniqueIdValue_;
    mutable uint64_t uniqueIdValueGeneration_ = 0;
    static std::atomic<uint64_t> identityGeneration_;
};

// The first position in [first, last) whose device the given one Equals.
DeviceIterator findEqualDevice(DeviceIterator first, DeviceIterator last, const Device& device);

} // namespace Core
