/*
 * Lists the disks below a storage adapter and builds a transport address for each one.
 * DiscoverAdapterVolumes locates the adapter's device node from its instance id and visits its
 * children through the configuration manager. A child whose id names an IDE channel is looked
 * through to its own children; every other child goes to DiscoverDiskVolume. That function finds
 * the disk's interface path and opens it. It then fills the address from the device number, the
 * device-id property (or INQUIRY page 83h when that property cannot be read) and the device
 * descriptor. The remaining functions parse those replies using only the bytes actually returned.
 */
#include "storage_library/sysmod/adapterVolumes.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/diskProbes.h"
#include "storage_library/sysmod/requestTimeout.h"
#include "storage_library/sysmod/scsiPassThrough.h"
#include "storage_library/sysmod/settledScsiCommand.h"
#include "storage_library/sysmod/storageAdapterWalk.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/transportAddress.h"
#include "storage_library/sysmod/watchedWait.h"

#include "platform/windows.h"

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace Core {
namespace SysMod {

namespace {

using Interface::SysMod::Discovery::WideToUtf8;

// Every property query asks for up to 8192 bytes.
constexpr DWORD PROPERTY_BUFFER = 8192;
constexpr size_t MAXIMUM_ID_CHARACTERS = 512;

// Instance ids as the configuration manager takes them.
std::vector<WCHAR> toWide(const std::string& text)
{
    // One zero element beyond the 512 converted characters keeps a terminating NUL. An empty id,
    // or one that fails to convert (for example, longer than 512 UTF-16 units), gives an empty
    // string.
    std::vector<WCHAR> wide(MAXIMUM_ID_CHARACTERS + 1, 0);
    if (text.empty()) return wide;
    const int written = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), wide.data(),
                                            static_cast<int>(MAXIMUM_ID_CHARACTERS));
    if (written <= 0) wide[0] = 0;
    return wide;
}

// The device id of a node in UTF-8; false when it cannot be read.
bool deviceIdOf(DEVINST node, std::string& id)
{
    ULONG size = 0;
    // The reported size excludes the terminating NUL, so the buffer gets one more element.
    if (CM_Get_Device_ID_Size(&size, node, 0) != CR_SUCCESS) return false;
    std::vector<WCHAR> text(static_cast<size_t>(size) + 1, 0);
    if (CM_Get_Device_IDW(node, text.data(), size + 1, 0) != CR_SUCCESS) return false;
    size_t length = 0;
    while (length < size && text[length] != 0) ++length;
    id = WideToUtf8(text.data(), length);
    return true;
}

template <typename Visit>
void forEachChild(DEVINST parent, Visit visit)
{
    DEVINST child = 0;
    // Visits the first child and then each sibling until CM_Get_Sibling fails. A parent without
    // children is visited for nothing.
    if (CM_Get_Child(&child, parent, 0) != CR_SUCCESS) return;
    do {
        visit(child);
    } while (CM_Get_Sibling(&child, child, 0) == CR_SUCCESS);
}

// The text at the offset, up to its NUL or the end of the reply.
std::string textAt(const unsigned char* reply, size_t length, uint32_t offset)
{
    // An offset of 0 marks an absent string in a storage descriptor. That offset, and any offset
    // at or past the reply's end, give empty text.
    if (offset == 0 || offset >= length) return {};
    const char* start = reinterpret_cast<const char*>(reply + offset);
    const void* nul = std::memchr(start, 0, length - offset);
    return std::string(start, nul == nullptr ? length - offset : static_cast<const char*>(nul) - start);
}

bool queryProperty(DeviceNode& node, STORAGE_PROPERTY_ID property, std::vector<unsigned char>& reply, DWORD& returned,
                   uint32_t& error)
{
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = property;
    query.QueryType = PropertyStandardQuery;
    // The reply is refilled with zeros on every call, so a vector reused from an earlier query
    // keeps none of its old bytes. Returned and error are reset for the same reason.
    reply.assign(PROPERTY_BUFFER, 0);
    returned = 0;
    error = 0;
    return SendTargetIoControl(node.target(), node.handle(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query),
                               reply.data(), PROPERTY_BUFFER, &returned, &error, IO_CONTROL_ATTEMPTS);
}

// The world-wide id of the disk's identification page (INQUIRY, VPD page
// 83h), settled (SendSettledScsiCommand). A disk that does not keep the page
// has none; one whose INQUIRY failed otherwise is not read in the pass.
std::string worldWideIdFromPage83(DeviceNode& node, const std::string& diskAddress)
{
    // An INQUIRY with the EVPD bit set for page 83h. The allocation length 0x0400 = 1024 matches
    // the page buffer.
    static const unsigned char cdb[6] = {0x12, 0x01, 0x83, 0x04, 0x00, 0x00};
    std::vector<unsigned char> page(1024, 0);
    uint32_t length = 0;
    const SettledEnd end = SendSettledScsiCommand([&](uint8_t& scsiStatus, SenseCode& sense) {
        unsigned char senseData[32] = {};
        uint32_t senseLength = sizeof(senseData);
        uint32_t error = 0;
        // The length is in/out, so it is reset before each attempt; a retry therefore asks for the
        // full buffer again.
        length = static_cast<uint32_t>(page.size());
        // False as well when the disk answered other than GOOD: then the
        // request itself went through.
        if (!SendSCSIPassThrough(&error, node, 5, "", "", "STORAGE_VOLUME", 0, cdb, sizeof(cdb), page.data(), length,
                                 1, senseData, senseLength, &scsiStatus, nullptr) &&
            (error != 0 || scsiStatus == 0)) {
            // A failure with a driver error, or one where the disk still reported GOOD, ends the
            // attempt as failed. Otherwise the sense is handed to SendSettledScsiCommand to judge.
            return false;
        }
        // Sense parsing is bounded to the 32-byte local buffer, whatever length the call reports.
        sense = SenseCodeOf(senseData, senseLength < sizeof(senseData) ? senseLength : sizeof(senseData));
        return true;
    });
    // Only a Failed end is noted. Any end other than Good gives an empty id.
    if (end == SettledEnd::Failed) NoteDiscoveryGaveUp(diskAddress, "its identification page could not be read");
    if (end != SettledEnd::Good) return {};
    return WorldWideIdFromPage83(page.data(), length < page.size() ? length : page.size());
}

} // namespace

