// SCSI and BMIC transports for tests: each records every request it is given
// and answers from a script (status fields, sense bytes and reply data), as
// the concrete transports fill a request.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "storage_library/commands/bmicCommand.h"
#include "storage_library/commands/bmicDevice.h"
#include "storage_library/commands/scsiCommand.h"
#include "storage_library/commands/scsiDevice.h"
#include "storage_library/sysmod/bmicCdb.h"

namespace testing_support {

// One scripted answer to a send: whether the transport sent it, its status fields, its sense bytes
// and any reply data.
struct ScriptedReply {
    // False makes send report failure whatever the status fields say.
    bool sent = true;
    uint32_t lowLevelStatus = 0;
    uint16_t commandStatus = 0;
    uint8_t scsiStatus = 0;
    std::vector<uint8_t> sense;
    // Sense length to report instead of the bytes copied (a lying transport).
    std::optional<uint32_t> reportedSenseLength;
    // Reply data copied into a data-in buffer (at most its length).
    std::vector<uint8_t> data;
    // Transfer length to write back (a route that reports the bytes moved).
    std::optional<uint32_t> returnedLength;

    // A reply with only a transport-level error status set.
    static ScriptedReply TransportError(uint32_t error)
    {
        ScriptedReply reply;
        reply.lowLevelStatus = error;
        return reply;
    }

