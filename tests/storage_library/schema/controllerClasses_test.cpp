// Array controllers, external controllers, host bus adapters and storage
// volumes: identities, unique ids, updates and the controller's child order.
#include "storage_library/core/deviceComposite.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/externalArrayController.h"
#include "storage_library/schema/failedArrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/server.h"
#include "storage_library/schema/slot.h"
#include "storage_library/schema/storageVolume.h"
#include "storage_library/sysmod/deviceMaps.h"

#include "deviceAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// Only the identity varies. Equality between controllers goes by identity, so the address and
// numbers here do not matter.
DevicePtr newController(const std::string& identity)
{
    return DevicePtr(new Schema::ArrayController("address", 0, 1, 2, identity));
}

// A Slot whose type attribute is overwritten, so the controller's child ordering sees the wanted
// type.
DevicePtr typedDevice(const char* type)
{
    DevicePtr device(new Schema::Slot(type));
    device->setAttribute(AttributePair(ATTR_NAME_TYPE, type));
    return device;
}

TEST(SchemaArrayController, IdentityUniqueIdAndDefaults)
{
    Schema::ArrayController controller("address", 0, 1, 2, "PCI-3");
    // The unique id is "AC:" followed by the identity.
    EXPECT_EQ(controller.GetUniqueIdImpl(), "AC:PCI-3");
    EXPECT_EQ(controller.getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    // Before any SetRaidSupportFlags call, parity RAID and the extended feature flag are on, while
    // QTX and RAID 5 are off.
    EXPECT_TRUE(controller.IsParityRaidSupported());
    EXPECT_FALSE(controller.IsQtxSupported());
    EXPECT_FALSE(controller.IsRaid5Supported());
    EXPECT_TRUE(controller.GetExtendedFeatureFlag());

    // A failed controller with the same identity gets the "FAC:" prefix and is unequal to the live
    // one in both directions.
    Schema::FailedArrayController failed("PCI-3");
    EXPECT_EQ(failed.GetUniqueIdImpl(), "FAC:PCI-3");
    EXPECT_FALSE(controller.Equals(failed));
    EXPECT_FALSE(failed.Equals(controller));
    // The address and numbers differ but the identity matches, so the two are equal.
    EXPECT_TRUE(controller.Equals(Schema::ArrayController("other", 0, 0, 0, "PCI-3")));
    EXPECT_FALSE(controller.Equals(Schema::ArrayController("address", 0, 1, 2, "PCI-4")));
}

TEST(SchemaArrayController, RaidFlagsFromIdentifyOrFeaturePages)
{
    std::vector<unsigned char> identify(1024, 0);
    identify[123] = 0x02;  // QTX
    identify[186] = 0x10;  // extended identify valid (bit 0x100000 of the word at 184)
    identify[240] = 0x30;  // extended length 0x130 > 292
    identify[241] = 0x01;
    identify[292] = 0x04;  // a bit other than bit 1: no extended features

    Schema::ArrayController controller("address", 0, 1, 2, "PCI-3");
    // With no pages and the flag false, all four results come from identify alone.
    controller.SetRaidSupportFlags(identify, {}, false);
    EXPECT_TRUE(controller.IsParityRaidSupported());
    EXPECT_TRUE(controller.IsRaid5Supported());
    EXPECT_TRUE(controller.IsQtxSupported());
    // Byte 292 lacks bit 1, so the extended features are off even though the extended identify is
    // marked valid and long enough.
    EXPECT_FALSE(controller.GetExtendedFeatureFlag());

    identify[184] = 0x01;  // parity RAID off
    identify[292] = 0x02;  // bit 1 alone keeps the extended features
    controller.SetRaidSupportFlags(identify, {}, false);
    // RAID 5 follows parity RAID and turns off with it.
    EXPECT_FALSE(controller.IsParityRaidSupported());
    EXPECT_FALSE(controller.IsRaid5Supported());
    EXPECT_TRUE(controller.GetExtendedFeatureFlag());

    // Pages: (1,0) with 2 data bytes, then (2,1) with 8 data bytes.
    std::vector<unsigned char> pages = {0, 0, 22, 0, 1, 0, 2, 0, 0xAA, 0xBB, 2, 1, 8, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0};
    // With the pages flag true, page (2,1) decides. All three flags end true, even though identify
    // still has parity RAID off.
    controller.SetRaidSupportFlags(identify, pages, true);
    EXPECT_TRUE(controller.IsParityRaidSupported());
    EXPECT_TRUE(controller.IsRaid5Supported());
    EXPECT_TRUE(controller.IsQtxSupported());

    // Without page (2,1) the flags stay as they are; the extended feature
    // flag is recomputed from identify.
    Schema::ArrayController fresh("address", 0, 1, 2, "PCI-5");
    std::vector<unsigned char> otherPages = {0, 0, 10, 0, 1, 0, 2, 0, 0xAA, 0xBB};
    identify[292] = 0x80;
    fresh.SetRaidSupportFlags(identify, otherPages, true);
    // Identify still carries the QTX byte and the parity-off byte, yet the fresh controller keeps
    // its defaults. When pages are used, identify's RAID bits are not consulted.
    EXPECT_TRUE(fresh.IsParityRaidSupported());
    EXPECT_FALSE(fresh.IsQtxSupported());
    EXPECT_FALSE(fresh.IsRaid5Supported());
    EXPECT_FALSE(fresh.GetExtendedFeatureFlag());

    // A short identify reply reads as zeros and is never read past its end.
    std::vector<unsigned char> shortIdentify(100, 0xFF);
    fresh.SetRaidSupportFlags(shortIdentify, {}, false);
    // Offsets 123 and beyond lie past the 100 bytes, so they read as zero. Parity RAID and the
    // extended feature flag then both come out true.
    EXPECT_TRUE(fresh.IsParityRaidSupported());
    EXPECT_TRUE(fresh.GetExtendedFeatureFlag());
}

TEST(SchemaArrayController, FindFeaturePageStaysInsideLengthAndReply)
{
    // A 4-byte list header whose third byte gives the total length, 16, is followed by 4-byte page
    // headers. Page (1,0) declares 0 data bytes, so page (2,1) starts at offset 8 and holds 4
    // bytes.
    std::vector<unsigned char> pages = {0, 0, 16, 0, 1, 0, 0, 0, 2, 1, 4, 0, 1, 2, 3, 4};
    // The result is the offset of the matching page header, not of its data.
    EXPECT_EQ(Schema::FindFeaturePage(pages, 2, 1), std::optional<std::size_t>(8));
    EXPECT_EQ(Schema::FindFeaturePage(pages, 1, 0), std::optional<std::size_t>(4));
    // A page that is absent gives an empty optional.
    EXPECT_FALSE(Schema::FindFeaturePage(pages, 3, 0));

    std::vector<unsigned char> declaredShort = pages;
    declaredShort[2] = 4;
    // A declared length of 4 covers only the list header, so no page is found.
    EXPECT_FALSE(Schema::FindFeaturePage(declaredShort, 1, 0));
    declaredShort[2] = 8;  // the second header lies past the declared length
    EXPECT_FALSE(Schema::FindFeaturePage(declaredShort, 2, 1));

    std::vector<unsigned char> overlong = {0, 0, 0xFF, 0xFF, 1, 0, 0xF0, 0x0F, 2, 1, 0, 0};
    // The declared length 0xFFFF exceeds the reply, and the first page claims far more data than
    // remains. The search ends without finding page (2,1) rather than reading past the end.
    EXPECT_FALSE(Schema::FindFeaturePage(overlong, 2, 1));
    EXPECT_FALSE(Schema::FindFeaturePage({}, 2, 1));
}

TEST(SchemaArrayController, ArraysStayBehindOtherChildren)
{
    DevicePtr controller = newController("PCI-1");
    DevicePtr a1 = typedDevice(ATTR_VALUE_TYPE_ARRAY);
    DevicePtr c1 = typedDevice(ATTR_VALUE_TYPE_DRIVE_CAGE);
    DevicePtr a2 = typedDevice(ATTR_VALUE_TYPE_ARRAY);
    DevicePtr p1 = typedDevice(ATTR_VALUE_TYPE_PORT);
    for (const DevicePtr& child : {a1, c1, a2, p1}) {
        EXPECT_TRUE(controller->AddChild(child));
    }
    std::vector<Core::Device*> order;
    for (Core::DeviceIterator it = controller->ChildrenBegin(); it != controller->ChildrenEnd(); ++it) {
        order.push_back(it->get());
    }
    EXPECT_EQ(order, (std::vector<Core::Device*>{c1.get(), p1.get(), a1.get(), a2.get()}));
}

TEST(SchemaArrayController, RediscoveryTakesFlagsAndNewAttributesOnly)
{
    DevicePtr server(new Schema::Server());
    DevicePtr first = newController("PCI-1");
    first->setAttribute(AttributePair(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_NOT_RUNNING));
    ASSERT_TRUE(server->AddDevice(first));

    Schema::ArrayController* again = new Schema::ArrayController("address", 0, 1, 2, "PCI-1");
    again->SetUnidentifiedControllerParameter(64);
    again->SetUnidentifiedControllerFlag(true);
    again->setAttribute(AttributePair(ATTR_NAME_CONTROLLER_NAME, "name"));
    // Same identity, so AddDevice returns false and merges the new controller into the existing
    // one.
    EXPECT_FALSE(server->AddDevice(DevicePtr(again)));

    auto* kept = dynamic_cast<Schema::ArrayController*>(first.get());
    // The kept controller takes the new unidentified parameter and flag, and the new controller
    // name. It loses the OFA status the new object did not carry.
    EXPECT_EQ(kept->GetUnidentifiedControllerParameter(), 64U);
    EXPECT_TRUE(kept->GetUnidentifiedControllerFlag());
    EXPECT_FALSE(kept->hasAttribute(ATTR_NAME_OFA_STATUS));
    EXPECT_EQ(kept->getAttributeString(ATTR_NAME_CONTROLLER_NAME), "name");

    // Clone keeps the unique id and the unidentified parameter.
    DevicePtr copy = first->Clone();
    auto* cloned = dynamic_cast<Schema::ArrayController*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->GetUniqueIdImpl(), "AC:PCI-1");
    EXPECT_EQ(cloned->GetUnidentifiedControllerParameter(), 64U);
}