// SAS is reported as SCSI and SATA as ATA. Every other value, including unknown ones, is OTHER.
std::string DiskBusTypeText(unsigned int busType)
{
    switch (busType) {
    case BusTypeScsi:
    case BusTypeSas: return "SCSI";
    case BusTypeAta:
    case BusTypeSata: return "ATA";
    case BusTypeRAID: return "RAID";
    case BusTypeNvme: return "NVME";
    default: return "OTHER";
    }
}

std::string WorldWideIdFromDeviceIds(const unsigned char* reply, size_t length)
{
    // Each STORAGE_IDENTIFIER has a 16-byte header: type at 4, size at 8, next offset at 10,
    // association at 12, and the identifier bytes from 16.
    constexpr size_t HEADER = 16;
    if (reply == nullptr || length < 12) return {};
    // The identifier count is the u32 at byte 8; the first identifier starts at byte 12.
    const uint32_t count = getField<uint32_t>(reply, 8);
    // Identifier i starts at offsets[i]; each lies whole inside the reply.
    std::vector<size_t> offsets;
    size_t at = 12;
    // The walk stops at the first identifier that would run past the reply, or after one whose
    // next offset is 0. So offsets holds only identifiers that lie wholly inside the reply.
    for (uint32_t i = 0; i < count; ++i) {
        if (at + HEADER > length) break;
        const uint16_t size = getField<uint16_t>(reply, at + 8);
        if (at + HEADER + size > length) break;
        offsets.push_back(at);
        const uint16_t next = getField<uint16_t>(reply, at + 10);
        if (next == 0) break;
        at += next;
    }
    std::string id;
    for (const size_t identifier : offsets) {
        const uint32_t type = getField<uint32_t>(reply, identifier + 4);
        const uint16_t size = getField<uint16_t>(reply, identifier + 8);
        // Among FCPH names of 8 or 16 bytes, the last one seen wins unless one with port
        // association is met, which ends the search. Example: a target name followed by a port
        // name gives the port name.
        if (type == StorageIdTypeFCPHName && (size == 8 || size == 16)) {
            id = Common::bytesToHex(reply + identifier + HEADER, size);
            if (getField<uint32_t>(reply, identifier + 12) == StorageIdAssocPort) break;
        }
    }
    if (!id.empty()) return id;
    // Fallback: the first identifier, in list order, that is a SCSI name string or an EUI-64.
    for (const size_t identifier : offsets) {
        const uint32_t type = getField<uint32_t>(reply, identifier + 4);
        const uint16_t size = getField<uint16_t>(reply, identifier + 8);
        if (type == StorageIdTypeScsiNameString) {
            return Common::stringFromCharArray(reinterpret_cast<const char*>(reply + identifier + HEADER), size);
        }
        if (type == StorageIdTypeEUI64) return Common::bytesToHex(reply + identifier + HEADER, size);
    }
    return {};
}

