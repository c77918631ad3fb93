// The rules of the association predicates and filters on hand-made devices:
// unassigned drives, an array's three drive maps, group members, volume
// identity, remote volume boxes, port names, the active-spare filter, the
// bus-parameters port test and the per-drive replaced-drive array.
#include "associationMembers.h"
#include "storage_library/commands/scriptedScsiDevice.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/testTree.h"
#include "storage_library/operations/associationArrayControllerPhysicalDrive.h"
#include "storage_library/operations/associationArrayPhysicalDrive.h"
#include "storage_library/operations/associationMirrorGroupPhysicalDrive.h"
#include "storage_library/operations/associationParityGroupPhysicalDrive.h"
#include "storage_library/operations/associationPhysicalDrivePhysicalDrive.h"
#include "storage_library/operations/associationPortDevice.h"
#include "storage_library/operations/associationRemoteVolumeExternalController.h"
#include "storage_library/operations/associationStorageEnclosurePort.h"
#include "storage_library/operations/associationStorageVolumeDevice.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/mirrorGroup.h"
#include "storage_library/schema/parityGroup.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/remoteVolume.h"
#include "storage_library/schema/storageVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using Core::DevicePtr;
using Attributes = std::vector<std::pair<const char*, const char*>>;

// A device of the type with exactly the attributes given.
DevicePtr Device(const char* type, const Attributes& attributes = {})
{
    // Each device made here is a TestDrive built with the same argument, 1, so only its type
    // attribute and the listed attributes set it apart from the others. A predicate that reads
    // attributes therefore sees exactly what each case lists.
    DevicePtr device(new TestTree::TestDrive(1));
    device->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, type));
    for (const auto& [name, value] : attributes) device->setAttribute(Core::AttributePair(name, value));
    return device;
}

// A schema physical drive with an empty name. The index is what the array and group predicates
// look up, and the kind defaults to 0.
DevicePtr Drive(uint16_t index, int32_t kind = 0)
{
    return DevicePtr(new Schema::PhysicalDrive("", index, kind));
}

// Sets each listed bit in an empty drive map. For example, Map({1, 5, 127}) sets bits 1, 5 and
// 127, and the array predicates then test those bits by drive index.
PhysicalDriveMap Map(std::initializer_list<uint64_t> bits)
{
    PhysicalDriveMap map;
    for (uint64_t bit : bits) map.set(bit);
    return map;
}

// Copies the drive numbers in order into the list type the group constructors take. Each number
// keeps its 16-bit width, so 300 stays 300.
Common::list<unsigned short> DriveSet(std::initializer_list<unsigned short> drives)
{
    Common::list<unsigned short> out;
    for (unsigned short d : drives) out.push_back(d);
    return out;
}

class AssociationRules : public ::testing::Test {
protected:
    // The test classes are reset both before and after every test, so a tree that TestTree builds
    // in one test never leaks into the next.
    void SetUp() override { TestTree::resetTestClasses(); }
    void TearDown() override { TestTree::resetTestClasses(); }
};

