// A flash task flashes one group of devices (the devices of one controller)
// one after another on the task pool. It keeps the controller's background
// activity paused for its whole run, checks for an operator interrupt before
// each device, re-checks that the device is still present and healthy, calls
// the subclass's per-device flash, and turns the outcome exception into
// counts, logs and the task's status (the highest outcome code). Each check,
// before and after a flash, begins a command pass on the task's thread; the
// per-device flash's commands are marked as a flash's own, sent whatever the
// pass learned.
#pragma once

#include "os_common/exception_handling/printableInterface.h"
#include "os_common/flash/backgroundActivityControl.h"
#include "os_common/flash/flashOutcomes.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/image/decoder.h"
#include "os_common/image/imageInterface.h"
#include "os_common/threads/nonCopyable.h"
#include "os_common/threads/safeTask.h"
#include "os_dep_windows/signal/interruptFlag.h"
#include "os_dep_windows/synchronization/commonMutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ComponentLogger;
class OptionParser;

namespace VelaComponent {

class ComponentXmlHandler;
class TaskXmlHandler;

class FlashTask : public SafeTask<CommonMutex>,
                  public PrintableInterface,
                  public NonCopyable,
                  public FlashTaskOutcomes {
public:
    using BackgroundActivityControl = VelaComponent::BackgroundActivityControl;

    // Heartbeat time-outs in seconds for the code between device commands
    // (a command in flight is covered by its own time-out): normal, and
    // around an enclosure processor's flash, whose operation waits for the
    // processors it restarted without a command.
    static constexpr double DefaultTimeout = 30.0;
    static constexpr double ImageWriteTimeout = 600.0;
    // A resume that failed is asked again every 15 s for up to 60 s: the time
    // a device is given to come back after a reset.
    static constexpr uint32_t ResumeRetryIntervalMs = 15000;
    static constexpr uint32_t ResumeRetryLimitMs = 60000;

    FlashTask(const std::vector<hal::FlashDeviceBase*>& devices, const Decoder& decoder,
              const std::string& imageFolder, ComponentXmlHandler* componentXml, TaskXmlHandler* taskXml,
              ComponentLogger* logger, OptionParser* options);
    ~FlashTask() override;

    // Pauses the first device's host, flashes every device, resumes; the
    // device commands the task's thread sends meanwhile keep the heartbeat
    // supervision from stopping it while they are within their own time-out.
    void Run() override;

    virtual void BeginFlash(hal::FlashDeviceBase* device);
    // Appends the text to the device's buffer and keeps the highest code
    // with its text.
    virtual void EscalateStatus(hal::FlashDeviceBase* device, int code, const std::string& text);
    // Post-flash check, completion logs and escalation; never raises.
    virtual void CompleteFlash(hal::FlashDeviceBase* device, int code, const std::string& text);
    // Flashes one device; ends by throwing an outcome, never returns.
    virtual void Flash(hal::FlashDeviceBase* device) = 0;
    virtual void FlashDevices();
    // Raises FlashNotAllowedException when the device vanished or is no
    // longer healthy.
    virtual void CheckDevice(hal::FlashDeviceBase* device);
    virtual std::string FindImageFile(hal::FlashDeviceBase* device);
    // The image for the device (owned by the task), read again at most once
    // when the first read fails.
    virtual ImageInterface* LoadImage(hal::FlashDeviceBase* device);
    virtual std::string GetImageVersion(hal::FlashDeviceBase* device);

    std::string ToString() const override;
    // What the task pool names when it stops the task: the location of the
    // last beat that gave one, else the device in hand (being flashed, or
    // the controller being paused or resumed).
    std::string GetMessage() override;
    std::string GetStatusMessage() const { return statusText; }
    int GetStatus() const { return status; }
    const std::vector<hal::FlashDeviceBase*>& GetDevices() const { return devices; }
    // One line, ending with a line feed, for each device of the list the
    // task left without its new image (its flash failed, was cancelled or
    // interrupted, or was never tried because the task stopped before it)
    // and each whose flash failed or was stopped leaving what it holds not
    // known; each names the device by its description. With
    // statusMessageShown (the task's status message is the run's, and the
    // task has ended), the device whose own text is that message and names
    // it is left out: it is named there already. Without it, safe while a
    // stopped task still unwinds on its worker.
    std::vector<std::string> DescribeDevicesNotUpdated(bool statusMessageShown) const;

    // The SIGINT handler: raises the interrupted flag and writes the notice.
    static void OnInterrupt(int signalNumber);
    // Clears the flag and installs OnInterrupt, keeping the previous handler.
    static void EnableInterruptHandling();
    // Clears the flag and puts the previous handler back.
    static void DisableInterruptHandling();
    // The process-wide interrupted flag, read before each device.
    static bool IsInterrupted();
    static inline std::atomic<uint8_t>& interrupted = VelaComponent::interruptedFlag;

protected:
    // Begins a command pass, re-reads the device and raises
    // FlashNotAllowedException when it is no longer detected.
    void CheckPresence(hal::FlashDeviceBase* device);
    // An associate's bad status stops the flash unless the user asked to
    // ignore bad device status.
    void CheckAssociateStatus(hal::FlashDeviceBase* device, bool healthy, const std::string& status);

    // Reads the image for the device, reusing the one held when the file is
    // the same.
    ImageInterface* ReadImage(hal::FlashDeviceBase* device);
    // Counts an outcome and reports it (completion report, or escalation
    // only for an interrupt).
    void HandleOutcome(size_t index, int counter, int code, const std::string& text, bool complete);
    // A device of the list that got no outcome at all counts as a failed
    // flash with an internal error.
    void ReportDevicesWithoutOutcome(const std::string& cause);
    // The same, raising nothing: a failure only raises the status.
    void EndWithoutOutcomes(const std::string& cause);
    // After a failed resume: asks the controller again every interval while
    // it may be coming back; true once it resumed.
    bool RetryResume(hal::DeviceBase* controller);
    // A failed pause or resume, in the setup log and the summary.
    void ReportBackgroundActivity(hal::DeviceBase* controller, bool pause);
    // After a failed flash: asks the device once whether it holds the image
    // all the same (staged, or running when it did not run it before), counts
    // that in the outcome counters and returns the line that says so, or the
    // line that says the device could not be read; empty when it holds
    // neither. A device that cannot tell what it keeps for its next restart
    // holds neither, unless it left a command of the flash unanswered
    // (unanswered): then what it holds is not known.
    std::string ReadHeldFirmware(hal::FlashDeviceBase* device, bool unanswered);
    // The one read behind ReadHeldFirmware: what the device reports it holds
    // of the version; raises when the device could not be read.
    virtual hal::FlashDeviceBase::HeldFirmware AskHeldFirmware(hal::FlashDeviceBase* device,
                                                               const std::string& version);

    std::vector<hal::FlashDeviceBase*> devices;
    Decoder decoder;
    std::unique_ptr<ImageInterface> image;
    std::string imagePath;
    std::string imageFolder;
    ComponentXmlHandler* componentXml;
    TaskXmlHandler* taskXml;
    ComponentLogger* logger;
    OptionParser* options;
    int status;
    std::string statusText;

private:
    // What the task knows a device of the list holds once it is done with it.
    enum class Result { NotTried, Flashing, Updated, NotUpdated, NotKnown };
    void SetResult(const hal::FlashDeviceBase* device, Result result);

    // What the task is doing and to which device, as GetMessage reads it
    // from another thread: the device being flashed, or the controller whose
    // background activity is being paused or resumed. Empty: nothing.
    void SetActivity(const std::string& text);
    void SetFlashing(const std::string& description);
    void SetBackgroundActivity(const hal::DeviceBase* controller, bool pause);

    std::vector<bool> outcomeReported;
    // Each device's description as the inventory read it: a read during the
    // flash that fails may leave fields of the device empty (its bay, its
    // serial number), and the device is named as the run found it.
    std::vector<std::string> descriptions;
    // Each device's result, by its index in the list; the device whose text
    // became the status message.
    mutable CommonMutex resultMutex;
    std::vector<Result> results;
    const hal::FlashDeviceBase* statusDevice = nullptr;
    // The firmware the device in hand ran before its flash.
    std::string firmwareBefore;
    CommonMutex activityMutex;
    std::string activity;
};

} // namespace VelaComponent
