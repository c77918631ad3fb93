/*
 * Simulates a SCSI enclosure services target and an expander's virtual enclosure. RECEIVE
 * DIAGNOSTIC RESULTS builds the supported-pages, configuration, enclosure status and element
 * descriptor pages from a constant element layout, and SEND DIAGNOSTIC accepts a control page only
 * for the current generation. WRITE BUFFER downloads firmware on the enclosure. All pages share
 * generation_ and the layout LayoutOf picks by node kind, so element counts agree across pages.
 * Downloads go through firmware_ as binary segments or S-record text; an immediately activated
 * image or an activate-deferred command calls Restart, which drops any partial download, sets the
 * restart window and shifts the low byte of the reported SAS address.
 */
#include "sim/storage/sep_model.h"
#include "sim/storage/srecord_text.h"

namespace sim::storage {

namespace {

using namespace sense;

// Diagnostic page codes, listed in this order by SupportedPages.
constexpr uint8_t kSupportedPages = 0x00;
constexpr uint8_t kConfiguration = 0x01;
constexpr uint8_t kEnclosureStatus = 0x02;
constexpr uint8_t kElementDescriptor = 0x07;

// WRITE BUFFER modes.
constexpr uint8_t kDownloadSaveActivate = 0x07;
// Modes 0x0E and 0x0F split the download from its activation, which 0x07 does in one command.
constexpr uint8_t kDownloadSaveDeferred = 0x0E;
constexpr uint8_t kActivateDeferred = 0x0F;

// One row per type descriptor header; the same row drives the configuration, status and descriptor
// pages.
struct ElementType {
    uint8_t code;        // SES element type
    uint8_t count;       // elements (0: the model's slot count)
    bool versioned;      // descriptor texts carry a firmware revision
    const char* name;    // descriptor text after the revision
};

// The enclosure layout: one type descriptor header per component, in the
// order the enclosure reports them.
constexpr ElementType kLayout[] = {
    {0x17, 0, false, "Drive Bay"},
    {0x19, 1, false, "Drive Bay Connector"},
    {0x0E, 1, false, "Enclosure"},
    {0x02, 2, true, "Power Supply"},
    {0x03, 1, true, "Fan Module 1"},
    {0x03, 1, true, "Fan Module 2"},
    {0x07, 1, true, "Port A ELM"},
    {0x19, 1, false, "Port A1 Connector"},
    {0x19, 1, false, "Port A2 Connector"},
    {0x18, 1, false, "Port A Expander"},
    {0x0C, 1, true, "Port A Display"},
    {0x04, 1, false, "Port A Temperature"},
    {0x07, 1, true, "Port B ELM"},
    {0x19, 1, false, "Port B1 Connector"},
    {0x19, 1, false, "Port B2 Connector"},
    {0x18, 1, false, "Port B Expander"},
    {0x0C, 1, true, "Port B Display"},
    {0x04, 1, false, "Port B Temperature"},
    {0x80, 1, true, "Midplane Logic"},
    {0x81, 1, true, "LED Control"},
    {0x04, 1, false, "Midplane Temperature"},
    {0x82, 1, false, "Power Converter"},
};

// An expander's virtual enclosure: the expander itself.
constexpr ElementType kExpanderLayout[] = {
    {0x18, 1, false, "SAS Expander"},
};

// A view over one of the constant layout arrays; indexing is unchecked, so callers keep i below
// size.
struct Layout {
    const ElementType* types;
    size_t size;
    const ElementType& operator[](size_t i) const { return types[i]; }
};

Layout LayoutOf(Kind kind)
{
    // Expanders report only themselves; every other kind gets the full enclosure layout.
    if (kind == Kind::Expander) return {kExpanderLayout, sizeof(kExpanderLayout) / sizeof(kExpanderLayout[0])};
    return {kLayout, sizeof(kLayout) / sizeof(kLayout[0])};
}

// Writes a 4-byte page header with the length of what follows it.
void FinishPage(std::vector<uint8_t>& page, uint8_t code)
{
    // Byte 0 takes the page code and bytes 2-3 the big-endian count of bytes after the 4-byte
    // header (an 8-byte page gives 4); byte 1 is left untouched.
    page[0] = code;
    const size_t length = page.size() - 4;
    page[2] = static_cast<uint8_t>(length >> 8);
    page[3] = static_cast<uint8_t>(length);
}

void AppendBe32(std::vector<uint8_t>& page, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) page.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendText(std::vector<uint8_t>& page, const std::string& text, size_t width)
{
    // Pads with spaces or truncates, so exactly width bytes are appended.
    for (size_t i = 0; i < width; ++i) page.push_back(static_cast<uint8_t>(i < text.size() ? text[i] : ' '));
}

// A descriptor: 2 reserved bytes, the 16-bit length, the text.
void AppendDescriptor(std::vector<uint8_t>& page, const std::string& text)
{
    page.push_back(0);
    page.push_back(0);
    page.push_back(static_cast<uint8_t>(text.size() >> 8));
    page.push_back(static_cast<uint8_t>(text.size()));
    page.insert(page.end(), text.begin(), text.end());
}

} // namespace

const DeviceModel::DispatchTable& ExpanderModel::Table() const
{
    // Built once on first use. The expander answers both diagnostic commands with the enclosure
    // handlers, which treat self as a SepModel, but has no WRITE BUFFER entry of its own, so 0x3B
    // gets whatever CommonTable holds.
    static const DispatchTable table = [] {
        DispatchTable t = CommonTable();
        t[0x1C] = &SepModel::ReceiveDiagnostic;
        t[0x1D] = &SepModel::SendDiagnostic;
        return t;
    }();
    return table;
}

const DeviceModel::DispatchTable& SepModel::Table() const
{
    static const DispatchTable table = [] {
        DispatchTable t = CommonTable();
        t[0x1C] = &SepModel::ReceiveDiagnostic;
        t[0x1D] = &SepModel::SendDiagnostic;
        t[0x3B] = &SepModel::WriteBuffer;
        return t;
    }();
    return table;
}

uint8_t SepModel::ElementCount(size_t type) const
{
    const Layout layout = LayoutOf(node_.kind);
    // A layout count of 0 means the node's slot count, so the drive bays follow the described
    // enclosure.
    return layout[type].count != 0 ? layout[type].count : node_.slots;
}

std::vector<uint8_t> SepModel::SupportedPages() const
{
    // Four header bytes, then the four page codes; FinishPage sets the length to 4.
    std::vector<uint8_t> page{0, 0, 0, 0, kSupportedPages, kConfiguration, kEnclosureStatus, kElementDescriptor};
    FinishPage(page, kSupportedPages);
    return page;
}

std::vector<uint8_t> SepModel::ConfigurationPage() const
{
    const Layout layout = LayoutOf(node_.kind);
    const size_t types = layout.size;
    // Eight header bytes: page code, secondary subenclosure count 0, length, and the generation,
    // written last into bytes 4-7 since FinishPage touches only bytes 0, 2 and 3.
    std::vector<uint8_t> page(8, 0);
    // Enclosure descriptor: subenclosure 0, the count of type headers, its
    // length after byte 3, the logical identifier, vendor, product, revision.
    page.push_back(0x11); // one enclosure services process
    page.push_back(0);
    page.push_back(static_cast<uint8_t>(types));
    // 36 = 8 bytes of logical identifier + 8 vendor + 16 product + 4 revision.
    page.push_back(36);
    // The logical identifier is the described SAS address, big-endian, not the shifted one
    // CurrentAddress gives.
    for (int shift = 56; shift >= 0; shift -= 8) page.push_back(static_cast<uint8_t>(node_.sasAddress >> shift));
    AppendText(page, node_.vendor, 8);
    AppendText(page, node_.product, 16);
    AppendText(page, firmware_.Running(), 4);
    // Each type header is element type, element count, subenclosure 0 and text length; the texts
    // follow after all headers, in the same order.
    for (size_t type = 0; type < types; ++type) {
        page.push_back(layout[type].code);
        page.push_back(ElementCount(type));
        page.push_back(0);
        page.push_back(static_cast<uint8_t>(std::string(layout[type].name).size()));
    }
    for (size_t type = 0; type < types; ++type) {
        const std::string name = layout[type].name;
        page.insert(page.end(), name.begin(), name.end());
    }
    FinishPage(page, kConfiguration);
    page[4] = static_cast<uint8_t>(generation_ >> 24);
    page[5] = static_cast<uint8_t>(generation_ >> 16);
    page[6] = static_cast<uint8_t>(generation_ >> 8);
    page[7] = static_cast<uint8_t>(generation_);
    return page;
}

std::vector<uint8_t> SepModel::StatusPage() const
{
    const Layout layout = LayoutOf(node_.kind);
    const size_t types = layout.size;
    std::vector<uint8_t> page(4, 0);
    AppendBe32(page, generation_);
    for (size_t type = 0; type < types; ++type) {
        // The overall element (status unsupported), then each element OK.
        page.insert(page.end(), {0x00, 0x00, 0x00, 0x00});
        // A drive bay type with 12 slots adds 13 entries: the overall one and 12 with status code
        // 1 (OK).
        for (uint8_t element = 0; element < ElementCount(type); ++element) {
            page.insert(page.end(), {0x01, 0x00, 0x00, 0x00});
        }
    }
    FinishPage(page, kEnclosureStatus);
    return page;
}

std::vector<uint8_t> SepModel::ElementDescriptorPage() const
{
    const Layout layout = LayoutOf(node_.kind);
    const size_t types = layout.size;
    std::vector<uint8_t> page(4, 0);
    AppendBe32(page, generation_);
    // The running revision cut or space-padded to 4 characters: A1 becomes "A1  ", so a versioned
    // type reads "A1   Power Supply".
    std::string revision = firmware_.Running().substr(0, 4);
    revision.resize(4, ' ');
    for (size_t type = 0; type < types; ++type) {
        const std::string name = layout[type].name;
        // Versioned components carry the revision in the overall descriptor.
        AppendDescriptor(page, layout[type].versioned ? revision + " " + name : name);
        for (uint8_t element = 0; element < ElementCount(type); ++element) {
            // Element descriptors are numbered from 1.
            AppendDescriptor(page, std::to_string(element + 1));
        }
    }
    FinishPage(page, kElementDescriptor);
    return page;
}

void SepModel::ReceiveDiagnostic(DeviceModel& self, ScsiExchange& x)
{
    auto& sep = static_cast<SepModel&>(self);
    // Allocation length from CDB bytes 3-4; Reply sends at most this much.
    const size_t allocation = x.cdb.Be16(3);
    if ((x.cdb.U8(1) & 0x01) == 0) { // PCV: without it, the result of the last self-test
        x.Reply(nullptr, 0, allocation);
        return;
    }
    std::vector<uint8_t> page;
    // Page code from CDB byte 2; any other code is an invalid field in the CDB.
    switch (x.cdb.U8(2)) {
    case kSupportedPages: page = sep.SupportedPages(); break;
    case kConfiguration: page = sep.ConfigurationPage(); break;
    case kEnclosureStatus: page = sep.StatusPage(); break;
    case kElementDescriptor: page = sep.ElementDescriptorPage(); break;
    default:
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    x.Reply(page.data(), page.size(), allocation);
}

void SepModel::SendDiagnostic(DeviceModel& self, ScsiExchange& x)
{
    auto& sep = static_cast<SepModel&>(self);
    const size_t length = x.cdb.Be16(3);
    if (length == 0) { // a self-test: the enclosure passes it
        return;
    }
    // Requires the PF bit (byte 1, bit 4), outgoing data at least as long as declared, and at
    // least 8 bytes so the page header and generation are present.
    if ((x.cdb.U8(1) & 0x10) == 0 || x.direction != Direction::Out || x.data.size() < length || length < 8) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // The enclosure control page: accepted when it names the current
    // generation; the controls themselves change nothing here.
    if (x.data.U8(0) != kEnclosureStatus || x.data.Be32(4) != sep.generation_) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0);
        return;
    }
    // Everything declared counts as transferred.
    x.transferred = static_cast<uint32_t>(length);
}

