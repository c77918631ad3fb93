// The node of the storage library's device tree.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/common/synchronization.h"
#include "storage_library/core/attributeSource.h"
#include "storage_library/core/deviceSubscriber.h"
#include "storage_library/core/operationReturn.h"
#include "storage_library/core/visitorDevice.h"

#include <string>

namespace Core {

class DeviceAssociation;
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

class Device : public AttributePublisher,
               public AttributeSource,
               public DeviceSubscriber,
               public DeviceAssociationSubscriber,
               public OperationSource {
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
    virtual bool Equals(const Device& other) const;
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

    // Takes a discovered child, or refreshes the equal child already listed.
    bool AddDevice(DevicePtr device) override;
    // Takes a child out with its whole subtree.
    DeviceIterator RemoveDevice(DevicePtr device) override;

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

    bool IsDeleted() const;
    void SetDeleted(bool deleted);
    bool GetShareMutex() const;
    void SetShareMutex(bool share);
    Common::shared_ptr<Mutex> GetMutex() const;
    bool IsWriteRegistrationPending() const;

protected:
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

private:
    void recordUnavailable(const AttributeSource& verdict, const std::string& operationName);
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
};

// The first position in [first, last) whose device the given one Equals.
DeviceIterator findEqualDevice(DeviceIterator first, DeviceIterator last, const Device& device);

} // namespace Core
