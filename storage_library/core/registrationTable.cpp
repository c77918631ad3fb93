// The registration table: for every device type the operations registered
// for it, in order, each marked whether its operation object is created at
// registration. Rows of one type keep their order; the enabled rows give
// the order of the type's operation list.
#include "storage_library/commands/commandStatus.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/operations/placeholders/operationPlaceholders.h"
#include "storage_library/operations/controllerInfo/readArrayControllerBootableStatus.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/operations/arrayInfo/readArrayInfo.h"
#include "storage_library/operations/arrayInfo/readExpandRebuildInfo.h"
#include "storage_library/operations/associationArrayControllerPhysicalDrive.h"
#include "storage_library/operations/associationArrayPhysicalDrive.h"
#include "storage_library/operations/associationMirrorGroupPhysicalDrive.h"
#include "storage_library/operations/associationParityGroupPhysicalDrive.h"
#include "storage_library/operations/associationPhysicalDrivePhysicalDrive.h"
#include "storage_library/operations/associationPortDevice.h"
#include "storage_library/operations/associationRemoteVolumeExternalController.h"
#include "storage_library/operations/associationStorageEnclosurePort.h"
#include "storage_library/operations/associationStorageVolumeDevice.h"
#include "storage_library/operations/discoverArray.h"
#include "storage_library/operations/driveInfo/readExtendedInfo.h"
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"
#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"
#include "storage_library/operations/discoverArrayController.h"
#include "storage_library/operations/discoverDriveCage.h"
#include "storage_library/operations/discoverExpander.h"
#include "storage_library/operations/discoverExternalArrayController.h"
#include "storage_library/operations/discoverStorageEnclosure.h"
#include "storage_library/operations/discoverHostBusAdapter.h"
#include "storage_library/operations/discoverNonVelaArrayPhysicalDrive.h"
#include "storage_library/operations/discoverLogicalDrive.h"
#include "storage_library/operations/discoverMirrorGroup.h"
#include "storage_library/operations/discoverParityGroup.h"
#include "storage_library/operations/discoverDiskExtent.h"
#include "storage_library/operations/discoverPorts.h"
#include "storage_library/operations/discoverRemoteVolumes.h"
#include "storage_library/operations/discoverTasks.h"
#include "storage_library/operations/readPortInfo.h"
#include "storage_library/operations/discoverSEP.h"
#include "storage_library/operations/discoverPhy.h"
#include "storage_library/operations/discoverPhysicalDrive.h"
#include "storage_library/operations/discoverSensors.h"
#include "storage_library/operations/discoverTapeDrive.h"
#include "storage_library/operations/discoverServer.h"
#include "storage_library/operations/discoverSlot.h"
#include "storage_library/operations/physicalDriveWriteDeferredUpdate.h"
#include "storage_library/operations/discoverStorageVolume.h"
#include "storage_library/operations/readBMICCommand.h"
#include "storage_library/operations/readOFAStatus.h"
#include "storage_library/operations/requeryPhysicalDevice.h"
#include "storage_library/operations/readSCSICommand.h"
#include "storage_library/operations/readStorageEnclosureInfo.h"
#include "storage_library/operations/sendATACommand.h"
#include "storage_library/operations/senseDeferredUpdate.h"
#include "storage_library/operations/sendSMPCommand.h"
#include "storage_library/operations/writeBMICCommand.h"
#include "storage_library/operations/writeBackgroundActivity.h"
#include "storage_library/operations/readDeviceLEDInfo.h"
#include "storage_library/operations/writeCacheSettings.h"
#include "storage_library/operations/writeDeviceBlink.h"
#include "storage_library/operations/writeFlashBackplanePIC.h"
#include "storage_library/operations/writeResetSEP.h"
#include "storage_library/operations/writeSoftResetArrayController.h"
#include "storage_library/operations/writeToggleActiveRomImage.h"
#include "storage_library/operations/writeSCSICommand.h"
#include "storage_library/operations/writeSetCapabilityMask.h"
#include "storage_library/operations/writeStorageReenumerate.h"
#include "storage_library/operations/writeAllowedControllerDiscovery.h"
#include "storage_library/operations/writeBusRescanType.h"
#include "storage_library/operations/writeFlashArrayControllerFirmware.h"
#include "storage_library/operations/flashNVRAM.h"
#include "storage_library/operations/writeFlashDriveVelaCarrier.h"
#include "storage_library/operations/writeFlashFBWC.h"
#include "storage_library/operations/writeFlashSEPFirmware.h"
#include "storage_library/operations/writeFlashSESFirmware.h"
#include "storage_library/operations/writeFlashPhysicalDrive.h"
#include "storage_library/operations/writeFlashTapeDrive.h"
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