    // A reply with SCSI status 2 (CHECK CONDITION) and the given sense bytes.
    static ScriptedReply CheckCondition(std::vector<uint8_t> sense)
    {
        ScriptedReply reply;
        reply.scsiStatus = 2;
        reply.sense = std::move(sense);
        return reply;
    }
};

// Fixed-format sense data of 18 bytes.
inline std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq)
{
    // Follows the standard fixed sense layout: response code 0x70 at byte 0, sense key at byte 2,
    // ASC at byte 12 and ASCQ at byte 13.
    std::vector<uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    // An additional length of 10 makes the total 8 + 10 = 18 bytes.
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

// The next scripted answer: the front of the script, else the fallback.
inline ScriptedReply NextReply(std::deque<ScriptedReply>& replies, const ScriptedReply& fallback)
{
    // Scripted replies are used once each, in order; after that the fallback answers every send.
    if (replies.empty()) {
        return fallback;
    }
    ScriptedReply reply = replies.front();
    replies.pop_front();
    return reply;
}

inline bool SenseZeroed(const unsigned char* sense, uint32_t length)
{
    // A null buffer counts as not zeroed; a non-null buffer of length 0 counts as zeroed.
    return sense != nullptr && std::all_of(sense, sense + length, [](unsigned char b) { return b == 0; });
}

// Writes the reply's statuses and sense into a SCSI or BMIC request, as the
// concrete transports do.
template <class Request>
void ApplyReply(const ScriptedReply& reply, Request& request)
{
    request.lowLevelStatus = reply.lowLevelStatus;
    request.commandStatus = reply.commandStatus;
    request.scsiStatus = reply.scsiStatus;
    uint32_t copied = 0;
    if (request.senseBuffer != nullptr) {
        // The request's sense length is the buffer's capacity on entry, so longer sense is cut to
        // fit: 18 bytes into a 32-byte buffer copies 18.
        copied = std::min<uint32_t>(static_cast<uint32_t>(reply.sense.size()), request.senseLength);
        if (copied != 0) {
            std::memcpy(request.senseBuffer, reply.sense.data(), copied);
        }
    }
    // On return the sense length holds the bytes copied unless the reply overrides it; either way
    // the capacity is overwritten.
    request.senseLength = reply.reportedSenseLength.value_or(copied);
}

// A snapshot of one SCSI request, taken before the reply is applied.
struct RecordedSend {
    std::vector<uint8_t> cdb;
    Interface::SysMod::Command::EnTransferDirection direction;
    uint32_t timeout;
    const void* dataBuffer;
    uint32_t dataLength;
    const unsigned char* senseBuffer;
    // The sense length on entry, before ApplyReply replaces it with the bytes copied.
    uint32_t senseCapacity;
    // Whether the command handed over an all-zero sense buffer.
    bool senseZeroed;
    // The bytes a data-out request carried.
    std::vector<uint8_t> dataOut;
};

// A SCSI transport that records each request and answers from replies, then fallback.
class ScriptedScsiDevice : public SCSIDevice {
public:
    std::deque<ScriptedReply> replies;
    ScriptedReply fallback;
    std::vector<RecordedSend> sends;

    bool send(ScsiCommand& command) override
    {
        auto& request = command.getRequest();
        // The request is recorded before the reply is applied, so the record shows what the
        // command set up, not what the reply wrote back.
        RecordedSend record{};
        if (request.cdb != nullptr) {
            record.cdb.assign(request.cdb, request.cdb + request.cdbLength);
        }
        record.direction = request.direction;
        record.timeout = request.timeout;
        record.dataBuffer = request.dataBuffer;
        record.dataLength = request.dataLength;
        record.senseBuffer = request.senseBuffer;
        record.senseCapacity = request.senseLength;
        record.senseZeroed = SenseZeroed(request.senseBuffer, request.senseLength);
        // Data is captured for every direction except In, so a no-transfer request that still has
        // a buffer is captured too.
        if (request.direction != Interface::SysMod::Command::EnTransferDirection::In && request.dataBuffer != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(request.dataBuffer);
            record.dataOut.assign(bytes, bytes + request.dataLength);
        }
        sends.push_back(record);

        const ScriptedReply reply = NextReply(replies, fallback);
        // Reply data is copied only into data-in buffers, and never more than the request's data
        // length.
        if (request.direction == Interface::SysMod::Command::EnTransferDirection::In && request.dataBuffer != nullptr) {
            const size_t count = std::min<size_t>(reply.data.size(), request.dataLength);
            if (count != 0) {
                std::memcpy(request.dataBuffer, reply.data.data(), count);
            }
        }
        ApplyReply(reply, request);
        // Unlike the BMIC device, a non-zero low-level status alone does not make this send fail.
        return reply.sent && request.scsiStatus == 0;
    }
    // The remaining transport features are all unsupported and report false.
    bool isQueryTransport() override { return false; }
    bool rescanBus() override { return false; }
    bool canSendSMP() override { return false; }
    bool sendSMP(SMPCommand&) override { return false; }
    bool sendAACAPIRequest(uint32_t) override { return false; }
};

// What a BMIC transport was handed: the request as it was sent, its CDB,
// and whether the sense buffer was clean.
struct RecordedBmicSend {
    // A copy of the request structure, so any pointers in it still refer to the command's own
    // buffers.
    Interface::SysMod::Command::BMICRequest request;
    // The CDB rebuilt from the request the same way BuildBMICCdb builds it for a real send.
    std::array<uint8_t, Core::SysMod::BMIC_CDB_LENGTH> cdb;
    bool senseZeroed;
};

class ScriptedBmicDevice : public BMICDevice {
public:
    uint16_t maxLogicalDrives = 32;
    uint16_t maxPhysicalDrives = 128;
    // Lengths stored per opcode; an opcode that was never set reads as 0.
    std::map<uint8_t, uint32_t> transferLengths;
    // How many times getTransferLength was called.
    int transferLengthQueries = 0;
    std::deque<ScriptedReply> replies;
    ScriptedReply fallback;
    std::vector<RecordedBmicSend> sends;

    uint16_t getMaxLogicalDrives() override { return maxLogicalDrives; }
    uint16_t getMaxPhysicalDrives() override { return maxPhysicalDrives; }
    // Counts each query and returns 0 for an opcode with no stored length.
    uint32_t getTransferLength(uint8_t opcode) override
    {
        ++transferLengthQueries;
        auto it = transferLengths.find(opcode);
        return it == transferLengths.end() ? 0 : it->second;
    }
    void setTransferLength(uint8_t opcode, uint32_t length) override { transferLengths[opcode] = length; }

    bool send(BmicCommand& command) override
    {
        auto& request = command.getRequest();
        RecordedBmicSend record{};
        record.request = request;
        // The request holds fields rather than CDB bytes, so the CDB is built here for the record.
        Core::SysMod::BuildBMICCdb(request, record.cdb.data());
        record.senseZeroed = SenseZeroed(request.senseBuffer, request.senseLength);
        sends.push_back(record);

        const ScriptedReply reply = NextReply(replies, fallback);
        using Direction = Interface::SysMod::Command::EnTransferDirection;
        // Data-in and in-out buffers both receive reply data, up to the transfer length the
        // command requested.
        if (request.dataBuffer != nullptr &&
            (request.direction == Direction::In || request.direction == Direction::InOut)) {
            const uint32_t copied = std::min<uint32_t>(static_cast<uint32_t>(reply.data.size()), request.transferLength);
            if (copied != 0) {
                std::memcpy(request.dataBuffer, reply.data.data(), copied);
            }
        }
        // The returned length overwrites the transfer length only after the copy, so the copy is
        // bounded by the requested length.
        if (reply.returnedLength) {
            request.transferLength = *reply.returnedLength;
        }
        ApplyReply(reply, request);
        // This send fails when the reply was not sent, when its low-level status is non-zero or
        // when the SCSI status is non-zero.
        return reply.sent && reply.lowLevelStatus == 0 && request.scsiStatus == 0;
    }
};

} // namespace testing_support
