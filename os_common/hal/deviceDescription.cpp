// One-line descriptions, detail blocks and tree rendering of tree nodes.
#include "os_common/generic/hexDump.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/hal/storageApiInterface.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hal {

namespace {

// The node's one-line description (of a node of the type, with an
// interface), appended as it is read: not yet made printable.
void AppendDescriptionOf(const DeviceBase& node, DeviceType type, std::string& text);

// A tab and the name padded with blanks to the width.
void AppendLabel(std::string& out, const char* name, std::size_t width)
{
    // Writes the name with strlen and pads it with blanks up to the width; a name at least as long
    // as the width gets no padding. For example, "ID:" at width 18 gives a tab, "ID:" and 15
    // blanks.
    const std::size_t length = std::strlen(name);
    out += '\t';
    out.append(name, length);
    if (length < width) {
        out.append(width - length, ' ');
    }
}

// The label, the value, a line feed.
void AppendLine(std::string& out, const char* name, std::size_t width, std::string_view value)
{
    // The value is a string_view, so a temporary std::string passed by a caller lives until the
    // caller's full expression ends and stays valid for the whole append.
    AppendLabel(out, name, width);
    out += value;
    out += '\n';
}

using Api = StorageApiInterface;

// A line of a detail block: its label and the attribute it shows (none: the ID).
struct DetailLine {
    const char* label;
    // This is a pointer to the interface's std::string member that holds the attribute's
    // identifier. Null means the line shows the node's own id instead.
    std::string Api::*attribute;
};

// Reads a node's attributes one after another into the same text: each
// value is used before the next read.
// The text is the thread's, kept from one block to the next.
class AttributeReader {
public:
    // Keeps a reference to the node, so a reader must not outlive the node it was made for.
    explicit AttributeReader(const DeviceBase& node) : node_(node) {}
    const std::string& operator()(const std::string& identifier)
    {
        // There is one buffer per thread, shared by every AttributeReader. Each call overwrites it
        // and returns a reference to it, so a returned value must be used before the next read.
        thread_local std::string value;
        node_.ReadAttribute(identifier, value);
        return value;
    }

private:
    const DeviceBase& node_;
};

void AppendLines(std::string& out, const DeviceBase& node, StorageApiInterface* hw, std::size_t width,
                 std::initializer_list<DetailLine> lines)
{
    AttributeReader read(node);
    for (const DetailLine& line : lines) {
        // Both branches are const std::string lvalues, so the chosen value is viewed in place
        // without a copy. HeldId never returns null for a DeviceBase, because it returns &id_.
        AppendLine(out, line.label, width, line.attribute == nullptr ? *node.HeldId() : read(hw->*line.attribute));
    }
}

std::string HexOfAttribute(const DeviceBase& node, const std::string& identifier)
{
    // GetAttributeAsInt gives 0 for an empty or non-numeric attribute, so a missing attribute
    // still prints "0x" followed by the hex of 0.
    const long long value = GetAttributeAsInt(node, identifier);
    return "0x" + ToHexString(value, false);
}

void DriveBlock(const DeviceBase& node, StorageApiInterface* hw, std::string& out)
{
    // The longest label here is "Pending Firmware:" at 17 characters, so a width of 18 leaves at
    // least one blank before every value.
    const std::size_t w = 18;
    AttributeReader read(node);
    AppendLine(out, "ID:", w, *node.HeldId());
    AppendLine(out, "WWID:", w, read(hw->PhysicalDriveAttrWWID));
    AppendLine(out, "Model:", w, read(hw->PhysicalDriveAttrModel));
    AppendLine(out, "Type:", w, read(hw->PhysicalDriveAttrInterface));
    AppendLine(out, "Drive Type:", w, read(hw->PhysicalDriveAttrType));
    AppendLine(out, "Firmware:", w, read(hw->PhysicalDriveAttrFirmware));
    // This reference points into the reader's shared buffer and is used on the next line, before
    // any further read. An empty value shows as "N/A".
    const std::string& pending = read(hw->PhysicalDriveAttrDeferredFirmware);
    AppendLine(out, "Pending Firmware:", w, pending.empty() ? std::string_view("N/A") : std::string_view(pending));
    const std::string& vendor = read(hw->PhysicalDriveAttrVendor);
    // A vendor equal to the interface's ZV value is shown as "ZV"; any other vendor is shown as
    // read.
    AppendLine(out, "Vendor:", w,
               vendor == hw->PhysicalDriveAttrVendorValueZV ? std::string_view("ZV") : std::string_view(vendor));
    AppendLine(out, "Immediate:", w, read(hw->PhysicalDriveAttrImmediate));
    // Both values are needed in one expression, so they are copied with GetAttribute. Reading them
    // through the reader would make the second read overwrite the first.
    std::string ffwdl = node.GetAttribute(hw->PhysicalDriveAttrFFWDL);
    std::string tfwdl = node.GetAttribute(hw->PhysicalDriveAttrTFWDL);
    // Missing counts show as 0. For example, FFWDL "3" and an empty TFWDL give "3/0".
    AppendLine(out, "FFWDL/TFWDL:", w, (ffwdl.empty() ? "0" : ffwdl) + "/" + (tfwdl.empty() ? "0" : tfwdl));
    AppendLine(out, "SPC Revision:", w, read(hw->PhysicalDriveAttrSPCRev));
    AppendLine(out, "ActivateUcode:", w, read(hw->PhysicalDriveAttrActivateUcode));
    AppendLine(out, "POA Support:", w, read(hw->PhysicalDriveAttrPOA_SUP));
    AppendLine(out, "HRA Support:", w, read(hw->PhysicalDriveAttrHRA_SUP));
    AppendLine(out, "DeviceBufSize:", w, read(hw->PhysicalDriveAttrDevBufSize));
    AppendLine(out, "FastWrBufModes:", w, HexOfAttribute(node, hw->PhysicalDriveAttrFastWrBufModes));
    AppendLine(out, "SuppWrBufModes:", w, HexOfAttribute(node, hw->PhysicalDriveAttrSuppWrBufModes));
    AppendLine(out, "Serial Number:", w, read(hw->PhysicalDriveAttrSerialNumber));
    AppendLine(out, "Status:", w, read(hw->PhysicalDriveAttrStatus));
    const DeviceBase* host = node.GetHost();
    // AppendDescriptionOf reads through the host's interface, so a host without an interface is
    // treated the same as no host.
    const bool hostKnown = host != nullptr && host->GetHwInterface() != nullptr;
    // The host's description is appended in place; the block is made
    // printable as a whole.
    AppendLabel(out, "Controller:", w);
    if (hostKnown) {
        // The host's description is added unprintable. AppendDetails runs MakePrintableFrom over
        // the whole block afterwards, so these bytes are cleaned too.
        AppendDescriptionOf(*host, GetDeviceType(*host), out);
    } else {
        out += "UNKNOWN";
    }
    out += '\n';
    // Both branches produce a std::string: a copy of the host's attribute, or one built from
    // "UNKNOWN".
    AppendLine(out, "Ctrl Immediate:", w, hostKnown ? host->GetAttribute(hw->CtrlAttrImmediate) : "UNKNOWN");
}

void ControllerBlock(const DeviceBase& node, StorageApiInterface* hw, std::string& out)
{
    // The first two lines use a width of 20 and the rest 25; the longest label, "Pending
    // Controller Mode:", is 24 characters.
    AppendLine(out, "ID:", 20, *node.HeldId());
    std::string firmware = node.GetFirmwareVersion();
    const std::string build = node.GetAttribute(hw->CtrlAttrFirmwareBuild);
    if (!build.empty()) {
        // The build is joined with "b". For example, "1.2" with build "5" gives "1.2b5", while the
        // HBA block would give "1.2.5".
        firmware += "b" + build;
    }
    AppendLine(out, "Firmware:", 20, firmware);
    const std::size_t w = 25;
    AttributeReader read(node);
    AppendLine(out, "CPLD Revision:", w, read(hw->CtrlAttrCPLDRevision));
    AppendLine(out, "Immediate:", w, read(hw->CtrlAttrImmediate));
    AppendLine(out, "Controller Mode:", w, read(hw->CtrlAttrControllerMode));
    AppendLine(out, "Pending Controller Mode:", w, read(hw->CtrlAttrPendingControllerMode));
    AppendLine(out, "Flash Direct:", w, read(hw->CtrlAttrFlashDirect));
    AppendLine(out, "ZMR:", w, read(hw->CtrlAttrZmrMode));
    AppendLine(out, "Driver:", w,
               node.GetAttribute(hw->CtrlAttrDriverName) + " v" + node.GetAttribute(hw->CtrlAttrDriverVersion));
    AppendLine(out, "Serial Number:", w, read(hw->CtrlAttrSerialNumber));
    AppendLine(out, "Subsystem ID:", w, read(hw->CtrlAttrSubSystemIdHex));
    // A multi-line status gets a tab after each line feed, so its later lines sit under the
    // label's indent.
    AppendLine(out, "Status:", w, ReplaceAll(node.GetControllerStatus(), "\n", "\n\t"));
}

// The caller reads the type once and passes it in. In each block below the width is longer than
// the block's longest label. Unknown and any other value fall to default and add nothing.
void KindBlock(const DeviceBase& node, DeviceType type, StorageApiInterface* hw, std::string& out)
{
    switch (type) {
    case Expander:
        AppendLines(out, node, hw, 15,
                    {{"ID:", nullptr},
                     {"Box:", &Api::ExpanderAttrBox},
                     {"Port:", &Api::ExpanderAttrPort},
                     {"Vendor:", &Api::ExpanderAttrVendor},
                     {"Firmware:", &Api::ExpanderAttrFirmware},
                     {"Status:", &Api::ExpanderAttrStatus}});
        break;
    case SEP:
        AppendLines(out, node, hw, 10,
                    {{"ID:", nullptr},
                     {"Box:", &Api::SEPAttrBox},
                     {"Port:", &Api::SEPAttrPort},
                     {"Device:", &Api::SEPAttrNumber},
                     {"Model:", &Api::SEPAttrMarketName},
                     {"Type:", &Api::SEPAttrType},
                     {"Product:", &Api::SEPAttrProduct},
                     {"Vendor:", &Api::SEPAttrVendor},
                     {"Firmware:", &Api::SEPAttrFirmware},
                     {"WWID:", &Api::SEPAttrWWID},
                     {"Status:", &Api::SEPAttrStatus}});
        break;
    case Enclosure:
        AppendLines(out, node, hw, 15,
                    {{"ID:", nullptr},
                     {"Box:", &Api::EnclosureAttrBox},
                     {"Port:", &Api::EnclosureAttrPort},
                     {"Model:", &Api::EnclosureAttrMarketName},
                     {"Product:", &Api::EnclosureAttrProduct},
                     {"Vendor:", &Api::EnclosureAttrVendor},
                     {"Firmware:", &Api::EnclosureAttrFirmware},
                     {"Serial Number:", &Api::EnclosureAttrSerialNumber},
                     {"Location:", &Api::EnclosureAttrLocation},
                     {"Status:", &Api::EnclosureAttrStatus},
                     {"Fan Status:", &Api::EnclosureAttrFanStatus},
                     {"PSU Status:", &Api::EnclosureAttrPSUStatus},
                     {"Temp Status:", &Api::EnclosureAttrTempStatus}});
        break;
    case PhysicalDrive:
    case PhysicalDrive4Kn:
    case NonVelaDrive:
        DriveBlock(node, hw, out);
        break;
    case DriveCage:
        AppendLines(out, node, hw, 10,
                    {{"ID:", nullptr},
                     {"Product:", &Api::DriveCageAttrProduct},
                     {"Vendor:", &Api::DriveCageAttrVendor},
                     {"Firmware:", &Api::DriveCageAttrFirmware},
                     {"Bays:", &Api::DriveCageAttrBays},
                     {"Status:", &Api::DriveCageAttrStatus}});
        break;
    case GenericHba:
    case CsmiHba:
    case NvmeHba: {
        // Unlike the other blocks, Name comes before ID.
        AppendLine(out, "Name:", 10, node.GetAttribute(hw->HbaAttrName));
        AppendLine(out, "ID:", 10, *node.HeldId());
        std::string firmware = node.GetAttribute(hw->CtrlAttrFirmware);
        const std::string build = node.GetAttribute(hw->CtrlAttrFirmwareBuild);
        if (!build.empty()) {
            firmware += "." + build;
        }
        AppendLine(out, "Firmware:", 10, firmware);
        AppendLine(out, "Status:", 10, node.GetAttribute(hw->HbaAttrStatus));
        break;
    }
    case Controller:
        ControllerBlock(node, hw, out);
        break;
    case Array:
        AppendLines(out, node, hw, 11,
                    {{"ID:", nullptr},
                     {"Number:", &Api::ArrayAttrNumber},
                     {"Interface:", &Api::ArrayAttrInterface},
                     {"Type:", &Api::ArrayAttrType},
                     {"Status:", &Api::ArrayAttrStatus}});
        break;
    case Lun:
        AppendLines(out, node, hw, 15,
                    {{"ID:", nullptr},
                     {"RAID:", &Api::LunAttrRaid},
                     {"Type:", &Api::LunAttrType},
                     {"Status:", &Api::LunAttrStatus},
                     {"State:", &Api::LunAttrState},
                     {"Parity Groups:", &Api::LunAttrParityGroups},
                     {"Stripe Size:", &Api::LunAttrStripeSize},
                     {"Unique ID:", &Api::LunAttrUniqueID}});
        break;
    case MirrorGroup:
        AppendLines(out, node, hw, 6,
                    {{"ID:", nullptr},
                     {"Type:", &Api::MirrorGroupAttrType}});
        break;
    case ParityGroup:
        AppendLines(out, node, hw, 6,
                    {{"ID:", nullptr},
                     {"Type:", &Api::ParityGroupAttrType}});
        break;
    case Port:
        AppendLines(out, node, hw, 15,
                    {{"ID:", nullptr},
                     {"Name:", &Api::PortAttrName},
                     {"BMIC ID:", &Api::PortAttrID},
                     {"Mode:", &Api::PortAttrMode},
                     {"Pending Mode:", &Api::PortAttrPendingMode}});
        break;
    default:
        break;
    }
}

// The text without its trailing white space, the indent after each of its
// line feeds.
void AppendIndented(std::string& output, const std::string& text, const std::string& indent)
{
    // Trailing white space, including a final line feed, is dropped so that no empty indented line
    // follows; the caller adds its own line feed. For example, "A\nB\n" with indent "\t" gives
    // "A\n\tB".
    std::size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1])) {
        --end;
    }
    std::size_t start = 0;
    while (start < end) {
        const std::size_t feed = text.find('\n', start);
        // A feed at or past end lies in the trimmed tail, so what is left up to end is the last
        // line.
        if (feed == std::string::npos || feed >= end) {
            output.append(text, start, end - start);
            break;
        }
        // The feed is copied, then the indent, so every continuation line starts at the same depth
        // as the first.
        output.append(text, start, feed + 1 - start);
        output += indent;
        start = feed + 1;
    }
}

} // namespace