TEST_F(AssociationRules, UnassignedDrivesByTheirExactDriveType)
{
    const struct {
        // Null means the drive gets no drive-type attribute at all, which is not the same as an
        // empty value.
        const char* driveType;  // null: absent
        bool linked;
    } cases[] = {
        {ATTR_VALUE_DRIVE_TYPE_UNASSIGNED, true},
        {ATTR_VALUE_DRIVE_TYPE_DATA, false},
        {ATTR_VALUE_DRIVE_TYPE_SPARE, false},
        {nullptr, false},
    };
    // A null parent is passed in every case, so only the drive's own drive-type attribute decides.
    // Only the exact unassigned value links; data, spare and an absent type do not.
    Operations::ArrayControllerUnassignedDrivePredicate predicate;
    for (const auto& c : cases) {
        const DevicePtr drive = c.driveType ? Device(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, {{ATTR_NAME_DRIVE_TYPE, c.driveType}})
                                            : Device(ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
        EXPECT_EQ(predicate.test(DevicePtr(), drive), c.linked) << (c.driveType ? c.driveType : "absent");
    }
}

TEST_F(AssociationRules, ArrayMapsByDriveIndex)
{
    // The cases below show how the constructor's maps are used: the third argument is the data map
    // {1, 5, 127}, the fourth is the transient data map {3}, and the fifth is the spare map {5,
    // 9}.
    const DevicePtr array(new Schema::Array(0, LogicalDriveMap(), Map({1, 5, 127}), Map({3}), Map({5, 9}),
                                            PhysicalDriveMap(), PhysicalDriveMap(), Schema::Array::LogicalDriveList(),
                                            0, 0));
    Operations::DataDrivePredicate data;
    Operations::SpareDrivePredicate spare;
    Operations::TransientDataDrivePredicate transient;
    // Drive 5 sits in both the data map and the spare map and passes both predicates, so each map
    // is tested on its own. Drive 0 is set in no map.
    const struct {
        uint16_t index;
        bool data, spare, transient;
    } cases[] = {
        {1, true, false, false},  {3, false, false, true},  {5, true, true, false},
        {9, false, true, false},  {127, true, false, false},
        {128, false, false, false},  // beyond the 16-byte maps
        {0, false, false, false},
    };
    for (const auto& c : cases) {
        const DevicePtr drive = Drive(c.index);
        EXPECT_EQ(data.test(array, drive), c.data) << c.index;
        EXPECT_EQ(spare.test(array, drive), c.spare) << c.index;
        EXPECT_EQ(transient.test(array, drive), c.transient) << c.index;
    }
    // Only a physical drive below an array is tested.
    EXPECT_FALSE(data.test(array, Device(ATTR_VALUE_TYPE_PHYSICAL_DRIVE)));
    EXPECT_FALSE(data.test(Drive(1), Drive(1)));
}

TEST_F(AssociationRules, GroupMembersBySixteenBitIndex)
{
    const DevicePtr mirror(new Schema::MirrorGroup(0, DriveSet({2, 300})));
    // The parity group holds 44 itself, so drive 44 matches here while drive 300 does not.
    const DevicePtr parity(new Schema::ParityGroup(0, DriveSet({2, 44})));
    Operations::DataDriveMirrorGroupPredicate ofMirror;
    Operations::DataDriveParityGroupPredicate ofParity;
    EXPECT_TRUE(ofMirror.test(mirror, Drive(300)));
    EXPECT_FALSE(ofMirror.test(mirror, Drive(44)));  // not 300 cut to 8 bits
    EXPECT_TRUE(ofParity.test(parity, Drive(44)));
    EXPECT_FALSE(ofParity.test(parity, Drive(300)));
    // Each predicate reads its own group class only.
    EXPECT_FALSE(ofMirror.test(parity, Drive(2)));
    EXPECT_FALSE(ofParity.test(mirror, Drive(2)));
}

TEST_F(AssociationRules, VolumesMatchTheirCarrierByIdentity)
{
    const char* LD = ATTR_VALUE_TYPE_LOGICAL_DRIVE;
    const char* PD = ATTR_VALUE_TYPE_PHYSICAL_DRIVE;
    const char* HD = ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE;
    const char* RV = ATTR_VALUE_TYPE_REMOTE_VOLUME;
    // volume carries an identifier, a model and a serial number. noModel drops the model,
    // noIdentity has only an empty identifier, and paddedModel pairs a model with trailing blanks
    // with an identifier that no candidate carries.
    const Attributes volume = {{ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "600508B1"},
                               {ATTR_NAME_VOLUME_MODEL, "TOVRIN600SAS"},
                               {ATTR_NAME_VOLUME_SERIAL_NUMBER, "S100"}};
    const Attributes noModel = {{ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "600508B1"}, {ATTR_NAME_VOLUME_SERIAL_NUMBER, "S100"}};
    const Attributes noIdentity = {{ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, ""}};
    const Attributes paddedModel = {{ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "other"},
                                    {ATTR_NAME_VOLUME_MODEL, "TOVRIN600SAS  "},
                                    {ATTR_NAME_VOLUME_SERIAL_NUMBER, "S100"}};
    // The cases expect identifier equality for logical drives and remote volumes. For physical
    // drives they expect the drive's model and serial number to match after its blanks are
    // trimmed, or else its WWID to equal the identifier. The volume's own model is not trimmed. An
    // empty identifier matches a logical drive's empty identifier but not an absent one, and never
    // matches an empty WWID. Other device types never link.
    const struct {
        const char* label;
        Attributes volume;
        const char* type;
        Attributes candidate;
        bool linked;
    } cases[] = {
        {"logical drive, same identifier", volume, LD, {{ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "600508B1"}}, true},
        {"logical drive, other identifier", volume, LD, {{ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "600508B2"}}, false},
        {"logical drive without identifier, volume without", noIdentity, LD, {}, false},
        {"logical drive with an empty identifier, volume without", noIdentity, LD,
         {{ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, ""}}, true},
        {"remote volume, same identifier", volume, RV, {{ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "600508B1"}}, true},
        {"drive with padded model and serial", volume, PD,
         {{ATTR_NAME_DRIVE_MODEL, " TOVRIN600SAS  "}, {ATTR_NAME_SERIAL_NUMBER, "S100 "}}, true},
        {"drive of another serial, no WWID", volume, PD,
         {{ATTR_NAME_DRIVE_MODEL, "TOVRIN600SAS"}, {ATTR_NAME_SERIAL_NUMBER, "S101"}}, false},
        {"drive of another serial, its WWID the identifier", volume, HD,
         {{ATTR_NAME_DRIVE_MODEL, "TOVRIN600SAS"}, {ATTR_NAME_SERIAL_NUMBER, "S101"}, {ATTR_NAME_WWID, "600508B1"}}, true},
        {"volume model with blanks matches no model", paddedModel, PD,
         {{ATTR_NAME_DRIVE_MODEL, "TOVRIN600SAS"}, {ATTR_NAME_SERIAL_NUMBER, "S100"}}, false},
        {"volume without model: by WWID only", noModel, HD,
         {{ATTR_NAME_DRIVE_MODEL, "TOVRIN600SAS"}, {ATTR_NAME_SERIAL_NUMBER, "S100"}, {ATTR_NAME_WWID, "600508B1"}}, true},
        {"volume without model, drive of another WWID", noModel, HD,
         {{ATTR_NAME_DRIVE_MODEL, "TOVRIN600SAS"}, {ATTR_NAME_SERIAL_NUMBER, "S100"}, {ATTR_NAME_WWID, "600508B9"}}, false},
        {"no identity at all: an empty WWID is no match", noIdentity, HD, {{ATTR_NAME_WWID, ""}}, false},
        {"another device type", volume, ATTR_VALUE_TYPE_ARRAY_CONTROLLER,
         {{ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "600508B1"}, {ATTR_NAME_WWID, "600508B1"}}, false},
    };
    // The predicate reads only attributes, so both sides are plain devices built from each case.
    Operations::StorageVolumeLogicalDrivePredicate predicate;
    for (const auto& c : cases) {
        EXPECT_EQ(predicate.test(Device(ATTR_VALUE_TYPE_STORAGE_VOLUME, c.volume), Device(c.type, c.candidate)),
                  c.linked)
            << c.label;
    }
}

TEST_F(AssociationRules, RemoteVolumesMatchExternalControllersByBox)
{
    // Box indexes are compared as text. A volume without a box index matches only a candidate
    // whose box index is present and empty. A candidate without the attribute never links, and "0"
    // is not treated as empty.
    const struct {
        const char* volume;     // null: absent
        const char* candidate;  // null: absent
        bool linked;
    } cases[] = {
        {"2", "2", true}, {"2", "3", false}, {"2", nullptr, false},
        {nullptr, "", true}, {nullptr, "0", false}, {nullptr, nullptr, false},
    };
    Operations::RemoteVolumeExternalControllerPredicate predicate;
    // A null box leaves the attribute off entirely instead of setting it to an empty string.
    const auto withBox = [](const char* type, const char* box) {
        return box ? Device(type, {{ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX, box}}) : Device(type);
    };
    for (const auto& c : cases) {
        EXPECT_EQ(predicate.test(withBox(ATTR_VALUE_TYPE_REMOTE_VOLUME, c.volume),
                                 withBox(ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER, c.candidate)),
                  c.linked)
            << (c.volume ? c.volume : "-") << " / " << (c.candidate ? c.candidate : "-");
    }
}

TEST_F(AssociationRules, PortsMatchDrivesByNameWithoutMixedMode)
{
    // The controller carries nothing but its type, so the predicate matches drives by port name in
    // every case below.
    const DevicePtr controller = Device(ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    Operations::PortDevicePredicate predicate(ASSOCIATION_PORT_DEVICE, 3, controller);
    // Both sides must carry their attribute. An empty port name with no drive port fails, and so
    // does an absent port name with an empty drive port. A tape drive never links, even when the
    // names agree.
    const struct {
        const char* label;
        Attributes port;
        const char* type;
        Attributes drive;
        bool linked;
    } cases[] = {
        {"same name", {{ATTR_NAME_PORT_NAME, "1I"}}, ATTR_VALUE_TYPE_PHYSICAL_DRIVE, {{ATTR_NAME_PORT, "1I"}}, true},
        {"other name", {{ATTR_NAME_PORT_NAME, "1I"}}, ATTR_VALUE_TYPE_PHYSICAL_DRIVE, {{ATTR_NAME_PORT, "2I"}}, false},
        {"drive without a port", {{ATTR_NAME_PORT_NAME, ""}}, ATTR_VALUE_TYPE_PHYSICAL_DRIVE, {}, false},
        {"port without a name", {}, ATTR_VALUE_TYPE_PHYSICAL_DRIVE, {{ATTR_NAME_PORT, ""}}, false},
        {"not a physical drive", {{ATTR_NAME_PORT_NAME, "1I"}}, ATTR_VALUE_TYPE_TAPE_DRIVE, {{ATTR_NAME_PORT, "1I"}},
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(predicate.test(Device(ATTR_VALUE_TYPE_PORT, c.port), Device(c.type, c.drive)), c.linked) << c.label;
    }
}

TEST_F(AssociationRules, ActiveSpareFilterWantsAConfiguredControllerAndASpare)
{
    const char* notConfigured = ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_NOT_CONFIGURED;
    const char* notApplicable = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
    // The exact comment text expected when the drive type is not spare.
    const char* notSpare = "Device is not a spare drive - ATTR_NAME_DRIVE_TYPE != ATTR_VALUE_DRIVE_TYPE_SPARE";
    // The cases expect "2" and " +1x" to count as a configured controller, while "0", "none" and
    // an absent count are reported as not configured. A device that is not a physical drive is not
    // applicable and gets no comment. A physical drive whose drive type is not spare is not
    // applicable and gets the notSpare comment.
    const struct {
        const char* logicalDrives;  // null: absent
        const char* type;
        const char* driveType;      // null: absent
        const char* reason;         // null: available
        const char* comment;
    } cases[] = {
        {"2", ATTR_VALUE_TYPE_PHYSICAL_DRIVE, ATTR_VALUE_DRIVE_TYPE_SPARE, nullptr, ""},
        {" +1x", ATTR_VALUE_TYPE_PHYSICAL_DRIVE, ATTR_VALUE_DRIVE_TYPE_SPARE, nullptr, ""},
        {nullptr, ATTR_VALUE_TYPE_PHYSICAL_DRIVE, ATTR_VALUE_DRIVE_TYPE_SPARE, notConfigured, ""},
        {"0", ATTR_VALUE_TYPE_PHYSICAL_DRIVE, ATTR_VALUE_DRIVE_TYPE_SPARE, notConfigured, ""},
        {"none", ATTR_VALUE_TYPE_PHYSICAL_DRIVE, ATTR_VALUE_DRIVE_TYPE_SPARE, notConfigured, ""},
        {"2", ATTR_VALUE_TYPE_PHYSICAL_DRIVE, ATTR_VALUE_DRIVE_TYPE_DATA, notApplicable, notSpare},
        {"2", ATTR_VALUE_TYPE_PHYSICAL_DRIVE, ATTR_VALUE_DRIVE_TYPE_UNASSIGNED, notApplicable, notSpare},
        {"2", ATTR_VALUE_TYPE_PHYSICAL_DRIVE, nullptr, notApplicable, notSpare},
        {"2", ATTR_VALUE_TYPE_TAPE_DRIVE, ATTR_VALUE_DRIVE_TYPE_SPARE, notApplicable, ""},
    };
    for (const auto& c : cases) {
        // A fresh tree holding one controller with one drive is built for each case. The filter is
        // handed only the drive, so it reaches the logical-drive count through the drive's parent
        // controller.
        const DevicePtr root = TestTree::buildTree({{1, {1}}});
        const DevicePtr controller = TestTree::childAt(root, 0);
        const DevicePtr drive = TestTree::childAt(controller, 0);
        if (c.logicalDrives) controller->setAttribute(Core::AttributePair(ATTR_NAME_LOGICAL_DRIVE_COUNT, c.logicalDrives));
        drive->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, c.type));
        if (c.driveType) drive->setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_TYPE, c.driveType));
        // A new operation is made for each case, so no verdict carries over from the previous one.
        const Core::FilterReturn verdict = Operations::AssociationPhysicalDrivePhysicalDrive().getFilter()->filter(drive);
        const std::string label = std::string(c.logicalDrives ? c.logicalDrives : "-") + " " + c.type + " " +
                                  (c.driveType ? c.driveType : "-");
        EXPECT_EQ(verdict.isAvailable(), c.reason == nullptr) << label;
        // An available verdict is expected to carry an empty reason and an empty comment.
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason ? c.reason : "") << label;
        EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT), c.comment) << label;
    }
}

