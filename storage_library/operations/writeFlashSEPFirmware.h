// OPERATION_WRITE_FLASH_SEP_FIRMWARE: new firmware for enclosure processors
// (SEPs) by WRITE BUFFER downloads. On a SEP it flashes that SEP from a file
// or from the caller's memory; on an array controller or a host bus adapter
// it flashes the SEPs below it that the caller selects, one after the other
// or in parallel batches, then restarts, waits for and finds again the SEPs
// whose product needs it. The controller above the SEPs has its background
// activity paused meanwhile.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/operations/sepFlashProductTables.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/sep.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BMICDevice;
class SCSIDevice;

namespace Operations {

class SEPFlashThreadable;

class WriteFlashSEPFirmware : public Schema::VisitorArrayController,
                              public Schema::VisitorSEP,
                              public Schema::VisitorHostBusAdapter,
                              public Core::DeviceOperation,
                              public Core::CapabilityPublisher {
public:
    // The longest image the WRITE BUFFER offsets can address.
    static constexpr uint64_t MAX_IMAGE_SIZE = 0xFFFFFF;
    static constexpr uint32_t RESET_PAUSE_MS = 2000;
    static constexpr uint32_t PING_INTERVAL_MS = 15000;
    static constexpr uint32_t PING_LIMIT_MS = 60000;
    static constexpr uint16_t BATCHED_PRODUCT_BATCH_SIZE = 8;

    typedef std::vector<std::unique_ptr<SEPFlashThreadable>> WorkerList;
    typedef std::vector<Core::DevicePtr> SEPList;

    WriteFlashSEPFirmware();
    ~WriteFlashSEPFirmware() override;

    Core::OperationReturn visit(Schema::SEP& sep) override;
    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::HostBusAdapter& adapter) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

    // The product's parameters over the caller's defaults when it is listed.
    static void getFlashProductInfo(Core::DevicePtr sep, FlashProductInfo& info);
    // Whether the SEP of a mode-0xEF product is restarted after the result.
    static bool shouldResetAfterFlash(const FlashProductInfo& info, Core::OperationReturn result);
    // The order in which the SEPs of the product are flashed.
    static void orderSelection(SEPList& selection, const std::string& key);
    // The failed workers' results in worker order; empty when all succeeded.
    static Core::OperationReturnList failedResults(const WorkerList& workers);
    // The sizes of the fixed batches in which parallel workers run; a batch
    // size of 0 runs them all at once.
    static std::vector<std::size_t> batches(std::size_t workers, uint16_t batchSize);
    // The reset argument classes of the batched-flash products.
    static void describeResetArguments(const Common::shared_ptr<Core::Capability>& parent, const std::string& key,
                                       bool behindArrayController);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    bool resetRequested() const;
    bool hotplugDisabled() const;
    Core::OperationReturn flashSEPFromBuffer(Schema::SEP& sep);
    Core::OperationReturn flashSEP(Schema::SEP& sep, bool fromBuffer);
    void runSingleWorker(Schema::SEP& sep, const unsigned char* image, uint32_t size, bool behindArrayController,
                         bool reset, Core::OperationReturn& result);
    Core::OperationReturn flashSEPsBelow(Core::Device& device, BMICDevice* bmic, SCSIDevice& scsi);
    void selectSEPs(Core::Device& device, SEPList& selection, std::string& key,
                    Core::OperationReturn& result);
    bool flashSerially(WorkerList& workers, const FlashProductInfo& info, const std::string& key, SCSIDevice& scsi,
                       bool reset, bool behindArrayController, bool skipScan);
    void flashInParallel(WorkerList& workers, const FlashProductInfo& info, const std::string& key,
                         SCSIDevice& scsi, bool reset, bool behindArrayController, bool skipScan, uint16_t batchSize);
};

// The refusals that come from the adapter above a SEP (`parent`, its
// nearest controller): a host bus adapter that is not a CSMI one; an array
// controller running an online firmware activation, not in a good state or
// locked by encryption.
Core::FilterReturn filterSEPFlashController(Core::DevicePtr device, const Core::DevicePtr& parent);
// Whether the firmware of the first array controller at or below `parent`
// passes SEP downloads on (false without one).
bool controllerPassesSEPFlash(const Core::DevicePtr& parent);

// Offers the SEP flash on CSMI host bus adapters, on array controllers in a
// good state whose firmware is recent enough, and on SEPs that may be
// flashed.
class WriteFlashSEPFirmwareFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

} // namespace Operations
