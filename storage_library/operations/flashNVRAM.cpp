/*
 * Writes an NVRAM device on an array controller's I2C bus from a caller's buffer and verifies it
 * by reading it back, or reads such a device into a file. Each operation's filter runs the
 * controller-status and online-activation filters and a firmware-family check. It then builds the
 * operation's capability tree, which probes both buses with sense-bus-parameters commands. When
 * nothing is found, the root carries an unavailable reason that the filter adopts. The read always
 * writes one full record of NVRAM_RECORD_SIZE bytes to the named file.
 */
#include "storage_library/operations/flashNVRAM.h"

#include "platform/windows.h"
#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/bufferArguments.h"
#include "storage_library/operations/flashArguments.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/filterControllerStatus.h"
#include "storage_library/operations/publishArgumentStatus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Operations {

namespace {

// Write and read use the same pass-through record type, so one buffer type serves the written
// image, the read-back and the dump.
typedef SetControllerCommand<NVRAMPassThroughTrait> WriteNVRAMCommand;
typedef SenseControllerCommand<NVRAMPassThroughTrait> ReadNVRAMCommand;
typedef SenseControllerCommand<SenseBusParametersTrait> SenseBusParameters;

// Bus n maps to I2C id FIRST_BUS_ID + n, so bus 0 gives 4 and bus 1 gives 5. OWN_NVRAM_ID is
// accepted only for the families hasOwnNVRAM names.
constexpr uint8_t FIRST_BUS_ID = 4;
constexpr uint8_t OWN_NVRAM_ID = 8;
// This is the byte offset in the bus reply whose one-byte value is read as the NVRAM presence
// flag. It lies inside the BUS_REPLY_SIZE buffer.
constexpr std::size_t BUS_NVRAM_PRESENT = 266;
constexpr uint32_t BUS_REPLY_SIZE = 1536;

// True on the first listed family that matches the controller's firmware family attribute. An
// empty list gives false.
bool familyIn(const Core::Device& controller, std::initializer_list<const char*> families)
{
    for (const char* family : families) {
        if (controller.attributeEquals(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, family)) {
            return true;
        }
    }
    return false;
}

// The I2C id of the argument: a whole decimal number that is one of the
// allowed ids; anything else is refused, never wrapped into 8 bits.
bool parseI2CId(const std::string& text, bool ownAllowed, uint8_t& id)
{
    unsigned long long value = 0;
    if (!parseWholeDecimal(text, value)) {
        return false;
    }
    // For example, "4" and "5" are accepted, "6" and "260" are refused, and "8" is accepted only
    // when ownAllowed is true.
    if (value == FIRST_BUS_ID || value == FIRST_BUS_ID + 1u || (ownAllowed && value == OWN_NVRAM_ID)) {
        id = static_cast<uint8_t>(value);
        return true;
    }
    return false;
}

// The id is offered as a string in a closed range, matching parseI2CId, which reads the argument
// as text.
Common::shared_ptr<Core::Capability> i2cIdClass()
{
    return capabilityClass(ATTR_NAME_BMIC_I2C_ID, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
}

// The filter steps both operations share: controller status, online
// activation (strictly or not) and the firmware families allowed.
Core::FilterReturn commonSteps(const Core::DevicePtr& device, bool strictOFA, std::initializer_list<const char*> families)
{
    Core::FilterReturn verdict;
    FilterControllerStatus status;
    FilterOFAStatus ofa(strictOFA);
    // The && chain short-circuits, so the family check runs only when both applyFilter calls
    // return true. A device in none of the listed families is then refused as not supported.
    if (applyFilter(status, device, verdict) && applyFilter(ofa, device, verdict) && !familyIn(*device, families)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED);
    }
    return verdict;
}

// A capability root that carries an unavailable reason makes the verdict
// unavailable with it.
void takeCapabilityVerdict(Core::DeviceOperation& operation, const Core::DevicePtr& device, Core::FilterReturn& verdict)
{
    // An already refused device is never sent the bus probes that building the capability tree
    // would issue.
    if (!verdict.isAvailable()) {
        return;
    }
    // Building the tree sends sense-bus-parameters commands to the controller, so filtering these
    // operations talks to the hardware.
    const Common::shared_ptr<Core::Capability> root = operation.capabilityImpl(device);
    if (root->hasAttribute(ATTR_NAME_UNAVAILABLE_REASON)) {
        verdict.setUnavailable(root->getAttributeString(ATTR_NAME_UNAVAILABLE_REASON));
    }
}

// The write filter uses the strict online-activation check and four families. The filter keeps the
// operation pointer without owning it, so it is valid only while the operation lives.
class WriteFlashNVRAMFilter : public Core::Filter {
public:
    explicit WriteFlashNVRAMFilter(WriteFlashNVRAM* operation) : operation_(operation) {}

private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict =
            commonSteps(device, true,
                        {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE,
                         ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA});
        takeCapabilityVerdict(*operation_, device, verdict);
        return verdict;
    }
    WriteFlashNVRAM* operation_;
};

