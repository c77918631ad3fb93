// vela-machine: looks at and acts on machine descriptions from the shell.
//
//   vela-machine show [FILE]             devices with running and staged firmware
//                                        (the built-in machine without FILE)
//   vela-machine reboot FILE [OUT]       applies what a reboot activates
//   vela-machine power-cycle FILE [OUT]  applies what a power cycle activates
//
// reboot and power-cycle write the machine as it then stands to OUT, or back
// to FILE; so a run that saved its machine (VELA_SIM_SAVE), a reboot and a
// second run on the saved file (VELA_SIM_MACHINE) can be shown step by step.
#include "sim/composition.h"
#include "sim/machine_file.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

int Usage()
{
    std::cerr << "usage: vela-machine show [FILE]\n"
                 "       vela-machine reboot FILE [OUT]\n"
                 "       vela-machine power-cycle FILE [OUT]\n";
    return 2;
}

int Run(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "show" && argc <= 3) {
        sim::Machine machine(argc == 3 ? sim::ReadDescriptionFile(argv[2]) : sim::Machine::DefaultDescription(),
                             argc == 3 ? std::filesystem::path(argv[2]).parent_path().string() : std::string());
        std::cout << sim::FirmwareTable(machine);
        return 0;
    }
    if ((command == "reboot" || command == "power-cycle") && (argc == 3 || argc == 4)) {
        const sim::MachineEvent event = command == "reboot" ? sim::MachineEvent::Reboot : sim::MachineEvent::PowerCycle;
        std::cout << sim::ApplyToMachineFile(argv[2], event, argc == 4 ? argv[3] : std::string());
        return 0;
    }
    return Usage();
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vela-machine: " << e.what() << "\n";
        return 1;
    }
}
