// Model families of the devices behind an adapter: SAS drives, tapes,
// enclosure processors, expanders and external controllers (plain SCSI
// targets); SATA drives, which answer through SCSI-to-ATA translation and
// ATA pass-through; logical drives of an array controller; NVMe namespaces
// as the operating system's SCSI translation shows them.
#pragma once

#include "sim/storage/device_model.h"

#include <vector>

namespace sim::storage {

class ScsiDriveModel : public DeviceModel {
public:
    using DeviceModel::DeviceModel;

protected:
    const DispatchTable& Table() const override;
    // Adds the maker's sanitize page (D0h) to the common pages.
    void VpdPage(uint8_t page, ScsiExchange& x) override;
};

class SataDriveModel : public DeviceModel {
public:
    using DeviceModel::DeviceModel;

    std::string InquiryVendor() const override { return "ATA"; }
    void VpdPage(uint8_t page, ScsiExchange& x) override;
    // The 512-byte IDENTIFY DEVICE data.
    std::array<uint8_t, 512> IdentifyData() const;
    // SMART READ DATA.
    std::array<uint8_t, 512> SmartData() const;
    // One 512-byte page of a log (through READ LOG EXT or SMART READ LOG);
    // empty when the drive does not keep it.
    std::vector<uint8_t> LogPage(uint8_t log, uint16_t page, bool smart) const;

protected:
    const DispatchTable& Table() const override;
    bool HasAta() const override { return true; }
    void AtaCommand(AtaExchange& x) override;

private:
    static void AtaPassThrough(DeviceModel& self, ScsiExchange& x);
    void ReadLog(AtaExchange& x, uint8_t log, uint16_t page, uint16_t count, bool smart);
    // DOWNLOAD MICROCODE: subcommands 03h, 07h, 0Eh and 0Fh, as far as the
    // drive accepts the matching WRITE BUFFER modes.
    void DownloadMicrocode(AtaExchange& x);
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
    // A namespace has no firmware of its own: it runs its controller's.
    FirmwareDescription FirmwareState() const override;
    // The first four characters of the controller's firmware revision, as
    // the driver's translation of Identify Controller gives them.
    std::string InquiryRevision() const override;

protected:
    const DispatchTable& Table() const override;
};

} // namespace sim::storage
