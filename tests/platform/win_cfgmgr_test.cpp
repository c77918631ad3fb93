// The configuration manager over the machine's Plug and Play tree: the
// storage-port interface list (of the machine and of one device),
// properties by interface and by node, the tree walk, device ids and their
// buffer sizes; wsprintfA's limit.
#include "platform/windows.h"
#include "tests/fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string text(const std::vector<BYTE>& bytes)
{
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out.substr(0, out.find(u'\0'));
}

TEST(WinCfgMgr, InterfacesPropertiesAndTheTree)
{
    vela_test::ScopedSandbox sandbox;
    GUID storagePort = GUID_DEVINTERFACE_STORAGEPORT;
    ULONG length = 0;
    ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &storagePort, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
              CR_SUCCESS);
    std::vector<WCHAR> list(length, 0);
    EXPECT_EQ(CM_Get_Device_Interface_ListW(&storagePort, nullptr, list.data(), length - 1, 0), CR_BUFFER_SMALL);
    ASSERT_EQ(CM_Get_Device_Interface_ListW(&storagePort, nullptr, list.data(), length, 0), CR_SUCCESS);
    EXPECT_EQ(list[length - 1], 0);
    const std::u16string first(list.data());
    ASSERT_FALSE(first.empty());

    DEVPROPTYPE type = 0;
    ULONG size = 0;
    ASSERT_EQ(CM_Get_Device_Interface_PropertyW(first.c_str(), &DEVPKEY_Device_InstanceId, &type, nullptr, &size, 0),
              CR_BUFFER_SMALL);
    std::vector<BYTE> id(size);
    ASSERT_EQ(CM_Get_Device_Interface_PropertyW(first.c_str(), &DEVPKEY_Device_InstanceId, &type, id.data(), &size, 0),
              CR_SUCCESS);
    EXPECT_EQ(type, DEVPROP_TYPE_STRING);
    std::u16string instance = text(id);

    // The interface is found whatever the letter case of its path.
    std::u16string other = first;
    for (char16_t& c : other) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : (c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    ASSERT_NE(other, first);
    std::vector<BYTE> again(id.size());
    size = static_cast<ULONG>(again.size());
    ASSERT_EQ(CM_Get_Device_Interface_PropertyW(other.c_str(), &DEVPKEY_Device_InstanceId, &type, again.data(), &size, 0),
              CR_SUCCESS);
    EXPECT_EQ(text(again), instance);
    const std::u16string unknown = first + u"x";
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(unknown.c_str(), &DEVPKEY_Device_InstanceId, &type, again.data(), &size, 0),
              CR_NO_SUCH_DEVICE_INTERFACE);

    DEVINST node = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&node, instance.data(), CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
    size = 0;
    EXPECT_EQ(CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_HardwareIds, &type, nullptr, &size, 0), CR_BUFFER_SMALL);
    EXPECT_EQ(type, DEVPROP_TYPE_STRING_LIST);
    std::vector<BYTE> ui(4);
    size = 4;
    const CONFIGRET uiResult = CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_UINumber, &type, ui.data(), &size, 0);
    EXPECT_TRUE(uiResult == CR_SUCCESS || uiResult == CR_NO_SUCH_VALUE);

    // Up to the parent, down to its first child, along the siblings back to the node.
    DEVINST parent = 0;
    ASSERT_EQ(CM_Get_Parent(&parent, node, 0), CR_SUCCESS);
    DEVINST child = 0;
    ASSERT_EQ(CM_Get_Child(&child, parent, 0), CR_SUCCESS);
    bool found = child == node;
    for (DEVINST at = child; !found && CM_Get_Sibling(&at, at, 0) == CR_SUCCESS;) found = at == node;
    EXPECT_TRUE(found);

    ULONG idLength = 0;
    ASSERT_EQ(CM_Get_Device_ID_Size(&idLength, node, 0), CR_SUCCESS);
    EXPECT_EQ(idLength, instance.size());
    std::vector<WCHAR> buffer(idLength + 1, 0xFFFF);
    ASSERT_EQ(CM_Get_Device_IDW(node, buffer.data(), idLength + 1, 0), CR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer.data()), instance);
    EXPECT_EQ(CM_Get_Device_IDW(node, buffer.data(), idLength - 1, 0), CR_BUFFER_SMALL);

    WCHAR missing[] = u"PCI\\NOT_THERE";
    EXPECT_EQ(CM_Locate_DevNodeW(&node, missing, 0), CR_NO_SUCH_DEVNODE);
    EXPECT_EQ(CM_Get_Parent(&parent, 0xFFFFFF, 0), CR_INVALID_DEVNODE);
}

