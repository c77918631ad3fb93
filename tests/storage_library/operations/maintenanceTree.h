// A small library tree over the built-in simulated machine for the
// maintenance operation tests: the array controller with a drive behind it,
// the CSMI host bus adapter with its SAS and SATA drives, SEP and expander,
// and a device without any transport.
#pragma once

#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/device_model.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/testTree.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/expander.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/sep.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace maintenance_test {

inline sim::storage::StorageMachine& Storage()
{
    return sim::Machine::Current().Storage();
}

// Fills only five fields of an otherwise value-initialized TransportAddress and formats it.
// parentId and deviceType default to empty, which the controller and the HBA use, while the array
// drive passes its controller's own id as parent.
inline std::string Address(const std::string& path, const std::string& protocol, const std::string& ownId,
                           const std::string& parentId = "", const std::string& deviceType = "")
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = path;
    fields[Core::SysMod::TA_PROTOCOL] = protocol;
    fields[Core::SysMod::TA_OWN_ID] = ownId;
    fields[Core::SysMod::TA_PARENT_ID] = parentId;
    fields[Core::SysMod::TA_DEVICE_TYPE] = deviceType;
    return Core::SysMod::FormatTransportAddress(fields);
}

// Derives a CSMI own id from the simulated device's SAS address, so an address of 0x1F becomes
// "CSMI:0:000000000000001F". %016llX zero-pads and upper-cases to exactly 16 digits, which the
// 17-byte buffer holds with its terminator. simId must name a device in the machine's description.
inline std::string CsmiId(const std::string& simId)
{
    char text[17];
    std::snprintf(text, sizeof(text), "%016llX",
                  static_cast<unsigned long long>(Storage().Description().Find(simId)->sasAddress));
    return std::string("CSMI:0:") + text;
}

// Commands a simulated device received so far.
inline std::vector<sim::storage::CommandRecord> Commands(const std::string& simId)
{
    return Storage().Find(simId)->Commands();
}

class MaintenanceTree : public ::testing::Test {
protected:
    static constexpr const char* kControllerPath = "\\\\.\\Scsi0:";
    static constexpr const char* kHbaPath = "\\\\.\\Scsi1:";

    // Resets the simulated machine to its built-in default before building, so the CSMI ids below
    // read the default descriptions. Each device is added to its parent before that parent joins
    // root.
    MaintenanceTree()
    {
        sim::Machine::UseDefault();
        root.reset(new Schema::ModRoot());
        controller.reset(new Schema::ArrayController(Address(kControllerPath, "0", "CISS:0000000000000000"), 0, 0, 0,
                                                     "PCI-0"));
        controller->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK));
        drive.reset(new Schema::PhysicalDrive(
            Address(kControllerPath, "0", "CISS:0000000000000041", "CISS:0000000000000000"), 0, 0));
        controller->AddDevice(drive);
        root->AddDevice(controller);
        // The HBA has an empty own id; only its adapter-type attribute marks it as a CSMI adapter.
        hba.reset(new Schema::HostBusAdapter(Address(kHbaPath, "3", "")));
        hba->setAttribute(Core::AttributePair(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA));
        sasDrive.reset(new Schema::NonVelaArrayPhysicalDrive(Address(kHbaPath, "3", CsmiId("hba0.d0")), ""));
        sasDrive->setAttribute(Core::AttributePair(ATTR_NAME_PROTOCOL, "ATTR_VALUE_PROTOCOL_SAS"));
        sataDrive.reset(new Schema::NonVelaArrayPhysicalDrive(Address(kHbaPath, "3", CsmiId("hba0.d1")), ""));
        sataDrive->setAttribute(Core::AttributePair(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SATA));
        sep.reset(new Schema::SEP(Address(kHbaPath, "3", CsmiId("hba0.sep0")), 1, "SEP-0"));
        // The expander differs from the other HBA children: protocol "4", an empty own id and the
        // "EXPANDER" device type.
        expander.reset(new Schema::Expander(Address(kHbaPath, "4", "", "", "EXPANDER")));
        hba->AddDevice(sasDrive);
        hba->AddDevice(sataDrive);
        hba->AddDevice(sep);
        hba->AddDevice(expander);
        root->AddDevice(hba);
        // plain is never added to root or to any device, so it stays outside every tree and has no
        // transport address.
        plain.reset(new TestTree::TestDrive(7));
    }
    // Resets the machine again so changes a test made to the simulated machine do not reach the
    // next test.
    ~MaintenanceTree() override { sim::Machine::UseDefault(); }

    // Performs the operation with the arguments (each added with the
    // clients' tag) on the device.
    static Core::OperationReturn Run(Core::DeviceOperation& operation, const Core::DevicePtr& device,
                                     const std::vector<std::pair<std::string, Core::AttributeValue>>& arguments)
    {
        for (const auto& argument : arguments) {
            operation.addArgument(argument.first, argument.second);
        }
        // visit takes the device by reference, so device must not be null.
        Core::OperationReturn result = operation.visit(*device);
        // Clearing after the visit lets one operation object run again with a new argument list,
        // without the earlier arguments carrying over.
        operation.clearArguments();
        return result;
    }

    // Declared first, so the clock is constructed before, and destroyed after, every device
    // pointer below.
    platform::ScopedVirtualClock clock;
    // Devices find their parents only inside a tree.
    Core::DevicePtr root;
    Core::DevicePtr controller;
    Core::DevicePtr drive;
    Core::DevicePtr hba;
    Core::DevicePtr sasDrive;
    Core::DevicePtr sataDrive;
    Core::DevicePtr sep;
    Core::DevicePtr expander;
    Core::DevicePtr plain;
};

} // namespace maintenance_test
