// A small device tree for the storage model tests: a root, controllers and
// drives, a scripted "hardware" they are discovered from, and configurable
// operations.
#pragma once

#include "storage_library/common/cloneable.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/deviceAssociationOperation.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/operationRegistry.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TestTree {

class TestRoot;
class TestController;
class TestDrive;

class VisitorTestRoot {
public:
    virtual ~VisitorTestRoot() = default;
    virtual Core::OperationReturn visit(TestRoot& device) = 0;
};
class VisitorTestController {
public:
    virtual ~VisitorTestController() = default;
    virtual Core::OperationReturn visit(TestController& device) = 0;
};
class VisitorTestDrive {
public:
    virtual ~VisitorTestDrive() = default;
    virtual Core::OperationReturn visit(TestDrive& device) = 0;
};

// Root of a test tree; its type is the library root's type.
class TestRoot : public Core::DeviceComposite, public DeviceOperationRegistry<TestRoot> {
public:
    explicit TestRoot(const std::string& name = "TR");
    TestRoot(const TestRoot& other) = default;
    Core::DevicePtr GetSharedSelf() const override;
    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::DevicePtr Clone() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

private:
    std::string name_;
};

// A controller, identified by its slot.
class TestController : public Core::DeviceComposite, public DeviceOperationRegistry<TestController> {
public:
    explicit TestController(int slot);
    TestController(const TestController& other) = default;
    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::DevicePtr Clone() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;
    void Update(Core::DevicePtr device) override;
    int slot() const { return slot_; }
    int updates() const { return updates_; }

private:
    int slot_;
    int updates_ = 0;
};

// A drive, identified by its bay.
class TestDrive : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, TestDrive>,
                  public DeviceOperationRegistry<TestDrive> {
public:
    explicit TestDrive(int bay);
    TestDrive(const TestDrive& other) = default;
    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;
    int bay() const { return bay_; }

private:
    int bay_;
};

// What the discovery operations find: controllers by slot, each with drives
// by bay and the attributes the drives and controllers report.
struct Hardware {
    struct Drive {
        int bay;
        std::map<std::string, std::string> attributes;
    };
    struct Controller {
        int slot;
        std::map<std::string, std::string> attributes;
        std::vector<Drive> drives;
    };
    std::vector<Controller> controllers;

    static Hardware& current();
    void reset() { controllers.clear(); }
};

// One performed operation, as the test operations record it.
struct PerformRecord {
    std::string operation;
    std::string device;
    int phase;
};
std::vector<PerformRecord>& performLog();

// An operation of any kind whose visit and filter are given as functions.
class ScriptedOperation : public Core::DeviceOperation {
public:
    typedef std::function<Core::OperationReturn(Core::Device&, ScriptedOperation&)> Visit;
    typedef std::function<Core::FilterReturn(Core::DevicePtr)> FilterFunction;

    ScriptedOperation(const std::string& name, int kind, int flags, Visit visit = Visit(),
                      FilterFunction filter = FilterFunction());
    Core::OperationReturn visit(Core::Device& device) override;
    std::string nameImpl() const override { return name_; }
    int kindImpl() const override { return kind_; }
    std::string lastSourceId() const { return lastSourceId_; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    std::string name_;
    int kind_;
    Visit visit_;
    FilterFunction filter_;
    std::string lastSourceId_;
};

// Discovers the controllers of the hardware on a root.
Common::shared_ptr<Core::DeviceOperation> makeDiscoverControllers();
// Discovers the drives of a controller.
Common::shared_ptr<Core::DeviceOperation> makeDiscoverDrives();
// A read that records itself and succeeds.
Common::shared_ptr<Core::DeviceOperation> makeRead(const std::string& name, int flags);
// Links a controller with its drives under ASSOCIATION_DATA_DRIVE.
Common::shared_ptr<Core::DeviceOperation> makeAssociateDrives();
// A write whose filter refuses devices whose ATTR_NAME_DRIVE_MIX is true.
Common::shared_ptr<Core::DeviceOperation> makeWrite(const std::string& name);

// Empties the operation lists of the test classes, the hardware and the log.
void resetTestClasses();

// Builds root -> controllers (slots) -> drives (bays) directly, as discovery
// would: every device added through its parent's AddDevice.
Core::DevicePtr buildTree(const std::vector<std::pair<int, std::vector<int>>>& layout);

Core::DevicePtr childAt(const Core::DevicePtr& parent, std::size_t index);
std::size_t childCount(const Core::DevicePtr& parent);

} // namespace TestTree
