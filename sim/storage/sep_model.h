// The enclosure processor (SEP): a SCSI enclosure-services target. Besides
// the common commands it answers RECEIVE DIAGNOSTIC RESULTS with the
// supported-pages, configuration, enclosure status and element descriptor
// pages, and SEND DIAGNOSTIC with the enclosure control page.
//
// Every SEP has one enclosure layout of 22 element types; the element
// descriptor texts of the versioned components start with their 4-character
// firmware revision.
#pragma once

#include "sim/storage/device_model.h"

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

protected:
    const DispatchTable& Table() const override;

private:
    static void ReceiveDiagnostic(DeviceModel& self, ScsiExchange& x);
    static void SendDiagnostic(DeviceModel& self, ScsiExchange& x);
    uint8_t ElementCount(size_t type) const;
    uint32_t generation_ = 0;
};

} // namespace sim::storage
