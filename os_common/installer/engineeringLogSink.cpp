/*
 * Stores the engineering log's print sink in one atomic pointer, so threads can read and replace
 * it without a lock.
 */
#include "os_common/installer/engineeringLogSink.h"

#include <atomic>

namespace VelaComponent {

namespace {
std::atomic<PrintInterface*> g_engineeringLogSink{nullptr};
}

PrintInterface* GetEngineeringLogSink()
{
    return g_engineeringLogSink.load();
}

void SetEngineeringLogSink(PrintInterface* sink)
{
    g_engineeringLogSink.store(sink);
}

} // namespace VelaComponent
