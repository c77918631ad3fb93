// The devices behind one controller as the discoveries below it use them:
// physical devices grouped by device-type code, logical devices as external
// addresses and a map by logical-drive number; uniform access to the address
// fields they need. Value objects of one discovery visit. The maps are built
// from the controller's transport address text.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/sysmod/deviceDiscovery.h"

#include <cstdint>
#include <string>

namespace Core {
namespace SysMod {

class PhysicalDeviceMap {
public:
    typedef Common::list<std::string>::iterator iterator;

    explicit PhysicalDeviceMap(const std::string& controller);
    // The number index points into the groups: a copy would point into the
    // original's.
    PhysicalDeviceMap(const PhysicalDeviceMap&) = delete;
    PhysicalDeviceMap& operator=(const PhysicalDeviceMap&) = delete;

    // Creates an empty group for an absent code.
    iterator begin(unsigned char code);
    iterator end(unsigned char code);
    // 0 for an absent code; creates no group.
    std::size_t count(unsigned char code);
    iterator allBegin();
    iterator allEnd();
    // The address of a device number (field 19), or the empty text. The
    // text stays valid while the map lives.
    const std::string& findAddress(unsigned short number);
    // Asks the controller side for the address of that one device, adds it to
    // its group, then answers as findAddress.
    const std::string& findAddressRediscover(const std::string& controller, unsigned short number, unsigned char code);
    DeviceTypeAddressMap::iterator findPair(unsigned short code);
    void insert(const Common::pair<unsigned short, Common::list<std::string>>& group);

private:
    Common::list<std::string>& group(unsigned char code);

    DeviceTypeAddressMap groups_;
    Common::list<std::string> all_;
    // Device number -> its address in groups_ (list entries stay put).
    Common::map<unsigned short, const std::string*> numbers_;
};

class LogicalDeviceMap {
public:
    explicit LogicalDeviceMap(const std::string& controller);

    // The number's entry; an absent number first gets a synthesised address.
    LogicalDriveAddressMap::iterator find(unsigned short number);
    const Common::list<std::string>& external() const { return external_; }

private:
    Common::list<std::string> external_;
    LogicalDriveAddressMap local_;
    std::string controller_;
};

struct AddressPolicy {
    static uint8_t deviceType(const std::string& address);
    static uint8_t csmiNumberA(const std::string& address);
    static std::string csmiTextA(const std::string& address);
    static uint8_t csmiNumberB(const std::string& address);
    static std::string addressTextB(const std::string& address);
};

} // namespace SysMod

// zlib's crc32 (ISO-HDLC), continued from crc; a null data pointer gives 0.
uint32_t crc32(uint32_t crc, const void* data, std::size_t length);

} // namespace Core
