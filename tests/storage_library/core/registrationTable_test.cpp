/*
 * Checks the operation registry that ties device types to their operations: the type directory and
 * its class lists, the table of (type, operation) pairs, the pool of operation creators, the
 * command-status table, and the enable calls that append to class lists. The expected values come
 * from registrationExpectations.inc. Its expectedTable gives each type with rows, each row naming
 * an operation and marked " +" when enabled at registration. Its expectedOperations gives each
 * operation's kind, phase flags, capability flag and association target. SetUp registers
 * everything before each test; a second registration changes no count, so repeating it per test
 * adds nothing.
 */
#include "storage_library/commands/commandStatus.h"
#include "storage_library/core/capability.h"
#include "storage_library/core/deviceAssociationOperation.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/diskExtent.h"
#include "storage_library/schema/driveCage.h"
#include "storage_library/schema/expander.h"
#include "storage_library/schema/externalArrayController.h"
#include "storage_library/schema/failedArrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/mirrorGroup.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"
#include "storage_library/schema/parityGroup.h"
#include "storage_library/schema/phy.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/port.h"
#include "storage_library/schema/remoteVolume.h"
#include "storage_library/schema/sep.h"
#include "storage_library/schema/sensor.h"
#include "storage_library/schema/server.h"
#include "storage_library/schema/slot.h"
#include "storage_library/schema/storageEnclosure.h"
#include "storage_library/schema/storageVolume.h"
#include "storage_library/schema/tapeDrive.h"
#include "storage_library/schema/tasks.h"

#include "testTree.h"

#include <gtest/gtest.h>

#include <set>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

#include "registrationExpectations.inc"

using Core::OperationRegistry;

// Linear strcmp scan over expectedTable, used to ignore directory and pair entries of types the
// table does not cover.
bool isExpectedType(const char* type)
{
    for (const ExpectedType& expected : expectedTable) {
        if (std::strcmp(expected.type, type) == 0) {
            return true;
        }
    }
    return false;
}

// The name is everything before the first blank: a row "NAME +" gives "NAME", and a row with no
// blank is all name.
std::string rowName(const char* row)
{
    std::string name(row);
    const std::size_t blank = name.find(' ');
    return blank == std::string::npos ? name : name.substr(0, blank);
}

// A row counts as enabled when " +" appears anywhere in it.
bool rowEnabled(const char* row)
{
    return std::string(row).find(" +") != std::string::npos;
}

std::vector<std::string> namesOf(Core::OperationList& list)
{
    std::vector<std::string> names;
    for (Core::OperationIterator it = list.begin(); it != list.end(); ++it) {
        names.push_back((*it)->getName());
    }
    return names;
}

// Returns the very class list the directory entry points to, so callers inspect or grow the list
// devices use.
Core::OperationList& listOf(const char* type)
{
    const int index = OperationRegistry::findType(type);
    EXPECT_GE(index, 0) << type;
    return *OperationRegistry::typeDirectory[index].operations;
}

class RegistrationTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both registrations run before every test; SecondRegistrationChangesNothing shows that
        // repeating them adds no types, pairs or creators.
        OperationRegistry::registerOperations();
        OperationRegistry::registerFlashOperations();
    }
};

