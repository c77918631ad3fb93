// The route matrix against the simulated machine: each command kind over the
// protocols that carry it to a simulated device, with the fault kinds of the
// machine injected; each row asserts the command the device recorded and the
// status the route reports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/storage/device_model.h"
#include "sim/storage/storage_machine.h"
#include "sim/storageRequests.h"
#include "routeRequests.h"
#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/transportAddress.h"

using namespace Interface::SysMod::Command;

namespace {

using transport_test::Kind;
using transport_test::RouteOutcome;

// What one route reports, reduced to the three values each row compares. ok and lowLevel are
// copied from the RouteOutcome, and send chooses status by the command kind.
struct Outcome {
    bool ok = false;
    uint32_t lowLevel = 0;
    uint16_t status = 0; // SCSI status, or the NVMe completion status
};

// One case of the matrix. ownId is a function, not a string, because some ids embed a SAS address
// read from the machine description, and that description is only this row's machine after the
// loop has selected it. device names both the node whose SAS address send passes to the route and
// the node whose command log the loop checks.
struct Row {
    const char* name;
    Kind kind;
    const char* path;
    const char* protocol;
    std::function<std::string()> ownId;
    const char* parentId;
    const char* deviceType;
    nlohmann::json fault;  // null: none
    const char* device;    // the simulated device that records the command
    std::vector<uint8_t> recorded; // leading bytes of its last command; empty: none reaches it
    Outcome expected;
};

// Looks up the current machine on each call, so after the loop switches machines every helper sees
// the new one.
sim::storage::StorageMachine& storage()
{
    return sim::Machine::Current().Storage();
}

// Builds a CSMI own id from the named node's SAS address: "CSMI:0:" and 16 zero-padded upper-case
// hex digits, so 0x5000C50000000001 gives CSMI:0:5000C50000000001. The 23 characters and the
// terminator fit the 40-byte buffer.
std::string csmiId(const char* id)
{
    char text[40];
    std::snprintf(text, sizeof(text), "CSMI:0:%016llX",
                  static_cast<unsigned long long>(storage().Description().Find(id)->sasAddress));
    return text;
}

// Gives a constant id the same callable form as the csmiId-based ids. Only the pointer is
// captured, so it must outlive the row, which string literals do.
std::function<std::string()> fixed(const char* id)
{
    return [id] { return std::string(id); };
}

// INQUIRY with an allocation length of 36: the leading bytes a SCSI row expects at its device.
const std::vector<uint8_t> kInquiry{0x12, 0, 0, 0, 36, 0};

// Builds the transport address from the row's fields, sends the row's kind through it and maps the
// route's result to an Outcome.
Outcome send(const Row& row)
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = row.path;
    fields[Core::SysMod::TA_PROTOCOL] = row.protocol;
    fields[Core::SysMod::TA_OWN_ID] = row.ownId();
    fields[Core::SysMod::TA_PARENT_ID] = row.parentId;
    fields[Core::SysMod::TA_DEVICE_TYPE] = row.deviceType;
    // The SAS address is passed most significant byte first. i = 0 takes bits 63..56 and i = 7
    // takes bits 7..0, so 0x5000C50000000001 becomes 50 00 C5 00 00 00 00 01. The row's device
    // must exist in the description, because the result of Find is dereferenced.
    unsigned char sas[8] = {};
    const uint64_t value = storage().Description().Find(row.device)->sasAddress;
    for (int i = 0; i < 8; ++i)
        sas[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    const RouteOutcome outcome = transport_test::sendKind(row.kind, Core::SysMod::FormatTransportAddress(fields), sas);
    // NVMe rows compare the completion status; every other kind compares the SCSI status widened
    // to 16 bits.
    return {outcome.ok, outcome.lowLevel,
            row.kind == Kind::Nvme ? outcome.completionStatus : static_cast<uint16_t>(outcome.scsiStatus)};
}

// Adds a scoped virtual clock to the machine fixture; the loop clears the clock's recorded sleeps
// before each row.
class SimulatedRouteMatrix : public simtest::MachineTest {
protected:
    platform::ScopedVirtualClock clock_;
};

TEST_F(SimulatedRouteMatrix, EachKindOverEachRouteWithEachFault)
{
    using nlohmann::json;
    // The storage-port paths of the array controller, the host bus adapter and the NVMe device.
    // The direct rows use physical-drive paths instead.
    const char* ctrl = "\\\\.\\Scsi0:";
    const char* hba = "\\\\.\\Scsi1:";
    const char* nvme = "\\\\.\\Scsi2:";
    // Leading bytes each kind must leave at its device. ataIdentify starts with the ATA
    // PASS-THROUGH(16) opcode, and read16 is READ(16) with a transfer length of one block.
    const std::vector<uint8_t> bmicIdentify{0x26, 0, 0, 0, 0, 0, 0x11, 0, 64};
    const std::vector<uint8_t> ataIdentify{0x85, 0x09, 0x2E};
    const std::vector<uint8_t> read16{0x88, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 1};
    const std::vector<uint8_t> reportGeneral{0x17, 0x40, 0x00};
    // Sense data for the check_condition faults. Most routes then report ok with status 2, the
    // SCSI CHECK CONDITION status. The direct route reports not ok with status 2, and the logical
    // read reports neither success nor a status.
    const json cc = {{"key", 5}, {"asc", 0x24}, {"ascq", 0}};
    // The busy rows differ only in the fault's count. With 3 the command still reaches ctrl0 and
    // succeeds; with 0 the route fails with the injected error and ctrl0 records nothing.
    const Row rows[] = {
        {"bmic ciss", Kind::Bmic, ctrl, "0", fixed("CISS:0000000000000000"), "", "", nullptr, "ctrl0", bmicIdentify, {true, 0, 0}},
        {"bmic ciss busy three times", Kind::Bmic, ctrl, "0", fixed("CISS:0000000000000000"), "", "",
         {{"device", "ctrl0"}, {"ioctl", 0x4D008}, {"error", 170}, {"count", 3}}, "ctrl0", bmicIdentify, {true, 0, 0}},
        {"bmic ciss always busy", Kind::Bmic, ctrl, "0", fixed("CISS:0000000000000000"), "", "",
         {{"device", "ctrl0"}, {"ioctl", 0x4D008}, {"error", 170}, {"count", 0}}, "ctrl0", {}, {false, 170, 0}},
        {"bmic ciss check condition", Kind::Bmic, ctrl, "0", fixed("CISS:0000000000000000"), "", "",
         {{"device", "ctrl0"}, {"bmic", 0x11}, {"check_condition", cc}}, "ctrl0", bmicIdentify, {true, 0, 2}},
        {"bmic sis", Kind::Bmic, ctrl, "2", fixed("SCSI:0:0:0"), "", "", nullptr, "ctrl0", bmicIdentify, {true, 0, 0}},
        {"scsi ciss drive", Kind::Scsi, ctrl, "0", fixed("CISS:0000000000000041"), "", "", nullptr, "ctrl0.d0", kInquiry, {true, 0, 0}},
        {"scsi ciss task set full", Kind::Scsi, ctrl, "0", fixed("CISS:0000000000000041"), "", "",
         {{"device", "ctrl0.d0"}, {"scsi", 0x12}, {"task_set_full", true}}, "ctrl0.d0", kInquiry, {true, 0, 0x28}},
        {"scsi ciss refused", Kind::Scsi, ctrl, "0", fixed("CISS:0000000000000041"), "", "",
         {{"device", "ctrl0"}, {"signature", "MVKCISS"}, {"miniport_return", 1}}, "ctrl0.d0", {}, {false, 0, 0}},
        {"scsi sis wrapped", Kind::Scsi, ctrl, "2", fixed("CISS:0000000000000041"), "SCSI:0:0:0", "", nullptr, "ctrl0.d0", kInquiry, {true, 0, 0}},
        {"scsi sis wrapped check condition", Kind::Scsi, ctrl, "2", fixed("CISS:0000000000000041"), "SCSI:0:0:0", "",
         {{"device", "ctrl0.d0"}, {"scsi", 0x12}, {"check_condition", cc}}, "ctrl0.d0", kInquiry, {true, 0, 2}},
        {"scsi sis srb error", Kind::Scsi, ctrl, "2", fixed("SCSI:0:0:0"), "", "",
         {{"device", "ctrl0"}, {"scsi", 0x12}, {"srb_status", 4}}, "ctrl0", kInquiry, {false, 0, 0}},
        {"scsi csmi", Kind::Scsi, hba, "3", [] { return csmiId("hba0.d0"); }, "", "", nullptr, "hba0.d0", kInquiry, {true, 0, 0}},
        {"scsi csmi i/o error", Kind::Scsi, hba, "3", [] { return csmiId("hba0.d0"); }, "", "",
         {{"device", "hba0"}, {"ioctl", 0x4D008}, {"error", 1117}}, "hba0.d0", {}, {false, 1117, 0}},
        {"scsi csmi check condition", Kind::Scsi, hba, "3", [] { return csmiId("hba0.d0"); }, "", "",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"check_condition", cc}}, "hba0.d0", kInquiry, {true, 0, 2}},
        {"scsi direct", Kind::Scsi, "\\\\.\\PhysicalDrive2", "5", fixed(""), "", "", nullptr, "hba0.d0", kInquiry, {true, 0, 0}},
        {"scsi direct check condition", Kind::Scsi, "\\\\.\\PhysicalDrive2", "5", fixed(""), "", "",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"check_condition", cc}}, "hba0.d0", kInquiry, {false, 0, 2}},
        {"scsi open refused", Kind::Scsi, "\\\\.\\PhysicalDrive2", "5", fixed(""), "", "",
         {{"device", "hba0.d0"}, {"open", true}, {"open_error", 5}}, "hba0.d0", {}, {false, 5, 0}},
        {"scsi vanished device", Kind::Scsi, hba, "3", [] { return csmiId("hba0.d0"); }, "", "",
         {{"device", "hba0"}, {"vanish_ms", 30000}}, "hba0.d0", {}, {false, 1167, 0}},
        {"ata behind csmi", Kind::Ata, hba, "3", [] { return csmiId("hba0.d1"); }, "", "", nullptr, "hba0.d1", ataIdentify, {true, 0, 2}},
        {"ata behind ciss", Kind::Ata, ctrl, "0", fixed("CISS:0000000000000241"), "", "", nullptr, "ctrl0.d2", ataIdentify, {true, 0, 2}},
        {"ata to the disk", Kind::Ata, "\\\\.\\PhysicalDrive3", "5", fixed(""), "", "", nullptr, "hba0.d1", {0, 0, 0, 0, 0, 0, 0xEC}, {true, 0, 0}},
        {"smp csmi", Kind::Smp, hba, "4", fixed(""), "", "EXPANDER", nullptr, "hba0.exp0", reportGeneral, {true, 0, 0}},
        {"smp csmi refused", Kind::Smp, hba, "4", fixed(""), "", "EXPANDER",
         {{"device", "hba0"}, {"signature", "CSMISAS"}, {"miniport_return", 3}}, "hba0.exp0", {}, {false, 0, 0}},
        {"smp ciss", Kind::Smp, ctrl, "1", fixed("CISS:0000000000000341"), "CISS:0000000000000000", "EXPANDER", nullptr, "ctrl0", {0x27, 0, 0, 0, 0, 0x17, 0x68}, {true, 0, 0}},
        {"smp csmi route of a controller", Kind::Smp, ctrl, "3", fixed("CISS:0000000000000341"), "", "EXPANDER", nullptr, "ctrl0", {}, {false, 0, 0}},
        {"logical read ciss", Kind::LogicalIo, ctrl, "0", fixed("CISS:0000004000000000"), "", "", nullptr, "ctrl0.ld0", read16, {true, 0, 0}},
        {"logical read ciss check condition", Kind::LogicalIo, ctrl, "0", fixed("CISS:0000004000000000"), "", "",
         {{"device", "ctrl0.ld0"}, {"scsi", 0x88}, {"check_condition", cc}}, "ctrl0.ld0", read16, {false, 0, 0}},
        {"csmi pause", Kind::Csmi, hba, "3", [] { return csmiId("hba0.d0"); }, "", "", nullptr, "hba0.d0", {}, {true, 0, 0}},
        {"csmi pause refused", Kind::Csmi, hba, "3", [] { return csmiId("hba0.d0"); }, "", "",
         {{"device", "hba0"}, {"signature", "CSMISAS"}, {"miniport_return", 1}}, "hba0.d0", {}, {false, 0, 0}},
        {"nvme identify", Kind::Nvme, nvme, "", fixed(""), "", "", nullptr, "nvme0", {0x06}, {true, 0, 0}},
        {"nvme status", Kind::Nvme, nvme, "", fixed(""), "", "",
         {{"device", "nvme0"}, {"scsi", 0x06}, {"nvme_status", 0x111}}, "nvme0", {0x06}, {false, 0, 0x111}},
        {"nvme busy", Kind::Nvme, nvme, "", fixed(""), "", "",
         {{"device", "nvme0"}, {"ioctl", 0x4D008}, {"error", 170}, {"count", 2}}, "nvme0", {0x06}, {true, 0, 0}},
    };
    // The machine is selected before anything reads it: the default machine when the row has no
    // fault, otherwise an overlay whose faults array holds the row's single fault.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.fault.is_null())
            sim::Machine::UseDefault();
        else
            UseOverlay({{"faults", nlohmann::json::array({row.fault})}});
        // Cleared so that each row starts without the recorded sleeps of the row before.
        clock_.clock().ClearSleeps();
        // send calls row.ownId only now, after the machine is chosen, so csmiId reads this
        // machine's SAS addresses.
        const Outcome outcome = send(row);
        EXPECT_EQ(outcome.ok, row.expected.ok);
        EXPECT_EQ(outcome.lowLevel, row.expected.lowLevel);
        EXPECT_EQ(outcome.status, row.expected.status);
        // Only the device's last recorded command is checked, and only its leading bytes.
        const auto commands = storage().Find(row.device)->Commands();
        // An empty recorded list means the command must not reach the device at all, as when a
        // fault refuses it or fails the transfer first.
        if (row.recorded.empty()) {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        ASSERT_FALSE(commands.empty());
        const auto& bytes = commands.back().bytes;
        // Guards the slice below, which would otherwise read past a recorded command shorter than
        // the expected bytes.
        ASSERT_GE(bytes.size(), row.recorded.size());
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + row.recorded.size()), row.recorded);
    }
}

} // namespace