namespace Core {

namespace {

// Passed to addRow as a function pointer, so this heap creator is built only for a row whose
// operation name is not pooled yet. The many rows that repeat an operation for another device type
// never call it.
template <class Op>
Common::shared_ptr<DeviceOperationCreatorBase> makeCreator()
{
    // The pool holds creators through their base, so create and operationName are reached through
    // the virtual calls.
    return Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<Op>());
}

// Used by addRecordedRow for enabled rows instead of the pooled creator. An enabled row therefore
// gets its own operation even when an earlier row of another type pooled the name.
template <class Op>
Common::shared_ptr<DeviceOperation> makeOperation()
{
    // Every call yields a new object, so two enabled rows of one operation put two separate
    // objects in two class lists.
    return Common::shared_ptr<DeviceOperation>(new Op());
}

// A row's creator is made only when the pool keeps it: most operations are
// registered for several device types.
template <class DeviceClass, class Op>
void registerRow(const char* typeName, bool enabled)
{
    // Called for every row, but only the first row of a type name adds the type, tying that name
    // to the static list of DeviceOperationRegistry<DeviceClass>. Later rows find the name and
    // return, so the class given in later rows of the same type name does not change which list is
    // filled. For example, the seven ModRoot rows add the type once, on the
    // DiscoverArrayController row.
    OperationRegistry::registerType(typeName, &DeviceOperationRegistry<DeviceClass>::classOperations());
    // A creator on the stack, used only to read the operation name. Its operationName override
    // keeps a function-local static, so one Op is constructed for the name per operation class and
    // process, however many rows name that class.
    DeviceOperationCreator<Op> creator;
    // If the pair was recorded earlier, by either table, addRow returns and this row adds nothing.
    // A name longer than 99 characters drops the row the same way, with no trace.
    OperationRegistry::addRow(typeName, creator.operationName(), &makeCreator<Op>, &makeOperation<Op>, enabled);
}

// Qualifies the class names with Schema and Operations and carries its own semicolon, so the rows
// below end without one.
#define KIVO_ROW(type, DeviceClass, Op, enabled) registerRow<Schema::DeviceClass, Operations::Op>(type, enabled);

// Ninety rows naming eighteen type constants, below the directory's capacity of 30. On an empty
// registry they fill pair rows 0 to 89 in this order. Each type's enabled rows append to its class
// list in table order; for example, the array controller list becomes its twelve enabled rows,
// from ReadArrayControllerInfo to AssociationArrayControllerPhysicalDrive. Disabled rows only
// record the pair and, when their name is new, pool a creator; enableOperation creates their
// operations later.
void registerMainTable()
{
    // A worked example of the pool: WriteDeviceBlink first appears at pair row 10, in the Array
    // rows. Its later rows for ArrayController, DriveCage, LogicalDrive, PhysicalDrive and
    // StorageEnclosure carry the same name, find it already recorded, and pool no creator of their
    // own. WriteCacheSettings is pooled at row 5, for ModRoot, in the same way, and its
    // ArrayController row reuses that creator.
    KIVO_ROW(ATTR_VALUE_TYPE_MOD_ROOT, ModRoot, DiscoverArrayController, true)
    KIVO_ROW(ATTR_VALUE_TYPE_MOD_ROOT, ModRoot, DiscoverHostBusAdapter, true)
    KIVO_ROW(ATTR_VALUE_TYPE_MOD_ROOT, ModRoot, WriteAllowedControllerDiscovery, false)
    KIVO_ROW(ATTR_VALUE_TYPE_MOD_ROOT, ModRoot, WriteBusRescanType, false)
    KIVO_ROW(ATTR_VALUE_TYPE_MOD_ROOT, ModRoot, WriteSetCapabilityMask, false)
    KIVO_ROW(ATTR_VALUE_TYPE_MOD_ROOT, ModRoot, WriteCacheSettings, false)
    KIVO_ROW(ATTR_VALUE_TYPE_MOD_ROOT, ModRoot, DiscoverServer, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY, Array, ReadArrayInfo, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY, Array, DiscoverLogicalDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY, Array, AssociationArrayPhysicalDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY, Array, WriteDeviceBlink, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, ReadArrayControllerInfo, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, ReadArrayControllerBootableStatus, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverPorts, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverSensors, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverTasks, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverArray, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverStorageEnclosure, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverExpander, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverSEP, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverPhysicalDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverTapeDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverExternalArrayController, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverRemoteVolumes, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, DiscoverStorageVolume, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, AssociationArrayControllerPhysicalDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, ReadDeviceLEDInfo, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, ReadBMICCommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteCacheSettings, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, ReadSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteDeviceBlink, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteBMICCommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteStorageReenumerate, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, RequeryPhysicalDevice, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, ReadOFAStatus, false)
    KIVO_ROW(ATTR_VALUE_TYPE_DRIVE_CAGE, DriveCage, DiscoverPhysicalDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_DRIVE_CAGE, DriveCage, DiscoverTapeDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_DRIVE_CAGE, DriveCage, WriteDeviceBlink, false)
    KIVO_ROW(ATTR_VALUE_TYPE_EXPANDER, Expander, DiscoverPhy, false)
    KIVO_ROW(ATTR_VALUE_TYPE_EXPANDER, Expander, ReadSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_EXPANDER, Expander, WriteSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_EXPANDER, Expander, RequeryPhysicalDevice, false)
    KIVO_ROW(ATTR_VALUE_TYPE_LOGICAL_DRIVE, LogicalDrive, ReadLogicalDriveInfo, true)
    KIVO_ROW(ATTR_VALUE_TYPE_LOGICAL_DRIVE, LogicalDrive, ReadExpandRebuildInfo, true)
    KIVO_ROW(ATTR_VALUE_TYPE_LOGICAL_DRIVE, LogicalDrive, DiscoverMirrorGroup, true)
    KIVO_ROW(ATTR_VALUE_TYPE_LOGICAL_DRIVE, LogicalDrive, DiscoverParityGroup, true)
    KIVO_ROW(ATTR_VALUE_TYPE_LOGICAL_DRIVE, LogicalDrive, ReadSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_LOGICAL_DRIVE, LogicalDrive, WriteSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_LOGICAL_DRIVE, LogicalDrive, WriteDeviceBlink, false)
    KIVO_ROW(ATTR_VALUE_TYPE_MIRROR_GROUP, MirrorGroup, AssociationMirrorGroupPhysicalDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_PARITY_GROUP, ParityGroup, AssociationParityGroupPhysicalDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, ReadPhysicalDriveInfo, true)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, AssociationPhysicalDrivePhysicalDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, DiscoverPhy, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, ReadExtendedInfo, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, WriteDeviceBlink, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, ReadSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, WriteSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, SendATACommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, RequeryPhysicalDevice, false)
    KIVO_ROW(ATTR_VALUE_TYPE_TAPE_DRIVE, TapeDrive, ReadSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_TAPE_DRIVE, TapeDrive, WriteSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_TAPE_DRIVE, TapeDrive, RequeryPhysicalDevice, false)
    KIVO_ROW(ATTR_VALUE_TYPE_TAPE_DRIVE, TapeDrive, DiscoverPhy, false)
    KIVO_ROW(ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, NonVelaArrayPhysicalDrive, ReadExtendedInfo, true)
    KIVO_ROW(ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, NonVelaArrayPhysicalDrive, SendATACommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, NonVelaArrayPhysicalDrive, ReadSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, NonVelaArrayPhysicalDrive, WriteSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PORT, Port, AssociationPortDevice, true)
    KIVO_ROW(ATTR_VALUE_TYPE_PORT, Port, ReadPortInfo, true)
    KIVO_ROW(ATTR_VALUE_TYPE_EXPANDER, Expander, SendSMPCommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_SEP, SEP, DiscoverPhy, false)
    KIVO_ROW(ATTR_VALUE_TYPE_SEP, SEP, ReadSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_SEP, SEP, WriteSCSICommand, false)
    KIVO_ROW(ATTR_VALUE_TYPE_SEP, SEP, RequeryPhysicalDevice, false)
    KIVO_ROW(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, StorageEnclosure, DiscoverDriveCage, true)
    KIVO_ROW(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, StorageEnclosure, DiscoverNonVelaArrayPhysicalDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, StorageEnclosure, DiscoverExpander, false)
    KIVO_ROW(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, StorageEnclosure, DiscoverSEP, false)
    KIVO_ROW(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, StorageEnclosure, ReadStorageEnclosureInfo, false)
    KIVO_ROW(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, StorageEnclosure, WriteDeviceBlink, false)
    KIVO_ROW(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, StorageEnclosure, AssociationStorageEnclosurePort, true)
    KIVO_ROW(ATTR_VALUE_TYPE_HBA, HostBusAdapter, DiscoverStorageEnclosure, true)
    KIVO_ROW(ATTR_VALUE_TYPE_HBA, HostBusAdapter, DiscoverNonVelaArrayPhysicalDrive, true)
    KIVO_ROW(ATTR_VALUE_TYPE_HBA, HostBusAdapter, DiscoverStorageVolume, true)
    KIVO_ROW(ATTR_VALUE_TYPE_STORAGE_VOLUME, StorageVolume, AssociationStorageVolumeDevice, true)
    KIVO_ROW(ATTR_VALUE_TYPE_STORAGE_VOLUME, StorageVolume, DiscoverDiskExtent, true)
    KIVO_ROW(ATTR_VALUE_TYPE_REMOTE_VOLUME, RemoteVolume, AssociationRemoteVolumeExternalController, true)
    KIVO_ROW(ATTR_VALUE_TYPE_SERVER, Server, DiscoverSlot, false)
}

