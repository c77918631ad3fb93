// The translation of the hal identifiers into the storage library's
// attribute names and values, and the attribute reads built on it.
#include "os_common/hal/storageApiKivo.h"

#include "os_common/threads/commonLock.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hal {

namespace {

// Applied in this order. Value rows overwrite the identifier member with the
// library text, so that values read from the library compare equal to it;
// name rows are translated on every read.
const StorageApiKivo::TranslationRow kTranslationTable[StorageApiKivo::kTranslationRowCount] = {
    {&StorageApiInterface::AttrType, "AttrType", "ATTR_NAME_TYPE", "", true, true},
    {&StorageApiInterface::CtrlAttrNameType, "CtrlAttrNameType", ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrMarketName, "CtrlAttrMarketName", ATTR_NAME_MARKETING_NAME, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrSlot, "CtrlAttrSlot", ATTR_NAME_SLOT, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrName, "CtrlAttrName", ATTR_NAME_CONTROLLER_NAME, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrFirmware, "CtrlAttrFirmware", ATTR_NAME_FIRMWARE_VERSION, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrCPLDRevision, "CtrlAttrCPLDRevision", ATTR_NAME_CPLD_REVISION, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrFirmwareFamily, "CtrlAttrFirmwareFamily", ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrFirmwareFamilyValueTroskel, "CtrlAttrFirmwareFamilyValueTroskel", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrFirmwareBuild, "CtrlAttrFirmwareBuild", ATTR_NAME_FIRMWARE_BUILD, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrDriverName, "CtrlAttrDriverName", ATTR_NAME_DRIVER_NAME, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrDriverVersion, "CtrlAttrDriverVersion", ATTR_NAME_DRIVER_VERSION, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrSerialNumber, "CtrlAttrSerialNumber", ATTR_NAME_CONTROLLER_SERIAL_NUMBER, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrStatus, "CtrlAttrStatus", ATTR_NAME_STATUS, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrStatusValueOk, "CtrlAttrStatusValueOk", ATTR_VALUE_STATUS_OK, "ArrayController", true, false},
    {&StorageApiInterface::CtrlAttrState, "CtrlAttrState", ATTR_NAME_CONTROLLER_STATE, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrStateValueCacheProblem, "CtrlAttrStateValueCacheProblem", ATTR_VALUE_CONTROLLER_STATE_CACHE_PROBLEM, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrStateValueUnsupportedZMRMode, "CtrlAttrStateValueUnsupportedZMRMode", ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_ZMR_MODE, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrStateValueCommunicationError, "CtrlAttrStateValueCommunicationError", ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrStateValueNotRecognized, "CtrlAttrStateValueNotRecognized", ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_NOT_RECOGNIZED, "ArrayController", true, true},
    {&StorageApiInterface::CtrlCacheAttrStatus, "CtrlCacheAttrStatus", ATTR_NAME_CACHE_STATUS, "ArrayController", false, true},
    {&StorageApiInterface::CtrlCacheAttrStatusValueOk, "CtrlCacheAttrStatusValueOk", ATTR_VALUE_CACHE_STATUS_OK, "ArrayController", true, false},
    {&StorageApiInterface::CtrlCacheAttrState, "CtrlCacheAttrState", ATTR_NAME_CACHE_STATE, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrControllerMode, "CtrlAttrControllerMode", ATTR_NAME_CONTROLLER_MODE, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrControllerModeValueVa, "CtrlAttrControllerModeValueVa", ATTR_VALUE_CONTROLLER_MODE_VELAARRAY, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrControllerModeValueHba, "CtrlAttrControllerModeValueHba", ATTR_VALUE_CONTROLLER_MODE_HBA, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrControllerModeValueMixed, "CtrlAttrControllerModeValueMixed", ATTR_VALUE_CONTROLLER_MODE_MIXED, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrControllerModeValueUnknown, "CtrlAttrControllerModeValueUnknown", ATTR_VALUE_CONTROLLER_MODE_UNKNOWN, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrPendingControllerMode, "CtrlAttrPendingControllerMode", ATTR_NAME_PENDING_CONTROLLER_MODE, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrPendingControllerModeValueVa, "CtrlAttrPendingControllerModeValueVa", ATTR_VALUE_PENDING_CONTROLLER_MODE_VELAARRAY, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrPendingControllerModeValueHba, "CtrlAttrPendingControllerModeValueHba", ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrPendingControllerModeValueUnknown, "CtrlAttrPendingControllerModeValueUnknown", ATTR_VALUE_PENDING_CONTROLLER_MODE_UNKNOWN, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrZmrMode, "CtrlAttrZmrMode", ATTR_NAME_CONTROLLER_ZMR_MODE, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrZmrModeValueTrue, "CtrlAttrZmrModeValueTrue", ATTR_VALUE_CONTROLLER_ZMR_MODE_TRUE, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrZmrModeValueFalse, "CtrlAttrZmrModeValueFalse", ATTR_VALUE_CONTROLLER_ZMR_MODE_FALSE, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrPciBus, "CtrlAttrPciBus", ATTR_NAME_PCI_BUS, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrPciDomain, "CtrlAttrPciDomain", ATTR_NAME_PCI_DOMAIN, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrPciFunction, "CtrlAttrPciFunction", ATTR_NAME_PCI_FUNCTION, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrPciDevice, "CtrlAttrPciDevice", ATTR_NAME_PCI_DEVICE, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrPciDeviceID, "CtrlAttrPciDeviceID", ATTR_NAME_DEVICE_ID_HEX, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrSubSystemIdHex, "CtrlAttrSubSystemIdHex", ATTR_NAME_SUBSYSTEM_ID_HEX, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrZoningEnabled, "CtrlAttrZoningEnabled", ATTR_NAME_ZONING_ENABLED, "ArrayController", false, true},
    {&StorageApiInterface::CtrlAttrZoningEnabledTrue, "CtrlAttrZoningEnabledTrue", ATTR_VALUE_ZONING_ENABLED_TRUE, "ArrayController", true, true},
    {&StorageApiInterface::CtrlAttrZoningEnabledFalse, "CtrlAttrZoningEnabledFalse", ATTR_VALUE_ZONING_ENABLED_FALSE, "ArrayController", true, true},
    {&StorageApiInterface::NonVelaDriveAttrNameType, "NonVelaDriveAttrNameType", ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, "NonVelaArrayPhysicalDrive", true, true},
    {&StorageApiInterface::HbaAttrNameType, "HbaAttrNameType", ATTR_VALUE_TYPE_HBA, "HostBusAdapter", true, true},
    {&StorageApiInterface::HbaAttrName, "HbaAttrName", ATTR_NAME_HBA_NAME, "HostBusAdapter", false, true},
    {&StorageApiInterface::HbaAttrAdapterType, "HbaAttrAdapterType", ATTR_NAME_ADAPTER_TYPE, "HostBusAdapter", false, true},
    {&StorageApiInterface::HbaAttrAdapterTypeValueVelaArray, "HbaAttrAdapterTypeValueVelaArray", ATTR_VALUE_ADAPTER_TYPE_VELA_ARRAY, "ArrayController", true, true},
    {&StorageApiInterface::HbaAttrAdapterTypeValueCsmi, "HbaAttrAdapterTypeValueCsmi", ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA, "HostBusAdapter", true, true},
    {&StorageApiInterface::HbaAttrAdapterTypeValueGeneric, "HbaAttrAdapterTypeValueGeneric", ATTR_VALUE_ADAPTER_TYPE_GENERIC_HBA, "HostBusAdapter", true, true},
    {&StorageApiInterface::HbaAttrAdapterTypeValueNVMe, "HbaAttrAdapterTypeValueNVMe", ATTR_VALUE_ADAPTER_TYPE_NVME, "HostBusAdapter", true, true},
    {&StorageApiInterface::HbaAttrMarketName, "HbaAttrMarketName", ATTR_NAME_MARKETING_NAME, "HostBusAdapter", false, true},
    {&StorageApiInterface::HbaAttrSlot, "HbaAttrSlot", ATTR_NAME_SLOT, "HostBusAdapter", false, true},
    {&StorageApiInterface::HbaAttrStatus, "HbaAttrStatus", ATTR_NAME_STATUS, "HostBusAdapter", false, true},
    {&StorageApiInterface::HbaAttrStatusValueOk, "HbaAttrStatusValueOk", ATTR_VALUE_STATUS_OK, "HostBusAdapter", true, false},
    {&StorageApiInterface::HbaAttrPciBus, "HbaAttrPciBus", ATTR_NAME_PCI_BUS, "HostBusAdapter", false, true},
    {&StorageApiInterface::HbaAttrPciDomain, "HbaAttrPciDomain", ATTR_NAME_PCI_DOMAIN, "HostBusAdapter", false, true},
    {&StorageApiInterface::HbaAttrPciFunction, "HbaAttrPciFunction", ATTR_NAME_PCI_FUNCTION, "HostBusAdapter", false, true},
    {&StorageApiInterface::HbaAttrPciDevice, "HbaAttrPciDevice", ATTR_NAME_PCI_DEVICE, "HostBusAdapter", false, true},
    {&StorageApiInterface::HbaAttrPciDeviceID, "HbaAttrPciDeviceID", ATTR_NAME_DEVICE_ID_HEX, "HostBusAdapter", false, true},
    {&StorageApiInterface::HbaAttrSubsystemID, "HbaAttrSubsystemID", ATTR_NAME_SUBSYSTEM_ID, "HostBusAdapter", false, true},
    {&StorageApiInterface::PortAttrNameType, "PortAttrNameType", ATTR_VALUE_TYPE_PORT, "Port", true, true},
    {&StorageApiInterface::PortAttrID, "PortAttrID", ATTR_NAME_PORT_ID, "Port", false, true},
    {&StorageApiInterface::PortAttrName, "PortAttrName", ATTR_NAME_PORT_NAME, "Port", false, true},
    {&StorageApiInterface::PortAttrMode, "PortAttrMode", ATTR_NAME_PORT_MODE, "Port", false, true},
    {&StorageApiInterface::PortAttrModeValueVelaArray, "PortAttrModeValueVelaArray", ATTR_VALUE_PORT_MODE_VELAARRAY, "Port", true, true},
    {&StorageApiInterface::PortAttrModeValueHba, "PortAttrModeValueHba", ATTR_VALUE_PORT_MODE_HBA, "Port", true, true},
    {&StorageApiInterface::PortAttrModeValueMixed, "PortAttrModeValueMixed", ATTR_VALUE_PORT_MODE_MIXED, "Port", true, true},
    {&StorageApiInterface::PortAttrModeValueUnknown, "PortAttrModeValueUnknown", ATTR_VALUE_PORT_MODE_UNKNOWN, "Port", true, true},
    {&StorageApiInterface::PortAttrPendingMode, "PortAttrPendingMode", ATTR_NAME_PENDING_PORT_MODE, "Port", false, true},
    {&StorageApiInterface::PortAttrPendingModeValueVelaArray, "PortAttrPendingModeValueVelaArray", ATTR_VALUE_PENDING_PORT_MODE_VELAARRAY, "Port", true, true},
    {&StorageApiInterface::PortAttrPendingModeValueHba, "PortAttrPendingModeValueHba", ATTR_VALUE_PENDING_PORT_MODE_HBA, "Port", true, true},
    {&StorageApiInterface::PortAttrPendingModeValueMixed, "PortAttrPendingModeValueMixed", ATTR_VALUE_PENDING_PORT_MODE_MIXED, "Port", true, true},
    {&StorageApiInterface::PortAttrPendingModeValueUnknown, "PortAttrPendingModeValueUnknown", ATTR_VALUE_PENDING_PORT_MODE_UNKNOWN, "Port", true, true},
    {&StorageApiInterface::DriveCageAttrNameType, "DriveCageAttrNameType", ATTR_VALUE_TYPE_DRIVE_CAGE, "DriveCage", true, true},
    {&StorageApiInterface::DriveCageAttrBus, "DriveCageAttrBus", ATTR_NAME_BUS, "DriveCage", false, true},
    {&StorageApiInterface::DriveCageAttrPort, "DriveCageAttrPort", ATTR_NAME_PORT, "DriveCage", false, true},
    {&StorageApiInterface::DriveCageAttrProduct, "DriveCageAttrProduct", ATTR_NAME_PRODUCT_ID, "DriveCage", false, true},
    {&StorageApiInterface::DriveCageAttrVendor, "DriveCageAttrVendor", ATTR_NAME_VENDOR_ID, "DriveCage", false, true},
    {&StorageApiInterface::DriveCageAttrFirmware, "DriveCageAttrFirmware", ATTR_NAME_FIRMWARE_REVISION, "DriveCage", false, true},
    {&StorageApiInterface::DriveCageAttrBays, "DriveCageAttrBays", ATTR_NAME_DRIVE_BAYS, "DriveCage", false, true},
    {&StorageApiInterface::DriveCageAttrStatus, "DriveCageAttrStatus", ATTR_NAME_STATUS, "DriveCage", false, true},
    {&StorageApiInterface::DriveCageAttrStatusValueOk, "DriveCageAttrStatusValueOk", ATTR_VALUE_STATUS_OK, "DriveCage", true, false},
    {&StorageApiInterface::ExpanderAttrNameType, "ExpanderAttrNameType", ATTR_VALUE_TYPE_EXPANDER, "Expander", true, true},
    {&StorageApiInterface::ExpanderAttrPort, "ExpanderAttrPort", ATTR_NAME_PORT, "Expander", false, true},
    {&StorageApiInterface::ExpanderAttrBox, "ExpanderAttrBox", ATTR_NAME_BOX, "Expander", false, true},
    {&StorageApiInterface::ExpanderAttrVendor, "ExpanderAttrVendor", ATTR_NAME_VENDOR_ID, "Expander", false, true},
    {&StorageApiInterface::ExpanderAttrFirmware, "ExpanderAttrFirmware", ATTR_NAME_FIRMWARE_REVISION, "Expander", false, true},
    {&StorageApiInterface::ExpanderAttrStatus, "ExpanderAttrStatus", ATTR_NAME_STATUS, "Expander", false, true},
    {&StorageApiInterface::ExpanderAttrStatusValueOk, "ExpanderAttrStatusValueOk", ATTR_VALUE_STATUS_OK, "Expander", true, false},
    {&StorageApiInterface::EnclosureAttrNameType, "EnclosureAttrNameType", ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, "StorageEnclosure", true, true},
    {&StorageApiInterface::EnclosureAttrMarketName, "EnclosureAttrMarketName", ATTR_NAME_MARKETING_NAME, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrBox, "EnclosureAttrBox", ATTR_NAME_BOX, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrPort, "EnclosureAttrPort", ATTR_NAME_PORT, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrProduct, "EnclosureAttrProduct", ATTR_NAME_PRODUCT_ID, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrVendor, "EnclosureAttrVendor", ATTR_NAME_VENDOR_ID, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrFirmware, "EnclosureAttrFirmware", ATTR_NAME_FIRMWARE_REVISION, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrSerialNumber, "EnclosureAttrSerialNumber", ATTR_NAME_SERIAL_NUMBER, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrLocation, "EnclosureAttrLocation", ATTR_NAME_LOCATION, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrStatus, "EnclosureAttrStatus", ATTR_NAME_STATUS, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrStatusValueOk, "EnclosureAttrStatusValueOk", ATTR_VALUE_STATUS_OK, "StorageEnclosure", true, false},
    {&StorageApiInterface::EnclosureAttrFanStatus, "EnclosureAttrFanStatus", ATTR_NAME_FAN_STATUS, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrPSUStatus, "EnclosureAttrPSUStatus", ATTR_NAME_POWER_SUPPLY_STATUS, "StorageEnclosure", false, true},
    {&StorageApiInterface::EnclosureAttrTempStatus, "EnclosureAttrTempStatus", ATTR_NAME_TEMPERATURE_STATUS, "StorageEnclosure", false, true},
    {&StorageApiInterface::SEPAttrNameType, "SEPAttrNameType", ATTR_VALUE_TYPE_SEP, "SEP", true, true},
    {&StorageApiInterface::SEPAttrMarketName, "SEPAttrMarketName", ATTR_NAME_MARKETING_NAME, "SEP", false, true},
    {&StorageApiInterface::SEPAttrBox, "SEPAttrBox", ATTR_NAME_BOX, "SEP", false, true},
    {&StorageApiInterface::SEPAttrPort, "SEPAttrPort", ATTR_NAME_PORT, "SEP", false, true},
    {&StorageApiInterface::SEPAttrNumber, "SEPAttrNumber", ATTR_NAME_DEVICE_NUMBER, "SEP", false, true},
    {&StorageApiInterface::SEPAttrType, "SEPAttrType", ATTR_NAME_SEP_TYPE, "SEP", false, true},
    {&StorageApiInterface::SEPAttrProduct, "SEPAttrProduct", ATTR_NAME_PRODUCT_ID, "SEP", false, true},
    {&StorageApiInterface::SEPAttrVendor, "SEPAttrVendor", ATTR_NAME_VENDOR_ID, "SEP", false, true},
    {&StorageApiInterface::SEPAttrFirmware, "SEPAttrFirmware", ATTR_NAME_FIRMWARE_REVISION, "SEP", false, true},
    {&StorageApiInterface::SEPAttrWWID, "SEPAttrWWID", ATTR_NAME_WWID, "SEP", false, true},
    {&StorageApiInterface::SEPAttrStatus, "SEPAttrStatus", ATTR_NAME_STATUS, "SEP", false, true},
    {&StorageApiInterface::SEPAttrStatusValueOk, "SEPAttrStatusValueOk", ATTR_VALUE_STATUS_OK, "SEP", true, false},
    {&StorageApiInterface::ArrayAttrNameType, "ArrayAttrNameType", ATTR_VALUE_TYPE_ARRAY, "Array", true, true},
    {&StorageApiInterface::ArrayAttrName, "ArrayAttrName", ATTR_NAME_ARRAY_LABEL, "Array", false, true},
    {&StorageApiInterface::ArrayAttrNumber, "ArrayAttrNumber", ATTR_NAME_ARRAY_NUMBER, "Array", false, true},
    {&StorageApiInterface::ArrayAttrInterface, "ArrayAttrInterface", ATTR_NAME_INTERFACE, "Array", false, true},
    {&StorageApiInterface::ArrayAttrType, "ArrayAttrType", ATTR_VALUE_TYPE_ARRAY, "Array", false, true},
    {&StorageApiInterface::ArrayAttrStatus, "ArrayAttrStatus", ATTR_NAME_STATUS, "Array", false, true},
    {&StorageApiInterface::ArrayAttrStatusValueOk, "ArrayAttrStatusValueOk", ATTR_VALUE_STATUS_OK, "Array", true, false},
    {&StorageApiInterface::LunAttrNameType, "LunAttrNameType", ATTR_VALUE_TYPE_LOGICAL_DRIVE, "LogicalDrive", true, true},
    {&StorageApiInterface::LunAttrNumber, "LunAttrNumber", ATTR_NAME_DRIVE_NUMBER, "LogicalDrive", false, true},
    {&StorageApiInterface::LunAttrName, "LunAttrName", ATTR_NAME_LOGICAL_DRIVE_NAME, "LogicalDrive", false, true},
    {&StorageApiInterface::LunAttrRaid, "LunAttrRaid", ATTR_NAME_RAID, "LogicalDrive", false, true},
    {&StorageApiInterface::LunAttrType, "LunAttrType", ATTR_VALUE_TYPE_LOGICAL_DRIVE, "LogicalDrive", false, true},
    {&StorageApiInterface::LunAttrStatus, "LunAttrStatus", ATTR_NAME_STATUS, "LogicalDrive", false, true},
    {&StorageApiInterface::LunAttrStatusValueOk, "LunAttrStatusValueOk", ATTR_VALUE_STATUS_OK, "LogicalDrive", true, false},
    {&StorageApiInterface::LunAttrState, "LunAttrState", ATTR_NAME_STATE, "LogicalDrive", false, true},
    {&StorageApiInterface::LunAttrParityGroups, "LunAttrParityGroups", ATTR_NAME_PARITY_GROUP_COUNT, "LogicalDrive", false, true},
    {&StorageApiInterface::LunAttrStripeSize, "LunAttrStripeSize", ATTR_NAME_STRIPE_SIZE, "LogicalDrive", false, true},
    {&StorageApiInterface::LunAttrUniqueID, "LunAttrUniqueID", ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, "LogicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrNameType, "PhysicalDriveAttrNameType", ATTR_VALUE_TYPE_PHYSICAL_DRIVE, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrDeviceNumber, "PhysicalDriveAttrDeviceNumber", ATTR_NAME_DEVICE_NUMBER, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrSerialNumber, "PhysicalDriveAttrSerialNumber", ATTR_NAME_SERIAL_NUMBER, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrModel, "PhysicalDriveAttrModel", ATTR_NAME_DRIVE_MODEL, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrFirmware, "PhysicalDriveAttrFirmware", ATTR_NAME_FIRMWARE_REVISION, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrPort, "PhysicalDriveAttrPort", ATTR_NAME_PORT, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrBox, "PhysicalDriveAttrBox", ATTR_NAME_BOX, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrBay, "PhysicalDriveAttrBay", ATTR_NAME_BAY, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrWWID, "PhysicalDriveAttrWWID", ATTR_NAME_WWID, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrInterface, "PhysicalDriveAttrInterface", ATTR_NAME_INTERFACE, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, "PhysicalDriveAttrInterfaceValueSAS", ATTR_VALUE_INTERFACE_SAS, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSSSAS, "PhysicalDriveAttrInterfaceValueSSSAS", ATTR_VALUE_INTERFACE_SAS_SSD, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA, "PhysicalDriveAttrInterfaceValueSATA", ATTR_VALUE_INTERFACE_SATA, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSSSATA, "PhysicalDriveAttrInterfaceValueSSSATA", ATTR_VALUE_INTERFACE_SATA_SSD, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrInterfaceValueNVME, "PhysicalDriveAttrInterfaceValueNVME", ATTR_VALUE_INTERFACE_NVME_HDD, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSSNVME, "PhysicalDriveAttrInterfaceValueSSNVME", ATTR_VALUE_INTERFACE_NVME_SSD, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrStatus, "PhysicalDriveAttrStatus", ATTR_NAME_STATUS, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrStatusValueOk, "PhysicalDriveAttrStatusValueOk", ATTR_VALUE_STATUS_OK, "PhysicalDrive", true, false},
    {&StorageApiInterface::PhysicalDriveAttrStatusValuePredictiveFailure, "PhysicalDriveAttrStatusValuePredictiveFailure", ATTR_VALUE_STATUS_PREDICTIVE_FAILURE, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrType, "PhysicalDriveAttrType", ATTR_NAME_DRIVE_TYPE, "PhysicalDrive", false, true},
    {&StorageApiInterface::PhysicalDriveAttrTypeValueData, "PhysicalDriveAttrTypeValueData", ATTR_VALUE_DRIVE_TYPE_DATA, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrTypeValueSpare, "PhysicalDriveAttrTypeValueSpare", ATTR_VALUE_DRIVE_TYPE_SPARE, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrTypeValueHba, "PhysicalDriveAttrTypeValueHba", ATTR_VALUE_DRIVE_TYPE_HBA_MODE, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrTypeValueUnassigned, "PhysicalDriveAttrTypeValueUnassigned", ATTR_VALUE_DRIVE_TYPE_UNASSIGNED, "PhysicalDrive", true, true},
    {&StorageApiInterface::PhysicalDriveAttrTypeValuePendingHba, "PhysicalDriveAttrTypeValuePendingHba", ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING, "PhysicalDrive", true, true},
    {&StorageApiInterface::MirrorGroupAttrNameType, "MirrorGroupAttrNameType", ATTR_VALUE_TYPE_MIRROR_GROUP, "MirrorGroup", true, true},
    {&StorageApiInterface::MirrorGroupAttrType, "MirrorGroupAttrType", ATTR_VALUE_TYPE_MIRROR_GROUP, "MirrorGroup", false, true},
    {&StorageApiInterface::MirrorGroupAttrNumber, "MirrorGroupAttrNumber", ATTR_NAME_MIRROR_GROUP_NUMBER, "MirrorGroup", false, true},
    {&StorageApiInterface::ParityGroupAttrNameType, "ParityGroupAttrNameType", ATTR_VALUE_TYPE_PARITY_GROUP, "ParityGroup", true, true},
    {&StorageApiInterface::ParityGroupAttrType, "ParityGroupAttrType", ATTR_VALUE_TYPE_PARITY_GROUP, "ParityGroup", false, true},
    {&StorageApiInterface::ParityGroupAttrNumber, "ParityGroupAttrNumber", ATTR_NAME_PARITY_GROUP_NUMBER, "ParityGroup", false, true},
};

// The identifiers whose values the attribute cache computes from command
// replies.
std::string StorageApiInterface::* const kExternalIdentifiers[] = {
    &StorageApiInterface::CtrlAttrImmediate,
    &StorageApiInterface::CtrlAttrFlashDirect,
    &StorageApiInterface::CtrlAttr4KiBMuvra,
    &StorageApiInterface::PhysicalDriveAttrImmediate,
    &StorageApiInterface::PhysicalDriveAttrFFWDL,
    &StorageApiInterface::PhysicalDriveAttrTFWDL,
    &StorageApiInterface::PhysicalDriveAttrNDU,
    &StorageApiInterface::PhysicalDriveAttrSPCRev,
    &StorageApiInterface::PhysicalDriveAttrActivateUcode,
    &StorageApiInterface::PhysicalDriveAttrPOA_SUP,
    &StorageApiInterface::PhysicalDriveAttrHRA_SUP,
    &StorageApiInterface::PhysicalDriveAttrFastWrBufModes,
    &StorageApiInterface::PhysicalDriveAttrDevBufSize,
    &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes,
    &StorageApiInterface::PhysicalDriveAttrDeferredFirmware,
    &StorageApiInterface::PhysicalDriveAttrVendor,
    &StorageApiInterface::PhysicalDriveAttrVendorValueZV,
    &StorageApiInterface::PhysicalDriveAttrSuppSMARTLogQWMask00,
    &StorageApiInterface::PhysicalDriveAttrSuppSMARTLogQWMask40,
    &StorageApiInterface::PhysicalDriveAttrSuppSMARTLogQWMask80,
    &StorageApiInterface::PhysicalDriveAttrSuppSMARTLogQWMaskC0,
    &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMask00,
    &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMask40,
    &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMask80,
    &StorageApiInterface::PhysicalDriveAttrSuppGPLLogQWMaskC0,
    &StorageApiInterface::PhysicalDriveAttrFirmware,
};

} // namespace

// Exposes the static row array, kTranslationRowCount rows long, in the order Translate applies it.
const StorageApiKivo::TranslationRow* StorageApiKivo::TranslationTable()
{
    return kTranslationTable;
}

namespace {

// What the translation table does to a freshly constructed adapter: the
// same for every adapter, so worked out once and shared.
struct TranslationResult {
    // Copy of a fresh adapter's name map with every row's identifier keyed to its library text. It
    // is const and shared, so all adapters see one map.
    std::shared_ptr<const std::map<std::string, std::string>> nameMap;
    // Maps a member's text before its row to the library text, and each non-empty library text to
    // itself. So TranslatedName gives the same answer for either spelling. Example: a member text
    // X with row text Y adds X→Y and Y→Y.
    std::unordered_map<std::string, std::string> translation;
    // The value rows' member assignments, in table order.
    std::vector<std::pair<std::string StorageApiInterface::*, std::string>> values;
};

// Walks the rows in table order. It throws FailedInitializeLibraryException on a checked row with
// a null or empty library text, or on any row whose member text is empty. No partial result is
// ever returned.
TranslationResult Translate(const StorageApiInterface& fresh)
{
    TranslationResult result;
    // Copied so the fresh adapter's own map is left untouched.
    auto nameMap = std::make_shared<std::map<std::string, std::string>>(fresh.GetNameMap());
    // The members' texts as the rows change them.
    std::vector<std::pair<std::string StorageApiInterface::*, std::string>> members;
    // Working text of each member, created from the fresh adapter on first use. A member's later
    // rows see the text an earlier value row wrote. The returned reference may be invalidated when
    // the next new member grows the vector; each row is done with it before the next call.
    auto memberText = [&members, &fresh](std::string StorageApiInterface::*member) -> std::string& {
        for (auto& entry : members) {
            if (entry.first == member) {
                return entry.second;
            }
        }
        members.emplace_back(member, fresh.*member);
        return members.back().second;
    };
    // Order matters: a value row's rewrite changes the member text that any later row for the same
    // member is keyed by.
    for (const StorageApiKivo::TranslationRow& row : kTranslationTable) {
        // The message names the class only when the row has one.
        if (row.checkText && (row.libraryText == nullptr || row.libraryText[0] == '\0')) {
            if (row.libraryClass[0] == '\0') {
                VELA_THROW_DETAIL(StorageApiKivo::FailedInitializeLibraryException, "Empty value for attribute std::string(\""
                                                                        << row.libraryText << "\")");
            }
            VELA_THROW_DETAIL(StorageApiKivo::FailedInitializeLibraryException,
                              "Empty value for attribute std::string(Interface::StorageMod::"
                                  << row.libraryClass << "::" << row.libraryText << ")");
        }
        std::string& member = memberText(row.member);
        // An empty member text would add an empty key to the translation, so the row is refused
        // instead, naming its identifier.
        if (member.empty()) {
            VELA_THROW_DETAIL(StorageApiKivo::FailedInitializeLibraryException,
                              "Empty value for attribute std::string(" << row.identifier << ")");
        }
        const std::string text = row.libraryText;
        (*nameMap)[row.identifier] = text;
        // When two members share a text, the later row's library text wins for that key.
        result.translation[member] = text;
        // An empty library text gets no identity entry, so only the member's text maps to it.
        if (!text.empty()) {
            result.translation[text] = text;
        }
        // Value rows make the member text equal the library text, so values read from the library
        // compare equal. The assignment is kept so every adapter can replay it.
        if (row.isValue) {
            member = text;
            result.translation[member] = text;
            result.values.emplace_back(row.member, text);
        }
    }
    result.nameMap = std::move(nameMap);
    return result;
}

} // namespace

// The static is built on first call from this adapter's texts, and later adapters reuse it
// unchanged. Its initialisation is thread-safe, and a throw leaves it unbuilt, so the next call
// tries again.
void StorageApiKivo::ApplyTranslationTable()
{
    // Every adapter applies the table to the same identifier texts (the
    // interface's defaults): a failing row fails each adapter alike.
    static const TranslationResult result = Translate(*this);
    ShareNameMap(result.nameMap);
    // Points at the static map, which lives to program end, so the pointer never dangles.
    translation_ = &result.translation;
    // Gives this adapter the library texts of the value rows. SCSI_WriteBuffer relies on this when
    // it compares the interface attribute with PhysicalDriveAttrInterfaceValueNVME.
    for (const auto& value : result.values) {
        this->*value.first = value.second;
    }
}


// Copy of TranslatedName for callers that need an owned string.
std::string StorageApiKivo::TranslateAttributeName(const std::string& text) const
{
    return TranslatedName(text);
}

// Returns the library text for a known key and the argument itself otherwise, which includes every
// key before the table is applied. Because the result may be the argument, it must not be kept
// beyond the argument's life.
const std::string& StorageApiKivo::TranslatedName(const std::string& text) const
{
    if (translation_ == nullptr) {
        return text;
    }
    const auto found = translation_->find(text);
    return found != translation_->end() ? found->second : text;
}

// Trimmed attribute text, which may point into spare, so the view is good only while spare lives.
// A null device and a failed read both give an empty view, the same as an empty attribute.
std::string_view StorageApiKivo::LibraryAttributeView(const Core::DevicePtr& device, const std::string& name,
                                                      std::string& spare)
{
    std::string_view text;
    if (device && device->readAttributeText(name, text, spare)) {
        return Common::trimmedView(text);
    }
    return std::string_view();
}

// Copies the text before spare goes out of scope. The name is used as given, without translation.
std::string StorageApiKivo::GetLibraryAttributeText(Core::DevicePtr device, const std::string& name)
{
    std::string spare;
    return std::string(LibraryAttributeView(device, name, spare));
}

bool StorageApiKivo::IsExternalAttribute(std::string identifier)
{
    return IsExternalIdentifier(identifier);
}

// Linear scan of 26 member pointers compared with the adapter's current texts.
// PhysicalDriveAttrFirmware also has a name row, which leaves its member text as it was, so it
// still counts as external.
bool StorageApiKivo::IsExternalIdentifier(const std::string& identifier) const
{
    for (std::string StorageApiInterface::*member : kExternalIdentifiers) {
        if (this->*member == identifier) {
            return true;
        }
    }
    return false;
}

// Exact complement of IsExternalAttribute, so the firmware identifier counts as non-library too.
bool StorageApiKivo::IsLibraryAttribute(std::string identifier)
{
    return !IsExternalAttribute(std::move(identifier));
}

// Returns the trimmed library text under the translated name, or an empty string when the device
// or attribute is missing. It does not check whether the identifier is external.
std::string StorageApiKivo::GetAttribute(const std::string& id, const std::string& identifier)
{
    std::string result;
    CommonLock lock(this);
    const Core::DevicePtr device = FindLibraryDevice(id);
    if (device) {
        // Read in place: no copy of the device pointer, one of the text.
        std::string spare;
        // The view is copied into result while spare still holds any text it points into.
        result.assign(LibraryAttributeView(device, TranslatedName(identifier), spare));
    }
    return result;
}

} // namespace hal
