// One run of the component over the built-in machine with the devices'
// answers passing through a reply source: the inventory and what the
// installer reads of it, and, when the plan asks, a re-enumeration and the
// reading again. Shared by the fuzz target and the writer of its seeds.
// Header-only.
//
// The plan (the input's first byte) picks the scope of the built-in machine
// that is present: one adapter with everything behind it (its volumes
// with it), so that one input costs one adapter's inventory:
//   plan % 4: 0 the array controller, 1 the CSMI host bus adapter, 2 the
//             NVMe adapter, 3 the whole machine;
//   plan & 0x80: re-enumerate and read again.
#pragma once

#include "fixtures/componentInventory.h"
#include "fixtures/scopedSandbox.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/os.h"
#include "sim/pnp.h"
#include "sim/storage/reply_source.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/sysmod/transportAddress.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace vela_fuzz {

inline constexpr uint8_t kPlanScopes = 4;
inline constexpr uint8_t kPlanWholeMachine = 3;
inline constexpr uint8_t kPlanReenumerate = 0x80;

namespace detail {

// The node ids of a description's subtree.
inline void CollectIds(const nlohmann::json& node, std::set<std::string>& ids)
{
    if (node.is_object()) {
        const auto id = node.find("id");
        if (id != node.end() && id->is_string()) ids.insert(id->get<std::string>());
    }
    if (node.is_object() || node.is_array()) {
        for (const auto& child : node) CollectIds(child, ids);
    }
}

// The built-in machine with only its adapter `index` and the volumes that
// lie on that adapter's disks.
inline nlohmann::json OneAdapter(const nlohmann::json& machine, std::size_t index)
{
    nlohmann::json scope = machine;
    nlohmann::json& storage = scope["storage"];
    const nlohmann::json adapter = storage["adapters"].at(index);
    storage["adapters"] = nlohmann::json::array({adapter});
    std::set<std::string> ids;
    CollectIds(adapter, ids);
    nlohmann::json volumes = nlohmann::json::array();
    for (const auto& volume : storage.value("volumes", nlohmann::json::array())) {
        bool here = true;
        for (const auto& extent : volume.value("extents", nlohmann::json::array())) {
            here = here && ids.count(extent.value("disk", std::string())) != 0;
        }
        if (here) volumes.push_back(volume);
    }
    storage["volumes"] = volumes;
    // The other adapters leave the PnP tree (with what hangs below them) and
    // their slots.
    std::set<std::string> gone;
    for (std::size_t i = 0; i < machine["storage"]["adapters"].size(); ++i) {
        if (i != index) gone.insert(machine["storage"]["adapters"][i].value("instance_id", std::string()));
    }
    if (scope.contains("pnp") && scope["pnp"].contains("devices")) {
        nlohmann::json& devices = scope["pnp"]["devices"];
        for (bool removed = true; removed;) {
            nlohmann::json kept = nlohmann::json::array();
            for (const auto& device : devices) {
                const std::string instance = device.value("instance_id", std::string());
                if (gone.count(instance) != 0 || gone.count(device.value("parent", std::string())) != 0) {
                    gone.insert(instance);
                    continue;
                }
                kept.push_back(device);
            }
            removed = kept.size() != devices.size();
            devices = kept;
        }
    }
    if (scope.contains("smbios") && scope["smbios"].contains("slots")) {
        for (auto& slot : scope["smbios"]["slots"]) {
            if (slot.contains("adapter") && ids.count(slot["adapter"].get<std::string>()) == 0) slot.erase("adapter");
        }
    }
    return scope;
}

} // namespace detail

// The machine descriptions a plan picks from, read once.
inline const std::array<nlohmann::json, kPlanScopes>& PlanMachines()
{
    static const std::array<nlohmann::json, kPlanScopes> machines = [] {
        const nlohmann::json whole = sim::Machine::DefaultDescription();
        return std::array<nlohmann::json, kPlanScopes>{detail::OneAdapter(whole, 0), detail::OneAdapter(whole, 1),
                                                      detail::OneAdapter(whole, 2), whole};
    }();
    return machines;
}