// Twenty-one rows, all disabled, so registration only records their pairs and pools creators for
// new names. Nothing reaches a class list until enableOperation is called for the pair. Types that
// the main table added already are found by registerType, and if this table runs first, its rows
// add those types themselves.
void registerFlashTable()
{
    // WriteFlashSEPFirmware is named for ArrayController, SEP and HostBusAdapter, and
    // WriteBackgroundActivity for ArrayController, SEP and NonVelaArrayPhysicalDrive. Each pools
    // one creator, at its first row here, and enableOperation later serves every one of those
    // types from that creator by matching the name.
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteFlashArrayControllerFirmware, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteFlashNVRAM, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, ReadNVRAM, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteFlashFBWC, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteFlashSEPFirmware, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteToggleActiveRomImage, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteSoftResetArrayController, false)
    KIVO_ROW(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, ArrayController, WriteBackgroundActivity, false)
    KIVO_ROW(ATTR_VALUE_TYPE_SEP, SEP, WriteFlashSEPFirmware, false)
    KIVO_ROW(ATTR_VALUE_TYPE_SEP, SEP, WriteFlashSESFirmware, false)
    KIVO_ROW(ATTR_VALUE_TYPE_SEP, SEP, WriteResetSEP, false)
    KIVO_ROW(ATTR_VALUE_TYPE_SEP, SEP, WriteBackgroundActivity, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, WriteFlashDriveVelaCarrier, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, WriteFlashPhysicalDrive, false)
    KIVO_ROW(ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, NonVelaArrayPhysicalDrive, WriteFlashPhysicalDrive, false)
    KIVO_ROW(ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, NonVelaArrayPhysicalDrive, WriteBackgroundActivity, false)
    KIVO_ROW(ATTR_VALUE_TYPE_TAPE_DRIVE, TapeDrive, WriteFlashTapeDrive, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, SenseDeferredUpdate, false)
    KIVO_ROW(ATTR_VALUE_TYPE_PHYSICAL_DRIVE, PhysicalDrive, PhysicalDriveWriteDeferredUpdate, false)
    KIVO_ROW(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, StorageEnclosure, WriteFlashBackplanePIC, false)
    KIVO_ROW(ATTR_VALUE_TYPE_HBA, HostBusAdapter, WriteFlashSEPFirmware, false)
}

