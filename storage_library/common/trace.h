// The library's trace: messages carry a category mask and reach every
// registered stream whose mask shares a bit with it. Silent until a stream
// is added.
#pragma once

#include <cstdarg>

#include "storage_library/common/list.h"
#include "storage_library/common/outputStream.h"
#include "storage_library/common/pair.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/common/synchronization.h"

namespace Common {

// Category bits of the trace.
enum TraceMask {
    TRACE_OPERATIONS = 0x0001,
    TRACE_FLASH = 0x0002,
    TRACE_REENUMERATE = 0x0004,
    TRACE_SYSTEM_DISCOVERY = 0x0008,
    TRACE_BMIC = 0x0010,
    TRACE_SCSI = 0x0020,
    TRACE_CSMI = 0x0040,
    TRACE_NVME = 0x0100,
    TRACE_BUS_RESCAN = 0x1000,
    TRACE_OPERATION_FILTER = 0x1004,
    TRACE_DEVICE_OPEN = 0x11F0,
    TRACE_DEFERRED_UPDATE = 0x1FFF,
    TRACE_CSMI_PAYLOAD = 0x2000
};

class Trace {
public:
    typedef pair<int, shared_ptr<OutputStream>> StreamEntry;
    typedef list<StreamEntry> StreamList;

    // Longest message text; longer ones are cut.
    static constexpr int messageCapacity = 2047;

    void addStream(int mask, shared_ptr<OutputStream> stream);
    bool isEnabled() const;
    // "[" time "] " text line feed, to every stream sharing a mask bit.
    void write(int mask, const char* text, bool stamped, bool newline);
    void printf(int mask, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void hexDump(int mask, const unsigned char* data, int count);

    static StreamList& streams();
    // Unregisters every stream (tests).
    static void removeStreams();
    static Synchronization::ProcessMutex& streamMutex();

private:
    void vprintf(int mask, const char* format, va_list arguments);
};

} // namespace Common
