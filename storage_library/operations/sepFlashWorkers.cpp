/*
 * Implements the per-SEP flash workers and the identity checks used once a SEP has restarted. Each
 * worker sends the image with WRITE BUFFER through download(), which records the status in
 * result_. Mode 7 and 0x0E workers wrap that download in a pause and a resume. A mode 0xEF worker
 * pauses in operator(), downloads in flash(), sends the mode 0x0F activation in reset(), and in
 * rediscover() looks through the parent array controller's SEPs for the identity it recorded when
 * it was constructed. Identities come from identify records fetched over the controller's BMIC
 * transport and read at the fixed offsets below. reset() and rediscover() both act only when
 * flash() left a success or a device flash error.
 */
#include "storage_library/operations/sepFlashWorkers.h"

#include "storage_library/commands/csmiCommand.h"
#include "storage_library/commands/scsiWriteBuffer.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/sepFlashProductTables.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/sep.h"
#include "storage_library/sysmod/deviceMaps.h"

#include <cstdlib>
#include <cstring>

namespace Operations {

namespace {

// Used by mode 7, by the mode 0xEF download and by the activation; only mode 0x0E takes its
// segment size from the product.
constexpr uint32_t kDefaultTransferSize = 4096;
// WRITE BUFFER mode 0x0E with the image sent as S-record text.
constexpr uint32_t kSRecordModeE = 0x10E;
// Sent by reset() with no image and a size of zero.
constexpr uint32_t kModeActivate = 0x0F;
// Used to walk only the SEP entries of the controller's PhysicalDeviceMap.
constexpr unsigned char kSepDeviceTypeCode = 6;

// Offsets in the identify record.
constexpr std::size_t kProductOffset = 0x14;
constexpr std::size_t kProductLength = 16;
constexpr std::size_t kRevisionOffset = 0x5C;
constexpr std::size_t kRevisionLength = 8;
constexpr std::size_t kPortOffset = 0x70;
constexpr std::size_t kBoxOffset = 0x72;
constexpr std::size_t kSasAddressOffset = 0x8E;
// These offsets form the path table. The valid-path mask is one byte, so at most 8 paths. Each
// path has 2 port bytes from 0x6CB and 1 box byte from 0x6DB. For example, path 3 has its port at
// 0x6D1..0x6D2 and its box at 0x6DE.
constexpr std::size_t kValidPathsOffset = 0x6C8;
constexpr std::size_t kActivePathOffset = 0x6CA;
constexpr std::size_t kPathPortsOffset = 0x6CB;
constexpr std::size_t kPathBoxesOffset = 0x6DB;

// Stops at the first NUL or at length bytes, and does not trim. A space-padded 16-byte product
// therefore equals only a key padded the same way, such as the generic key.
std::string textField(const unsigned char* reply, std::size_t offset, std::size_t length)
{
    const char* start = reinterpret_cast<const char*>(reply + offset);
    std::size_t used = 0;
    while (used < length && start[used] != '\0') {
        ++used;
    }
    return std::string(start, used);
}

bool portKnown(const std::string& port)
{
    return !port.empty() && port != "  " && port != "??";
}

bool boxKnown(uint8_t box)
{
    // 0 also means "unset" in SEPLocation, so an unknown box and a missing box are treated alike.
    return box != 0 && box != 0xFF;
}

// The active path's port and box, when the path is listed as valid.
bool activePath(const unsigned char* reply, std::string& port, uint8_t& box)
{
    const uint8_t index = reply[kActivePathOffset];
    // An index of 8 or more cannot have a bit in the 8-bit mask. On false, port and box are left
    // as the caller set them.
    if (index >= 8 || (reply[kValidPathsOffset] & (1u << index)) == 0) {
        return false;
    }
    port = textField(reply, kPathPortsOffset + 2u * index, 2);
    box = reply[kPathBoxesOffset + index];
    return true;
}

std::string sasAddressText(const unsigned char* reply)
{
    // 8 bytes give 16 hex characters, which is the only length shiftedAddress changes.
    return Common::bytesToHex(reply + kSasAddressOffset, 8);
}

// The address with its last byte raised by 8, the other bytes unchanged.
std::string shiftedAddress(const std::string& address)
{
    if (address.size() != 16) {
        return address;
    }
    // Only the last two characters are parsed; text that is not hex parses as 0.
    const unsigned last = static_cast<unsigned>(std::strtoul(address.substr(14).c_str(), nullptr, 16));
    // The masking wraps without a carry into the earlier bytes. For example, 0xF9 + 8 = 0x101,
    // which becomes 0x01.
    const unsigned char shifted = static_cast<unsigned char>((last + 8) & 0xFF);
    return address.substr(0, 14) + Common::bytesToHex(&shifted, 1);
}

BMICDevice* bmicTransport(const Core::DevicePtr& controller)
{
    // Null when there is no controller or it does not offer a BMIC transport.
    return controller ? dynamic_cast<BMICDevice*>(controller.get()) : nullptr;
}

bool isArrayController(const Core::DevicePtr& device)
{
    return device && device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
}

// Identify record of the drive index through the controller; zeros where
// nothing came back.
Core::OperationReturn identify(const Core::DevicePtr& controller, uint16_t index, unsigned char* reply)
{
    // Zeroing first means that a failed or short identify reads as no port and box 0, so location
    // matching rejects it.
    std::memset(reply, 0, ModeEFSEPFlashThreadable::IDENTIFY_REPLY_SIZE);
    BMICDevice* transport = bmicTransport(controller);
    if (transport == nullptr) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    }
    Schema::IdentifyPhysicalDriveReply record;
    Core::OperationReturn status = Schema::SendIdentifyPhysicalDrive(controller, *transport, index, record);
    // Copies at most IDENTIFY_REPLY_SIZE bytes; the rest stays zero.
    const std::size_t size = record.byteSize() < ModeEFSEPFlashThreadable::IDENTIFY_REPLY_SIZE
                                 ? record.byteSize()
                                 : ModeEFSEPFlashThreadable::IDENTIFY_REPLY_SIZE;
    if (record.bytes() != nullptr) {
        std::memcpy(reply, record.bytes(), size);
    }
    return status;
}

// The location of the SEP at the drive index, from the identify record the
// parent controller gives (left in reply); the active path is read when
// the first array controller at or below the parent supports multiple paths.
SEPLocation identifyLocation(const Core::DevicePtr& parent, uint16_t index, unsigned char* reply)
{
    (void)identify(parent, index, reply);
    // The identify status is ignored, so after a failure the location is read from the zeroed
    // record and has no port or box.
    bool multiPath = false;
    if (parent) {
        Core::DeviceFinder finder(parent);
        finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
        const Core::DevicePtr controller = finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
        multiPath = controller && controller->attributeEquals(ATTR_NAME_MULTI_PATH_SUPPORTED,
                                                              ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE);
    }
    return ReadSEPLocation(reply, multiPath);
}

// The search among the SEPs the parent array controller lists now: one
// identify per listed SEP until one matches or an identify fails. Behind
// anything but an array controller there is nothing to ask, and nothing is
// found.
template <class Matches>
bool searchListedSEPs(const Core::DevicePtr& parent, Matches matches)
{
    ConcreteSCSIDevice* scsi = parent ? dynamic_cast<ConcreteSCSIDevice*>(parent.get()) : nullptr;
    // Both casts must succeed and the parent must be an array controller. A host bus adapter
    // parent returns false without sending any command.
    if (!isArrayController(parent) || scsi == nullptr || bmicTransport(parent) == nullptr) {
        return false;
    }
    Core::SysMod::PhysicalDeviceMap devices(scsi->getAddress());
    Core::OperationReturn search(ATTR_VALUE_STATUS_SUCCESS);
    bool found = false;
    // Stops at the first match or after the first failed identify. A failed identify is still
    // passed to matches() once, on its zeroed or partial record.
    for (auto it = devices.begin(kSepDeviceTypeCode);
         it != devices.end(kSepDeviceTypeCode) && !found && search.isSuccess(); ++it) {
        // The candidate is built only to compute its drive index for the identify.
        const Schema::SEP candidate(*it, 0, "");
        unsigned char reply[ModeEFSEPFlashThreadable::IDENTIFY_REPLY_SIZE];
        search = identify(parent, Schema::GetSepDeviceIndex(candidate), reply);
        found = matches(reply);
    }
    return found;
}

} // namespace

