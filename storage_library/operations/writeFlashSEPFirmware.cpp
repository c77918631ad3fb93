/*
 * Writes firmware images to SEPs, either to one SEP when the SEP itself is visited or to a
 * selection of SEPs below a visited array controller or host bus adapter. Each SEP gets a
 * mode-specific SEPFlashThreadable worker built by makeWorker. Workers are driven through
 * pauseActivity, flash, an optional reset, resumeActivity and rediscover, either one after another
 * or in batches of threads. Behind an array controller, the controller's background activity is
 * paused before any worker runs and resumed afterwards. capabilityImpl describes the arguments the
 * operation accepts, and WriteFlashSEPFirmwareFilter decides whether a device is offered the
 * operation, including a controller firmware gate.
 */
#include "storage_library/operations/writeFlashSEPFirmware.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/commands/scsiDriveCommands.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/synchronization.h"
#include "storage_library/common/timing.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/filterControllerStatus.h"
#include "storage_library/operations/flashArguments.h"
#include "storage_library/operations/normalizedEnclosureProductId.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/publishArgumentStatus.h"
#include "storage_library/operations/readFirmwareFile.h"
#include "storage_library/operations/sepFlashWorkers.h"
#include "storage_library/sysmod/commandWatch.h"
#include "storage_library/sysmod/timedOutTargets.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace Operations {

namespace {

typedef NoTransferControllerCommand<PauseBackgroundActivityTrait> PauseBackgroundActivity;
typedef NoTransferControllerCommand<ResumeBackgroundActivityTrait> ResumeBackgroundActivity;

// Controller families whose controllers find restarted SEPs themselves.
const char* const kNoRescanFamilies[] = {
    ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE,
    ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO,
    ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA};

// Sends the pause and ignores its result, so a pause the controller refuses does not stop the
// flash.
void pauseBackgroundActivity(BMICDevice& transport, bool hotplug)
{
    Common::Trace().printf(Common::TRACE_FLASH, "Issuing pause background activity");
    // The command argument is 1 when hotplug events are to be disabled, else 0.
    PauseBackgroundActivity pause(hotplug ? 1 : 0);
    (void)pause.execute(transport);
    Common::Trace().printf(Common::TRACE_FLASH, "Pause background activity completed");
}

// Like the pause, the resume's result is discarded. It is always sent with argument 0.
void resumeBackgroundActivity(BMICDevice& transport)
{
    Common::Trace().printf(Common::TRACE_FLASH, "Issuing resume background activity");
    ResumeBackgroundActivity resume(0);
    (void)resume.execute(transport);
    Common::Trace().printf(Common::TRACE_FLASH, "Resume background activity completed");
}

// Asks the controller to scan so it finds SEPs that restarted after a reset; the result is ignored
// and callers skip it when skipScan is set.
void scanDevices(SCSIDevice& scsi)
{
    Common::Trace().printf(Common::TRACE_FLASH, "Scanning for the devices");
    CISSScan scan;
    (void)scan.execute(scsi);
    Common::Trace().printf(Common::TRACE_FLASH, "Scan completed");
}

// The body of a download thread: the worker, its commands sent with the
// flash-command mark and under the command watch of the thread that made the
// body (both are per thread, and a new thread has neither). A flash's own
// commands then stay its own on its download threads, and a supervised
// starter's watch is told of each of them.
class StarterCommandsBody : public Common::Synchronization::Threadable {
public:
    // Mark and watch are read here, on the constructing thread, not in the new thread. A body must
    // therefore be built on the thread whose state it is to carry.
    explicit StarterCommandsBody(Common::Synchronization::Threadable& work)
        : work_(work), flashCommands_(Core::SysMod::AreFlashCommands()), watch_(Core::SysMod::CommandWatch::Current())
    {
    }

    // Installs the captured watch and mark for the duration of the work, then runs the wrapped
    // worker.
    void operator()() override
    {
        const Core::SysMod::CommandWatch::Installed watching(watch_);
        // Holds the mark that MarkFlashCommands returned and puts it back in its destructor, so
        // the thread's mark is restored even if work_ throws.
        struct Marked {
            bool previous;
            ~Marked() { Core::SysMod::MarkFlashCommands(previous); }
        } marked{Core::SysMod::MarkFlashCommands(flashCommands_)};
        work_();
    }
    // Forwards the group's after-run hook to the wrapped worker.
    void afterRun() override { work_.afterRun(); }

private:
    // Not owned: the worker must outlive the thread that runs this body, which flashInParallel
    // ensures by joining each batch.
    Common::Synchronization::Threadable& work_;
    bool flashCommands_;
    Core::SysMod::CommandWatch* watch_;
};

// Both checks must pass. This same test gates single flashes, worker creation below a controller,
// the capability lists and the filter.
bool isFlashable(const Core::DevicePtr& sep)
{
    return isKnownSEPProduct(sep) && sepMeetsMinimumFirmwareRevision(sep);
}

// True unless the parent controller is an HBA. A device with no parent controller found also
// counts as behind an array controller.
bool behindArrayControllerOf(const Core::DevicePtr& device)
{
    const Core::DevicePtr parent = findParentController(device);
    return !(parent && parent->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA));
}

