// A drive behind an array controller on the built-in machine's first
// controller, and an identify-physical-drive reply built field by field.
#pragma once

#include "sim/storageRequests.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace drivetest {

// Builds the transport address text for a device on the fixed node path with "2" in the protocol
// field. The controller passes no parent id, and the drive passes the controller's own id so that
// its address names its parent.
inline std::string Address(const std::string& ownId, const std::string& parentId = "")
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
    fields[Core::SysMod::TA_PROTOCOL] = "2";
    fields[Core::SysMod::TA_OWN_ID] = ownId;
    fields[Core::SysMod::TA_PARENT_ID] = parentId;
    return Core::SysMod::FormatTransportAddress(fields);
}

// A 3072-byte identify reply, zero where nothing was set.
struct Identify {
    // Every offset the helpers below write must stay under 3072. Bytes that are never set stay
    // zero, so a test only sets the fields it checks.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(3072, 0);

    Identify& u8(std::size_t offset, uint8_t value)
    {
        bytes[offset] = value;
        return *this;
    }
    // Writes the low width bytes of value in little-endian order. For example, le(2, 0x1234, 2)
    // sets byte 2 to 0x34 and byte 3 to 0x12, and any bits above width bytes are dropped.
    Identify& le(std::size_t offset, uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    // Copies the characters without a terminator, so a shorter text leaves the bytes after it as
    // they were.
    Identify& text(std::size_t offset, const std::string& value)
    {
        std::memcpy(bytes.data() + offset, value.data(), value.size());
        return *this;
    }
    Schema::ReplyBytes view() const { return Schema::ReplyBytes(bytes.data(), bytes.size()); }
    // Copies all 3072 bytes into the reply's buffer, which must hold at least that many.
    Schema::IdentifyPhysicalDriveReply reply() const
    {
        Schema::IdentifyPhysicalDriveReply copy;
        std::memcpy(copy.bytes(), bytes.data(), bytes.size());
        return copy;
    }
};

class DriveTree : public simtest::MachineTest {
protected:
    // The base setup runs first so the machine exists before the tree is built. Each test then
    // starts with drive 0 of kind 0.
    void SetUp() override
    {
        simtest::MachineTest::SetUp();
        Build(0, 0);
    }

    // The drive at the index of the built-in controller, of the kind.
    void Build(uint16_t driveIndex, int32_t kind)
    {
        // Each call replaces the root, the controller and the drive, so a test can call it again
        // to start from objects with no attributes left from earlier steps.
        root_ = Core::DevicePtr(new Schema::ModRoot());
        const std::string controllerId = "SCSI:0:0:0";
        controller_ = Core::DevicePtr(new Schema::ArrayController(Address(controllerId), 0, 0, 0, "PCI-94"));
        root_->AddDevice(controller_);
        char ownId[32];
        // The own id is the index shifted up one byte with 0x41 in the low byte, printed as 16
        // upper-case hex digits. Index 0 gives CISS:0000000000000041 and index 2 gives
        // CISS:0000000000000241.
        std::snprintf(ownId, sizeof ownId, "CISS:%016llX", (static_cast<unsigned long long>(driveIndex) << 8) | 0x41);
        driveDevice_ = new Schema::PhysicalDrive(Address(ownId, controllerId), driveIndex, kind);
        drive_ = Core::DevicePtr(driveDevice_);
        controller_->AddDevice(drive_);
    }

    void OnController(const std::string& name, const std::string& value)
    {
        controller_->setAttribute(Core::AttributePair(name, value));
    }
    std::string Attr(const std::string& name) const { return drive_->getAttributeString(name); }
    bool Has(const std::string& name) const { return drive_->hasAttribute(name); }

    Core::DevicePtr root_;
    Core::DevicePtr controller_;
    Core::DevicePtr drive_;
    // Points at the same object that drive_ holds, for publishers that take a PhysicalDrive rather
    // than a device.
    Schema::PhysicalDrive* driveDevice_ = nullptr;
};

} // namespace drivetest
