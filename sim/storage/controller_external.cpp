/*
 * Answers the identify-physical-drive read for an external controller: when the index names one
 * and the opcode is the BMIC read 26h, a 3072-byte record is built from its node and replied;
 * otherwise false comes back and the exchange is left untouched.
 */
#include "sim/storage/controller_external.h"

#include <array>

namespace sim::storage {

namespace {
constexpr size_t kRecordSize = 3072;
constexpr uint8_t kPathPorts = 2;
} // namespace

bool IdentifyExternalController(ControllerModel& self, ScsiExchange& x, uint16_t index)
{
    const std::optional<ControllerModel::DriveAtIndex> external = self.ExternalAt(index);
    if (!external || x.Opcode() != 0x26) return false;
    const NodeDescription& node = *external->node;
    std::array<uint8_t, kRecordSize> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetText(12, node.vendor, 8);
    r.SetText(20, node.product, 16, '\0');
    // An external controller without a model reports a blank firmware version.
    r.SetText(92, external->model != nullptr ? external->model->FirmwareState().running : std::string(), 8, '\0');
    // The controller port it hangs from ("1E", "2E", ...), by its number.
    r.SetText(112, std::to_string(1 + index % 2) + "E", 2);
    r.SetBe64(142, node.wwn);
    // Two paths, the first active.
    r.SetU8(1736, 0x01);
    r.SetU8(1738, 0);
    // Each path slot is two bytes from 1739, so the two paths read "1E" at 1739 and "2E" at 1741.
    for (uint8_t path = 0; path < kPathPorts; ++path) r.SetText(1739 + 2 * path, std::to_string(1 + path) + "E", 2);
    x.Reply(reply.data(), reply.size(), x.data.size());
    return true;
}

} // namespace sim::storage