class ReadNVRAMFilter : public Core::Filter {
public:
    explicit ReadNVRAMFilter(ReadNVRAM* operation) : operation_(operation) {}

private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        // The read filter allows the same families plus GASTRUVO, with a non-strict
        // online-activation check.
        Core::FilterReturn verdict = commonSteps(
            device, false,
            {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE,
             ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA,
             ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO});
        if (verdict.isAvailable() && device->hasAttribute(ATTR_NAME_FIRMWARE_VERSION)) {
            // The leading number of the version text; none counts as 0.
            const std::string text = device->getAttributeString(ATTR_NAME_FIRMWARE_VERSION);
            // strtod takes the leading number. For example, "1.50" gives 1.5 and passes, while
            // "abc" gives 0 and is refused. A device without the version attribute skips this
            // check.
            const float version = static_cast<float>(std::strtod(text.c_str(), nullptr));
            if (version < 0.02f) {
                verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE);
            }
        }
        takeCapabilityVerdict(*operation_, device, verdict);
        return verdict;
    }
    ReadNVRAM* operation_;
};

// Gives null for any device that is not an array controller, and callers then skip the bus probe.
Schema::ArrayController* asController(const Core::DevicePtr& device)
{
    return dynamic_cast<Schema::ArrayController*>(device.get());
}

} // namespace

WriteFlashNVRAM::WriteFlashNVRAM() : Core::DeviceOperation(7) {}

std::string WriteFlashNVRAM::nameImpl() const
{
    return OPERATION_WRITE_FLASH_NVRAM;
}

Common::shared_ptr<Core::Filter> WriteFlashNVRAM::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashNVRAMFilter(const_cast<WriteFlashNVRAM*>(this)));
}

bool WriteFlashNVRAM::hasOwnNVRAM(const Core::Device& controller)
{
    return familyIn(controller, {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA,
                                 ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO});
}

bool WriteFlashNVRAM::probeNVRAM(Schema::ArrayController& controller, Core::Capability& idClass)
{
    bool found = false;
    // Each bus is probed on its own, so a failure on bus 0 still lets bus 1 be found.
    for (uint32_t bus = 0; bus < 2; ++bus) {
        SenseBusParameters probe(bus, 0, Common::copy_ptr<SenseBusParametersTrait::Record>::raw(BUS_REPLY_SIZE), 0);
        // The buffer is zeroed first, so stale bytes cannot read as a nonzero presence flag.
        std::memset(probe.getBuffer().bytes(), 0, probe.getBuffer().byteSize());
        // A bus whose probe command fails offers no id, and no status is published for it.
        if (!probe.execute(controller)) {
            continue;
        }
        uint64_t present = 0;
        // A bus counts only when readReply succeeds and the flag byte is nonzero. Bus 1 then adds
        // instance 5.
        if (probe.readReply(BUS_NVRAM_PRESENT, 1, present) && present != 0) {
            idClass.addChild(capabilityInstance(Core::AttributeValue(static_cast<int>(bus + FIRST_BUS_ID))));
            found = true;
        }
    }
    return found;
}