// A refusal before any command.
Core::OperationReturn failed(const char* reason)
{
    // Status FAILED plus the reason; used when no SEP will be or could be flashed.
    Core::OperationReturn result(ATTR_VALUE_STATUS_FAILED);
    result.setAttribute(Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON, reason));
    return result;
}

// Same shape as failed but with status FAILURE; used for invalid argument combinations.
Core::OperationReturn failure(const char* reason)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_FAILURE);
    result.setAttribute(Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON, reason));
    return result;
}

// Every SEP at or below the device, depth first.
WriteFlashSEPFirmware::SEPList sepsBelow(Core::Device& device)
{
    // The finder starts at the device itself, with a type criterion for SEPs only.
    Core::DeviceFinder finder(device.GetSharedSelf());
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_SEP));
    Core::DeviceList found;
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return WriteFlashSEPFirmware::SEPList(found.begin(), found.end());
}

// Starts at 0, so a value that fromString does not set reads as 0. Missing or non-numeric
// attributes therefore sort as 0.
unsigned short numberAttribute(const Core::DevicePtr& device, const char* name)
{
    unsigned short value = 0;
    Common::fromString(device->getAttributeString(name), value);
    return value;
}

// The flash mode picks the worker class; only mode E also receives the transfer size. An unknown
// mode returns null, which callers treat as a SEP that cannot be flashed.
std::unique_ptr<SEPFlashThreadable> makeWorker(const FlashProductInfo& info, const Core::DevicePtr& sep,
                                               const std::string& key, const unsigned char* image, uint32_t size,
                                               bool behindArrayController)
{
    switch (info.mode) {
    case SEP_FLASH_MODE_EF:
        return std::make_unique<ModeEFSEPFlashThreadable>(sep, key, image, size, behindArrayController);
    case SEP_FLASH_MODE_7:
        return std::make_unique<Mode7SEPFlashThreadable>(sep, key, image, size, behindArrayController);
    case SEP_FLASH_MODE_E:
        return std::make_unique<ModeESEPFlashThreadable>(sep, key, image, size, info.transferSize,
                                                         behindArrayController);
    default:
        return nullptr;
    }
}

// Capability for the firmware file name argument: a file-typed open range with a single
// empty-string instance.
Common::shared_ptr<Core::Capability> fileClass()
{
    Common::shared_ptr<Core::Capability> file =
        capabilityClass(ATTR_NAME_FIRMWARE_FILE_NAME, ATTR_VALUE_INSTANCE_TYPE_FILE, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    file->addChild(capabilityInstance("", true));
    return file;
}

// True when the capability has at least one instance.
bool hasChildren(const Common::shared_ptr<Core::Capability>& capability)
{
    return capability->instancesBegin() != capability->instancesEnd();
}

} // namespace

WriteFlashSEPFirmware::WriteFlashSEPFirmware() : Core::DeviceOperation(7) {}

WriteFlashSEPFirmware::~WriteFlashSEPFirmware() = default;

std::string WriteFlashSEPFirmware::nameImpl() const
{
    return OPERATION_WRITE_FLASH_SEP_FIRMWARE;
}

// A new filter object is returned on every call.
Common::shared_ptr<Core::Filter> WriteFlashSEPFirmware::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashSEPFirmwareFilter());
}

// Callers fill info with their own defaults before this call.
void WriteFlashSEPFirmware::getFlashProductInfo(Core::DevicePtr sep, FlashProductInfo& info)
{
    getSEPFlashProductInfo(sep, info);
}

// Reset is the default: true when the argument is absent or equals TRUE, false for any other
// value.
bool WriteFlashSEPFirmware::resetRequested() const
{
    return !hasArgument(ATTR_NAME_RESET_SEP) || argumentEquals(ATTR_NAME_RESET_SEP, ATTR_VALUE_RESET_SEP_TRUE);
}

// Same rule as resetRequested: hotplug events are disabled unless the argument is present with
// some value other than TRUE.
bool WriteFlashSEPFirmware::hotplugDisabled() const
{
    return !hasArgument(ATTR_NAME_DISABLE_HOTPLUG_EVENTS) ||
           argumentEquals(ATTR_NAME_DISABLE_HOTPLUG_EVENTS, ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE);
}

// Both buffer arguments select the buffer path. With only one present, the file path is taken,
// which then requires a file name.
Core::OperationReturn WriteFlashSEPFirmware::visit(Schema::SEP& sep)
{
    if (hasArgument(ATTR_NAME_BUFFER_ADDRESS) && hasArgument(ATTR_NAME_BUFFER_SIZE)) {
        return flashSEPFromBuffer(sep);
    }
    return flashSEP(sep, false);
}

Core::OperationReturn WriteFlashSEPFirmware::flashSEPFromBuffer(Schema::SEP& sep)
{
    return flashSEP(sep, true);
}

