// Request records that travel from a command object through the device's
// transport to the operating system's pass-through interfaces. The layouts are
// fixed (x64): the senders hand the records on field by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Interface {
namespace SysMod {
namespace Command {

// Data direction of a request. The CISS scan sends the value 3, which is not
// one of the named directions.
enum class EnTransferDirection : uint32_t {
    In = 0,
    Out = 2,
    InOut = 4,
    None = 5,
};

// One SCSI command: CDB, data buffer, and the outcome the transport writes back.
struct SCSIRequest {
    EnTransferDirection direction;   // 0
    uint32_t timeout;                // 4, seconds
    const unsigned char* cdb;        // 8
    uint8_t cdbLength;               // 16
    uint8_t reserved1[7];            // 17
    void* dataBuffer;                // 24
    uint32_t dataLength;             // 32
    uint32_t lowLevelStatus;         // 36, written by the transport
    uint16_t commandStatus;          // 40, written by the transport
    uint8_t scsiStatus;              // 42, written by the transport
    uint8_t reserved2[5];            // 43
    unsigned char* senseBuffer;      // 48
    uint32_t senseLength;            // 56, capacity out, returned bytes back
    uint32_t reserved3;              // 60
};

static_assert(sizeof(SCSIRequest) == 64);
static_assert(offsetof(SCSIRequest, direction) == 0);
static_assert(offsetof(SCSIRequest, timeout) == 4);
static_assert(offsetof(SCSIRequest, cdb) == 8);
static_assert(offsetof(SCSIRequest, cdbLength) == 16);
static_assert(offsetof(SCSIRequest, dataBuffer) == 24);
static_assert(offsetof(SCSIRequest, dataLength) == 32);
static_assert(offsetof(SCSIRequest, lowLevelStatus) == 36);
static_assert(offsetof(SCSIRequest, commandStatus) == 40);
static_assert(offsetof(SCSIRequest, scsiStatus) == 42);
static_assert(offsetof(SCSIRequest, senseBuffer) == 48);
static_assert(offsetof(SCSIRequest, senseLength) == 56);

// An ATA task file as the pass-through interfaces carry it.
struct ATATaskFile {
    uint8_t features;
    uint8_t count;
    uint8_t lbaLow;
    uint8_t lbaMid;
    uint8_t lbaHigh;
    uint8_t device;
    uint8_t command;
    uint8_t reserved;
};

static_assert(sizeof(ATATaskFile) == 8);

// Registers an ATA device returns after a command.
struct ATAReturnedRegisters {
    uint8_t error;
    uint8_t count15_8;
    uint8_t count7_0;
    uint8_t lba31_24;
    uint8_t lba7_0;
    uint8_t lba39_32;
    uint8_t lba15_8;
    uint8_t lba47_40;
    uint8_t lba23_16;
    uint8_t device;
    uint8_t status;
};

static_assert(sizeof(ATAReturnedRegisters) == 11);

// One ATA command: task files, data buffer, and the outcome written back.
struct ATARequest {
    EnTransferDirection direction;          // 0
    uint32_t timeout;                       // 4, seconds
    ATATaskFile previousTaskFile;           // 8, high-order bytes of a 48-bit command
    ATATaskFile currentTaskFile;            // 16
    ATAReturnedRegisters returnedRegisters; // 24
    uint8_t senseResponseCode;              // 35
    uint32_t reserved1;                     // 36
    void* dataBuffer;                       // 40
    uint32_t dataLength;                    // 48
    uint32_t lowLevelStatus;                // 52
    uint16_t reserved2;                     // 56
    uint8_t scsiStatus;                     // 58
    uint8_t reserved3[5];                   // 59
    unsigned char* outputBuffer;            // 64, sense data or returned task file
    uint32_t outputLength;                  // 72
    uint32_t reserved4;                     // 76
};

static_assert(sizeof(ATARequest) == 80);
static_assert(offsetof(ATARequest, direction) == 0);
static_assert(offsetof(ATARequest, timeout) == 4);
static_assert(offsetof(ATARequest, previousTaskFile) == 8);
static_assert(offsetof(ATARequest, currentTaskFile) == 16);
static_assert(offsetof(ATARequest, returnedRegisters) == 24);
static_assert(offsetof(ATARequest, senseResponseCode) == 35);
static_assert(offsetof(ATARequest, dataBuffer) == 40);
static_assert(offsetof(ATARequest, dataLength) == 48);
static_assert(offsetof(ATARequest, lowLevelStatus) == 52);
static_assert(offsetof(ATARequest, scsiStatus) == 58);
static_assert(offsetof(ATARequest, outputBuffer) == 64);
static_assert(offsetof(ATARequest, outputLength) == 72);

// One controller (BMIC) command: the sender builds a 10-byte BMIC READ or
// WRITE CDB from it and writes the outcome back.
struct BMICRequest {
    EnTransferDirection direction; // 0
    uint32_t timeout;              // 4, seconds
    uint8_t opcode;                // 8
    uint8_t reserved1[3];          // 9
    uint32_t target;               // 12, command-specific parameter
    uint8_t unit;                  // 16, command-specific byte (low byte of a logical drive number)
    uint8_t secondParameter;       // 17, command-specific byte (high byte of a logical drive number)
    uint8_t reserved2[6];          // 18
    void* dataBuffer;              // 24
    uint32_t transferLength;       // 32
    uint32_t lowLevelStatus;       // 36, written by the transport
    uint16_t commandStatus;        // 40, written by the transport
    uint8_t scsiStatus;            // 42, written by the transport
    uint8_t reserved3[5];          // 43
    unsigned char* senseBuffer;    // 48
    uint32_t senseLength;          // 56, capacity out, returned bytes back
    uint32_t blockCount;           // 60, sent in place of the transfer length when non-zero
};

static_assert(sizeof(BMICRequest) == 64);
static_assert(offsetof(BMICRequest, direction) == 0);
static_assert(offsetof(BMICRequest, timeout) == 4);
static_assert(offsetof(BMICRequest, opcode) == 8);
static_assert(offsetof(BMICRequest, target) == 12);
static_assert(offsetof(BMICRequest, unit) == 16);
static_assert(offsetof(BMICRequest, secondParameter) == 17);
static_assert(offsetof(BMICRequest, dataBuffer) == 24);
static_assert(offsetof(BMICRequest, transferLength) == 32);
static_assert(offsetof(BMICRequest, lowLevelStatus) == 36);
static_assert(offsetof(BMICRequest, commandStatus) == 40);
static_assert(offsetof(BMICRequest, scsiStatus) == 42);
static_assert(offsetof(BMICRequest, senseBuffer) == 48);
static_assert(offsetof(BMICRequest, senseLength) == 56);
static_assert(offsetof(BMICRequest, blockCount) == 60);

// One SAS management protocol request to an expander. The transport writes the
// response's frame type, function, function result and reserved byte back.
struct SMPRequest {
    uint8_t phyIdentifier;            // 0
    uint8_t portIdentifier;           // 1
    uint8_t destinationSASAddress[8]; // 2
    uint8_t frameType;                // 10, written back
    uint8_t function;                 // 11, written back
    uint8_t requestReserved[2];       // 12
    uint8_t reserved1[2];             // 14
    const unsigned char* requestBytes;// 16
    uint32_t requestLength;           // 24
    uint8_t functionResult;           // 28, written back
    uint8_t responseReserved;         // 29, written back
    uint8_t reserved2[2];             // 30
    unsigned char* responseBuffer;    // 32
    uint32_t responseLength;          // 40
    uint32_t lowLevelStatus;          // 44, written by the transport
};

static_assert(sizeof(SMPRequest) == 48);
static_assert(offsetof(SMPRequest, destinationSASAddress) == 2);
static_assert(offsetof(SMPRequest, frameType) == 10);
static_assert(offsetof(SMPRequest, function) == 11);
static_assert(offsetof(SMPRequest, requestReserved) == 12);
static_assert(offsetof(SMPRequest, requestBytes) == 16);
static_assert(offsetof(SMPRequest, requestLength) == 24);
static_assert(offsetof(SMPRequest, functionResult) == 28);
static_assert(offsetof(SMPRequest, responseReserved) == 29);
static_assert(offsetof(SMPRequest, responseBuffer) == 32);
static_assert(offsetof(SMPRequest, responseLength) == 40);
static_assert(offsetof(SMPRequest, lowLevelStatus) == 44);

// One NVMe admin command: the 64-byte submission queue entry, the data buffer
// and the outcome written back.
struct NVMERequest {
    EnTransferDirection direction; // 0
    uint32_t timeout;              // 4, seconds
    uint8_t command[64];           // 8, submission queue entry
    uint32_t queueId;              // 72, 0: the admin queue
    uint32_t reserved1;            // 76
    void* dataBuffer;              // 80
    uint32_t dataLength;           // 88
    uint32_t lowLevelStatus;       // 92, written by the transport
    uint16_t completionStatus;     // 96, status code type and code
    uint8_t reserved2[6];          // 98
};

static_assert(sizeof(NVMERequest) == 104);
static_assert(offsetof(NVMERequest, timeout) == 4);
static_assert(offsetof(NVMERequest, command) == 8);
static_assert(offsetof(NVMERequest, queueId) == 72);
static_assert(offsetof(NVMERequest, dataBuffer) == 80);
static_assert(offsetof(NVMERequest, dataLength) == 88);
static_assert(offsetof(NVMERequest, lowLevelStatus) == 92);
static_assert(offsetof(NVMERequest, completionStatus) == 96);

// Offsets inside the NVMe submission queue entry.
inline constexpr size_t NVME_CMD_OPCODE = 0;
inline constexpr size_t NVME_CMD_NAMESPACE = 4;
inline constexpr size_t NVME_CMD_DATA_POINTER = 24;
inline constexpr size_t NVME_CMD_DATA_LENGTH = 36;
inline constexpr size_t NVME_CMD_DWORD10 = 40;
inline constexpr size_t NVME_CMD_DWORD11 = 44;

// One block read or write on a logical drive.
struct LogicalIORequest {
    uint32_t direction;      // 0, 0 read, otherwise write
    uint32_t reserved1;      // 4
    uint64_t lba;            // 8, starting block
    void* dataBuffer;        // 16
    uint32_t dataLength;     // 24, bytes
    uint16_t blockSize;      // 28, 0 means 512
    uint16_t reserved2;      // 30
    uint32_t lowLevelStatus; // 32, written by the transport
    uint32_t reserved3;      // 36
};

static_assert(sizeof(LogicalIORequest) == 40);
static_assert(offsetof(LogicalIORequest, lba) == 8);
static_assert(offsetof(LogicalIORequest, dataBuffer) == 16);
static_assert(offsetof(LogicalIORequest, dataLength) == 24);
static_assert(offsetof(LogicalIORequest, blockSize) == 28);
static_assert(offsetof(LogicalIORequest, lowLevelStatus) == 32);

// The CSMI request that pauses or resumes a controller's background
// activity: byte 0 is the pause flag (1 pause, 0 resume).
struct CSMIRequest {
    uint8_t pause;       // 0
    uint8_t reserved[7]; // 1
};

static_assert(sizeof(CSMIRequest) == 8);

} // namespace Command
} // namespace SysMod
} // namespace Interface
