// Answers that replace or alter what the device models say: a fuzz target
// or a test installs a source on the storage machine, and every device's
// SCSI and ATA exchanges, and every I/O control a node answered, pass
// through it after the model (or the fault table) gave its outcome. The
// source may change the reply bytes, the counts, the statuses and the sense;
// the node still writes the outcome back within the request's own buffers.
#pragma once

#include "sim/storage/device_model.h"

#include <cstdint>
#include <string>

namespace sim::storage {

struct IoResult;

class ReplySource {
public:
    virtual ~ReplySource() = default;
    // A SCSI command the device answered (data area, transferred count,
    // status, sense, controller command status, SRB status, I/O error).
    virtual void Scsi(const std::string& device, ScsiExchange& exchange) = 0;
    // An ATA command a SATA drive answered (task file, data, I/O error).
    virtual void Ata(const std::string& device, AtaExchange& exchange) = 0;
    // An I/O control the node answered: the system buffer (input and output,
    // `buffer.size()` bytes), the output length asked for and the result.
    virtual void IoControl(const std::string& device, uint32_t code, wire::Bytes buffer, uint32_t outLength,
                           IoResult& result) = 0;
};

} // namespace sim::storage