// Order of steps: check arguments, read the image, check flashability, pause, run the worker,
// resume. Every check before the pause returns without sending a controller command.
Core::OperationReturn WriteFlashSEPFirmware::flashSEP(Schema::SEP& sep, bool fromBuffer)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    if (fromBuffer) {
        if (!hasArgument(ATTR_NAME_BUFFER_ADDRESS)) {
            publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_ADDRESS, result);
        } else if (!hasArgument(ATTR_NAME_BUFFER_SIZE)) {
            publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_SIZE, result);
        }
    } else if (!hasArgument(ATTR_NAME_FIRMWARE_FILE_NAME)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_FIRMWARE_FILE_NAME, result);
    }
    // publishArgumentStatus has marked result as not successful, and that result is returned as
    // is.
    if (!result.isSuccess()) {
        return result;
    }
    const Core::DevicePtr self = sep.GetSharedSelf();
    const bool behindArrayController = behindArrayControllerOf(self);
    const bool reset = resetRequested();

    // Image first, so that a refused image leaves the controller untouched.
    const unsigned char* image = nullptr;
    uint32_t size = 0;
    std::unique_ptr<unsigned char[]> fileImage;
    if (fromBuffer) {
        // On failure readBufferArguments fills result and returns false. On success image points
        // at the caller's buffer, bounded by MAX_IMAGE_SIZE.
        if (!readBufferArguments(*this, MAX_IMAGE_SIZE, image, size, result)) {
            return result;
        }
    } else {
        unsigned char* data = nullptr;
        // The file name comes from the arguments; size and data are outputs, and any error is
        // reported in result.
        readFirmwareFile(getArgumentString(ATTR_NAME_FIRMWARE_FILE_NAME), size, data, result);
        // fileImage owns data from here, before result is checked, so whatever was returned is
        // released on the failure return too.
        fileImage.reset(data);
        image = data;
        if (!result.isSuccess()) {
            return result;
        }
    }
    // Refused with FAILED when the product is unknown or its firmware is below the minimum
    // revision.
    if (!isFlashable(self)) {
        return failed(ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_FLASHED);
    }

    // Once paused, the controller's background activity is resumed on
    // every path.
    if (behindArrayController) {
        pauseBackgroundActivity(sep, hotplugDisabled());
    }
    // runSingleWorker replaces result, so its outcome is what this method returns after the
    // resume.
    runSingleWorker(sep, image, size, behindArrayController, reset, result);
    if (behindArrayController) {
        resumeBackgroundActivity(sep);
    }
    return result;
}

// Only mode EF with a reset requested goes past the flash. The reset follows a successful flash or
// a device flash error, and rediscovery waits only when the SEP sits behind an array controller
// and the reset succeeded, or when the flash itself errored.
void WriteFlashSEPFirmware::runSingleWorker(Schema::SEP& sep, const unsigned char* image, uint32_t size,
                                            bool behindArrayController, bool reset, Core::OperationReturn& result)
{
    const Core::DevicePtr self = sep.GetSharedSelf();
    const std::string key = sepFlashProductKey(self);
    // Defaults used when getFlashProductInfo does not set a field; mode EF is the starting mode.
    FlashProductInfo info{SEP_FLASH_MODE_EF, 4096, 0, 0, 255};
    getFlashProductInfo(self, info);
    std::unique_ptr<SEPFlashThreadable> worker = makeWorker(info, self, key, image, size, behindArrayController);
    if (!worker) {
        result = failed(ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_FLASHED);
        return;
    }
    Common::Trace().printf(Common::TRACE_FLASH, "Flash started");
    // Paused here and resumed at the end; the resume runs on every path once a worker exists,
    // failures included.
    worker->pauseActivity();
    worker->flash();
    result = worker->result();
    // Captured before reset() replaces result, so the wait decision still sees that the flash
    // itself failed.
    const bool flashError = result.attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
    if (info.mode == SEP_FLASH_MODE_EF && reset && (result.isSuccess() || flashError)) {
        worker->reset();
        result = worker->result();
        if ((behindArrayController && result.isSuccess()) || flashError) {
            Common::Trace().printf(Common::TRACE_FLASH, "Waiting for the SEP to come back online after reset");
            uint32_t waited = 0;
            bool found = worker->rediscover();
            // Polls every PING_INTERVAL_MS until found or PING_LIMIT_MS is reached. For example,
            // with an interval of 500 and a limit of 2000, rediscover is tried at 0, 500, 1000,
            // 1500 and 2000 ms, five tries in all.
            while (!found && waited < PING_LIMIT_MS) {
                Common::sleepMilliseconds(PING_INTERVAL_MS);
                waited += PING_INTERVAL_MS;
                found = worker->rediscover();
            }
            if (!found) {
                Common::Trace().printf(Common::TRACE_FLASH, "WARNING: Device did not answer ping after 60 seconds!");
                // The SEP is marked as not recovered, and the result is re-read below so that mark
                // is what gets returned.
                worker->markNotRecovered();
            }
            result = worker->result();
        }
    }
    worker->resumeActivity();
}

