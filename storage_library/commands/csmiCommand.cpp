/*
 * Builds a zeroed CSMI request, sets its pause flag to 1 to pause or 0 to resume, and returns the
 * device's result.
 */
#include "storage_library/commands/csmiCommand.h"

#include "storage_library/commands/csmiDevice.h"
#include "storage_library/sysmod/requestRecords.h"

bool CSMIPauseResumeActivity::send(CSMIDevice& device)
{
    Interface::SysMod::Command::CSMIRequest request{};
    request.pause = m_pause ? 1 : 0;
    return device.send(request);
}
