#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/sysmod/aacapiBuffers.h"
#include "storage_library/sysmod/aacapiRequests.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/common/trace.h"
#include "storage_library/sysmod/clearedByRetry.h"
#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/csmiRequests.h"
#include "storage_library/sysmod/makerProductRows.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/passAnswers.h"
#include "storage_library/sysmod/requestRecords.h"
#include "storage_library/sysmod/settledScsiCommand.h"
#include "storage_library/sysmod/timedOutTargets.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace Core {
namespace SysMod {

namespace {

constexpr uint32_t kAacapiCommandControlCode = 0x42260;
constexpr uint32_t kCommandBlockLength = 512;
constexpr uint32_t kHeaderLength = 28;
constexpr uint32_t kSentLength = 64;

// One command block; true when the driver handed back the whole block and
// took the command (ReturnCode 0).
bool sendCommandBlock(DeviceNode& node, uint16_t command, unsigned char (&buffer)[kHeaderLength + kCommandBlockLength])
{
    std::memset(buffer, 0, sizeof(buffer));
    unsigned char* block = buffer + kHeaderLength;
    putField<uint32_t>(block, 0, 1);
    putField<uint16_t>(block, 4, command);
    block[6] = 4;
    putField<uint32_t>(block, 8, 0x02000004);
    fillMiniportHeader(buffer, AACAPI_SIGNATURE, AACAPI_TIMEOUT, kAacapiCommandControlCode, kCommandBlockLength);
    uint32_t returned = 0;
    uint32_t lastError = 0;
    return sendNodeIoControl(node, IOCTL_SCSI_MINIPORT, buffer, kSentLength, sizeof(buffer), returned, lastError) &&
           returned >= sizeof(buffer) && miniportReturnCode(buffer) == 0;
}

uint32_t be32(const unsigned char* at)
{
    return getBigEndian16(at, 0) << 16 | getBigEndian16(at, 2);
}

// A new address below a controller: its instance id and node path.
TransportAddress childOf(const TransportAddress& controller)
{
    TransportAddress child{};
    child[TA_INSTANCE_ID] = controller[TA_INSTANCE_ID];
    child[TA_NODE_PATH] = controller[TA_NODE_PATH];
    return child;
}

// A report-LUNs list as received, its 8-byte header included, and the number
// of its 24-byte entries that are handed on.
struct LunList {
    std::vector<unsigned char> bytes;
    std::size_t count = 0;
    // Whether the controller answered the report (an empty list included).
    bool answered = false;