// Decides per worker whether to reset. Non-EF modes never reset, and a success always does. A
// failure resets only when resetOnFlashError is nonzero and the failure is purely a device flash
// error: every entry of a result list (an empty list counts) or the status itself.
bool WriteFlashSEPFirmware::shouldResetAfterFlash(const FlashProductInfo& info, Core::OperationReturn result)
{
    if (info.mode != SEP_FLASH_MODE_EF) {
        return false;
    }
    if (result.isSuccess()) {
        return true;
    }
    // Example: a list holding one DEVICE_FLASH_ERROR and one other failure returns false at the
    // second entry.
    if (info.resetOnFlashError == 0) {
        return false;
    }
    if (result.hasAttribute(ATTR_NAME_OPERATION_RETURN_LIST)) {
        const Core::OperationReturnList listed =
            result.getAttribute(ATTR_NAME_OPERATION_RETURN_LIST).toOperationReturnList();
        for (auto it = listed.begin(); it != listed.end(); ++it) {
            if (!it->attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR)) {
                return false;
            }
        }
        return true;
    }
    return result.attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
}

// The sort key is chosen in order: products ordered by device number sort ascending by device
// number; otherwise every SEP having an active path box sorts descending by it, then the same with
// box. Otherwise the order is left unchanged. The order decides serial sequence and batch
// membership.
void WriteFlashSEPFirmware::orderSelection(SEPList& selection, const std::string& key)
{
    const char* attribute = nullptr;
    bool ascending = false;
    auto everyHas = [&selection](const char* name) {
        for (const Core::DevicePtr& sep : selection) {
            if (!sep->hasAttribute(name)) {
                return false;
            }
        }
        return true;
    };
    if (isDeviceNumberOrderedProduct(key)) {
        attribute = ATTR_NAME_DEVICE_NUMBER;
        ascending = true;
    } else if (everyHas(ATTR_NAME_ACTIVE_PATH_BOX)) {
        attribute = ATTR_NAME_ACTIVE_PATH_BOX;
    } else if (everyHas(ATTR_NAME_BOX)) {
        attribute = ATTR_NAME_BOX;
    } else {
        return;
    }
    // A stable exchange sort: equal values keep their order.
    const std::size_t n = selection.size();
    // Pass p compares pairs up to index n-1-p. Example, boxes [1,3,2] descending: pass 1 swaps to
    // [3,1,2], then to [3,2,1]; pass 2 finds 3 before 2 and keeps [3,2,1].
    for (std::size_t pass = 1; pass < n; ++pass) {
        for (std::size_t i = 0; i + pass < n; ++i) {
            const unsigned short first = numberAttribute(selection[i], attribute);
            const unsigned short second = numberAttribute(selection[i + 1], attribute);
            // Strict comparison: equal values are never swapped.
            if (ascending ? second < first : first < second) {
                std::swap(selection[i], selection[i + 1]);
            }
        }
    }
}

// Splits the worker count into batch sizes of at most batchSize, with 0 meaning one batch of all.
// Example: 7 workers with batchSize 3 give [3, 3, 1]. 0 workers give an empty list.
std::vector<std::size_t> WriteFlashSEPFirmware::batches(std::size_t workers, uint16_t batchSize)
{
    std::vector<std::size_t> sizes;
    const std::size_t limit = batchSize == 0 ? workers : batchSize;
    for (std::size_t left = workers; left > 0; left -= std::min(left, limit)) {
        sizes.push_back(std::min(left, limit));
    }
    return sizes;
}

// Keeps only unsuccessful results, in worker order; empty when every worker succeeded.
Core::OperationReturnList WriteFlashSEPFirmware::failedResults(const WorkerList& workers)
{
    Core::OperationReturnList failures;
    for (const auto& worker : workers) {
        const Core::OperationReturn result = worker->result();
        if (!result.isSuccess()) {
            failures.push_back(result);
        }
    }
    return failures;
}

Core::OperationReturn WriteFlashSEPFirmware::visit(Schema::ArrayController& controller)
{
    // The controller serves both as the BMIC transport for pause and resume and as the SCSI device
    // for scans.
    return flashSEPsBelow(controller, &controller, controller);
}

Core::OperationReturn WriteFlashSEPFirmware::visit(Schema::HostBusAdapter& adapter)
{
    // No BMIC transport, so behindArrayController is false: no pause, resume or rediscovery.
    return flashSEPsBelow(adapter, nullptr, adapter);
}

