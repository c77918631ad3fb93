// The classes at the top of the tree and those without transport: server,
// slots, failed controllers and remote volumes.
#include "storage_library/core/deviceComposite.h"
#include "storage_library/schema/failedArrayController.h"
#include "storage_library/schema/remoteVolume.h"
#include "storage_library/schema/server.h"
#include "storage_library/schema/slot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// Counts the children by walking from ChildrenBegin to ChildrenEnd. The tests use it to show that
// a clone drops the children and that a refused duplicate does not grow the list.
std::size_t childCount(const DevicePtr& device)
{
    std::size_t count = 0;
    for (Core::DeviceIterator it = device->ChildrenBegin(); it != device->ChildrenEnd(); ++it) {
        ++count;
    }
    return count;
}

// Implements both the generic device visitor and the slot visitor, so Accept on a slot can reach
// the slot overload. The other classes tested here answer with whatever their own Accept returns.
class SlotVisitor : public Core::VisitorDevice, public Schema::VisitorSlot {
public:
    // Double dispatch: the device's own Accept picks which visit overload runs, so a Slot seen
    // only as a Core::Device still lands in the Slot overload below.
    Core::OperationReturn visit(Core::Device& device) override { return device.Accept(*this); }
    // Answers with the slot's designation, so a test can tell that this overload produced the
    // result and not a status reply.
    Core::OperationReturn visit(Schema::Slot& slot) override
    {
        Core::OperationReturn result;
        result.setAttribute(AttributePair(ATTR_NAME_SLOT_DESIGNATION, slot.GetDesignation()));
        return result;
    }
};

// Each unique id is a class prefix plus identity text: 'SERVER:' plus the identity, 'Slot:' plus
// the designation, 'FAC:' plus the constructor text. A remote volume gives 'RV:' plus the volume
// unique identifier, then ',V:' plus the volume number once one is set.
TEST(SchemaTopClasses, TypeAndUniqueIdOfEachClass)
{
    Schema::Server server;
    EXPECT_EQ(server.getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_SERVER);
    EXPECT_EQ(server.GetUniqueIdImpl(), "SERVER:");
    server.SetIdentity("Vela Server Kaldro 9");
    EXPECT_EQ(server.GetUniqueIdImpl(), "SERVER:Vela Server Kaldro 9");
    EXPECT_FALSE(server.hasAttribute(ATTR_NAME_PRODUCT_NAME));

    // The designation is kept verbatim, leading and trailing spaces included, so ' PCIe Slot 1 '
    // gives 'Slot: PCIe Slot 1 '.
    Schema::Slot slot(" PCIe Slot 1 ");
    EXPECT_EQ(slot.getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_SLOT);
    EXPECT_EQ(slot.GetUniqueIdImpl(), "Slot: PCIe Slot 1 ");

    Schema::FailedArrayController failed("0x1234abcd");
    EXPECT_EQ(failed.getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER);
    EXPECT_EQ(failed.GetUniqueIdImpl(), "FAC:0x1234abcd");

    Schema::RemoteVolume volume;
    EXPECT_EQ(volume.getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_REMOTE_VOLUME);
    EXPECT_EQ(volume.GetUniqueIdImpl(), "RV:");
    // Trace: an empty volume gives 'RV:'. Volume number 2 adds ',V:2'. The identifier U then fills
    // the gap before the comma, giving 'RV:U,V:2'.
    volume.setAttribute(AttributePair(ATTR_NAME_VOLUME_NUMBER, "2"));
    EXPECT_EQ(volume.GetUniqueIdImpl(), "RV:,V:2");
    volume.setAttribute(AttributePair(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "U"));
    EXPECT_EQ(volume.GetUniqueIdImpl(), "RV:U,V:2");
}

// Equals follows the class and the identity that builds the unique id. A differing product name
// does not matter and a differing identity does. Equal text in two classes still compares unequal,
// in both directions.
TEST(SchemaTopClasses, EqualityFollowsIdentityAndNeverCrossesClasses)
{
    Schema::Server first;
    Schema::Server second;
    first.SetIdentity("S");
    second.SetIdentity("S");
    second.setAttribute(AttributePair(ATTR_NAME_PRODUCT_NAME, "other"));
    EXPECT_TRUE(first.Equals(second));
    second.SetIdentity("T");
    EXPECT_FALSE(first.Equals(second));

    EXPECT_TRUE(Schema::Slot("Slot 1").Equals(Schema::Slot("Slot 1")));
    EXPECT_FALSE(Schema::Slot("Slot 1").Equals(Schema::Slot("Slot 2")));

    Schema::FailedArrayController failed("Slot 1");
    EXPECT_TRUE(failed.Equals(Schema::FailedArrayController("Slot 1")));
    EXPECT_FALSE(failed.Equals(Schema::FailedArrayController("Slot 2")));
    // Same identity text, other class.
    EXPECT_FALSE(failed.Equals(Schema::Slot("Slot 1")));
    EXPECT_FALSE(Schema::Slot("Slot 1").Equals(failed));

    Schema::RemoteVolume a;
    Schema::RemoteVolume b;
    // Two fresh remote volumes are equal. Setting the volume number on only one breaks equality
    // until the other gets the same number.
    EXPECT_TRUE(a.Equals(b));
    b.setAttribute(AttributePair(ATTR_NAME_VOLUME_NUMBER, "1"));
    EXPECT_FALSE(a.Equals(b));
    a.setAttribute(AttributePair(ATTR_NAME_VOLUME_NUMBER, "1"));
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(first));
}

