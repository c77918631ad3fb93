// A logical drive below an array of data drives below the built-in
// machine's first array controller, for the configuration and cache
// publishers, and a configuration reply built field by field. Header-only.
#pragma once

#include "../driveInfo/driveInfoFixture.h"
#include "sim/storageRequests.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/modRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ldconfig {

using drivetest::Address;

// A reply, zero where nothing was set.
struct Reply {
    std::vector<uint8_t> bytes;

    explicit Reply(std::size_t length = 1024) : bytes(length, 0) {}
    Reply& u8(std::size_t offset, uint8_t value)
    {
        bytes.at(offset) = value;
        return *this;
    }
    Reply& le(std::size_t offset, uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    Schema::ReplyBytes view() const { return Schema::ReplyBytes(bytes.data(), bytes.size()); }
};

// Expected attribute texts; nullptr for an absent attribute.
using Expected = std::map<std::string, const char*>;

inline void ExpectAttributes(const Core::Device& device, const Expected& expected, const std::string& context = "")
{
    for (const auto& [name, text] : expected) {
        if (text == nullptr) {
            EXPECT_FALSE(device.hasAttribute(name)) << context << ": " << name << " = " << device.getAttributeString(name);
        } else {
            EXPECT_EQ(device.getAttributeString(name), text) << context << ": " << name;
        }
    }
}

class ConfigTree : public simtest::MachineTest {
protected:
    void SetUp() override
    {
        simtest::MachineTest::SetUp();
        Build(0, 0);
    }

    // Logical drive `number` below an array whose data-drive map holds
    // `dataDrives` drives.
    void Build(uint16_t number, uint64_t dataDrives)
    {
        root_ = Core::DevicePtr(new Schema::ModRoot());
        controller_ = Core::DevicePtr(new Schema::ArrayController(Address(kControllerId), 0, 32, 128, "PCI-94"));
        root_->AddDevice(controller_);
        PhysicalDriveMap none{DriveMap(16)};
        PhysicalDriveMap data{DriveMap(16)};
        for (uint64_t i = 0; i < dataDrives; ++i) data.set(i);
        LogicalDriveMap logical;
        logical = DriveMap(4);
        array_ = Core::DevicePtr(
            new Schema::Array(0, logical, data, none, none, none, none, Schema::Array::LogicalDriveList(), 0, 0));
        controller_->AddDevice(array_);
        driveDevice_ = new Schema::LogicalDrive(number, Address("LD", kControllerId));
        drive_ = Core::DevicePtr(driveDevice_);
        array_->AddDevice(drive_);
    }

    void OnController(const char* name, const std::string& value)
    {
        controller_->setAttribute(Core::AttributePair(name, value));
    }
    void OnArray(const char* name, const std::string& value) { array_->setAttribute(Core::AttributePair(name, value)); }
    void OnDrive(const char* name, const std::string& value) { drive_->setAttribute(Core::AttributePair(name, value)); }
    std::string Attr(const char* name) const { return drive_->getAttributeString(name); }
    bool Has(const char* name) const { return drive_->hasAttribute(name); }

    static constexpr const char* kControllerId = "SCSI:0:0:0";
    Core::DevicePtr root_;
    Core::DevicePtr controller_;
    Core::DevicePtr array_;
    Core::DevicePtr drive_;
    Schema::LogicalDrive* driveDevice_ = nullptr;
};

} // namespace ldconfig