using association_test::Ids;
using association_test::Members;

TEST_F(AssociationRules, AnArrayLinksTheDrivesOfItsOwnControllerBothWays)
{
    // Two controllers. The array, d1 and d2 go under the first; other, which also has drive index
    // 1, goes under the second. The data map is {1}, the transient map is empty and the spare map
    // is {1, 2}, so d1 is both a data drive and a spare.
    const DevicePtr root = TestTree::buildTree({{1, {}}, {2, {}}});
    const DevicePtr c1 = TestTree::childAt(root, 0);
    const DevicePtr c2 = TestTree::childAt(root, 1);
    const DevicePtr array(new Schema::Array(0, LogicalDriveMap(), Map({1}), PhysicalDriveMap(), Map({1, 2}),
                                            PhysicalDriveMap(), PhysicalDriveMap(), Schema::Array::LogicalDriveList(),
                                            0, 0));
    const DevicePtr d1 = Drive(1), d2 = Drive(2), other = Drive(1);
    for (const DevicePtr& d : {array, d1, d2}) c1->AddDevice(d);
    c2->AddDevice(other);
    Operations::AssociationArrayPhysicalDrive operation;
    // Visiting the array links its drives both ways. An empty transient map yields no transient
    // association at all rather than an empty one.
    EXPECT_EQ(operation.visit(*array).getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(Members(array, ASSOCIATION_DATA_DRIVE), Ids({d1}));
    EXPECT_EQ(Members(array, ASSOCIATION_SPARE_DRIVE), Ids({d1, d2}));
    EXPECT_FALSE(array->HasAssociation(ASSOCIATION_TRANSIENT_DATA_DRIVE));
    EXPECT_EQ(Members(d1, ASSOCIATION_DATA_DRIVE), Ids({array}));
    EXPECT_EQ(Members(d1, ASSOCIATION_SPARE_DRIVE), Ids({array}));
    EXPECT_EQ(Members(d2, ASSOCIATION_SPARE_DRIVE), Ids({array}));
    // Index 1 under the second controller gains no link, so drives are sought only among the
    // array's own controller's devices.
    EXPECT_EQ(other->AssociationsBegin(), other->AssociationsEnd());
}

TEST_F(AssociationRules, RemoteVolumesLinkTheExternalControllersOfTheirBoxBothWays)
{
    const DevicePtr root = TestTree::buildTree({{1, {}}, {2, {}}});
    const DevicePtr controller = TestTree::childAt(root, 0);
    const DevicePtr volume(new Schema::RemoteVolume());
    // The volume's box is 2. The three external controllers have boxes 2, 1 and 2, and the third
    // is placed under the second controller, so only externals[0] shares both the box and the
    // controller.
    volume->setAttribute(Core::AttributePair(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX, "2"));
    controller->AddDevice(volume);
    DevicePtr externals[3];
    const char* boxes[3] = {"2", "1", "2"};
    for (int i = 0; i < 3; ++i) {
        externals[i] = DevicePtr(new TestTree::TestDrive(10 + i));
        externals[i]->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER));
        externals[i]->setAttribute(Core::AttributePair(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX, boxes[i]));
        // The third one belongs to another controller.
        (i < 2 ? controller : TestTree::childAt(root, 1))->AddDevice(externals[i]);
    }
    // Only externals[0] links, and in both directions. externals[1] fails on its box, and
    // externals[2] fails because it sits under another controller.
    Operations::AssociationRemoteVolumeExternalController operation;
    EXPECT_EQ(operation.visit(*volume).getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(Members(volume, ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER), Ids({externals[0]}));
    EXPECT_EQ(Members(externals[0], ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER), Ids({volume}));
    EXPECT_FALSE(externals[1]->HasAssociation(ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER));
    EXPECT_FALSE(externals[2]->HasAssociation(ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER));
}