#undef KIVO_ROW

} // namespace

// Registers the main table and two status names. Later calls do nothing until reset clears the
// flag.
void OperationRegistry::registerOperations()
{
    if (operationsRegistered) {
        return;
    }
    // The flag is set before any work, so a nested call during registration returns at once.
    operationsRegistered = true;
    // The class lists of the main table's types receive their enabled operations here, in table
    // order.
    registerMainTable();
    // Both status names go to CommandStatus for any command status, with codes that differ only in
    // the fourth argument; the values are passed as they stand.
    CommandStatus::registerStatusName(CommandStatus::ANY_COMMAND_STATUS, 0x02, 0x05, 0x24, 0xFF, ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB);
    CommandStatus::registerStatusName(CommandStatus::ANY_COMMAND_STATUS, 0x02, 0x05, 0x26, 0xFF, ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST);
}

// Independent of registerOperations: either may run first, since each row registers its own type,
// and each function keeps its own flag.
void OperationRegistry::registerFlashOperations()
{
    // Returns at once on every call after the first, until reset.
    if (flashOperationsRegistered) {
        return;
    }
    // Set before the work, as in registerOperations.
    flashOperationsRegistered = true;
    // Registers ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR for any command status before the table runs;
    // the codes are passed as they stand.
    CommandStatus::registerStatusName(CommandStatus::ANY_COMMAND_STATUS, 0x02, 0x05, 0x2C, 0xFF, ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
    // The pairs recorded here add nothing to the class lists. Each flash operation appears in its
    // type's list only after enableOperation is called for its pair.
    registerFlashTable();
}

} // namespace Core
