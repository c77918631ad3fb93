/*
 * Answers configuration manager calls from the simulated machine's Plug and Play tree. Each call
 * takes a device list from sim::pnp::Devices() and looks up nodes by devInst, instance id or
 * interface path. Names and ids are kept as UTF-8 and handed out as UTF-16. Variable-size results
 * come from two passes through the same callback-driven walker, one counting and one writing, so
 * the size reported matches the bytes written.
 */
#include "platform/win_cfgmgr.h"
#include "platform/win_codepage.h"
#include "platform/win_wide.h"
#include "sim/pnp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <optional>
#include <string>
#include <vector>

// {a45c254e-df1c-4efd-8020-67d146a850e0}: the device's general properties.
#define VELA_DEVICE_PROPERTY(name, pid)                                                                               \
    const DEVPROPKEY name = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, pid};
VELA_DEVICE_PROPERTY(DEVPKEY_Device_DeviceDesc, 2)
VELA_DEVICE_PROPERTY(DEVPKEY_Device_HardwareIds, 3)
VELA_DEVICE_PROPERTY(DEVPKEY_Device_Service, 6)
VELA_DEVICE_PROPERTY(DEVPKEY_Device_LocationInfo, 15)
VELA_DEVICE_PROPERTY(DEVPKEY_Device_UINumber, 18)
#undef VELA_DEVICE_PROPERTY
const DEVPROPKEY DEVPKEY_Device_InstanceId = {
    {0x78c34fc8, 0x104a, 0x4aca, {0x9e, 0xa4, 0x52, 0x4d, 0x52, 0x99, 0x6e, 0x57}}, 256};
const DEVPROPKEY DEVPKEY_Device_DriverVersion = {
    {0xa8b865dd, 0x2e3d, 0x4094, {0xad, 0x97, 0xe5, 0x93, 0xa7, 0x0c, 0x75, 0xd6}}, 3};

