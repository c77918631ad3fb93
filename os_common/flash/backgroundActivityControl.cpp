#include "os_common/flash/backgroundActivityControl.h"

#include "os_common/hal/deviceBase.h"
#include "os_common/hal/storageApiInterface.h"
#include "os_common/threads/commonLock.h"
#include "os_dep_windows/synchronization/commonMutex.h"

#include <new>

namespace VelaComponent {

// The lock and the list of controllers left paused outlive the process's
// static objects: the hardware interface, destroyed at process detach,
// empties the list, and detach may come after those objects are gone. They
// are built in static storage and never destroyed (nor left on the heap when
// the module is unloaded).
CommonMutex& BackgroundActivityControl::Lock()
{
    alignas(CommonMutex) static unsigned char storage[sizeof(CommonMutex)];
    static CommonMutex* lock = new (storage) CommonMutex;
    return *lock;
}

std::map<std::string, int>& BackgroundActivityControl::PauseCounts()
{
    static std::map<std::string, int> counts;
    return counts;
}

std::map<std::string, bool>& BackgroundActivityControl::PausedFlags()
{
    static std::map<std::string, bool> flags;
    return flags;
}

std::map<std::string, std::string>& BackgroundActivityControl::LeftPaused()
{
    using Controllers = std::map<std::string, std::string>;
    alignas(Controllers) static unsigned char storage[sizeof(Controllers)];
    static Controllers* controllers = new (storage) Controllers;
    return *controllers;
}

BackgroundActivityControl::BackgroundActivityControl(hal::DeviceBase* controller) : controller(controller)
{
    if (controller == nullptr) {
        return;
    }
    hal::StorageApiInterface* hw = controller->GetHwInterface();
    if (hw != nullptr && !hw->OffersBackgroundActivityPause(controller->GetId())) {
        this->controller = nullptr;
        return;
    }
    CommonLock lock(&Lock(), true);
    key = controller->GetId();
    int& count = PauseCounts()[key];
    if (count == 0) {
        PausedFlags()[key] = false;
    }
    ++count;
    bool& paused = PausedFlags()[key];
    if (!paused) {
        try {
            paused = Pause(controller);
            pauseFailed = !paused;
        } catch (const std::exception&) {
            // The holder does not come into being: take it off again, so that
            // the controller is not left counted as held (and never resumed).
            if (--count == 0) {
                try {
                    Resume(controller);
                } catch (const std::exception&) {
                }
            }
            throw;
        } catch (...) {
            --count;
            throw;
        }
    }
}

BackgroundActivityControl::~BackgroundActivityControl()
{
    try {
        Release();
    } catch (...) {
        // A destructor cannot pass the failure on (nor the end of a thread
        // that the task pool stopped); the resume is not reported either way.
    }
}

bool BackgroundActivityControl::Release()
{
    if (controller == nullptr || released) {
        return true;
    }
    released = true;
    CommonLock lock(&Lock(), true);
    int& count = PauseCounts()[key];
    if (count > 0) {
        --count;
    }
    if (count != 0 || Resume(controller)) {
        return true;
    }
    // Only a controller that took the pause can be left paused by the
    // refused resume.
    if (PausedFlags()[key]) {
        LeftPaused()[key] = controller->GetDescription();
    }
    return false;
}

bool BackgroundActivityControl::Pause(hal::DeviceBase* controller)
{
    if (controller == nullptr || controller->GetHwInterface() == nullptr) {
        return false;
    }
    return controller->GetHwInterface()->BMIC_PauseBackgroundActivity(controller->GetId());
}

bool BackgroundActivityControl::Resume(hal::DeviceBase* controller)
{
    if (controller == nullptr || controller->GetHwInterface() == nullptr) {
        return false;
    }
    if (!controller->GetHwInterface()->BMIC_ResumeBackgroundActivity(controller->GetId())) {
        return false;
    }
    CommonLock lock(&Lock(), true);
    LeftPaused().erase(controller->GetId());
    return true;
}

int BackgroundActivityControl::GetPauseCount(const std::string& id)
{
    CommonLock lock(&Lock(), true);
    auto found = PauseCounts().find(id);
    return found == PauseCounts().end() ? 0 : found->second;
}

bool BackgroundActivityControl::IsPaused(const std::string& id)
{
    CommonLock lock(&Lock(), true);
    auto found = PausedFlags().find(id);
    return found != PausedFlags().end() && found->second;
}

std::vector<std::string> BackgroundActivityControl::GetControllersLeftPaused()
{
    CommonLock lock(&Lock(), true);
    std::vector<std::string> descriptions;
    for (const auto& entry : LeftPaused()) {
        descriptions.push_back(entry.second);
    }
    return descriptions;
}

void BackgroundActivityControl::ForgetControllersLeftPaused()
{
    CommonLock lock(&Lock(), true);
    LeftPaused().clear();
}

std::string BackgroundActivityControl::ResumeFailedLine(const std::string& controller)
{
    return "Resuming background activity on controller " + controller +
           " failed; background activity on that controller may still be paused\n";
}

} // namespace VelaComponent
