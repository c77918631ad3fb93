// Every standard reply of every kind of device on the built-in machine and on
// each example machine, fetched through the layer and decoded by tools
// nobody here wrote (sg3-utils, sdparm, hdparm): a decoder's complaint, or a
// decoded field that differs from the machine description, fails the test.
// The verdicts are printed as a table of device kind by reply.
#include "sim/catalog/catalog.h"
#include "tests/sim/standardReplies.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace simtest;
using sim::storage::Kind;
using sim::storage::NodeDescription;

// Formats value as lower-case hexadecimal padded with zeros to width digits; for example, Hex(7,
// 2) gives "07". Larger values are not cut to the width.
std::string Hex(uint64_t value, int width)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", width, static_cast<unsigned long long>(value));
    return text;
}

// Strips the trailing spaces and NULs that pad fixed-width fields, so that decoded text and
// described text compare equal.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// Phrases by which the decoders say that something in what they read is
// wrong, and the exit status they end with.
const std::regex& Complaint()
{
    // Matched case-insensitively anywhere in a line. The exit-status alternative catches a nonzero
    // status echoed by DecodeHex and DecodeIdentify, so a decoder that fails silently still counts
    // as a complaint.
    static const std::regex pattern(
        "(warning|error|bad |invalid|unexpected|truncat|too short|too long|too small|malformed|mismatch|"
        "not enough|exceeds|unable|couldn't|problem|expected|incorrect|strange|unknown|exit status [1-9])",
        std::regex::icase);
    return pattern;
}

// Lines that carry those words as decoded content: the sense data's own
// text, SES status fields, a field hdparm names "unknown" because the drive
// leaves it zero, and the vendor log pages (30h-3Eh) no generic decoder
// reads.
const std::regex& Content()
{
    // A line that matches this pattern is never taken as a complaint, even when it also matches
    // Complaint.
    static const std::regex pattern("^\\s*(Additional sense:|Descriptor type:)|indication=|requested=|warning=|"
                                    "cache/buffer size += unknown|Unable to decode page=0x3[0-9a-e]\\b");
    return pattern;
}

// The first line of the decoder's output that complains; empty when none.
std::string ComplaintIn(const std::string& output)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Only the first complaining line is returned, trimmed, so a verdict stays one short
        // phrase.
        if (std::regex_search(line, Complaint()) && !std::regex_search(line, Content())) return Trimmed(line);
    }
    return {};
}

// The length a reply's own header gives it (the whole reply when it has none).
std::vector<uint8_t> OwnLength(std::vector<uint8_t> data, size_t header, size_t lengthAt, size_t lengthWidth)
{
    // Data too short to hold the length field is returned unchanged.
    if (data.size() < lengthAt + lengthWidth) return data;
    // header is the number of bytes the length field does not count. For example, INQUIRY uses
    // header 5 with a one-byte length at byte 4, so an additional length of 91 gives 96 bytes.
    const size_t length = header + GetBe(data.data() + lengthAt, lengthWidth);
    // It only ever shortens: a length that claims more than was received leaves the data whole,
    // and the decoder sees the short reply.
    if (length < data.size()) data.resize(length);
    return data;
}

// The verdicts gathered over every machine: device kind, reply, verdict.
struct Table {
    // Keyed by kind, then by reply. A set keeps each distinct verdict once, so a kind met on
    // several machines or models can show more than one.
    std::map<std::string, std::map<std::string, std::set<std::string>>> cells;
    // Replies are kept in the order first added, so rows print in the order the checks run rather
    // than alphabetically.
    std::vector<std::string> replies;

    void Add(const std::string& kind, const std::string& reply, const std::string& verdict)
    {
        if (std::find(replies.begin(), replies.end(), reply) == replies.end()) replies.push_back(reply);
        cells[kind][reply].insert(verdict);
    }
    void Print(std::ostream& out) const
    {
        // Kinds print in the map's alphabetical order, and a reply that a kind never produced is
        // skipped.
        for (const auto& [kind, row] : cells) {
            for (const std::string& reply : replies) {
                const auto found = row.find(reply);
                if (found == row.end()) continue;
                std::string verdicts;
                for (const std::string& v : found->second) verdicts += (verdicts.empty() ? "" : " | ") + v;
                out << kind << " x " << reply << " -> " << verdicts << "\n";
            }
        }
    }
};