bool MatchesSEPLocation(const SEPLocation& location, const unsigned char* reply)
{
    const std::string replyPort = textField(reply, kPortOffset, 2);
    // A recorded location without a port and box, or a record that shows neither, cannot match.
    if (location.port.empty() || location.boxNumber == 0 || !boxKnown(reply[kBoxOffset]) || !portKnown(replyPort)) {
        return false;
    }
    // When an active path was recorded, it replaces the plain port and box check. A candidate
    // whose plain port and box agree but whose active path differs is rejected.
    if (!location.activePort.empty() && location.activeBoxNumber != 0) {
        std::string pathPort;
        uint8_t pathBox = 0;
        return activePath(reply, pathPort, pathBox) && pathPort == location.activePort &&
               pathBox == location.activeBoxNumber;
    }
    return replyPort == location.port && reply[kBoxOffset] == location.boxNumber;
}

SEPLocation ReadSEPLocation(const unsigned char* reply, bool multiPath)
{
    SEPLocation location;
    location.sasAddress = sasAddressText(reply);
    const std::string port = textField(reply, kPortOffset, 2);
    if (portKnown(port)) {
        location.port = port;
    }
    if (boxKnown(reply[kBoxOffset])) {
        location.boxNumber = reply[kBoxOffset];
    }
    std::string pathPort;
    uint8_t pathBox = 0;
    // The active path is read only when the plain port and box are both known; each active field
    // is kept only when known.
    if (multiPath && !location.port.empty() && location.boxNumber != 0 && activePath(reply, pathPort, pathBox)) {
        if (portKnown(pathPort)) {
            location.activePort = pathPort;
        }
        if (boxKnown(pathBox)) {
            location.activeBoxNumber = pathBox;
        }
    }
    return location;
}