    const unsigned char* entry(std::size_t index) const { return bytes.data() + 8 + index * 24; }
};

// The additional sense code of a command the device does not have (with
// ILLEGAL REQUEST): an answer, what the command would list is found
// otherwise.
constexpr uint8_t kInvalidOperationCode = 0x20;

// A report-LUNs list (opcode 0xC3 physical, 0xC2/0xC4 logical) of 24-byte
// entries; only entries wholly inside the bytes received are handed on. Each
// send is settled: a status a retry clears is asked again. A report that
// fails, whatever the failure, leaves the controller read only in part (its
// drives, or its logical drives), unless a whole report of the pass answers:
// the devices it would have listed have no address of their own. A
// controller without the report (the older family has no 0xC4) answered: its
// devices are addressed by their numbers instead.
LunList reportLuns(const std::string& controller, unsigned char opcode, unsigned char format)
{
    const bool physical = opcode == 0xC3;
    const char* const reason = physical ? "REPORT PHYSICAL LUNS failed; its devices were not listed"
                                        : "REPORT LOGICAL LUNS failed; its volumes were not listed";
    // One send of the report, settled; true when it came back with a good
    // status.
    auto send = [&](unsigned char* data, uint32_t length) {
        SenseCode last;
        const SettledEnd end = SendSettledScsiCommand([&](uint8_t& scsiStatus, SenseCode& sense) {
            unsigned char cdb[12] = {opcode, format};
            putBigEndian(cdb, 6, length, 4);
            unsigned char senseData[32] = {};
            SCSIRequest request{};
            request.direction = Interface::SysMod::Command::EnTransferDirection::In;
            request.timeout = 1000;
            request.cdb = cdb;
            request.cdbLength = sizeof(cdb);
            request.dataBuffer = data;
            request.dataLength = length;
            request.senseBuffer = senseData;
            request.senseLength = sizeof(senseData);
            const bool sent = SendSCSICommand(controller, request);
            scsiStatus = request.scsiStatus;
            // Not sent without a status of the controller: the request
            // itself failed.
            if (!sent && scsiStatus == 0) return false;
            sense = last = SenseCodeOf(senseData, sizeof(senseData));
            return true;
        });
        if (end == SettledEnd::Good) return true;
        if (end == SettledEnd::NotTaken && last.asc == kInvalidOperationCode) return false;
        // The physical devices a controller reports are its drives and the
        // expanders and enclosure processors of its boxes, if it has any:
        // its boxes are listed otherwise, and nothing tells whether one
        // holds an expander or a processor.
        NoteDiscoveryGaveUp(controller, reason,
                            physical ? UnreadPart::Drives | UnreadPart::SomeEnclosures
                                     : Bit(UnreadPart::LogicalDrives));
        return false;
    };
    unsigned char header[8] = {};
    if (!send(header, sizeof(header))) return {};
    const uint32_t listLength = be32(header);
    // Device and logical-drive numbers are 16-bit: a longer list names
    // nothing more, whatever length the controller reports, and is not
    // worth a buffer of up to 4 GiB.
    constexpr uint32_t kMostEntries = 0x10000;
    const uint32_t entries = std::min<uint32_t>(listLength / 24, kMostEntries);
    // A whole report recovers one that failed before in the pass.
    if (entries == 0) {
        NoteDiscoveryAnswered(controller, reason);
        LunList none;
        none.answered = true;
        return none;
    }
    std::vector<unsigned char> full(static_cast<size_t>(entries) * 24 + 8, 0);
    if (!send(full.data(), static_cast<uint32_t>(full.size()))) return {};
    NoteDiscoveryAnswered(controller, reason);
    // The list length of the second reply bounds the entries as well. The
    // entries stay in the list's own buffer, behind its header.
    LunList list;
    list.answered = true;
    list.count = std::min<uint32_t>(be32(full.data()) / 24, entries);
    list.bytes = std::move(full);
    return list;
}

// "CSMI:<phy>:<SAS address in hex>", written over text.
void csmiId(std::string& text, unsigned char phy, const unsigned char sasAddress[8])
{
    text.assign("CSMI:");
    text += Common::toDecimalString(phy);
    text += ':';
    Common::appendBytesToHex(text, sasAddress, 8);
}

// A device found by the CSMI walk, keyed by its SAS address read as a
// little-endian number.
struct CSMIPhysicalDeviceInfo {
    // 0x10 end device, 0x1D SES device, 0x20/0x30 expander, kNotAnsweringKind
    // an end device whose INQUIRY failed (no answer, a refusal, a status of
    // its own), with the reason.
    unsigned char kind = 0;
    const char* unreadReason = nullptr;
    unsigned char phyIdentifier = 0;
    unsigned char sasAddress[8] = {};
    unsigned char parentPhyIdentifier = 0;
    unsigned char parentSasAddress[8] = {};
    unsigned char phyIndex = 0;
};
typedef Common::map<unsigned long long, CSMIPhysicalDeviceInfo> CSMIDeviceMap;

// What the walk knows of one attached phy: from an HBA phy entry or from an
// SMP DISCOVER reply.
struct AttachedPhy {
    unsigned char deviceType = 0;
    unsigned char targetProtocols = 0;
    unsigned char sasAddress[8] = {};
    unsigned char phyIdentifier = 0; // the phy the device is reached through
    unsigned char portIdentifier = 0;
    unsigned char entryBytes[2] = {};
    unsigned char phyIndex = 0;
    bool forceEndDevice = false; // DISCOVER byte 43 bit 7
};

struct Parent {
    unsigned char phyIdentifier = 0;
    unsigned char sasAddress[8] = {};
};

constexpr unsigned char kNotAnsweringKind = 0x01;
// A walk behind the adapter read what an earlier walk of the pass could not
// (the reason of its give-up): every request the earlier walk got no answer
// to, this one sent again. Each walk serves its own discovery: the drive
// discovery's walk lists the drives again, but where what this walk read
// there holds an enclosure processor (processors), the enclosure discovery's
// walk, which came first, missed it for certain; elsewhere the earlier walk
// missed nothing. A later walk that cannot read it either is a loss of its
// own: nothing is remembered for it.
void NoteWalkedAgain(const std::string& adapter, const char* reason, bool processors)
{
    if (processors) {
        NoteDiscoveryReadAgain(adapter, reason, Bit(UnreadPart::Enclosures), Bit(UnreadPart::MissedEnclosures));
    } else {
        NoteDiscoveryReadAgain(adapter, reason, 0);
    }
}

// Why the walk could not read an end device.
constexpr const char* kInquiryFailed = "its INQUIRY failed";
constexpr const char* kInquiryEmpty = "its INQUIRY returned no data";

unsigned long long keyOf(const unsigned char sas[8])
{
    unsigned long long key = 0;
    for (int i = 7; i >= 0; --i) key = (key << 8) | sas[i];
    return key;
}

// While it lives, the commands the walk sends through the adapter's node count
// for the device at the phy: one that does not answer is not asked again in
// the pass, and the adapter and the devices beside it still are.
class AimedAt {
public:
    AimedAt(DeviceNode& node, const AttachedPhy& phy) : node_(node), saved_(node.target())
    {
        std::string own;
        csmiId(own, phy.phyIdentifier, phy.sasAddress);
        node_.setTarget(node_.targetBehind(own));
    }
    ~AimedAt() { node_.setTarget(std::move(saved_)); }
    AimedAt(const AimedAt&) = delete;
    AimedAt& operator=(const AimedAt&) = delete;

private:
    DeviceNode& node_;
    std::string saved_;
};

class CSMIWalk {
public:
    // adapter: the address of the adapter whose node the walk sends through.
    // A node that did not open sends nothing: the walk reads what earlier
    // sends of the pass answered.
    CSMIWalk(DeviceNode& node, const std::string& adapter)
        : node_(node), adapter_(adapter), request_(false), live_(node.IsOpen())
    {
    }

