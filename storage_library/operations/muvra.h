// The library's deferred-update image ("DDFF") builder: a 48-byte header, a
// 44-byte status block, a 112-byte request block, 40-byte instruction records
// and the firmware, sealed by four CRC-32 values. The controller holding the
// image carries the instructions out against the drive at the next reboot.
//
// All multi-byte fields are little-endian; texts are 8-bit characters
// without a terminator. The base class builds the REQUEST SENSE and WRITE
// BUFFER download program; a subclass names the drive's texts and adds the
// instructions around the download.
#pragma once

#include "storage_library/core/device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Muvra {
public:
    // Image layout.
    static constexpr uint32_t SIGNATURE = 0x436C4272; // "rBlC"
    static constexpr uint32_t HEADER_SIZE = 48;
    static constexpr uint32_t STATUS_OFFSET = 48;
    static constexpr uint32_t STATUS_SIZE = 44;
    static constexpr uint32_t REQUEST_OFFSET = 92;
    static constexpr uint32_t REQUEST_SIZE = 112;
    static constexpr uint32_t FIXED_SIZE = 204;
    static constexpr uint32_t INSTRUCTION_SIZE = 40;
    // The controller's status record: status block then request block.
    static constexpr uint32_t STATUS_RECORD_SIZE = STATUS_SIZE + REQUEST_SIZE;
    // A CDB offset or length field holds 24 bits.
    static constexpr uint32_t CDB_FIELD_LIMIT = 0xFFFFFF;

    // One 40-byte instruction record.
    class InstructionInterface {
    public:
        virtual ~InstructionInterface() = default;
        // The record, or null while the instruction is empty.
        virtual const unsigned char* serialize() = 0;
        // 40, or 0 while the instruction is empty.
        virtual uint32_t recordSize() const = 0;
        // Zeroes the fields after the tag and the serialized record.
        virtual void reset() = 0;

    protected:
        InstructionInterface() = default;
    };

    class ScsiInstruction : public InstructionInterface {
    public:
        const unsigned char* serialize() override;
        uint32_t recordSize() const override;
        void reset() override;
        // CDB, CDB length, sense fields and parameter flags to zero.
        virtual void clear();
        void setCdb(const unsigned char* cdb, uint8_t length);

        uint8_t timeout = 60;
        uint16_t flags = 0;
        uint32_t parameterFlags = 0;
        uint32_t dataOffset = 0;
        uint32_t dataLength = 0;
        uint16_t repeatCount = 0;
        uint16_t repeatDelay = 0;
        uint8_t senseKey = 0;
        uint8_t asc = 0;
        uint8_t ascq = 0;

    protected:
        ScsiInstruction() = default;

    private:
        uint8_t cdbLength_ = 0;
        unsigned char cdb_[16] = {};
        unsigned char record_[INSTRUCTION_SIZE] = {};
    };

    class RequestSenseInstruction : public ScsiInstruction {
    public:
        RequestSenseInstruction();
    };

    // A download piece (mode, data-area offset, length) or, with mode 0Fh
    // and no data, the activation of a deferred download.
    class WriteBufferInstruction : public ScsiInstruction {
    public:
        WriteBufferInstruction(uint8_t mode, uint32_t offset, uint32_t length);
    };

    class StartStopUnitInstruction : public ScsiInstruction {
    public:
        StartStopUnitInstruction();
    };

    class TestUnitReadyInstruction : public ScsiInstruction {
    public:
        TestUnitReadyInstruction();
    };

    class CtrlInstruction : public InstructionInterface {
    public:
        const unsigned char* serialize() override;
        uint32_t recordSize() const override;
        void reset() override;
        // A first code counts its byte into the command length; another code
        // first clears the parameters.
        virtual void setCommand(uint8_t code);
        // Command length, code and parameters to zero.
        virtual void clear();
        virtual void clearParameters();
        // Appends parameter bytes (at most the 15 of the record).
        void addParameters(const unsigned char* bytes, uint8_t count);

    protected:
        CtrlInstruction() = default;

    private:
        uint8_t commandLength_ = 0;
        uint8_t command_ = 0;
        uint8_t parameterCount_ = 0;
        unsigned char parameters_[15] = {};
        unsigned char record_[INSTRUCTION_SIZE] = {};
    };

    class CtrlSleepInstruction : public CtrlInstruction {
    public:
        explicit CtrlSleepInstruction(uint16_t milliseconds);
    };

    class CtrlBusDeviceResetInstruction : public CtrlInstruction {
    public:
        CtrlBusDeviceResetInstruction();
    };

    Muvra();
    virtual ~Muvra();
    Muvra(const Muvra&) = delete;
    Muvra& operator=(const Muvra&) = delete;

    // Whether the firmware can be cut into pieces whose offsets and lengths
    // fit the 24-bit CDB fields: a transfer size of 0 cannot cut a firmware
    // that is not sent whole (modes other than 5 and 10).
    static bool fitsCdbFields(uint32_t firmwareSize, uint8_t mode, uint32_t transferSize);

    // Builds the image of the firmware for the drive, replacing any earlier
    // one. False, with nothing built, when the firmware does not fit the CDB
    // fields (fitsCdbFields).
    virtual bool build(Core::DevicePtr drive, const unsigned char* firmware, uint32_t size, uint8_t mode, bool flag,
                       uint32_t transferSize);

    // A little-endian 32-bit field.
    static uint32_t read32(const unsigned char* bytes);

    const unsigned char* buffer() const { return buffer_.empty() ? nullptr : buffer_.data(); }
    uint32_t bufferSize() const { return static_cast<uint32_t>(buffer_.size()); }
    std::size_t instructionCount() const { return instructions_.size(); }

    void addInstruction(std::unique_ptr<InstructionInterface> instruction);
    // Frees the image and the instructions.
    void reset();
    // The image as text (muvraDump.h).
    std::string dump() const;

protected:
    virtual void fillHeader();
    virtual void fillStatus();
    virtual void fillRequest(bool flag);
    virtual void buildInstructions(const unsigned char* firmware, uint32_t size, uint8_t mode, bool flag,
                                   uint32_t transferSize);
    virtual std::string modelText() const;
    virtual std::string firmwareRevision() const;
    virtual std::string serialNumber() const;
    virtual std::string minimumEngineVersion() const;
    virtual std::string componentVersion() const;
    virtual std::string creatorText() const;

    void serializeInstructions();
    void growBuffer();
    void updateCrcs();
    void compareVersions(bool flag);
    void stampRequestTime();

    uint32_t load32(uint32_t offset) const;
    void store32(uint32_t offset, uint32_t value);
    // Fills width bytes at offset with fill, then copies the text's first
    // width characters.
    void storeText(uint32_t offset, const std::string& text, uint32_t width, unsigned char fill);

    Core::DevicePtr drive_;
    std::vector<std::unique_ptr<InstructionInterface>> instructions_;
    std::vector<unsigned char> buffer_;
    uint32_t dataCursor_ = 0;
    uint32_t dataBase_ = 0;
};
