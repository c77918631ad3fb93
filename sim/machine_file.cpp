/*
 * Formats the storage devices' firmware as a fixed-width text table, and applies a reboot or power
 * cycle to a saved description file. ApplyToMachineFile builds a standalone Machine from the file
 * and runs the event on its storage. It then writes Save() back and returns FirmwareTable of that
 * same machine.
 */
#include "sim/machine_file.h"

#include "sim/composition.h"
#include "sim/storage/storage_machine.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace sim {

namespace {

std::string Pending(const std::optional<storage::PendingImage>& image)
{
    if (!image) return "-";
    return image->version + " (" + catalog::ActivationName(image->activation) + ")";
}

std::string Row(const std::string& id, const std::string& kind, const std::string& model, const std::string& running,
                const std::string& staged, const std::string& deferred)
{
    char line[256];
    // Columns are left-aligned and padded to fixed widths; snprintf cuts off any row longer than
    // 255 characters.
    std::snprintf(line, sizeof(line), "%-16s %-18s %-12s %-10s %-20s %s\n", id.c_str(), kind.c_str(), model.c_str(),
                  running.c_str(), staged.c_str(), deferred.c_str());
    return line;
}

} // namespace

std::string FirmwareTable(Machine& machine)
{
    std::string out = Row("device", "kind", "model", "running", "staged", "deferred");
    storage::StorageMachine& storage = machine.Storage();
    for (const storage::NodeDescription* node : storage.Description().All()) {
        const storage::DeviceModel* model = storage.Find(node->id);
        // Logical drives report their controller's firmware; they have none.
        if (model == nullptr || node->kind == catalog::Kind::LogicalDrive) continue;
        const storage::FirmwareDescription firmware = model->FirmwareState();
        // A device with no running version and no staged or deferred image gets no row.
        if (firmware.running.empty() && !firmware.staged && !firmware.deferred) continue;
        out += Row(node->id, catalog::KindName(node->kind), node->model ? node->model->name : "-", firmware.running,
                   Pending(firmware.staged), Pending(firmware.deferred));
    }
    return out;
}

std::string ApplyToMachineFile(const std::string& path, MachineEvent event, const std::string& output)
{
    // This local Machine is never installed, so Current() and the generation counter stay as they
    // were.
    Machine machine(ReadDescriptionFile(path), std::filesystem::path(path).parent_path().string());
    if (event == MachineEvent::Reboot) {
        machine.Storage().Reboot();
    } else {
        machine.Storage().PowerCycle();
    }
    const std::string target = output.empty() ? path : output;
    std::ofstream out(target);
    out << machine.Save().dump(2) << "\n";
    // Closing flushes the stream first, so a failure while writing shows up in the state checked
    // next.
    out.close();
    if (!out) throw MachineError("cannot write " + target);
    return FirmwareTable(machine);
}

} // namespace sim