    void endDevice(const AttachedPhy& phy, const Parent* parent)
    {
        if (phy.deviceType != 0x10) return;
        const unsigned char cdb[6] = {0x12, 0, 0, 0, 116, 0};
        unsigned char inquiry[116] = {};
        uint32_t length = 0;
        CSMIAddress address{};
        address.port = phy.phyIdentifier;
        std::memcpy(address.sasAddress, phy.sasAddress, 8);
        const AimedAt aimed(node_, phy);
        uint8_t status = 0;
        const auto send = [&](uint8_t& scsiStatus, SenseCode& code) {
            unsigned char sense[40] = {};
            length = sizeof(inquiry);
            const bool sent = CSMISSPPassThrough(request_, node_, 0, address, cdb, sizeof(cdb), inquiry, length, sense,
                                                 sizeof(sense), &status);
            scsiStatus = status;
            // The transport's own error, or a failure without a status of
            // the device: the request itself failed.
            if (request_.lastError() != 0 || (!sent && status == 0)) return false;
            code = SenseCodeOf(sense, sizeof(sense));
            return true;
        };
        const SettledEnd end = live_ ? SendSettledScsiCommand(send) : SettledEnd::Failed;
        const std::string key = "INQUIRY" + std::string(reinterpret_cast<const char*>(phy.sasAddress), 8);
        if (UseAnswerOfPass(adapter_, key, end == SettledEnd::Good, inquiry, length, sizeof(inquiry), length)) {
            trace("Phy %d: INQUIRY got no answer; the pass's earlier answer is used",
                  static_cast<int>(phy.phyIdentifier));
        } else if (end != SettledEnd::Good) {
            // Whatever the failure (no answer, a refusal of the route, a
            // status of the device, even ILLEGAL REQUEST: every device
            // answers its standard INQUIRY), the device is still listed, so
            // that the inventory names it as one it could not read.
            trace("Phy %d: INQUIRY failed (status 0x%02X, error %u); device listed as not read",
                  static_cast<int>(phy.phyIdentifier), static_cast<unsigned int>(status),
                  static_cast<unsigned int>(request_.lastError()));
            record(kNotAnsweringKind, phy, parent, kInquiryFailed);
            return;
        }
        if (length < 1) {
            record(kNotAnsweringKind, phy, parent, kInquiryEmpty);
            return;
        }
        const std::string product =
            length > 16 ? Common::fixedFieldToString(reinterpret_cast<const char*>(inquiry + 16),
                                                     std::min<uint32_t>(16, length - 16))
                        : std::string();
        unsigned char kind = 0;
        switch (inquiry[0]) {
        case 0x00:
            trace("Direct Access Device. Product ID: %s", product.c_str());
            kind = 0x10;
            break;
        case 0x0D:
            trace("SES Device. Product ID: %s", product.c_str());
            kind = 0x1D;
            break;
        case 0x01:
            trace("Sequential Access Device. Product ID: %s", product.c_str());
            return;
        default:
            return;
        }
        record(kind, phy, parent);
    }