// The unique id is copied now, so publishing it later needs no device lookup. sepDevice_ is null
// when sep is not a Schema::SEP; then the pause is skipped and download() fails.
SEPFlashThreadable::SEPFlashThreadable(Core::DevicePtr sep, const std::string& productKey,
                                       const unsigned char* image, uint32_t imageSize, bool behindArrayController)
    : result_(ATTR_VALUE_STATUS_SUCCESS),
      sep_(sep),
      sepDevice_(dynamic_cast<Schema::SEP*>(sep.get())),
      productKey_(productKey),
      image_(image),
      imageSize_(imageSize),
      behindArrayController_(behindArrayController),
      uniqueId_(sep ? sep->getAttributeString(ATTR_NAME_UNIQUE_ID) : std::string())
{
}

SEPFlashThreadable::~SEPFlashThreadable() = default;

void SEPFlashThreadable::operator()()
{
    flash();
}

void SEPFlashThreadable::pauseActivity()
{
    if (!behindArrayController_ && sepDevice_ != nullptr) {
        CSMIPauseResumeActivity pause(true);
        (void)pause.execute(*sepDevice_);
    }
}

void SEPFlashThreadable::resumeActivity()
{
    if (!behindArrayController_ && sepDevice_ != nullptr) {
        CSMIPauseResumeActivity resume(false);
        (void)resume.execute(*sepDevice_);
    }
}

uint32_t SEPFlashThreadable::download(uint32_t mode, uint32_t transferSize, const unsigned char* image,
                                      uint32_t size, Core::OperationReturn& into)
{
    // With no SEP device the command is never sent: the result becomes a failure and 0 is
    // returned.
    FlashSESFirmware command(mode, image, size, transferSize, 0);
    if (sepDevice_ == nullptr) {
        into = Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
        return 0;
    }
    executeCommandAndPublishStatus(command, static_cast<SCSIDevice&>(*sepDevice_), into);
    return command.getSenseInformation();
}

void SEPFlashThreadable::markNotRecovered()
{
    // Only a success is replaced, so an earlier failure keeps its own status and reason.
    if (!result_.isSuccess()) {
        return;
    }
    result_ = Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    result_.setAttribute(
        Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON, ATTR_VALUE_OPERATION_FAILURE_REASON_SEP_NOT_RECOVERED));
    publishUniqueId(result_);
}

void SEPFlashThreadable::publishUniqueId(Core::OperationReturn& into) const
{
    into.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_UNIQUE_ID, uniqueId_));
}

void SEPFlashThreadable::pausedDownload(uint32_t mode, uint32_t transferSize)
{
    // The resume runs whatever the download's outcome, so a failed flash does not leave the SEP
    // paused.
    pauseActivity();
    Common::Trace().printf(Common::TRACE_FLASH, "Flash started");
    download(mode, transferSize, image_, imageSize_, result_);
    resumeActivity();
    Common::Trace().printf(Common::TRACE_FLASH, result_.isSuccess() ? "Flash succeeded" : "Flash failed");
    publishUniqueId(result_);
}

void Mode7SEPFlashThreadable::flash()
{
    // Mode 7 always uses 4096-byte segments.
    pausedDownload(SEP_FLASH_MODE_7, kDefaultTransferSize);
}

ModeESEPFlashThreadable::ModeESEPFlashThreadable(Core::DevicePtr sep, const std::string& productKey,
                                                 const unsigned char* image, uint32_t imageSize,
                                                 uint32_t transferSize, bool behindArrayController)
    : SEPFlashThreadable(sep, productKey, image, imageSize, behindArrayController), transferSize_(transferSize)
{
}