TEST_F(RegistrationTable, TypesArePlacedInDirectoryOrderWithTheirClassLists)
{
    std::vector<std::string> order;
    for (uint32_t i = 0; i < OperationRegistry::typeCount; ++i) {
        // Only expected types are collected, so other types may sit between them, but the relative
        // order of the expected types must match the table.
        if (isExpectedType(OperationRegistry::typeDirectory[i].typeName)) {
            order.push_back(OperationRegistry::typeDirectory[i].typeName);
        }
    }
    std::vector<std::string> expected;
    for (const ExpectedType& type : expectedTable) {
        expected.push_back(type.type);
    }
    EXPECT_EQ(order, expected);

    // Compared by address: the directory must point at each schema class's own static list.
    const std::map<std::string, Core::OperationList*> lists = {
        {ATTR_VALUE_TYPE_MOD_ROOT, &DeviceOperationRegistry<Schema::ModRoot>::classOperations()},
        {ATTR_VALUE_TYPE_ARRAY, &DeviceOperationRegistry<Schema::Array>::classOperations()},
        {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, &DeviceOperationRegistry<Schema::ArrayController>::classOperations()},
        {ATTR_VALUE_TYPE_DRIVE_CAGE, &DeviceOperationRegistry<Schema::DriveCage>::classOperations()},
        {ATTR_VALUE_TYPE_EXPANDER, &DeviceOperationRegistry<Schema::Expander>::classOperations()},
        {ATTR_VALUE_TYPE_LOGICAL_DRIVE, &DeviceOperationRegistry<Schema::LogicalDrive>::classOperations()},
        {ATTR_VALUE_TYPE_MIRROR_GROUP, &DeviceOperationRegistry<Schema::MirrorGroup>::classOperations()},
        {ATTR_VALUE_TYPE_PARITY_GROUP, &DeviceOperationRegistry<Schema::ParityGroup>::classOperations()},
        {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, &DeviceOperationRegistry<Schema::PhysicalDrive>::classOperations()},
        {ATTR_VALUE_TYPE_TAPE_DRIVE, &DeviceOperationRegistry<Schema::TapeDrive>::classOperations()},
        {ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE,
         &DeviceOperationRegistry<Schema::NonVelaArrayPhysicalDrive>::classOperations()},
        {ATTR_VALUE_TYPE_PORT, &DeviceOperationRegistry<Schema::Port>::classOperations()},
        {ATTR_VALUE_TYPE_SEP, &DeviceOperationRegistry<Schema::SEP>::classOperations()},
        {ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, &DeviceOperationRegistry<Schema::StorageEnclosure>::classOperations()},
        {ATTR_VALUE_TYPE_HBA, &DeviceOperationRegistry<Schema::HostBusAdapter>::classOperations()},
        {ATTR_VALUE_TYPE_STORAGE_VOLUME, &DeviceOperationRegistry<Schema::StorageVolume>::classOperations()},
        {ATTR_VALUE_TYPE_REMOTE_VOLUME, &DeviceOperationRegistry<Schema::RemoteVolume>::classOperations()},
        {ATTR_VALUE_TYPE_SERVER, &DeviceOperationRegistry<Schema::Server>::classOperations()},
    };
    for (const auto& entry : lists) {
        EXPECT_EQ(&listOf(entry.first.c_str()), entry.second) << entry.first;
    }
    // These types get no directory entry at all, and the Phy class list stays empty.
    for (const char* unregistered : {ATTR_VALUE_TYPE_PHY, ATTR_VALUE_TYPE_SENSOR, ATTR_VALUE_TYPE_SLOT,
                                     ATTR_VALUE_TYPE_TASK, ATTR_VALUE_TYPE_DISK_EXTENT}) {
        EXPECT_EQ(OperationRegistry::findType(unregistered), -1) << unregistered;
    }
    EXPECT_TRUE(DeviceOperationRegistry<Schema::Phy>::classOperations().empty());
}

TEST_F(RegistrationTable, PairsOfEveryTypeInTableOrder)
{
    std::map<std::string, std::vector<std::string>> registered;
    std::size_t pairs = 0;
    // Each type collects its pair names in table order, whether the row is enabled or not.
    for (uint32_t i = 0; i < OperationRegistry::pairCount; ++i) {
        const OperationRegistry::PairEntry& pair = OperationRegistry::pairTable[i];
        if (isExpectedType(pair.typeName)) {
            registered[pair.typeName].push_back(pair.operationName);
            ++pairs;
        }
    }
    EXPECT_EQ(pairs, 111u);
    for (const ExpectedType& type : expectedTable) {
        std::vector<std::string> expected;
        for (const char* row : type.rows) {
            expected.push_back(rowName(row));
        }
        EXPECT_EQ(registered[type.type], expected) << type.type;
    }
}

TEST_F(RegistrationTable, ClassListsHoldTheOperationsEnabledAtRegistration)
{
    std::size_t objects = 0;
    for (const ExpectedType& type : expectedTable) {
        std::vector<std::string> expected;
        for (const char* row : type.rows) {
            // Only rows marked " +" become objects at registration: 39 in total, 12 of them on the
            // array controller, while SEP, expander, tape drive and server start with empty lists.
            if (rowEnabled(row)) {
                expected.push_back(rowName(row));
            }
        }
        EXPECT_EQ(namesOf(listOf(type.type)), expected) << type.type;
        objects += expected.size();
    }
    EXPECT_EQ(objects, 39u);
    EXPECT_EQ(namesOf(listOf(ATTR_VALUE_TYPE_ARRAY_CONTROLLER)).size(), 12u);
    for (const char* empty : {ATTR_VALUE_TYPE_SEP, ATTR_VALUE_TYPE_EXPANDER, ATTR_VALUE_TYPE_TAPE_DRIVE,
                              ATTR_VALUE_TYPE_SERVER}) {
        EXPECT_TRUE(listOf(empty).empty()) << empty;
    }
}

