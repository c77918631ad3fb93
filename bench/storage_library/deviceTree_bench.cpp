// Cost of the storage library's device tree at the size of a large machine:
// finding one device by unique id from the root (what the library adapter
// does on every slot call) and re-enumerating the whole tree.
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/schema/modRoot.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// 40 controllers with 99 drives each: 4,001 devices with the root.
constexpr int controllerCount = 40;
// With 40 controllers of 99 drives each the tree holds 40 × 99 = 3,960 drives, plus 40 controllers
// and the root, for 4,001 devices.
constexpr int drivesPerController = 99;

class BenchController;
class BenchDrive;

// Implemented only by operations that handle a BenchController; dispatch uses it to decide whether
// a visitor may visit one.
class VisitorBenchController {
public:
    virtual ~VisitorBenchController() = default;
    virtual Core::OperationReturn visit(BenchController& device) = 0;
};

// Casts the generic visitor to the typed interface; a visitor that does not implement it gets
// ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE instead of a call.
template <class Visitor, class Device>
Core::OperationReturn dispatch(Core::VisitorDevice& visitor, Device& device)
{
    Visitor* typed = dynamic_cast<Visitor*>(&visitor);
    return typed != nullptr ? typed->visit(device) : Core::OperationReturn(ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
}

// Returns an empty string when the device has no parent or its parent pointer is empty, so a
// drive's id depends on being published under its controller first.
std::string parentId(const Core::Device& device)
{
    const Core::DevicePtr parent = device.HasParent() ? device.GetParent() : Core::DevicePtr();
    return parent ? parent->GetUniqueId() : std::string();
}

// Two controllers are equal when their slots match, and Clone copies through the defaulted copy
// constructor, so a copy keeps the slot and compares equal to the original.
class BenchController : public Core::DeviceComposite, public DeviceOperationRegistry<BenchController> {
public:
    explicit BenchController(int slot) : slot_(slot)
    {
        setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    }
    BenchController(const BenchController& other) = default;
    bool Equals(const Core::Device& other) const override
    {
        const BenchController* same = dynamic_cast<const BenchController*>(&other);
        return same != nullptr && same->slot_ == slot_;
    }
    // Slot 3 gives "AC:3", the form driveId rebuilds for lookups.
    std::string GetUniqueIdImpl() const override { return "AC:" + Common::toString(slot_); }
    Core::DevicePtr Clone() const override { return Core::DevicePtr(new BenchController(*this)); }
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override
    {
        return dispatch<VisitorBenchController>(visitor, *this);
    }
    int slot() const { return slot_; }

private:
    int slot_;
};

class BenchDrive : public Core::DeviceComposite, public DeviceOperationRegistry<BenchDrive> {
public:
    explicit BenchDrive(int bay) : bay_(bay)
    {
        setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
    }
    BenchDrive(const BenchDrive& other) = default;
    bool Equals(const Core::Device& other) const override
    {
        const BenchDrive* same = dynamic_cast<const BenchDrive*>(&other);
        return same != nullptr && same->bay_ == bay_;
    }
    // Bay 5 under slot 3 gives "AC:3,PD:5", the parent's id followed by the bay, which matches
    // driveId(3, 5).
    std::string GetUniqueIdImpl() const override { return parentId(*this) + ",PD:" + Common::toString(bay_); }
    Core::DevicePtr Clone() const override { return Core::DevicePtr(new BenchDrive(*this)); }
    // Drives accept no visitor, so no operation runs on them and enumeration stops at this level.
    Core::OperationReturn Accept(Core::VisitorDevice&) override
    {
        return Core::OperationReturn(ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    }

private:
    int bay_;
};

class DiscoverControllers : public Core::DeviceOperation, public Schema::VisitorModRoot {
public:
    DiscoverControllers() : Core::DeviceOperation(7) {}
    std::string nameImpl() const override { return "OPERATION_BENCH_DISCOVER_CONTROLLERS"; }
    int kindImpl() const override { return KIND_DISCOVER; }
    using Core::DeviceOperation::visit;
    // Publishes controllers for slots 0 to 39 under the root; DiscoverDrives then fills each one
    // through the BenchController registry.
    Core::OperationReturn visit(Schema::ModRoot& root) override
    {
        for (int slot = 0; slot < controllerCount; ++slot) {
            publishDevice(root, Core::DevicePtr(new BenchController(slot)));
        }
        return Core::OperationReturn();
    }
};

class DiscoverDrives : public Core::DeviceOperation, public VisitorBenchController {
public:
    DiscoverDrives() : Core::DeviceOperation(7) {}
    std::string nameImpl() const override { return "OPERATION_BENCH_DISCOVER_DRIVES"; }
    int kindImpl() const override { return KIND_DISCOVER; }
    using Core::DeviceOperation::visit;
    // Each controller gets bays 0 to 98, each drive with a serial attribute such as "SN7" for bay
    // 7.
    Core::OperationReturn visit(BenchController& controller) override
    {
        for (int bay = 0; bay < drivesPerController; ++bay) {
            Core::DevicePtr drive(new BenchDrive(bay));
            drive->setAttribute(Core::AttributePair("ATTR_NAME_SERIAL_NUMBER", "SN" + Common::toString(bay)));
            publishDevice(controller, drive);
        }
        return Core::OperationReturn();
    }
};

// Must run before a root is enumerated; each call starts with Core::resetProcessState and then
// adds one discovery to the root's registry and one to the controller's registry.
void registerDiscoveries()
{
    Core::resetProcessState();
    DeviceOperationRegistry<Schema::ModRoot>::classOperations().push_back(
        Common::shared_ptr<Core::DeviceOperation>(new DiscoverControllers()));
    DeviceOperationRegistry<BenchController>::classOperations().push_back(
        Common::shared_ptr<Core::DeviceOperation>(new DiscoverDrives()));
}

void reenumerate(const Core::DevicePtr& root)
{
    Core::Device::ReenumeratePredicate all;
    root->Reenumerate(all);
}

Core::DevicePtr buildTree()
{
    registerDiscoveries();
    // Keeps the root as the pointer GetSharedSelf returns, which reenumerate then walks.
    Core::DevicePtr root = Core::DevicePtr(new Schema::ModRoot())->GetSharedSelf();
    reenumerate(root);
    return root;
}

std::string driveId(int slot, int bay)
{
    return "AC:" + Common::toString(slot) + ",PD:" + Common::toString(bay);
}

// The adapter's lookup: a finder on the root with the unique id.
void BM_FindDeviceById(benchmark::State& state)
{
    const Core::DevicePtr root = buildTree();
    std::vector<std::string> ids;
    // Spreads 64 lookups over the tree: i = 3 gives slot 21 and bay 111 mod 99 = 12, so the id is
    // "AC:21,PD:12".
    for (int i = 0; i < 64; ++i) {
        ids.push_back(driveId((i * 7) % controllerCount, (i * 37) % drivesPerController));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        Core::DeviceFinder finder(root);
        finder.addAttribute(Core::AttributePair(ATTR_NAME_UNIQUE_ID, ids[next]));
        Core::DevicePtr found = finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
        // An id that is not found ends the run with an error, so failed searches are never timed
        // as lookups.
        if (!found) {
            state.SkipWithError("device not found");
            break;
        }
        benchmark::DoNotOptimize(found.get());
        // Wraps at 64, so the lookups cycle through the same ids.
        next = (next + 1) % ids.size();
    }
}
BENCHMARK(BM_FindDeviceById)->Unit(benchmark::kMicrosecond);

// Discovery of the whole tree on a new root.
void BM_FirstEnumeration(benchmark::State& state)
{
    registerDiscoveries();
    for (auto _ : state) {
        Core::DevicePtr root = Core::DevicePtr(new Schema::ModRoot())->GetSharedSelf();
        reenumerate(root);
        // Destroying the 4,001-device tree is kept out of the timing, so only discovery on a new
        // root is measured.
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstEnumeration)->Unit(benchmark::kMillisecond);

// Re-enumeration of a tree whose devices are all found again.
void BM_Reenumeration(benchmark::State& state)
{
    const Core::DevicePtr root = buildTree();
    for (auto _ : state) {
        // The root lives across iterations, so every re-enumeration runs on a tree whose devices
        // are already present.
        reenumerate(root);
    }
}
BENCHMARK(BM_Reenumeration)->Unit(benchmark::kMillisecond);

} // namespace
