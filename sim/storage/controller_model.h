// The array controller behind its miniport: BMIC commands carried in SCSI
// CDBs (BMIC READ 26h, BMIC WRITE 27h) with a dispatch table by BMIC opcode,
// and the REPORT LOGICAL LUNS (C2h) and REPORT PHYSICAL LUNS (C3h) lists of
// the devices behind it. Devices behind it are addressed by 8-byte LUN
// addresses: a drive number n as bytes 6 = n mod 256, 7 = 40h | (n / 256 + 1);
// a logical drive n as bytes 0-1 = n (little-endian), 3 = 40h; an external
// controller n as byte 0 = n; all zero is the controller itself.
#pragma once

#include "sim/storage/controller_deferred.h"
#include "sim/storage/controller_device_management.h"
#include "sim/storage/controller_backplane.h"
#include "sim/storage/controller_flash.h"
#include "sim/storage/controller_leds.h"
#include "sim/storage/controller_nvram.h"
#include "sim/storage/controller_progress.h"
#include "sim/storage/controller_resets.h"
#include "sim/storage/controller_sensors.h"
#include "sim/storage/controller_tasks.h"
#include "sim/storage/device_model.h"

#include <array>
#include <optional>
#include <vector>

namespace sim::storage {

using LunAddress = std::array<uint8_t, 8>;

// Device types of the extended physical list.
inline constexpr uint8_t kTypeSata = 1;
inline constexpr uint8_t kTypeSas = 2;
inline constexpr uint8_t kTypeExpander = 5;
inline constexpr uint8_t kTypeSep = 6;
inline constexpr uint8_t kTypeExternal = 7;

// The CDB opcodes of a BMIC command: data from the controller, data to it
// (or none).
inline constexpr uint8_t kBmicRead = 0x26;
inline constexpr uint8_t kBmicWrite = 0x27;

// The target field of a BMIC command: CDB bytes 2-5, big-endian.
inline uint32_t BmicTarget(const ScsiExchange& x)
{
    return x.cdb.Be32(2);
}

LunAddress PhysicalLun(uint16_t number);
LunAddress LogicalLun(uint16_t number);
LunAddress ExternalLun(uint16_t number);

class ControllerModel : public DeviceModel {
public:
    ControllerModel(StorageMachine& machine, const NodeDescription& node);

    // The device a LUN address names (the controller itself for all zero),
    // or null.
    DeviceModel* Resolve(const LunAddress& lun);
    // Links the devices behind the controller once every model exists.
    void Attach();

    // BMIC handlers by opcode. The handlers of one area of the controller
    // live in their own file (controller_<area>.cpp) and are entered into
    // BmicTable() there by one line each.
    using BmicHandler = void (*)(ControllerModel& self, ScsiExchange& x);

    // ---- drives (controller_drives.cpp) ----
    // The device behind the controller at a BMIC drive index (drives, tapes,
    // SEPs and expanders; not external controllers), with its device type
    // of the physical list.
    struct DriveAtIndex {
        const NodeDescription* node;
        DeviceModel* model;
        uint8_t type;
    };
    std::optional<DriveAtIndex> DriveAt(uint16_t index) const;
    // --- external controllers (controller_external.cpp) ---
    // The external controller behind the controller whose physical-list
    // index (LUN byte 0) is the given one.
    std::optional<DriveAtIndex> ExternalAt(uint16_t index) const;
    // --- logical drives (controller_logical.cpp) ---
    // The description of logical drive n behind the controller, or null.
    const NodeDescription* LogicalDrive(uint16_t number) const;
    // The drive limit the identify reply gives (the described "info", else
    // the model's); above 128 drives the records carry extended drive maps.
    uint16_t MaxPhysicalDrives() const;
    // Flash: the collect buffer, online activation and boot-strap state, and
    // the firmware block as the handlers (already under the device's lock)
    // change it.
    ControllerFlashState& FlashState() { return flash_; }
    Firmware& FlashFirmware() { return firmware_; }
    // --- NVRAM, write-cache module and carriers (controller_nvram.cpp) ---
    // Changed by the handlers under the device's lock; tests read and set
    // it between commands.
    ControllerNvramState& NvramState() { return nvram_; }
    const ControllerNvramState& NvramState() const { return nvram_; }
    // --- boxes (controller_boxes.cpp) ---
    // The box the controller reports at a bus (box index), or null.
    const NodeDescription* BoxAtBus(uint8_t busIndex) const;
    // --- deferred drive updates (controller_deferred.cpp) ---
    // The images and status records held per drive, changed by the
    // handlers under the device's lock.
    ControllerDeferredState& DeferredState() { return deferred_; }
    // --- resets, drive identification LEDs, backplane PICs
    // (controller_resets.cpp, controller_leds.cpp, controller_backplane.cpp) ---
    // Changed by the handlers under the device's lock.
    ControllerResetState& ResetState() { return resets_; }
    ControllerLedState& LedState() { return leds_; }
    // --- temperature sensors (controller_sensors.cpp) ---
    // The table sense sensor info reports; tests change it between commands.
    std::vector<ControllerSensor>& Sensors() { return sensors_; }
    ControllerBackplaneState& BackplaneState() { return backplane_; }
    // --- ports and tasks (controller_tasks.h) ---
    // Background tasks; tests set them between commands.
    ControllerTaskState& TaskState() { return tasks_; }
    const ControllerTaskState& TaskState() const { return tasks_; }
    // --- progress (controller_progress.cpp) ---
    // The logical drives' status, rebuild, expansion and parity
    // initialisation progress and surface-analysis results, from the
    // description at the start; tests change and advance it between commands.
    ControllerProgressState& Progress() { return progress_; }
    const ControllerProgressState& Progress() const { return progress_; }

protected:
    const DispatchTable& Table() const override;

private:
    static const std::array<BmicHandler, 256>& BmicTable();
    static void Bmic(DeviceModel& self, ScsiExchange& x);
    static void ReportLuns(DeviceModel& self, ScsiExchange& x);
    static void IdentifyController(ControllerModel& self, ScsiExchange& x);

    struct Behind {
        LunAddress lun;
        const NodeDescription* node;
        DeviceModel* model;
        uint8_t type;   // device type of the physical list
        uint8_t flags;
    };
    std::vector<Behind> physical_;
    std::vector<Behind> logical_;
    uint8_t boxes_ = 0;
    // Flash.
    ControllerFlashState flash_;
    // NVRAM, write-cache module and carriers.
    ControllerNvramState nvram_;
    // Deferred drive updates.
    ControllerDeferredState deferred_;
    // Resets, drive identification LEDs, backplane PICs.
    ControllerResetState resets_;
    ControllerLedState leds_;
    // Temperature sensors.
    std::vector<ControllerSensor> sensors_ = DefaultControllerSensors();
    // Ports and tasks.
    ControllerTaskState tasks_;
    ControllerBackplaneState backplane_;
    // Progress of the logical drives' background work.
    ControllerProgressState progress_;
};

} // namespace sim::storage