TEST(SchemaTopClasses, CloneCopiesIdentityAndAttributesButNotChildren)
{
    DevicePtr server(new Schema::Server());
    // SetIdentity is called through Schema::Server, so the shared pointer's device is cast back to
    // that class first.
    static_cast<Schema::Server&>(*server).SetIdentity("S");
    server->setAttribute(AttributePair(ATTR_NAME_PRODUCT_NAME, "S"));
    server->AddDevice(DevicePtr(new Schema::Slot("Slot 1")));
    ASSERT_EQ(childCount(server), 1u);

    // The clone is a separate object with the same identity and attributes but no children and no
    // parent. Changing its product name afterwards leaves the source's value at S.
    DevicePtr copy = server->Clone();
    EXPECT_NE(copy.get(), server.get());
    EXPECT_TRUE(copy->Equals(*server));
    EXPECT_EQ(copy->GetUniqueIdImpl(), "SERVER:S");
    EXPECT_EQ(childCount(copy), 0u);
    EXPECT_FALSE(copy->HasParent());
    copy->setAttribute(AttributePair(ATTR_NAME_PRODUCT_NAME, "changed"));
    EXPECT_EQ(server->getAttributeString(ATTR_NAME_PRODUCT_NAME), "S");

    // Each class's Clone keeps its own identity: the slot's designation, the failed controller's
    // text and the volume number all survive.
    DevicePtr slot = Schema::Slot("Slot 7").Clone();
    EXPECT_EQ(static_cast<Schema::Slot&>(*slot).GetDesignation(), "Slot 7");
    DevicePtr failed = Schema::FailedArrayController("F").Clone();
    EXPECT_EQ(failed->GetUniqueIdImpl(), "FAC:F");
    Schema::RemoteVolume volume;
    volume.setAttribute(AttributePair(ATTR_NAME_VOLUME_NUMBER, "4"));
    EXPECT_EQ(volume.Clone()->GetUniqueIdImpl(), "RV:,V:4");
}

// Adding a child sets its unique id attribute. A second slot with the same designation is refused,
// so the first object stays in the tree with its earlier attributes. A slot with another
// designation is accepted, giving two children.
TEST(SchemaTopClasses, RediscoveredSlotKeepsItsObjectAndOldAttributes)
{
    DevicePtr server(new Schema::Server());
    DevicePtr slot(new Schema::Slot("Slot 1"));
    slot->setAttribute(AttributePair(ATTR_NAME_SLOT_DESIGNATION, "Slot 1"));
    slot->setAttribute(AttributePair(ATTR_NAME_PRODUCT_NAME, "kept"));
    EXPECT_TRUE(server->AddDevice(slot));
    EXPECT_EQ(slot->getAttributeString(ATTR_NAME_UNIQUE_ID), "Slot:Slot 1");

    DevicePtr again(new Schema::Slot("Slot 1"));
    EXPECT_FALSE(server->AddDevice(again));
    EXPECT_TRUE(server->AddDevice(DevicePtr(new Schema::Slot("Slot 2"))));
    EXPECT_EQ(childCount(server), 2u);
    EXPECT_EQ(slot->getAttributeString(ATTR_NAME_PRODUCT_NAME), "kept");
}

TEST(SchemaTopClasses, OperationsReachOnlyTheirOwnClass)
{
    SlotVisitor visitor;
    Schema::Slot slot("Slot 3");
    EXPECT_EQ(visitor.visit(slot).getAttributeString(ATTR_NAME_SLOT_DESIGNATION), "Slot 3");
    // Calling through the base visitor interface still reaches the Slot overload, because the
    // generic visit hands the device to its own Accept.
    EXPECT_EQ(static_cast<Core::VisitorDevice&>(visitor).visit(slot).getAttributeString(ATTR_NAME_SLOT_DESIGNATION),
              "Slot 3");

    Schema::Server server;
    Schema::FailedArrayController failed("F");
    Schema::RemoteVolume volume;
    // Server, failed controller and remote volume have no overload in SlotVisitor. Their Accept
    // reports ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE and carries no designation.
    for (Core::Device* device : {static_cast<Core::Device*>(&server), static_cast<Core::Device*>(&failed),
                                 static_cast<Core::Device*>(&volume)}) {
        Core::OperationReturn result = device->Accept(visitor);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
        EXPECT_FALSE(result.hasAttribute(ATTR_NAME_SLOT_DESIGNATION));
    }
}

} // namespace
