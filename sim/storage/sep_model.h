// The enclosure processor (SEP): a SCSI enclosure-services target. Besides
// the common commands it answers RECEIVE DIAGNOSTIC RESULTS with the
// supported-pages, configuration, enclosure status and element descriptor
// pages, and SEND DIAGNOSTIC with the enclosure control page.
//
// Every SEP has one enclosure layout of 22 element types; the element
// descriptor texts of the versioned components start with their 4-character
// firmware revision.
//
// Firmware: WRITE BUFFER takes the image in binary or in S-record text.
// Mode 7 downloads it, saves and activates it, restarting the SEP; mode 0Eh
// downloads and saves it, staged until mode 0Fh or the machine's reboot;
// mode 0Fh activates a staged image and restarts the SEP. A restarting SEP
// answers nothing and is missing from its host's lists for the description's
// "restart_ms"; it comes back with the SAS address its "restart_address_shift"
// gives.
#pragma once

#include "sim/storage/device_model.h"

#include <atomic>
#include <vector>

namespace sim::storage {

class SepModel : public DeviceModel {
public:
    using DeviceModel::DeviceModel;

    // The pages as the SEP returns them (whole, before any allocation cut).
    std::vector<uint8_t> SupportedPages() const;
    std::vector<uint8_t> ConfigurationPage() const;
    std::vector<uint8_t> StatusPage() const;
    std::vector<uint8_t> ElementDescriptorPage() const;

    bool Answers(uint64_t nowMs) const override { return nowMs >= restartingUntilMs_.load(); }
    uint64_t CurrentAddress(uint64_t described) const override;
    // Restarts since the machine started.
    uint32_t Restarts() const { return restarts_.load(); }

protected:
    const DispatchTable& Table() const override;
    static void ReceiveDiagnostic(DeviceModel& self, ScsiExchange& x);
    static void SendDiagnostic(DeviceModel& self, ScsiExchange& x);

private:
    static void WriteBuffer(DeviceModel& self, ScsiExchange& x);
    // Takes one segment of a download. A whole image is checked, then staged
    // until `when`, or run at once with a restart (Immediate).
    void DownloadSegment(ScsiExchange& x, uint32_t offset, uint32_t length, Activation when);
    void Restart(uint64_t nowMs);
    uint8_t ElementCount(size_t type) const;
    uint32_t generation_ = 0;
    std::atomic<uint64_t> restartingUntilMs_{0};
    std::atomic<int> addressShift_{0};
    std::atomic<uint32_t> restarts_{0};
};

// An expander's virtual enclosure-services target: the same diagnostic pages
// for an enclosure of one SAS expander element; its firmware goes through
// the common WRITE BUFFER.
class ExpanderModel : public SepModel {
public:
    using SepModel::SepModel;

protected:
    const DispatchTable& Table() const override;
};

} // namespace sim::storage
