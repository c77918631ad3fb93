// The controller commands of the library: per trait the opcode, the record
// the command carries, its default transfer length and, for replies whose
// real length the controller reports, the offset of that 32-bit length.
#pragma once

#include <cstdint>

#include "storage_library/commands/bmicRecords.h"

// probe: offset of the reported length, 0 for none; logicalDriveProbe: the
// probe is made only on controllers above the classic drive limits.
#define BMIC_TRAIT(name, record, op, length, probe, logicalDriveProbe)                                               \
    struct name {                                                                                                     \
        typedef record Record;                                                                                        \
        static constexpr uint8_t opcode = (op);                                                                       \
        static constexpr uint32_t defaultLength = (length);                                                           \
        static constexpr uint32_t probeOffset = (probe);                                                              \
        static constexpr bool probeOnlyForLargeControllers = (logicalDriveProbe);                                     \
        static_assert(sizeof(record) == (length));                                                                    \
    }

// A probe offset of 0 means no reported length is read for this command. The static_assert in the
// macro stops the build if a record's size ever differs from the length given.
BMIC_TRAIT(IdentifyLogicalDriveTrait, _IDENTIFY_LOGICAL_DRIVE, 0x10, 512, 0, false);
BMIC_TRAIT(IdentifyControllerTrait, _IDENTIFY_CONTROLLER, 0x11, 1024, BmicLengthField::IDENTIFY_CONTROLLER, false);
// The first trait whose probe is limited to controllers above the classic drive limits. The
// logical-drive configuration traits and the mirror-pair trait below are flagged the same way.
BMIC_TRAIT(SenseLogicalDriveStatusTrait, _LOGICAL_DRIVE_STATUS, 0x12, 3584, BmicLengthField::LOGICAL_DRIVE_STATUS,
           true);
BMIC_TRAIT(IdentifyPhysicalDriveTrait, _IDENTIFY_PHYSICAL_DRIVE, 0x15, 3072, 0, false);
// Set and Sense maintenance share the record, the 512-byte length and the length field, and differ
// only in opcode 16h or 17h. The expansion-ability trait reuses the same record with its own
// length field.
BMIC_TRAIT(SetMaintenanceTrait, _MAINTENANCE_OPERATION, 0x16, 512, BmicLengthField::MAINTENANCE_OPERATION, false);
BMIC_TRAIT(SenseMaintenanceTrait, _MAINTENANCE_OPERATION, 0x17, 512, BmicLengthField::MAINTENANCE_OPERATION, false);
// These eight traits share opcode 1Eh and one 512-byte generic record. Only the page that
// SenseEncryptionClass fixes as the command's target tells them apart, so the trait alone does not
// choose the page.
BMIC_TRAIT(SenseEncryptionLocalKEKCacheAttributesTrait, BmicRecord<512>, 0x1E, 512, 0, false);
BMIC_TRAIT(SetEncryptionRecoveryParamsTrait, BmicRecord<512>, 0x1E, 512, 0, false);
BMIC_TRAIT(SenseEncryptionBootPasswordStatusTrait, BmicRecord<512>, 0x1E, 512, 0, false);
BMIC_TRAIT(SenseEncryptionIKEKStatusTrait, BmicRecord<512>, 0x1E, 512, 0, false);
BMIC_TRAIT(SenseEncryptionBootStatusTrait, BmicRecord<512>, 0x1E, 512, 0, false);
BMIC_TRAIT(SenseEncryptionPasswordStatusTrait, BmicRecord<512>, 0x1E, 512, 0, false);
BMIC_TRAIT(SenseEncryptionKeyManagerStatusTrait, BmicRecord<512>, 0x1E, 512, 0, false);
BMIC_TRAIT(SenseEncryptionFeaturesAttributesTrait, BmicRecord<512>, 0x1E, 512, 0, false);
// The four deferred-update opcodes (26h, 27h, 36h, 37h) each fix their own record size, from 4 to
// 32768 bytes.
BMIC_TRAIT(ReadDeferredUpdateTrait, BmicRecord<32768>, 0x26, 32768, 0, false);
BMIC_TRAIT(SenseDeferredUpdateStatusTrait, BmicRecord<156>, 0x27, 156, 0, false);
BMIC_TRAIT(WriteDeferredUpdateTrait, BmicRecord<204>, 0x36, 204, 0, false);
BMIC_TRAIT(SetDeferredUpdateStatusTrait, BmicRecord<4>, 0x37, 4, 0, false);
BMIC_TRAIT(SoftResetControllerTrait, BmicRecord<512>, 0x40, 512, 0, false);
BMIC_TRAIT(NVRAMPassThroughTrait, BmicRecord<256>, 0x46, 256, 0, false);
// Sense, set and original configuration share the 1024-byte record and its length field, and all
// probe only on large controllers.
BMIC_TRAIT(SenseLogicalDriveConfigurationTrait, _LOGICAL_DRIVE_CONFIG, 0x50, 1024,
           BmicLengthField::LOGICAL_DRIVE_CONFIG, true);
BMIC_TRAIT(SetLogicalDriveConfigurationTrait, _LOGICAL_DRIVE_CONFIG, 0x51, 1024, BmicLengthField::LOGICAL_DRIVE_CONFIG,
           true);
BMIC_TRAIT(SenseOriginalLogicalDriveConfigurationTrait, _LOGICAL_DRIVE_CONFIG, 0x55, 1024,
           BmicLengthField::LOGICAL_DRIVE_CONFIG, true);
