// Builders of the SCSI CDBs the component sends: each checks its parameters
// against the field widths and the rules of the standard before it writes a
// byte, so a refused call leaves the previous CDB in place.
#pragma once

#include <cstdint>

#include "os_common/hal/command/cdbInterface.h"

namespace hal {

// TEST UNIT READY: six zero bytes.
class TestUnitReady : public CDBInterface {
public:
    TestUnitReady();
    const unsigned char* GetCdb() const override { return cdb; }
    uint8_t GetOpcode() const override { return cdb[0]; }
    uint32_t GetCdbLength() const override { return sizeof(cdb); }

private:
    unsigned char cdb[6];
};

// REQUEST SENSE without an allocation length.
class RequestSense : public CDBInterface {
public:
    RequestSense();
    virtual void BuildCdb();
    const unsigned char* GetCdb() const override { return cdb; }
    uint8_t GetOpcode() const override { return cdb[0]; }
    uint32_t GetCdbLength() const override { return sizeof(cdb); }

private:
    unsigned char cdb[6];
};

// START STOP UNIT that starts the unit, optionally with IMMED.
class StartStopUnit : public CDBInterface {
public:
    explicit StartStopUnit(bool immediate);
    virtual void BuildCdb(bool immediate);
    const unsigned char* GetCdb() const override { return cdb; }
    uint8_t GetOpcode() const override { return cdb[0]; }
    uint32_t GetCdbLength() const override { return sizeof(cdb); }

private:
    unsigned char cdb[6];
};

// INQUIRY, standard data or one VPD page.
class Inquiry : public CDBInterface {
public:
    static constexpr uint8_t OPCODE = 0x12;
    Inquiry();
    virtual void BuildCdb(uint64_t size, bool evpd, uint32_t pageCode);
    const unsigned char* GetCdb() const override;
    uint8_t GetOpcode() const override { return OPCODE; }
    uint32_t GetCdbLength() const override;

private:
    unsigned char cdb[6];
};

// MODE SENSE(10) of the current values, block descriptors disabled.
class ModeSense10 : public CDBInterface {
public:
    static constexpr uint8_t OPCODE = 0x5A;
    ModeSense10();
    virtual void BuildCdb(uint64_t size, uint32_t pageCode, uint32_t subpageCode);
    const unsigned char* GetCdb() const override;
    uint8_t GetOpcode() const override { return OPCODE; }
    uint32_t GetCdbLength() const override;

private:
    unsigned char cdb[10];
};

// REPORT SUPPORTED OPERATION CODES for WRITE BUFFER, service action 1.
class ReportSupportedOpCodes : public CDBInterface {
public:
    static constexpr uint8_t OPCODE = 0xA3;
    explicit ReportSupportedOpCodes(uint32_t allocationLength);
    const unsigned char* GetCdb() const override;
    uint8_t GetOpcode() const override { return OPCODE; }
    uint32_t GetCdbLength() const override;

private:
    unsigned char cdb[12];
};

// The report that tells which WRITE BUFFER modes a drive supports.
class GetSupportedWriteBufferModes : public ReportSupportedOpCodes {
public:
    static constexpr uint32_t ALLOCATION_LENGTH = 44;
    GetSupportedWriteBufferModes() : ReportSupportedOpCodes(ALLOCATION_LENGTH) {}
};

// READ BUFFER / WRITE BUFFER CDB shared by the segmented transfers.
class ReadWriteBufferBase : public CDBInterface {
public:
    ReadWriteBufferBase(uint8_t opcode, uint64_t segmentSize);
    const unsigned char* GetCdb() const override;
    uint8_t GetOpcode() const override { return opcode; }
    uint32_t GetCdbLength() const override;
    // Fills the CDB with the mode and the builder's current data offset and
    // length, then advances the caller's offset and remaining count.
    virtual uint64_t NextSegment(uint32_t mode, uint64_t& offset, uint64_t& remaining);
    // MODE field of the CDB (byte 1, bits 4 to 0).
    virtual uint8_t GetMode() const { return cdb[1] & 0x1F; }
    uint64_t GetSegmentSize() const { return segmentSize; }

protected:
    void FillCdb(uint32_t mode, uint32_t modeSpecific, uint64_t offset, uint64_t length);
    // Builds the segment at the caller's offset and moves the offset and the
    // remaining count past it.
    uint64_t BuildSegment(uint32_t mode, uint32_t modeSpecific, uint64_t length, uint64_t& offset,
                          uint64_t& remaining);

private:
    unsigned char cdb[10];
    uint8_t opcode;
    uint64_t segmentSize;
};

class WriteBuffer : public ReadWriteBufferBase {
public:
    static constexpr uint8_t OPCODE = 0x3B;
    explicit WriteBuffer(uint64_t segmentSize) : ReadWriteBufferBase(OPCODE, segmentSize) {}
    // Checks one transfer in the given mode; raises with the mode's detail.
    static void ValidateParameters(uint32_t mode, uint64_t offset, uint64_t remaining, uint32_t modeSpecific);
    using ReadWriteBufferBase::NextSegment;
    // Builds the next command of the transfer and returns its byte count.
    virtual uint64_t NextSegment(uint32_t mode, uint64_t& offset, uint64_t& remaining, uint32_t modeSpecific);
};

class ReadBuffer : public ReadWriteBufferBase {
public:
    static constexpr uint8_t OPCODE = 0x3C;
    explicit ReadBuffer(uint64_t segmentSize) : ReadWriteBufferBase(OPCODE, segmentSize) {}
    static void ValidateParameters(uint32_t mode, uint64_t offset, uint64_t remaining);
    uint64_t NextSegment(uint32_t mode, uint64_t& offset, uint64_t& remaining) override;
};

// 16-byte controller diagnostic CDB.
class VADiagnosticFWBase : public CDBInterface {
public:
    explicit VADiagnosticFWBase(uint8_t opcode);
    const unsigned char* GetCdb() const override;
    uint8_t GetOpcode() const override { return opcode; }
    uint32_t GetCdbLength() const override;
    virtual void BuildCdb(uint16_t valueA, uint16_t valueB, uint8_t valueC, uint8_t valueD);

private:
    unsigned char cdb[16];
    uint8_t opcode;
};

// Read of the controller's boot-strap area (opcode 26h by its user).
class ReadI2CDevice : public VADiagnosticFWBase {
public:
    explicit ReadI2CDevice(uint8_t opcode) : VADiagnosticFWBase(opcode) {}
    using VADiagnosticFWBase::BuildCdb;
    virtual void BuildCdb(uint16_t size);
};

// Write of the controller's boot-strap area (opcode 27h by its user).
class WriteI2CDevice : public VADiagnosticFWBase {
public:
    explicit WriteI2CDevice(uint8_t opcode) : VADiagnosticFWBase(opcode) {}
    using VADiagnosticFWBase::BuildCdb;
    virtual void BuildCdb(uint16_t offset, uint16_t size);
};

} // namespace hal