    // Levels of expanders below the adapter that are walked. Expanders
    // cascade in practice a few shelves deep; a device reporting new
    // addresses without end must not exhaust the stack.
    static constexpr unsigned int kMostExpanderLevels = 16;

    void expander(const AttachedPhy& phy, const Parent* parent, unsigned int level = 1)
    {
        if (level > kMostExpanderLevels) {
            trace("Expander nested deeper than %u levels; not walked", kMostExpanderLevels);
            return;
        }
        if (!record(phy.deviceType, phy, parent)) return; // walked already: stops loops
        {
            // An expander that timed out in an earlier walk of the pass is
            // asked once more by this one.
            const AimedAt aimed(node_, phy);
            LetTimedOutTargetBeAskedAgain(node_.target());
        }
        unsigned char frame[1024];
        const unsigned char general[4] = {};
        const char* const generalFailed = "its REPORT GENERAL failed; no device behind it was listed";
        if (!smp(phy, 0x00, general, 4, frame, sizeof(frame))) {
            noteBehind(phy, generalFailed, false);
            return;
        }
        const std::size_t before = processors_;
        const unsigned char phys = frame[9];
        trace("Expander reports %d phys", static_cast<int>(phys));
        Parent self;
        for (unsigned int i = 0; i < phys; ++i) {
            Sleep(50);
            unsigned char discover[12] = {};
            discover[5] = static_cast<unsigned char>(i); // request byte 9 of the frame
            const std::string discoverFailed = "its DISCOVER of phy " +
                                               Common::toDecimalString(static_cast<int>(i)) +
                                               " failed; the device there was not listed";
            const bool answered = smp(phy, 0x10, discover, sizeof(discover), frame, sizeof(frame));
            // A vacant phy, one without a device attached, or the link back
            // to the expander above is an answer: nothing to list is there,
            // and a later walk that cannot ask it again misses nothing.
            const bool nothingThere =
                answered ? (frame[12] & 0x70) == 0 || std::memcmp(frame + 24, phy.sasAddress, 8) == 0
                         : frame[2] == kPhyVacant;
            if (nothingThere) {
                NoteDiscoveryAnswered(adapter_, behind(phy, discoverFailed.c_str()).c_str());
                continue;
            }
            if (!answered) {
                noteBehind(phy, discoverFailed.c_str(), false);
                continue;
            }
            AttachedPhy attached;
            attached.deviceType = frame[12] & 0x70;
            attached.targetProtocols = frame[15] & 0x0F;
            std::memcpy(attached.sasAddress, frame + 24, 8);
            attached.phyIdentifier = phy.phyIdentifier;
            attached.portIdentifier = phy.portIdentifier;
            attached.phyIndex = static_cast<unsigned char>(i);
            attached.forceEndDevice = (frame[43] & 0x80) != 0;
            // The parent is named as the expander names itself: by the phy
            // it is reached through and its SAS address.
            self.phyIdentifier = phy.phyIdentifier;
            std::memcpy(self.sasAddress, frame + 16, 8);
            const std::size_t found = processors_;
            if (attached.deviceType > 0x10) {
                expander(attached, &self, level + 1);
            } else if (attached.deviceType == 0x10 &&
                       (attached.forceEndDevice || (attached.targetProtocols & 0x09) != 0)) {
                endDevice(attached, &self);
            }
            noteBehind(phy, discoverFailed.c_str(), true, processors_ > found);
        }
        noteBehind(phy, generalFailed, true, processors_ > before);
    }

    // The enclosure processors the walk recorded, and the end devices it
    // could not read (any of them may be one).
    std::size_t processors() const { return processors_; }

    const CSMIDeviceMap& devices() const { return devices_; }

    static void trace(const char* format, ...) __attribute__((format(printf, 1, 2)))
    {
        char text[512];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof(text), format, arguments);
        va_end(arguments);
        Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "%s", text);
    }

private:
    // SMP function results: accepted, and phy vacant (no phy at that number).
    static constexpr unsigned char kSmpAccepted = 0x00;
    static constexpr unsigned char kPhyVacant = 0x10;

    bool record(unsigned char kind, const AttachedPhy& phy, const Parent* parent, const char* unreadReason = nullptr)
    {
        const unsigned long long key = keyOf(phy.sasAddress);
        if (devices_.contains(key)) return false;
        CSMIPhysicalDeviceInfo info;
        info.kind = kind;
        info.unreadReason = unreadReason;
        info.phyIdentifier = phy.phyIdentifier;
        std::memcpy(info.sasAddress, phy.sasAddress, 8);
        if (parent != nullptr) {
            info.parentPhyIdentifier = parent->phyIdentifier;
            std::memcpy(info.parentSasAddress, parent->sasAddress, 8);
        }
        info.phyIndex = phy.phyIndex;
        devices_[key] = info;
        processors_ += kind == 0x1D || kind == kNotAnsweringKind ? 1 : 0;
        return true;
    }

