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
// once the thread began a pass.
struct AnswerBook {
    bool kept = false;
    std::map<std::string, std::map<std::string, std::vector<unsigned char>>> answers;
};

AnswerBook& book()
{
    thread_local AnswerBook answers;
    return answers;
}

std::map<std::string, std::map<std::string, std::vector<unsigned char>>>& answers()
{
    return book().answers;
}

template <typename T>
void append(std::string& key, const T& value)
{
    key.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A short (2) or long (3) transfer is a controller's success.
bool IsGoodCommandStatus(uint16_t status)
{
    return status == 0 || status == 2 || status == 3;
}

// The common part of both kinds: remembers a good answer of `received`
// bytes, or puts the remembered one in the buffer; true in the latter case.
bool Settle(const std::string& target, const PassRead& read, bool answered, void* buffer, uint32_t received,
            uint32_t& length)
{
    if (target.empty() || read.key.empty()) {
        return false;
    }
    auto* data = static_cast<unsigned char*>(buffer);
    if (answered) {
        RememberAnswer(target, read.key, data, received);
        return false;
    }
    if (!RecallAnswer(target, read.key, data, read.capacity, length)) {
        return false;
    }
    Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY,
                           "A read failed that an earlier send of the pass answered: its answer is used");
    return true;
}

// A request whose failure an earlier answer replaced: no error, no status,
// no sense data.
template <typename Request>
void Cleared(Request& request)
{
    request.lowLevelStatus = 0;
    request.commandStatus = 0;
    request.scsiStatus = 0;
    if (request.senseBuffer != nullptr) {
        std::memset(request.senseBuffer, 0, request.senseLength);
    }
}

} // namespace

void RememberAnswer(const std::string& target, const std::string& request, const unsigned char* data,
                    uint32_t length)
{
    if (book().kept) {
        answers()[target][request].assign(data, data + length);
    }
}

bool RecallAnswer(const std::string& target, const std::string& request, unsigned char* data, uint32_t capacity,
                  uint32_t& length)
{
    const auto found = answers().find(target);
    if (!book().kept || found == answers().end()) {
        return false;
    }
    const auto answer = found->second.find(request);
    if (answer == found->second.end()) {
        return false;
    }
    length = static_cast<uint32_t>(std::min<std::size_t>(answer->second.size(), capacity));
    std::memset(data, 0, capacity);
    std::memcpy(data, answer->second.data(), length);
    return true;
}

void KeepAnswers(bool keep)
{
    answers().clear();
    book().kept = keep;
}

PassRead PassReadOf(const Interface::SysMod::Command::BMICRequest& request)
{
    PassRead read;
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
                    bool sent)
{
    const bool answered = sent && request.scsiStatus == 0 && IsGoodCommandStatus(request.commandStatus);
    uint32_t length = 0;
    if (!Settle(target, read, answered, request.dataBuffer, std::min(request.transferLength, read.capacity), length)) {
        return false;
    }
    request.transferLength = length;
    Cleared(request);
    return true;
}

bool SettleFromPass(const std::string& target, const PassRead& read, Interface::SysMod::Command::SCSIRequest& request,
                    bool sent)
{
    const bool answered = sent && request.scsiStatus == 0;
    uint32_t length = 0;
    if (!Settle(target, read, answered, request.dataBuffer, read.capacity, length)) {
        return false;
    }
    Cleared(request);
    return true;
}

} // namespace SysMod
} // namespace Core
