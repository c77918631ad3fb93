// Builder of one deferred-update image ("DDFF", layout in muvraFormat.h).
//
// Assembly order: Reset, Allocate, InitHeader, the status and request
// setters, Queue of the instructions, header dwDataSize, then
// ReserveInstructionSpace, SerialiseInstructions, CopyImage, ComputeCrcs.
// BuildDiskImage does all of it for one drive. A failure leaves the builder
// as it was at that moment; the next build starts with Reset.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/flash/muvra/muvraFormat.h"
#include "os_common/threads/nonCopyable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ImageInterface;
class PrintInterface;

namespace hal {
class DeviceBase;
}

namespace VelaComponent {

class ComponentXmlHandler;

class VCMuvra : public NonCopyable {
public:
    VELA_EXCEPTION_CLASS(FailedAllocMemoryException, RuntimeExceptionBase, "Memory allocation failed");
    VELA_EXCEPTION_CLASS(InvalidNullPointerException, RuntimeExceptionBase, "Tried to handle a null pointer");
    VELA_EXCEPTION_CLASS(InvalidStringLengthException, RuntimeExceptionBase,
                         "Received a string with an invalid length");
    VELA_EXCEPTION_CLASS(EmptyStringException, RuntimeExceptionBase, "Received an empty string");
    VELA_EXCEPTION_CLASS(MuvraOverflowException, RuntimeExceptionBase,
                         "Failed attempt to write past Muvra command data");

    class InstructionInterface;
    class ScsiInstruction;
    class CtrlInstruction;
    class WriteBufferInstruction;
    class RequestSenseInstruction;
    class StartStopUnitInstruction;
    class TestUnitReadyInstruction;
    class CtrlSleepInstruction;
    class CtrlBusDeviceResetInstruction;
    class MuvraDump;

    // Drive program constants.
    static constexpr uint32_t kDefaultChunkSize = 0x8000;
    static constexpr uint16_t kActivationSleepMs = 10000;
    static constexpr uint16_t kSettleSleepMs = 2000;

    VCMuvra();
    ~VCMuvra() override;

    // ----- buffer
    void Reset();
    // 204 zero bytes: header, status and request.
    void Allocate();
    void Reinitialise();
    const unsigned char* GetBuffer() const { return buffer.get(); }
    int32_t GetAllocatedSize() const { return allocatedSize; }

    // Little-endian access to the buffer at an absolute offset; beyond the
    // allocated buffer: MuvraOverflowException.
    uint32_t Get32(std::size_t offset) const;
    void Set32(std::size_t offset, uint32_t value);
    // Bytes [offset, offset + length) of the buffer, or overflow.
    unsigned char* FieldAt(std::size_t offset, std::size_t length);

    // ----- header, status and request
    void InitHeader();
    void SetRequestDateTime();
    void SetOldRomVersion(const std::string& revision);
    void SetVersionFlags(const std::string& currentRevision, const std::string& imageVersion, bool immediate);
    // Fills width bytes with fill, then copies the first min(width, length)
    // characters of text.
    static void CopyField(unsigned char* field, const std::string& text, std::size_t width, unsigned char fill);

    // ----- instructions and data
    // Takes ownership; null fails.
    void Queue(InstructionInterface* instruction);
    std::size_t GetQueueLength() const { return instructions.size(); }
    const std::vector<std::unique_ptr<InstructionInterface>>& GetQueue() const { return instructions; }
    // Deletes the queued instructions, last first; answers how many of them
    // were not WRITE BUFFER commands.
    std::size_t DropInstructions();
    void ReserveInstructionSpace();
    void SerialiseInstructions();
    void CopyImage(ImageInterface& image);
    void ComputeCrcs();

    // ----- text form
    // Prints an image, or a controller status reply (status block followed
    // by the request block, without header), through the sink. Reads no byte
    // beyond buffer + length, whatever the fields inside say.
    static void dump(const unsigned char* buffer, int64_t length, PrintInterface& sink);
    void Dump(PrintInterface& sink) const;

    // ----- drive images
    // Builds the complete image for the drive: afterwards GetBuffer and
    // GetAllocatedSize are the image and its length. maxFixedSize is the
    // largest header + status + request + instruction table the controller
    // accepts.
    void BuildDiskImage(hal::DeviceBase* drive, ComponentXmlHandler* componentXml, ImageInterface& image,
                        const std::string& imageVersion, uint8_t mode, bool immediate, uint32_t maxFixedSize);
    // componentName: the component XML's file name element.
    void BuildDiskImage(hal::DeviceBase* drive, const std::string& componentName, ImageInterface& image,
                        const std::string& imageVersion, uint8_t mode, bool immediate, uint32_t maxFixedSize);
    // The attribute's text; empty: EmptyStringException naming the identifier.
    static std::string GetRequiredAttribute(const hal::DeviceBase& drive, const std::string& identifier);
    void FillDiskStatus(const hal::DeviceBase& drive);
    void FillDiskRequest(const hal::DeviceBase& drive, const std::string& componentName,
                         const std::string& imageVersion, bool immediate);
    void FillDiskSerialNumber(const hal::DeviceBase& drive);
    void BuildDiskProgram(const hal::DeviceBase& drive, ImageInterface& image, uint8_t mode, bool immediate,
                          uint32_t maxFixedSize);
    void AppendDiskInstructions(const hal::DeviceBase& drive, ImageInterface& image, uint8_t mode, bool immediate,
                                uint32_t chunkSize);

    // Fixed part (header, status, request, instruction table) of the image
    // the queue would give.
    uint64_t GetFixedSize() const;

private:
    // Raises unless [offset, offset + length) lies in the allocated buffer.
    void CheckRange(std::size_t offset, std::size_t length) const;

    std::vector<std::unique_ptr<InstructionInterface>> instructions;
    int32_t allocatedSize;
    std::unique_ptr<unsigned char[]> buffer;
    uint32_t dataOffset;   // next free offset in the data area
    uint32_t imageOffset;  // where the firmware image goes in the data area
};

} // namespace VelaComponent