namespace {

// Whether all eight bytes at the address are kept (MakePrintableFrom), tested
// together: per byte, the high bit of (low seven bits + 0x80 - n) is set when
// those bits are at least n, and no carry reaches the next byte.
bool EightKept(const char* bytes)
{
    std::uint64_t word = 0;
    // memcpy reads eight bytes at any alignment. Byte order does not matter, because each byte's
    // high bit is tested on its own and all eight must be set.
    std::memcpy(&word, bytes, sizeof(word));
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t low = word & ~kHigh;
    // The low seven bits are at most 0x7F and n is at least 9, so each sum stays at or below 0xF6
    // and never carries into the next byte. For 'A' (0x41): 0x41+0x60=0xA1 sets the high bit (at
    // least 0x20), and 0x41+0x01=0x42 does not (below 0x7F), so 'A' counts as printable.
    const auto atLeast = [low](std::uint64_t n) { return (low + (0x80 - n) * kOnes) & kHigh; };
    const std::uint64_t printable = atLeast(0x20) & ~atLeast(0x7F);
    // This covers 9 through 13. For a line feed (0x0A): 0x0A+0x77=0x81 sets the high bit, and
    // 0x0A+0x72=0x7C does not.
    const std::uint64_t space = atLeast('\t') & ~atLeast('\r' + 1);
    // A byte whose own high bit is set fails even when its low bits look printable. For example,
    // 0xC1 has low bits 0x41 but is not kept.
    return ((printable | space) & ~word & kHigh) == kHigh;
}

// MakePrintable of the text from the offset on.
void MakePrintableFrom(std::string& text, std::size_t from)
{
    // The bytes kept as they are: white space and printable ASCII, as the C
    // locale classes them. Every byte of every rendered text is tested: runs
    // of eight kept bytes are passed at once, the others tested by one
    // look-up each.
    static constexpr std::array<bool, 256> kKept = [] {
        std::array<bool, 256> kept{};
        for (int byte = 0; byte < 256; ++byte) {
            // Bytes 0x20 to 0x7E are printable (this includes the blank), and 9 to 13 are the
            // other C-locale white space bytes.
            kept[byte] = (byte >= 0x20 && byte < 0x7F) || (byte >= '\t' && byte <= '\r');
        }
        return kept;
    }();
    std::size_t i = from;
    while (i < text.size()) {
        // The eight-byte test needs eight bytes left, so the last bytes of the text are tested one
        // at a time.
        if (text.size() - i >= 8 && EightKept(text.data() + i)) {
            i += 8;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (kKept[byte]) {
            ++i;
            continue;
        }
        // The byte is shown as a signed value: 0xC3 becomes "<-61>", 0x01 becomes "<1>" and 0x7F
        // becomes "<127>".
        const std::string replacement = "<" + ToString(static_cast<int>(static_cast<signed char>(byte))) + ">";
        text.replace(i, 1, replacement);
        // The replacement is entirely printable, so it is skipped rather than retested, and i
        // lands on the next original byte.
        i += replacement.size();
    }
}

} // namespace

void MakePrintable(std::string& text)
{
    MakePrintableFrom(text, 0);
}

std::string DeviceBase::GetDescription() const
{
    std::string text;
    if (GetHwInterface() != nullptr) {
        // This builds the description alone, without the detail block. A node without an interface
        // returns an empty text.
        text.reserve(128);
        AppendDescription(text);
        MakePrintable(text);
    }
    return text;
}

void DeviceBase::AppendDescription(std::string& text) const
{
    // Without an interface, nothing is appended. AppendDescriptionOf itself requires a non-null
    // interface.
    if (GetHwInterface() != nullptr) {
        AppendDescriptionOf(*this, GetDeviceType(*this), text);
    }
}

namespace {

void AppendDescriptionOf(const DeviceBase& node, DeviceType type, std::string& text)
{
    StorageApiInterface* hw = node.GetHwInterface();
    // Each value is read into the thread's text (kept from one description
    // to the next) and appended before the next read.
    thread_local std::string value;
    const auto add = [&](const std::string& identifier) {
        node.ReadAttribute(identifier, value);
        text += value;
    };
    // The drive's port, box and bay; its serial number when all three are
    // empty; its WWID when the serial number is empty too; its id when the
    // inventory read none of these (a drive whose identity could not be read
    // is still told apart from the others).
    const auto location = [&] {
        const std::size_t start = text.size();
        add(hw->PhysicalDriveAttrPort);
        text += ':';
        add(hw->PhysicalDriveAttrBox);
        text += ':';
        add(hw->PhysicalDriveAttrBay);
        // A length of start plus 2 means only the two colons were added, so port, box and bay were
        // all empty. For example, "1I", "1" and "3" give "1I:1:3", while all empty gives "::",
        // which is cut back before the serial number is read.
        if (text.size() == start + 2) {
            text.resize(start);
            add(hw->PhysicalDriveAttrSerialNumber);
        }
        // Nothing was added by the serial number either, so the WWID is tried next.
        if (text.size() == start) {
            add(hw->PhysicalDriveAttrWWID);
        }
        if (text.size() == start) {
            text += node.GetId();
        }
    };
    switch (type) {
    case Expander:
        text += "Expander ";
        add(hw->ExpanderAttrPort);
        text += ':';
        add(hw->ExpanderAttrBox);
        break;
    case SEP:
        text += "SEP ";
        add(hw->SEPAttrProduct);
        text += " (Port ";
        add(hw->SEPAttrPort);
        text += " : Box ";
        add(hw->SEPAttrBox);
        text += ')';
        break;
    case Enclosure:
        text += "Enclosure ";
        add(hw->EnclosureAttrProduct);
        break;
    case PhysicalDrive:
    case NonVelaDrive:
        text += "Drive ";
        location();
        break;
    case PhysicalDrive4Kn:
        text += "4k Blocksize Drive ";
        location();
        break;
    case DriveCage:
        text += "Drive Cage ";
        add(hw->DriveCageAttrBus);
        text += " Attached to Port ";
        add(hw->DriveCageAttrPort);
        break;
    case GenericHba:
    case CsmiHba:
    case NvmeHba:
        // There is one prefix per adapter kind, chosen by the same type that reached this case.
        text += type == GenericHba ? "Generic HBA " : type == CsmiHba ? "CSMI HBA " : "NVME HBA ";
        add(hw->HbaAttrMarketName);
        text += " in Slot ";
        add(hw->HbaAttrSlot);
        break;
    case Controller:
        add(hw->CtrlAttrMarketName);
        text += " in Slot ";
        add(hw->CtrlAttrSlot);
        break;
    case Array:
        text += "Array ";
        add(hw->ArrayAttrName);
        break;
    case Lun:
        text += "LUN ";
        add(hw->LunAttrNumber);
        text += " (";
        add(hw->LunAttrName);
        text += ')';
        break;
    case MirrorGroup:
        text += "Mirror Group ";
        add(hw->MirrorGroupAttrNumber);
        break;
    case ParityGroup:
        text += "Parity Group ";
        add(hw->ParityGroupAttrNumber);
        break;
    case Port:
        text += "Port ";
        add(hw->PortAttrName);
        break;
    default:
        // Unknown and unlisted kinds show their raw AttrType value in angle brackets.
        text += '<';
        add(hw->AttrType);
        text += '>';
        break;
    }
    const DeviceBase* host = node.GetHost();
    // A node that is its own host would recurse forever, so it is skipped. The host's description
    // includes its own host in turn; a host without an interface shows as " ()".
    if (host != nullptr && host != &node) {
        text += " (";
        if (host->GetHwInterface() != nullptr) {
            AppendDescriptionOf(*host, GetDeviceType(*host), text);
        }
        text += ')';
    }
}

} // namespace

std::string DeviceBase::PrintDetails() const
{
    std::string text;
    text.reserve(1024);
    // The qualified call runs this class's AppendDetails, even for a kind that overrides it.
    DeviceBase::AppendDetails(text);
    return text;
}

void DeviceBase::AppendDetails(std::string& text) const
{
    StorageApiInterface* hw = GetHwInterface();
    // One block holds the description and the kind's lines; the type is
    // read once for both.
    const std::size_t start = text.size();
    const DeviceType type = GetDeviceType(*this);
    if (hw != nullptr) {
        AppendDescriptionOf(*this, type, text);
    }
    // With no interface or an Unknown type, the block holds only the description (or nothing),
    // with no trailing line feed.
    if (hw != nullptr && type != Unknown) {
        text += "\n";
        KindBlock(*this, type, hw, text);
    }
    MakePrintableFrom(text, start);
}

void DeviceBase::RenderTree(std::string& output, std::string& indent, std::string& details) const
{
    // The first line gets the indent here, and AppendIndented indents the block's later lines, so
    // the whole block sits at this depth.
    output += indent;
    // One details buffer serves every node of the render; it is cleared per node to reuse its
    // storage.
    details.clear();
    AppendDetails(details);
    AppendIndented(output, details, indent);
    output += '\n';
    if (!associates_.empty()) {
        output += indent;
        output += "===== ASSOCIATES =====\n";
        // The associates loop finishes before any child is rendered, so the recursive calls, which
        // use this same buffer, never overlap its use. Associates are listed by description only;
        // their subtrees are not rendered here.
        thread_local std::string description;
        for (const DeviceBase* associate : associates_) {
            output += indent;
            description.clear();
            associate->AppendDescription(description);
            MakePrintable(description);
            AppendIndented(output, description, indent);
            output += '\n';
        }
        output += indent;
        output += "=== END ASSOCIATES ===\n";
    }
    // Children are rendered one tab deeper, in the DeviceSet's id order. The tab is removed
    // afterwards so that siblings get this node's depth.
    indent += "\t";
    for (const DeviceBase* child : children_) {
        child->RenderTree(output, indent, details);
    }
    indent.erase(indent.size() - 1);
}

void DeviceBase::PrintTree(std::string& output) const
{
    // The output is replaced, not appended to. The reservation assumes about 1024 bytes per node,
    // as PrintDetails does, and the root starts at an empty indent.
    output.clear();
    output.reserve(1024 * static_cast<std::size_t>(CountNodes()));
    std::string indent;
    std::string details;
    details.reserve(1024);
    RenderTree(output, indent, details);
}

} // namespace hal
