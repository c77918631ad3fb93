/*
 * Tests a process-wide debug tracer whose enabled flag and optional sink are static state shared
 * by every DebugTracer object. When it is off, Print only returns a count and writes nothing. When
 * it is on, each text gets a newline where it lacks one and goes to standard error, to a collected
 * buffer and to the sink. Each test creates a TracerReset first, so the static state is put back
 * even when an expectation fails.
 */
#include "os_common/logging/debugTracer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records every text it is given, and on request traces once from inside Print or throws, so the
// tracer's reentry and error handling can be checked.
class Sink : public PrintInterface {
public:
    int32_t Print(const char* text) override
    {
        received.emplace_back(text);
        if (traceAgain) {
            // Cleared before tracing so the nested Print does not trace again and recurse without
            // end.
            traceAgain = false;
            DebugTracer() << "from sink\n";
        }
        if (fail) {
            throw std::runtime_error("sink failed");
        }
        return 0;
    }
    using PrintInterface::Print;
    std::vector<std::string> received;
    bool traceAgain = false;
    bool fail = false;
};

// Disables the tracer and drops the sink at scope end, so no test leaves an enabled tracer or a
// pointer to a destroyed sink for later tests.
struct TracerReset {
    ~TracerReset()
    {
        DebugTracer::SetEnabled(false);
        DebugTracer::SetSink(nullptr);
    }
};

TEST(DebugTracer, OffByDefaultAndSilent)
{
    TracerReset reset;
    EXPECT_FALSE(DebugTracer::IsEnabled());
    DebugTracer tracer;
    testing::internal::CaptureStderr();
    // The count includes the newline the tracer would add: an empty text gives 1, and abc gives 4
    // with or without its own newline.
    EXPECT_EQ(tracer.Print(""), 1);
    EXPECT_EQ(tracer.Print("abc\n"), 4);
    EXPECT_EQ(tracer.Print("abc"), 4);
    EXPECT_EQ(tracer.Print(static_cast<const char*>(nullptr)), 0);
    tracer << std::string("nothing");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DebugTracer, OnWritesToStandardErrorCollectorAndSink)
{
    TracerReset reset;
    Sink sink;
    // SetSink returns the sink it replaces; null here means nothing was installed before.
    EXPECT_EQ(DebugTracer::SetSink(&sink), nullptr);
    DebugTracer::SetEnabled(true);
    // The collected text persists across tests, so only the part added after this point is
    // compared.
    const std::string before = DebugTracer::Collected();
    DebugTracer tracer;
    testing::internal::CaptureStderr();
    tracer.Print("one");
    tracer << "two\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "one\ntwo\n");
    EXPECT_EQ(DebugTracer::Collected().substr(before.size()), "one\ntwo\n");
    EXPECT_EQ(sink.received, (std::vector<std::string>{"one\n", "two\n"}));
    EXPECT_EQ(DebugTracer::SetSink(nullptr), &sink);
}

TEST(DebugTracer, SinkMayTraceAndFailuresAreSwallowed)
{
    TracerReset reset;
    Sink sink;
    DebugTracer::SetSink(&sink);
    DebugTracer::SetEnabled(true);
    DebugTracer tracer;
    testing::internal::CaptureStderr();
    sink.traceAgain = true;
    tracer << "outer\n"; // the sink traces on the same thread: no deadlock
    sink.fail = true;
    tracer << "bad\n";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("outer\nfrom sink\n"), std::string::npos);
    // The sink's exception is caught by the tracer and reported on standard error rather than
    // passed to the caller.
    EXPECT_NE(err.find("Warning: Exception thrown in debugger: sink failed\n"), std::string::npos);
}

} // namespace
