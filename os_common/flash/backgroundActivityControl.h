// Scoped pause of a controller's background activity. The controller is told
// to pause when its first holder is created and to resume when its last one
// is destroyed; the bookkeeping is process-wide, so it holds across tasks.
#pragma once

#include "os_common/threads/nonCopyable.h"

#include <map>
#include <string>
#include <vector>

namespace hal {
class DeviceBase;
}

class CommonMutex;

namespace VelaComponent {

class BackgroundActivityControl : public NonCopyable {
public:
    // Registers one more holder for the controller (nothing for null, nor
    // for a controller that offers no pause: it is neither paused nor
    // resumed, and no pause of it failed).
    explicit BackgroundActivityControl(hal::DeviceBase* controller);
    // Unregisters the holder unless Release did; resumes the controller when
    // it was the last, without reporting the outcome.
    ~BackgroundActivityControl() override;

    // Whether this holder asked the controller to pause and it refused.
    bool PauseFailed() const { return pauseFailed; }
    // Unregisters the holder (once); when it was the last, resumes the
    // controller and answers whether the resume succeeded. True when nothing
    // had to be sent.
    bool Release();

    // Send the controller's pause / resume command; false without calling
    // when the node or its interface is null. A resume that succeeds takes
    // the controller off the list of those left paused.
    static bool Pause(hal::DeviceBase* controller);
    static bool Resume(hal::DeviceBase* controller);

    // Current holders of a controller id, and whether it is known paused.
    static int GetPauseCount(const std::string& id);
    static bool IsPaused(const std::string& id);
    // Descriptions of the controllers that took a pause and refused the
    // resume of their last holder, unless a later resume reached them; in
    // the order of their ids.
    static std::vector<std::string> GetControllersLeftPaused();
    // Empties that list: its controllers are devices of the hardware
    // interface, and go with it.
    static void ForgetControllersLeftPaused();
    // The line that names a controller whose resume failed.
    static std::string ResumeFailedLine(const std::string& controller);

private:
    static CommonMutex& Lock();
    static std::map<std::string, int>& PauseCounts();
    static std::map<std::string, bool>& PausedFlags();
    static std::map<std::string, std::string>& LeftPaused();

    hal::DeviceBase* controller;
    std::string key;
    bool pauseFailed = false;
    bool released = false;
};

} // namespace VelaComponent