const GUID GUID_DEVINTERFACE_STORAGEPORT = {0x2accfe60, 0xc130, 0x11d2, {0xb0, 0x82, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
const GUID GUID_DEVINTERFACE_DISK = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};

namespace {

// The GUID as "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", written into text.
void GuidText(const GUID& guid, char (&text)[40])
{
    // Lowercase hex, 38 characters plus the terminator, so the 40-byte buffer has room.
    std::snprintf(text, sizeof(text), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

bool SameKey(const DEVPROPKEY& a, const DEVPROPKEY& b)
{
    return a.pid == b.pid && std::memcmp(&a.fmtid, &b.fmtid, sizeof(GUID)) == 0;
}

// Hands the interface paths of a class (UTF-8) to visit, in description
// order.
template <typename Visit>
void ForEachInterfacePath(const GUID& interfaceClass, const WCHAR* deviceId, ULONG flags, Visit&& visit)
{
    char guid[40];
    GuidText(interfaceClass, guid);
    const auto add = [&](const sim::pnp::Device& device) {
        // Without CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES, interfaces of devices that are not
        // present are skipped.
        if ((flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) == 0 && !device.present) return;
        for (const sim::pnp::Interface& entry : device.interfaces) {
            // The stored GUID text is compared without case, after a length check against the
            // 38-character form.
            if (entry.guid.size() == std::strlen(guid) && strcasecmp(entry.guid.c_str(), guid) == 0) visit(entry.path);
        }
    };
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    if (deviceId != nullptr && deviceId[0] != 0) {
        // One device: found by its id rather than by walking the machine.
        if (const sim::pnp::Device* device = devices.ByInstanceId(platform::text::ToUtf8(deviceId))) add(*device);
        return;
    }
    for (const sim::pnp::Device& device : devices) add(device);
}

// The number of UTF-16 units of a UTF-8 text.
size_t Utf16Length(const std::string& utf8)
{
    // Adds one count per char16_t the decoder hands back, which matches how PutText and the list
    // writers emit units.
    size_t units = 0;
    platform::DecodeUtf8(utf8, [&units](char16_t) { ++units; });
    return units;
}

// Hands the UTF-16 form of a text, with its terminating zero, to put one
// byte at a time.
template <typename Put>
void PutText(const std::string& utf8, Put& put)
{
    platform::DecodeUtf8(utf8, [&put](char16_t c) {
        // Low byte first, giving UTF-16LE; the two zero bytes after the loop form the terminating
        // unit.
        put(static_cast<BYTE>(c & 0xFF));
        put(static_cast<BYTE>(c >> 8));
    });
    put(BYTE{0});
    put(BYTE{0});
}

// Hands a property's bytes to put one at a time and sets its type; false
// when the device has no such property.
template <typename Put>
bool PutProperty(const sim::pnp::Device& device, const DEVPROPKEY& key, DEVPROPTYPE& type, Put&& put)
{
    const auto text = [&](const std::string& value) {
        type = DEVPROP_TYPE_STRING;
        PutText(value, put);
        return true;
    };
    // The instance id is always reported, even when empty. The other texts count as missing when
    // empty, which CopyProperty turns into CR_NO_SUCH_VALUE.
    if (SameKey(key, DEVPKEY_Device_InstanceId)) return text(device.instanceId);
    if (SameKey(key, DEVPKEY_Device_DeviceDesc)) {
        return !device.description.empty() && text(device.description);
    }
    if (SameKey(key, DEVPKEY_Device_Service)) {
        return !device.service.empty() && text(device.service);
    }
    if (SameKey(key, DEVPKEY_Device_LocationInfo)) {
        return !device.location.empty() && text(device.location);
    }
    if (SameKey(key, DEVPKEY_Device_DriverVersion)) {
        return device.driver && !device.driver->version.empty() && text(device.driver->version);
    }
    if (SameKey(key, DEVPKEY_Device_HardwareIds)) {
        if (device.hardwareIds.empty()) return false;
        // A multi-string: each id with its own terminator, then one more empty unit. Example: ids
        // A and B take 4 + 4 + 2 = 10 bytes.
        type = DEVPROP_TYPE_STRING_LIST;
        for (const std::string& id : device.hardwareIds) PutText(id, put);
        put(BYTE{0});
        put(BYTE{0});
        return true;
    }
    if (SameKey(key, DEVPKEY_Device_UINumber)) {
        if (!device.uiNumber) return false;
        type = DEVPROP_TYPE_UINT32;
        BYTE bytes[4];
        // The four bytes of the stored value are copied in host byte order.
        std::memcpy(bytes, &*device.uiNumber, 4);
        for (const BYTE byte : bytes) put(byte);
        return true;
    }
    return false;
}

// The property's bytes are counted first, then written straight into the
// caller's buffer when it has room.
CONFIGRET CopyProperty(const sim::pnp::Device* device, const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer,
                       PULONG size)
{
    if (key == nullptr || type == nullptr || size == nullptr) return CR_INVALID_POINTER;
    if (device == nullptr) return CR_NO_SUCH_DEVNODE;
    DEVPROPTYPE valueType = 0;
    ULONG needed = 0;
    // The counting pass decides whether the property exists and how large it is. The write pass
    // repeats the same PutProperty, so the bytes match what was counted.
    if (!PutProperty(*device, *key, valueType, [&needed](BYTE) { ++needed; })) return CR_NO_SUCH_VALUE;
    *type = valueType;
    // The type is set even on CR_BUFFER_SMALL. A null buffer is answered like one that is too
    // small, whatever *size says. Either way *size becomes the needed byte count.
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return CR_BUFFER_SMALL;
    }
    PBYTE out = buffer;
    PutProperty(*device, *key, valueType, [&out](BYTE byte) { *out++ = byte; });
    *size = needed;
    return CR_SUCCESS;
}

// The present nodes whose parent is the given instance id, in description
// order.
std::vector<DEVINST> ChildrenOf(const sim::pnp::DeviceList& devices, const std::string& parent)
{
    std::vector<DEVINST> children;
    for (const sim::pnp::Device* device : devices.ChildrenOf(parent)) {
        if (device->present) children.push_back(device->devInst);
    }
    return children;
}

} // namespace

CONFIGRET CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClass, DEVINSTID_W deviceId, ULONG flags)
{
    if (length == nullptr || interfaceClass == nullptr) return CR_INVALID_POINTER;
    // Starts at 1 for the list's final terminator; each path adds its units plus its own
    // terminator. Example: paths of 10 and 12 units give 1 + 11 + 13 = 25, and no paths give 1.
    ULONG total = 1;
    ForEachInterfacePath(*interfaceClass, deviceId, flags,
                         [&total](const std::string& path) { total += static_cast<ULONG>(Utf16Length(path) + 1); });
    *length = total;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_Interface_ListW(LPGUID interfaceClass, DEVINSTID_W deviceId, PZZWSTR buffer, ULONG length,
                                        ULONG flags)
{
    if (interfaceClass == nullptr || buffer == nullptr) return CR_INVALID_POINTER;
    // Counted first; written only when the whole list fits.
    size_t total = 1;
    ForEachInterfacePath(*interfaceClass, deviceId, flags,
                         [&total](const std::string& path) { total += Utf16Length(path) + 1; });
    // length is in WCHARs. When it is short, nothing is written and no size is returned; the size
    // comes from CM_Get_Device_Interface_List_SizeW.
    if (length < total) return CR_BUFFER_SMALL;
    // Each path is followed by its terminator, and the final store adds the empty unit that ends
    // the list.
    WCHAR* out = buffer;
    ForEachInterfacePath(*interfaceClass, deviceId, flags, [&out](const std::string& path) {
        platform::DecodeUtf8(path, [&out](char16_t c) { *out++ = c; });
        *out++ = u'\0';
    });
    *out = u'\0';
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_Interface_PropertyW(LPCWSTR interfacePath, const DEVPROPKEY* key, DEVPROPTYPE* type,
                                            PBYTE buffer, PULONG size, ULONG)
{
    // A null path is reported as an unknown interface, not as an invalid pointer. Properties are
    // read from the device node that owns the interface.
    if (interfacePath == nullptr) return CR_NO_SUCH_DEVICE_INTERFACE;
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    const sim::pnp::Device* owner = devices.ByInterfacePath(platform::text::ToUtf8(interfacePath));
    if (owner == nullptr) return CR_NO_SUCH_DEVICE_INTERFACE;
    return CopyProperty(owner, key, type, buffer, size);
}

CONFIGRET CM_Locate_DevNodeW(PDEVINST node, DEVINSTID_W deviceId, ULONG)
{
    if (node == nullptr) return CR_INVALID_POINTER;
    if (deviceId == nullptr) return CR_NO_SUCH_DEVNODE;
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    const sim::pnp::Device* device = devices.ByInstanceId(platform::text::ToUtf8(deviceId));
    // Flags are ignored, and a node that exists but is not present is reported as missing.
    if (device == nullptr || !device->present) return CR_NO_SUCH_DEVNODE;
    *node = device->devInst;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_PropertyW(DEVINST node, const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer, PULONG size,
                                   ULONG)
{
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    // An unknown node reaches CopyProperty as null. CopyProperty checks the pointers first and
    // then returns CR_NO_SUCH_DEVNODE.
    return CopyProperty(devices.ByDevInst(node), key, type, buffer, size);
}

CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG)
{
    if (parent == nullptr) return CR_INVALID_POINTER;
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    const sim::pnp::Device* device = devices.ByDevInst(node);
    if (device == nullptr) return CR_INVALID_DEVNODE;
    const sim::pnp::Device* up = devices.ByInstanceId(device->parent);
    // An unknown node gives CR_INVALID_DEVNODE. A node with no parent id, or one whose parent id
    // names no device, gives CR_NO_SUCH_DEVNODE.
    if (device->parent.empty() || up == nullptr) return CR_NO_SUCH_DEVNODE;
    *parent = up->devInst;
    return CR_SUCCESS;
}

namespace {

// The node after `after` (0: the first) among the children of the node's
// own id (children) or of its parent (siblings).
CONFIGRET NextInFamily(PDEVINST out, DEVINST node, bool children)
{
    if (out == nullptr) return CR_INVALID_POINTER;
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    const sim::pnp::Device* device = devices.ByDevInst(node);
    if (device == nullptr) return CR_INVALID_DEVNODE;
    const std::vector<DEVINST> family = ChildrenOf(devices, children ? device->instanceId : device->parent);
    // For children, the first present child is the answer.
    auto next = family.begin();
    // For siblings, the node is looked up in its parent's child list and the next entry is
    // returned. Example: children 5, 7, 9 give 9 for 7 and CR_NO_SUCH_DEVNODE for 9. A node that
    // is not present also gets CR_NO_SUCH_DEVNODE, since find then reaches the end.
    if (!children) {
        next = std::find(family.begin(), family.end(), node);
        if (next != family.end()) ++next;
    }
    if (next == family.end()) return CR_NO_SUCH_DEVNODE;
    *out = *next;
    return CR_SUCCESS;
}

} // namespace

CONFIGRET CM_Get_Child(PDEVINST child, DEVINST node, ULONG)
{
    return NextInFamily(child, node, true);
}

CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST node, ULONG)
{
    return NextInFamily(sibling, node, false);
}

CONFIGRET CM_Get_Device_ID_Size(PULONG length, DEVINST node, ULONG)
{
    if (length == nullptr) return CR_INVALID_POINTER;
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    const sim::pnp::Device* device = devices.ByDevInst(node);
    if (device == nullptr) return CR_INVALID_DEVNODE;
    *length = static_cast<ULONG>(Utf16Length(device->instanceId));
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDW(DEVINST node, PWSTR buffer, ULONG length, ULONG)
{
    if (buffer == nullptr) return CR_INVALID_POINTER;
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    const sim::pnp::Device* device = devices.ByDevInst(node);
    if (device == nullptr) return CR_INVALID_DEVNODE;
    const size_t units = Utf16Length(device->instanceId);
    // length is in WCHARs. Example: an id of 12 units fits a length of 12 but is then left
    // unterminated; a length of 13 or more gets the terminator.
    if (length < units) return CR_BUFFER_SMALL;
    WCHAR* out = buffer;
    platform::DecodeUtf8(device->instanceId, [&out](char16_t c) { *out++ = c; });
    if (length > units) buffer[units] = 0;
    return CR_SUCCESS;
}