TEST_F(RegistrationTable, CreatorPoolHoldsEveryOperationClassOnceWithItsFixedData)
{
    std::vector<std::string> pool;
    std::map<std::string, Common::shared_ptr<DeviceOperationCreatorBase>> creators;
    // create() is called only to read each creator's name; names starting with OPERATION_TEST_ are
    // skipped.
    for (OperationRegistry::CreatorList::iterator it = OperationRegistry::creatorPool.begin();
         it != OperationRegistry::creatorPool.end(); ++it) {
        const std::string name = (*it)->create()->getName();
        if (name.rfind("OPERATION_TEST_", 0) == 0) {
            continue;
        }
        pool.push_back(name);
        creators[name] = *it;
    }
    std::vector<std::string> expectedNames;
    for (const ExpectedOperation& operation : expectedOperations) {
        expectedNames.push_back(operation.name);
    }
    // Compared with the ordered expected list, so an extra, missing or reordered creator makes the
    // two differ.
    EXPECT_EQ(pool, expectedNames);

    std::set<std::string> placeholders;
// X-macro: each placeholder entry of operationPlaceholders.inc adds only its name to the set.
#define KIVO_PLACEHOLDER(Class, Name, Kind, Flags, Capabilities) placeholders.insert(#Name);
#define KIVO_PLACEHOLDER_ASSOCIATION(Class, Name, Target) placeholders.insert(#Name);
#include "storage_library/operations/placeholders/operationPlaceholders.inc"
#undef KIVO_PLACEHOLDER
#undef KIVO_PLACEHOLDER_ASSOCIATION
    // Device passed to visit; the filter check below builds a separate TestDrive.
    TestTree::TestDrive device(1);
    for (const ExpectedOperation& expected : expectedOperations) {
        ASSERT_TRUE(creators.count(expected.name)) << expected.name;
        Common::shared_ptr<Core::DeviceOperation> operation = creators[expected.name]->create();
        // A use count of 1 shows create() hands out a new object that the creator keeps no
        // reference to.
        EXPECT_EQ(operation.use_count(), 1);
        EXPECT_EQ(operation->getKind(), expected.kind) << expected.name;
        EXPECT_EQ(operation->getPhaseFlags(), expected.flags) << expected.name;
        EXPECT_EQ(dynamic_cast<Core::CapabilityPublisher*>(operation.get()) != nullptr, expected.capabilities)
            << expected.name;
        Core::DeviceAssociationOperation* association =
            dynamic_cast<Core::DeviceAssociationOperation*>(operation.get());
        // A target of "-" marks a plain operation; any other value must be an association
        // operation aimed at that type.
        if (std::string(expected.target) == "-") {
            EXPECT_EQ(association, nullptr) << expected.name;
        } else {
            ASSERT_NE(association, nullptr) << expected.name;
            EXPECT_EQ(association->getTargetType(), expected.target) << expected.name;
        }
        // Until its own class exists, an operation answers "not supported"
        // and its filter refuses it, so that no device offers it.
        if (placeholders.count(expected.name) == 0) continue;
        // Association placeholders have only their visit checked, not their filter.
        Core::OperationReturn result = operation->visit(device);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_NOT_SUPPORTED) << expected.name;
        if (association == nullptr) {
            const Core::DevicePtr drive(new TestTree::TestDrive(2));
            const Core::FilterReturn verdict = operation->getFilter()->filter(drive);
            EXPECT_FALSE(verdict.isAvailable()) << expected.name;
            EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
                      ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED)
                << expected.name;
        }
    }
}

TEST_F(RegistrationTable, CommandStatusNamesAreRecorded)
{
    std::vector<std::string> names;
    // Collects the records that match any command status with these fixed status, sense key and
    // ascq values, each labelled with its asc in decimal: 0x24 prints as 36, 0x26 as 38 and 0x2C
    // as 44.
    for (const CommandStatus::StatusRecord& record : CommandStatus::statusTable()) {
        if (record.commandStatus == CommandStatus::ANY_COMMAND_STATUS && record.scsiStatus == 0x02 &&
            record.senseKey == 0x05 && record.ascq == 0xFF) {
            names.push_back(std::to_string(record.asc) + ":" + record.name);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"36:ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB",
                                               "38:ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST",
                                               "44:ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR"}));

    // The start-up records match any command status.
    class Outcome : public SCSIStatus {
    public:
        // Feeds one device status and one sense triple into SCSIStatus, so getStatusName resolves
        // a name from the table.
        Outcome(uint16_t commandStatus, uint8_t asc)
        {
            recordDeviceStatus(commandStatus, 2);
            recordSense(5, asc, 0);
        }
    };
    // Command status 1 and 0x00FF both resolve, and an ascq of 0 here still finds the records
    // stored with 0xFF.
    EXPECT_STREQ(Outcome(1, 0x24).getStatusName(), "ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB");
    EXPECT_STREQ(Outcome(0x00FF, 0x26).getStatusName(), "ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST");
    EXPECT_STREQ(Outcome(1, 0x2C).getStatusName(), "ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR");
}

