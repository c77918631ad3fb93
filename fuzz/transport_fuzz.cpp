// Controller replies and transport addresses from outside: an identify reply
// of any length and content goes through the length negotiation and the
// drive-map views; any text parses as a transport address and its accessors
// answer without reading past it.
#include "storage_library/commands/controllerCommands.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/sysmod/transportAddress.h"
// The scripted controller of the tests (tests/ is on the include path).
#include "storage_library/commands/scriptedScsiDevice.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Core::SysMod::TransportAddress fields;
    Core::SysMod::ParseTransportAddress(text, fields);
    Core::SysMod::TransportAddress again;
    Core::SysMod::ParseTransportAddress(Core::SysMod::FormatTransportAddress(fields), again);
    unsigned char bytes[8] = {};
    Core::SysMod::GetDeviceIdBytesFromAddress(text, bytes);
    Core::SysMod::GetCISSTargetFromAddress(text);
    Core::SysMod::GetParentCSMIPortFromAddress(text);
    Core::SysMod::GetDeviceIndexFromAddress(text);

    if (size < 4) {
        return 0;
    }
    testing_support::ScriptedBmicDevice controller;
    controller.maxLogicalDrives = static_cast<uint16_t>(data[0] | (data[1] << 8));
    controller.maxPhysicalDrives = static_cast<uint16_t>(data[2] | (data[3] << 8));
    testing_support::ScriptedReply reply;
    reply.data.assign(data + 4, data + size);
    reply.returnedLength = static_cast<uint32_t>(size - 4);
    controller.fallback = reply;
    SenseControllerCommand<IdentifyControllerTrait> identify;
    identify.setRetryLimit(0);
    identify.execute(controller);
    DriveMaps::ControllerDrives1 first(controller, identify.getBuffer(), identify.replyLength());
    DriveMaps::ControllerDrives2 second(controller, identify.getBuffer(), identify.replyLength());
    first.unite(second);
    first.countSet();
    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(1);
    config.setRetryLimit(0);
    config.execute(controller);
    DriveMaps::DataDrives drives(controller, config.getBuffer(), config.replyLength());
    drives.clearInRecord(config.getBuffer());
    return 0;
}