    // The reason of a give-up behind the expander, which names the
    // expander by its SAS address.
    static std::string behind(const AttachedPhy& expander, const char* reason)
    {
        std::string text = "expander ";
        Common::appendBytesToHex(text, expander.sasAddress, 8);
        return text + " at phy " + Common::toDecimalString(expander.phyIdentifier) + ": " + reason;
    }

    // A request of the expander's listing failed: then the expander was
    // recorded as read, but what is behind it was not all listed, and the
    // adapter, which names the expander's place, is read only in part. Or it
    // answered, and what it lists was walked: where that holds an enclosure
    // processor (processors, or a device that may be one), an earlier walk
    // that could not ask it missed that processor's enclosure; otherwise
    // the earlier walk missed nothing this one does not list.
    void noteBehind(const AttachedPhy& expander, const char* reason, bool answered, bool processors = true)
    {
        const std::string text = behind(expander, reason);
        if (answered) {
            NoteWalkedAgain(adapter_, text.c_str(), processors);
        } else {
            // Other requests of the walk list the rest of what is behind
            // the adapter.
            NoteDiscoveryGaveUp(adapter_, text.c_str(), UnreadPart::SomeDrives | UnreadPart::SomeEnclosures);
        }
    }

    // One SMP frame; the whole response frame (header included) in out. True
    // when the expander accepted the function.
    bool smp(const AttachedPhy& expander, uint8_t function, const unsigned char* requestBytes, uint32_t length,
             unsigned char* out, uint32_t outLength)
    {
        std::memset(out, 0, outLength);
        uint8_t frameType = 0x40;
        uint8_t answeredFunction = function;
        uint8_t result = 0;
        uint8_t reserved = 0;
        uint8_t connection = 0;
        // The frame as the pass knows it: what this send answered, or what
        // an earlier send of the same request answered.
        std::string key = "SMP" + std::string(reinterpret_cast<const char*>(expander.sasAddress), 8);
        key += static_cast<char>(expander.phyIdentifier);
        key += static_cast<char>(function);
        key.append(reinterpret_cast<const char*>(requestBytes), length);
        const AimedAt aimed(node_, expander);
        const bool answered = live_ && CSMISMPPassThrough(request_, node_, 0, expander.phyIdentifier,
                                                          expander.portIdentifier, expander.sasAddress, frameType,
                                                          answeredFunction, requestBytes, length, &result,
                                                          &reserved, out + 4, outLength - 4, &connection);
        if (answered) {
            out[0] = frameType;
            out[1] = answeredFunction;
            out[2] = result;
            out[3] = reserved;
        }
        uint32_t held = 0;
        if (UseAnswerOfPass(adapter_, key, answered, out, outLength, outLength, held)) {
            trace("SMP function 0x%02X got no answer; the pass's earlier answer is used",
                  static_cast<unsigned int>(function));
            result = out[2];
        } else if (!answered) {
            return false;
        }
        if (result != kSmpAccepted) {
            trace("SMP function 0x%02X: function result 0x%02X", static_cast<unsigned int>(function),
                  static_cast<unsigned int>(result));
            return false;
        }
        return true;
    }

    DeviceNode& node_;
    const std::string& adapter_;
    MiniportRequest request_;
    CSMIDeviceMap devices_;
    std::size_t processors_ = 0;
    const bool live_;
};

} // namespace