TEST(SchemaArrayController, StatusAndOnlineActivationTests)
{
    DevicePtr controller = newController("PCI-1");
    // With no OFA status attribute, neither check reports true.
    EXPECT_FALSE(Schema::IsOFARunning(controller));
    EXPECT_FALSE(Schema::IsOFAInitiateDelayingOrPending(controller));
    struct Case {
        const char* status;
        bool running;
        bool delayingOrPending;
    };
    // PENDING counts as both running and delaying-or-pending, and DELAYING only as
    // delaying-or-pending. The aborted status counts as neither. A status string matching none of
    // the named values still counts as running.
    for (const Case& c : {Case{ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, true, true},
                          Case{ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING, false, true},
                          Case{ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_ABORTED, false, false},
                          Case{"ATTR_VALUE_OFA_STATUS_ACTIVATING", true, false}}) {
        controller->setAttribute(AttributePair(ATTR_NAME_OFA_STATUS, c.status));
        EXPECT_EQ(Schema::IsOFARunning(controller), c.running) << c.status;
        EXPECT_EQ(Schema::IsOFAInitiateDelayingOrPending(controller), c.delayingOrPending) << c.status;
    }

    // SetStateNotOk sets status NOT_OK and stores the given state string unchanged.
    dynamic_cast<Schema::ArrayController*>(controller.get())->SetStateNotOk("ATTR_VALUE_CONTROLLER_STATE_LOCKED_UP");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_NOT_OK);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_STATE), "ATTR_VALUE_CONTROLLER_STATE_LOCKED_UP");

    // The JURN name matches with a suffix such as " 8i", while the HUSKAVEL name matches only when
    // exact.
    EXPECT_FALSE(Schema::IsControllerWithSidebandInfo(controller));
    controller->setAttribute(
        AttributePair(ATTR_NAME_CONTROLLER_NAME, std::string(ATTR_VALUE_CONTROLLER_NAME_JURN) + " 8i"));
    EXPECT_TRUE(Schema::IsControllerWithSidebandInfo(controller));
    controller->setAttribute(
        AttributePair(ATTR_NAME_CONTROLLER_NAME, std::string(ATTR_VALUE_CONTROLLER_NAME_HUSKAVEL) + " 8i"));
    EXPECT_FALSE(Schema::IsControllerWithSidebandInfo(controller));
    controller->setAttribute(AttributePair(ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_HUSKAVEL));
    EXPECT_TRUE(Schema::IsControllerWithSidebandInfo(controller));
}

