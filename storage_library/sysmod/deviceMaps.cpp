/*
 * PhysicalDeviceMap and LogicalDeviceMap fill themselves from discovery in their constructors,
 * then serve lookups. The physical map builds two indexes on demand: a flat list of all addresses,
 * and a device-number index of pointers into the group lists. Rediscovering one device clears both
 * indexes so the next lookup rebuilds them with the new address. AddressPolicy forwards each call
 * to one address-field reader, and crc32 wraps zlib.
 */
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/transportAddress.h"

#include <zlib.h>

namespace Core {
namespace SysMod {

PhysicalDeviceMap::PhysicalDeviceMap(const std::string& controller)
{
    GetUnmaskedPhysicalDevices(controller, groups_);
}

Common::list<std::string>& PhysicalDeviceMap::group(unsigned char code)
{
    // operator[] creates an empty group for a code not yet present, so begin and end on an absent
    // code add that group to groups_.
    return groups_[code];
}

PhysicalDeviceMap::iterator PhysicalDeviceMap::begin(unsigned char code)
{
    return group(code).begin();
}

PhysicalDeviceMap::iterator PhysicalDeviceMap::end(unsigned char code)
{
    return group(code).end();
}

std::size_t PhysicalDeviceMap::count(unsigned char code)
{
    const auto found = groups_.find(code);
    return found == groups_.end() ? 0 : found->second.size();
}

PhysicalDeviceMap::iterator PhysicalDeviceMap::allBegin()
{
    // The flat list is built only when it is empty: on the first call after construction, or after
    // findAddressRediscover has cleared it.
    if (all_.empty()) {
        for (auto g = groups_.begin(); g != groups_.end(); ++g) {
            for (auto a = g->second.begin(); a != g->second.end(); ++a) all_.push_back(*a);
        }
    }
    return all_.begin();
}

PhysicalDeviceMap::iterator PhysicalDeviceMap::allEnd()
{
    return all_.end();
}

const std::string& PhysicalDeviceMap::findAddress(unsigned short number)
{
    // Indexed once, in code order: a number in two groups answers the later.
    if (numbers_.empty()) {
        for (auto g = groups_.begin(); g != groups_.end(); ++g) {
            // Each pointer targets a node inside groups_, and that node stays where it is as the
            // lists grow.
            for (auto a = g->second.begin(); a != g->second.end(); ++a) numbers_[GetDeviceIndexFromAddress(*a)] = &*a;
        }
    }
    // A static empty string lets a miss return a reference that outlives the call.
    static const std::string kNone;
    const auto found = numbers_.find(number);
    return found == numbers_.end() ? kNone : *found->second;
}

const std::string& PhysicalDeviceMap::findAddressRediscover(const std::string& controller, unsigned short number,
                                                     unsigned char code)
{
    (void)AddControllerChildAddress(controller, number, group(code));
    // Clearing both indexes forces a rebuild, so the added address becomes visible to findAddress.
    all_.clear();
    numbers_.clear();
    return findAddress(number);
}

DeviceTypeAddressMap::iterator PhysicalDeviceMap::findPair(unsigned short code)
{
    return groups_.find(code);
}

void PhysicalDeviceMap::insert(const Common::pair<unsigned short, Common::list<std::string>>& entry)
{
    groups_.insert(entry);
}

LogicalDeviceMap::LogicalDeviceMap(const std::string& controller) : controller_(controller)
{
    GetLogicalDevices(controller, external_, local_);
}

LogicalDriveAddressMap::iterator LogicalDeviceMap::find(unsigned short number)
{
    auto found = local_.find(number);
    if (found != local_.end()) return found;
    // A number that was not discovered gets a synthesised entry, and the second find returns that
    // entry.
    AddBMICLogicalDriveAddress(controller_, number, local_);
    return local_.find(number);
}

uint8_t AddressPolicy::deviceType(const std::string& address)
{
    return GetDeviceTypeCodeFromAddress(address);
}

uint8_t AddressPolicy::csmiNumberA(const std::string& address)
{
    return GetParentCSMIPortFromAddress(address);
}

std::string AddressPolicy::csmiTextA(const std::string& address)
{
    return GetParentCSMIAddressFromAddress(address);
}

uint8_t AddressPolicy::csmiNumberB(const std::string& address)
{
    return GetCSMIPortFromAddress(address);
}

std::string AddressPolicy::addressTextB(const std::string& address)
{
    return GetDeviceIdFromAddress(address);
}

} // namespace SysMod

uint32_t crc32(uint32_t crc, const void* data, std::size_t length)
{
    if (data == nullptr) return 0;
    // crc32_z takes a size_t length, so a buffer over 4 GiB is checksummed whole rather than cut
    // to a 32-bit length. A null pointer answers 0, not the incoming crc.
    return static_cast<uint32_t>(::crc32_z(crc, static_cast<const Bytef*>(data), length));
}

} // namespace Core