unsigned int DiscoverCSMIPhysicalDevices(const std::string& controller, DeviceTypeAddressMap& devices)
{
    CSMIWalk::trace("Entered DiscoverCSMIPhysicalDevices.");
    // The controller's fields as its commands parse them (the thread keeps them).
    const std::shared_ptr<const TransportAddress> parsed = ParsedTransportAddress(controller);
    const TransportAddress& fields = *parsed;
    DeviceNode node(fields, false);
    const char* const openFailed = "its node did not open; no device behind it was listed";
    const char* const phyInfoFailed = "its phy information failed; no device behind it was listed";
    constexpr uint32_t kPhyInfoSize = 2080;
    std::vector<unsigned char> info(kPhyInfoSize, 0);
    // The adapter's phys as the pass knows them: what this request answered,
    // or what an earlier one of the pass did.
    const char* const phyInfoKey = "CSMI phy information";
    bool known = false;
    if (!node.IsOpen()) {
        CSMIWalk::trace("Node open failed in DiscoverCSMIPhysicalDevices. Code: 0x%08X", node.lastError());
    } else {
        MiniportRequest request(false);
        uint32_t returnCode = 0;
        known = SendCSMIRequest(request, node, 20, info.data(), kPhyInfoSize, &returnCode) && returnCode == 0;
        if (!known) {
            CSMIWalk::trace(
                "CSMI GetPhyInfo failed in DiscoverCSMIPhysicalDevices. ReturnCode: 0x%08X, llError: 0x%08X",
                returnCode, request.lastError());
        }
    }
    uint32_t held = 0;
    if (UseAnswerOfPass(controller, phyInfoKey, known, info.data(), kPhyInfoSize, kPhyInfoSize, held)) {
        CSMIWalk::trace("The pass's earlier answer of the phy information is used");
        known = true;
    }
    if (!known) {
        NoteDiscoveryGaveUp(controller, node.IsOpen() ? phyInfoFailed : openFailed,
                            UnreadPart::Drives | UnreadPart::Enclosures);
        return 0;
    }
    constexpr size_t kFirstEntry = 32;
    constexpr size_t kEntrySize = 64;
    const unsigned int phys = std::min<unsigned int>(info[28], (kPhyInfoSize - kFirstEntry) / kEntrySize);
    CSMIWalk::trace("CSMI GetPhysInfo returns %d phys", static_cast<int>(phys));
    CSMIWalk walk(node, controller);
    for (unsigned int i = 0; i < phys; ++i) {
        const unsigned char* entry = &info[kFirstEntry + kEntrySize * i];
        AttachedPhy phy;
        phy.deviceType = entry[36];
        phy.targetProtocols = entry[39];
        std::memcpy(phy.sasAddress, entry + 48, 8);
        phy.phyIdentifier = entry[20];
        phy.portIdentifier = entry[28];
        phy.entryBytes[0] = entry[33];
        phy.entryBytes[1] = entry[34];
        phy.phyIndex = static_cast<unsigned char>(i);
        if (phy.deviceType == 0x10 && (phy.targetProtocols & 0x09) != 0) {
            CSMIWalk::trace("Phy %d: End device.", static_cast<int>(i));
            walk.endDevice(phy, nullptr);
        } else if ((phy.deviceType == 0x20 || phy.deviceType == 0x30) && (phy.targetProtocols & 0x02) != 0) {
            CSMIWalk::trace("Phy %d: Expander.", static_cast<int>(i));
            walk.expander(phy, nullptr);
        } else {
            CSMIWalk::trace("Phy %d: Unknown or not connected.", static_cast<int>(i));
        }
    }
    // What an earlier walk that could not open the node or read its phys
    // missed: every device this one lists; of the enclosures, only where it
    // found an enclosure processor.
    for (const char* reason : {openFailed, phyInfoFailed}) {
        NoteWalkedAgain(controller, reason, walk.processors() > 0);
    }
    // One address reused for every device: the controller's fields stay, the
    // device's own are written over.
    TransportAddress child = childOf(fields);
    child[TA_PROTOCOL] = "3";
    unsigned int count = 0;
    for (auto it = walk.devices().begin(); it != walk.devices().end(); ++it) {
        const CSMIPhysicalDeviceInfo& d = it->second;
        const char* typeName = nullptr;
        unsigned short code = 0;
        if (d.kind == 0x20 || d.kind == 0x30) {
            typeName = "EXPANDER";
            code = 5;
        } else if ((d.kind & 0x10) != 0 && (d.kind & 0x0D) == 0x0D) {
            typeName = "SEP";
            code = 6;
        } else if (d.kind == 0x10) {
            typeName = "PHYSICAL_DRIVE";
            code = 0;
        } else if (d.kind == kNotAnsweringKind) {
            typeName = kNotAnswering;
            code = kNotAnsweringTypeCode;
        } else {
            continue;
        }
        csmiId(child[TA_OWN_ID], d.phyIdentifier, d.sasAddress);
        csmiId(child[TA_PARENT_ID], d.parentPhyIdentifier, d.parentSasAddress);
        child[TA_DEVICE_TYPE] = typeName;
        devices[code].push_back(FormatTransportAddress(child));
        if (d.unreadReason != nullptr) {
            NoteDiscoveryGaveUp(devices[code].back(), d.unreadReason);
        } else {
            // Read by this walk after an earlier walk of the pass could not.
            NoteDiscoveryAnswered(devices[code].back(), kInquiryFailed);
            NoteDiscoveryAnswered(devices[code].back(), kInquiryEmpty);
        }
        ++count;
    }
    CSMIWalk::trace("DiscoverCSMIPhysicalDevices discovered %d devices", static_cast<int>(count));
    return count;
}