TEST(SchemaArrayController, PriorityAndDriveSupportTexts)
{
    // For expand priority, a first argument of 0 gives MEDIUM whatever the value. With 1, 0 gives
    // LOW, 0x75 MEDIUM and 0x76 HIGH.
    EXPECT_EQ(Schema::GetExpandPriorityText(0, 0x80), ATTR_VALUE_EXPAND_PRIORITY_MEDIUM);
    EXPECT_EQ(Schema::GetExpandPriorityText(1, 0), ATTR_VALUE_EXPAND_PRIORITY_LOW);
    EXPECT_EQ(Schema::GetExpandPriorityText(1, 0x75), ATTR_VALUE_EXPAND_PRIORITY_MEDIUM);
    EXPECT_EQ(Schema::GetExpandPriorityText(1, 0x76), ATTR_VALUE_EXPAND_PRIORITY_HIGH);
    // Without rapid rebuild, 0x75 is MEDIUM and 0x76 HIGH, and a second argument of 0 gives
    // MEDIUM. With rapid rebuild, 0 gives RAPID_HIGH, and with 1 the value picks LOW at 0x40, HIGH
    // at 0x41, MEDIUM at 0x48 and MEDIUM_HIGH at 0x4C.
    EXPECT_EQ(Schema::GetRebuildPriorityText(false, 1, 0x75), ATTR_VALUE_REBUILD_PRIORITY_MEDIUM);
    EXPECT_EQ(Schema::GetRebuildPriorityText(false, 1, 0x76), ATTR_VALUE_REBUILD_PRIORITY_HIGH);
    EXPECT_EQ(Schema::GetRebuildPriorityText(false, 0, 0x76), ATTR_VALUE_REBUILD_PRIORITY_MEDIUM);
    EXPECT_EQ(Schema::GetRebuildPriorityText(true, 0, 0), ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH);
    EXPECT_EQ(Schema::GetRebuildPriorityText(true, 1, 0x40), ATTR_VALUE_REBUILD_PRIORITY_RAPID_LOW);
    EXPECT_EQ(Schema::GetRebuildPriorityText(true, 1, 0x41), ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH);
    EXPECT_EQ(Schema::GetRebuildPriorityText(true, 1, 0x48), ATTR_VALUE_REBUILD_PRIORITY_RAPID_MEDIUM);
    EXPECT_EQ(Schema::GetRebuildPriorityText(true, 1, 0x4C), ATTR_VALUE_REBUILD_PRIORITY_RAPID_MEDIUM_HIGH);
    EXPECT_EQ(Schema::GetQlmDriveSupportText(0), ATTR_VALUE_QLM_SUPPORT_DRIVE_SUPPORTED);
    EXPECT_EQ(Schema::GetQlmDriveSupportText(7), ATTR_VALUE_QLM_SUPPORT_UNSUPPORTED_SMR_DRIVE);
    // Code 8, just past the last named code tested, falls back to UNKNOWN.
    EXPECT_EQ(Schema::GetQlmDriveSupportText(8), ATTR_VALUE_QLM_SUPPORT_UNKNOWN);
}