BMIC_TRAIT(SenseExpansionAbilityTrait, _MAINTENANCE_OPERATION, 0x59, 512, BmicLengthField::EXPANSION_ABILITY, false);
BMIC_TRAIT(MirrorDrivePairInfoTrait, BmicRecord<1536>, 0x5D, 1536, BmicLengthField::MIRROR_DRIVE_PAIR, true);
BMIC_TRAIT(SenseFeaturePagesTrait, BmicRecord<512>, 0x61, 512, 0, false);
BMIC_TRAIT(SenseControllerParametersTrait, _CONTROLLER_PARAMETERS, 0x64, 512, 0, false);
BMIC_TRAIT(SenseBusParametersTrait, _SENSE_BUS_PARAMETERS, 0x65, 1536, BmicLengthField::SENSE_BUS_PARAMETERS, false);
BMIC_TRAIT(SenseSubsystemInformationTrait, BmicRecord<2048>, 0x66, 2048, BmicLengthField::SUBSYSTEM_INFORMATION,
           false);
// Three traits share opcode 6Ch and differ only in the transfer length: 49152, 32768 or 512 bytes.
// The trait chosen fixes the buffer size.
BMIC_TRAIT(FlashFBWCTrait, BmicRecord<49152>, 0x6C, 49152, 0, false);
BMIC_TRAIT(FlashDriveVelaCarrierTrait, BmicRecord<32768>, 0x6C, 32768, 0, false);
BMIC_TRAIT(FlashSpadeBackplaneTrait, BmicRecord<512>, 0x6C, 512, 0, false);
BMIC_TRAIT(SenseSurfaceStatusTrait, _SURFACE_STATUS, 0x70, 7168, BmicLengthField::SURFACE_STATUS, false);
BMIC_TRAIT(SenseMNPStatusTrait, _MNP_STATUS, 0x72, 16, 0, false);
BMIC_TRAIT(SenseSensorInfoTrait, BmicRecord<1516>, 0x78, 1516, 0, false);
// I2C and MCTP share opcode 80h and 256 bytes. SenseI2CInfo and SenseMCTPInfo separate them with
// the fixed targets 10000h and 20000h.
BMIC_TRAIT(SenseI2CInfoTrait, BmicRecord<256>, 0x80, 256, 0, false);
BMIC_TRAIT(SenseMCTPInfoTrait, BmicRecord<256>, 0x80, 256, 0, false);
BMIC_TRAIT(PassThroughSpecialInquiryTrait, _PASS_THROUGH_SPECIAL_INQUIRY, 0x92, 802, 0, false);
BMIC_TRAIT(PauseBackgroundActivityTrait, BmicRecord<512>, 0x98, 512, 0, false);
BMIC_TRAIT(ResumeBackgroundActivityTrait, BmicRecord<512>, 0x99, 512, 0, false);
BMIC_TRAIT(PerformDeviceManagementTrait, BmicRecord<8>, 0x9A, 8, 0, false);
BMIC_TRAIT(SenseMNPStatisticsTrait, _MNP_STATISTICS, 0xA0, 512, 0, false);
// This trait and SenseSSDCacheLUNTrait share opcode C1h. The cache-page commands are built on
// SenseSSDCacheLUNTrait, which has no probe, while this trait reads a reported length at the
// CACHE_CONFIG_STATUS offset.
BMIC_TRAIT(SenseControllerCacheConfigStatusTrait, _CACHE_CONFIG_STATUS, 0xC1, 512, BmicLengthField::CACHE_CONFIG_STATUS,
           false);
BMIC_TRAIT(SenseSSDCacheLUNTrait, BmicRecord<512>, 0xC1, 512, 0, false);
BMIC_TRAIT(CollectBufferTrait, BmicRecord<16384>, 0xD2, 16384, 0, false);
BMIC_TRAIT(FreeCollectedBufferTrait, BmicRecord<512>, 0xD3, 512, 0, false);
// The four D4h traits are pages 1 to 4 in controllerCommands.h: validate is page 1, initiate page
// 2 (sent in-out), initiate status page 3 and abort page 4.
BMIC_TRAIT(SenseOFAValidateTrait, BmicRecord<16>, 0xD4, 16, 0, false);
BMIC_TRAIT(SetOFAInitiateTrait, BmicRecord<16>, 0xD4, 16, 0, false);
BMIC_TRAIT(SenseOFAInitiateStatusTrait, BmicRecord<16>, 0xD4, 16, 0, false);
BMIC_TRAIT(SetOFAAbortTrait, BmicRecord<16>, 0xD4, 16, 0, false);
BMIC_TRAIT(SenseDriveEraseProgressTrait, BmicRecord<1024>, 0xE5, 1024, BmicLengthField::DRIVE_ERASE_PROGRESS, false);
BMIC_TRAIT(GetTotalBoardPowerTrait, BmicRecord<4>, 0xED, 4, 0, false);
// GetPowerMode (17 bytes) and GetDefaultPowerMode (1 byte) share opcode EEh. Their commands fix
// targets 1 and 3, so each trait's length must match the reply of its own target.
BMIC_TRAIT(GetPowerModeTrait, BmicRecord<17>, 0xEE, 17, 0, false);
BMIC_TRAIT(GetDefaultPowerModeTrait, BmicRecord<1>, 0xEE, 1, 0, false);
BMIC_TRAIT(FlashControllerFirmwareTrait, BmicRecord<512>, 0xF7, 512, 0, false);
BMIC_TRAIT(ToggleActiveRomTrait, BmicRecord<512>, 0xFC, 512, 0, false);

#undef BMIC_TRAIT