namespace detail {

// True when the two are the same value of the same types throughout (JSON
// equality takes 1 and 1.0, a signed and an unsigned 1, or 0.0 and -0.0 for
// equal).
inline bool SameJson(const nlohmann::json& a, const nlohmann::json& b)
{
    using json = nlohmann::json;
    // Straight on the containers and values: the description is compared
    // after every input, and the generic iterators cost several times more.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case json::value_t::object: {
        const auto& x = a.get_ref<const json::object_t&>();
        const auto& y = b.get_ref<const json::object_t&>();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->first != j->first || !SameJson(i->second, j->second)) return false;
        }
        return true;
    }
    case json::value_t::array: {
        const auto& x = a.get_ref<const json::array_t&>();
        const auto& y = b.get_ref<const json::array_t&>();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!SameJson(x[i], y[i])) return false;
        }
        return true;
    }
    case json::value_t::string:
        return a.get_ref<const json::string_t&>() == b.get_ref<const json::string_t&>();
    case json::value_t::boolean: return a.get<bool>() == b.get<bool>();
    case json::value_t::number_integer:
        return a.get_ref<const json::number_integer_t&>() == b.get_ref<const json::number_integer_t&>();
    case json::value_t::number_unsigned:
        return a.get_ref<const json::number_unsigned_t&>() == b.get_ref<const json::number_unsigned_t&>();
    case json::value_t::number_float: {
        // Bit for bit: -0.0 and 0.0 are two values here.
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: return a == b;
    }
}

// A copy of each plan's description for the next machine of that plan: the
// description a run's machine ends with, when it is still the plan's, serves
// the next run instead of a fresh copy.
inline std::array<nlohmann::json, kPlanScopes>& SparePlanMachines()
{
    static std::array<nlohmann::json, kPlanScopes> spares;
    return spares;
}

} // namespace detail

inline void RunInventory(uint8_t plan, sim::storage::ReplySource& replies)
{
    static vela_test::ScopedSandbox sandbox;
    platform::ScopedVirtualClock clock;
    // The plan's machine, answering through the replies, for this run only:
    // an empty machine takes its place when the run ends, so that what one
    // input built is gone before the next starts (libFuzzer counts an input
    // that leaves more allocations than it freed as a possible leak and runs
    // it again with a leak check). Only the plan's description, unchanged,
    // stays for the plan's next run.
    struct InUse {
        InUse(std::size_t planScope, sim::storage::ReplySource& source) : scope(planScope)
        {
            nlohmann::json& spare = detail::SparePlanMachines()[scope];
            if (spare.is_null()) {
                sim::Machine::Use(PlanMachines()[scope]);
            } else {
                sim::Machine::Use(std::move(spare));
                spare = nullptr;
            }
            sim::Machine::Current().Storage().SetReplySource(&source);
        }
        ~InUse()
        {
            sim::Machine::Current().Storage().SetReplySource(nullptr);
            // The machine's description (a plan's description as it stands:
            // it has no base or generators) is kept for the next run of the
            // plan when the run left it as it came.
            nlohmann::json& description = sim::Machine::Current().Description();
            if (detail::SameJson(description, PlanMachines()[scope])) {
                detail::SparePlanMachines()[scope] = std::move(description);
            }
            sim::Machine::Use(nlohmann::json::object());
            // The layer's views of the machine kept per machine in use
            // (its Plug and Play list, its operating system) are read from
            // the empty one, dropping the plan's.
            sim::pnp::Devices();
            sim::Os();
            // The library keeps the last address this thread parsed until
            // another comes; an empty one takes its place, so that every
            // input ends holding the same blocks (libFuzzer ran about one
            // input in ten a second time for a leak check because of it).
            Core::SysMod::ParsedTransportAddress(std::string());
        }
        InUse(const InUse&) = delete;
        InUse& operator=(const InUse&) = delete;
        std::size_t scope;
    } inUse(plan % kPlanScopes, replies);
    // The tree's rendering holds every device's details: rendering them
    // once more reaches no other code.
    using Details = VelaTest::ComponentInventory::Details;
    VelaTest::ComponentInventory inventory;
    inventory.Build();
    inventory.Read(Details::InTreeOnly);
    if ((plan & kPlanReenumerate) != 0) {
        inventory.Build();
        inventory.Read(Details::InTreeOnly);
    }
}

} // namespace vela_fuzz
