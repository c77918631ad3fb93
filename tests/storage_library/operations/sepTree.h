// The library devices of the simulated machine's SEPs as discovery places
// them: ctrl0's SEP below the array controller, with the address the
// controller lists, and hba0's SEP below the CSMI host bus adapter,
// addressed by its SAS address, on the
// virtual clock. The machine is the built-in one, or the built-in one with
// an overlay. Header-only.
#pragma once

#include "fixtures/scopedSandbox.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/sep_model.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/sep.h"
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace sep_test {

typedef std::vector<std::pair<std::string, std::string>> Arguments;

// The built-in machine with fields of ctrl0's SEP, and of ctrl0 itself,
// replaced; the SEP is of the model of the one behind the host bus adapter
// unless the fields name another.
inline nlohmann::json WithControllerSep(const nlohmann::json& fields,
                                        const nlohmann::json& controller = nlohmann::json::object())
{
    nlohmann::json sep = fields;
    sep["id"] = "ctrl0.sep0";
    if (!sep.contains("model")) {
        sep["model"] = "VSEP12";
    }
    nlohmann::json adapter = controller;
    adapter["id"] = "ctrl0";
    adapter["boxes"] = {{{"id", "ctrl0.box2"}, {"seps", nlohmann::json::array({sep})}}};
    return {{"base", "default"}, {"storage", {{"adapters", nlohmann::json::array({adapter})}}}};
}

inline sim::storage::SepModel& SimSep(const std::string& id)
{
    return static_cast<sim::storage::SepModel&>(*sim::Machine::Current().Storage().Find(id));
}

// The commands a simulated device received since the mark whose first byte
// (CDB opcode or CSMI control code) is one of the codes, with their kind.
inline std::vector<std::pair<std::string, uint8_t>> CommandsSince(const std::string& id, size_t mark,
                                                                  std::vector<uint8_t> codes)
{
    std::vector<std::pair<std::string, uint8_t>> seen;
    const auto commands = sim::Machine::Current().Storage().Find(id)->Commands();
    for (size_t i = mark; i < commands.size(); ++i) {
        const auto& bytes = commands[i].bytes;
        for (const uint8_t code : codes) {
            if (!bytes.empty() && bytes[0] == code) seen.emplace_back(commands[i].kind, code);
        }
    }
    return seen;
}

inline size_t Mark(const std::string& id)
{
    return sim::Machine::Current().Storage().Find(id)->Commands().size();
}

// The WRITE BUFFER modes a simulated device received since the mark.
inline std::vector<uint8_t> WriteBufferModesSince(const std::string& id, size_t mark)
{
    std::vector<uint8_t> modes;
    const auto commands = sim::Machine::Current().Storage().Find(id)->Commands();
    for (size_t i = mark; i < commands.size(); ++i) {
        const auto& bytes = commands[i].bytes;
        if (commands[i].kind == "scsi" && bytes.size() >= 2 && bytes[0] == 0x3B) modes.push_back(bytes[1] & 0x1F);
    }
    return modes;
}

class SEPTree : public ::testing::Test {
protected:
    explicit SEPTree(nlohmann::json machine = WithControllerSep(nlohmann::json::object()))
        : sandbox_(std::move(machine))
    {
        StorageAdapterIterator iterator;
        controller_ = Core::DevicePtr(new Schema::ArrayController(*iterator.arrayControllers.begin(), 0, 0, 0, "PCI-94"));
        root_->AddDevice(controller_);
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK));
        controller_->setAttribute(
            Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA));
        sep_ = FirstSep(*iterator.arrayControllers.begin(), controller_);

        hba_ = Core::DevicePtr(new Schema::HostBusAdapter(*iterator.csmiHbas.begin()));
        root_->AddDevice(hba_);
        hba_->setAttribute(Core::AttributePair(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA));
        hbaSep_ = CsmiSep(*iterator.csmiHbas.begin(), "hba0.sep0", hba_);
        for (const Core::DevicePtr& sep : {sep_, hbaSep_}) {
            sep->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, "VSEP12 SEP      "));
            sep->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, "2.10"));
        }
    }
    ~SEPTree() override { Common::Trace::removeStreams(); }

    static Core::DevicePtr FirstSep(const std::string& adapter, const Core::DevicePtr& parent)
    {
        Core::SysMod::DeviceTypeAddressMap devices;
        Core::SysMod::DiscoverUnmaskedPhysicalDevices(adapter, devices);
        EXPECT_TRUE(devices.find(6) != devices.end() && devices.find(6)->second.size() == 1u) << adapter;
        Core::DevicePtr sep(new Schema::SEP(*devices.find(6)->second.begin(), 0, ""));
        parent->AddDevice(sep);
        return sep;
    }

    // A SEP below a CSMI host bus adapter, addressed by its SAS address.
    static Core::DevicePtr CsmiSep(const std::string& adapter, const std::string& simId, const Core::DevicePtr& parent)
    {
        char address[17];
        std::snprintf(address, sizeof(address), "%016llX",
                      static_cast<unsigned long long>(
                          sim::Machine::Current().Storage().Description().Find(simId)->sasAddress));
        Core::SysMod::TransportAddress fields;
        Core::SysMod::ParseTransportAddress(adapter, fields);
        fields[Core::SysMod::TA_PROTOCOL] = "3";
        fields[Core::SysMod::TA_OWN_ID] = std::string("CSMI:0:") + address;
        fields[Core::SysMod::TA_DEVICE_TYPE] = "SEP";
        Core::DevicePtr sep(new Schema::SEP(Core::SysMod::FormatTransportAddress(fields), 0, ""));
        parent->AddDevice(sep);
        return sep;
    }

    static Core::OperationReturn Perform(Core::DeviceOperation* created, const Core::DevicePtr& device,
                                         const Arguments& arguments)
    {
        Common::shared_ptr<Core::DeviceOperation> operation(created);
        for (const auto& argument : arguments) {
            operation->addArgument(argument.first, Core::AttributeValue(argument.second));
        }
        return device->Perform(operation);
    }
    static Arguments Buffer(const std::vector<uint8_t>& image)
    {
        return {{ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<uintptr_t>(image.data()))},
                {ATTR_NAME_BUFFER_SIZE, std::to_string(image.size())}};
    }
    std::vector<uint32_t> Sleeps() { return clock_.clock().Sleeps(); }
    static uint64_t NowMs() { return platform::CurrentClock().MonotonicNanoseconds() / 1000000u; }

    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
    Core::DevicePtr root_{new Schema::ModRoot()};
    Core::DevicePtr controller_;
    Core::DevicePtr sep_;
    Core::DevicePtr hba_;
    Core::DevicePtr hbaSep_;
};

} // namespace sep_test