Common::shared_ptr<Core::Capability> WriteFlashNVRAM::capabilityImpl(Core::DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> address =
        capabilityClass(ATTR_NAME_BUFFER_ADDRESS, ATTR_VALUE_INSTANCE_TYPE_NUMERIC, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    // Address and size are open numeric ranges, each listing 0 as its only instance.
    address->addChild(capabilityInstance(Core::AttributeValue(0)));
    Common::shared_ptr<Core::Capability> size =
        capabilityClass(ATTR_NAME_BUFFER_SIZE, ATTR_VALUE_INSTANCE_TYPE_NUMERIC, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    size->addChild(capabilityInstance(Core::AttributeValue(0)));
    Common::shared_ptr<Core::Capability> id = i2cIdClass();

    Schema::ArrayController* controller = asController(device);
    // Only an array controller is probed, but hasOwnNVRAM is still checked on any device.
    const bool found = controller != nullptr && probeNVRAM(*controller, *id);
    const bool own = hasOwnNVRAM(*device);
    // Id 8 is appended after any probed ids, so the id list can hold 4, 5 and 8.
    if (own) {
        id->addChild(capabilityInstance(Core::AttributeValue(static_cast<int>(OWN_NVRAM_ID))));
    }
    if (own || found) {
        root->addChild(address);
        root->addChild(size);
        root->addChild(id);
    } else {
        // With no id to offer, the root gets no argument children. takeCapabilityVerdict turns
        // this reason into the filter's refusal.
        root->setAttribute(Core::AttributePair(ATTR_NAME_UNAVAILABLE_REASON, ATTR_VALUE_UNAVAILABLE_REASON_NVRAM_NOT_FOUND));
    }
    return root;
}

Core::OperationReturn WriteFlashNVRAM::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    CallerBuffer image;
    uint8_t id = 0;
    // The checks short-circuit: missing arguments are reported before the buffer is read, and each
    // check publishes its own status into result.
    if (!publishMissingArguments(*this, {ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_BUFFER_SIZE, ATTR_NAME_BMIC_I2C_ID}, result) ||
        !readCallerBuffer(*this, MAX_IMAGE_SIZE, image, result)) {
        return result;
    }
    // Id 8 is accepted only when the visited controller's family has its own NVRAM. Any other id
    // text is published as an invalid argument.
    if (!parseI2CId(getArgumentString(ATTR_NAME_BMIC_I2C_ID), hasOwnNVRAM(controller), id)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_I2C_ID, result);
        return result;
    }

    // The image is copied into a record buffer of exactly image.size bytes, so the command is
    // built from its own copy rather than the caller's pointer.
    Common::copy_ptr<NVRAMPassThroughTrait::Record> copy = Common::copy_ptr<NVRAMPassThroughTrait::Record>::raw(image.size);
    std::memcpy(copy.bytes(), image.data, image.size);
    Common::Trace().printf(Common::TRACE_FLASH, "Flashing NVRAM with I2C ID of %u", static_cast<unsigned>(id));
    // For id 4 the write target is (4 << 24) + 0x10000, which is 0x04010000.
    WriteNVRAMCommand write(writeTarget(id), 0, copy, image.size);
    // The runner's return value is not used; the result it writes is checked on the next line.
    executeCommandAndPublishStatus(write, controller, result);
    if (!result.isSuccess()) {
        Common::Trace().printf(Common::TRACE_FLASH, "Failed to flash NVRAM");
        return result;
    }

    // For id 4 the read target is 0x04000000. The read-back asks for image.size bytes into a
    // record-sized buffer that is zeroed first.
    ReadNVRAMCommand readBack(readTarget(id), 0,
                              Common::copy_ptr<NVRAMPassThroughTrait::Record>::raw(NVRAM_RECORD_SIZE), image.size);
    std::memset(readBack.getBuffer().bytes(), 0, readBack.getBuffer().byteSize());
    executeCommandAndPublishStatus(readBack, controller, result);
    if (!result.isSuccess()) {
        Common::Trace().printf(Common::TRACE_FLASH, "Failed to verify (read back) NVRAM flash");
        return result;
    }
    // The check covers what both the image and the record hold; a reply
    // shorter than that is a mismatch.
    const std::size_t compared = std::min<std::size_t>(image.size, NVRAM_RECORD_SIZE);
    // For a 100-byte image, 100 bytes are compared. For a 300-byte image, only the 256 bytes of
    // the record are compared, and the reply must be at least that long.
    if (readBack.replyLength() >= compared && std::memcmp(readBack.getBuffer().bytes(), image.data, compared) == 0) {
        Common::Trace().printf(Common::TRACE_FLASH, "NVRAM Flash verified");
    } else {
        Common::Trace().printf(Common::TRACE_FLASH, "NVRAM Flash verification failed (data mismatch)");
        // The result is replaced as a whole, so attributes from the earlier steps are dropped and
        // only the failure and its reason remain.
        result = Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
        result.setAttribute(
            Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON, ATTR_VALUE_OPERATION_FAILURE_REASON_VERIFY_MISMATCH));
    }
    return result;
}