// The interface list of one device, named by its instance id in any
// letter case: that device's interfaces only; an unknown id has none.
TEST(WinCfgMgr, InterfaceListOfOneDevice)
{
    vela_test::ScopedSandbox sandbox;
    GUID storagePort = GUID_DEVINTERFACE_STORAGEPORT;
    const auto listOf = [&](const WCHAR* device) {
        ULONG length = 0;
        EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &storagePort, const_cast<WCHAR*>(device),
                                                     CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
                  CR_SUCCESS);
        std::vector<WCHAR> list(length, 0);
        EXPECT_EQ(CM_Get_Device_Interface_ListW(&storagePort, const_cast<WCHAR*>(device), list.data(), length,
                                               CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
                  CR_SUCCESS);
        std::vector<std::u16string> paths;
        for (size_t at = 0; at < list.size() && list[at] != 0; at += paths.back().size() + 1) {
            paths.emplace_back(&list[at]);
        }
        return paths;
    };
    const std::vector<std::u16string> all = listOf(nullptr);
    ASSERT_GE(all.size(), 2u);
    for (const std::u16string& path : all) {
        DEVPROPTYPE type = 0;
        std::vector<BYTE> id(1024);
        ULONG size = static_cast<ULONG>(id.size());
        ASSERT_EQ(CM_Get_Device_Interface_PropertyW(path.c_str(), &DEVPKEY_Device_InstanceId, &type, id.data(), &size, 0),
                  CR_SUCCESS);
        std::u16string instance = text(id);
        EXPECT_EQ(listOf(instance.c_str()), std::vector<std::u16string>{path});
        for (char16_t& c : instance) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        EXPECT_EQ(listOf(instance.c_str()), std::vector<std::u16string>{path});
    }
    const std::u16string unknown = u"PCI\\VEN_0000&DEV_0000\\0";
    EXPECT_TRUE(listOf(unknown.c_str()).empty());
}

// The tree walk over a machine whose families are interleaved in the
// description: a node's children are the present nodes naming it as parent,
// whatever the letter case of that name, in description order; siblings run
// along the same family and end with its last member.
TEST(WinCfgMgr, ChildrenAndSiblingsFollowTheirOwnFamily)
{
    nlohmann::json machine = sim::Machine::DefaultDescription();
    const auto node = [](const char* id, const char* parent, bool present = true) {
        return nlohmann::json{{"instance_id", id}, {"parent", parent}, {"present", present}};
    };
    nlohmann::json& devices = machine["pnp"]["devices"];
    for (const nlohmann::json& added :
         {node("ROOT\\TESTBUS\\A", ""), node("ROOT\\TESTBUS\\B", ""), node("TESTBUS\\A1", "ROOT\\TESTBUS\\A"),
          node("TESTBUS\\B1", "ROOT\\TESTBUS\\B"), node("TESTBUS\\A2", "root\\testbus\\a", false),
          node("TESTBUS\\A3", "Root\\TestBus\\A"), node("TESTBUS\\B2", "ROOT\\TESTBUS\\B"),
          node("TESTBUS\\A4", "ROOT\\TESTBUS\\A"), node("TESTBUS\\A3X", "TESTBUS\\A3")}) {
        devices.push_back(added);
    }
    vela_test::ScopedSandbox sandbox(machine);
    const auto locate = [](const std::u16string& id) {
        DEVINST found = 0;
        EXPECT_EQ(CM_Locate_DevNodeW(&found, const_cast<WCHAR*>(id.c_str()), CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
        return found;
    };
    const auto idOf = [](DEVINST at) {
        std::vector<WCHAR> id(256, 0);
        EXPECT_EQ(CM_Get_Device_IDW(at, id.data(), static_cast<ULONG>(id.size()), 0), CR_SUCCESS);
        return std::u16string(id.data());
    };
    // The ids of a node's children, first child then its siblings.
    const auto children = [&](const std::u16string& parent) {
        std::vector<std::u16string> out;
        DEVINST at = 0;
        if (CM_Get_Child(&at, locate(parent), 0) != CR_SUCCESS) return out;
        do {
            out.push_back(idOf(at));
        } while (CM_Get_Sibling(&at, at, 0) == CR_SUCCESS);
        return out;
    };
    EXPECT_EQ(children(u"ROOT\\TESTBUS\\A"),
              (std::vector<std::u16string>{u"TESTBUS\\A1", u"TESTBUS\\A3", u"TESTBUS\\A4"}));
    EXPECT_EQ(children(u"root\\testbus\\b"), (std::vector<std::u16string>{u"TESTBUS\\B1", u"TESTBUS\\B2"}));
    EXPECT_EQ(children(u"TESTBUS\\A3"), std::vector<std::u16string>{u"TESTBUS\\A3X"});
    EXPECT_TRUE(children(u"TESTBUS\\A4").empty());
    // The root-level nodes are siblings of each other.
    DEVINST at = locate(u"ROOT\\TESTBUS\\A");
    ASSERT_EQ(CM_Get_Sibling(&at, at, 0), CR_SUCCESS);
    EXPECT_EQ(idOf(at), u"ROOT\\TESTBUS\\B");
    // The absent node is not reached, and has no place among its siblings.
    DEVINST absent = 0;
    EXPECT_EQ(CM_Locate_DevNodeW(&absent, const_cast<WCHAR*>(u"TESTBUS\\A2"), CM_LOCATE_DEVNODE_NORMAL), CR_NO_SUCH_DEVNODE);
}

TEST(WinCfgMgr, WsprintfStopsAtItsLimit)
{
    std::vector<char> buffer(2048, 'x');
    EXPECT_EQ(wsprintfA(buffer.data(), "%04X%04X", 0x409u, 0x4B0u), 8);
    EXPECT_STREQ(buffer.data(), "040904B0");
    const std::string longText(1500, 'a');
    EXPECT_EQ(wsprintfA(buffer.data(), "%s", longText.c_str()), 1023);
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(buffer[1024], 'x');
}

} // namespace
