/*
 * Delivers trace messages to registered output streams. The process-wide list of (mask, stream)
 * entries and its mutex are function statics, and an atomic flag mirrors whether any stream is
 * registered. That flag lets every entry point return before locking or formatting while the trace
 * is silent. printf, print and hexDump build their lines and pass each one to write, which stamps
 * it and sends it to each matching stream under the lock.
 */
#include "storage_library/common/trace.h"

#include "storage_library/common/time.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Common {

namespace {

// Set by addStream and cleared by removeStreams, both under the lock; it is read without the lock
// as a quick test.
std::atomic<bool> g_hasStreams{false};

// Created at load so that they exist before the first client call.
struct TraceStatics {
    TraceStatics()
    {
        // Calling both accessors constructs their statics during static initialization, before any
        // client code runs.
        Trace::streamMutex();
        Trace::streams();
    }
} g_traceStatics;

} // namespace

Trace::StreamList& Trace::streams()
{
    static StreamList table;
    return table;
}

Synchronization::ProcessMutex& Trace::streamMutex()
{
    static Synchronization::ProcessMutex mutex;
    return mutex;
}

void Trace::addStream(int mask, shared_ptr<OutputStream> stream)
{
    Synchronization::ScopedMutexLock<Synchronization::ProcessMutex> lock(streamMutex());
    streams().push_back(StreamEntry(mask, stream));
    g_hasStreams.store(true);
}

void Trace::removeStreams()
{
    Synchronization::ScopedMutexLock<Synchronization::ProcessMutex> lock(streamMutex());
    streams().clear();
    g_hasStreams.store(false);
}

bool Trace::isEnabled() const
{
    return g_hasStreams.load();
}

void Trace::write(int mask, const char* text, bool stamped, bool newline)
{
    if (!g_hasStreams.load()) {
        return;
    }
    Synchronization::ScopedMutexLock<Synchronization::ProcessMutex> lock(streamMutex());
    char stamp[90] = {0};
    // strftime answers 0 when the stamp does not fit, and the stream then gets "[] " with nothing
    // between the brackets.
    std::size_t stampLength = 0;
    if (stamped) {
        const std::tm local = localCalendar(std::time(nullptr));
        stampLength = std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    }
    // The length is measured once for all streams; a null text is written as empty text.
    const uint64_t textLength = text != nullptr ? std::strlen(text) : 0;
    for (StreamList::iterator it = streams().begin(); it != streams().end(); ++it) {
        // An entry gets the message only when the masks share a bit, e.g. a stream on
        // TRACE_DEVICE_OPEN (0x11F0) receives a TRACE_SCSI (0x0020) message; entries with an empty
        // pointer are skipped.
        if ((it->first & mask) == 0 || !it->second) {
            continue;
        }
        OutputStream& stream = *it->second;
        if (stamped) {
            stream.write(reinterpret_cast<const unsigned char*>("["), 1);
            stream.write(reinterpret_cast<const unsigned char*>(stamp), stampLength);
            stream.write(reinterpret_cast<const unsigned char*>("] "), 2);
        }
        stream.write(reinterpret_cast<const unsigned char*>(text != nullptr ? text : ""), textLength);
        if (newline) {
            stream.write(reinterpret_cast<const unsigned char*>("\n"), 1);
        }
    }
}

void Trace::vprintf(int mask, const char* format, va_list arguments)
{
    // One byte more than messageCapacity, so 2047 characters plus the terminator fit.
    char buffer[messageCapacity + 1];
    std::memset(buffer, 0, sizeof(buffer));
    // Bounded: an overlong message is cut, never fatal.
    std::vsnprintf(buffer, sizeof(buffer), format != nullptr ? format : "", arguments);
    write(mask, buffer, true, true);
}

void Trace::printf(int mask, const char* format, ...)
{
    // The early return skips formatting entirely when no stream is registered.
    if (!g_hasStreams.load()) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    vprintf(mask, format, arguments);
    va_end(arguments);
}

void Trace::print(const char* format, ...)
{
    if (!g_hasStreams.load()) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    vprintf(TRACE_OPERATIONS, format, arguments);
    va_end(arguments);
}

void Trace::hexDump(int mask, const unsigned char* data, int count)
{
    if (!g_hasStreams.load()) {
        return;
    }
    // Both header rows are written before the data is checked, so null or empty data still prints
    // them.
    write(mask, "      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 0123456789ABCDEF", true, true);
    write(mask, "      ----------------------------------------------------------------", true, true);
    if (data == nullptr || count <= 0) {
        return;
    }
    for (int row = 0; row < count; row += 16) {
        char offset[32];
        // The row's first byte offset, in at least three hexadecimal digits.
        std::snprintf(offset, sizeof(offset), " %03X  ", static_cast<unsigned>(row));
        std::string hex(offset);
        std::string characters;
        for (int i = row; i < count && i < row + 16; ++i) {
            char byte[8];
            std::snprintf(byte, sizeof(byte), "%02X ", static_cast<unsigned>(data[i]));
            hex += byte;
            // Printable ASCII appears as itself, any other byte as ".".
            characters.push_back(data[i] >= 0x20 && data[i] <= 0x7E ? static_cast<char>(data[i]) : '.');
        }
        // Six prefix characters plus 16 * 3 hexadecimal columns make 54, so the character column
        // lines up even on a short last row.
        hex.resize(54, ' ');
        const std::string line = hex + characters;
        write(mask, line.c_str(), true, true);
    }
}

} // namespace Common
