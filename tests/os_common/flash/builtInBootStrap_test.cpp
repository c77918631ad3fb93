// The built-in machine's array controller is one whose boot-strap bytes the
// host flash task adjusts, so that a run on it reaches the boot-strap slots.
#include "os_common/flash/hostFlashTask.h"

#include "sim/catalog/catalog.h"
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

TEST(BuiltInMachineBootStrap, TheControllersSubsystemIdIsOnTheBootStrapList)
{
    const nlohmann::json machine = sim::Machine::DefaultDescription();
    const std::string modelName = machine["storage"]["adapters"][0]["model"].get<std::string>();
    const sim::catalog::Model* model = sim::catalog::Find(modelName);
    ASSERT_NE(model, nullptr) << modelName;
    char id[9];
    std::snprintf(id, sizeof(id), "%04X%04X", model->pciSubsystemVendorId, model->pciSubsystemId);
    const auto& list = VelaComponent::HostFlashTask::BootStrapIds;
    EXPECT_NE(std::find(list.begin(), list.end(), id), list.end()) << id;
}