unsigned int DiscoverUnmaskedPhysicalDevices(const std::string& controller, DeviceTypeAddressMap& devices)
{
    devices.clear();
    Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "Entered DiscoverUnmaskedPhysicalDevices");
    // The controller's fields as its commands parse them (the thread keeps them).
    const std::shared_ptr<const TransportAddress> parsed = ParsedTransportAddress(controller);
    const TransportAddress& fields = *parsed;
    const unsigned int count = fields[TA_DEVICE_TYPE] == "ARRAY_CONTROLLER"
                                   ? DiscoverCISSPhysicalDevices(controller, devices)
                                   : DiscoverCSMIPhysicalDevices(controller, devices);
    Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "DiscoverUnmaskedPhysicalDevices discovered %d devices",
                           static_cast<int>(count));
    return count;
}

bool ClassifyCISSPhysicalEntry(const unsigned char* entry, const char*& typeName, unsigned short& code,
                               unsigned short& number)
{
    const unsigned char deviceType = entry[16];
    if (deviceType == 7) {
        typeName = "EXTERNAL_ARRAY_CONTROLLER";
        code = 7;
        number = entry[0];
        return true;
    }
    if ((entry[3] & 0x3F) != 0) return false;
    number = static_cast<unsigned short>((((entry[7] & 0x3F) - 1) * 256 + entry[6]) & 0xFFFF);
    if (deviceType == 1 || deviceType == 2 || deviceType == 9) {
        const bool tape = (entry[17] & 0x01) != 0;
        typeName = tape ? "TAPE_DRIVE" : "PHYSICAL_DRIVE";
        code = tape ? 1 : 0;
        return true;
    }
    if (deviceType == 5 || deviceType == 6) {
        typeName = deviceType == 5 ? "EXPANDER" : "SEP";
        code = deviceType;
        return true;
    }
    return false;
}

unsigned int DiscoverCISSPhysicalDevices(const std::string& controller, DeviceTypeAddressMap& devices)
{
    // The controller's fields as its commands parse them (the thread keeps them).
    const std::shared_ptr<const TransportAddress> parsed = ParsedTransportAddress(controller);
    const TransportAddress& fields = *parsed;
    const LunList entries = reportLuns(controller, 0xC3, 0x02);
    unsigned int drives = 0;
    // One address reused for every entry: the controller's fields stay, the
    // entry's own are written over.
    TransportAddress child = childOf(fields);
    child[TA_PROTOCOL] = fields[TA_PROTOCOL];
    child[TA_PARENT_ID] = fields[TA_OWN_ID];
    unsigned int count = 0;
    for (size_t index = 0; index < entries.count; ++index) {
        const unsigned char* lun = entries.entry(index);
        const char* typeName = nullptr;
        unsigned short code = 0;
        unsigned short number = 0;
        if (!ClassifyCISSPhysicalEntry(lun, typeName, code, number)) continue;
        child[TA_DEVICE_INDEX] = Common::toString(number);
        child[TA_OWN_ID].assign("CISS:");
        Common::appendBytesToHex(child[TA_OWN_ID], lun, 8);
        child[TA_DEVICE_TYPE] = typeName;
        devices[code].push_back(FormatTransportAddress(child));
        drives += code == 0 ? 1 : 0;
        ++count;
    }
    if (entries.answered) NoteListedCount(controller, UnreadPart::Drives, drives);
    return count;
}

bool AddControllerChildAddress(const std::string& controller, unsigned short number, Common::list<std::string>& out)
{
    // The controller's fields as its commands parse them (the thread keeps them).
    const std::shared_ptr<const TransportAddress> parsed = ParsedTransportAddress(controller);
    const TransportAddress& fields = *parsed;
    if (fields[TA_DEVICE_TYPE] != "ARRAY_CONTROLLER") return false;
    TransportAddress child = childOf(fields);
    child[TA_PROTOCOL] = "9";
    child[TA_OWN_ID] = "CISS:";
    child[TA_DEVICE_INDEX] = Common::toString(number);
    out.push_back(FormatTransportAddress(child));
    return true;
}