// One device under check: it fetches each reply, has it decoded, and records
// the verdict (and a test failure for anything but "ok").
class Check {
public:
    // node and route are held by reference, so both must outlive the Check; the caller runs a
    // temporary straight after building it.
    Check(const std::string& machine, const NodeDescription& node, const Route& route, Table& table)
        : machine_(machine), node_(node), route_(route), table_(table),
          kind_(sim::catalog::KindName(node.kind))
    {
    }

    // The order matters. Inquiry sets type_, which the capacity and enclosure checks select on and
    // the VPD check compares against. SenseData comes after the other SCSI checks because it
    // decodes the sense gathered by their Send calls.
    void Run()
    {
        Inquiry();
        VitalProductData();
        Capacity();
        EnclosureServices();
        ModePages();
        LogPages();
        ReportLuns();
        SenseData();
        Identify();
    }

private:
    void Verdict(const std::string& reply, const std::string& verdict)
    {
        table_.Add(kind_, reply, verdict);
        // Any verdict other than "ok" fails the test, naming the machine, device id, kind and
        // reply.
        EXPECT_EQ(verdict, "ok") << machine_ << " " << node_.id << " (" << kind_ << ") " << reply;
    }
    // "ok", the decoder's complaint, or the first field that differs.
    void Decoded(const std::string& reply, const std::string& output,
                 const std::vector<std::pair<std::string, std::string>>& fields = {})
    {
        std::string complaint = ComplaintIn(output);
        // Fields are tried only while there is no complaint, so the verdict is the decoder's
        // complaint or else the first expected text missing from the output.
        for (const auto& [what, expected] : fields) {
            if (!complaint.empty()) break;
            if (output.find(expected) == std::string::npos) complaint = what + " is not \"" + expected + "\"";
        }
        // The whole decoder output goes with the failure, so the mismatch can be read in context.
        if (!complaint.empty()) ADD_FAILURE() << output;
        Verdict(reply, complaint.empty() ? "ok" : complaint);
    }
    ScsiReply Send(const std::vector<uint8_t>& cdb, size_t length)
    {
        ScsiReply reply = route_.Scsi(cdb, length);
        // Sense from every CHECK CONDITION reply (status 02h) is kept for SenseData to decode
        // later.
        if (reply.status == 0x02) senses_.push_back(reply.sense);
        return reply;
    }
    // Whether the reply carries data; otherwise its verdict is recorded. A
    // command the device does not implement (INVALID COMMAND OPERATION CODE)
    // is no fault where the standard leaves it optional.
    bool Good(const std::string& name, const ScsiReply& reply, bool optional = false)
    {
        if (reply.sent && reply.status == 0 && !reply.data.empty()) return true;
        const std::vector<uint8_t>& s = reply.sense;
        // Response codes 72h and 73h mean descriptor format, where the key and ASC sit at bytes 1
        // and 2; in fixed format they are at bytes 2 and 12.
        const bool descriptor = !s.empty() && (s[0] & 0x7E) == 0x72;
        // Sense shorter than 14 bytes gives a key and ASC of 0, so such a reply never counts as
        // "not implemented".
        const uint8_t key = s.size() < 14 ? 0 : descriptor ? (s[1] & 0x0F) : (s[2] & 0x0F);
        const uint8_t asc = s.size() < 14 ? 0 : descriptor ? s[2] : s[12];
        // Only ILLEGAL REQUEST (key 05h) with ASC 20h, invalid command operation code, on an
        // optional command is recorded without a test failure.
        if (optional && reply.sent && reply.status == 0x02 && key == 0x05 && asc == 0x20) {
            table_.Add(kind_, name, "not implemented");
            return false;
        }
        // Any other case is a fault: the command was not carried, the status was nonzero, or
        // success came with no bytes.
        Verdict(name, !reply.sent ? "not carried" : reply.status != 0 ? "refused" : "no data");
        return false;
    }

    void Inquiry()
    {
        const ScsiReply reply = Send({0x12, 0, 0, 0, 0xFF, 0}, 255);
        if (!Good("INQUIRY", reply)) return;
        // The peripheral device type is the low five bits of byte 0.
        type_ = reply.data[0] & 0x1F;
        // For a SATA drive the vendor expected is "ATA", whatever the description gives.
        const std::string vendor = node_.kind == Kind::SataDrive ? "ATA" : Trimmed(node_.vendor);
        Decoded("INQUIRY", DecodeHex("sg_inq --inhex=", OwnLength(reply.data, 5, 4, 1)),
                {{"vendor", "Vendor identification: " + vendor},
                 {"product", "Product identification: " + Trimmed(node_.product.substr(0, 16))},
                 {"revision", "Product revision level: " + Trimmed(Running().substr(0, 4))}});
    }