TEST(SchemaParentController, ArrayControllerHigherUpWinsOverAdapterBelow)
{
    DevicePtr server(new Schema::Server());
    DevicePtr controller = newController("PCI-1");
    DevicePtr adapter(new Schema::HostBusAdapter("hba"));
    DevicePtr volume(new Schema::StorageVolume("vol", "U1", "M", "S"));
    server->AddDevice(controller);
    controller->AddDevice(adapter);
    adapter->AddDevice(volume);
    // An array controller higher up is found before the nearer host bus adapter. The volume's
    // unique id then joins the controller's id directly, with no part for the adapter.
    EXPECT_EQ(Operations::findParentController(volume).get(), controller.get());
    EXPECT_EQ(Operations::findParentArrayController(volume).get(), controller.get());
    EXPECT_EQ(volume->GetUniqueId(), "AC:PCI-1,SV:U1");

    DevicePtr lone(new Schema::HostBusAdapter("hba"));
    DevicePtr drive(new Schema::StorageVolume("vol", "U2", "M", "S"));
    server->AddDevice(lone);
    lone->AddDevice(drive);
    // With no array controller above it, the adapter itself is the parent controller, and the
    // array-controller search returns empty.
    EXPECT_EQ(Operations::findParentController(drive).get(), lone.get());
    EXPECT_FALSE(Operations::findParentArrayController(drive));
}

