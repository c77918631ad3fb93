// The attributes that identify a controller: its running and pending
// firmware versions, serial numbers, port WWN, driver version, port counts,
// temperatures, port-mode support and minimum strip sizes.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/portAttributes.h"
#include "storage_library/sysmod/controllerIdentification.h"

#include <initializer_list>

namespace Operations {

namespace {

// Identify-controller reply.
constexpr std::size_t kRunningVersion = 5;
constexpr std::size_t kPendingVersion = 9;
// Offset of a four-byte length field. The 32-character version fields are read only when this
// length exceeds kPendingVersionLong.
constexpr std::size_t kExtendedLength = 240;
constexpr std::size_t kRunningVersionLong = 325;
constexpr std::size_t kPendingVersionLong = 455;
constexpr std::size_t kMinRaid01Strip = 385;
constexpr std::size_t kMinParityStrip = 387;

// Subsystem-information reply.
constexpr std::size_t kHostSerial = 4;
constexpr std::size_t kPortWwn = 36;
constexpr std::size_t kControllerSerial = 44;
constexpr std::size_t kCacheSerial = 76;
// Offset inside one port record, not inside the reply. It is added to PortRecords::recordOffset.
constexpr std::size_t kPortModeSupport = 10;
constexpr std::size_t kControllerTemperature = 1220;
constexpr std::size_t kCacheModuleTemperature = 1221;
constexpr std::size_t kSupercapTemperature = 1222;
// The two Mokriv HBA revision fields are 16 characters long, not kTextField.
constexpr std::size_t kMokrivHbaFirmware = 1224;
constexpr std::size_t kMokrivHbaOptionRom = 1240;
constexpr std::size_t kDriverVersion = 1712;
constexpr std::size_t kTextField = 32;

// Cache configuration status reply.
constexpr std::size_t kSupercapTemperatureValid = 256;

// Wraps Device::setAttributeIfNotEmpty so that callers pass a name and value instead of building a
// Core::AttributePair. An empty value leaves the device as it is.
void setIfNotEmpty(Core::DevicePtr& device, const char* name, const Core::AttributeValue& value)
{
    device->setAttributeIfNotEmpty(Core::AttributePair(name, value));
}

// Sets the attribute even when the value is empty. Mokriv HBA revisions and temperatures rely on
// this.
void setAlways(Core::DevicePtr& device, const char* name, const Core::AttributeValue& value)
{
    device->setAttribute(Core::AttributePair(name, value));
}

// Compares the text with each listed C string in turn. An empty list gives false.
bool isOneOf(const std::string& text, std::initializer_list<const char*> values)
{
    for (const char* value : values) {
        if (text == value) {
            return true;
        }
    }
    return false;
}

// "0123" becomes "1.23" and "1234" "12.34"; any other length stays.
std::string dottedFirmwareVersion(const std::string& version)
{
    // The length test uses the trimmed text, but other lengths return the original untrimmed
    // argument.
    const std::string t = Common::trim(version);
    if (t.size() != 4) {
        return version;
    }
    std::string dotted;
    // The leading digit is dropped only when it is '0'. The second digit is always kept, so "0023"
    // becomes "0.23".
    if (t[0] != '0') {
        dotted += t[0];
    }
    dotted += t[1];
    dotted += '.';
    dotted += t.substr(2, 2);
    return dotted;
}

// The supercap temperature is valid only when the cache configuration says so.
bool supercapTemperatureValid(Core::DevicePtr& controller)
{
    // Only a Schema::ArrayController can be sent the sense command. Any other device reads as not
    // valid.
    Schema::ArrayController* array = dynamic_cast<Schema::ArrayController*>(controller.get());
    if (array == nullptr) {
        return false;
    }
    // Issues a separate sense command. This runs only when the supercap byte is non-zero and the
    // family is neither Kardomelt nor Vorzamunte.
    SenseControllerCommand<SenseControllerCacheConfigStatusTrait> cacheStatus;
    Core::OperationReturn local;
    if (!publishCommandFailure(cacheStatus, *array, local) || !local.isSuccess()) {
        return false;
    }
    uint64_t valid = 0;
    // One byte at offset 256 of the cache-status reply must equal 1. A read failure also gives
    // false.
    return cacheStatus.readReply(kSupercapTemperatureValid, 1, valid) && valid == 1;
}

void publishTemperatures(Core::DevicePtr& controller, ReplyBytes subsystem, const std::string& family)
{
    // Families outside this list publish no temperature attributes at all.
    if (!isOneOf(family, {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV,
                          ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE,
                          ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA,
                          ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO})) {
        return;
    }
    // A zero byte, or a reply too short to hold it, counts as not reported. The attribute is then
    // left unchanged.
    const uint8_t controllerTemperature = static_cast<uint8_t>(replyField(subsystem, kControllerTemperature, 1).value_or(0));
    if (controllerTemperature != 0) {
        setAlways(controller, ATTR_NAME_CONTROLLER_TEMPERATURE, controllerTemperature);
    }
    // Mokriv and Zorva report only the controller temperature.
    if (isOneOf(family, {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA})) {
        return;
    }
    const uint8_t cacheTemperature = static_cast<uint8_t>(replyField(subsystem, kCacheModuleTemperature, 1).value_or(0));
    if (cacheTemperature != 0) {
        setAlways(controller, ATTR_NAME_CACHE_MODULE_TEMPERATURE, cacheTemperature);
    }
    const uint8_t supercap = static_cast<uint8_t>(replyField(subsystem, kSupercapTemperature, 1).value_or(0));
    if (supercap == 0) {
        return;
    }
    // Kardomelt and Vorzamunte trust the supercap byte directly. Other families must confirm it
    // through the cache configuration status.
    if (isOneOf(family, {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE}) ||
        supercapTemperatureValid(controller)) {
        setAlways(controller, ATTR_NAME_SUPERCAP_TEMPERATURE, supercap);
    }
}

// Which modes the controller's ports support: from the port records when the
// controller has mixed mode, else RAID and (when supported) HBA.
void publishPortModeSupport(Core::DevicePtr& controller, ReplyBytes subsystem)
{
    // Without mixed-mode support, the mixed flag stays false and RAID is assumed.
    bool raid = false;
    bool hba = false;
    bool mixed = false;
    if (controller->isAttributeTrue(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
        for (const bool internal : {true, false}) {
            // The layout holds eight records of each kind; a larger count
            // names records that are not there.
            const std::size_t countField = internal ? PortRecords::INTERNAL_COUNT : PortRecords::EXTERNAL_COUNT;
            // The reported count is capped at PortRecords::PER_KIND. A count byte of 12 therefore
            // scans only PER_KIND records, and a missing count byte scans none.
            const unsigned count = static_cast<unsigned>(
                std::min<uint64_t>(replyField(subsystem, countField, 1).value_or(0), PortRecords::PER_KIND));
            for (unsigned i = 0; i < count; ++i) {
                const std::optional<uint64_t> bits =
                    replyField(subsystem, PortRecords::recordOffset(internal, i) + kPortModeSupport, 1);
                // The first record that falls past the end of the reply ends the scan of that
                // list.
                if (!bits) {
                    break;
                }
                // The flags are ORed across every record of both lists. For example, records with
                // bits 0x01 and 0x06 give raid, hba and mixed all true.
                raid = raid || (*bits & 0x01) != 0;
                hba = hba || (*bits & 0x02) != 0;
                mixed = mixed || (*bits & 0x04) != 0;
            }
        }
    } else {
        raid = true;
        hba = controller->isAttributeTrue(ATTR_NAME_HBA_MODE_SUPPORTED);
    }
    // These three attributes are later read by publishDriveWriteCachePolicies in
    // controllerSettings.cpp to choose which write-cache policy states to publish.
    setIfNotEmpty(controller, ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID,
                  raid ? ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_RAID_TRUE : ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_RAID_FALSE);
    setIfNotEmpty(controller, ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA,
                  hba ? ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_HBA_TRUE : ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_HBA_FALSE);
    setIfNotEmpty(controller, ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED,
                  mixed ? ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_MIXED_TRUE
                        : ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_MIXED_FALSE);
}

} // namespace

namespace {

// The identify reply carries the long (32-character) version fields.
bool hasLongVersionForms(Schema::ReplyBytes identify)
{
    // A missing length field reads as 0, which selects the four-character forms.
    return replyField(identify, kExtendedLength, 4).value_or(0) > kPendingVersionLong;
}

} // namespace

std::string ReadArrayControllerInfo::pendingFirmwareVersion(ReplyBytes identify)
{
    // Long form: 32 characters at offset 455. Short form: four characters at offset 9. Both are
    // trimmed, so an all-blank field gives an empty string.
    return Common::trim(hasLongVersionForms(identify) ? replyText(identify, kPendingVersionLong, kTextField)
                                                      : replyChars(identify, kPendingVersion, 4));
}

void ReadArrayControllerInfo::publishFirmwareVersion(Core::DevicePtr controller, const std::string& controllerName,
                                                     ReplyBytes identify)
{
    // The short running version is not trimmed here; only the long form is.
    std::string version = replyChars(identify, kRunningVersion, 4);
    if (hasLongVersionForms(identify)) {
        version = Common::trim(replyText(identify, kRunningVersionLong, kTextField));
    }
    if (GetControllerFirmwareFamily(controllerName) == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QLM_GUVELK) {
        // For the QLM_GUVELK family the version becomes dotted, so "0123" is published as "1.23".
        version = dottedFirmwareVersion(version);
    }
    setIfNotEmpty(controller, ATTR_NAME_FIRMWARE_VERSION, version);
    // The pending version is removed first. A reply with no pending version then leaves no stale
    // value from an earlier read.
    controller->removeAttribute(constantText(ATTR_NAME_FIRMWARE_VERSION_PENDING));
    const std::string pending = pendingFirmwareVersion(identify);
    if (!pending.empty()) {
        setIfNotEmpty(controller, ATTR_NAME_FIRMWARE_VERSION_PENDING, pending);
    }
}

void ReadArrayControllerInfo::publishMinimumStripSizes(Core::DevicePtr controller, ReplyBytes identify)
{
    // Controllers without min-strip-size support keep whatever strip attributes they already had.
    if (!controller->isAttributeTrue(ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED)) {
        return;
    }
    // Two-byte fields at offsets 385 and 387. Each is published on its own when the reply is long
    // enough to hold it.
    const std::optional<uint32_t> raid01 = replyField(identify, kMinRaid01Strip, 2);
    const std::optional<uint32_t> parity = replyField(identify, kMinParityStrip, 2);
    if (raid01) {
        setAlways(controller, ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE, static_cast<unsigned short>(*raid01));
    }
    if (parity) {
        setAlways(controller, ATTR_NAME_MIN_PARITY_STRIP_SIZE, static_cast<unsigned short>(*parity));
    }
}

void ReadArrayControllerInfo::publishSubsystemInformation(Core::DevicePtr controller, ReplyBytes subsystem)
{
    // A reply too short for all eight WWN bytes publishes no WWN, and the all-zero WWN is skipped.
    if (subsystem.size() >= kPortWwn + 8) {
        const std::string wwn = Common::bytesToHex(subsystem.data() + kPortWwn, 8);
        if (wwn != "0000000000000000") {
            setIfNotEmpty(controller, ATTR_NAME_WWN_PORT, wwn);
        }
    }

    const std::string hostSerial = replyChars(subsystem, kHostSerial, kTextField);
    // The serial must be a full 32 characters, and at least one of its first 31 must be something
    // other than a space or NUL. It is then published untrimmed.
    const bool hostSerialSet = hostSerial.size() == kTextField &&
                               hostSerial.substr(0, kTextField - 1).find_first_not_of(std::string(" \0", 2)) !=
                                   std::string::npos;
    if (hostSerialSet) {
        setIfNotEmpty(controller, ATTR_NAME_HOST_SERIAL_NUMBER, hostSerial);
    }

    // The family must already be an attribute on the device. It steers both the Mokriv fields and
    // the temperatures.
    const std::string family = controller->getAttributeString(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    setIfNotEmpty(controller, ATTR_NAME_CONTROLLER_SERIAL_NUMBER, replyText(subsystem, kControllerSerial, kTextField));
    controller->setAttributeIfNotEmpty(
        Core::AttributePair(ATTR_NAME_CONTROLLER_CACHE_SERIAL_NUMBER,
                            Common::trim(replyText(subsystem, kCacheSerial, kTextField))),
        true);

    // Mokriv revisions are set even when empty, overwriting earlier values.
    if (family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV) {
        setAlways(controller, ATTR_NAME_MOKRIV_HBA_FIRMWARE_REV, replyText(subsystem, kMokrivHbaFirmware, 16));
        setAlways(controller, ATTR_NAME_MOKRIV_HBA_MODE_OPTION_ROM_REV, replyText(subsystem, kMokrivHbaOptionRom, 16));
    }

    // The driver name is upper-cased, so matching against VELAPQI and VELASAMD ignores case. An
    // empty version text is not published.
    const std::string driver = Common::toUpper(controller->getAttributeString(ATTR_NAME_DRIVER_NAME));
    const std::string driverVersion = replyText(subsystem, kDriverVersion, kTextField);
    if ((driver.find("VELAPQI") != std::string::npos || driver.find("VELASAMD") != std::string::npos) &&
        !driverVersion.empty()) {
        setAlways(controller, ATTR_NAME_DRIVER_VERSION, driverVersion);
    }

    const std::optional<uint64_t> internalPorts = replyField(subsystem, PortRecords::INTERNAL_COUNT, 1);
    const std::optional<uint64_t> externalPorts = replyField(subsystem, PortRecords::EXTERNAL_COUNT, 1);
    // Each count is one byte and is published as decimal text. For example, 8 internal and 4
    // external ports publish "8", "4" and, when both are present, "12".
    if (internalPorts) {
        setIfNotEmpty(controller, ATTR_NAME_PORTS_INTERNAL, Common::toDecimalString(static_cast<unsigned char>(*internalPorts)));
    }
    if (externalPorts) {
        setIfNotEmpty(controller, ATTR_NAME_PORTS_EXTERNAL, Common::toDecimalString(static_cast<unsigned char>(*externalPorts)));
    }
    if (internalPorts && externalPorts) {
        setIfNotEmpty(controller, ATTR_NAME_PORTS,
                      Common::toDecimalString(static_cast<unsigned char>(*internalPorts + *externalPorts)));
    }

    // Runs last because it needs the family read above. Port-mode support also depends on the
    // mixed-mode attribute already on the device.
    publishTemperatures(controller, subsystem, family);
    publishPortModeSupport(controller, subsystem);
}

} // namespace Operations
