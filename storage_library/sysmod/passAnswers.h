// What the sends of the calling thread's pass answered, by request. Every
// request discovery sends, another walk or visit of the same pass may send
// again; where one send of a request answered and another gets no answer
// (an error, a refusal, a time-out, an error status of the device), the pass
// still knows what the device answered, and the later send uses that answer
// instead of giving up on what it reads. Only the inventory's pass keeps
// them (KeepAnswers(true), after BeginCommandPass); any other pass, a check
// before or after a flash among them, reads afresh, each send standing
// alone.
#pragma once

#include <cstdint>
#include <string>

#include "storage_library/sysmod/requestRecords.h"

namespace Core {
namespace SysMod {

// Keeps the answer of the request (a key the sender makes of the request's
// own bytes) to the target, in place of any earlier one, once the thread
// began a pass.
void RememberAnswer(const std::string& target, const std::string& request, const unsigned char* data,
                    uint32_t length);
// Copies the pass's answer of the request to the target into data, at most
// capacity bytes, the rest of data cleared, and sets length to the bytes
// the answer held; false (data untouched) when no send of it answered.
bool RecallAnswer(const std::string& target, const std::string& request, unsigned char* data, uint32_t capacity,
                  uint32_t& length);
// Forgets every answer the calling thread kept; keeps those of its sends
// from now on, or, with false, none (BeginCommandPass).
void KeepAnswers(bool keep);

// A read as a sender is about to send it: its key, made of the request's
// own bytes, and the bytes its buffer holds. Empty (no key) for what is not
// a read: a write, a request without data, a flash's own command, or a kind
// of request the pass does not keep.
struct PassRead {
    std::string key;
    uint32_t capacity = 0;
};
PassRead PassReadOf(const Interface::SysMod::Command::BMICRequest& request);
PassRead PassReadOf(const Interface::SysMod::Command::SCSIRequest& request);
template <typename Request>
PassRead PassReadOf(const Request&)
{
    return {};
}

// Of such a read, once sent to the target: remembers it where the device
// answered it in full (sent, GOOD status, no failing command status), or,
// where it did not and a send of the same read in the pass did, puts that
// answer in the request in place of the failure and returns true (the read
// is then a success).
bool SettleFromPass(const std::string& target, const PassRead& read,
                    Interface::SysMod::Command::BMICRequest& request, bool sent);
bool SettleFromPass(const std::string& target, const PassRead& read,
                    Interface::SysMod::Command::SCSIRequest& request, bool sent);
template <typename Request>
bool SettleFromPass(const std::string&, const PassRead&, Request&, bool)
{
    return false;
}

} // namespace SysMod
} // namespace Core
