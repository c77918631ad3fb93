// One run of the component over the built-in machine with the devices'
// answers passing through a reply source: the inventory, what the installer
// reads of it, a re-enumeration and the reading again. Shared by the fuzz
// target and the writer of its seeds. Header-only.
#pragma once

#include "fixtures/componentInventory.h"
#include "fixtures/scopedSandbox.h"
#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/reply_source.h"
#include "sim/storage/storage_machine.h"

#include <nlohmann/json.hpp>

namespace vela_fuzz {

inline void RunInventory(sim::storage::ReplySource& replies)
{
    static vela_test::ScopedSandbox sandbox;
    static const nlohmann::json machine = sim::Machine::DefaultDescription();
    platform::ScopedVirtualClock clock;
    sim::Machine::Use(machine);
    struct Installed {
        explicit Installed(sim::storage::ReplySource& source)
        {
            sim::Machine::Current().Storage().SetReplySource(&source);
        }
        ~Installed() { sim::Machine::Current().Storage().SetReplySource(nullptr); }
    } installed(replies);
    VelaTest::ComponentInventory inventory;
    inventory.Build();
    inventory.Read();
    inventory.Build();
    inventory.Read();
}

} // namespace vela_fuzz