TEST(SchemaHostBusAdapter, UniqueIdFromTheFirstAttributePresent)
{
    const std::string node = "node";
    const std::string nodeCrc = std::to_string(Core::crc32(0, node.data(), node.size()));
    struct Case {
        std::vector<std::pair<const char*, std::string>> attributes;
        std::string id;
    };
    // Attributes are tried in order: device node name plus IDE channel, WWN port, PCI bus and
    // function, PCI domain, bus and device, then subsystem id. For the node name the id uses the
    // crc32 of the name, a colon and the channel. With none present the id is "HBA::Fallthru:".
    const std::vector<Case> cases = {
        {{{ATTR_NAME_DEVICE_NODE_NAME, node}, {ATTR_NAME_DEVICE_IDE_CHANNEL, "1"}, {ATTR_NAME_WWN_PORT, "W"}},
         "HBA:" + nodeCrc + ":1"},
        {{{ATTR_NAME_WWN_PORT, "W"}, {ATTR_NAME_PCI_BUS, "3"}}, "HBA:W"},
        {{{ATTR_NAME_PCI_BUS, "3"}, {ATTR_NAME_PCI_FUNCTION, "0"}}, "HBA:3_0"},
        {{{ATTR_NAME_PCI_DOMAIN, "0"}, {ATTR_NAME_PCI_BUS, "3"}, {ATTR_NAME_PCI_DEVICE, "2"}}, "HBA:0_3_2_"},
        {{{ATTR_NAME_SUBSYSTEM_ID, "S"}, {ATTR_NAME_MARKETING_NAME, "M"}}, "HBA:S"},
        {{}, "HBA::Fallthru:"},
    };
    for (const Case& c : cases) {
        Schema::HostBusAdapter adapter("address");
        for (const auto& attribute : c.attributes) {
            adapter.setAttribute(AttributePair(attribute.first, attribute.second));
        }
        EXPECT_EQ(adapter.GetUniqueIdImpl(), c.id);
    }

    Schema::HostBusAdapter sas("address");
    Core::AttributeValue::List addresses;
    addresses.push_back(Core::AttributeValue("5000A"));
    addresses.push_back(Core::AttributeValue("5000B"));
    sas.setAttribute(AttributePair(ATTR_NAME_SAS_ADDRESS, Core::AttributeValue(addresses)));
    // When the SAS address is a list, only its first element goes into the id.
    EXPECT_EQ(sas.GetUniqueIdImpl(), "HBA:5000A");
    Schema::HostBusAdapter other("other address");
    // Adapters at different addresses compare unequal until both carry the same SAS addresses, so
    // equality goes by SAS address here.
    EXPECT_FALSE(sas.Equals(other));
    other.setAttribute(AttributePair(ATTR_NAME_SAS_ADDRESS, Core::AttributeValue(addresses)));
    EXPECT_TRUE(sas.Equals(other));
}