unsigned int DiscoverLogicalDevices(const std::string& controller, Common::list<std::string>& external,
                                    LogicalDriveAddressMap& local)
{
    external.clear();
    local.clear();
    // The controller's fields as its commands parse them (the thread keeps them).
    const std::shared_ptr<const TransportAddress> parsed = ParsedTransportAddress(controller);
    const TransportAddress& fields = *parsed;
    const unsigned char opcode = fields[TA_PROTOCOL] == "2" ? 0xC4 : 0xC2;
    const LunList entries = reportLuns(controller, opcode, 0x01);
    const bool reversed = fields[TA_SUBSYSTEM_DEVICE_ID] == kReversedUniqueIdSubsystem;
    // One address reused for every entry: the controller's fields stay, the
    // entry's own are written over.
    TransportAddress child = childOf(fields);
    child[TA_PROTOCOL] = fields[TA_PROTOCOL];
    child[TA_PARENT_ID] = fields[TA_OWN_ID];
    unsigned int count = 0;
    for (size_t index = 0; index < entries.count; ++index, ++count) {
        const unsigned char* lun = entries.entry(index);
        const bool isExternal = lun[4] == 1;
        unsigned char id[16];
        std::memcpy(id, lun + 8, sizeof(id));
        if (isExternal && reversed) {
            for (size_t group = 0; group < 16; group += 4) std::reverse(id + group, id + group + 4);
        }
        const unsigned short number = static_cast<unsigned short>(lun[0] | (lun[1] << 8));
        child[TA_DEVICE_INDEX] = Common::toString(number);
        child[TA_OWN_ID].assign("CISS:");
        Common::appendBytesToHex(child[TA_OWN_ID], lun, 8);
        child[TA_DEVICE_TYPE] = isExternal ? "EXTERNAL_LOGICAL_DEVICE" : "LOCAL_LOGICAL_DEVICE";
        child[TA_WORLD_WIDE_ID].clear();
        Common::appendBytesToHex(child[TA_WORLD_WIDE_ID], id, sizeof(id));
        if (isExternal) {
            external.push_back(FormatTransportAddress(child));
        } else {
            local[number] = FormatTransportAddress(child);
        }
    }
    return count;
}

void AddBMICLogicalDriveAddress(const std::string& controller, unsigned short number, LogicalDriveAddressMap& local)
{
    // The controller's fields as its commands parse them (the thread keeps them).
    const std::shared_ptr<const TransportAddress> parsed = ParsedTransportAddress(controller);
    const TransportAddress& fields = *parsed;
    TransportAddress child = childOf(fields);
    child[TA_DEVICE_INDEX] = Common::toString(number);
    child[TA_PROTOCOL] = fields[TA_PROTOCOL];
    child[TA_OWN_ID] = "BMIC:" + Common::toString(number);
    child[TA_DEVICE_TYPE] = "LOCAL_LOGICAL_DRIVE";
    child[TA_PARENT_ID] = fields[TA_OWN_ID];
    local[number] = FormatTransportAddress(child);
}

bool AACAPIDiscoverDevices(TransportAddress& adapter, bool* unread)
{
    // The adapter could not be asked: it stays an array controller that
    // could not be read.
    const auto failed = [&adapter, unread](const char* reason) {
        if (unread != nullptr) *unread = true;
        NoteDiscoveryGaveUp(FormatTransportAddress(adapter), reason);
        return false;
    };
    if (unread != nullptr) *unread = false;
    DeviceNode node(adapter, false);
    if (!node.IsOpen()) return failed("its node did not open");
    (void)AACAPIAdapterQuery(node, nullptr, nullptr);
    unsigned char buffer[kHeaderLength + kCommandBlockLength];
    if (!sendCommandBlock(node, 703, buffer)) return failed("its feature report (command block 703) failed");
    if ((getField<uint32_t>(buffer + kHeaderLength, 112) & 0x10000) == 0) return false;
    if (!sendCommandBlock(node, 706, buffer)) return failed("its address report (command block 706) failed");
    const unsigned char* reply = buffer + kHeaderLength;
    const std::string scsi = "SCSI:" + Common::toString(getField<uint16_t>(reply, 232)) + ":" +
                             Common::toString(getField<uint16_t>(reply, 234)) + ":" +
                             Common::toString(getField<uint16_t>(reply, 236));
    adapter[TA_OWN_ID] = scsi;
    adapter[TA_PARENT_ID] = scsi;
    return true;
}

} // namespace SysMod
} // namespace Core