void ModeESEPFlashThreadable::flash()
{
    pausedDownload(SEP_FLASH_MODE_E, transferSize_);
}

ModeEFSEPFlashThreadable::ModeEFSEPFlashThreadable(Core::DevicePtr sep, const std::string& productKey,
                                                   const unsigned char* image, uint32_t imageSize,
                                                   bool behindArrayController)
    : SEPFlashThreadable(sep, productKey, image, imageSize, behindArrayController)
{
    if (sepDevice_ != nullptr) {
        // deviceIndex_ stays 0 when the SEP is not a Schema::SEP, and the trace lines then show 0.
        deviceIndex_ = Schema::GetSepDeviceIndex(*sepDevice_);
    }
    // Behind a host bus adapter the identity comes from attributes. The active fields copy the
    // plain ones, so MatchesSEPLocation compares them through the record's active path.
    if (!behindArrayController_) {
        location_.sasAddress = sep_->getAttributeString(ATTR_NAME_WWID);
        location_.port = sep_->getAttributeString(ATTR_NAME_PORT);
        location_.boxNumber = Common::toUnsignedChar(sep_->getAttributeString(ATTR_NAME_BOX));
        location_.activePort = location_.port;
        location_.activeBoxNumber = location_.boxNumber;
        firmwareRevision_ = leadingDecimal(sep_->getAttributeString(ATTR_NAME_FIRMWARE_REVISION));
        return;
    }
    unsigned char reply[IDENTIFY_REPLY_SIZE];
    // One identify goes through the parent controller. The revision is taken from that record only
    // for address-shift products. Otherwise it stays 0, which turns off the shift rule in
    // matchesCandidateFor.
    location_ = identifyLocation(findParentController(sep_), deviceIndex_, reply);
    if (isAddressShiftProduct(productKey_)) {
        firmwareRevision_ = leadingDecimal(textField(reply, kRevisionOffset, kRevisionLength));
    }
}

std::string ModeEFSEPFlashThreadable::locationText() const
{
    // Falls back to the active fields when the plain ones are unknown. For example, no port and
    // box 0 with active "AB" and box 2 gives "AB:2".
    const std::string& port = location_.port.empty() ? location_.activePort : location_.port;
    const unsigned box = location_.boxNumber == 0 ? location_.activeBoxNumber : location_.boxNumber;
    return port + ":" + Common::toString(static_cast<unsigned long long>(box));
}

void ModeEFSEPFlashThreadable::operator()()
{
    pauseActivity();
    flash();
}

void ModeEFSEPFlashThreadable::flash()
{
    // Binary-image products use plain mode 0x0E; all others send the S-record form 0x10E.
    const uint32_t mode = isBinaryImageProduct(productKey_) ? SEP_FLASH_MODE_E : kSRecordModeE;
    const std::string where = locationText();
    Common::Trace().printf(Common::TRACE_FLASH, "Flash started (Mode E) : SEP at %s (%u)", where.c_str(),
                           static_cast<unsigned>(deviceIndex_));
    const uint32_t information = download(mode, kDefaultTransferSize, image_, imageSize_, result_);
    Common::Trace().printf(Common::TRACE_FLASH, "Flash finished (Mode E) : SEP at %s (%u)", where.c_str(),
                           static_cast<unsigned>(deviceIndex_));
    // Only a device flash error gets the sense information, as a decimal ADDITIONAL_STATUS.
    if (result_.attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR)) {
        result_.setAttribute(Core::AttributePair(ATTR_NAME_ADDITIONAL_STATUS,
                                                 Common::toString(static_cast<unsigned long long>(information))));
        Common::Trace().printf(Common::TRACE_FLASH, "ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR");
    }
    if (result_.isSuccess()) {
        Common::Trace().printf(Common::TRACE_FLASH, "Flash succeeded (Mode E) : SEP at %s (%u)", where.c_str(),
                               static_cast<unsigned>(deviceIndex_));
    } else {
        // Only a failure gets the unique id here; a success gets it from reset().
        publishUniqueId(result_);
        Common::Trace().printf(Common::TRACE_FLASH, "Flash failed (Mode E) : SEP at %s (%u)", where.c_str(),
                               static_cast<unsigned>(deviceIndex_));
    }
}

