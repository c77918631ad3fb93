/*
 * Builds a small device tree for the core tests: a root, slot-numbered controllers and
 * bay-numbered drives, each deriving its unique id from its parent's. Operations are driven by a
 * process-wide scripted Hardware and write a PerformRecord to one shared log each time they visit.
 * Visitors reach a device through dispatch, which accepts only the matching typed visitor
 * interface. The class operation registries, the Hardware and the log are static and outlive any
 * one test, so resetTestClasses is meant to run around each test.
 */
#include "testTree.h"

#include "storage_library/core/device.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/filter.h"

namespace TestTree {

using Core::AttributePair;
using Core::DevicePtr;
using Core::OperationReturn;

namespace {

// Returns an empty string when there is no parent or the parent pointer is null, so a controller
// with no parent gets an id like ":C1".
std::string parentId(const Core::Device& device)
{
    if (!device.HasParent()) {
        return std::string();
    }
    DevicePtr parent = device.GetParent();
    return parent ? parent->GetUniqueId() : std::string();
}

template <class Visitor, class Device>
OperationReturn dispatch(Core::VisitorDevice& visitor, Device& device)
{
    // A visitor that does not implement this device's typed interface is reported as not reachable
    // rather than visited.
    Visitor* typed = dynamic_cast<Visitor*>(&visitor);
    if (typed == nullptr) {
        return OperationReturn(ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    }
    return typed->visit(device);
}

} // namespace

TestRoot::TestRoot(const std::string& name) : name_(name)
{
    setAttribute(AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MOD_ROOT));
    setAttribute(AttributePair(ATTR_NAME_UNIQUE_ID, name_));
}

DevicePtr TestRoot::GetSharedSelf() const
{
    // The const_cast is needed only because sharedSelf takes a non-const pointer while this
    // override is const.
    return sharedSelf<Core::Device>(const_cast<TestRoot*>(this));
}

bool TestRoot::Equals(const Core::Device& other) const
{
    // Any two TestRoot objects compare equal whatever their names, because a tree has only one
    // root.
    return dynamic_cast<const TestRoot*>(&other) != nullptr;
}

std::string TestRoot::GetUniqueIdImpl() const
{
    return name_;
}

DevicePtr TestRoot::Clone() const
{
    return DevicePtr(new TestRoot(*this));
}

OperationReturn TestRoot::Accept(Core::VisitorDevice& visitor)
{
    return dispatch<VisitorTestRoot>(visitor, *this);
}

TestController::TestController(int slot) : slot_(slot)
{
    setAttribute(AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
}

bool TestController::Equals(const Core::Device& other) const
{
    const TestController* controller = dynamic_cast<const TestController*>(&other);
    return controller != nullptr && controller->slot_ == slot_;
}

std::string TestController::GetUniqueIdImpl() const
{
    // Ids nest through the parents: the root "TR" gives controller slot 1 the id "TR:C1".
    return parentId(*this) + ":C" + std::to_string(slot_);
}

DevicePtr TestController::Clone() const
{
    return DevicePtr(new TestController(*this));
}

OperationReturn TestController::Accept(Core::VisitorDevice& visitor)
{
    return dispatch<VisitorTestController>(visitor, *this);
}

// Only counts calls, so tests can read updates() to see how often the library merged a
// rediscovered controller into this one.
void TestController::Update(DevicePtr)
{
    ++updates_;
}

TestDrive::TestDrive(int bay) : bay_(bay)
{
    setAttribute(AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
}

bool TestDrive::Equals(const Core::Device& other) const
{
    const TestDrive* drive = dynamic_cast<const TestDrive*>(&other);
    return drive != nullptr && drive->bay_ == bay_;
}

std::string TestDrive::GetUniqueIdImpl() const
{
    // Under "TR:C1", bay 2 gives "TR:C1:D2".
    return parentId(*this) + ":D" + std::to_string(bay_);
}

OperationReturn TestDrive::Accept(Core::VisitorDevice& visitor)
{
    return dispatch<VisitorTestDrive>(visitor, *this);
}

Hardware& Hardware::current()
{
    // A function-local static gives one Hardware per process, built on first use; resetTestClasses
    // empties it between tests.
    static Hardware hardware;
    return hardware;
}

std::vector<PerformRecord>& performLog()
{
    static std::vector<PerformRecord> log;
    return log;
}

ScriptedOperation::ScriptedOperation(const std::string& name, int kind, int flags, Visit visit,
                                     FilterFunction filter)
    : Core::DeviceOperation(flags), name_(name), kind_(kind), visit_(visit), filter_(filter)
{
}

OperationReturn ScriptedOperation::visit(Core::Device& device)
{
    // The source device id is stored on every visit, so lastSourceId() reflects only the most
    // recent visit.
    lastSourceId_ = getContext()->getArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID);
    // The record is written before visit_ runs, so even a visit that fails or is absent is logged
    // with the phase the context reports.
    performLog().push_back(PerformRecord{name_, device.GetUniqueId(), getContext()->getPhase()});
    if (visit_) {
        return visit_(device, *this);
    }
    // With no scripted visit, a default-constructed OperationReturn is returned; makeRead depends
    // on this for reads that do nothing but record themselves.
    return OperationReturn();
}

namespace {

class FunctionFilter : public Core::Filter {
public:
    explicit FunctionFilter(ScriptedOperation::FilterFunction function) : function_(function) {}

private:
    // Forwards each device to the scripted function, which returns the verdict unchanged.
    Core::FilterReturn filterImpl(DevicePtr device) override { return function_(device); }
    ScriptedOperation::FilterFunction function_;
};

} // namespace

Common::shared_ptr<Core::Filter> ScriptedOperation::pFilterImpl() const
{
    // Each call builds a new filter object; without a scripted function a NullFilter is used.
    if (filter_) {
        return Common::shared_ptr<Core::Filter>(new FunctionFilter(filter_));
    }
    return Common::shared_ptr<Core::Filter>(new Core::NullFilter());
}

Common::shared_ptr<Core::DeviceOperation> makeDiscoverControllers()
{
    return Common::shared_ptr<Core::DeviceOperation>(new ScriptedOperation(
        "OPERATION_TEST_DISCOVER_CONTROLLERS", Core::DeviceOperation::KIND_DISCOVER, 7,
        [](Core::Device& device, ScriptedOperation& operation) {
            // Publishes one controller per Hardware entry under the visited device, copying that
            // entry's attributes in the map's key order; drives are left to makeDiscoverDrives.
            for (const Hardware::Controller& found : Hardware::current().controllers) {
                DevicePtr controller(new TestController(found.slot));
                for (const auto& attribute : found.attributes) {
                    controller->setAttribute(AttributePair(attribute.first, attribute.second));
                }
                operation.publishDevice(device, controller);
            }
            return OperationReturn();
        }));
}

Common::shared_ptr<Core::DeviceOperation> makeDiscoverDrives()
{
    return Common::shared_ptr<Core::DeviceOperation>(new ScriptedOperation(
        "OPERATION_TEST_DISCOVER_DRIVES", Core::DeviceOperation::KIND_DISCOVER, 7,
        [](Core::Device& device, ScriptedOperation& operation) {
            // Drive discovery makes sense only on a controller; any other device reports not
            // reachable, and nothing is published.
            TestController* controller = dynamic_cast<TestController*>(&device);
            if (controller == nullptr) {
                return OperationReturn(ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
            }
            for (const Hardware::Controller& found : Hardware::current().controllers) {
                // Only entries whose slot matches are used; if two entries share a slot, the
                // drives of both are published.
                if (found.slot != controller->slot()) {
                    continue;
                }
                for (const Hardware::Drive& bay : found.drives) {
                    DevicePtr drive(new TestDrive(bay.bay));
                    for (const auto& attribute : bay.attributes) {
                        drive->setAttribute(AttributePair(attribute.first, attribute.second));
                    }
                    operation.publishDevice(device, drive);
                }
            }
            return OperationReturn();
        }));
}

Common::shared_ptr<Core::DeviceOperation> makeRead(const std::string& name, int flags)
{
    return Common::shared_ptr<Core::DeviceOperation>(
        new ScriptedOperation(name, Core::DeviceOperation::KIND_READ, flags));
}

namespace {

class AssociateDrives : public Core::DeviceAssociationOperation {
public:
    AssociateDrives() : Core::DeviceAssociationOperation(ATTR_VALUE_TYPE_PHYSICAL_DRIVE) {}
    std::string nameImpl() const override { return "OPERATION_TEST_ASSOCIATE_DRIVES"; }
    OperationReturn visit(Core::Device& device) override
    {
        // Logs like ScriptedOperation::visit does, but records no source id.
        performLog().push_back(PerformRecord{nameImpl(), device.GetUniqueId(), getContext()->getPhase()});
        for (Core::DeviceIterator it = device.ChildrenBegin(); it != device.ChildrenEnd(); ++it) {
            // Only direct children whose type matches the target, physical drive, join the
            // association; the visited device itself is the owner.
            if (matchesTarget(**it)) {
                addAssociationMember(ASSOCIATION_DATA_DRIVE, device.GetSharedSelf(), *it);
            }
        }
        return OperationReturn();
    }
};

} // namespace

Common::shared_ptr<Core::DeviceOperation> makeAssociateDrives()
{
    return Common::shared_ptr<Core::DeviceOperation>(new AssociateDrives());
}

Common::shared_ptr<Core::DeviceOperation> makeWrite(const std::string& name)
{
    return Common::shared_ptr<Core::DeviceOperation>(new ScriptedOperation(
        name, Core::DeviceOperation::KIND_WRITE, 7, ScriptedOperation::Visit(), [](DevicePtr device) {
            Core::FilterReturn verdict;
            // Devices without a true drive-mix attribute get a default verdict, which leaves the
            // write available.
            if (device->isAttributeTrue(ATTR_NAME_DRIVE_MIX)) {
                verdict.setUnavailable("ATTR_VALUE_UNAVAILABLE_REASON_NOT_SUPPORTED");
                verdict.setUnavailableComment("drive mix");
            }
            return verdict;
        }));
}

void resetTestClasses()
{
    // The registries are static per class, so operations a test pushes would otherwise carry over
    // to later tests.
    DeviceOperationRegistry<TestRoot>::classOperations().clear();
    DeviceOperationRegistry<TestController>::classOperations().clear();
    DeviceOperationRegistry<TestDrive>::classOperations().clear();
    Hardware::current().reset();
    performLog().clear();
}

DevicePtr buildTree(const std::vector<std::pair<int, std::vector<int>>>& layout)
{
    // Each layout pair is a controller slot and its drive bays: {{1, {1, 2}}} gives TR, TR:C1,
    // TR:C1:D1 and TR:C1:D2.
    DevicePtr root(new TestRoot());
    for (const auto& controllerLayout : layout) {
        DevicePtr controller(new TestController(controllerLayout.first));
        root->AddDevice(controller);
        for (int bay : controllerLayout.second) {
            controller->AddDevice(DevicePtr(new TestDrive(bay)));
        }
    }
    return root;
}

DevicePtr childAt(const DevicePtr& parent, std::size_t index)
{
    std::size_t i = 0;
    // Walks the children in iteration order; an index at or past the end returns a null DevicePtr.
    for (Core::DeviceIterator it = parent->ChildrenBegin(); it != parent->ChildrenEnd(); ++it, ++i) {
        if (i == index) {
            return *it;
        }
    }
    return DevicePtr();
}

std::size_t childCount(const DevicePtr& parent)
{
    std::size_t count = 0;
    // Counts by walking the iterators, because only iterator access to the children is used here.
    for (Core::DeviceIterator it = parent->ChildrenBegin(); it != parent->ChildrenEnd(); ++it) {
        ++count;
    }
    return count;
}

} // namespace TestTree
