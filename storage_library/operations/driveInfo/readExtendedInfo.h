// OPERATION_READ_EXTENDED_INFO: the health and wear of solid-state drives.
// SAS SSDs answer SCSI log pages, SATA SSDs ATA logs (the maker's wear log
// or the device statistics), NVMe drives the SMART / health information log
// (by an NVMe command, else by the operating system's storage-property
// query, else by SCSI log pages through the adapter). It publishes the
// ATTR_NAME_EXINFO_* attributes and, for NVMe drives, the status and the
// five critical-warning attributes.
#pragma once

#include "storage_library/commands/ataDevice.h"
#include "storage_library/commands/nvmeDevice.h"
#include "storage_library/commands/scsiDevice.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"
#include "storage_library/schema/physicalDrive.h"

#include <cstdint>
#include <string>

namespace Operations {

// Power-on hours of ATA device statistics (log 04h page 01h, the u32 at 16);
// 0 when the read fails.
uint32_t readAtaPowerOnHours(ATADevice& transport);
// Percentage used endurance indicator (log 04h page 07h, byte 8), at most
// 100; 0 when the read fails.
uint8_t readAtaPercentageUsed(ATADevice& transport);
// Remaining days until wear-out and the two warnings; nothing when the
// percentage is not above 0 or the hours are 0.
void publishAtaWearEstimate(double percentageUsed, uint64_t powerOnHours, Core::Device& drive);

class ReadExtendedInfo : public Schema::VisitorPhysicalDrive,
                         public Schema::VisitorNonVelaArrayPhysicalDrive,
                         public Core::DeviceOperation {
public:
    ReadExtendedInfo();

    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    Core::OperationReturn visit(Schema::NonVelaArrayPhysicalDrive& drive) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    static void readSASInfo(SCSIDevice& transport, Core::Device& drive);
    static void readSATAInfo(ATADevice& transport, Core::Device& drive);
    static void readNVMeInfo(NVMEDevice& nvme, ConcreteSCSIDevice& scsi, Core::Device& drive);
    // The health set from a 512-byte SMART / health information log.
    static void publishHealthSet(const unsigned char* log, Core::Device& drive);
    // The remaining days (only when both values are above 0) and the two
    // warnings (always).
    static void publishWearEstimate(double utilization, double powerOnHours, Core::Device& drive);
    // "%02x " of every code whose bit is set, ascending, at most 1000
    // characters.
    static std::string supportedPageList(const unsigned char (&bitmap)[32]);
};

} // namespace Operations