uint64_t SepModel::CurrentAddress(uint64_t described) const
{
    // Adds the shift to the low byte only, wrapping within it: a described address ending FE with
    // shift 3 ends in 01, and the upper 56 bits stay unchanged.
    const uint64_t last = (described + static_cast<uint64_t>(static_cast<int64_t>(addressShift_.load()))) & 0xFF;
    return (described & ~uint64_t{0xFF}) | last;
}

void SepModel::Restart(uint64_t nowMs)
{
    // A restart drops a half-received download; restartingUntilMs_ marks when the enclosure is
    // back.
    firmware_.AbandonDownload();
    restartingUntilMs_ = nowMs + node_.restartMs;
    // The shift accumulates across restarts, reduced modulo 256, since CurrentAddress uses it only
    // within the low byte.
    addressShift_ = (addressShift_.load() + node_.restartAddressShift) % 256;
    ++restarts_;
}

void SepModel::WriteBuffer(DeviceModel& self, ScsiExchange& x)
{
    auto& sep = static_cast<SepModel&>(self);
    // Mode is byte 1's low five bits; offset and length are the 24-bit fields in bytes 3-5 and
    // 6-8.
    const uint8_t mode = x.cdb.U8(1) & 0x1F;
    const uint32_t offset = x.cdb.Be32(2) & 0xFFFFFF;
    const uint32_t length = x.cdb.Be32(5) & 0xFFFFFF;
    const bool known = mode == kDownloadSaveActivate || mode == kDownloadSaveDeferred || mode == kActivateDeferred;
    // Refused: an unknown mode, a mode firmware_ does not accept, or a nonzero length without
    // outgoing data covering it; a zero length needs no data.
    if (!known || !sep.firmware_.AcceptsMode(mode) ||
        (length > 0 && (x.direction != Direction::Out || x.data.size() < length))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    switch (mode) {
    case kActivateDeferred:
        // Runs the staged image, if any, and restarts either way.
        (void)sep.firmware_.ActivateStaged();
        sep.Restart(x.nowMs);
        return;
    case kDownloadSaveActivate:
        // Mode 0x07 activates at once; 0x0E leaves the image for the next restart.
        sep.DownloadSegment(x, offset, length, Activation::Immediate);
        return;
    default:
        sep.DownloadSegment(x, offset, length, Activation::Reboot);
        return;
    }
}

void SepModel::DownloadSegment(ScsiExchange& x, uint32_t offset, uint32_t length, Activation when)
{
    // The segment goes to firmware_ with the CRC of its data, and firmware_ may refuse it.
    if (!firmware_.AddSegment(offset, x.data.data(), length, x.DataCrcOf(length))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0); // out of order
        return;
    }
    x.transferred = length;
    const std::vector<uint8_t>& download = firmware_.KeptBytes();
    ImageInfo info;
    // S-record text is detected over all bytes kept so far. A partial text waits for more
    // segments, while a whole or broken one ends the download, the broken one with a default
    // ImageInfo.
    if (LooksLikeSRecords(download.data(), download.size())) {
        const SRecordImage text = ReadSRecords(download);
        if (text.state == SRecordState::Partial) return;
        firmware_.AbandonDownload();
        info = text.state == SRecordState::Whole ? firmware_.Accept(text.bytes.data(), text.bytes.size(), when)
                                                 : ImageInfo{};
    } else {
        // A binary image is judged only once firmware_ reports it complete; earlier segments
        // return with just their transfer counted.
        if (!firmware_.DownloadComplete()) return;
        info = firmware_.FinishDownload(when);
    }
    // RefuseImage reports the check on the exchange first; only an Ok image sent with mode 0x07
    // then restarts the enclosure.
    RefuseImage(x, info);
    if (info.check == ImageCheck::Ok && when == Activation::Immediate) {
        Restart(x.nowMs);
    }
}

} // namespace sim::storage
