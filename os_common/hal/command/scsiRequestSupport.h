// Binding of a CDB builder to the caller's data buffer and a transfer
// direction, and the library SCSI commands built on it.
#pragma once

#include <cstdint>

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/hal/command/cdbInterface.h"
#include "storage_library/commands/scsiCommand.h"
#include "storage_library/sysmod/requestRecords.h"

class SCSIDevice;

namespace hal {

// Transfer direction codes of the storage library's request records.
constexpr int32_t SCSI_DIRECTION_IN = 0;
constexpr int32_t SCSI_DIRECTION_OUT = 2;
constexpr int32_t SCSI_DIRECTION_NONE = 5;

class SCSIRequestSupport {
public:
    VELA_EXCEPTION_CLASS(NullCDBPointerException, RuntimeExceptionBase, "CDB pointer is NULL");
    VELA_EXCEPTION_CLASS(InvalidCDBSizeException, RuntimeExceptionBase, "CDB size must be between 6 and 16");
    VELA_EXCEPTION_CLASS(DataBufferUnsupportedException, RuntimeExceptionBase,
                         "Command does not support a data buffer");
    VELA_EXCEPTION_CLASS(SegmentSizeNonZeroException, RuntimeExceptionBase, "Non-0 segment size is unsupported");
    VELA_EXCEPTION_CLASS(SegmentOffsetNonZeroException, RuntimeExceptionBase,
                         "Non-0 segment offset is unsupported");
    VELA_EXCEPTION_CLASS(DataBufferRequiredException, RuntimeExceptionBase,
                         "Data buffer pointer required but NULL");
    VELA_EXCEPTION_CLASS(SegmentSizeZeroException, RuntimeExceptionBase, "Segment size of 0 is unsupported");
    VELA_EXCEPTION_CLASS(BufferOverRunException, RuntimeExceptionBase,
                         "Segment size exceeds remaining buffer length");
    VELA_EXCEPTION_CLASS(BadSenseBufferOrSizeException, RuntimeExceptionBase,
                         "Sense buffer and size must both be non-0");
    VELA_EXCEPTION_CLASS(UnneededSenseBufferException, RuntimeExceptionBase, "Sense buffer & size cannot be used");

    static constexpr uint32_t TIMEOUT_SECONDS = 30;

    // Binds the builder (not owned; must outlive the binding) to the buffer
    // and checks that CDB, direction and buffer agree.
    SCSIRequestSupport(CDBInterface* builder, int32_t direction, unsigned char* dataBuffer, uint64_t bufferLength);

    // Fills the record from the binding; a sense buffer is given only when
    // the record has none yet.
    void FillRequest(Interface::SysMod::Command::SCSIRequest& request, unsigned char* senseBuffer,
                     uint32_t senseLength) const;

    CDBInterface* GetBuilder() const { return builder; }
    unsigned char* GetDataBuffer() const { return dataBuffer; }
    int32_t GetDirection() const { return direction; }

private:
    // Checks the builder's current segment against the binding.
    void CheckBinding() const;

    CDBInterface* builder;
    unsigned char* dataBuffer;
    int32_t direction;
    // Kept so that a builder moved on after the binding cannot make a
    // request point past the buffer.
    uint64_t bufferLength;
};

// A library SCSI command with the binding built in, sent with one retry.
class ScsiCommandBase : public ScsiCommand, public SCSIRequestSupport {
public:
    ScsiCommandBase(CDBInterface* builder, int32_t direction, unsigned char* dataBuffer, uint64_t bufferLength);
    ~ScsiCommandBase() override = default;

    bool send(SCSIDevice& device) override;
    // Lets the transport send the command, once more after a failure unless
    // the drive refused the command itself; true when the last attempt succeeded.
    bool Send(SCSIDevice& device);
    virtual bool IsRequestBound() const { return true; }
    virtual uint8_t TranslateStatus(uint8_t status) const { return status; }

protected:
    // Fills the embedded request from the binding, keeping the execution's
    // sense buffer.
    void FillOwnRequest() { FillRequest(getRequest(), nullptr, 0); }
};

template <int32_t Direction>
class ScsiDataCommand : public ScsiCommandBase {
    static_assert(Direction == SCSI_DIRECTION_IN || Direction == SCSI_DIRECTION_OUT);

public:
    ScsiDataCommand(CDBInterface* builder, unsigned char* dataBuffer, uint64_t bufferLength)
        : ScsiCommandBase(builder, Direction, dataBuffer, bufferLength)
    {
    }

    bool send(SCSIDevice& device) override
    {
        FillOwnRequest();
        return ScsiCommandBase::Send(device);
    }
};

class ScsiNoDataCommand : public ScsiCommandBase {
public:
    explicit ScsiNoDataCommand(CDBInterface* builder) : ScsiCommandBase(builder, SCSI_DIRECTION_NONE, nullptr, 0) {}

    bool send(SCSIDevice& device) override
    {
        FillOwnRequest();
        return ScsiCommandBase::Send(device);
    }
};

} // namespace hal
