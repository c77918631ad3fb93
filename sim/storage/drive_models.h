// Model families of the devices behind an adapter: SAS drives, tapes,
// enclosure processors, expanders and external controllers (plain SCSI
// targets); SATA drives, which answer through SCSI-to-ATA translation and
// ATA pass-through; logical drives of an array controller; NVMe namespaces
// as the operating system's SCSI translation shows them.
#pragma once

#include "sim/storage/device_model.h"

namespace sim::storage {

class ScsiDriveModel : public DeviceModel {
public:
    using DeviceModel::DeviceModel;

protected:
    const DispatchTable& Table() const override;
};

class SataDriveModel : public DeviceModel {
public:
    using DeviceModel::DeviceModel;

    std::string InquiryVendor() const override { return "ATA"; }
    void VpdPage(uint8_t page, ScsiExchange& x) override;
    // The 512-byte IDENTIFY DEVICE data.
    std::array<uint8_t, 512> IdentifyData() const;

protected:
    const DispatchTable& Table() const override;
    bool HasAta() const override { return true; }
    void AtaCommand(AtaExchange& x) override;

private:
    static void AtaPassThrough(DeviceModel& self, ScsiExchange& x);
};

class LogicalDriveModel : public DeviceModel {
public:
    using DeviceModel::DeviceModel;
    std::string InquiryRevision() const override;

protected:
    const DispatchTable& Table() const override;
};

class NamespaceModel : public DeviceModel {
public:
    using DeviceModel::DeviceModel;

protected:
    const DispatchTable& Table() const override;
};

} // namespace sim::storage