// With a known product id, every SEP below whose product id or flash key matches is selected, and
// the key comes from the first. Otherwise each unique-id argument must name a SEP below, and all
// of them must share one flash key. An empty product match leaves key unchanged and selection
// empty.
void WriteFlashSEPFirmware::selectSEPs(Core::Device& device, SEPList& selection, std::string& key,
                                       Core::OperationReturn& result)
{
    const std::string product = getArgumentString(ATTR_NAME_PRODUCT_ID);
    if (hasArgument(ATTR_NAME_PRODUCT_ID) && product != UNKNOWN_SEP_PRODUCT_KEY) {
        for (const Core::DevicePtr& sep : sepsBelow(device)) {
            if (sep->attributeEquals(ATTR_NAME_PRODUCT_ID, product) || sepFlashProductKey(sep) == product) {
                selection.push_back(sep);
            }
        }
        if (!selection.empty()) {
            key = sepFlashProductKey(selection.front());
        }
        return;
    }
    // Each argument entry is an action with a name/value pair; only SET entries for the unique id
    // count. The loop stops once result fails.
    for (auto it = argumentsBegin(); it != argumentsEnd() && result.isSuccess(); ++it) {
        if (it->first != ACTION_SET || it->second.first != ATTR_NAME_UNIQUE_ID) {
            continue;
        }
        Core::DeviceFinder finder(device.GetSharedSelf());
        finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_SEP));
        finder.addAttribute(Core::AttributePair(ATTR_NAME_UNIQUE_ID, it->second.second));
        // The first matching SEP below the device, or null when no SEP has that id.
        const Core::DevicePtr sep = finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
        if (!sep) {
            publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_UNIQUE_ID, result);
            break;
        }
        const std::string sepKey = sepFlashProductKey(sep);
        // All selected SEPs are flashed with one product's parameters: a
        // selection that mixes products is refused.
        if (!selection.empty() && sepKey != key) {
            result = failure(ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_ARGUMENT_COMBINATION);
            break;
        }
        selection.push_back(sep);
        key = sepKey;
    }
}

// Requires a buffer image; there is no file path here. Either a known product id or unique ids
// must be given. Example: no product and no ids publish both a missing product id and a missing
// unique id. A known product id together with ids is an invalid combination.
Core::OperationReturn WriteFlashSEPFirmware::flashSEPsBelow(Core::Device& device, BMICDevice* bmic, SCSIDevice& scsi)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // Needs a BMIC transport, so HBA visits are never treated as behind an array controller.
    const bool behindArrayController = bmic != nullptr && behindArrayControllerOf(device.GetSharedSelf());

    const bool hasProduct = hasArgument(ATTR_NAME_PRODUCT_ID);
    const bool hasIds = hasArgument(ATTR_NAME_UNIQUE_ID);
    const bool unknownProduct = !hasProduct || argumentEquals(ATTR_NAME_PRODUCT_ID, UNKNOWN_SEP_PRODUCT_KEY);
    if (!hasArgument(ATTR_NAME_BUFFER_ADDRESS)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_ADDRESS, result);
    }
    if (!hasArgument(ATTR_NAME_BUFFER_SIZE)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_BUFFER_SIZE, result);
    }
    if (!hasIds && !hasProduct) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_PRODUCT_ID, result);
    }
    if (unknownProduct && !hasIds) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_UNIQUE_ID, result);
    }
    if (hasIds && hasProduct && !unknownProduct) {
        result = failure(ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_ARGUMENT_COMBINATION);
    }
    const unsigned char* image = nullptr;
    uint32_t size = 0;
    if (result.isSuccess()) {
        // The image is read only once all arguments are valid.
        readBufferArguments(*this, MAX_IMAGE_SIZE, image, size, result);
    }
    if (!result.isSuccess()) {
        return result;
    }

    const bool reset = resetRequested();
    // Flashing is serial unless the flash type argument equals the parallel value.
    const bool parallel = argumentEquals(ATTR_NAME_FLASH_TYPE, ATTR_VALUE_FLASH_TYPE_PARALLEL);
    SEPList selection;
    std::string key = UNKNOWN_SEP_PRODUCT_KEY;
    selectSEPs(device, selection, key, result);
    if (!result.isSuccess()) {
        return result;
    }
    if (selection.empty()) {
        return failed(ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_FLASHED);
    }

    // By default the whole selection forms one batch. An explicit argument wins, and its value 0
    // also means one batch. Batched products otherwise use BATCHED_PRODUCT_BATCH_SIZE.
    uint16_t batchSize = static_cast<uint16_t>(selection.size());
    if (hasArgument(ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE)) {
        Common::fromString(getArgumentString(ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE), batchSize);
    } else if (isBatchedFlashProduct(key)) {
        batchSize = BATCHED_PRODUCT_BATCH_SIZE;
    }

    FlashProductInfo info{SEP_FLASH_MODE_EF, 4096, 20, 0, 255};
    // The first SEP's parameters apply to all; selectSEPs keeps the selection to one flash key.
    getFlashProductInfo(selection.front(), info);
    if (hasArgument(ATTR_NAME_RESCAN_DELAY)) {
        // The argument is in seconds and is converted to the milliseconds used by the sleeps: "5"
        // gives 5000.
        info.rescanDelay = static_cast<uint32_t>(Common::toInt(getArgumentString(ATTR_NAME_RESCAN_DELAY))) * 1000u;
    }
    // Ordering applies only to products whose parallelLimit exceeds 1.
    if (info.parallelLimit > 1) {
        orderSelection(selection, key);
    }

    WorkerList workers;
    for (const Core::DevicePtr& sep : selection) {
        if (isFlashable(sep)) {
            std::unique_ptr<SEPFlashThreadable> worker = makeWorker(info, sep, key, image, size, behindArrayController);
            if (worker) {
                workers.push_back(std::move(worker));
            }
        }
    }
    // Every selected SEP must be flashed: one that cannot be is a failure.
    if (workers.size() != selection.size()) {
        return failed(ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_FLASHED);
    }

    // No scan when not behind an array controller, or when the controller's firmware family is
    // listed in kNoRescanFamilies.
    bool skipScan = !behindArrayController;
    for (const char* family : kNoRescanFamilies) {
        skipScan = skipScan || device.attributeEquals(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, family);
    }

    if (behindArrayController) {
        // Paused once for all workers and resumed only after their results are collected.
        pauseBackgroundActivity(*bmic, hotplugDisabled());
    }
    if (parallel) {
        flashInParallel(workers, info, key, scsi, reset, behindArrayController, skipScan, batchSize);
    } else {
        flashSerially(workers, info, key, scsi, reset, behindArrayController, skipScan);
    }
    const Core::OperationReturnList failures = failedResults(workers);
    if (!failures.empty()) {
        // Success stays as is unless some worker failed. Then the status becomes a return list
        // holding only the failed results.
        result = Core::OperationReturn(ATTR_VALUE_STATUS_OPERATION_RETURN_LIST);
        result.setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_OPERATION_RETURN_LIST, Core::AttributeValue(failures)), true);
    }
    if (behindArrayController) {
        resumeBackgroundActivity(*bmic);
    }
    return result;
}

