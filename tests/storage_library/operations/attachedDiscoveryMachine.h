// Attached-device discovery run by the library's re-enumeration against the
// built-in machine (with an overlay merged by id): a fresh library per test,
// the tree after a pass, the devices below the array controller and the
// controller's command log. Header-only.
#pragma once

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/operations/driveMap.h"
#include "tests/fixtures/scopedSandbox.h"

#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace attached_test {

using Core::DevicePtr;

// The set bits of a drive map.
inline std::set<uint64_t> Bits(const DriveMap& map)
{
    std::set<uint64_t> out;
    for (int64_t n = map.firstSet(); n >= 0; n = map.firstSet(static_cast<uint64_t>(n) + 1)) out.insert(n);
    return out;
}

// The present children of the type.
inline std::vector<DevicePtr> Children(const DevicePtr& parent, const char* type)
{
    std::vector<DevicePtr> out;
    for (auto it = parent->ChildrenBegin(); it != parent->ChildrenEnd(); ++it) {
        if ((*it)->getAttributeString(ATTR_NAME_TYPE) == type && !(*it)->IsDeleted()) out.push_back(*it);
    }
    return out;
}

// Every present device of the type at or below the device, depth first.
inline std::vector<DevicePtr> Below(const DevicePtr& device, const char* type)
{
    std::vector<DevicePtr> out;
    std::function<void(const DevicePtr&)> walk = [&](const DevicePtr& d) {
        if (d->IsDeleted()) return;
        if (d->getAttributeString(ATTR_NAME_TYPE) == type) out.push_back(d);
        for (auto it = d->ChildrenBegin(); it != d->ChildrenEnd(); ++it) walk(*it);
    };
    walk(device);
    return out;
}

// Drives ctrl0.d<from> to ctrl0.d<to> of one model, as a description's list,
// and their ids as a logical drive's members.
inline nlohmann::json Drives(int from, int to)
{
    nlohmann::json out = nlohmann::json::array();
    for (int n = from; n <= to; ++n) out.push_back({{"id", "ctrl0.d" + std::to_string(n)}, {"model", "TOVRIN600SAS"}});
    return out;
}

inline nlohmann::json Members(int from, int to)
{
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n) out.push_back("ctrl0.d" + std::to_string(n));
    return out;
}

// The logical drives at or below the device by their number.
inline std::map<std::string, DevicePtr> LogicalDrives(const DevicePtr& device)
{
    std::map<std::string, DevicePtr> out;
    for (const DevicePtr& ld : Below(device, ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
        out[ld->getAttributeString(ATTR_NAME_DRIVE_NUMBER)] = ld;
    }
    return out;
}

inline DevicePtr Controller(const DevicePtr& root)
{
    const auto controllers = Children(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    return controllers.empty() ? DevicePtr() : controllers.front();
}

class AttachedDiscoveryMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::resetProcessState();
        Core::initialize(false, false);
        Core::OperationRegistry::registerOperations();
    }
    void TearDown() override { Core::resetProcessState(); }

    // The built-in machine with the overlay merged by id.
    static void Use(nlohmann::json overlay)
    {
        overlay["base"] = "default";
        sim::Machine::Use(std::move(overlay));
    }
    // The built-in machine with the controller's part of the overlay.
    static void UseController(nlohmann::json controller)
    {
        controller["id"] = "ctrl0";
        Use({{"storage", {{"adapters", nlohmann::json::array({controller})}}}});
    }

    // The root after one more full re-enumeration.
    static DevicePtr Enumerate()
    {
        DevicePtr root = Core::DeviceFactory().getRoot();
        Core::Device::ReenumeratePredicate all;
        root->Reenumerate(all);
        return root;
    }

    // BMIC commands the simulated controller received (26h read, 27h write).
    static std::vector<std::vector<uint8_t>> Bmic(uint8_t direction)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& record : sim::Machine::Current().Storage().Find("ctrl0")->Commands()) {
            if (record.kind == "scsi" && record.bytes.size() > 9 && record.bytes[0] == direction) {
                out.push_back(record.bytes);
            }
        }
        return out;
    }
    static size_t BmicReads(uint8_t opcode)
    {
        size_t count = 0;
        for (const auto& cdb : Bmic(0x26)) count += cdb[6] == opcode ? 1 : 0;
        return count;
    }

    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
};

} // namespace attached_test