std::string WorldWideIdFromPage83(const unsigned char* page, size_t length)
{
    if (page == nullptr || length < 4) return {};
    // The big-endian page length at bytes 2-3 counts the bytes after the 4-byte header. Example:
    // 0x0010 requires at least 20 bytes.
    const size_t pageLength = static_cast<size_t>(page[2]) << 8 | page[3];
    // The whole page must have arrived.
    if (pageLength > length - 4) return {};
    const size_t end = 4 + pageLength;
    for (size_t at = 4; at + 4 <= end;) {
        // Each designator has a 4-byte header with its length at byte 3. A designator running past
        // the page ends the search.
        const size_t designatorLength = page[at + 3];
        if (at + 4 + designatorLength > end) break;
        // Byte 1 equal to 0x03 means designator type 3 (NAA), association 0 (the logical unit) and
        // PIV clear.
        if (page[at + 1] == 0x03) return Common::bytesToHex(page + at + 4, designatorLength);
        at += 4 + designatorLength;
    }
    return {};
}

bool DiskIdentityFromDescriptor(const unsigned char* reply, size_t length, std::string& productIdentity,
                                std::string& serial)
{
    if (reply == nullptr || length < 32) return false;
    // In a STORAGE_DEVICE_DESCRIPTOR the vendor offset is at 12, the product offset at 16 and the
    // serial offset at 24.
    const uint32_t vendorOffset = getField<uint32_t>(reply, 12);
    const uint32_t productOffset = getField<uint32_t>(reply, 16);
    const uint32_t serialOffset = getField<uint32_t>(reply, 24);
    // Only the product and serial offsets are checked here. A vendor offset of 0, or one out of
    // range, gives an empty vendor.
    if (productOffset < 1 || productOffset >= length || serialOffset < 1 || serialOffset >= length) return false;
    std::string vendor = Common::trim(textAt(reply, length, vendorOffset));
    // Example: vendor "ATA" is padded to "ATA     ", and with product "Disk X" gives "ATA     Disk
    // X". An empty vendor becomes eight spaces, which the outer trim removes.
    if (vendor.size() < 8) vendor.append(8 - vendor.size(), ' ');
    productIdentity = Common::trim(vendor + Common::trim(textAt(reply, length, productOffset)));
    serial = Common::trim(textAt(reply, length, serialOffset));
    return true;
}

bool IsMatchingIdeChannel(const std::string& channelText, const std::string& channelInstanceId)
{
    const std::string_view channel(channelText);
    const std::string_view instance(channelInstanceId);
    // Skips the 8 characters of "Channel ", so shorter text gives an empty number. Example:
    // "Channel 1" matches an id ending in "&1". An id without '&' is compared whole.
    const std::string_view number = channel.size() > 8 ? channel.substr(8) : std::string_view();
    const size_t amp = instance.rfind('&');
    const std::string_view tail = amp == std::string_view::npos ? instance : instance.substr(amp + 1);
    return number == tail;
}

bool FindDiskInterfacePath(const std::string& instanceId, std::string& path)
{
    // Only the disk's own interfaces are listed: listing every disk of the
    // machine for each disk made a walk grow with the square of the disks.
    const std::string wanted = Common::toUpper(instanceId);
    // The instance id is passed as the device filter, so only this disk's interfaces are listed.
    std::vector<WCHAR> device = toWide(instanceId);
    for (const auto& present : Interface::SysMod::Discovery::PresentInterfaces(GUID_DEVINTERFACE_DISK, device.data())) {
        // size() - 1 drops each returned wide string's terminating NUL. Both sides are upper-cased
        // before comparing.
        if (Common::toUpper(WideToUtf8(present.instanceId.data(), present.instanceId.size() - 1)) == wanted) {
            path = WideToUtf8(present.path.data(), present.path.size() - 1);
            return true;
        }
    }
    return false;
}