TEST_F(RegistrationTable, SecondRegistrationChangesNothing)
{
    // Snapshots the counts left by the registration in SetUp, then registers again.
    const uint32_t types = OperationRegistry::typeCount;
    const uint32_t pairs = OperationRegistry::pairCount;
    const std::size_t pool = OperationRegistry::creatorPool.size();
    OperationRegistry::registerOperations();
    OperationRegistry::registerFlashOperations();
    EXPECT_EQ(OperationRegistry::typeCount, types);
    EXPECT_EQ(OperationRegistry::pairCount, pairs);
    EXPECT_EQ(OperationRegistry::creatorPool.size(), pool);
}

// The enable calls of the storage library adapter.
TEST_F(RegistrationTable, EnableCallsAppendAfterTheRegisteredOperations)
{
    // Twenty enable calls: sixteen append, two name an operation the type's list already holds,
    // and two name an operation never paired with the type.
    const struct {
        const char* type;
        const char* operation;
    } enables[] = {
        {ATTR_VALUE_TYPE_MOD_ROOT, OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY},
        {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_EXPANDERS},
        {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE},
        {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_WRITE_FLASH_SEP_FIRMWARE},
        {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE},
        {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_READ_BMIC_COMMAND},
        {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_WRITE_BMIC_COMMAND},
        {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_WRITE_SCSI_COMMAND},
        {ATTR_VALUE_TYPE_HBA, OPERATION_WRITE_FLASH_SEP_FIRMWARE},
        {ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_SEPS},
        {ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_EXPANDERS},
        {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, OPERATION_READ_SCSI_COMMAND},
        {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, OPERATION_WRITE_SCSI_COMMAND},
        {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, OPERATION_SEND_ATA_COMMAND},
        {ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, OPERATION_WRITE_SCSI_COMMAND},
        {ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, OPERATION_SEND_ATA_COMMAND},
        // already present: no second object
        {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_ARRAYS},
        {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_EXPANDERS},
        // never registered for the type
        {ATTR_VALUE_TYPE_HBA, OPERATION_DISCOVER_SEPS},
        {ATTR_VALUE_TYPE_PHY, OPERATION_DISCOVER_PHYS},
    };
    std::size_t before = 0;
    for (const ExpectedType& type : expectedTable) {
        before += listOf(type.type).size();
    }
    for (const auto& enable : enables) {
        OperationRegistry::enableOperation(enable.type, enable.operation);
    }
    std::size_t after = 0;
    for (const ExpectedType& type : expectedTable) {
        after += listOf(type.type).size();
    }
    // Sixteen new objects: one for the root, seven for the array controller, one for the HBA, two
    // for the enclosure, three for the physical drive and two for the other drive type.
    EXPECT_EQ(after - before, 16u);

    std::vector<std::string> controller = namesOf(listOf(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    // 12 registered plus 7 enabled: index 11 is the last registered operation, 12 the first one
    // appended and 18 the last; the repeated DISCOVER_EXPANDERS call added nothing.
    ASSERT_EQ(controller.size(), 19u);
    EXPECT_EQ(controller[11], OPERATION_ASSOCIATION_ARRAY_CONTROLLER_PHYSICAL_DRIVE);
    EXPECT_EQ(controller[12], OPERATION_DISCOVER_EXPANDERS);
    EXPECT_EQ(controller[18], OPERATION_WRITE_SCSI_COMMAND);
    EXPECT_EQ(listOf(ATTR_VALUE_TYPE_HBA).size(), 4u);

    // One creator, three separate objects.
    Core::OperationList& sep = listOf(ATTR_VALUE_TYPE_SEP);
    // Made after the counts above, so it does not change the sixteen; the SEP list was empty,
    // hence size 1.
    OperationRegistry::enableOperation(ATTR_VALUE_TYPE_SEP, OPERATION_WRITE_FLASH_SEP_FIRMWARE);
    ASSERT_EQ(sep.size(), 1u);
    Core::DeviceOperation* forSep = sep.front().get();
    // The HBA copy is its last entry, appended by the enable call above.
    Core::DeviceOperation* forHba = listOf(ATTR_VALUE_TYPE_HBA).back().get();
    Core::DeviceOperation* forController = nullptr;
    Core::OperationList& controllerList = listOf(ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    for (Core::OperationIterator it = controllerList.begin(); it != controllerList.end(); ++it) {
        if ((*it)->getName() == OPERATION_WRITE_FLASH_SEP_FIRMWARE) {
            forController = it->get();
        }
    }
    ASSERT_NE(forController, nullptr);
    EXPECT_EQ(forSep->getName(), OPERATION_WRITE_FLASH_SEP_FIRMWARE);
    EXPECT_EQ(forHba->getName(), OPERATION_WRITE_FLASH_SEP_FIRMWARE);
    // One creator built three distinct objects, so each type's list holds its own operation
    // object.
    EXPECT_NE(forSep, forHba);
    EXPECT_NE(forSep, forController);
}

} // namespace
