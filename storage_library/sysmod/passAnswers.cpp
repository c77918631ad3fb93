/*
 * Keeps, per thread, the data each read of a pass received from a target, and puts it back into a
 * later send of the same read that failed. PassReadOf turns a BMIC or SCSI read into a key made of
 * its own bytes plus a capacity. SettleFromPass runs after the send and hands both to
 * UseAnswerOfPass. That call either records the answer or, for a failed send, restores it, after
 * which the request's failure fields are cleared. KeepAnswers starts a pass by emptying the book
 * and choosing whether anything is kept.
 */
#include "storage_library/sysmod/passAnswers.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "storage_library/common/trace.h"
#include "storage_library/sysmod/timedOutTargets.h"

namespace Core {
namespace SysMod {

namespace {

using Interface::SysMod::Command::EnTransferDirection;

// The calling thread's answers: per target, per request, the bytes; kept
// only while its pass keeps them.
struct AnswerBook {
    // Stays false until KeepAnswers(true); while it is false, nothing is recorded or restored.
    bool kept = false;
    std::map<std::string, std::map<std::string, std::vector<unsigned char>>> answers;
};

AnswerBook& book()
{
    // Being thread_local, the book of one thread is never seen by passes running on another.
    thread_local AnswerBook answers;
    return answers;
}

template <typename T>
void append(std::string& key, const T& value)
{
    // Appends the value's in-memory bytes, so two keys match only when every field is the same
    // byte for byte.
    key.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Puts the pass's answer of a read in the request in place of its failure;
// true when there was one.
template <typename Request>
bool UseAnswerOf(const std::string& target, const PassRead& read, Request& request, bool answered,
                 uint32_t received, uint32_t& length)
{
    if (target.empty() || read.key.empty() ||
        !UseAnswerOfPass(target, read.key, answered, static_cast<unsigned char*>(request.dataBuffer), received,
                         read.capacity, length)) {
        return false;
    }
    Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY,
                           "A read failed that an earlier send of the pass answered: its answer is used");
    // The failure's traces are cleared so the caller sees a success: every status is zeroed and
    // any sense buffer is blanked for its full senseLength.
    request.lowLevelStatus = 0;
    request.commandStatus = 0;
    request.scsiStatus = 0;
    if (request.senseBuffer != nullptr) {
        std::memset(request.senseBuffer, 0, request.senseLength);
    }
    return true;
}

} // namespace

void KeepAnswers(bool keep)
{
    book().answers.clear();
    book().kept = keep;
}

bool UseAnswerOfPass(const std::string& target, const std::string& request, bool answered, unsigned char* data,
                     uint32_t received, uint32_t capacity, uint32_t& length)
{
    AnswerBook& pass = book();
    if (!pass.kept) {
        return false;
    }
    if (answered) {
        // A success replaces any earlier answer under the same key; with null data the answer is
        // kept empty, so a later failure is settled with length 0.
        std::vector<unsigned char>& kept = pass.answers[target][request];
        kept.clear();
        if (data != nullptr) {
            kept.assign(data, data + std::min(received, capacity));
        }
        return false;
    }
    const auto found = pass.answers.find(target);
    if (found == pass.answers.end()) {
        return false;
    }
    const auto answer = found->second.find(request);
    if (answer == found->second.end()) {
        return false;
    }
    NoteSettledFromPass(target);
    // For example, a kept answer of 40 bytes into a capacity of 64 gives length 40 with the last
    // 24 bytes zeroed; a kept answer of 100 bytes gives length 64.
    length = static_cast<uint32_t>(std::min<std::size_t>(answer->second.size(), capacity));
    // A request that carries no data (a query whose answer is that it
    // succeeded) has no buffer to fill.
    if (capacity != 0) {
        std::memset(data, 0, capacity);
        std::memcpy(data, answer->second.data(), length);
    }
    return true;
}

PassRead PassReadOf(const Interface::SysMod::Command::BMICRequest& request)
{
    PassRead read;
    // Only inbound BMIC reads with both a buffer and a length are keyed, and none at all while
    // AreFlashCommands() is true.
    if (request.direction != EnTransferDirection::In || request.dataBuffer == nullptr ||
        request.transferLength == 0 || AreFlashCommands()) {
        return read;
    }
    read.key = "BMIC";
    append(read.key, request.opcode);
    append(read.key, request.target);
    append(read.key, request.unit);
    append(read.key, request.secondParameter);
    append(read.key, request.blockCount);
    append(read.key, request.transferLength);
    read.capacity = request.transferLength;
    return read;
}

PassRead PassReadOf(const Interface::SysMod::Command::SCSIRequest& request)
{
    PassRead read;
    if (request.direction != EnTransferDirection::In || request.dataBuffer == nullptr || request.dataLength == 0 ||
        request.cdb == nullptr || AreFlashCommands()) {
        return read;
    }
    read.key = "SCSI";
    read.key.append(reinterpret_cast<const char*>(request.cdb), request.cdbLength);
    append(read.key, request.dataLength);
    read.capacity = request.dataLength;
    return read;
}

bool SettleFromPass(const std::string& target, const PassRead& read, Interface::SysMod::Command::BMICRequest& request,
                    bool answered)
{
    // The controller hands back how much it transferred.
    uint32_t length = 0;
    // The request's transferLength serves as the count of bytes received; on a settled failure, it
    // is set to the length restored.
    if (!UseAnswerOf(target, read, request, answered, request.transferLength, length)) {
        return false;
    }
    request.transferLength = length;
    return true;
}

bool SettleFromPass(const std::string& target, const PassRead& read, Interface::SysMod::Command::SCSIRequest& request,
                    bool answered)
{
    uint32_t length = 0;
    // The SCSI request keeps its dataLength; its full capacity counts as the bytes received.
    return UseAnswerOf(target, read, request, answered, read.capacity, length);
}

} // namespace SysMod
} // namespace Core
