// A logical drive of an array below the built-in machine's first array
// controller, physical drives at chosen indexes below the controller, and a
// reply record built field by field. Header-only.
#pragma once

#include "sim/storageRequests.h"
#include "../driveInfo/driveInfoFixture.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/physicalDrive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace ldtest {

using drivetest::Address;

// A reply record, zero where nothing was set.
struct Record {
    // Zero-filled on construction, so any field a test does not set reads as zero; the length
    // stays fixed after construction.
    std::vector<uint8_t> bytes;

    explicit Record(std::size_t length = 1024) : bytes(length, 0) {}
    Record& u8(std::size_t offset, uint8_t value)
    {
        bytes.at(offset) = value;
        return *this;
    }
    // Writes the low `width` bytes of value, least significant first: le(4, 0x1234, 2) puts 0x34
    // at byte 4 and 0x12 at byte 5. bytes.at throws std::out_of_range if the field runs past the
    // end.
    Record& le(std::size_t offset, uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    // Sets bit n counted from offset, so n may reach past the first byte: bit(10, 9) sets bit 1 of
    // byte 11.
    Record& bit(std::size_t offset, unsigned n)
    {
        bytes.at(offset + n / 8) |= static_cast<uint8_t>(1u << (n % 8));
        return *this;
    }
    Schema::ReplyBytes view() const { return Schema::ReplyBytes(bytes.data(), bytes.size()); }
    // The first `length` bytes only, as a reply cut short.
    Schema::ReplyBytes view(std::size_t length) const { return Schema::ReplyBytes(bytes.data(), length); }
};

// Attribute expectations: a text, or nullptr for an absent attribute.
using Expected = std::map<std::string, const char*>;

// Checks each expectation in the map's key order and keeps going after a failure. When an
// attribute should be absent, the failure message shows the value found, and context prefixes
// every message so a table row can be named.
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

class LogicalDriveTree : public simtest::MachineTest {
protected:
    void SetUp() override
    {
        // The base setup runs first; Build then gives every test a fresh tree whose controller
        // limits are 32 logical and 128 physical drives.
        simtest::MachineTest::SetUp();
        Build(32, 128);
    }

    // A fresh tree whose controller has the limits given; the array's
    // data-drive map holds the first `dataDrives` drives.
    void Build(uint16_t maxLogicalDrives, uint16_t maxPhysicalDrives, uint16_t driveNumber = 0,
               uint64_t dataDrives = 0)
    {
        // Each call replaces the whole tree, so devices and attributes from an earlier Build are
        // not below the new root.
        root_ = Core::DevicePtr(new Schema::ModRoot());
        controller_ = Core::DevicePtr(
            new Schema::ArrayController(Address(kControllerId), 0, maxLogicalDrives, maxPhysicalDrives, "PCI-94"));
        root_->AddDevice(controller_);
        // One empty 16-drive map serves for the four maps other than the data map, which gets bits
        // 0 to dataDrives - 1 set.
        PhysicalDriveMap none{DriveMap(16)};
        PhysicalDriveMap data{DriveMap(16)};
        for (uint64_t i = 0; i < dataDrives; ++i) data.set(i);
        LogicalDriveMap logical;
        logical = DriveMap(4);
        array_ = Core::DevicePtr(
            new Schema::Array(0, logical, data, none, none, none, none, Schema::Array::LogicalDriveList(), 0, 0));
        controller_->AddDevice(array_);
        // The logical drive is addressed under the controller's id. driveDevice_ points at the
        // same object that drive_ holds and keeps its Schema type for calls that need it.
        driveDevice_ = new Schema::LogicalDrive(driveNumber, Address("LD", kControllerId));
        drive_ = Core::DevicePtr(driveDevice_);
        array_->AddDevice(drive_);
        // Drives from the earlier tree are forgotten, so PhysicalStatus only sees drives added
        // under this controller.
        physical_.clear();
    }

    // A physical drive at the index below the controller, with a status.
    Core::DevicePtr AddPhysicalDrive(uint16_t index, const char* status)
    {
        char ownId[32];
        // Own id is CISS: followed by 16 hex digits of the index shifted up one byte with 0x41
        // below it, so index 3 gives CISS:0000000000000341 and each index gets its own id.
        std::snprintf(ownId, sizeof ownId, "CISS:%016llX", (static_cast<unsigned long long>(index) << 8) | 0x41);
        Core::DevicePtr drive(new Schema::PhysicalDrive(Address(ownId, kControllerId), index, 0));
        // A null status leaves the drive without a status attribute.
        if (status != nullptr) drive->setAttribute(Core::AttributePair(ATTR_NAME_STATUS, status));
        controller_->AddDevice(drive);
        // Adding an index twice leaves both drives below the controller, but only the later one is
        // kept here.
        physical_[index] = drive;
        return drive;
    }
    // at throws for an index that was never added in this tree.
    std::string PhysicalStatus(uint16_t index) const
    {
        return physical_.at(index)->getAttributeString(ATTR_NAME_STATUS);
    }

    void OnController(const char* name, const std::string& value)
    {
        controller_->setAttribute(Core::AttributePair(name, value));
    }
    void OnArray(const char* name, const std::string& value) { array_->setAttribute(Core::AttributePair(name, value)); }
    void OnDrive(const char* name, const std::string& value) { drive_->setAttribute(Core::AttributePair(name, value)); }
    std::string Attr(const char* name) const { return drive_->getAttributeString(name); }
    bool Has(const char* name) const { return drive_->hasAttribute(name); }

    // Used as the controller's own address and as the parent part of the logical and physical
    // drive addresses.
    static constexpr const char* kControllerId = "SCSI:0:0:0";
    Core::DevicePtr root_;
    Core::DevicePtr controller_;
    Core::DevicePtr array_;
    Core::DevicePtr drive_;
    Schema::LogicalDrive* driveDevice_ = nullptr;
    std::map<uint16_t, Core::DevicePtr> physical_;
};

} // namespace ldtest