TEST_F(AssociationRules, AVolumeIsSoughtAmongTheDevicesItsControllerModeGives)
{
    // Below the controller: a logical drive, a physical drive and a drive
    // behind a host bus adapter all carrying the volume's identity, and a
    // remote volume of the same identifier. "-" marks an absent attribute.
    const struct {
        const char* label;
        const char* controllerType;
        const char* hbaModeEnabled;
        const char* controllerMode;
        // When false, only the logical drive is given another identifier, and every other
        // candidate keeps the volume's.
        bool logicalDriveMatches;
        // The cases expect the mode attribute to win over HBA-mode-enabled, which counts only when
        // the mode attribute is absent. In RAID mode remote volumes are sought only when no
        // logical drive matches. Mixed mode links the physical drive before the logical drive, and
        // a host bus adapter links only its non-array drives.
        std::vector<std::string> linked;  // candidate types, in link order
    } cases[] = {
        {"RAID mode: logical drives", ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "-", ATTR_VALUE_CONTROLLER_MODE_VELAARRAY, true,
         {ATTR_VALUE_TYPE_LOGICAL_DRIVE}},
        {"RAID mode, no logical drive matches: remote volumes", ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "-",
         ATTR_VALUE_CONTROLLER_MODE_VELAARRAY, false, {ATTR_VALUE_TYPE_REMOTE_VOLUME}},
        {"HBA mode enabled, no mode attribute: physical drives", ATTR_VALUE_TYPE_ARRAY_CONTROLLER,
         ATTR_VALUE_HBA_MODE_ENABLED_TRUE, "-", true, {ATTR_VALUE_TYPE_PHYSICAL_DRIVE}},
        {"the mode attribute decides over HBA mode enabled", ATTR_VALUE_TYPE_ARRAY_CONTROLLER,
         ATTR_VALUE_HBA_MODE_ENABLED_TRUE, ATTR_VALUE_CONTROLLER_MODE_VELAARRAY, true, {ATTR_VALUE_TYPE_LOGICAL_DRIVE}},
        {"mixed mode: both", ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "-", ATTR_VALUE_CONTROLLER_MODE_MIXED, true,
         {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, ATTR_VALUE_TYPE_LOGICAL_DRIVE}},
        {"mixed mode, a drive but no logical drive: remote volumes too", ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "-",
         ATTR_VALUE_CONTROLLER_MODE_MIXED, false, {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, ATTR_VALUE_TYPE_REMOTE_VOLUME}},
        {"host bus adapter: its drives only", ATTR_VALUE_TYPE_HBA, "-", "-", true,
         {ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE}},
    };
    for (const auto& c : cases) {
        // A fresh tree for each case, so no link from one case remains in the next.
        const DevicePtr root = TestTree::buildTree({{1, {}}});
        const DevicePtr controller = TestTree::childAt(root, 0);
        controller->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, c.controllerType));
        if (std::string(c.hbaModeEnabled) != "-") {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_HBA_MODE_ENABLED, c.hbaModeEnabled));
        }
        if (std::string(c.controllerMode) != "-") {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_MODE, c.controllerMode));
        }
        // The volume's identifier, model and serial number equal those set on every candidate
        // below, so the controller mode alone decides which candidates link.
        const DevicePtr volume(new Schema::StorageVolume("", "600508B1", "TOVRIN600SAS", "S100"));
        controller->AddDevice(volume);
        const char* types[] = {ATTR_VALUE_TYPE_LOGICAL_DRIVE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE,
                               ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, ATTR_VALUE_TYPE_REMOTE_VOLUME};
        std::map<std::string, DevicePtr> byType;
        // The bay number counts up from 10, so each candidate is a distinct TestDrive.
        int bay = 10;
        for (const char* type : types) {
            const DevicePtr d(new TestTree::TestDrive(bay++));
            d->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, type));
            d->setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_MODEL, "TOVRIN600SAS"));
            d->setAttribute(Core::AttributePair(ATTR_NAME_SERIAL_NUMBER, "S100"));
            const bool other = std::string(type) == ATTR_VALUE_TYPE_LOGICAL_DRIVE && !c.logicalDriveMatches;
            d->setAttribute(Core::AttributePair(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, other ? "600508B9" : "600508B1"));
            controller->AddDevice(d);
            byType[type] = d;
        }
        Operations::AssociationStorageVolumeDevice operation;
        EXPECT_EQ(operation.visit(*volume).getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
        std::vector<DevicePtr> expected;
        // The expected list is built in the case's link order from the device of each named type.
        for (const std::string& type : c.linked) expected.push_back(byType.at(type));
        EXPECT_EQ(Members(volume, ASSOCIATION_STORAGE_VOLUME_DEVICE), Ids(expected)) << c.label;
        // Every candidate is also checked from its own side: a linked one names only the volume,
        // and any other has no member.
        for (const auto& [type, d] : byType) {
            const bool linked = std::find(c.linked.begin(), c.linked.end(), type) != c.linked.end();
            EXPECT_EQ(Members(d, ASSOCIATION_STORAGE_VOLUME_DEVICE), linked ? Ids({volume}) : Ids({})) << c.label;
        }
    }
}

