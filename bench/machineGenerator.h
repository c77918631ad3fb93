// Machine descriptions of a given size for the benchmarks: the built-in
// server with its adapters replaced by array controllers (enclosures of
// twelve bays full of drives, a SEP and an expander in every enclosure, a
// RAID 1 logical drive per enclosure) and host bus adapters (expanders with
// drives, an enclosure processor on the first), counted together so that the
// machine holds exactly the number of devices asked for (adapters, boxes,
// SEPs, expanders, drives and logical drives alike). About a third of the
// devices sit behind host bus adapters. Header-only.
#pragma once

#include "sim/catalog/catalog.h"
#include "sim/machine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <cstddef>
#include <string>

namespace vela_bench {

// The catalogue's first model of a kind, so that the same machine can be
// generated for an earlier build, whose catalogue may name its models
// otherwise (scripts/bench.sh measures both with this instrument).
inline std::string FirstModel(sim::catalog::Kind kind)
{
    for (const sim::catalog::Model& model : sim::catalog::Models()) {
        if (model.kind == kind) return model.name;
    }
    return std::string();
}

// Devices below one array controller at most: ten enclosures of twelve
// drives with their SEP, expander and logical drive.
inline constexpr std::size_t kBoxesPerController = 10;
inline constexpr std::size_t kDrivesPerBox = 12;
inline constexpr std::size_t kDrivesPerExpander = 16;
inline constexpr std::size_t kExpandersPerHba = 4;

// An array controller taking at most `budget` devices (itself included);
// answers how many it took.
inline std::size_t AddController(nlohmann::json& adapters, std::size_t index, std::size_t budget)
{
    const std::string id = "ctrl" + std::to_string(index);
    nlohmann::json controller = {{"id", id}, {"kind", "array_controller"}, {"model", FirstModel(sim::catalog::Kind::ArrayController)},
                                 {"boxes", nlohmann::json::array()}, {"logical_drives", nlohmann::json::array()}};
    std::size_t used = 1;
    std::size_t drive = 0;
    for (std::size_t b = 0; b < kBoxesPerController && used < budget; ++b) {
        const std::string boxId = id + ".box" + std::to_string(b + 1);
        nlohmann::json box = {{"id", boxId}, {"model", FirstModel(sim::catalog::Kind::Enclosure)}, {"bays", kDrivesPerBox},
                              {"drives", nlohmann::json::array()}};
        ++used;
        // The drives, keeping room for the box's logical drive.
        nlohmann::json members = nlohmann::json::array();
        for (std::size_t bay = 1; bay <= kDrivesPerBox && used + 1 < budget; ++bay, ++used, ++drive) {
            const std::string driveId = id + ".d" + std::to_string(drive);
            box["drives"].push_back({{"id", driveId}, {"model", FirstModel(bay % 3 == 0 ? sim::catalog::Kind::SataDrive : sim::catalog::Kind::SasDrive)},
                                     {"bay", bay}});
            if (members.size() < 2) members.push_back(driveId);
        }
        if (members.size() == 2 && used < budget) {
            controller["logical_drives"].push_back(
                {{"id", id + ".ld" + std::to_string(b)}, {"raid", "1"}, {"members", members}});
            ++used;
        }
        if (used < budget) {
            box["seps"] = {{{"id", id + ".sep" + std::to_string(b)}}};
            ++used;
        }
        if (used < budget) {
            box["expanders"] = {{{"id", id + ".exp" + std::to_string(b)}}};
            ++used;
        }
        controller["boxes"].push_back(box);
    }
    adapters.push_back(controller);
    return used;
}

// A host bus adapter taking at most `budget` devices (itself included).
inline std::size_t AddHba(nlohmann::json& adapters, std::size_t index, std::size_t budget)
{
    const std::string id = "hba" + std::to_string(index);
    nlohmann::json hba = {{"id", id}, {"kind", "hba"}, {"model", FirstModel(sim::catalog::Kind::HostBusAdapter)}, {"expanders", nlohmann::json::array()}};
    std::size_t used = 1;
    std::size_t drive = 0;
    for (std::size_t e = 0; e < kExpandersPerHba && used < budget; ++e) {
        nlohmann::json expander = {{"id", id + ".exp" + std::to_string(e)}, {"drives", nlohmann::json::array()}};
        ++used;
        for (std::size_t d = 0; d < kDrivesPerExpander && used < budget; ++d, ++used, ++drive) {
            expander["drives"].push_back(
                {{"id", id + ".d" + std::to_string(drive)}, {"model", FirstModel(d % 2 == 0 ? sim::catalog::Kind::SasDrive : sim::catalog::Kind::SataDrive)}});
        }
        if (e == 0 && used < budget) {
            expander["seps"] = {{{"id", id + ".sep0"}}};
            ++used;
        }
        hba["expanders"].push_back(expander);
    }
    adapters.push_back(hba);
    return used;
}

// The built-in machine with its storage replaced by `devices` devices (at
// least 2). The description is whole (no base to merge with by id, which
// would mix the built-in adapters' devices into the generated ones).
inline nlohmann::json GeneratedMachine(std::size_t devices)
{
    devices = std::max<std::size_t>(devices, 2);
    const std::size_t behindHbas = std::max<std::size_t>(devices / 3, 1);
    nlohmann::json adapters = nlohmann::json::array();
    std::size_t left = devices - behindHbas;
    for (std::size_t index = 0; left > 0; ++index) left -= AddController(adapters, index, left);
    left = behindHbas;
    for (std::size_t index = 0; left > 0; ++index) left -= AddHba(adapters, index, left);

    nlohmann::json machine = sim::Machine::DefaultDescription();
    machine["name"] = "generated-" + std::to_string(devices);
    machine["storage"] = {{"adapters", adapters}, {"volumes", nlohmann::json::array()}};
    // The built-in adapters' own operating-system nodes go with them.
    const char* const builtIn[] = {"PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A&REV_01\\4&2B41A3C1&0&0010",
                                   "PCI\\VEN_1000&DEV_0087&SUBSYS_30201E5A&REV_05\\4&1D8C9E2&0&0008",
                                   "PCI\\VEN_1E5A&DEV_0110&SUBSYS_01101E5A&REV_02\\6&3A71C2F&0&00000018"};
    nlohmann::json& nodes = machine["pnp"]["devices"];
    for (auto node = nodes.begin(); node != nodes.end();) {
        const std::string id = node->value("instance_id", std::string());
        const bool adapter = std::find(std::begin(builtIn), std::end(builtIn), id) != std::end(builtIn);
        node = adapter ? nodes.erase(node) : node + 1;
    }
    return machine;
}

} // namespace vela_bench
