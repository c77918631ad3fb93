// Process-wide debug tracer: when switched on, copies text to the standard
// error stream, a collector and a sink. Off by default; nothing in the
// component switches it on.
#pragma once

#include "os_common/logging/printInterface.h"

#include <string>

class DebugTracer : public PrintInterface {
public:
    ~DebugTracer() override = default;

    // Traces the text, with a line end added when it has none; returns the
    // length traced (0 for null).
    int32_t Print(const char* text) override;
    using PrintInterface::Print;

    // When switched on: collect, write to standard error and to the sink.
    DebugTracer& operator<<(const char* text);
    DebugTracer& operator<<(const std::string& text);

    // Returns the previous sink.
    static PrintInterface* SetSink(PrintInterface* sink);
    static void SetEnabled(bool on);
    static bool IsEnabled();
    // Everything traced so far.
    static std::string Collected();
};