    std::string Running() const
    {
        // Looked up by id in the current machine's storage state; the dereference assumes the node
        // is there.
        return sim::Machine::Current().Storage().Find(node_.id)->FirmwareState().running;
    }

    void VitalProductData()
    {
        const ScsiReply supported = Send({0x12, 0x01, 0x00, 0, 0xFF, 0}, 255);
        if (!Good("VPD 00h", supported)) return;
        // The supported page codes start at byte 4, after a 4-byte header whose 2-byte length sits
        // at byte 2.
        const std::vector<uint8_t> list = OwnLength(supported.data, 4, 2, 2);
        // The list is exactly the pages the device answers.
        std::string unlisted;
        // Each of the 256 page codes not in the list is probed through route_ directly rather than
        // Send, so the refusals expected here are not added to senses_.
        for (int page = 0; page < 256; ++page) {
            if (std::find(list.begin() + 4, list.end(), page) != list.end()) continue;
            const ScsiReply reply = route_.Scsi({0x12, 0x01, static_cast<uint8_t>(page), 0, 0xFF, 0}, 255);
            if (reply.sent && reply.status == 0) unlisted += (unlisted.empty() ? "" : " ") + Hex(page, 2) + "h";
        }
        // This verdict is recorded only when unlisted pages answer; the listed pages are still
        // decoded below.
        if (!unlisted.empty()) Verdict("VPD 00h", "answers unlisted pages " + unlisted);
        for (size_t i = 4; i < list.size(); ++i) {
            const uint8_t page = list[i];
            char name[16];
            std::snprintf(name, sizeof name, "VPD %02Xh", page);
            // The allocation length 0200h in bytes 3-4 is 512, matching the read length.
            const ScsiReply reply = Send({0x12, 0x01, page, 0x02, 0x00, 0}, 512);
            if (!Good(name, reply)) continue;
            const std::vector<uint8_t> bytes = OwnLength(reply.data, 4, 2, 2);
            // Byte 0 of each VPD page repeats the peripheral type, which must equal what INQUIRY
            // gave.
            if (bytes[0] != type_) {
                Verdict(name, "peripheral type " + Hex(bytes[0], 2) + "h, INQUIRY says " + Hex(type_, 2) + "h");
                continue;
            }
            std::vector<std::pair<std::string, std::string>> fields;
            if (page == 0x80) fields.push_back({"serial", "Unit serial number: " + Trimmed(node_.serial)});
            if (page == 0x83) {
                fields.push_back({"world-wide name", "0x" + Hex(node_.wwn, 16)});
                if (HasTargetPort()) {
                    fields.push_back({"target port SAS address", "0x" + Hex(node_.sasAddress, 16)});
                    fields.push_back({"relative target port", "Relative target port: 0x1"});
                }
            }
            char option[16];
            std::snprintf(option, sizeof option, "0x%02x", page);
            Decoded(name, DecodeHex(std::string("sg_vpd --page=") + option + " --inhex=", bytes), fields);
        }
    }

    // Devices that sit on a SAS port of their own.
    bool HasTargetPort() const
    {
        // Other kinds, such as adapters, logical drives and NVMe drives, get no SAS address or
        // relative-port check in page 83h.
        return node_.kind == Kind::SasDrive || node_.kind == Kind::SataDrive || node_.kind == Kind::Sep ||
               node_.kind == Kind::Expander || node_.kind == Kind::TapeDrive;
    }