// A sense-bus-parameters reply with the path fields set.
struct BusReply {
    // A zero-filled reply. Each setter writes at a byte offset and returns the reply, so calls can
    // be chained.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1536, 0);
    BusReply& u8(std::size_t at, uint8_t value)
    {
        bytes[at] = value;
        return *this;
    }
    BusReply& text(std::size_t at, const char* value)
    {
        // Copies the text without its terminating zero, so the zero bytes already in the buffer
        // end a shorter name.
        std::memcpy(bytes.data() + at, value, std::strlen(value));
        return *this;
    }
    BusReply& length(uint32_t value)
    {
        // Writes the valid length in little-endian order at bytes 482 to 485. For example, 1276 =
        // 0x04FC becomes FC 04 00 00.
        for (int i = 0; i < 4; ++i) bytes[482 + i] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    // Long names sit in 8-byte slots from byte 1210, path p at 1210 + 8p: path 7 occupies bytes
    // 1266 to 1273. "Port 1I " fills path 0's slot exactly.
    BusReply& longName(unsigned path, const char* value) { return text(1210 + 8 * path, value); }
};

TEST_F(AssociationRules, BusParametersNameThePortsOfTheirPaths)
{
    // Long names on paths 0 to 7; path 0 is named "Port 1I " with a blank.
    BusReply named;
    // The base reply has the short connector name "1I" at byte 214 and long names on paths 0, 1, 3
    // and 7. No path bits are set, and the active-path byte at 425 is 0.
    named.text(214, "1I").longName(0, "Port 1I ").longName(1, "Port 2I").longName(3, "Port 4I").longName(7, "Port 8I");
    // Copies the base reply, sets the listed bytes, and writes the valid length, which defaults to
    // 0.
    const auto with = [&](std::initializer_list<std::pair<std::size_t, uint8_t>> fields, uint32_t length = 0) {
        BusReply reply = named;
        for (const auto& [at, value] : fields) reply.u8(at, value);
        return reply.length(length);
    };
    // Traced from the cases: byte 423 bit 0x02 marks path 1 as present, and byte 424 bit 0x08
    // marks path 3 as failed. An active path of 0 to 7 names that path, 8 to 31 names none, and 32
    // to 39 name paths 0 to 7, so 39 - 32 = 7. With a valid length of 1276, byte 1275 is covered
    // and its bit 0x80 names path 7; with 1275 it is not covered. Short names match the connector
    // name whenever any path bit is set.
    const struct {
        const char* label;
        BusReply reply;
        bool longNames;
        const char* port;
        bool named;
    } cases[] = {
        {"the active path 0 alone, trimmed long name", with({}), true, "Port 1I", true},
        {"a path without its bit", with({}), true, "Port 2I", false},
        {"a present path", with({{423, 0x02}}), true, "Port 2I", true},
        {"a failed path", with({{424, 0x08}}), true, "Port 4I", true},
        {"the active path 3", with({{425, 3}}), true, "Port 4I", true},
        {"an active path of 8 to 31 adds no bit", with({{425, 9}}), true, "Port 1I", false},
        {"an active path of 32 is path 0", with({{425, 32}}), true, "Port 1I", true},
        {"an active path of 39 is path 7", with({{425, 39}}), true, "Port 8I", true},
        {"further paths within the valid length", with({{425, 8}, {1275, 0x80}}, 1276), true, "Port 8I", true},
        {"further paths beyond the valid length", with({{425, 8}, {1275, 0x80}}, 1275), true, "Port 8I", false},
        {"short names: the box's connector", with({{425, 8}, {423, 0x40}}), false, "1I", true},
        {"short names need a path bit", with({{425, 8}}), false, "1I", false},
        {"short names are not long ones", with({}), false, "Port 1I", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Operations::BusParametersNamePort(Schema::ReplyBytes(c.reply.bytes.data(), c.reply.bytes.size()),
                                                    c.longNames, c.port),
                  c.named)
            << c.label;
    }
    // A reply cut before the connector names names no port.
    EXPECT_FALSE(Operations::BusParametersNamePort(Schema::ReplyBytes(named.bytes.data(), 214), false, "1I"));
}

TEST_F(AssociationRules, ReplacedDrivesByteOrWordPerDrive)
{
    // The record is 3584 bytes, zeroed, and only the listed bytes are set.
    typedef Common::copy_ptr<_LOGICAL_DRIVE_STATUS> Status;
    // In the 128-drive case there is one byte per drive from byte 843, and drive 128 reads 0. In
    // the 256-drive case the little-endian word at 1012 holds 0x0C00 = 3072, where 16-bit entries
    // begin. Drive 200 sits at 3072 + 400 = 3472, and its bytes 0x2C, 0x01 read as 300. The byte
    // written at 843 + 5 is ignored. With 3172 bytes received, the word array (3072 + 2 × 256 =
    // 3584) does not fit, so even entry 1 at 3074 reads 0. With 900 bytes received, the byte array
    // (843 + 128 = 971) does not fit either.
    const struct {
        const char* label;
        uint16_t maxDrives;
        std::size_t received;
        std::vector<std::pair<std::size_t, uint8_t>> bytes;
        std::vector<std::pair<uint64_t, uint16_t>> entries;
        uint64_t count;
    } cases[] = {
        {"bytes at 843", 128, 3584, {{843 + 9, 4}, {843 + 127, 200}}, {{9, 4}, {127, 200}, {128, 0}}, 128},
        {"16-bit entries where 1012 points", 256, 3584,
         {{1012, 0x00}, {1013, 0x0C}, {3072 + 2 * 200, 0x2C}, {3072 + 2 * 200 + 1, 0x01}, {843 + 5, 9}},
         {{200, 300}, {5, 0}, {255, 0}, {256, 0}}, 256},
        {"an array beyond the reply reads zero", 256, 3072 + 100,
         {{1012, 0x00}, {1013, 0x0C}, {3072 + 2, 7}}, {{1, 0}}, 256},
        {"byte entries beyond the reply read zero", 128, 900, {{843 + 1, 7}}, {{1, 0}}, 128},
    };
    for (const auto& c : cases) {
        Status record = Status::raw(3584);
        std::memset(record.bytes(), 0, record.byteSize());
        for (const auto& [at, value] : c.bytes) record.bytes()[at] = value;
        testing_support::ScriptedBmicDevice controller;
        // The cases tie 128 drives to the byte form and 256 drives to the word form. The entry
        // count equals this value even when the reply is too short.
        controller.maxPhysicalDrives = c.maxDrives;
        // The received count limits which bytes may be read, while the record itself keeps all
        // 3584 bytes.
        const DriveMaps::ReplacedDrives replaced(controller, record, c.received);
        EXPECT_EQ(replaced.entryCount(), c.count) << c.label;
        for (const auto& [drive, value] : c.entries) EXPECT_EQ(replaced.entry(drive), value) << c.label << " " << drive;
    }
}

} // namespace
