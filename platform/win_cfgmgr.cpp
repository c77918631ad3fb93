#include "platform/win_cfgmgr.h"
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

std::string GuidText(const GUID& guid)
{
    char text[40];
    std::snprintf(text, sizeof(text), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool SameKey(const DEVPROPKEY& a, const DEVPROPKEY& b)
{
    return a.pid == b.pid && std::memcmp(&a.fmtid, &b.fmtid, sizeof(GUID)) == 0;
}

// The interface paths of a class, in description order.
std::vector<std::u16string> InterfacePaths(const GUID& interfaceClass, const WCHAR* deviceId, ULONG flags)
{
    const std::string guid = GuidText(interfaceClass);
    const std::string only = deviceId != nullptr ? platform::text::ToUtf8(deviceId) : std::string();
    std::vector<std::u16string> paths;
    const auto add = [&](const sim::pnp::Device& device) {
        if ((flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) == 0 && !device.present) return;
        for (const sim::pnp::Interface& entry : device.interfaces) {
            if (SameNoCase(entry.guid, guid)) paths.push_back(platform::text::FromUtf8(entry.path));
        }
    };
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    if (!only.empty()) {
        // One device: found by its id rather than by walking the machine.
        if (const sim::pnp::Device* device = devices.ByInstanceId(only)) add(*device);
        return paths;
    }
    for (const sim::pnp::Device& device : devices) add(device);
    return paths;
}

// A property value: its type and bytes.
struct Value {
    DEVPROPTYPE type = 0;
    std::vector<BYTE> bytes;
};

void AppendText(std::vector<BYTE>& bytes, const std::string& utf8)
{
    const std::u16string text = platform::text::FromUtf8(utf8);
    bytes.reserve(bytes.size() + 2 * text.size() + 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

Value Text(const std::string& utf8)
{
    Value value{DEVPROP_TYPE_STRING, {}};
    AppendText(value.bytes, utf8);
    return value;
}

std::optional<Value> PropertyOf(const sim::pnp::Device& device, const DEVPROPKEY& key)
{
    if (SameKey(key, DEVPKEY_Device_InstanceId)) return Text(device.instanceId);
    if (SameKey(key, DEVPKEY_Device_DeviceDesc)) {
        if (device.description.empty()) return std::nullopt;
        return Text(device.description);
    }
    if (SameKey(key, DEVPKEY_Device_Service)) {
        if (device.service.empty()) return std::nullopt;
        return Text(device.service);
    }
    if (SameKey(key, DEVPKEY_Device_LocationInfo)) {
        if (device.location.empty()) return std::nullopt;
        return Text(device.location);
    }
    if (SameKey(key, DEVPKEY_Device_DriverVersion)) {
        if (!device.driver || device.driver->version.empty()) return std::nullopt;
        return Text(device.driver->version);
    }
    if (SameKey(key, DEVPKEY_Device_HardwareIds)) {
        if (device.hardwareIds.empty()) return std::nullopt;
        Value value{DEVPROP_TYPE_STRING_LIST, {}};
        for (const std::string& id : device.hardwareIds) AppendText(value.bytes, id);
        value.bytes.push_back(0);
        value.bytes.push_back(0);
        return value;
    }
    if (SameKey(key, DEVPKEY_Device_UINumber)) {
        if (!device.uiNumber) return std::nullopt;
        Value value{DEVPROP_TYPE_UINT32, std::vector<BYTE>(4)};
        std::memcpy(value.bytes.data(), &*device.uiNumber, 4);
        return value;
    }
    return std::nullopt;
}

CONFIGRET CopyProperty(const sim::pnp::Device* device, const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer,
                       PULONG size)
{
    if (key == nullptr || type == nullptr || size == nullptr) return CR_INVALID_POINTER;
    if (device == nullptr) return CR_NO_SUCH_DEVNODE;
    const std::optional<Value> value = PropertyOf(*device, *key);
    if (!value) return CR_NO_SUCH_VALUE;
    *type = value->type;
    const ULONG needed = static_cast<ULONG>(value->bytes.size());
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, value->bytes.data(), needed);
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
    ULONG total = 1;
    for (const std::u16string& path : InterfacePaths(*interfaceClass, deviceId, flags)) {
        total += static_cast<ULONG>(path.size() + 1);
    }
    *length = total;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_Interface_ListW(LPGUID interfaceClass, DEVINSTID_W deviceId, PZZWSTR buffer, ULONG length,
                                        ULONG flags)
{
    if (interfaceClass == nullptr || buffer == nullptr) return CR_INVALID_POINTER;
    std::u16string list;
    for (const std::u16string& path : InterfacePaths(*interfaceClass, deviceId, flags)) {
        list += path;
        list.push_back(u'\0');
    }
    list.push_back(u'\0');
    if (length < list.size()) return CR_BUFFER_SMALL;
    std::memcpy(buffer, list.data(), list.size() * sizeof(WCHAR));
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_Interface_PropertyW(LPCWSTR interfacePath, const DEVPROPKEY* key, DEVPROPTYPE* type,
                                            PBYTE buffer, PULONG size, ULONG)
{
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
    if (device == nullptr || !device->present) return CR_NO_SUCH_DEVNODE;
    *node = device->devInst;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_PropertyW(DEVINST node, const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer, PULONG size,
                                   ULONG)
{
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    return CopyProperty(devices.ByDevInst(node), key, type, buffer, size);
}

CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG)
{
    if (parent == nullptr) return CR_INVALID_POINTER;
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    const sim::pnp::Device* device = devices.ByDevInst(node);
    if (device == nullptr) return CR_INVALID_DEVNODE;
    const sim::pnp::Device* up = devices.ByInstanceId(device->parent);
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
    auto next = family.begin();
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
    *length = static_cast<ULONG>(platform::text::FromUtf8(device->instanceId).size());
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDW(DEVINST node, PWSTR buffer, ULONG length, ULONG)
{
    if (buffer == nullptr) return CR_INVALID_POINTER;
    const sim::pnp::DeviceList devices = sim::pnp::Devices();
    const sim::pnp::Device* device = devices.ByDevInst(node);
    if (device == nullptr) return CR_INVALID_DEVNODE;
    const std::u16string id = platform::text::FromUtf8(device->instanceId);
    if (length < id.size()) return CR_BUFFER_SMALL;
    std::memcpy(buffer, id.data(), id.size() * sizeof(WCHAR));
    if (length > id.size()) buffer[id.size()] = 0;
    return CR_SUCCESS;
}
