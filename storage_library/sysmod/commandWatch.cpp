/*
 * Keeps one watch pointer per thread, null until an Installed scope sets it. Current, Began and
 * Ended read only the calling thread's pointer, so a command sent on one thread never reaches
 * another thread's watch.
 */
#include "storage_library/sysmod/commandWatch.h"

namespace Core {
namespace SysMod {

namespace {

CommandWatch*& ThreadWatch()
{
    thread_local CommandWatch* watch = nullptr;
    return watch;
}

} // namespace

CommandWatch* CommandWatch::Current()
{
    return ThreadWatch();
}

void CommandWatch::Began(double seconds)
{
    if (CommandWatch* watch = ThreadWatch()) {
        watch->CommandBegan(seconds);
    }
}

void CommandWatch::Ended()
{
    if (CommandWatch* watch = ThreadWatch()) {
        watch->CommandEnded();
    }
}

// The thread's previous watch is saved before it is overwritten, so nested scopes put their
// watches back in reverse order.
CommandWatch::Installed::Installed(CommandWatch* watch) : replaced(ThreadWatch())
{
    ThreadWatch() = watch;
}

CommandWatch::Installed::~Installed()
{
    ThreadWatch() = replaced;
}

} // namespace SysMod
} // namespace Core
