#include "sim/storage/scsi_identity.h"

namespace sim::storage {

namespace {
void AppendBe64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
} // namespace

std::vector<uint8_t> Designators(const NodeDescription& node)
{
    // Binary code set, logical unit, NAA.
    std::vector<uint8_t> out = {0x01, 0x03, 0x00, 0x08};
    AppendBe64(out, node.wwn);
    switch (node.kind) {
    case Kind::SasDrive:
    case Kind::SataDrive:
    case Kind::TapeDrive:
    case Kind::Sep:
    case Kind::Expander:
        // Protocol SAS with PIV set, target port: NAA (the port's SAS
        // address), then the relative target port, 1.
        out.insert(out.end(), {0x61, 0x93, 0x00, 0x08});
        AppendBe64(out, node.sasAddress);
        out.insert(out.end(), {0x61, 0x94, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01});
        break;
    default:
        break;
    }
    return out;
}

void ReportSingleLun(DeviceModel&, ScsiExchange& x)
{
    // Select reports 00h (logical units), 02h (all) and 11h (those reached
    // through LUN 0): LUN 0 each time. The allocation length is at least 16.
    const uint8_t select = x.cdb.U8(2);
    const uint32_t allocation = x.cdb.Be32(6);
    if ((select != 0x00 && select != 0x02 && select != 0x11) || allocation < 16) {
        x.CheckCondition(sense::kIllegalRequest, sense::kInvalidFieldInCdb, 0);
        return;
    }
    const uint8_t reply[16] = {0, 0, 0, 8};
    x.Reply(reply, sizeof reply, allocation);
}

} // namespace sim::storage