    void Capacity()
    {
        // Only direct-access devices (type 00h) are asked for capacity; a type_ still at FFh skips
        // this check.
        if (type_ != 0x00) return;
        const ScsiReply ten = Send({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
        if (Good("READ CAPACITY(10)", ten) && ten.data.size() >= 8) {
            const uint64_t last = GetBe(ten.data.data(), 4);
            // The 10-byte form caps the last LBA at FFFFFFFFh. For example, 2^33 blocks must
            // answer FFFFFFFFh, not 2^33-1.
            const uint64_t expected = std::min<uint64_t>(node_.blocks - 1, 0xFFFFFFFFull);
            Verdict("READ CAPACITY(10)",
                    last != expected ? "last block " + std::to_string(last) + ", described " + std::to_string(expected)
                    : GetBe(ten.data.data() + 4, 4) != node_.blockSize ? "block size differs"
                                                                        : "ok");
        }
        // SERVICE ACTION IN(16) with service action 10h and an allocation length of 32 in byte 13.
        const ScsiReply sixteen = Send({0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, 32);
        // The reply needs at least 12 bytes: an 8-byte last LBA followed by a 4-byte block size.
        if (Good("READ CAPACITY(16)", sixteen) && sixteen.data.size() >= 12) {
            const uint64_t last = GetBe(sixteen.data.data(), 8);
            Verdict("READ CAPACITY(16)",
                    last != node_.blocks - 1 ? "last block " + std::to_string(last) + ", described " +
                                                   std::to_string(node_.blocks - 1)
                    : GetBe(sixteen.data.data() + 8, 4) != node_.blockSize ? "block size differs"
                                                                            : "ok");
        }
    }

    ScsiReply Diagnostic(uint8_t page)
    {
        // RECEIVE DIAGNOSTIC RESULTS with the page-code-valid bit set and an allocation length of
        // 1000h, which is 4096, in bytes 3-4.
        return Send({0x1C, 0x01, page, 0x10, 0x00, 0}, 4096);
    }

    void EnclosureServices()
    {
        if (type_ != 0x0D) return;
        std::vector<uint8_t> configuration;
        for (const uint8_t page : {0x00, 0x01, 0x02, 0x07}) {
            const std::string name = "SES " + Hex(page, 2) + "h";
            const ScsiReply reply = Diagnostic(page);
            if (!Good(name, reply)) continue;
            const std::vector<uint8_t> bytes = OwnLength(reply.data, 4, 2, 2);
            std::vector<std::pair<std::string, std::string>> fields;
            if (page == 0x01) {
                fields = {{"logical identifier", "enclosure logical identifier (hex): " + Hex(node_.sasAddress, 16)},
                          {"vendor", "enclosure vendor: " + Trimmed(node_.vendor)},
                          {"product", "product: " + Trimmed(node_.product.substr(0, 16))},
                          {"revision", "rev: " + Trimmed(Running().substr(0, 4))}};
                if (node_.kind == Kind::Sep) {
                    fields.push_back({"slots", "Element type: Array device slot, subenclosure id: 0\n      number of "
                                               "possible elements: " + std::to_string(node_.slots) + "\n"});
                }
            }
            if (page == 0x07 && node_.kind == Kind::Sep) {
                // The versioned components give the running version first in
                // their overall descriptors (type descriptor headers 3-6, 10,
                // 12, 16, 18, 19).
                for (const int header : {3, 4, 5, 6, 10, 12, 16, 18, 19}) {
                    fields.push_back({"version of type " + std::to_string(header),
                                      "[ti=" + std::to_string(header) + "]\n      Overall descriptor: " +
                                          Running().substr(0, 4) + " "});
                }
            }
            // The status and descriptor pages are read with the
            // configuration page before them.
            std::vector<uint8_t> input = page == 0x02 || page == 0x07 ? configuration : std::vector<uint8_t>();
            input.insert(input.end(), bytes.begin(), bytes.end());
            // The loop reads page 01h before 02h and 07h, so configuration already holds it when
            // they are decoded; if 01h failed, they are decoded with nothing in front.
            if (page == 0x01) configuration = bytes;
            char option[16];
            std::snprintf(option, sizeof option, "0x%02x", page);
            Decoded(name, DecodeHex(std::string("sg_ses --status --page=") + option + " --inhex=", input), fields);
        }
    }

    void ModePages()
    {
        // Both CDB sizes are tried with each page control value from 0 to 3, always for page code
        // 3Fh, all pages.
        for (const bool ten : {false, true}) {
            for (uint8_t control = 0; control < 4; ++control) {
                const std::string name =
                    std::string(ten ? "MODE SENSE(10)" : "MODE SENSE(6)") + " pc " + std::to_string(control);
                // Page control goes in the top two bits; for example, control 2 gives BFh.
                const uint8_t page = static_cast<uint8_t>(control << 6 | 0x3F);
                const ScsiReply reply = ten ? Send({0x5A, 0, page, 0, 0, 0, 0, 0x10, 0, 0}, 4096)
                                            : Send({0x1A, 0, page, 0, 0xFF, 0}, 255);
                // MODE SENSE is optional here, so an invalid-opcode refusal is recorded without a
                // failure.
                if (!Good(name, reply, true)) continue;
                // The mode data length excludes its own field: 2 bytes in the 10-byte form, 1 byte
                // in the 6-byte form.
                const std::vector<uint8_t> bytes = ten ? OwnLength(reply.data, 2, 0, 2) : OwnLength(reply.data, 1, 0, 1);
                Decoded(name, DecodeHex(std::string("sdparm --all ") + (ten ? "" : "--six ") + "--inhex=", bytes));
            }
        }
    }

    void LogPages()
    {
        const ScsiReply supported = Send({0x4D, 0, 0x00, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
        // A device without LOG SENSE skips all the log checks, including the subpage list.
        if (!Good("LOG SENSE 00h", supported, true)) return;
        const std::vector<uint8_t> list = OwnLength(supported.data, 4, 2, 2);
        Decoded("LOG SENSE 00h", DecodeHex("sg_logs --in=", list));
        for (size_t i = 4; i < list.size(); ++i) {
            // The low six bits hold the page code; page 00h was already decoded above.
            const uint8_t page = list[i] & 0x3F;
            if (page == 0x00) continue;
            const std::string name = "LOG SENSE " + Hex(page, 2) + "h";
            // Setting 40h puts 01b in the PC bits, which asks for current cumulative values.
            const ScsiReply reply = Send({0x4D, 0, static_cast<uint8_t>(0x40 | page), 0, 0, 0, 0, 0x10, 0, 0}, 4096);
            if (!Good(name, reply)) continue;
            Decoded(name, DecodeHex("sg_logs --in=", OwnLength(reply.data, 4, 2, 2)));
        }
        // The supported pages and subpages.
        const ScsiReply subpages = Send({0x4D, 0, 0x40, 0xFF, 0, 0, 0, 0x10, 0, 0}, 4096);
        if (!Good("LOG SENSE 00h/FFh", subpages)) return;
        const std::vector<uint8_t> pairs = OwnLength(subpages.data, 4, 2, 2);
        // Bit 6 of byte 0 is SPF, which must be set in a subpage listing. After the 4-byte header,
        // entries come as page/subpage pairs, so an odd count is malformed.
        std::string verdict = (pairs[0] & 0x40) == 0 ? "SPF clear" : (pairs.size() - 4) % 2 != 0 ? "odd length" : "";
        if (!verdict.empty()) {
            Verdict("LOG SENSE 00h/FFh", verdict);
            return;
        }
        Decoded("LOG SENSE 00h/FFh", DecodeHex("sg_logs --in=", pairs));
    }

    void ReportLuns()
    {
        // Allocation length 1000h (4096) sits in bytes 6-9 of the 12-byte CDB.
        const ScsiReply reply = Send({0xA0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}, 4096);
        if (!Good("REPORT LUNS", reply)) return;
        // Literal offsets: the list's length, then 8-byte LUNs.
        const std::vector<uint8_t> bytes = OwnLength(reply.data, 8, 0, 4);
        // Exactly one LUN is expected: a list length of 8, then a single all-zero 8-byte entry, 16
        // bytes in all.
        Verdict("REPORT LUNS", bytes.size() == 16 && GetBe(bytes.data(), 4) == 8 && GetBe(bytes.data() + 8, 8) == 0
                                   ? "ok"
                                   : "not one LUN 0");
    }

    void SenseData()
    {
        // A page nobody keeps, refused with the sense of an invalid field.
        Send({0x12, 0x01, 0xFE, 0, 0xFF, 0}, 255);
        if (node_.kind == Kind::SataDrive) {
            // ATA Status Return: the registers of a command with CK_COND set,
            // in 28-bit and in 48-bit form.
            for (const uint8_t extend : {0, 1}) {
                // ATA PASS-THROUGH(16) with CK_COND set in byte 2. Even a successful command then
                // returns CHECK CONDITION carrying the register descriptor, and the extend bit
                // picks the 28-bit or 48-bit form.
                ScsiReply reply = Send({0x85, static_cast<uint8_t>(0x06 | extend), 0x20, 0, 0, 0, 0, 0, 0, 0, 0x4F,
                                        0, 0xC2, 0, 0xB0, 0},
                                       0);
                // At least 22 bytes are needed: the 8-byte sense header plus a 14-byte ATA Status
                // Return descriptor.
                if (reply.status != 0x02 || reply.sense.size() < 22) {
                    Verdict("ATA Status Return", "no sense");
                    continue;
                }
                const std::string output = DecodeHex("sg_decode_sense --file=", reply.sense);
                Decoded("ATA Status Return", output, {{"extend", "extend=" + std::to_string(extend)}});
            }
        }
        // Every sense gathered by Send is decoded here, including the sense from this method's own
        // commands above.
        for (const std::vector<uint8_t>& sense : senses_) {
            Decoded("sense data", DecodeHex("sg_decode_sense --file=", sense));
        }
    }

    void Identify()
    {
        if (node_.kind != Kind::SataDrive) return;
        const std::vector<uint8_t> identify = route_.Identify();
        // IDENTIFY data is one 512-byte sector, and Route::Identify returns nothing when the
        // command fails or is refused.
        if (identify.size() != 512) {
            Verdict("IDENTIFY DEVICE", "no data");
            return;
        }
        Decoded("IDENTIFY DEVICE", DecodeIdentify(identify),
                {{"model", "Model Number:       " + Trimmed(node_.product)},
                 {"serial", "Serial Number:      " + Trimmed(node_.serial)},
                 {"firmware", "Firmware Revision:  " + Trimmed(Running())},
                 {"capacity", "LBA48  user addressable sectors:" + std::string(3, ' ') + std::to_string(node_.blocks)},
                 {"SMART", "SMART feature set"},
                 {"general purpose logging", "General Purpose Logging feature set"},
                 {"download microcode", "DOWNLOAD_MICROCODE"},
                 {"checksum", "Checksum: correct"}});
    }

    std::string machine_;
    const NodeDescription& node_;
    const Route& route_;
    Table& table_;
    std::string kind_;
    // FFh until INQUIRY succeeds. It matches neither 00h nor 0Dh, so the capacity and enclosure
    // checks are skipped when INQUIRY fails.
    uint8_t type_ = 0xFF;
    std::vector<std::vector<uint8_t>> senses_;
};

// The machines: the built-in one and each example description.
std::vector<std::string> Machines()
{
    // An empty name stands for the built-in machine and stays first; only the example files after
    // it are sorted, giving a fixed order.
    std::vector<std::string> files = {""};
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VELA_SOURCE_DIR) + "/examples/machines")) {
        if (entry.path().extension() == ".json") files.push_back(entry.path().string());
    }
    std::sort(files.begin() + 1, files.end());
    return files;
}

class StandardReplies : public MachineTest {};

TEST_F(StandardReplies, OutsideDecodersFindNothingAndReadWhatTheMachineDescribes)
{
    // Every decoder must be installed before any machine is checked; otherwise the test stops
    // here.
    for (const char* tool : {"sg_inq", "sg_vpd", "sg_ses", "sg_logs", "sg_decode_sense", "sdparm", "hdparm"}) {
        ASSERT_TRUE(sgtools::ToolPresent(tool)) << tool << " is not installed (scripts/install-deps.sh)";
    }
    Table table;
    std::set<std::string> reached;
    for (const std::string& file : Machines()) {
        if (file.empty()) {
            sim::Machine::UseDefault();
        } else {
            // The devices as they answer: a machine's injected faults (a
            // request slower than its time-out, a vanished drive) are not
            // their standard replies.
            std::ifstream in(file);
            nlohmann::json description = nlohmann::json::parse(in);
            description.erase("faults");
            sim::Machine::Use(std::move(description), std::filesystem::path(file).parent_path().string());
        }
        const std::string machine = file.empty() ? "built-in" : std::filesystem::path(file).filename().string();
        SCOPED_TRACE(machine);
        // One device of each kind and model per machine.
        std::set<std::pair<Kind, std::string>> seen;
        for (const NodeDescription* node : sim::Machine::Current().Storage().Description().All()) {
            // Keyed by kind and model name, so later devices of the same kind and model on this
            // machine are skipped.
            if (!seen.insert({node->kind, node->model->name}).second) continue;
            const std::optional<Route> route = Route::To(*node);
            // Devices with no route are skipped and do not count as reached; an example is a
            // device whose array controller does not list its SAS address.
            if (!route) continue;
            reached.insert(sim::catalog::KindName(node->kind));
            // A temporary Check per device, so its references to node and route only have to live
            // through Run.
            Check(machine, *node, *route, table).Run();
        }
    }
    // Printed once, after every machine, so all verdicts share one table.
    table.Print(std::cout);
    for (const char* kind : {"array_controller", "sas_drive", "sata_drive", "tape_drive", "sep", "expander",
                             "logical_drive", "nvme_drive"}) {
        // Each kind must be reached on at least one machine; reached is a set, so the count can
        // only be 0 or 1.
        EXPECT_EQ(reached.count(kind), 1u) << kind << " was not reached";
    }
}

} // namespace