TEST(SchemaStorageVolume, SubstituteIdentifiers)
{
    Schema::StorageVolume bySerial("address", "", "Model", " 1234 ");
    // With no unique identifier, the identifier becomes "VSN_" plus the serial with its spaces
    // trimmed. The unique identifier attribute still exists but is empty, and the serial attribute
    // keeps its spaces.
    EXPECT_EQ(bySerial.GetIdentifier(), "VSN_1234");
    EXPECT_EQ(bySerial.getAttributeString(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER), "");
    EXPECT_TRUE(bySerial.hasAttribute(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER));
    EXPECT_EQ(bySerial.getAttributeString(ATTR_NAME_VOLUME_SERIAL_NUMBER), " 1234 ");

    const std::string address = "volume address";
    Schema::StorageVolume byAddress(address, "", "", "");
    // When the identifier and serial are both empty, the identifier is "CHK_" plus the crc32 of
    // the address. Two such volumes at the same address are equal even when their models differ.
    EXPECT_EQ(byAddress.GetIdentifier(), "CHK_" + std::to_string(Core::crc32(0, address.data(), address.size())));
    EXPECT_TRUE(byAddress.Equals(Schema::StorageVolume(address, "", "other", "")));
    EXPECT_FALSE(byAddress.Equals(bySerial));
}

TEST(SchemaExternalArrayController, UniqueIdsOfCollidingPlacesDiffer)
{
    DevicePtr server(new Schema::Server());
    DevicePtr controller = newController("X");
    server->AddDevice(controller);
    struct Case {
        std::string index;
        const char* box;  // null: no box index attribute
        std::string suffix;
    };
    // In these cases a dot separates index and box whenever either one has more than one
    // character. Index 3 with box 12 and index 31 with box 2 therefore no longer both read "312".
    const std::vector<Case> cases = {
        {"3", nullptr, ",EAC:3noRemoteBoxIndex"},
        {"3", "1", ",EAC:31"},
        {"3", "12", ",EAC:3.12"},
        {"31", "2", ",EAC:31.2"},
        {"31", nullptr, ",EAC:31.noRemoteBoxIndex"},
    };
    // The third address part differs for each device, so each external controller stays a separate
    // child instead of merging.
    int own = 0;
    for (const Case& c : cases) {
        DevicePtr external(new Schema::ExternalArrayController(deviceAddress("I", c.index, std::to_string(own++))));
        // The device number attribute comes from the second part of the address.
        EXPECT_EQ(external->getAttributeString(ATTR_NAME_DEVICE_NUMBER), c.index);
        if (c.box != nullptr) {
            external->setAttribute(AttributePair(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX, c.box));
        }
        controller->AddDevice(external);
        EXPECT_EQ(external->GetUniqueId(), "AC:X" + c.suffix);
    }
}

TEST(SchemaExternalArrayController, EqualByInstanceAndOwnId)
{
    Schema::ExternalArrayController first(deviceAddress("I", "3", "7", "one"));
    // Equality compares the first and third address parts only: differing second and fourth parts
    // still compare equal, while a change in the third or the first part makes them unequal.
    EXPECT_TRUE(first.Equals(Schema::ExternalArrayController(deviceAddress("I", "4", "7", "two"))));
    EXPECT_FALSE(first.Equals(Schema::ExternalArrayController(deviceAddress("I", "3", "8", "one"))));
    EXPECT_FALSE(first.Equals(Schema::ExternalArrayController(deviceAddress("J", "3", "7", "one"))));
    // The device index is the second address part read as a number.
    EXPECT_EQ(Schema::GetExternalControllerDeviceIndex(first), 3U);
}

} // namespace