void ModeEFSEPFlashThreadable::reset()
{
    const bool flashError = result_.attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
    // A device flash error still gets the activation; any other failure skips it.
    if (!result_.isSuccess() && !flashError) {
        return;
    }
    const std::string where = locationText();
    Common::Trace().printf(Common::TRACE_FLASH, "Resetting SEP (Mode F) : SEP at %s (%u)", where.c_str(),
                           static_cast<unsigned>(deviceIndex_));
    Core::OperationReturn activation(ATTR_VALUE_STATUS_SUCCESS);
    // The activation has its own status. A device flash error result is therefore kept, and only a
    // success is replaced by the activation outcome.
    download(kModeActivate, kDefaultTransferSize, nullptr, 0, activation);
    if (result_.isSuccess()) {
        result_ = activation;
        publishUniqueId(result_);
    }
    Common::Trace().printf(Common::TRACE_FLASH,
                           activation.isSuccess() ? "Reset succeeded (Mode F) : SEP at %s (%u)"
                                                  : "Reset failed (Mode F) : SEP at %s (%u)",
                           where.c_str(), static_cast<unsigned>(deviceIndex_));
}

bool ModeEFSEPFlashThreadable::matchesCandidate(const unsigned char* reply) const
{
    return matchesCandidateFor(location_, productKey_, firmwareRevision_, reply);
}

bool ModeEFSEPFlashThreadable::matchesCandidateFor(const SEPLocation& location, const std::string& productKey,
                                                   float firmwareRevision, const unsigned char* reply)
{
    const std::string product = textField(reply, kProductOffset, kProductLength);
    const std::string address = sasAddressText(reply);
    // An unchanged SAS address is accepted before any product rule.
    if (address == location.sasAddress) {
        return true;
    }
    // For product-id products, a product mismatch also fails the final product check, so only the
    // address or the product id can match.
    if (isProductIdMatchProduct(productKey)) {
        if (product == productKey) {
            return true;
        }
    } else if (isAddressShiftProduct(productKey) && firmwareRevision > 0.0f) {
        // At or below 1.42 the candidate is accepted when it equals the recorded address raised by
        // 8; above 1.42, when it equals the recorded address lowered by 8. For example, recorded
        // ...10 at 1.40 needs ...18; recorded ...18 at 1.50 needs ...10.
        if (firmwareRevision <= 1.42f ? shiftedAddress(location.sasAddress) == address
                                      : shiftedAddress(address) == location.sasAddress) {
            return true;
        }
    }
    // The last rule requires the same product text and a location match.
    return product == productKey && MatchesSEPLocation(location, reply);
}

bool ModeEFSEPFlashThreadable::rediscover()
{
    // Same gate as reset(): a SEP that was never activated is not searched for.
    if (!result_.isSuccess() && !result_.attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR)) {
        return false;
    }
    const Core::DevicePtr parent = findParentController(sep_);
    Common::Trace().printf(Common::TRACE_FLASH, "Discovering SEP after reset (%u)",
                           static_cast<unsigned>(deviceIndex_));
    // Behind a host bus adapter there is no controller to ask: the SEP is
    // not looked for.
    return searchListedSEPs(parent, [this](const unsigned char* reply) { return matchesCandidate(reply); });
}

SEPIdentity::SEPIdentity(Core::DevicePtr sep) : sep_(sep)
{
    const Core::DevicePtr parent = sep_ ? findParentController(sep_) : Core::DevicePtr();
    // A missing parent counts as an array controller; only a parent typed as a host bus adapter
    // clears the flag.
    behindArrayController_ = !(parent && parent->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA));
    const Schema::SEP* device = sep_ ? dynamic_cast<const Schema::SEP*>(sep_.get()) : nullptr;
    if (behindArrayController_ && device != nullptr) {
        unsigned char reply[ModeEFSEPFlashThreadable::IDENTIFY_REPLY_SIZE];
        // Only behind an array controller is the location read; otherwise it stays empty and
        // ping() answers false.
        location_ = identifyLocation(parent, Schema::GetSepDeviceIndex(*device), reply);
    }
}

SEPIdentity::~SEPIdentity() = default;

bool SEPIdentity::matches(const unsigned char* reply) const
{
    // Unlike matchesCandidateFor, the product is not checked: either the SAS address or the
    // location match is enough.
    return sasAddressText(reply) == location_.sasAddress || MatchesSEPLocation(location_, reply);
}

bool SEPIdentity::ping() const
{
    // Also false when there is no SEP, so no command is sent.
    if (!behindArrayController_ || !sep_) {
        return false;
    }
    return searchListedSEPs(findParentController(sep_), [this](const unsigned char* reply) { return matches(reply); });
}

} // namespace Operations
