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

// Forgets every answer the calling thread kept; keeps those of its sends
// from now on, or, with false, none (BeginCommandPass).
void KeepAnswers(bool keep);

// The one step of every read the pass keeps, known by the request's key (a
// key the sender makes of the request's own bytes) to the target. Where the
// device answered it (answered, with `received` bytes in data), keeps that
// answer, in place of any earlier one, and returns false. Where it did not,
// and a send of the same request in the pass did, puts that answer in data
// (at most capacity bytes, the rest cleared), sets length to the bytes it
// held and returns true. False, data untouched, otherwise, and whenever the
// pass keeps no answers. A request whose answer is only that it succeeded
// passes no data (null, capacity 0).
bool UseAnswerOfPass(const std::string& target, const std::string& request, bool answered, unsigned char* data,
                     uint32_t received, uint32_t capacity, uint32_t& length);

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

// Of such a read, once sent to the target: keeps it where the device
// answered it in full (answered: sent, no status of the device, no failing
// command status), or, where it did not and a send of the same read in the
// pass did, puts that answer in the request in place of the failure (no
// error, no status, no sense data) and returns true (the read is then a
// success).
bool SettleFromPass(const std::string& target, const PassRead& read,
                    Interface::SysMod::Command::BMICRequest& request, bool answered);
bool SettleFromPass(const std::string& target, const PassRead& read,
                    Interface::SysMod::Command::SCSIRequest& request, bool answered);
template <typename Request>
bool SettleFromPass(const std::string&, const PassRead&, Request&, bool)
{
    return false;
}

} // namespace SysMod
} // namespace Core