bool DiscoverDiskVolume(const std::string& instanceId, Common::list<std::string>& out)
{
    std::string interfacePath;
    // A disk without an interface path is the only case left out entirely, with false returned.
    if (!FindDiskInterfacePath(instanceId, interfacePath)) return false;
    TransportAddress address{};
    address[TA_INSTANCE_ID] = instanceId;
    address[TA_NODE_PATH] = std::move(interfacePath);
    address[TA_IN_USE] = "UNKNOWN";
    address[TA_PROTOCOL] = "5";
    DeviceNode node(address, false);

    // A disk that could not be read (its node would not open, or a request
    // failed however it failed) is still listed, marked as not answering,
    // for the inventory to name it; it is not read in the pass either.
    const auto unanswered = [&](const char* reason) {
        // The listed address carries only identity, path, use, protocol and the not-answering
        // status. Returning true means such a disk still counts in the adapter's total.
        NoteDiscoveryGaveUp(FormatTransportAddress(address), reason);
        TransportAddress listed{};
        listed[TA_INSTANCE_ID] = address[TA_INSTANCE_ID];
        listed[TA_NODE_PATH] = address[TA_NODE_PATH];
        listed[TA_IN_USE] = address[TA_IN_USE];
        listed[TA_PROTOCOL] = address[TA_PROTOCOL];
        listed[TA_STATUS] = kNotAnswering;
        out.push_back(FormatTransportAddress(listed));
        return true;
    };
    if (!node.IsOpen()) return unanswered("its node could not be opened");
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    uint32_t error = 0;
    if (!SendTargetIoControl(TargetIdentity(address), node.handle(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                             &number, sizeof(number), &returned, &error, IO_CONTROL_ATTEMPTS)) {
        return unanswered("its device number could not be read");
    }
    // The device number gives both the index and the path. Example: number 3 gives
    // "\\.\PhysicalDrive3".
    address[TA_DEVICE_INDEX] = Common::toString(static_cast<unsigned long>(number.DeviceNumber));
    address[TA_PHYSICAL_DRIVE_PATH] = "\\\\.\\PhysicalDrive" + address[TA_DEVICE_INDEX];

    std::vector<unsigned char> reply;
    // The device-id property is preferred. Page 83h is read only when that query fails, not when
    // it succeeds yet yields no id.
    if (queryProperty(node, StorageDeviceIdProperty, reply, returned, error)) {
        address[TA_WORLD_WIDE_ID] = WorldWideIdFromDeviceIds(reply.data(), returned < reply.size() ? returned : reply.size());
    } else {
        address[TA_WORLD_WIDE_ID] = worldWideIdFromPage83(node, FormatTransportAddress(address));
    }

    // Reuses the reply vector; queryProperty clears it first.
    if (!queryProperty(node, StorageDeviceProperty, reply, returned, error)) {
        return unanswered("its description could not be read");
    }
    const size_t length = returned < reply.size() ? returned : reply.size();
    // BusType is the u32 at byte 28, so it needs at least 32 bytes; a shorter reply leaves the bus
    // type unset.
    if (length >= 32) address[TA_BUS_TYPE] = DiskBusTypeText(getField<uint32_t>(reply.data(), 28));
    std::string identity;
    std::string serial;
    // When the descriptor's offsets are rejected, identity and serial stay unset, but the address
    // is still listed.
    if (DiskIdentityFromDescriptor(reply.data(), length, identity, serial)) {
        address[TA_PRODUCT_IDENTITY] = std::move(identity);
        address[TA_SERIAL_NUMBER] = std::move(serial);
    }
    out.push_back(FormatTransportAddress(address));
    return true;
}

unsigned int DiscoverAdapterVolumes(const std::string& adapterAddress, Common::list<std::string>& out)
{
    // The walk waits on the configuration manager and the disks' drivers:
    // one wait of the class driver's time-out, the opens and I/O controls
    // inside it each told on their own.
    const WatchedWait walk(CLASS_REQUEST_TIMEOUT_SECONDS);
    // The list and the mount-point memo are cleared before the walk, so each call starts from
    // nothing.
    out.clear();
    ForgetMountPoints();
    // The thread's parse of the address (no copy of its fields).
    const std::shared_ptr<const TransportAddress> parsed = ParsedTransportAddress(adapterAddress);
    const TransportAddress& adapter = *parsed;
    std::vector<WCHAR> instance = toWide(adapter[TA_INSTANCE_ID]);
    DEVINST node = 0;
    // If the adapter's node cannot be located, the function returns 0 with the list empty.
    if (CM_Locate_DevNodeW(&node, instance.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return 0;
    unsigned int count = 0;
    forEachChild(node, [&](DEVINST child) {
        std::string id;
        if (!deviceIdOf(child, id)) return;
        // Children whose id lacks "IDECHANNEL" are taken as disks directly. The count rises only
        // when DiscoverDiskVolume appended an address.
        if (id.find("IDECHANNEL") == std::string::npos) {
            if (DiscoverDiskVolume(id, out)) ++count;
            return;
        }
        forEachChild(child, [&](DEVINST grandchild) {
            std::string diskId;
            if (!deviceIdOf(grandchild, diskId)) return;
            // A channel's disks are taken only when the adapter's TA_IDE_CHANNEL matches that
            // channel's instance id. Disks on the adapter's other channels are therefore skipped.
            if (IsMatchingIdeChannel(adapter[TA_IDE_CHANNEL], id) && DiscoverDiskVolume(diskId, out)) ++count;
        });
    });
    return count;
}

} // namespace SysMod
} // namespace Core