// Each worker runs its full cycle before the next starts. A reset is followed by the product's
// pause, reset, resume, a wait of rescanDelay, then, behind an array controller, an optional scan
// and a rediscover. Returns true only if every worker succeeded.
bool WriteFlashSEPFirmware::flashSerially(WorkerList& workers, const FlashProductInfo& info, const std::string& key,
                                          SCSIDevice& scsi, bool reset, bool behindArrayController, bool skipScan)
{
    Common::Trace().printf(Common::TRACE_FLASH, "Serial flash started");
    bool ok = true;
    for (auto& worker : workers) {
        worker->pauseActivity();
        worker->flash();
        // Each SEP's restart follows from its own download.
        if (reset && shouldResetAfterFlash(info, worker->result())) {
            if (isBatchedFlashProduct(key)) {
                // For batched products the pause comes before every reset, so n resets add n
                // pauses.
                Common::sleepMilliseconds(RESET_PAUSE_MS);
            }
            worker->reset();
            worker->resumeActivity();
            Common::Trace().printf(Common::TRACE_FLASH, "Waiting for the SEP to come back online after reset");
            Common::sleepMilliseconds(info.rescanDelay);
            if (behindArrayController) {
                if (!skipScan) {
                    scanDevices(scsi);
                }
                if (!worker->rediscover()) {
                    worker->markNotRecovered();
                }
            }
        } else {
            worker->resumeActivity();
        }
        // A failure does not stop the remaining SEPs from being flashed.
        ok = ok && worker->result().isSuccess();
    }
    return ok;
}

// Threads flash a batch and are joined before the next batch. Resets then happen together: one
// pause for batched products, all resets, one wait of rescanDelay, one scan, then a rediscover per
// SEP. This differs from the serial path, which waits per SEP.
void WriteFlashSEPFirmware::flashInParallel(WorkerList& workers, const FlashProductInfo& info, const std::string& key,
                                            SCSIDevice& scsi, bool reset, bool behindArrayController, bool skipScan,
                                            uint16_t batchSize)
{
    Common::Trace().printf(Common::TRACE_FLASH, "Parallel flash started");
    // Each batch has ended before the next one starts.
    std::size_t next = 0;
    for (const std::size_t batch : batches(workers.size(), batchSize)) {
        // The only threads the flash starts: each carries this thread's
        // mark and watch. The group, made after the bodies, has waited for
        // its threads before the bodies go, however this scope is left (a
        // stop of this thread while it waits in joinAll included).
        std::vector<std::unique_ptr<StarterCommandsBody>> bodies;
        Common::Synchronization::ThreadGroup group;
        for (std::size_t i = 0; i < batch; ++i) {
            // next runs across batches. The batch sizes add up to workers.size(), so it never
            // passes the end.
            bodies.push_back(std::make_unique<StarterCommandsBody>(*workers[next++]));
            group.create(bodies.back().get());
        }
        group.joinAll();
        // The finished threads are dropped before the next batch's group is built.
        group.clear();
    }
    std::vector<SEPFlashThreadable*> restarted;
    for (auto& worker : workers) {
        if (reset && shouldResetAfterFlash(info, worker->result())) {
            restarted.push_back(worker.get());
        } else if (info.mode == SEP_FLASH_MODE_EF) {
            // Their thread body paused their activity.
            worker->resumeActivity();
        }
    }
    if (restarted.empty()) {
        return;
    }
    if (isBatchedFlashProduct(key)) {
        Common::sleepMilliseconds(RESET_PAUSE_MS);
    }
    // Each reset SEP is resumed right after its reset, before the shared wait.
    for (SEPFlashThreadable* worker : restarted) {
        worker->reset();
        worker->resumeActivity();
    }
    Common::Trace().printf(Common::TRACE_FLASH, "Waiting for the SEP to come back online after reset");
    Common::sleepMilliseconds(info.rescanDelay);
    if (!skipScan) {
        scanDevices(scsi);
    }
    if (behindArrayController) {
        // Rediscovery only behind an array controller. A SEP not found is marked, which turns its
        // result into a failure for failedResults.
        for (SEPFlashThreadable* worker : restarted) {
            if (!worker->rediscover()) {
                worker->markNotRecovered();
            }
        }
    }
}