ReadNVRAM::ReadNVRAM() : Core::DeviceOperation(7) {}

std::string ReadNVRAM::nameImpl() const
{
    return OPERATION_READ_NVRAM;
}

Common::shared_ptr<Core::Filter> ReadNVRAM::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadNVRAMFilter(const_cast<ReadNVRAM*>(this)));
}

Common::shared_ptr<Core::Capability> ReadNVRAM::capabilityImpl(Core::DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> file =
        capabilityClass(ATTR_NAME_OUTPUT_FILE_NAME, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    file->addChild(capabilityInstance("", true));
    Common::shared_ptr<Core::Capability> id = i2cIdClass();
    Schema::ArrayController* controller = asController(device);
    if (controller != nullptr && WriteFlashNVRAM::probeNVRAM(*controller, *id)) {
        root->addChild(file);
        root->addChild(id);
    } else {
        root->setAttribute(Core::AttributePair(ATTR_NAME_UNAVAILABLE_REASON, ATTR_VALUE_UNAVAILABLE_REASON_NVRAM_NOT_FOUND));
    }
    return root;
}

Core::OperationReturn ReadNVRAM::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // Both arguments must be present before anything is sent to the controller.
    if (!publishMissingArguments(*this, {ATTR_NAME_OUTPUT_FILE_NAME, ATTR_NAME_BMIC_I2C_ID}, result)) {
        return result;
    }
    uint8_t id = 0;
    // Id 8 is never accepted here, matching the capability tree, which offers only the ids found
    // by probing.
    if (!parseI2CId(getArgumentString(ATTR_NAME_BMIC_I2C_ID), false, id)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BMIC_I2C_ID, result);
        return result;
    }
    // The whole record is read, whatever size was written to the device.
    const uint32_t size = WriteFlashNVRAM::NVRAM_RECORD_SIZE;
    ReadNVRAMCommand read(WriteFlashNVRAM::readTarget(id), 0, Common::copy_ptr<NVRAMPassThroughTrait::Record>::raw(size),
                          size);
    std::memset(read.getBuffer().bytes(), 0, read.getBuffer().byteSize());
    executeCommandAndPublishStatus(read, controller, result);
    if (!result.isSuccess()) {
        return result;
    }
    // The file is opened only after a successful read, so a failed command leaves no file. "wb"
    // truncates an existing file, and _SH_DENYNO lets other processes open it while it is being
    // written.
    FILE* file = _fsopen(getArgumentString(ATTR_NAME_OUTPUT_FILE_NAME).c_str(), "wb", _SH_DENYNO);
    if (file != nullptr) {
        std::fwrite(read.getBuffer().bytes(), 1, size, file);
        std::fclose(file);
    }
    return result;
}

} // namespace Operations
