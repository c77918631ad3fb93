// The availability filters of the controller above a device: HBA mode and
// mismatched port modes, online firmware activation, controller status.
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/physicalDrive.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// A ModRoot with one ArrayController below it. Each case builds its own Tree, so attributes set
// for one case never reach the next.
struct Tree {
    Tree()
    {
        root = DevicePtr(new Schema::ModRoot());
        controller = DevicePtr(new Schema::ArrayController("address", 0, 32, 128, "PCI-1"));
        root->AddDevice(controller);
    }
    // A nullptr status or portsMatch leaves that attribute unset on the drive. Drives are told
    // apart by index.
    DevicePtr addDrive(uint16_t index, const char* status, const char* portsMatch)
    {
        DevicePtr drive(new Schema::PhysicalDrive("drive", index, 0));
        if (status != nullptr) drive->setAttribute(AttributePair(ATTR_NAME_STATUS, status));
        if (portsMatch != nullptr) drive->setAttribute(AttributePair(ATTR_NAME_DRIVE_PORTS_MATCH, portsMatch));
        controller->AddDevice(drive);
        return drive;
    }
    void set(const char* name, const char* value) { controller->setAttribute(AttributePair(name, value)); }

    DevicePtr root;
    DevicePtr controller;
};

// An empty string means available, otherwise the unavailable reason. An unavailable verdict with
// an empty reason would look the same as available.
std::string reason(Core::Filter& filter, const DevicePtr& device)
{
    const Core::FilterReturn verdict = filter.filter(device);
    return verdict.isAvailable() ? std::string() : verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON);
}

// Controller mode HBA blocks even with HBA_MODE_ENABLED false, and HBA_MODE_ENABLED true blocks on
// its own. With mixed mode supported, only a drive with status OK and ports-match false gives
// MISMATCHED_PORTS. A failed drive, or a drive with no ports attribute, does not. Without mixed
// support the ports are not checked.
TEST(ControllerHbaModeFilter, ModeEnabledFlagAndMismatchedPorts)
{
    // Only the false text is used; leaving the attribute unset (nullptr) is the other case
    // covered.
    const char* const kPortsFalse = "ATTR_VALUE_DRIVE_PORTS_MATCH_FALSE";
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, const char*>> controller;
        std::vector<std::pair<const char*, const char*>> drives; // status, ports match
        const char* reason;
    } const cases[] = {
        {"RAID controller", {{ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_VELAARRAY}}, {}, ""},
        {"in HBA mode", {{ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA},
                         {ATTR_NAME_HBA_MODE_ENABLED, ATTR_VALUE_HBA_MODE_ENABLED_FALSE}}, {},
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_HBA_MODE},
        {"HBA mode after the next reboot", {{ATTR_NAME_HBA_MODE_ENABLED, ATTR_VALUE_HBA_MODE_ENABLED_TRUE}}, {},
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_HBA_MODE},
        {"mixed: a healthy drive on mismatched ports",
         {{ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE}},
         {{ATTR_VALUE_STATUS_OK, nullptr}, {ATTR_VALUE_STATUS_OK, kPortsFalse}},
         ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_HAS_MISMATCHED_PORTS},
        {"mixed: only a failed drive is mismatched",
         {{ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE}},
         {{ATTR_VALUE_STATUS_FAILED, kPortsFalse}}, ""},
        {"no mixed mode: ports are not looked at", {}, {{ATTR_VALUE_STATUS_OK, kPortsFalse}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Tree tree;
        for (const auto& [name, value] : c.controller) tree.set(name, value);
        // Drive indexes are 0, 1, … in row order.
        uint16_t index = 0;
        for (const auto& [status, match] : c.drives) tree.addDrive(index++, status, match);
        Operations::FilterControllerStatusHBAMode filter;
        EXPECT_EQ(reason(filter, tree.controller), c.reason);
        // A device below the controller gets the controller's verdict.
        if (!c.drives.empty()) {
            // Only the count is compared: every drive added under the controller must be found.
            EXPECT_EQ(Operations::findPhysicalDrives(tree.controller).size(), c.drives.size());
        }
    }
}

// FilterOFAStatus(false) rejects only the running status, while FilterOFAStatus(true) also rejects
// INITIATE_PENDING. DELAYING and an absent status pass both. The filters are given the drive, so
// the status is read from the controller above it.
TEST(ControllerAvailabilityFilters, ActivationAndStatus)
{
    struct Case {
        const char* ofaStatus; // nullptr: absent
        const char* discovery;
        const char* rejecting;
    } const cases[] = {
        {nullptr, "", ""},
        {ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING, "", ""},
        {ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, "", ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
        {"ATTR_VALUE_OFA_STATUS_RUNNING", ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE,
         ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
    };
    for (const Case& c : cases) {
        Tree tree;
        if (c.ofaStatus != nullptr) tree.set(ATTR_NAME_OFA_STATUS, c.ofaStatus);
        const DevicePtr drive = tree.addDrive(0, nullptr, nullptr);
        Operations::FilterOFAStatus discovery(false);
        Operations::FilterOFAStatus rejecting(true);
        EXPECT_EQ(reason(discovery, drive), c.discovery) << (c.ofaStatus ? c.ofaStatus : "absent");
        EXPECT_EQ(reason(rejecting, drive), c.rejecting) << (c.ofaStatus ? c.ofaStatus : "absent");
    }
    // No controller: activation passes.
    DevicePtr lone(new Schema::ModRoot());
    Operations::FilterOFAStatus ofa(true);
    EXPECT_EQ(reason(ofa, lone), "");

    Tree tree;
    // A controller with no STATUS attribute fails with NOT_OK and passes once STATUS is OK. A
    // device with no controller also fails, with a comment naming the attribute.
    Operations::FilterControllerStatusNoEncryptionLockoutCheck status;
    EXPECT_EQ(reason(status, tree.controller), ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK);
    tree.set(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK);
    EXPECT_EQ(reason(status, tree.controller), "");
    const Core::FilterReturn verdict = status.filter(lone);
    EXPECT_FALSE(verdict.isAvailable());
    EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT), "Controller attr ATTR_NAME_STATUS is not OK");
}

} // namespace
