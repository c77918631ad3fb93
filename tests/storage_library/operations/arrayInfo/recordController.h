// A library tree for the array and progress reads built by hand: a root, a
// controller whose BMIC transport answers identify physical drive (15h),
// sense logical drive status (12h) and configuration (50h) from records a
// test crafts (a shorter record is a short reply), arrays, logical and
// physical drives. A drive or logical drive without a record fails its
// command. Header-only.
#pragma once

#include "storage_library/commands/bmicCommand.h"
#include "storage_library/commands/bmicDevice.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/core/testTree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace array_info_test {

// A zero-filled reply record with little-endian fields set by offset.
struct Record {
    explicit Record(std::size_t length) : bytes(length, 0) {}
    Record& u8(std::size_t at, uint8_t value)
    {
        bytes.at(at) = value;
        return *this;
    }
    Record& le(std::size_t at, uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// Identify physical drive: block size at 2, blocks at 4 (64-bit at 122), RIS
// blocks at 8, failure reason at 102, online bit 0 of 103, erasing bit 4 of
// 1222, physical-block exponent at 1795.
inline Record Identify(uint64_t blocks, uint16_t blockSize = 512, uint32_t ris = 0, bool online = true)
{
    Record r(3072);
    r.le(2, blockSize, 2).le(8, ris, 4).u8(103, online ? 1 : 0).u8(120, 2); // SAS
    if (blocks > 0xFFFFFFFFu) {
        r.le(4, 0xFFFFFFFFu, 4).le(122, blocks, 8);
    } else {
        r.le(4, blocks, 4);
    }
    return r;
}

// Sense logical drive status: status code at 0, flags at 1027, blocks left
// at 421 (64-bit at 988).
inline Record Status(uint8_t code)
{
    Record r(3584);
    r.u8(0, code).le(1020, 3584, 4);
    return r;
}

// Sense logical drive configuration: fault tolerance at 12, flags at 26,
// first block at 66, blocks per drive at 78, strip exponent at 88.
inline Record Config(uint64_t start, uint64_t blocks, uint8_t stripExponent = 0, uint16_t faultTolerance = 0,
                     uint8_t flags = 0)
{
    Record r(1024);
    r.le(12, faultTolerance, 2).u8(26, flags).le(66, start, 4).le(78, blocks, 4).u8(88, stripExponent);
    r.le(256, 1024, 4);
    return r;
}

class RecordController : public TestTree::TestController, public BMICDevice {
public:
    RecordController() : TestTree::TestController(0) {}

    std::map<uint16_t, std::vector<uint8_t>> identify;
    std::map<uint16_t, std::vector<uint8_t>> status;
    std::map<uint16_t, std::vector<uint8_t>> config;
    // (opcode, drive index or logical-drive number) of every send.
    std::vector<std::pair<uint8_t, uint16_t>> sent;
    uint16_t maxPhysicalDrives = 128;

    uint16_t getMaxLogicalDrives() override { return 32; }
    uint16_t getMaxPhysicalDrives() override { return maxPhysicalDrives; }
    uint32_t getTransferLength(uint8_t opcode) override { return lengths_[opcode]; }
    void setTransferLength(uint8_t opcode, uint32_t length) override { lengths_[opcode] = length; }

    bool send(BmicCommand& command) override
    {
        auto& request = command.getRequest();
        const bool physical = request.opcode == 0x15;
        const uint16_t index = physical ? static_cast<uint16_t>((request.target >> 24) | (request.secondParameter << 8))
                                        : static_cast<uint16_t>(request.unit | (request.secondParameter << 8));
        sent.emplace_back(request.opcode, index);
        const auto& table = physical ? identify : request.opcode == 0x12 ? status : config;
        const auto found = table.find(index);
        if (found == table.end()) {
            request.lowLevelStatus = 5;
            return false;
        }
        const std::size_t count = std::min<std::size_t>(found->second.size(), request.transferLength);
        if (count != 0) std::memcpy(request.dataBuffer, found->second.data(), count);
        request.transferLength = static_cast<uint32_t>(count); // what a driver reports back
        return true;
    }

private:
    std::map<uint8_t, uint32_t> lengths_;
};

// root -> controller -> arrays (logical drives below them) and the
// controller's physical drives.
struct ArrayTree {
    ArrayTree()
    {
        root->AddDevice(controllerPtr);
    }

    RecordController& controller() { return static_cast<RecordController&>(*controllerPtr); }

    // An array with the data drives, logical drives (numbers), spares and
    // failed drives given by index.
    Core::DevicePtr AddArray(uint16_t number, const std::vector<uint16_t>& data, const std::vector<uint16_t>& logical,
                             const std::vector<uint16_t>& spares = {}, const std::vector<uint16_t>& failed = {})
    {
        PhysicalDriveMap dataMap, spareMap, failedMap, none;
        LogicalDriveMap logicalMap;
        for (uint16_t i : data) dataMap.set(i);
        for (uint16_t i : spares) spareMap.set(i);
        for (uint16_t i : failed) failedMap.set(i);
        for (uint16_t i : logical) logicalMap.set(i);
        Core::DevicePtr array(new Schema::Array(number, logicalMap, dataMap, none, spareMap, none, failedMap,
                                                Schema::Array::LogicalDriveList(), 0, 0));
        controllerPtr->AddDevice(array);
        for (uint16_t n : logical) array->AddDevice(Core::DevicePtr(new Schema::LogicalDrive(n, "")));
        return array;
    }

    // A physical drive of the kind (0 data, 1 spare) below the controller.
    Core::DevicePtr AddDrive(uint16_t index, int32_t kind = 0)
    {
        Core::DevicePtr drive(new Schema::PhysicalDrive("", index, kind));
        controllerPtr->AddDevice(drive);
        return drive;
    }

    Core::DevicePtr root{new TestTree::TestRoot()};
    Core::DevicePtr controllerPtr{new RecordController()};
};

inline Schema::Array& AsArray(const Core::DevicePtr& device)
{
    return dynamic_cast<Schema::Array&>(*device);
}

inline void Set(const Core::DevicePtr& device, const char* name, const std::string& value)
{
    device->setAttribute(Core::AttributePair(name, value));
}

} // namespace array_info_test
