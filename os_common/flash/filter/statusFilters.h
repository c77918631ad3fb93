// Candidate filters on the state of a device: its own health and its
// relatives', its host's health, SEP zoning, and the SCSI command set of SAS
// drives.
#pragma once

#include "os_common/flash/filter/filterInterface.h"

namespace VelaComponent {

// Refuses a device that is not OK itself or whose ancestors are not (with the
// status cause, so that everything below it is refused too), or whose
// associates or the devices attached to them are not OK.
class StatusFilter : public FilterInterface {
public:
    std::string GetDescription() const override;
    using FilterInterface::IsRejected;
    bool IsRejected(const hal::DeviceBase* device, bool& statusCause) override;
};

// Refuses a device without host, or when the device or its host fails the
// host status test.
class HostStatusFilter : public FilterInterface {
public:
    std::string GetDescription() const override;
    using FilterInterface::IsRejected;
    bool IsRejected(const hal::DeviceBase* device, bool& statusCause) override;
};

// Refuses a SEP that zoning forbids to flash.
class SEPZoningFilter : public FilterInterface {
public:
    std::string GetDescription() const override;
    using FilterInterface::IsRejected;
    bool IsRejected(const hal::DeviceBase* device, bool& statusCause) override;
};

// Refuses a device without hardware interface, and a SAS drive whose SPC
// version is not SPC-2, SPC-3 or SPC-4 (INQUIRY version codes 4, 5, 6). A
// device other than a controller or a storage volume (a drive of any kind, a
// tape drive, an enclosure processor) that did not answer in the inventory
// pass is refused as not answering, before its version is asked for.
class SpecFilter : public FilterInterface {
public:
    std::string GetDescription() const override;
    using FilterInterface::IsRejected;
    bool IsRejected(const hal::DeviceBase* device, bool& statusCause) override;

    // The refused drives that are not answering, and the reason given for
    // them in place of the description.
    const hal::DeviceSet& GetNotAnsweringDevices() const { return notAnswering_; }
    static std::string NotAnsweringDescription();

private:
    hal::DeviceSet notAnswering_;
};

} // namespace VelaComponent
