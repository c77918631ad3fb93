/*
 * Loads the setup framework's sections after folding in the storage drivers. Each driver
 * contributes its file's version resource and a service named by it, which files::Load and
 * services::Load add after the listed entries. Shell requests and setup installs hold only runtime
 * records, so they are cleared rather than loaded.
 */
#include "sim/setup_sections.h"
#include "sim/computer_system.h"
#include "sim/locked_files.h"
#include "sim/reboot_operations.h"
#include "sim/file_versions.h"
#include "sim/os_version.h"
#include "sim/services.h"
#include "sim/setup_installs.h"
#include "sim/shell_requests.h"
#include "sim/storage/os_drivers.h"
#include "sim/volumes.h"

namespace sim {

void LoadSetupSections(const nlohmann::json& description, const std::vector<storage::DriverInstall>& drivers)
{
    std::vector<files::VersionResource> driverFiles;
    std::vector<services::Service> driverServices;
    for (const storage::DriverInstall& driver : drivers) {
        driverFiles.push_back(driver.file);
        driverServices.push_back({driver.service, driver.displayName});
    }
    files::Load(description, driverFiles);
    services::Load(description, driverServices);
    os_version::Load(description);
    locked_files::Load(description);
    reboot_operations::Load(description);
    computer_system::Load(description);
    volumes::Load(description);
    shell::Reset();
    setup_installs::Reset();
}

} // namespace sim