// A device that is neither an array controller nor an HBA is offered the file argument plus any
// reset arguments. For controllers, SEPs below are grouped by normalized product id. Ids are
// listed for each flashable SEP, and a product is offered only when all its SEPs are flashable.
Common::shared_ptr<Core::Capability> WriteFlashSEPFirmware::capabilityImpl(Core::DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    const Core::DevicePtr parent = findParentController(device);
    // Here the parent must actually be an array controller; a missing parent gives false, unlike
    // behindArrayControllerOf.
    const bool behindArrayController =
        parent && parent->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);

    if (!device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER) &&
        !device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA)) {
        root->addChild(fileClass());
        describeResetArguments(root, sepFlashProductKey(device), behindArrayController);
        return root;
    }

    const SEPList seps = sepsBelow(*device);
    SEPCountMap counts;
    std::vector<std::string> productIds;
    for (const Core::DevicePtr& sep : seps) {
        productIds.push_back(normalizedEnclosureProductId(sep));
        // productIds stays index-aligned with seps, so the loop below can match each SEP to its
        // group.
        counts[productIds.back()] += 1;
    }
    Common::shared_ptr<Core::Capability> products =
        capabilityClass(ATTR_NAME_PRODUCT_ID, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    Common::shared_ptr<Core::Capability> ids =
        capabilityClass(ATTR_NAME_UNIQUE_ID, ATTR_VALUE_INSTANCE_TYPE_DEVICE, ATTR_VALUE_INSTANCE_RANGE_CLOSED,
                        ATTR_VALUE_CARDINALITY_MULTIPLE);
    unsigned long long total = 0;
    for (auto entry = counts.begin(); entry != counts.end(); ++entry) {
        unsigned long long flashable = 0;
        for (std::size_t i = 0; i < seps.size(); ++i) {
            if (productIds[i] == entry->first && isFlashable(seps[i])) {
                ids->addChild(capabilityInstance(seps[i]->getAttributeString(ATTR_NAME_UNIQUE_ID)));
                ++flashable;
            }
        }
        // Example: three SEPs of one product with two flashable. The product is not offered, but
        // those two ids still are.
        if (static_cast<uint16_t>(flashable) == static_cast<uint16_t>(entry->second)) {
            Common::shared_ptr<Core::Capability> product = capabilityInstance(entry->first);
            products->addChild(product);
            describeResetArguments(product, entry->first, behindArrayController);
        }
        total += flashable;
    }
    const bool anyProduct = hasChildren(products);
    const bool anyId = hasChildren(ids);
    if (anyProduct) {
        // The unknown key is added only when at least one real product is listed, letting callers
        // pick SEPs by id alone.
        products->addChild(capabilityInstance(UNKNOWN_SEP_PRODUCT_KEY));
        root->addChild(products);
    }
    if (anyId) {
        root->addChild(ids);
    }
    // With nothing flashable the root carries no arguments at all.
    if (!anyProduct && !anyId) {
        return root;
    }
    root->addChild(fileClass());
    Common::shared_ptr<Core::Capability> maximum =
        capabilityClass(ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE, ATTR_VALUE_INSTANCE_TYPE_NUMERIC,
                        ATTR_VALUE_INSTANCE_RANGE_OPEN);
    maximum->setAttribute(Core::AttributePair(ATTR_NAME_MINIMUM_VALUE, "0"));
    // The range runs from 0 to the number of flashable SEPs. A value of 0 means one batch of all,
    // as batches() treats 0.
    maximum->setAttribute(Core::AttributePair(ATTR_NAME_MAXIMUM_VALUE, Common::toString(total)));
    maximum->addChild(capabilityInstance(Core::AttributeValue(static_cast<unsigned short>(0)), true));
    root->addChild(maximum);
    Common::shared_ptr<Core::Capability> flashType =
        capabilityClass(ATTR_NAME_FLASH_TYPE, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // Serial is listed first and carries the extra flags; parallel is the alternative value.
    flashType->addChild(capabilityInstance(ATTR_VALUE_FLASH_TYPE_SERIAL, true, true));
    flashType->addChild(capabilityInstance(ATTR_VALUE_FLASH_TYPE_PARALLEL));
    root->addChild(flashType);
    return root;
}

void WriteFlashSEPFirmware::describeResetArguments(const Common::shared_ptr<Core::Capability>& parent,
                                                   const std::string& key, bool behindArrayController)
{
    // Only batched products get reset arguments, and hotplug arguments only behind an array
    // controller.
    if (!isBatchedFlashProduct(key)) {
        return;
    }
    Common::shared_ptr<Core::Capability> reset =
        capabilityClass(ATTR_NAME_RESET_SEP, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    reset->addChild(capabilityInstance(ATTR_VALUE_RESET_SEP_TRUE));
    reset->addChild(capabilityInstance(ATTR_VALUE_RESET_SEP_FALSE, true));
    parent->addChild(reset);
    if (behindArrayController) {
        Common::shared_ptr<Core::Capability> hotplug =
            capabilityClass(ATTR_NAME_DISABLE_HOTPLUG_EVENTS, ATTR_VALUE_INSTANCE_TYPE_STRING,
                            ATTR_VALUE_INSTANCE_RANGE_CLOSED);
        hotplug->addChild(capabilityInstance(ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE, true));
        hotplug->addChild(capabilityInstance(ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_FALSE));
        parent->addChild(hotplug);
    }
}

namespace {

// byName picks whether text is matched against the controller name or its firmware family.
struct FirmwareGateRow {
    bool byName;
    const char* text;
    // Negative: any version.
    float minimumVersion;
};

// A controller passes when any row matches its name or family and its version is at least the
// row's minimum.
const FirmwareGateRow kFirmwareGate[] = {
    {true, ATTR_VALUE_CONTROLLER_NAME_VINSKALO, 1.72f},
    {false, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_BALDROVASKE, 1.94f},
    {false, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_FULVIRA, 1.54f},
    {true, ATTR_VALUE_CONTROLLER_NAME_PIKMOVA, 2.49f},
    {false, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QLM_GUVELK, 1.54f},
    {false, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, 0.02f},
    {false, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE, 0.01f},
    {false, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, -1.0f},
    {false, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA, -1.0f},
    {false, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO, -1.0f},
};

// Whether the array controller's firmware allows SEP flashing.
bool controllerFirmwareAllows(const Core::DevicePtr& controller)
{
    if (!controller) {
        return false;
    }
    // Without a version attribute, version reads as 0 and name as empty, so only rows with a
    // negative minimum can pass.
    const bool hasVersion = controller->hasAttribute(ATTR_NAME_FIRMWARE_VERSION);
    const float version =
        hasVersion ? leadingDecimal(controller->getAttributeString(ATTR_NAME_FIRMWARE_VERSION)) : 0.0f;
    const std::string name = hasVersion ? controller->getAttributeString(ATTR_NAME_CONTROLLER_NAME) : std::string();
    const std::string family = controller->getAttributeString(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    for (const FirmwareGateRow& row : kFirmwareGate) {
        // Example: family FULVIRA with a version that leadingDecimal reads as 1.6 passes, since
        // 1.6 is at least 1.54.
        if ((row.byName ? name : family) == row.text && version >= row.minimumVersion) {
            return true;
        }
    }
    return false;
}

} // namespace

// Under an HBA, only a CSMI HBA is applicable. Under an array controller, the OFA status check
// runs first and the controller status check only if that one passes. Any other parent leaves the
// default verdict.
Core::FilterReturn filterSEPFlashController(Core::DevicePtr device, const Core::DevicePtr& parent)
{
    Core::FilterReturn verdict;
    if (parent && parent->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA)) {
        if (!parent->attributeEquals(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        }
    } else if (parent && parent->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        FilterOFAStatus ofa(true);
        verdict = ofa.filter(device);
        if (verdict.isAvailable()) {
            FilterControllerStatus status;
            verdict = status.filter(device);
        }
    }
    return verdict;
}

// Searches from the parent, itself included, for the first array controller. A null parent or no
// match yields a null controller, which the gate refuses.
bool controllerPassesSEPFlash(const Core::DevicePtr& parent)
{
    Core::DevicePtr gateController;
    if (parent) {
        Core::DeviceFinder finder(parent);
        finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
        gateController = finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
    }
    return controllerFirmwareAllows(gateController);
}

// Controller checks come first, then the device's type and SEP checks. The controller firmware
// gate runs last and is skipped under an HBA.
Core::FilterReturn WriteFlashSEPFirmwareFilter::filterImpl(Core::DevicePtr device)
{
    const Core::DevicePtr parent = findParentController(device);
    const bool isHba = parent && parent->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA);
    Core::FilterReturn verdict = filterSEPFlashController(device, parent);
    if (!verdict.isAvailable()) {
        return verdict;
    }
    const bool sep = device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_SEP);
    const bool controller = device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER) ||
                            device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA);
    if (!sep && !controller) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
    } else if (controller) {
        bool anyFlashable = false;
        // A controller is available when at least one SEP below is flashable, though
        // flashSEPsBelow later refuses a selection containing one that is not.
        for (const Core::DevicePtr& below : sepsBelow(*device)) {
            anyFlashable = anyFlashable || isFlashable(below);
        }
        if (!anyFlashable) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION);
        }
    } else if (!isKnownSEPProduct(device)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_SEP_NOT_FLASHABLE);
    } else if (!sepMeetsMinimumFirmwareRevision(device)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION);
    }
    if (!verdict.isAvailable() || isHba) {
        return verdict;
    }
    // The controller's firmware must know how to pass SEP downloads on; a
    // device without an array controller above it is not offered the flash.
    if (!controllerPassesSEPFlash(parent)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE);
    }
    return verdict;
}

} // namespace Operations
